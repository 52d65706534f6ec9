// The three-band EQ per stereo frame at 48 kHz in 512-frame host blocks: the processor alone
// (with and without feeding the spectrum stream) and the whole instance through the front end,
// each with the gains steady and with all five controls moved every block; and the processor
// beside swh-plugins' DJ EQ (dj_eq, stereo LADSPA) at Lo +6 dB, Mid -6 dB, Hi +3 dB against
// ours at the same gains: a three-band equaliser on a stereo signal. Rounds in random order,
// the peer's time over ours per round; pin the run to one core (taskset -c N).
#include "bench/BenchStats.h"
#include "bench/InterleavedRatio.h"
#include "bench/LadspaPeer.h"
#include "bench/NoiseSignal.h"
#include "bench/PerItemTime.h"
#include "products/quickeq/QuickEqDsp.h"
#include "products/quickeq/QuickEqModels.h"
#include "products/quickeq/QuickEqProduct.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace corvid;
using namespace corvid::quickeq;

namespace {

constexpr float kQuickEqBenchRate = 48000.0f;
constexpr int kQuickEqBlock = 512;

enum QuickEqBenchMode : int64_t { steady = 0, automated = 1 };

// The settings of block n: Low +6, Mid -6, High +3 at the default splits; automated, all five
// move every block.
template <typename Set>
void quickEqBenchSettings(QuickEqBenchMode mode, int64_t n, Set&& set)
{
    const bool odd = mode == automated && (n & 1);
    set(QuickEqIndex::low, toRawData(odd ? 4.0f : 6.0f));
    set(QuickEqIndex::mid, toRawData(odd ? -4.0f : -6.0f));
    set(QuickEqIndex::high, toRawData(odd ? 5.0f : 3.0f));
    set(QuickEqIndex::lowSplit, toRawData(odd ? 300.0f : 220.0f));
    set(QuickEqIndex::highSplit, toRawData(odd ? 3000.0f : 2200.0f));
}

// The processor on its own model, in the 64-frame sub-blocks the driver hands it. With
// `analysis`, the spectrum stream is fed as the front end asks, and drained between turns as
// the panel would (outside the timed blocks).
struct QuickEqProcessor
{
    QuickEqProcessor(QuickEqBenchMode mode, bool analysis)
        : dsp(&model, HostContext{1, 1, 0}, 0), mode(mode), analysis(analysis),
          left(bench::noiseSignal(kQuickEqBlock, 3)), right(bench::noiseSignal(kQuickEqBlock, 4)), inLeft(left),
          inRight(right), drained(65536)
    {
        model.spectrumStream = makeQuickEqSpectrumStream();
        dsp.prepare(kQuickEqBenchRate);
    }

    void run()
    {
        if (mode == automated || blocks == 0)
            quickEqBenchSettings(mode, blocks,
                                 [&](int32_t index, ParameterRawData raw) { model.setParameterValue(index, raw); });
        ++blocks;
        // Fresh input every block, so the output stays a steady signal.
        std::copy(inLeft.begin(), inLeft.end(), left.begin());
        std::copy(inRight.begin(), inRight.end(), right.begin());
        for (int offset = 0; offset < kQuickEqBlock; offset += QuickEqDsp::maxFrames) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + offset, right.data() + offset);
            ctx.frames = std::min(QuickEqDsp::maxFrames, kQuickEqBlock - offset);
            ctx.publishOutputs = analysis;
            dsp.process(ctx);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    void drain() { model.spectrumStream->read(drained.data(), 65536); }

    QuickEqDspModel model{HostContext{1, 1, 0}};
    QuickEqDsp dsp;
    QuickEqBenchMode mode;
    bool analysis;
    int64_t blocks = 0;
    std::vector<float> left, right, inLeft, inRight, drained;
};

// range(0): QuickEqBenchMode; range(1): 1 feeds the spectrum stream.
void BM_QuickEqProcessorStereo(benchmark::State& state)
{
    QuickEqProcessor p(static_cast<QuickEqBenchMode>(state.range(0)), state.range(1) != 0);
    bench::PerItemTime time;
    int64_t n = 0;
    time.start();
    for (auto _ : state) {
        p.run();
        // The stream holds 127 blocks: empty it now and then, as the panel's ticks do.
        if (++n % 64 == 0)
            p.drain();
    }
    time.stop();
    state.SetItemsProcessed(state.iterations() * kQuickEqBlock);
    time.report(state, "ns_per_stereo_frame", kQuickEqBlock);
}
BENCHMARK(BM_QuickEqProcessorStereo)->ArgNames({"mode", "analysis"})->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1});

