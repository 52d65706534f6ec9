// The graphic equaliser per stereo frame at 48 kHz in 64- and 512-frame host blocks, 31 bands
// per channel alternating between +12 and −12 dB, left/right and mid/side: the processor
// alone and the whole instance through the front end; beside it LSP's Graphic Equalizer x32
// (lsp-plugins-vst, VST2: the stereo plug-in for left/right, the M/S one for mid/side) with
// the same gains on its 32 bands of both channels, IIR mode, its lightest slope (BT48) and its
// analysis off. Rounds in random order, the peer's time over ours per round; pin the run to
// one core (taskset -c N). Also the design's two costs: correcting both channels' gains and
// a new rate's matrix.
#include "bench/BenchStats.h"
#include "bench/InterleavedRatio.h"
#include "bench/PerItemTime.h"
#include "bench/LspEqualizerPeers.h"
#include "products/graphiceq/GraphicEqDesign.h"
#include "products/graphiceq/GraphicEqDsp.h"
#include "products/graphiceq/GraphicEqModels.h"
#include "products/graphiceq/GraphicEqProduct.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

using namespace corvid;
using namespace corvid::graphiceq;

namespace {

constexpr float kGeqBenchRate = bench::graphicEqBenchRate;

// The band gains, Mix 1, Gain 0 and the mode, set through `set`.
template <typename Set>
void geqBenchSettings(int32_t eqMode, Set&& set)
{
    for (int band = 0; band < kBands; ++band) {
        set(GraphicEqIndex::bandA(band), toRawData(bench::graphicEqBenchGain(band)));
        set(GraphicEqIndex::bandB(band), toRawData(bench::graphicEqBenchGain(band)));
    }
    set(GraphicEqIndex::eqMode, toRawData(eqMode));
}

struct GeqProcessor
{
    GeqProcessor(int block, int32_t eqMode)
        : dsp(&model, HostContext{1, 1, 0}, 0), block(block), left(bench::noiseSignal(block, 3)),
          right(bench::noiseSignal(block, 4)), inLeft(left), inRight(right)
    {
        geqBenchSettings(eqMode, [&](int32_t index, ParameterRawData raw) { model.setParameterValue(index, raw); });
        dsp.prepare(kGeqBenchRate);
    }

    void run()
    {
        std::copy(inLeft.begin(), inLeft.end(), left.begin());
        std::copy(inRight.begin(), inRight.end(), right.begin());
        for (int offset = 0; offset < block; offset += GraphicEqDsp::maxFrames) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + offset, right.data() + offset);
            ctx.frames = std::min(GraphicEqDsp::maxFrames, block - offset);
            dsp.process(ctx);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }

    GraphicEqDspModel model;
    GraphicEqDsp dsp;
    int block;
    std::vector<float> left, right, inLeft, inRight;
};

// An instance behind the front end, its settings handed over as the synchroniser hands edits.
struct GeqHosted : bench::HostedInstance
{
    GeqHosted(int block, int32_t eqMode)
        : bench::HostedInstance(createPluginInstance(HostContext{1, 1, 0}), makePluginDescriptor(HostContext{}),
                                bench::noiseSignal(block, 3), bench::noiseSignal(block, 4))
    {
        geqBenchSettings(eqMode, [&](int32_t index, ParameterRawData raw) { sync.queueDspChange(index, raw); });
    }
};

// range(0): host block; range(1): EQ Mode (0 L/R, 1 M/S).
void BM_GraphicEqProcessorStereo(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    GeqProcessor p(block, static_cast<int32_t>(state.range(1)));
    bench::timeStereoFrames(state, block, [&] { p.run(); });
}

void BM_GraphicEqInstanceStereo(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    GeqHosted hosted(block, static_cast<int32_t>(state.range(1)));
    bench::timeStereoFrames(state, block, [&] { hosted.run(); });
}

void geqBenchCases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"block", "ms"});
    for (const int64_t block : {64, 512})
        for (const int64_t ms : {0, 1})
            b->Args({block, ms});
}
BENCHMARK(BM_GraphicEqProcessorStereo)->Apply(geqBenchCases);
BENCHMARK(BM_GraphicEqInstanceStereo)->Apply(geqBenchCases);

// Correcting both channels' gains after a band moved (the audio thread's redesign).
void BM_GraphicEqCorrectGainsBothChannels(benchmark::State& state)
{
    GraphicEqFilterDesign design;
    design.prepare(kGeqBenchRate);
    std::array<float, kBands> a{}, b{};
    for (int band = 0; band < kBands; ++band) {
        a[static_cast<size_t>(band)] = bench::graphicEqBenchGain(band);
        b[static_cast<size_t>(band)] = -bench::graphicEqBenchGain(band) * 0.5f;
    }
    std::array<double, kBands> ca{}, cb{};
    for (auto _ : state) {
        design.correctGains(ca.data(), a.data());
        design.correctGains(cb.data(), b.data());
        benchmark::DoNotOptimize(ca.data());
        benchmark::DoNotOptimize(cb.data());
    }
}
BENCHMARK(BM_GraphicEqCorrectGainsBothChannels)->Unit(benchmark::kMicrosecond);

// A new rate's matrix: 31 sections' responses at 31 centres and the inverse.
void BM_GraphicEqNewRateMatrix(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(buildCorrectionMatrix(31, kGeqBenchRate));
}
BENCHMARK(BM_GraphicEqNewRateMatrix)->Unit(benchmark::kMicrosecond);

using bench::LspGraphicEqualizer;

// Each iteration is one round: ours through the front end and the peer in random order, each
// over 16384 frames in host blocks. range(0): 0 left/right, 1 mid/side; range(1): host block.
void BM_GraphicEqVsLspGraphicEqualizer(benchmark::State& state)
{
    const bool midSide = state.range(0) != 0;
    const int block = static_cast<int>(state.range(1));
    const int blocksPerTurn = 16384 / block;
    LspGraphicEqualizer peer(midSide, block);
    if (!peer.ready) {
        state.SkipWithError(("LSP Graphic Equalizer x32: " + peer.error).c_str());
        return;
    }
    GeqHosted ours(block, midSide ? GraphicEqConstants::midSide : GraphicEqConstants::leftRight);
    bench::runPeerRounds(state, [&] { ours.run(); }, [&] { peer.run(); }, blocksPerTurn, block);
}
BENCHMARK(BM_GraphicEqVsLspGraphicEqualizer)
    ->ArgNames({"ms", "block"})
    ->ArgsProduct({{0, 1}, {64, 512}})
    ->Iterations(200);

} // namespace
