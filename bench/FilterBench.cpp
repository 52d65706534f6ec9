// The filter per stereo frame at 48 kHz in 64- and 512-frame host blocks: the processor alone
// and the whole instance through the front end, each with Slope 1, Slope 6, Slope 6 while
// crossfading (the type flips every block, so a new crossfade starts as soon as one ends) and
// Cutoff moved every block; and the processor beside LSP's Parametric Equalizer x16 Stereo
// (lsp-plugins-vst, VST2) with one band, a Butterworth low pass (BWC, bilinear) at 1 kHz, the
// other bands off and its analysis off: the same cascade of second-order sections. Rounds in
// random order, the peer's time over ours per round; pin the run to one core (taskset -c N).
#include "bench/BenchStats.h"
#include "bench/InterleavedRatio.h"
#include "bench/NoiseSignal.h"
#include "bench/PerItemTime.h"
#include "bench/Vst2Peer.h"
#include "products/filter/FilterDsp.h"
#include "products/filter/FilterModels.h"
#include "products/filter/FilterProduct.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace corvid;
using namespace corvid::filter;

namespace {

constexpr float kFilterBenchRate = 48000.0f;

enum FilterBenchMode : int64_t { steady = 0, crossfading = 1, cutoffMoving = 2 };

// Noise of its own seed for each channel, the second channel turned over.
std::vector<float> filterBenchSignal(int frames, float sign)
{
    auto v = bench::noiseSignal(frames, sign > 0 ? 3u : 4u);
    for (auto& x : v)
        x *= sign;
    return v;
}

// What changes before block n: the type flips (crossfading) or Cutoff moves between 1 and
// 1.5 kHz; the rest stays at Low pass, 1000 Hz, Q 0.707.
template <typename Set>
void filterBenchChange(FilterBenchMode mode, int64_t n, Set&& set)
{
    if (mode == crossfading)
        set(FilterIndex::type, toRawData(int32_t(n & 1 ? FilterConstants::highPass : FilterConstants::lowPass)));
    else if (mode == cutoffMoving)
        set(FilterIndex::cutoff, toRawData(n & 1 ? 1500.0f : 1000.0f));
}

// The processor on its own model, in the 64-frame sub-blocks the driver hands it.
struct FilterProcessor
{
    FilterProcessor(int block, int32_t slope)
        : dsp(&model, HostContext{1, 1, 0}, 0), block(block), left(filterBenchSignal(block, 1.0f)),
          right(filterBenchSignal(block, -1.0f)), inLeft(left), inRight(right)
    {
        model.setParameterValue(FilterIndex::cutoff, toRawData(1000.0f));
        model.setParameterValue(FilterIndex::q, toRawData(0.707f));
        model.setParameterValue(FilterIndex::slope, toRawData(slope));
        dsp.prepare(kFilterBenchRate);
    }

    void run(FilterBenchMode mode)
    {
        filterBenchChange(mode, blocks++,
                          [&](int32_t index, ParameterRawData raw) { model.setParameterValue(index, raw); });
        // Fresh input every block, so the output stays a steady signal.
        std::copy(inLeft.begin(), inLeft.end(), left.begin());
        std::copy(inRight.begin(), inRight.end(), right.begin());
        for (int offset = 0; offset < block; offset += FilterDsp::blockFrames) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + offset, right.data() + offset);
            ctx.frames = std::min(FilterDsp::blockFrames, block - offset);
            dsp.process(ctx);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }

    FilterDspModel model{HostContext{1, 1, 0}};
    FilterDsp dsp;
    int block;
    int64_t blocks = 0;
    std::vector<float> left, right, inLeft, inRight;
};

// range(0): host block; range(1): Slope; range(2): FilterBenchMode.
void BM_FilterProcessorStereo(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    const auto mode = static_cast<FilterBenchMode>(state.range(2));
    FilterProcessor p(block, static_cast<int32_t>(state.range(1)));
    bench::timeStereoFrames(state, block, [&] { p.run(mode); });
}

