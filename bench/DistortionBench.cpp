// The distortion per stereo frame, for each type: the processor alone and the whole instance
// through the front end, at 48 kHz (factor 4) with 64- and 512-frame host blocks and at
// 9375 Hz (factor 16), where the counter "us_per_audio_second" compares the rates; and the
// processor beside caps' Saturate (one instance per channel, +6 dB, bias 0: tanh against
// Overdrive, Saturate and Foldback, clip against Hard Clip and Quantize, sin1 against Sine)
// in one run, rounds in random order, the peer's time over ours per round.
#include "bench/BenchStats.h"
#include "bench/InterleavedRatio.h"
#include "bench/LadspaPeer.h"
#include "bench/NoiseSignal.h"
#include "bench/PerItemTime.h"
#include "products/distortion/DistortionDsp.h"
#include "products/distortion/DistortionModels.h"
#include "products/distortion/DistortionProduct.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace corvid;
using namespace corvid::distortion;

namespace {

// Drive +6 dB, Bias 10 %, Spread 10 %, Dynamics 50 %, Mix 100 %: every stage works.
void setDistortionBench(DspModel& model, int32_t type)
{
    model.setParameterValue(DistortionIndex::drive, toRawData(2.0f));
    model.setParameterValue(DistortionIndex::bias, toRawData(0.1f));
    model.setParameterValue(DistortionIndex::spread, toRawData(0.1f));
    model.setParameterValue(DistortionIndex::type, toRawData(type));
    model.setParameterValue(DistortionIndex::dynamics, toRawData(0.5f));
}

// The processor on its own model, in the 64-frame sub-blocks the driver hands it.
struct DistortionProcessor
{
    DistortionProcessor(float rate, int32_t type, int block)
        : dsp(&model, HostContext{1, 1, 0}, 0), inLeft(bench::noiseSignal(block, 1, 0.5f)),
          inRight(bench::noiseSignal(block, 2, 0.5f)), left(inLeft), right(inRight)
    {
        setDistortionBench(model, type);
        dsp.prepare(rate);
    }

    void run()
    {
        left = inLeft;
        right = inRight;
        const int frames = static_cast<int>(left.size());
        for (int offset = 0; offset < frames; offset += 64) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + offset, right.data() + offset);
            ctx.frames = std::min(64, frames - offset);
            dsp.process(ctx);
        }
        benchmark::DoNotOptimize(left.data());
    }

    DistortionDspModel model{HostContext{1, 1, 0}};
    DistortionDsp dsp;
    std::vector<float> inLeft, inRight, left, right;
};

void reportRates(benchmark::State& state, bench::PerItemTime& time, int block, double rate)
{
    state.SetItemsProcessed(state.iterations() * block);
    time.report(state, "ns_per_stereo_frame", block);
    // Processor time for one second of audio at that rate.
    time.report(state, "us_per_audio_second", block, rate / 1000.0);
}

// range(0): type; range(1): sample rate; range(2): host block.
void BM_DistortionProcessorStereo(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(2));
    DistortionProcessor p(static_cast<float>(state.range(1)), static_cast<int32_t>(state.range(0)), block);
    bench::PerItemTime time;
    time.start();
    for (auto _ : state)
        p.run();
    time.stop();
    reportRates(state, time, block, static_cast<double>(state.range(1)));
}

// The whole road a host block takes: front end, synchroniser, block driver and processor.
void BM_DistortionInstanceStereo(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(2));
    const float rate = static_cast<float>(state.range(1));
    bench::HostedInstance hosted(createPluginInstance(HostContext{1, 1, 0}), makePluginDescriptor(HostContext{}),
                                 bench::noiseSignal(block, 1, 0.5f), bench::noiseSignal(block, 2, 0.5f), false, rate);
    // Handed to the processing side as the synchroniser hands the editor's changes.
    hosted.sync.queueDspChange(DistortionIndex::drive, toRawData(2.0f));
    hosted.sync.queueDspChange(DistortionIndex::bias, toRawData(0.1f));
    hosted.sync.queueDspChange(DistortionIndex::spread, toRawData(0.1f));
    hosted.sync.queueDspChange(DistortionIndex::type, toRawData(static_cast<int32_t>(state.range(0))));
    hosted.sync.queueDspChange(DistortionIndex::dynamics, toRawData(0.5f));
    bench::PerItemTime time;
    time.start();
    for (auto _ : state)
        hosted.run();
    time.stop();
    reportRates(state, time, block, static_cast<double>(rate));
}

void distortionCases(benchmark::internal::Benchmark* b)
{
    for (int64_t type = 0; type < DistortionConstants::typeCount; ++type) {
        b->Args({type, 48000, 512});
        b->Args({type, 48000, 64});
        b->Args({type, 9375, 512});
    }
}
BENCHMARK(BM_DistortionProcessorStereo)->Apply(distortionCases);
BENCHMARK(BM_DistortionInstanceStereo)->Apply(distortionCases);

#ifdef CORVID_BENCH_HAS_LADSPA

// caps' Saturate: 8× oversampled static waveshaping, one instance per channel, at 48 kHz.
struct CapsSaturate
{
    enum { mode, gain, bias, input, output, portCount };

    CapsSaturate(float shape, int block)
        : peer("caps.so", "Saturate", portCount, 2, 48000), shape(shape),
          in{bench::noiseSignal(block, 1, 0.5f), bench::noiseSignal(block, 2, 0.5f)}, out(2, std::vector<float>(block))
    {
        if (!peer.ready())
            return;
        for (int c = 0; c < 2; ++c) {
            peer.connect(c, mode, &this->shape);
            peer.connect(c, gain, &gainDb);
            peer.connect(c, bias, &offset);
            peer.connect(c, input, in[size_t(c)].data());
            peer.connect(c, output, out[size_t(c)].data());
        }
        peer.activate();
    }

    void run()
    {
        const int frames = static_cast<int>(out[0].size());
        for (int c = 0; c < 2; ++c)
            peer.run(c, frames);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::DoNotOptimize(out[1].data());
    }

    bench::LadspaPeer peer;
    float shape;
    float gainDb = 6.0f, offset = 0.0f;
    std::vector<float> in[2];
    std::vector<std::vector<float>> out;
};

// The peer's mode for each of our types.
float capsModeFor(int32_t type)
{
    using C = DistortionConstants;
    switch (type) {
    case C::Sine: return 8.0f;                     // sin1
    case C::HardClip: case C::Quantize: return 3.0f; // clip
    default: return 10.0f;                          // tanh
    }
}

// Each iteration is one round: ours and the peer in random order, each over 32 host blocks of
// 512 frames at 48 kHz. range(0): our type.
void BM_DistortionVsCapsSaturate512(benchmark::State& state)
{
    constexpr int kBlock = 512;
    constexpr int blocksPerTurn = 32;
    const auto type = static_cast<int32_t>(state.range(0));
    CapsSaturate peer(capsModeFor(type), kBlock);
    if (!peer.peer.ready()) {
        state.SkipWithError(("caps Saturate: " + peer.peer.error).c_str());
        return;
    }
    DistortionProcessor ours(48000.0f, type, kBlock);
    bench::runPeerRounds(state, [&] { ours.run(); }, [&] { peer.run(); }, blocksPerTurn, kBlock);
}
BENCHMARK(BM_DistortionVsCapsSaturate512)->DenseRange(0, DistortionConstants::typeCount - 1)->Iterations(100);

#endif

} // namespace
