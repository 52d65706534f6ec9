// The ladder filter per stereo frame in 512-frame host blocks: the processor alone (linear
// transistor and diode at 48 kHz; saturating at 44.1, 48 and 13.75 kHz; a topology switch
// every block) and the whole instance through the front end at 48 kHz; and the processor beside
// blop's lp4pole_fcrcia_oa (one per channel, 1000 Hz, resonance 2 of 4) in one run, rounds in
// random order, the peer's time over ours per round.
#include "bench/BenchStats.h"
#include "bench/InterleavedRatio.h"
#include "bench/LadspaPeer.h"
#include "bench/NoiseSignal.h"
#include "bench/PerItemTime.h"
#include "engine/core/dsp/CpuDispatch.h"
#include "products/ladder/LadderDsp.h"
#include "products/ladder/LadderModels.h"
#include "products/ladder/LadderProduct.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace corvid;
using namespace corvid::ladder;

namespace {

constexpr int kBlock = 512;

// Noise of its own seed for each channel, the second channel turned over.
std::vector<float> ladderBenchSignal(int frames, float sign)
{
    auto v = bench::noiseSignal(frames, sign > 0 ? 1u : 2u);
    for (auto& x : v)
        x *= sign;
    return v;
}

// The processor on its own model at `rate`, in the 64-frame sub-blocks the driver hands it;
// Cutoff 1000 Hz, Resonance 0.5.
struct LadderProcessor
{
    LadderProcessor(float rate, int32_t topology, bool saturate)
        : dsp(&model, HostContext{1, 1, 0}, 0), left(ladderBenchSignal(kBlock, 1.0f)),
          right(ladderBenchSignal(kBlock, -1.0f)), inLeft(left), inRight(right), topology(topology)
    {
        model.setParameterValue(LadderIndex::cutoff, toRawData(1000.0f));
        model.setParameterValue(LadderIndex::resonance, toRawData(0.5f));
        model.setParameterValue(LadderIndex::topology, toRawData(topology));
        model.setParameterValue(LadderIndex::saturate, toRawData(int32_t{saturate ? 1 : 0}));
        dsp.prepare(rate);
    }

    void run(bool switching)
    {
        if (switching) {
            topology ^= 1;
            model.setParameterValue(LadderIndex::topology, toRawData(topology));
        }
        // Fresh input every block, so the output stays a steady signal.
        left = inLeft;
        right = inRight;
        for (int offset = 0; offset < kBlock; offset += 64) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + offset, right.data() + offset);
            ctx.frames = std::min(64, kBlock - offset);
            dsp.process(ctx);
        }
        benchmark::DoNotOptimize(left.data());
    }

    LadderDspModel model{HostContext{1, 1, 0}};
    LadderDsp dsp;
    std::vector<float> left, right, inLeft, inRight;
    int32_t topology;
};

// range(0): topology; range(1): 1 saturating; range(2): sample rate; range(3): 1 when the
// topology switches every block (two renders per block).
void BM_LadderProcessorStereo(benchmark::State& state)
{
    const bool switching = state.range(3) != 0;
    LadderProcessor p(static_cast<float>(state.range(2)), static_cast<int32_t>(state.range(0)), state.range(1) != 0);
    bench::timeStereoFrames(state, kBlock, [&] { p.run(switching); });
}
BENCHMARK(BM_LadderProcessorStereo)
    ->Args({0, 0, 48000, 0})
    ->Args({1, 0, 48000, 0})
    ->Args({0, 1, 44100, 0})
    ->Args({1, 1, 44100, 0})
    ->Args({0, 1, 48000, 0})
    ->Args({1, 1, 48000, 0})
    ->Args({0, 1, 13750, 0})
    ->Args({1, 1, 13750, 0})
    ->Args({0, 0, 48000, 1})
    ->Args({0, 1, 48000, 1});

// The floor of the saturating ladders at 48 kHz: the iterations alone, without the raised-rate
// filters, ramps or anything else. Per frame, five raised-rate frames, each of six (transistor)
// or five (diode) iterations that wait on one another, every one a multiply-add into the
// saturation curve on both channels' four stages (the diode two curves and a difference).
using ChainLanes = float __attribute__((vector_size(32)));
using ChainInts = int32_t __attribute__((vector_size(32)));

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// In place, so no eight-lane value crosses a call the baseline build would make.
CORVID_KERNEL void chainCurve(ChainLanes& u)
{
    const ChainLanes m = reinterpret_cast<ChainLanes>(reinterpret_cast<ChainInts>(u) & 0x7fffffff);
    u = u * (1.0f + m) / (1.0f + m + u * u);
}