// The whole road a host block takes: front end, synchroniser, block driver and processor.
void BM_FilterInstanceStereo(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    const auto mode = static_cast<FilterBenchMode>(state.range(2));
    bench::HostedInstance hosted(createPluginInstance(HostContext{1, 1, 0}), makePluginDescriptor(HostContext{}),
                                 filterBenchSignal(block, 1.0f), filterBenchSignal(block, -1.0f));
    // Handed to the processing side as the synchroniser hands the editor's changes.
    hosted.sync.queueDspChange(FilterIndex::cutoff, toRawData(1000.0f));
    hosted.sync.queueDspChange(FilterIndex::q, toRawData(0.707f));
    hosted.sync.queueDspChange(FilterIndex::slope, toRawData(static_cast<int32_t>(state.range(1))));
    int64_t blocks = 0;
    bench::PerItemTime time;
    time.start();
    for (auto _ : state) {
        filterBenchChange(mode, blocks++,
                          [&](int32_t index, ParameterRawData raw) { hosted.sync.queueDspChange(index, raw); });
        hosted.run();
    }
    time.stop();
    state.SetItemsProcessed(state.iterations() * block);
    time.report(state, "ns_per_stereo_frame", block);
}

void filterBenchCases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"block", "slope", "mode"});
    for (const int64_t block : {64, 512})
        for (const auto& [slope, mode] : {std::pair<int64_t, int64_t>{1, steady}, {6, steady}, {6, crossfading},
                                          {1, cutoffMoving}, {6, cutoffMoving}})
            b->Args({block, slope, mode});
}
BENCHMARK(BM_FilterProcessorStereo)->Apply(filterBenchCases);
BENCHMARK(BM_FilterInstanceStereo)->Apply(filterBenchCases);

// LSP's Parametric Equalizer x16 Stereo from the VST folders at 48 kHz: band 0 a Butterworth
// low pass at 1 kHz with `slope` (1 to 4) sections, every other band off as it starts.
class LspParaEqualizer
{
public:
    explicit LspParaEqualizer(int slope)
        : buffers(filterBenchSignal(512, 1.0f), filterBenchSignal(512, -1.0f))
    {
        if (!peer.loadInstalled("lsp-plugins/para-equalizer-x16-stereo.so", "lsp-plugins-vst")) {
            error = peer.error;
            return;
        }
        peer.open(kFilterBenchRate, 512);
        // Appended, not prefixed: g++ 12 warns falsely on "x" + std::string.
        std::string slopeText(1, 'x');
        slopeText += std::to_string(slope);
        if (!(peer.choose("fft", "Off") && peer.choose("mode", "IIR") && peer.choose("ft_0", "Lo-pass") && peer.choose("fm_0", "BWC (BT") &&
              peer.choose("s_0", slopeText.c_str()) && std::abs(peer.setPlain("f_0", 1000.0f) - 1000.0f) < 1.0f)) {
            error = "the equalizer's band 0 cannot be set as wanted";
            return;
        }
        peer.resume();
        ready = true;
    }

    void run(FilterBenchMode) { buffers.run(peer); }

    bool ready = false;
    std::string error;

private:
    bench::Vst2Peer peer;
    bench::StereoPeerBuffers buffers;
};

// Each iteration is one round: ours and the peer in random order, each over 32 blocks of 512.
// range(0): Slope (ours) and the band's slope (the peer's), 1 or 4.
void BM_FilterVsLspParaEqualizer512(benchmark::State& state)
{
    constexpr int blocksPerTurn = 32;
    const int slope = static_cast<int>(state.range(0));
    LspParaEqualizer peer(slope);
    if (!peer.ready) {
        state.SkipWithError(("LSP Parametric Equalizer x16 Stereo: " + peer.error).c_str());
        return;
    }
    FilterProcessor ours(512, slope);
    bench::runPeerRounds(state, [&] { ours.run(steady); }, [&] { peer.run(steady); }, blocksPerTurn, 512);
}
BENCHMARK(BM_FilterVsLspParaEqualizer512)->ArgNames({"slope"})->Arg(1)->Arg(4)->Iterations(200);

} // namespace
