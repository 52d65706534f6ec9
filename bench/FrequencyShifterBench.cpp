// The frequency shifter per stereo frame at 48 kHz in 512-frame host blocks: the processor
// alone and the whole instance through the front end, with Shift fixed and with Shift changed
// every sub-block (a new high-pass design each time); the design and its six conversions on
// their own; and the processor beside swh's bodeShifter (one per channel, shift 1000 Hz, its
// "Up out" taken: a single-sideband shift through a 90° pair of long FIR filters) in one run,
// rounds in random order, the peer's time over ours per round.
#include "bench/BenchStats.h"
#include "bench/InterleavedRatio.h"
#include "bench/LadspaPeer.h"
#include "bench/NoiseSignal.h"
#include "bench/PerItemTime.h"
#include "products/frequencyshifter/FrequencyShifterDsp.h"
#include "products/frequencyshifter/FrequencyShifterModels.h"
#include "products/frequencyshifter/FrequencyShifterProduct.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace corvid;
using namespace corvid::frequencyshifter;

namespace {

constexpr int kShifterBlock = 512;
constexpr int kShifterSubBlock = 64;

// A downward shift that differs in every sub-block, so each designs the high-pass again.
float automatedShift(unsigned k) { return -1000.0f - static_cast<float>(k % 97); }

// The processor on its own model at 48 kHz, in the 64-frame sub-blocks the driver hands it.
struct ShifterProcessor
{
    explicit ShifterProcessor(bool automated)
        : dsp(&model, HostContext{1, 1, 0}, 0), automated(automated), left(bench::noiseSignal(kShifterBlock, 1)),
          right(bench::noiseSignal(kShifterBlock, 2)), inLeft(left), inRight(right)
    {
        model.setParameterValue(FrequencyShifterIndex::shift, toRawData(1000.0f));
        dsp.prepare(48000.0f);
    }

    void run()
    {
        left = inLeft;
        right = inRight;
        for (int offset = 0; offset < kShifterBlock; offset += kShifterSubBlock) {
            if (automated)
                model.setParameterValue(FrequencyShifterIndex::shift, toRawData(automatedShift(step++)));
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + offset, right.data() + offset);
            ctx.frames = std::min(kShifterSubBlock, kShifterBlock - offset);
            dsp.process(ctx);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }

    FrequencyShifterDspModel model{HostContext{1, 1, 0}};
    FrequencyShifterDsp dsp;
    bool automated;
    unsigned step = 0;
    std::vector<float> left, right, inLeft, inRight;
};

// range(0): 1 when Shift changes every sub-block.
void BM_FrequencyShifterProcessorStereo(benchmark::State& state)
{
    ShifterProcessor p(state.range(0) != 0);
    bench::timeStereoFrames(state, kShifterBlock, [&] { p.run(); });
}
BENCHMARK(BM_FrequencyShifterProcessorStereo)->Arg(0)->Arg(1);

// The whole road a host block takes: front end, synchroniser, block driver and processor.
// Automated, Shift changes with every host block.
void BM_FrequencyShifterInstanceStereo(benchmark::State& state)
{
    bench::HostedInstance hosted(createPluginInstance(HostContext{1, 1, 0}), makePluginDescriptor(HostContext{}),
                                 bench::noiseSignal(kShifterBlock, 1), bench::noiseSignal(kShifterBlock, 2));
    hosted.sync.queueDspChange(FrequencyShifterIndex::shift, toRawData(1000.0f));
    const bool automated = state.range(0) != 0;
    unsigned step = 0;
    bench::PerItemTime time;
    time.start();
    for (auto _ : state) {
        if (automated)
            hosted.sync.queueDspChange(FrequencyShifterIndex::shift, toRawData(automatedShift(step++)));
        hosted.run();
    }
    time.stop();
    state.SetItemsProcessed(state.iterations() * kShifterBlock);
    time.report(state, "ns_per_stereo_frame", kShifterBlock);
}
BENCHMARK(BM_FrequencyShifterInstanceStereo)->Arg(0)->Arg(1);

// What a changed Shift costs once per block: the high-pass design and the six conversions.
void BM_FrequencyShifterRedesign(benchmark::State& state)
{
    BiquadCoefficients design[FrequencyShifterDsp::highPassSections];
    SvfCoefficients converted[FrequencyShifterDsp::highPassSections];
    unsigned step = 0;
    for (auto _ : state) {
        const float cutoff = FrequencyShifterDsp::highPassCutoff(automatedShift(step++));
        designInverseChebyshevHighPass(FrequencyShifterDsp::highPassSections, design, 48000.0f, cutoff,
                                       FrequencyShifterDsp::stopbandDb);
        for (int k = 0; k < FrequencyShifterDsp::highPassSections; ++k)
            converted[k] = svfFromBiquad(design[k]);
        benchmark::DoNotOptimize(converted);
    }
}
BENCHMARK(BM_FrequencyShifterRedesign);

#ifdef CORVID_BENCH_HAS_LADSPA

// swh's mono frequency shifter, one instance per channel, at 48 kHz, shifting up 1000 Hz.
struct SwhBodeShifter
{
    enum { shift, input, down, up, latency, portCount };

    SwhBodeShifter()
        : peer("bode_shifter_1431.so", "bodeShifter", portCount, 2, 48000),
          in{bench::noiseSignal(kShifterBlock, 1), bench::noiseSignal(kShifterBlock, 2)},
          downOut(2, std::vector<float>(kShifterBlock)), upOut(2, std::vector<float>(kShifterBlock))
    {
        if (!peer.ready())
            return;
        for (int c = 0; c < 2; ++c) {
            peer.connect(c, shift, &shiftHz);
            peer.connect(c, input, in[size_t(c)].data());
            peer.connect(c, down, downOut[size_t(c)].data());
            peer.connect(c, up, upOut[size_t(c)].data());
            peer.connect(c, latency, &latencyOut[c]);
        }
        peer.activate();
    }

    void run()
    {
        for (int c = 0; c < 2; ++c)
            peer.run(c, kShifterBlock);
        benchmark::DoNotOptimize(upOut[0].data());
        benchmark::DoNotOptimize(upOut[1].data());
    }

    bench::LadspaPeer peer;
    float shiftHz = 1000.0f;
    float latencyOut[2] = {};
    std::vector<float> in[2];
    std::vector<std::vector<float>> downOut, upOut;
};

// Each iteration is one round: ours and the peer in random order, each over 32 host blocks.
// range(0): 1 when our Shift changes every sub-block (the peer's stays at 1000 Hz). Reports
// both ns per stereo frame (medians) and the peer's time over ours per round (median, 10th
// and 90th percentiles).
void BM_FrequencyShifterVsSwhBodeShifter512(benchmark::State& state)
{
    constexpr int blocksPerTurn = 32;
    SwhBodeShifter peer;
    if (!peer.peer.ready()) {
        state.SkipWithError(("swh bodeShifter: " + peer.peer.error).c_str());
        return;
    }
    ShifterProcessor ours(state.range(0) != 0);
    bench::runPeerRounds(state, [&] { ours.run(); }, [&] { peer.run(); }, blocksPerTurn, kShifterBlock);
}
BENCHMARK(BM_FrequencyShifterVsSwhBodeShifter512)->Arg(0)->Arg(1)->Iterations(200);

#endif

} // namespace