template <bool Diode> CORVID_TARGET_FMA float ladderChain(int frames, float seed)
{
    const ChainLanes c{0.02f, 0.03f, 0.03f, 0.03f, 0.02f, 0.03f, 0.03f, 0.03f};
    ChainLanes s{seed, 0.1f, 0.2f, 0.3f, -seed, -0.1f, -0.2f, -0.3f};
    for (int i = 0; i < frames * 5; ++i) {
        ChainLanes F = 0.1f * s;
        chainCurve(F);
        ChainLanes e = F + 0.1f * s;
        chainCurve(e);
        for (int it = 1; it < (Diode ? 5 : 6); ++it) {
            ChainLanes up = F + c * __builtin_shufflevector(e, e, 3, 0, 1, 2, 7, 4, 5, 6);
            chainCurve(up);
            if constexpr (Diode) {
                ChainLanes down = F - c * e;
                chainCurve(down);
                e = up - down;
            } else {
                e = up;
            }
        }
        s = s + c * (e - F);
    }
    return s[0] + s[7];
}

// range(0): topology.
void BM_LadderIterationFloor(benchmark::State& state)
{
    const bool diode = state.range(0) != 0;
    float seed = 0.01f;
    bench::PerItemTime time;
    time.start();
    for (auto _ : state) {
        seed = 0.01f + 1e-9f * (diode ? ladderChain<true>(kBlock, seed) : ladderChain<false>(kBlock, seed));
        benchmark::DoNotOptimize(seed);
    }
    time.stop();
    state.SetItemsProcessed(state.iterations() * kBlock);
    time.report(state, "ns_per_stereo_frame", kBlock);
}
BENCHMARK(BM_LadderIterationFloor)->Arg(0)->Arg(1);

// The whole road a host block takes at 48 kHz: front end, synchroniser, block driver and
// processor. range(0): topology; range(1): 1 saturating; range(2): 1 switching every block.
void BM_LadderInstanceStereo(benchmark::State& state)
{
    bench::HostedInstance hosted(createPluginInstance(HostContext{1, 1, 0}), makePluginDescriptor(HostContext{}),
                                 ladderBenchSignal(kBlock, 1.0f), ladderBenchSignal(kBlock, -1.0f));
    // Handed to the processing side as the synchroniser hands the editor's changes.
    hosted.sync.queueDspChange(LadderIndex::cutoff, toRawData(1000.0f));
    hosted.sync.queueDspChange(LadderIndex::resonance, toRawData(0.5f));
    int32_t topology = static_cast<int32_t>(state.range(0));
    hosted.sync.queueDspChange(LadderIndex::topology, toRawData(topology));
    hosted.sync.queueDspChange(LadderIndex::saturate, toRawData(int32_t{state.range(1) != 0 ? 1 : 0}));
    const bool switching = state.range(2) != 0;
    bench::PerItemTime time;
    time.start();
    for (auto _ : state) {
        if (switching) {
            topology ^= 1;
            hosted.sync.queueDspChange(LadderIndex::topology, toRawData(topology));
        }
        hosted.run();
    }
    time.stop();
    state.SetItemsProcessed(state.iterations() * kBlock);
    time.report(state, "ns_per_stereo_frame", kBlock);
}
BENCHMARK(BM_LadderInstanceStereo)->Args({0, 0, 0})->Args({1, 0, 0})->Args({0, 1, 0})->Args({1, 1, 0})->Args({0, 0, 1});

#ifdef CORVID_BENCH_HAS_LADSPA

// blop's resonant four-pole low-pass, one instance per channel, at 48 kHz.
struct BlopLowPass
{
    enum { cutoff, resonance, input, output, portCount };

    BlopLowPass()
        : peer("lp4pole_1671.so", "lp4pole_fcrcia_oa", portCount, 2, 48000), in{ladderBenchSignal(kBlock, 1.0f),
                                                                                  ladderBenchSignal(kBlock, -1.0f)},
          out(2, std::vector<float>(kBlock))
    {
        if (!peer.ready())
            return;
        for (int c = 0; c < 2; ++c) {
            peer.connect(c, cutoff, &cutoffHz);
            peer.connect(c, resonance, &amount);
            peer.connect(c, input, in[size_t(c)].data());
            peer.connect(c, output, out[size_t(c)].data());
        }
        peer.activate();
    }

    void run(bool)
    {
        for (int c = 0; c < 2; ++c)
            peer.run(c, kBlock);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::DoNotOptimize(out[1].data());
    }

    bench::LadspaPeer peer;
    float cutoffHz = 1000.0f, amount = 2.0f;
    std::vector<float> in[2];
    std::vector<std::vector<float>> out;
};

// Each iteration is one round: ours and the peer in random order, each over 32 host blocks.
// range(0): our topology; range(1): 1 saturating. Reports both ns per stereo frame (medians)
// and the peer's time over ours per round (median, 10th and 90th percentiles).
void BM_LadderVsBlopLp4pole512(benchmark::State& state)
{
    constexpr int blocksPerTurn = 32;
    BlopLowPass peer;
    if (!peer.peer.ready()) {
        state.SkipWithError(("blop lp4pole: " + peer.peer.error).c_str());
        return;
    }
    LadderProcessor ours(48000.0f, static_cast<int32_t>(state.range(0)), state.range(1) != 0);
    bench::runPeerRounds(state, [&] { ours.run(false); }, [&] { peer.run(false); }, blocksPerTurn, kBlock);
}
BENCHMARK(BM_LadderVsBlopLp4pole512)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Iterations(100);

#endif

} // namespace
