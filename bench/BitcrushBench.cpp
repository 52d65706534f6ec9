// The bitcrush per stereo frame in 512-frame host blocks, at 48 kHz (factor 4) and 9375 Hz
// (factor 16): defaults (no reduction), Rate 4000 Hz with Bits 6 and Dither 1, and an ADC
// Quality sweep that glides the input filter's edge every sub-block; the processor alone and
// the whole instance through the front end. Beside swh's decimator (one per channel, bit depth
// 6, 4000 Hz, at the host rate) in one run, rounds in random order: our hold and quantiser
// alone over the same 512 frames, and our whole processor.
#include "bench/BenchStats.h"
#include "bench/InterleavedRatio.h"
#include "bench/LadspaPeer.h"
#include "bench/NoiseSignal.h"
#include "bench/PerItemTime.h"
#include "products/bitcrush/BitcrushDsp.h"
#include "products/bitcrush/BitcrushModels.h"
#include "products/bitcrush/BitcrushProduct.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace corvid;
using namespace corvid::bitcrush;

namespace {

constexpr int kBlock = 512;

enum BitcrushCase
{
    defaults = 0,
    crushed = 1,  // Rate 4000 Hz, Bits 6, Dither 1
    adcSweep = 2, // the same with ADC Quality moving every block
};

// Noise of its own seed for each channel, the second channel turned over.
std::vector<float> bitcrushBenchSignal(int frames, float sign)
{
    auto v = bench::noiseSignal(frames, sign > 0 ? 1u : 2u);
    for (auto& x : v)
        x *= sign;
    return v;
}

// ADC Quality of block b of the sweep: up and down over 0.2 to 1 in 64 blocks.
float sweptQuality(int64_t block)
{
    const int64_t k = block % 64;
    return 0.2f + 0.8f * static_cast<float>(k < 32 ? k : 64 - k) / 32.0f;
}

// The processor on its own model at `rate`, in the 64-frame sub-blocks the driver hands it.
struct BitcrushProcessor
{
    BitcrushProcessor(float rate, int which)
        : dsp(&model, HostContext{1, 1, 0}, 0), left(bitcrushBenchSignal(kBlock, 1.0f)),
          right(bitcrushBenchSignal(kBlock, -1.0f)), inLeft(left), inRight(right), which(which)
    {
        if (which != defaults) {
            model.setParameterValue(BitcrushIndex::rate, toRawData(4000.0f));
            model.setParameterValue(BitcrushIndex::bits, toRawData(6.0f));
            model.setParameterValue(BitcrushIndex::dither, toRawData(1.0f));
        }
        dsp.prepare(rate);
    }

    void run(bool = false)
    {
        if (which == adcSweep)
            model.setParameterValue(BitcrushIndex::adcQuality, toRawData(sweptQuality(blocks)));
        ++blocks;
        // Fresh input every block, so the output stays a steady signal.
        left = inLeft;
        right = inRight;
        for (int offset = 0; offset < kBlock; offset += 64) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + offset, right.data() + offset);
            ctx.frames = std::min(64, kBlock - offset);
            dsp.process(ctx);
        }
        benchmark::DoNotOptimize(left.data());
    }

    BitcrushDspModel model{HostContext{1, 1, 0}};
    BitcrushDsp dsp;
    std::vector<float> left, right, inLeft, inRight;
    int which;
    int64_t blocks = 0;
};

// range(0): the case; range(1): the host rate.
void BM_BitcrushProcessorStereo(benchmark::State& state)
{
    BitcrushProcessor p(static_cast<float>(state.range(1)), static_cast<int>(state.range(0)));
    for (int i = 0; i < 8; ++i)
        p.run();
    const uint32_t designs = p.dsp.oversampler.getDesignCount();
    bench::timeStereoFrames(state, kBlock, [&] { p.run(); });
    // Filter designs per 64-frame sub-block: 1 while an edge glides, else 0.
    state.counters["designs_per_subblock"] = static_cast<double>(p.dsp.oversampler.getDesignCount() - designs)
                                             / static_cast<double>(state.iterations() * (kBlock / 64));
}
BENCHMARK(BM_BitcrushProcessorStereo)
    ->Args({defaults, 48000})
    ->Args({crushed, 48000})
    ->Args({adcSweep, 48000})
    ->Args({defaults, 9375})
    ->Args({crushed, 9375})
    ->Args({adcSweep, 9375});

