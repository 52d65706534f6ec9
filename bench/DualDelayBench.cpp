// The dual delay per stereo frame at 48 kHz in 512-frame host blocks, steady and while its
// taps crossfade (four tap reads a frame, a new crossfade started as each one ends); the
// processor alone and the whole instance through the front end. Beside zam's ZamDelay as four
// instances, one per line and channel (200 ms and 123.6 ms, our defaults' Time and Time ×
// Ratio, feedback 0.69, LPF 5 kHz so each loop holds a filter as each of our lines holds its
// shelf, dry/wet 0.5) in one run, rounds in random order, the peer's time over ours per round.
#include "bench/BenchStats.h"
#include "bench/InterleavedRatio.h"
#include "bench/LadspaPeer.h"
#include "bench/NoiseSignal.h"
#include "bench/PerItemTime.h"
#include "products/dualdelay/DualDelayDsp.h"
#include "products/dualdelay/DualDelayModels.h"
#include "products/dualdelay/DualDelayProduct.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

using namespace corvid;
using namespace corvid::dualdelay;

namespace {

constexpr int kDualDelayBlock = 512;

enum DualDelayCase
{
    steady = 0,
    crossfading = 1,
};

// The defaults, with a shelf at work.
std::vector<std::pair<int32_t, ParameterRawData>> dualDelayBenchSettings()
{
    return {{DualDelayIndex::time, toRawData(0.2f)}, {DualDelayIndex::tone, toRawData(-0.5f)}};
}

// The processor on its own model, in the 64-frame sub-blocks the driver hands it. While
// crossfading, Time takes turns between two values every sub-block, so each crossfade is
// followed at once by the next.
struct DualDelayProcessor
{
    DualDelayProcessor(DualDelayCase c, float rate)
        : which(c), dsp(&model, HostContext{1, 1, 0}, 0), left(bench::noiseSignal(kDualDelayBlock, 1)),
          right(bench::noiseSignal(kDualDelayBlock, 2)), inLeft(left), inRight(right)
    {
        for (auto [index, raw] : dualDelayBenchSettings())
            model.setParameterValue(index, raw);
        dsp.prepare(rate);
    }

    void run()
    {
        left = inLeft;
        right = inRight;
        for (int offset = 0; offset < kDualDelayBlock; offset += 64) {
            if (which == crossfading) {
                turn = !turn;
                model.setParameterValue(DualDelayIndex::time, toRawData(turn ? 0.2f : 0.23f));
            }
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + offset, right.data() + offset);
            ctx.frames = std::min(64, kDualDelayBlock - offset);
            dsp.process(ctx);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }

    DualDelayCase which;
    bool turn = false;
    DualDelayDspModel model{HostContext{1, 1, 0}};
    DualDelayDsp dsp;
    std::vector<float> left, right, inLeft, inRight;
};

void BM_DualDelayProcessorStereo(benchmark::State& state)
{
    DualDelayProcessor p(static_cast<DualDelayCase>(state.range(0)), 48000.0f);
    bench::timeStereoFrames(state, kDualDelayBlock, [&] { p.run(); });
}
BENCHMARK(BM_DualDelayProcessorStereo)->Arg(steady)->Arg(crossfading);

// The whole road a host block takes: front end, synchroniser, block driver and processor.
// While crossfading, a new Time is queued before every host block.
void BM_DualDelayInstanceStereo(benchmark::State& state)
{
    const auto c = static_cast<DualDelayCase>(state.range(0));
    bench::HostedInstance hosted(createPluginInstance(HostContext{1, 1, 0}), makePluginDescriptor(HostContext{}),
                                 bench::noiseSignal(kDualDelayBlock, 1), bench::noiseSignal(kDualDelayBlock, 2));
    for (auto [index, raw] : dualDelayBenchSettings())
        hosted.sync.queueDspChange(index, raw);
    bool turn = false;
    for (int i = 0; i < 200; ++i)
        hosted.run();
    bench::PerItemTime time;
    time.start();
    for (auto _ : state) {
        if (c == crossfading) {
            turn = !turn;
            hosted.sync.queueDspChange(DualDelayIndex::time, toRawData(turn ? 0.2f : 0.23f));
        }
        hosted.run();
    }
    time.stop();
    state.SetItemsProcessed(state.iterations() * kDualDelayBlock);
    time.report(state, "ns_per_stereo_frame", kDualDelayBlock);
}
BENCHMARK(BM_DualDelayInstanceStereo)->Arg(steady)->Arg(crossfading);

#ifdef CORVID_BENCH_HAS_LADSPA

// zam's mono ZamDelay as four instances at 48 kHz: line A left and right at 200 ms, line B
// left and right at 123.6 ms.
struct FourZamDelays
{
    enum { input, output, invert, time, syncBpm, lpf, divisor, gain, dryWet, feedback, delayTimeOut, portCount };
    static constexpr int instances = 4;

    FourZamDelays()
        : peer("ZamDelay-ladspa.so", "ZamDelay", portCount, instances, 48000),
          in{bench::noiseSignal(kDualDelayBlock, 1), bench::noiseSignal(kDualDelayBlock, 2)},
          out(instances, std::vector<float>(kDualDelayBlock))
    {
        if (!peer.ready())
            return;
        for (int c = 0; c < instances; ++c) {
            peer.connect(c, input, in[size_t(c % 2)].data());
            peer.connect(c, output, out[size_t(c)].data());
            peer.connect(c, invert, &invertOff);
            peer.connect(c, time, c < 2 ? &timeAMs : &timeBMs);
            peer.connect(c, syncBpm, &syncOff);
            peer.connect(c, lpf, &lpfHz);
            peer.connect(c, divisor, &divisorValue);
            peer.connect(c, gain, &gainDb);
            peer.connect(c, dryWet, &mix);
            peer.connect(c, feedback, &feedbackAmount);
            peer.connect(c, delayTimeOut, &reported[c]);
        }
        peer.activate();
    }

    void run()
    {
        for (int c = 0; c < instances; ++c)
            peer.run(c, kDualDelayBlock);
        for (const auto& o : out)
            benchmark::DoNotOptimize(o.data());
    }

    bench::LadspaPeer peer;
    float invertOff = 0.0f, timeAMs = 200.0f, timeBMs = 123.6f, syncOff = 0.0f, lpfHz = 5000.0f,
          divisorValue = 3.0f, gainDb = 0.0f, mix = 0.5f, feedbackAmount = 0.69f;
    float reported[instances] = {};
    std::vector<float> in[2];
    std::vector<std::vector<float>> out;
};

// Each iteration is one round: ours and the peer in random order, each over 32 host blocks.
// range(0): ours steady (0) or crossfading (1). Reports both ns per stereo frame (medians)
// and the peer's time over ours per round (median, 10th and 90th percentiles).
void BM_DualDelayVsZamDelay512(benchmark::State& state)
{
    constexpr int blocksPerTurn = 32;
    FourZamDelays peer;
    if (!peer.peer.ready()) {
        state.SkipWithError(("ZamDelay: " + peer.peer.error).c_str());
        return;
    }
    DualDelayProcessor ours(state.range(0) == 0 ? steady : crossfading, 48000.0f);
    bench::runPeerRounds(state, [&] { ours.run(); }, [&] { peer.run(); }, blocksPerTurn, kDualDelayBlock);
}
BENCHMARK(BM_DualDelayVsZamDelay512)->Arg(0)->Arg(1)->Iterations(200);

#endif

} // namespace