// The whole road a host block takes: front end, synchroniser, block driver and processor.
void BM_QuickEqInstanceStereo(benchmark::State& state)
{
    const auto mode = static_cast<QuickEqBenchMode>(state.range(0));
    bench::HostedInstance hosted(createPluginInstance(HostContext{1, 1, 0}), makePluginDescriptor(HostContext{}),
                                 bench::noiseSignal(kQuickEqBlock, 3), bench::noiseSignal(kQuickEqBlock, 4));
    auto dspModel = std::dynamic_pointer_cast<QuickEqDspModel>(hosted.instance.dspModel);
    std::vector<float> drained(65536);
    int64_t blocks = 0;
    bench::PerItemTime time;
    time.start();
    for (auto _ : state) {
        if (mode == automated || blocks == 0)
            quickEqBenchSettings(mode, blocks,
                                 [&](int32_t index, ParameterRawData raw) { hosted.sync.queueDspChange(index, raw); });
        hosted.run();
        if (++blocks % 64 == 0)
            dspModel->spectrumStream->read(drained.data(), 65536);
    }
    time.stop();
    state.SetItemsProcessed(state.iterations() * kQuickEqBlock);
    time.report(state, "ns_per_stereo_frame", kQuickEqBlock);
}
BENCHMARK(BM_QuickEqInstanceStereo)->ArgNames({"mode"})->Arg(0)->Arg(1);

#ifdef CORVID_BENCH_HAS_LADSPA

// swh-plugins' DJ EQ, stereo, at 48 kHz: Lo +6 dB, Mid -6 dB, Hi +3 dB.
struct DjEq
{
    enum { lo, mid, hi, inputLeft, inputRight, outputLeft, outputRight, latency, portCount };

    DjEq()
        : peer("dj_eq_1901.so", "dj_eq", portCount, 1, 48000),
          in{bench::noiseSignal(kQuickEqBlock, 3), bench::noiseSignal(kQuickEqBlock, 4)},
          out(2, std::vector<float>(kQuickEqBlock))
    {
        if (!peer.ready())
            return;
        peer.connect(0, lo, &loDb);
        peer.connect(0, mid, &midDb);
        peer.connect(0, hi, &hiDb);
        peer.connect(0, inputLeft, in[0].data());
        peer.connect(0, inputRight, in[1].data());
        peer.connect(0, outputLeft, out[0].data());
        peer.connect(0, outputRight, out[1].data());
        peer.connect(0, latency, &latencyOut);
        peer.activate();
    }

    void run()
    {
        peer.run(0, kQuickEqBlock);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::DoNotOptimize(out[1].data());
    }

    bench::LadspaPeer peer;
    float loDb = 6.0f, midDb = -6.0f, hiDb = 3.0f, latencyOut = 0.0f;
    std::vector<float> in[2];
    std::vector<std::vector<float>> out;
};

// Each iteration is one round: ours (feeding the spectrum stream) and the peer in random
// order, each over 32 blocks of 512. range(0): QuickEqBenchMode of ours; the peer's gains hold.
void BM_QuickEqVsDjEq512(benchmark::State& state)
{
    constexpr int blocksPerTurn = 32;
    DjEq peer;
    if (!peer.peer.ready()) {
        state.SkipWithError(("swh DJ EQ: " + peer.peer.error).c_str());
        return;
    }
    QuickEqProcessor ours(static_cast<QuickEqBenchMode>(state.range(0)), true);
    const auto timed = [&](auto& subject) {
        const double begin = bench::threadNanoseconds();
        for (int i = 0; i < blocksPerTurn; ++i)
            subject.run();
        return (bench::threadNanoseconds() - begin) / (blocksPerTurn * kQuickEqBlock);
    };
    for (int i = 0; i < 50; ++i) {
        ours.run();
        peer.run();
    }
    ours.drain();
    bench::reportPeerRounds(
        state,
        [&] {
            const double t = timed(ours);
            ours.drain(); // the panel's share, not timed
            return t;
        },
        [&] { return timed(peer); });
}
BENCHMARK(BM_QuickEqVsDjEq512)->ArgNames({"mode"})->Arg(0)->Arg(1)->Iterations(200);

#endif

} // namespace
