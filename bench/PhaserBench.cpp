// The phaser per stereo frame at 48 kHz in 512-frame host blocks, Rate 6 Hz: the processor
// alone and the whole instance through the front end at Order 1, 3 and 7; and the processor
// beside swh's lfoPhaser (one per channel, LFO 6 Hz, depth 0.5, no feedback, spread one
// octave: six first-order all-pass stages, the poles of our Order 3) in one run, rounds in
// random order, the peer's time over ours per round.
#include "bench/BenchStats.h"
#include "bench/InterleavedRatio.h"
#include "bench/LadspaPeer.h"
#include "bench/NoiseSignal.h"
#include "bench/PerItemTime.h"
#include "products/phaser/PhaserDsp.h"
#include "products/phaser/PhaserModels.h"
#include "products/phaser/PhaserProduct.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace corvid;
using namespace corvid::phaser;

namespace {

constexpr int kPhaserBlock = 512;

// The processor on its own model at 48 kHz, in the 64-frame sub-blocks the driver hands it.
struct PhaserProcessor
{
    explicit PhaserProcessor(int32_t order)
        : dsp(&model, HostContext{1, 1, 0}, 0), left(bench::noiseSignal(kPhaserBlock, 1)),
          right(bench::noiseSignal(kPhaserBlock, 2)), inLeft(left), inRight(right)
    {
        model.setParameterValue(PhaserIndex::order, toRawData(order));
        model.setParameterValue(PhaserIndex::rate, toRawData(6.0f));
        dsp.prepare(48000.0f);
    }

    void run()
    {
        left = inLeft;
        right = inRight;
        for (int offset = 0; offset < kPhaserBlock; offset += 64) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + offset, right.data() + offset);
            ctx.frames = std::min(64, kPhaserBlock - offset);
            dsp.process(ctx);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }

    PhaserDspModel model{HostContext{1, 1, 0}};
    PhaserDsp dsp;
    std::vector<float> left, right, inLeft, inRight;
};

// range(0): Order.
void BM_PhaserProcessorStereo(benchmark::State& state)
{
    PhaserProcessor p(static_cast<int32_t>(state.range(0)));
    bench::timeStereoFrames(state, kPhaserBlock, [&] { p.run(); });
}
BENCHMARK(BM_PhaserProcessorStereo)->Arg(1)->Arg(3)->Arg(7);

// The whole road a host block takes: front end, synchroniser, block driver and processor.
void BM_PhaserInstanceStereo(benchmark::State& state)
{
    bench::HostedInstance hosted(createPluginInstance(HostContext{1, 1, 0}), makePluginDescriptor(HostContext{}),
                                 bench::noiseSignal(kPhaserBlock, 1), bench::noiseSignal(kPhaserBlock, 2));
    hosted.sync.queueDspChange(PhaserIndex::order, toRawData(static_cast<int32_t>(state.range(0))));
    hosted.sync.queueDspChange(PhaserIndex::rate, toRawData(6.0f));
    bench::timeStereoFrames(state, kPhaserBlock, [&] { hosted.run(); });
}
BENCHMARK(BM_PhaserInstanceStereo)->Arg(1)->Arg(3)->Arg(7);

#ifdef CORVID_BENCH_HAS_LADSPA

// swh's mono LFO phaser, one instance per channel, at 48 kHz.
struct SwhPhaser
{
    enum { rate, depth, feedback, spread, input, output, portCount };

    SwhPhaser()
        : peer("phasers_1217.so", "lfoPhaser", portCount, 2, 48000),
          in{bench::noiseSignal(kPhaserBlock, 1), bench::noiseSignal(kPhaserBlock, 2)},
          out(2, std::vector<float>(kPhaserBlock))
    {
        if (!peer.ready())
            return;
        for (int c = 0; c < 2; ++c) {
            peer.connect(c, rate, &rateHz);
            peer.connect(c, depth, &half);
            peer.connect(c, feedback, &none);
            peer.connect(c, spread, &octave);
            peer.connect(c, input, in[size_t(c)].data());
            peer.connect(c, output, out[size_t(c)].data());
        }
        peer.activate();
    }

    void run()
    {
        for (int c = 0; c < 2; ++c)
            peer.run(c, kPhaserBlock);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::DoNotOptimize(out[1].data());
    }

    bench::LadspaPeer peer;
    float rateHz = 6.0f, half = 0.5f, none = 0.0f, octave = 1.0f;
    std::vector<float> in[2];
    std::vector<std::vector<float>> out;
};

// Each iteration is one round: ours (Order 3) and the peer in random order, each over 32 host
// blocks. Reports both ns per stereo frame (medians) and the peer's time over ours per round
// (median, 10th and 90th percentiles).
void BM_PhaserVsSwhLfoPhaser512(benchmark::State& state)
{
    constexpr int blocksPerTurn = 32;
    SwhPhaser peer;
    if (!peer.peer.ready()) {
        state.SkipWithError(("swh lfoPhaser: " + peer.peer.error).c_str());
        return;
    }
    PhaserProcessor ours(3);
    bench::runPeerRounds(state, [&] { ours.run(); }, [&] { peer.run(); }, blocksPerTurn, kPhaserBlock);
}
BENCHMARK(BM_PhaserVsSwhLfoPhaser512)->Iterations(200);

#endif

} // namespace