// The whole road a host block takes: front end, synchroniser, block driver and processor.
// range(0): the case; range(1): the host rate.
void BM_BitcrushInstanceStereo(benchmark::State& state)
{
    bench::HostedInstance hosted(createPluginInstance(HostContext{1, 1, 0}), makePluginDescriptor(HostContext{}),
                                 bitcrushBenchSignal(kBlock, 1.0f), bitcrushBenchSignal(kBlock, -1.0f), false,
                                 static_cast<float>(state.range(1)));
    const int which = static_cast<int>(state.range(0));
    // Handed to the processing side as the synchroniser hands the editor's changes.
    if (which != defaults) {
        hosted.sync.queueDspChange(BitcrushIndex::rate, toRawData(4000.0f));
        hosted.sync.queueDspChange(BitcrushIndex::bits, toRawData(6.0f));
        hosted.sync.queueDspChange(BitcrushIndex::dither, toRawData(1.0f));
    }
    int64_t block = 0;
    bench::PerItemTime time;
    time.start();
    for (auto _ : state) {
        if (which == adcSweep)
            hosted.sync.queueDspChange(BitcrushIndex::adcQuality, toRawData(sweptQuality(block++)));
        hosted.run();
    }
    time.stop();
    state.SetItemsProcessed(state.iterations() * kBlock);
    time.report(state, "ns_per_stereo_frame", kBlock);
}
BENCHMARK(BM_BitcrushInstanceStereo)
    ->Args({defaults, 48000})
    ->Args({crushed, 48000})
    ->Args({adcSweep, 48000})
    ->Args({defaults, 9375})
    ->Args({crushed, 9375})
    ->Args({adcSweep, 9375});

// Our hold and quantiser alone over 512 host frames at 48 kHz, as the peer sees them: Rate
// 4000 Hz, Bits 6, no dither, no oversampling and no converter filters.
struct BitcrushReductionStage
{
    BitcrushReductionStage() : dsp(&model, HostContext{1, 1, 0}, 0), dither(kBlock, 0.5f), in(kBlock), frames(kBlock)
    {
        const std::vector<float> l = bitcrushBenchSignal(kBlock, 1.0f), r = bitcrushBenchSignal(kBlock, -1.0f);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = StereoFrame{l[i], r[i]};
        dsp.prepare(48000.0f);
        dsp.increment = 4000.0 / 48000.0;
        dsp.reducing = true;
        dsp.quantising = true;
        dsp.levels = 32.0f;
    }

    void run(bool = false)
    {
        frames = in;
        dsp.quantizeRamp.begin(1.0f, kBlock);
        dsp.reduce(frames.data(), kBlock, 1, dither.data());
        benchmark::DoNotOptimize(frames.data());
    }

    BitcrushDspModel model{HostContext{1, 1, 0}};
    BitcrushDsp dsp;
    std::vector<float> dither;
    std::vector<StereoFrame> in, frames;
};

void BM_BitcrushReductionStage(benchmark::State& state)
{
    BitcrushReductionStage stage;
    bench::timeStereoFrames(state, kBlock, [&] { stage.run(); });
}
BENCHMARK(BM_BitcrushReductionStage);

#ifdef CORVID_BENCH_HAS_LADSPA

// swh's decimator, one instance per channel, at 48 kHz: 6 bits, 4000 Hz.
struct SwhDecimator
{
    enum { bitDepth, sampleRate, input, output, portCount };

    SwhDecimator()
        : peer("decimator_1202.so", "decimator", portCount, 2, 48000),
          in{bitcrushBenchSignal(kBlock, 1.0f), bitcrushBenchSignal(kBlock, -1.0f)}, out(2, std::vector<float>(kBlock))
    {
        if (!peer.ready())
            return;
        for (int c = 0; c < 2; ++c) {
            peer.connect(c, bitDepth, &bits);
            peer.connect(c, sampleRate, &rate);
            peer.connect(c, input, in[size_t(c)].data());
            peer.connect(c, output, out[size_t(c)].data());
        }
        peer.activate();
    }

    void run(bool = false)
    {
        for (int c = 0; c < 2; ++c)
            peer.run(c, kBlock);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::DoNotOptimize(out[1].data());
    }

    bench::LadspaPeer peer;
    float bits = 6.0f, rate = 4000.0f;
    std::vector<float> in[2];
    std::vector<std::vector<float>> out;
};

// Each iteration is one round: ours and the peer in random order, each over 32 host blocks.
// range(0): 0 our hold and quantiser alone, 1 the whole processor (Rate 4000 Hz, Bits 6,
// Dither 1). Reports both ns per stereo frame (medians) and the peer's time over ours per
// round (median, 10th and 90th percentiles).
void BM_BitcrushVsSwhDecimator512(benchmark::State& state)
{
    constexpr int blocksPerTurn = 32;
    SwhDecimator peer;
    if (!peer.peer.ready()) {
        state.SkipWithError(("swh decimator: " + peer.peer.error).c_str());
        return;
    }
    BitcrushReductionStage stage;
    BitcrushProcessor whole(48000.0f, crushed);
    const auto timed = [&](auto& subject) {
        const double begin = bench::threadNanoseconds();
        for (int i = 0; i < blocksPerTurn; ++i)
            subject.run();
        return (bench::threadNanoseconds() - begin) / (blocksPerTurn * kBlock);
    };
    for (int i = 0; i < 50; ++i) {
        stage.run();
        whole.run();
        peer.run();
    }
    const auto ours = [&] { return state.range(0) == 0 ? timed(stage) : timed(whole); };
    bench::reportPeerRounds(state, ours, [&] { return timed(peer); });
}
BENCHMARK(BM_BitcrushVsSwhDecimator512)->Arg(0)->Arg(1)->Iterations(100);

#endif

} // namespace
