// The comb filter per stereo frame in 512-frame host blocks at 48 and 192 kHz, Cutoff steady at
// 440 Hz (a fractional length, the read's weights kept) and Cutoff moved in every block (the
// length glides, weights every frame): the processor alone and the whole instance through the
// front end; and the processor at 48 kHz beside swh's comb (one per channel, band separation
// 440 Hz, feedback 0, the same feed-forward comb read through a four-point cubic) in one run,
// rounds in random order, the peer's time over ours per round.
#include "bench/BenchStats.h"
#include "bench/InterleavedRatio.h"
#include "bench/LadspaPeer.h"
#include "bench/NoiseSignal.h"
#include "bench/PerItemTime.h"
#include "products/combfilter/CombFilterDsp.h"
#include "products/combfilter/CombFilterModels.h"
#include "products/combfilter/CombFilterProduct.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace corvid;
using namespace corvid::combfilter;

namespace {

constexpr int kCombBlock = 512;

// Cutoff for host block b: 440 Hz steady, or moved a little every block so the length
// never stops gliding.
float combBenchCutoff(bool automated, int64_t b)
{
    return automated ? ((b & 1) != 0 ? 430.0f : 450.0f) : 440.0f;
}

// The processor on its own model, in the 64-frame sub-blocks the driver hands it.
struct CombProcessor
{
    CombProcessor(bool automated, float rate)
        : automated(automated), dsp(&model, HostContext{1, 1, 0}, 0), left(bench::noiseSignal(kCombBlock, 1)),
          right(bench::noiseSignal(kCombBlock, 2)), inLeft(left), inRight(right)
    {
        model.setParameterValue(CombFilterIndex::cutoff, toRawData(440.0f));
        model.setParameterValue(CombFilterIndex::mix, toRawData(0.8f));
        dsp.prepare(rate);
    }

    void run()
    {
        if (automated)
            model.setParameterValue(CombFilterIndex::cutoff, toRawData(combBenchCutoff(true, blocks)));
        ++blocks;
        left = inLeft;
        right = inRight;
        for (int offset = 0; offset < kCombBlock; offset += 64) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + offset, right.data() + offset);
            ctx.frames = std::min(64, kCombBlock - offset);
            dsp.process(ctx);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }

    bool automated;
    int64_t blocks = 0;
    CombFilterDspModel model{HostContext{1, 1, 0}};
    CombFilterDsp dsp;
    std::vector<float> left, right, inLeft, inRight;
};

// range(0): 1 with Cutoff moved every block; range(1): the rate in kHz.
void BM_CombFilterProcessorStereo(benchmark::State& state)
{
    CombProcessor p(state.range(0) != 0, 1000.0f * static_cast<float>(state.range(1)));
    bench::timeStereoFrames(state, kCombBlock, [&] { p.run(); });
}
BENCHMARK(BM_CombFilterProcessorStereo)->Args({0, 48})->Args({1, 48})->Args({0, 192})->Args({1, 192});

// The whole road a host block takes: front end, synchroniser, block driver and processor.
void BM_CombFilterInstanceStereo(benchmark::State& state)
{
    const bool automated = state.range(0) != 0;
    const auto rate = 1000.0f * static_cast<float>(state.range(1));
    bench::HostedInstance hosted(createPluginInstance(HostContext{1, 1, 0}), makePluginDescriptor(HostContext{}),
                                 bench::noiseSignal(kCombBlock, 1), bench::noiseSignal(kCombBlock, 2), false, rate);
    hosted.sync.queueDspChange(CombFilterIndex::mix, toRawData(0.8f));
    int64_t blocks = 0;
    bench::PerItemTime time;
    time.start();
    for (auto _ : state) {
        if (automated)
            hosted.sync.queueDspChange(CombFilterIndex::cutoff, toRawData(combBenchCutoff(true, blocks)));
        ++blocks;
        hosted.run();
    }
    time.stop();
    state.SetItemsProcessed(state.iterations() * kCombBlock);
    time.report(state, "ns_per_stereo_frame", kCombBlock);
}
BENCHMARK(BM_CombFilterInstanceStereo)->Args({0, 48})->Args({1, 48})->Args({0, 192})->Args({1, 192});

#ifdef CORVID_BENCH_HAS_LADSPA

// swh's mono comb, one instance per channel, at 48 kHz.
struct SwhComb
{
    enum { bandSeparation, feedback, input, output, portCount };

    explicit SwhComb(bool automated)
        : automated(automated), peer("comb_1190.so", "comb", portCount, 2, 48000),
          in{bench::noiseSignal(kCombBlock, 1), bench::noiseSignal(kCombBlock, 2)},
          out(2, std::vector<float>(kCombBlock))
    {
        if (!peer.ready())
            return;
        for (int c = 0; c < 2; ++c) {
            peer.connect(c, bandSeparation, &separationHz);
            peer.connect(c, feedback, &feedbackAmount);
            peer.connect(c, input, in[size_t(c)].data());
            peer.connect(c, output, out[size_t(c)].data());
        }
        peer.activate();
    }

    void run()
    {
        separationHz = combBenchCutoff(automated, blocks++);
        for (int c = 0; c < 2; ++c)
            peer.run(c, kCombBlock);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::DoNotOptimize(out[1].data());
    }

    bool automated;
    int64_t blocks = 0;
    bench::LadspaPeer peer;
    float separationHz = 440.0f, feedbackAmount = 0.0f;
    std::vector<float> in[2];
    std::vector<std::vector<float>> out;
};

// Each iteration is one round: ours and the peer in random order, each over 32 host blocks.
// Reports both ns per stereo frame (medians) and the peer's time over ours per round (median,
// 10th and 90th percentiles). range(0): 1 with Cutoff moved every block.
void BM_CombFilterVsSwhComb512(benchmark::State& state)
{
    constexpr int blocksPerTurn = 32;
    const bool automated = state.range(0) != 0;
    SwhComb peer(automated);
    if (!peer.peer.ready()) {
        state.SkipWithError(("swh comb: " + peer.peer.error).c_str());
        return;
    }
    CombProcessor ours(automated, 48000.0f);
    bench::runPeerRounds(state, [&] { ours.run(); }, [&] { peer.run(); }, blocksPerTurn, kCombBlock);
}
BENCHMARK(BM_CombFilterVsSwhComb512)->Arg(0)->Arg(1)->Iterations(200);

#endif

} // namespace
