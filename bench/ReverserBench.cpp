// The reverser per stereo frame in 512-frame host blocks at 48 and 192 kHz: free sections
// (crossfade 10 %), synchronised ones steered every sub-block, crossfade 100 % (a sine and
// cosine every frame) and asleep (processSilence); the processor alone and the whole instance
// through the front end; the time `prepare` takes to size and zero the ring. Beside swh's
// revdelay (one per channel, 0.1 s, dry -70 dB, wet 0 dB, feedback 0, crossfade 480 samples)
// in one run, rounds in random order, the peer's time over ours per round.
#include "bench/BenchStats.h"
#include "bench/InterleavedRatio.h"
#include "bench/LadspaPeer.h"
#include "bench/PerItemTime.h"
#include "products/reverser/ReverserDsp.h"
#include "products/reverser/ReverserModels.h"
#include "products/reverser/ReverserProduct.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

using namespace corvid;
using namespace corvid::reverser;

namespace {

constexpr int kReverserBlock = 512;

enum ReverserCase
{
    freeSections = 0,
    synchronised = 1,
    wholeCrossfade = 2,
    asleep = 3,
};

std::vector<float> reverserBenchSignal(int frames, unsigned seed)
{
    std::vector<float> v(static_cast<size_t>(frames));
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.25f, 0.25f);
    for (auto& x : v)
        x = uniform(random);
    return v;
}

std::vector<std::pair<int32_t, ParameterRawData>> reverserBenchSettings(ReverserCase c)
{
    return {{ReverserIndex::time, toRawData(0.1f)},
            {ReverserIndex::mix, toRawData(1.0f)},
            {ReverserIndex::crossfade, toRawData(c == wholeCrossfade ? 1.0f : 0.1f)},
            {ReverserIndex::syncMode, toRawData(int32_t{c == synchronised ? 1 : 0})}};
}

// The processor on its own model, in the 64-frame sub-blocks the driver hands it, with the
// host position running on at 120 BPM.
struct ReverserProcessor
{
    ReverserProcessor(ReverserCase c, float rate)
        : which(c), rate(rate), dsp(&model, HostContext{1, 1, 0}, 0), left(reverserBenchSignal(kReverserBlock, 1)),
          right(reverserBenchSignal(kReverserBlock, 2)), inLeft(left), inRight(right)
    {
        for (auto [index, raw] : reverserBenchSettings(c))
            model.setParameterValue(index, raw);
        dsp.prepare(rate);
    }

    void run()
    {
        if (which == asleep) {
            for (int offset = 0; offset < kReverserBlock; offset += 64) {
                ProcessContext ctx;
                ctx.main = StereoBuffer(left.data() + offset, right.data() + offset);
                ctx.frames = 64;
                dsp.processSilence(ctx);
            }
            benchmark::DoNotOptimize(dsp.writePosition());
            return;
        }
        left = inLeft;
        right = inRight;
        for (int offset = 0; offset < kReverserBlock; offset += 64) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + offset, right.data() + offset);
            ctx.frames = std::min(64, kReverserBlock - offset);
            ctx.transport.quarterNotes = quarterNotes;
            ctx.transport.beatsPerSecond = 2.0;
            dsp.process(ctx);
            quarterNotes += ctx.frames * 2.0 / rate;
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }

    ReverserCase which;
    float rate;
    double quarterNotes = 0.0;
    ReverserDspModel model{HostContext{1, 1, 0}};
    ReverserDsp dsp;
    std::vector<float> left, right, inLeft, inRight;
};

// range(0): the case; range(1): the rate in kHz.
void BM_ReverserProcessorStereo(benchmark::State& state)
{
    ReverserProcessor p(static_cast<ReverserCase>(state.range(0)), 1000.0f * static_cast<float>(state.range(1)));
    bench::timeStereoFrames(state, kReverserBlock, [&] { p.run(); });
}
BENCHMARK(BM_ReverserProcessorStereo)
    ->Args({freeSections, 48})
    ->Args({synchronised, 48})
    ->Args({wholeCrossfade, 48})
    ->Args({asleep, 48})
    ->Args({freeSections, 192})
    ->Args({synchronised, 192})
    ->Args({wholeCrossfade, 192})
    ->Args({asleep, 192});

