// The saturator per stereo frame in 512-frame host blocks at 48 kHz, in three settings
// (defaults; Drive, Fuzz and Color at 1; Width +1 and −1), the processor alone and the whole
// instance through the front end; the processor also with the input 20 dB hotter, so the
// limiter scans every frame; and the processor beside caps' Saturate (one per channel, tanh,
// +6 dB, bias 0, 8× oversampled) in one run, rounds in random order, the peer's time over
// ours per round.
#include "bench/BenchStats.h"
#include "bench/InterleavedRatio.h"
#include "bench/LadspaPeer.h"
#include "bench/PerItemTime.h"
#include "products/torvax/TorvaxDsp.h"
#include "products/torvax/TorvaxModels.h"
#include "products/torvax/TorvaxProduct.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

using namespace corvid;
using namespace corvid::torvax;

namespace {

constexpr int kBlock = 512;
constexpr float kRate = 48000.0f;

// A signal that never falls silent, so the processor never sleeps.
std::vector<float> torvaxBenchSignal(unsigned seed)
{
    std::vector<float> v(kBlock);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    for (auto& x : v)
        x = uniform(random);
    return v;
}

// The three settings as raw values by position; range(0) picks one (2: Width +1, 3: Width −1).
std::vector<std::pair<int32_t, float>> torvaxSettings(int64_t setting)
{
    switch (setting) {
    case 1: return {{TorvaxIndex::drive, 1.0f}, {TorvaxIndex::fuzz, 1.0f}, {TorvaxIndex::color, 2000.0f}};
    case 2: return {{TorvaxIndex::width, 1.0f}};
    case 3: return {{TorvaxIndex::width, -1.0f}};
    default: return {};
    }
}

// The processor on its own model, in the 64-frame sub-blocks the driver hands it.
struct TorvaxProcessor
{
    explicit TorvaxProcessor(int64_t setting)
        : dsp(&model, HostContext{1, 1, 0}, 0), inLeft(torvaxBenchSignal(1)), inRight(torvaxBenchSignal(2)),
          left(inLeft), right(inRight)
    {
        if (setting == 4)
            for (auto* channel : {&inLeft, &inRight})
                for (float& x : *channel)
                    x *= 10.0f;
        for (auto [index, raw] : torvaxSettings(setting))
            model.setParameterValue(index, toRawData(raw));
        dsp.prepare(kRate);
    }

    void run()
    {
        // Fresh input every block, so the output stays a steady signal.
        std::copy(inLeft.begin(), inLeft.end(), left.begin());
        std::copy(inRight.begin(), inRight.end(), right.begin());
        for (int offset = 0; offset < kBlock; offset += 64) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + offset, right.data() + offset);
            ctx.frames = 64;
            dsp.process(ctx);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }

    TorvaxDspModel model{HostContext{1, 1, 0}};
    TorvaxDsp dsp;
    std::vector<float> inLeft, inRight, left, right;
};

void BM_TorvaxProcessorStereo(benchmark::State& state)
{
    TorvaxProcessor p(state.range(0));
    bench::timeStereoFrames(state, kBlock, [&] { p.run(); });
}
BENCHMARK(BM_TorvaxProcessorStereo)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4);

// The whole road a host block takes: front end, synchroniser, block driver and processor.
void BM_TorvaxInstanceStereo(benchmark::State& state)
{
    bench::HostedInstance hosted(createPluginInstance(HostContext{1, 1, 0}), makePluginDescriptor(HostContext{}),
                                 torvaxBenchSignal(1), torvaxBenchSignal(2));
    // Handed to the processing side as the synchroniser hands the editor's changes.
    for (auto [index, raw] : torvaxSettings(state.range(0)))
        hosted.sync.queueDspChange(index, toRawData(raw));
    bench::timeStereoFrames(state, kBlock, [&] { hosted.run(); });
}
BENCHMARK(BM_TorvaxInstanceStereo)->Arg(0)->Arg(1)->Arg(2)->Arg(3);

#ifdef CORVID_BENCH_HAS_LADSPA

// caps' oversampled saturator, one instance per channel: tanh, +6 dB, no bias.
struct CapsSaturate
{
    enum { mode, gain, bias, input, output, portCount };

    CapsSaturate()
        : peer("caps.so", "Saturate", portCount, 2, 48000), in{torvaxBenchSignal(1), torvaxBenchSignal(2)},
          out(2, std::vector<float>(kBlock))
    {
        if (!peer.ready())
            return;
        for (int c = 0; c < 2; ++c) {
            peer.connect(c, mode, &tanhMode);
            peer.connect(c, gain, &gainDb);
            peer.connect(c, bias, &biasAmount);
            peer.connect(c, input, in[size_t(c)].data());
            peer.connect(c, output, out[size_t(c)].data());
        }
        peer.activate();
    }

    void run()
    {
        for (int c = 0; c < 2; ++c)
            peer.run(c, kBlock);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::DoNotOptimize(out[1].data());
    }

    bench::LadspaPeer peer;
    float tanhMode = 10.0f, gainDb = 6.0f, biasAmount = 0.0f;
    std::vector<float> in[2];
    std::vector<std::vector<float>> out;
};

// Each iteration is one round: ours (in the setting of range(0)) and the peer in random order,
// each over 32 host blocks.
void BM_TorvaxVsCapsSaturate512(benchmark::State& state)
{
    constexpr int blocksPerTurn = 32;
    CapsSaturate peer;
    if (!peer.peer.ready()) {
        state.SkipWithError(("caps Saturate: " + peer.peer.error).c_str());
        return;
    }
    TorvaxProcessor ours(state.range(0));
    bench::runPeerRounds(state, [&] { ours.run(); }, [&] { peer.run(); }, blocksPerTurn, kBlock);
}
BENCHMARK(BM_TorvaxVsCapsSaturate512)->Arg(0)->Arg(1)->Arg(2)->Iterations(200);

#endif

} // namespace
