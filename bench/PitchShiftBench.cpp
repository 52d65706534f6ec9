// The pitch shifter's processor per stereo frame in 512-frame host blocks at +7 semitones,
// Jitter 0.5 and 80 ms grains: each engine at 48, 96 and 192 kHz, and Correlated also on
// noise, which keeps it jumping. Beside it at 48 kHz in one run, rounds in random order, the
// peer's time over ours per round: tap-plugins' delay-line shifter (one per channel, dry at
// -90 dB) and rubberband's frequency-domain shifter (stereo, crispness 3, wet).
#include "bench/BenchStats.h"
#include "bench/LadspaPeer.h"
#include "bench/PerItemTime.h"
#include "engine/core/dsp/CpuDispatch.h"
#include "products/pitchshift/PitchShiftDsp.h"
#include "products/pitchshift/PitchShiftModels.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace corvid;
using namespace corvid::pitchshift;

namespace {

constexpr int kShiftBlock = 512;
constexpr float kShiftSemitones = 7.0f;

// A voiced signal (a few harmonics of 220 Hz) or noise; neither falls silent.
std::vector<float> shiftBenchSignal(int frames, double rate, bool noisy, unsigned seed)
{
    std::vector<float> v(static_cast<size_t>(frames));
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.25f, 0.25f);
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        v[static_cast<size_t>(i)] = noisy ? uniform(random)
                                          : static_cast<float>(0.2 * std::sin(2 * M_PI * 220 * t)
                                                               + 0.1 * std::sin(2 * M_PI * 440 * t + 0.3)
                                                               + 0.05 * std::sin(2 * M_PI * 660 * t + 1.1));
    }
    return v;
}

// The processor on its own model, in the 64-frame sub-blocks the driver hands it; a long
// input cycled block by block so the engines see a moving signal.
struct ShiftProcessor
{
    ShiftProcessor(int32_t algorithm, float rate, bool noisy)
        : dsp(&model, HostContext{1, 1, 0}, 0), inLeft(shiftBenchSignal(kShiftBlock * 64, rate, noisy, 1)),
          inRight(shiftBenchSignal(kShiftBlock * 64, rate, noisy, 2)), left(kShiftBlock), right(kShiftBlock)
    {
        model.setParameterValue(PitchShiftIndex::pitch, toRawData(kShiftSemitones));
        model.setParameterValue(PitchShiftIndex::jitter, toRawData(0.5f));
        model.setParameterValue(PitchShiftIndex::grainSize, toRawData(0.08f));
        model.setParameterValue(PitchShiftIndex::algorithm, toRawData(algorithm));
        dsp.prepare(rate);
        for (int i = 0; i < 64; ++i)
            run();
    }

    void run()
    {
        const size_t from = static_cast<size_t>(position) * kShiftBlock;
        std::copy_n(inLeft.begin() + static_cast<std::ptrdiff_t>(from), kShiftBlock, left.begin());
        std::copy_n(inRight.begin() + static_cast<std::ptrdiff_t>(from), kShiftBlock, right.begin());
        position = (position + 1) % 64;
        for (int offset = 0; offset < kShiftBlock; offset += 64) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + offset, right.data() + offset);
            ctx.frames = 64;
            dsp.process(ctx);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }

    PitchShiftDspModel model{HostContext{1, 1, 0}};
    PitchShiftDsp dsp;
    std::vector<float> inLeft, inRight, left, right;
    int position = 0;
};

// The engines' build for one case: the AVX2 build that CPUs without AVX-512 run, or the AVX-512
// build where the CPU has it; the choice made at load comes back after the case.
struct PitchBuild
{
    explicit PitchBuild(bool wide) : ready(dsp::fmaInUse() && useWideKernels(wide) == wide) {}
    ~PitchBuild() { useWideKernels(true); }
    const bool ready;
};

// range(0): algorithm (0 Grains, 1 Correlated); range(1): rate in Hz; range(2): 1 for noise;
// range(3): 1 for the AVX-512 build, 0 for the AVX2 one.
void BM_PitchShiftProcessorStereo(benchmark::State& state)
{
    const PitchBuild build(state.range(3) != 0);
    if (!build.ready) {
        state.SkipWithError("this CPU has no such build of the engines");
        return;
    }
    ShiftProcessor p(static_cast<int32_t>(state.range(0)), static_cast<float>(state.range(1)), state.range(2) != 0);
    bench::timeStereoFrames(state, kShiftBlock, [&] { p.run(); });
}
BENCHMARK(BM_PitchShiftProcessorStereo)
    ->ArgNames({"algorithm", "rate", "noise", "wide"})
    ->ArgsProduct({{0}, {48000, 96000, 192000}, {0}, {0, 1}})
    ->ArgsProduct({{1}, {48000, 96000, 192000}, {0}, {0, 1}})
    ->ArgsProduct({{1}, {48000}, {1}, {0, 1}});