// The whole road a host block takes: front end, synchroniser, block driver and processor.
// range(0): the case; range(1): the rate in kHz.
void BM_ReverserInstanceStereo(benchmark::State& state)
{
    const auto c = static_cast<ReverserCase>(state.range(0));
    const bool silent = c == asleep;
    bench::HostedInstance hosted(
        createPluginInstance(HostContext{1, 1, 0}), makePluginDescriptor(HostContext{}),
        silent ? std::vector<float>(kReverserBlock) : reverserBenchSignal(kReverserBlock, 1),
        silent ? std::vector<float>(kReverserBlock) : reverserBenchSignal(kReverserBlock, 2), false,
        1000.0f * static_cast<float>(state.range(1)));
    for (auto [index, raw] : reverserBenchSettings(c))
        hosted.sync.queueDspChange(index, raw);
    const int warmUp = silent ? 2 * (2 * 4800 * static_cast<int>(state.range(1)) / 48 + 64) / kReverserBlock + 20 : 20;
    for (int i = 0; i < warmUp; ++i)
        hosted.run(); // asleep: past the tail
    bench::timeStereoFrames(state, kReverserBlock, [&] { hosted.run(); });
}
BENCHMARK(BM_ReverserInstanceStereo)
    ->Args({freeSections, 48})
    ->Args({synchronised, 48})
    ->Args({wholeCrossfade, 48})
    ->Args({asleep, 48})
    ->Args({freeSections, 192})
    ->Args({synchronised, 192})
    ->Args({wholeCrossfade, 192})
    ->Args({asleep, 192});

// One prepare at a new rate: the ring sized anew and zeroed (range(0): the rate in kHz, the
// other rate alternating with it so that each prepare allocates).
void BM_ReverserPrepare(benchmark::State& state)
{
    ReverserDspModel model{HostContext{1, 1, 0}};
    ReverserDsp dsp(&model, HostContext{1, 1, 0}, 0);
    const float rate = 1000.0f * static_cast<float>(state.range(0));
    const float other = rate > 100000.0f ? 48000.0f : 192000.0f;
    for (auto _ : state) {
        state.PauseTiming();
        dsp.prepare(other);
        state.ResumeTiming();
        dsp.prepare(rate);
        benchmark::DoNotOptimize(dsp.ringSize());
    }
}
BENCHMARK(BM_ReverserPrepare)->Arg(48)->Arg(192)->Unit(benchmark::kMillisecond)->Iterations(20);

#ifdef CORVID_BENCH_HAS_LADSPA

// swh's mono revdelay, one instance per channel, at 48 kHz.
struct RevDelay
{
    enum { input, output, delayTime, dryLevel, wetLevel, feedback, crossfadeSamples, portCount };

    RevDelay()
        : peer("revdelay_1605.so", "revdelay", portCount, 2, 48000),
          in{reverserBenchSignal(kReverserBlock, 1), reverserBenchSignal(kReverserBlock, 2)},
          out(2, std::vector<float>(kReverserBlock))
    {
        if (!peer.ready())
            return;
        for (int c = 0; c < 2; ++c) {
            peer.connect(c, input, in[size_t(c)].data());
            peer.connect(c, output, out[size_t(c)].data());
            peer.connect(c, delayTime, &seconds);
            peer.connect(c, dryLevel, &dryDb);
            peer.connect(c, wetLevel, &wetDb);
            peer.connect(c, feedback, &feedbackAmount);
            peer.connect(c, crossfadeSamples, &crossfade);
        }
        peer.activate();
    }

    void run()
    {
        for (int c = 0; c < 2; ++c)
            peer.run(c, kReverserBlock);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::DoNotOptimize(out[1].data());
    }

    bench::LadspaPeer peer;
    float seconds = 0.1f, dryDb = -70.0f, wetDb = 0.0f, feedbackAmount = 0.0f, crossfade = 480.0f;
    std::vector<float> in[2];
    std::vector<std::vector<float>> out;
};

// Each iteration is one round: ours and the peer in random order, each over 32 host blocks.
// range(0): ours free with crossfade 10 % (0) or 100 % (1). Reports both ns per stereo frame
// (medians) and the peer's time over ours per round (median, 10th and 90th percentiles).
void BM_ReverserVsRevDelay512(benchmark::State& state)
{
    constexpr int blocksPerTurn = 32;
    RevDelay peer;
    if (!peer.peer.ready()) {
        state.SkipWithError(("revdelay: " + peer.peer.error).c_str());
        return;
    }
    ReverserProcessor ours(state.range(0) == 0 ? freeSections : wholeCrossfade, 48000.0f);
    bench::runPeerRounds(state, [&] { ours.run(); }, [&] { peer.run(); }, blocksPerTurn, kReverserBlock);
}
BENCHMARK(BM_ReverserVsRevDelay512)->Arg(0)->Arg(1)->Iterations(200);

#endif

} // namespace
