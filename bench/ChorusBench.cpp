// The chorus per stereo frame at 48 kHz in 512-frame host blocks: the processor alone and the
// whole instance through the front end, with two and three voices; and the processor beside
// caps' ChorusI (one per channel, t, width and rate at our defaults' Delay, Depth and Rate,
// blend and feedforward 0.5, no feedback) in one run, rounds in random order, the peer's time
// over ours per round.
#include "bench/BenchStats.h"
#include "bench/InterleavedRatio.h"
#include "bench/LadspaPeer.h"
#include "bench/NoiseSignal.h"
#include "bench/PerItemTime.h"
#include "products/chorus/ChorusDsp.h"
#include "products/chorus/ChorusModels.h"
#include "products/chorus/ChorusProduct.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace corvid;
using namespace corvid::chorus;

namespace {

constexpr int kChorusBlock = 512;

// The processor on its own model at 48 kHz, in the 64-frame sub-blocks the driver hands it,
// at the defaults.
struct ChorusProcessor
{
    explicit ChorusProcessor(bool taps)
        : dsp(&model, HostContext{1, 1, 0}, 0), left(bench::noiseSignal(kChorusBlock, 1)),
          right(bench::noiseSignal(kChorusBlock, 2)), inLeft(left), inRight(right)
    {
        model.setParameterValue(ChorusIndex::taps, toRawData(int32_t{taps ? 1 : 0}));
        dsp.prepare(48000.0f);
    }

    void run()
    {
        left = inLeft;
        right = inRight;
        for (int offset = 0; offset < kChorusBlock; offset += 64) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + offset, right.data() + offset);
            ctx.frames = std::min(64, kChorusBlock - offset);
            dsp.process(ctx);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }

    ChorusDspModel model{HostContext{1, 1, 0}};
    ChorusDsp dsp;
    std::vector<float> left, right, inLeft, inRight;
};

// range(0): 1 with three voices.
void BM_ChorusProcessorStereo(benchmark::State& state)
{
    ChorusProcessor p(state.range(0) != 0);
    bench::timeStereoFrames(state, kChorusBlock, [&] { p.run(); });
}
BENCHMARK(BM_ChorusProcessorStereo)->Arg(0)->Arg(1);

// The whole road a host block takes: front end, synchroniser, block driver and processor.
void BM_ChorusInstanceStereo(benchmark::State& state)
{
    bench::HostedInstance hosted(createPluginInstance(HostContext{1, 1, 0}), makePluginDescriptor(HostContext{}),
                                 bench::noiseSignal(kChorusBlock, 1), bench::noiseSignal(kChorusBlock, 2));
    hosted.sync.queueDspChange(ChorusIndex::taps, toRawData(int32_t{state.range(0) != 0 ? 1 : 0}));
    bench::timeStereoFrames(state, kChorusBlock, [&] { hosted.run(); });
}
BENCHMARK(BM_ChorusInstanceStereo)->Arg(0)->Arg(1);

#ifdef CORVID_BENCH_HAS_LADSPA

// caps' mono chorus, one instance per channel, at 48 kHz.
struct CapsChorus
{
    enum { t, width, rate, blend, feedforward, feedback, input, output, portCount };

    CapsChorus()
        : peer("caps.so", "ChorusI", portCount, 2, 48000),
          in{bench::noiseSignal(kChorusBlock, 1), bench::noiseSignal(kChorusBlock, 2)},
          out(2, std::vector<float>(kChorusBlock))
    {
        if (!peer.ready())
            return;
        for (int c = 0; c < 2; ++c) {
            peer.connect(c, t, &delayMs);
            peer.connect(c, width, &widthMs);
            peer.connect(c, rate, &rateHz);
            peer.connect(c, blend, &half);
            peer.connect(c, feedforward, &half);
            peer.connect(c, feedback, &none);
            peer.connect(c, input, in[size_t(c)].data());
            peer.connect(c, output, out[size_t(c)].data());
        }
        peer.activate();
    }

    void run()
    {
        for (int c = 0; c < 2; ++c)
            peer.run(c, kChorusBlock);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::DoNotOptimize(out[1].data());
    }

    bench::LadspaPeer peer;
    float delayMs = 4.0f, widthMs = 4.0f, rateHz = 0.6f, half = 0.5f, none = 0.0f;
    std::vector<float> in[2];
    std::vector<std::vector<float>> out;
};

// Each iteration is one round: ours and the peer in random order, each over 32 host blocks.
// range(0): 1 with three voices. Reports both ns per stereo frame (medians) and the peer's
// time over ours per round (median, 10th and 90th percentiles).
void BM_ChorusVsCapsChorusI512(benchmark::State& state)
{
    constexpr int blocksPerTurn = 32;
    CapsChorus peer;
    if (!peer.peer.ready()) {
        state.SkipWithError(("caps ChorusI: " + peer.peer.error).c_str());
        return;
    }
    ChorusProcessor ours(state.range(0) != 0);
    bench::runPeerRounds(state, [&] { ours.run(); }, [&] { peer.run(); }, blocksPerTurn, kChorusBlock);
}
BENCHMARK(BM_ChorusVsCapsChorusI512)->Arg(0)->Arg(1)->Iterations(200);

#endif

} // namespace