#ifdef CORVID_BENCH_HAS_LADSPA

// tap-plugins' mono shifter, one instance per channel, wet only, no rate shift.
struct TapPitch
{
    enum { semitones, rateShift, dryDb, wetDb, latency, input, output, portCount };

    TapPitch()
        : peer("tap_pitch.so", "tap_pitch", portCount, 2, 48000),
          in{shiftBenchSignal(kShiftBlock, 48000, false, 1), shiftBenchSignal(kShiftBlock, 48000, false, 2)},
          out(2, std::vector<float>(kShiftBlock))
    {
        if (!peer.ready())
            return;
        for (int c = 0; c < 2; ++c) {
            peer.connect(c, semitones, &shift);
            peer.connect(c, rateShift, &rate);
            peer.connect(c, dryDb, &dry);
            peer.connect(c, wetDb, &wet);
            peer.connect(c, latency, &latencyOut);
            peer.connect(c, input, in[size_t(c)].data());
            peer.connect(c, output, out[size_t(c)].data());
        }
        peer.activate();
    }

    void run()
    {
        for (int c = 0; c < 2; ++c)
            peer.run(c, kShiftBlock);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::DoNotOptimize(out[1].data());
    }

    bench::LadspaPeer peer;
    float shift = kShiftSemitones, rate = 0.0f, dry = -90.0f, wet = 0.0f, latencyOut = 0.0f;
    std::vector<float> in[2];
    std::vector<std::vector<float>> out;
};

// rubberband's stereo shifter: crispness 3, formants not preserved, fully wet.
struct RubberbandPitch
{
    enum { latency, cents, semitones, octaves, crispness, formants, wetDry, inLeft, outLeft, inRight, outRight,
           portCount };

    RubberbandPitch()
        : peer("ladspa-rubberband.so", "rubberband-pitchshifter-stereo", portCount, 1, 48000),
          in{shiftBenchSignal(kShiftBlock, 48000, false, 1), shiftBenchSignal(kShiftBlock, 48000, false, 2)},
          out(2, std::vector<float>(kShiftBlock))
    {
        if (!peer.ready())
            return;
        peer.connect(0, latency, &latencyOut);
        peer.connect(0, cents, &centsIn);
        peer.connect(0, semitones, &shift);
        peer.connect(0, octaves, &octavesIn);
        peer.connect(0, crispness, &crisp);
        peer.connect(0, formants, &formantsIn);
        peer.connect(0, wetDry, &mix);
        peer.connect(0, inLeft, in[0].data());
        peer.connect(0, outLeft, out[0].data());
        peer.connect(0, inRight, in[1].data());
        peer.connect(0, outRight, out[1].data());
        peer.activate();
    }

    void run()
    {
        peer.run(0, kShiftBlock);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::DoNotOptimize(out[1].data());
    }

    bench::LadspaPeer peer;
    float latencyOut = 0.0f, centsIn = 0.0f, shift = kShiftSemitones, octavesIn = 0.0f, crisp = 3.0f,
          formantsIn = 0.0f, mix = 0.0f;
    std::vector<float> in[2];
    std::vector<std::vector<float>> out;
};

// Each iteration is one round: ours and the peer in random order, each over 32 host blocks.
// Reports both ns per stereo frame (medians) and the peer's time over ours per round (median,
// 10th and 90th percentiles). range(0): our algorithm; range(1): 1 for the AVX-512 build.
template <typename Peer>
void pitchShiftVersus(benchmark::State& state, const char* name)
{
    constexpr int blocksPerTurn = 32;
    const PitchBuild build(state.range(1) != 0);
    if (!build.ready) {
        state.SkipWithError("this CPU has no such build of the engines");
        return;
    }
    Peer peer;
    if (!peer.peer.ready()) {
        state.SkipWithError((std::string(name) + ": " + peer.peer.error).c_str());
        return;
    }
    ShiftProcessor ours(static_cast<int32_t>(state.range(0)), 48000.0f, false);
    bench::runPeerRounds(state, [&] { ours.run(); }, [&] { peer.run(); }, blocksPerTurn, kShiftBlock);
}

void BM_PitchShiftVsTapPitch512(benchmark::State& state) { pitchShiftVersus<TapPitch>(state, "tap_pitch"); }
BENCHMARK(BM_PitchShiftVsTapPitch512)
    ->ArgNames({"algorithm", "wide"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(200);

void BM_PitchShiftVsRubberband512(benchmark::State& state)
{
    pitchShiftVersus<RubberbandPitch>(state, "rubberband");
}
BENCHMARK(BM_PitchShiftVsRubberband512)
    ->ArgNames({"algorithm", "wide"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(50);

#endif

} // namespace
