// The delay per stereo frame at 48 kHz in 512-frame host blocks: a fixed time, a time moved
// every sub-block (a 14-tap windowed-sinc read every sample) at 48, 96 and 192 kHz, a
// synchronised time and asleep (processSilence); the processor alone and the whole instance
// through the front end. Beside zam's ZamDelay (one per channel, 200 ms, sync off, feedback
// 0.5, dry/wet 0.5, LPF 20 kHz, no invert, 0 dB) in one run, rounds in random order, the
// peer's time over ours per round, with ours at a fixed time and with a time moved every block;
// and the moving time's cost over the fixed time's, interleaved the same way.
#include "bench/BenchStats.h"
#include "bench/InterleavedRatio.h"
#include "bench/LadspaPeer.h"
#include "bench/NoiseSignal.h"
#include "bench/PerItemTime.h"
#include "products/delay/DelayDsp.h"
#include "products/delay/DelayModels.h"
#include "products/delay/DelayProduct.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

using namespace corvid;
using namespace corvid::delay;

namespace {

constexpr int kDelayBlock = 512;

enum DelayCase
{
    fixedTime = 0,
    movingTime = 1,
    synchronised = 2,
    asleep = 3,
};

std::vector<std::pair<int32_t, ParameterRawData>> delayBenchSettings(DelayCase c)
{
    return {{DelayIndex::time, toRawData(0.2f)},
            {DelayIndex::feedback, toRawData(0.5f)},
            {DelayIndex::mix, toRawData(0.5f)},
            {DelayIndex::syncMode, toRawData(int32_t{c == synchronised ? 1 : 0})}};
}

// The processor on its own model, in the 64-frame sub-blocks the driver hands it. A moving
// time gets a new target every sub-block (every block of the host: `perBlock`).
struct DelayProcessor
{
    DelayProcessor(DelayCase c, float rate, bool perBlock = false)
        : which(c), perBlock(perBlock), dsp(&model, HostContext{1, 1, 0}, 0), left(bench::noiseSignal(kDelayBlock, 1)),
          right(bench::noiseSignal(kDelayBlock, 2)), inLeft(left), inRight(right)
    {
        for (auto [index, raw] : delayBenchSettings(c))
            model.setParameterValue(index, raw);
        dsp.prepare(rate);
    }

    void run()
    {
        if (which == asleep) {
            for (int offset = 0; offset < kDelayBlock; offset += 64) {
                ProcessContext ctx;
                ctx.main = StereoBuffer(left.data() + offset, right.data() + offset);
                ctx.frames = 64;
                dsp.processSilence(ctx);
            }
            benchmark::DoNotOptimize(dsp.level);
            return;
        }
        left = inLeft;
        right = inRight;
        for (int offset = 0; offset < kDelayBlock; offset += 64) {
            if (which == movingTime && (!perBlock || offset == 0)) {
                turn = !turn;
                model.setParameterValue(DelayIndex::time, toRawData(turn ? 0.2f : 0.21f));
            }
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + offset, right.data() + offset);
            ctx.frames = std::min(64, kDelayBlock - offset);
            dsp.process(ctx);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }

    DelayCase which;
    bool perBlock;
    bool turn = false;
    DelayDspModel model{HostContext{1, 1, 0}};
    DelayDsp dsp;
    std::vector<float> left, right, inLeft, inRight;
};

// range(0): the case; range(1): the rate in kHz.
void BM_DelayProcessorStereo(benchmark::State& state)
{
    DelayProcessor p(static_cast<DelayCase>(state.range(0)), 1000.0f * static_cast<float>(state.range(1)));
    bench::timeStereoFrames(state, kDelayBlock, [&] { p.run(); });
}
BENCHMARK(BM_DelayProcessorStereo)
    ->Args({fixedTime, 48})
    ->Args({movingTime, 48})
    ->Args({movingTime, 96})
    ->Args({movingTime, 192})
    ->Args({synchronised, 48})
    ->Args({asleep, 48});

// What a time moved every host block costs over a fixed time: both processors in one run,
// rounds in random order, the moving one's time over the fixed one's per round (median,
// 10th and 90th percentiles), and both medians in ns per stereo frame.
void BM_DelayMovingOverFixed(benchmark::State& state)
{
    constexpr int blocksPerTurn = 32;
    DelayProcessor fixed(fixedTime, 48000.0f), moving(movingTime, 48000.0f, true);
    const auto timed = [&](DelayProcessor& subject) {
        const double begin = bench::threadNanoseconds();
        for (int i = 0; i < blocksPerTurn; ++i)
            subject.run();
        return (bench::threadNanoseconds() - begin) / (blocksPerTurn * kDelayBlock);
    };
    for (int i = 0; i < 50; ++i) {
        fixed.run();
        moving.run();
    }
    std::mt19937 coin(54321);
    std::vector<double> fixedTimes, movingTimes, ratios;
    for (auto _ : state) {
        double f, m;
        if (coin() & 1) {
            f = timed(fixed);
            m = timed(moving);
        } else {
            m = timed(moving);
            f = timed(fixed);
        }
        fixedTimes.push_back(f);
        movingTimes.push_back(m);
        ratios.push_back(m / f);
    }
    state.counters["fixed_ns_per_stereo_frame"] = bench::percentile(fixedTimes, 0.5);
    state.counters["moving_ns_per_stereo_frame"] = bench::percentile(movingTimes, 0.5);
    bench::reportSpread(state, "moving_over_fixed", ratios);
}
BENCHMARK(BM_DelayMovingOverFixed)->Iterations(200);

// The whole road a host block takes: front end, synchroniser, block driver and processor.
// A moving time is queued anew before every host block.
void BM_DelayInstanceStereo(benchmark::State& state)
{
    const auto c = static_cast<DelayCase>(state.range(0));
    const bool silent = c == asleep;
    bench::HostedInstance hosted(createPluginInstance(HostContext{1, 1, 0}), makePluginDescriptor(HostContext{}),
                                 silent ? std::vector<float>(kDelayBlock) : bench::noiseSignal(kDelayBlock, 1),
                                 silent ? std::vector<float>(kDelayBlock) : bench::noiseSignal(kDelayBlock, 2));
    for (auto [index, raw] : delayBenchSettings(c))
        hosted.sync.queueDspChange(index, raw);
    bool turn = false;
    for (int i = 0; i < 200; ++i)
        hosted.run(); // asleep: past the tail
    bench::PerItemTime time;
    time.start();
    for (auto _ : state) {
        if (c == movingTime) {
            turn = !turn;
            hosted.sync.queueDspChange(DelayIndex::time, toRawData(turn ? 0.2f : 0.21f));
        }
        hosted.run();
    }
    time.stop();
    state.SetItemsProcessed(state.iterations() * kDelayBlock);
    time.report(state, "ns_per_stereo_frame", kDelayBlock);
}
BENCHMARK(BM_DelayInstanceStereo)->Arg(fixedTime)->Arg(movingTime)->Arg(synchronised)->Arg(asleep);

#ifdef CORVID_BENCH_HAS_LADSPA

// zam's mono ZamDelay, one instance per channel, at 48 kHz.
struct ZamDelay
{
    enum { input, output, invert, time, syncBpm, lpf, divisor, gain, dryWet, feedback, delayTimeOut, portCount };

    ZamDelay()
        : peer("ZamDelay-ladspa.so", "ZamDelay", portCount, 2, 48000),
          in{bench::noiseSignal(kDelayBlock, 1), bench::noiseSignal(kDelayBlock, 2)},
          out(2, std::vector<float>(kDelayBlock))
    {
        if (!peer.ready())
            return;
        for (int c = 0; c < 2; ++c) {
            peer.connect(c, input, in[size_t(c)].data());
            peer.connect(c, output, out[size_t(c)].data());
            peer.connect(c, invert, &invertOff);
            peer.connect(c, time, &timeMs);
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
        for (int c = 0; c < 2; ++c)
            peer.run(c, kDelayBlock);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::DoNotOptimize(out[1].data());
    }

    bench::LadspaPeer peer;
    float invertOff = 0.0f, timeMs = 200.0f, syncOff = 0.0f, lpfHz = 20000.0f, divisorValue = 3.0f, gainDb = 0.0f,
          mix = 0.5f, feedbackAmount = 0.5f;
    float reported[2] = {};
    std::vector<float> in[2];
    std::vector<std::vector<float>> out;
};

// Each iteration is one round: ours and the peer in random order, each over 32 host blocks.
// range(0): ours at a fixed time (0) or with the time moved every host block (1). Reports
// both ns per stereo frame (medians) and the peer's time over ours per round (median, 10th
// and 90th percentiles).
void BM_DelayVsZamDelay512(benchmark::State& state)
{
    constexpr int blocksPerTurn = 32;
    ZamDelay peer;
    if (!peer.peer.ready()) {
        state.SkipWithError(("ZamDelay: " + peer.peer.error).c_str());
        return;
    }
    DelayProcessor ours(state.range(0) == 0 ? fixedTime : movingTime, 48000.0f, true);
    bench::runPeerRounds(state, [&] { ours.run(); }, [&] { peer.run(); }, blocksPerTurn, kDelayBlock);
}
BENCHMARK(BM_DelayVsZamDelay512)->Arg(0)->Arg(1)->Iterations(200);

#endif

} // namespace
