// Parlo EQ and Tollan EQ as a host runs them, opened through their built VST3 loaders in the
// host harness (the engine from a scratch support folder, as installed), beside LSP's
// equalisers through the VST2 harness, with the signal and settings of EqualizerBench.cpp
// (eight typical filters, Oversample Off, blocks of 512) and GraphicEqBench.cpp (alternating
// ±12 dB bands, left/right and mid/side, blocks of 64 and 512), and Gondra with five bands of
// empty lanes beside LSP Crossover Stereo doing the same five-band split and sum (the splits of
// CrossoverPeer.h, band gains 0 dB, analysers off; blocks of 64 and 512). Each iteration is one
// round, ours and the peer in random order; "speedup" is the peer's time over ours. Pin the run
// to one core (taskset -c N).
#include "bench/BenchStats.h"
#include "bench/CrossoverPeer.h"
#include "bench/LspEqualizerPeers.h"
#include "host/LoadedEffects.h"
#include "products/equalizer/EqualizerModels.h"
#include "products/graphiceq/GraphicEqDesign.h"
#include "products/graphiceq/GraphicEqModels.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using Steinberg::Vst::ParamID;

// One of ours through its VST3 loader at 48 kHz, its settings handed over as a host hands
// them (on the controller and with a block's changes); the main pair gets the peers' noise,
// the key input stays silent.
class LoaderEqualizer
{
public:
    LoaderEqualizer(const std::string& product, int block) : effect(product), block(block)
    {
        if (!effect.ready()) {
            error = product + ": no VST3 instance from " + corvid::test::vst3Loader(product).string();
            return;
        }
        effect.start(48000.0, block);
        const std::vector<float> left = bench::noiseSignal(block, 3), right = bench::noiseSignal(block, 4);
        std::copy(left.begin(), left.end(), effect.channel(0));
        std::copy(right.begin(), right.end(), effect.channel(1));
    }

    ParamID parameterId(const std::string& title) const { return effect.parameterId(title); }

    // Queues `plain` for `id`; false with `error` set when the controller does not take it.
    bool set(ParamID id, double plain)
    {
        const double normalised = effect.normalised(id, plain);
        if (std::abs(effect.controller->normalizedParamToPlain(id, normalised) - plain) >
                1e-3 * std::max(1.0, std::abs(plain)) ||
            effect.controller->setParamNormalized(id, normalised) != Steinberg::kResultOk) {
            error = "parameter " + std::to_string(id) + " does not take " + std::to_string(plain);
            return false;
        }
        if (changes.count == corvid::test::ParamChanges::capacity)
            flush();
        changes.add(id, 0, normalised);
        return true;
    }

    // Hands the queued settings over in an empty block; false when the output is still the
    // input after a few blocks (the settings did not arrive).
    bool settle()
    {
        flush();
        for (int i = 0; i < 20; ++i)
            run();
        for (int i = 0; i < block; ++i)
            if (std::abs(effect.outLeft()[i] - effect.channel(0)[i]) > 1e-4f)
                return true;
        error = "the output is the input: the settings did not arrive";
        return false;
    }

    void run()
    {
        effect.process(block);
        benchmark::DoNotOptimize(effect.outLeft());
        benchmark::DoNotOptimize(effect.outRight());
    }

    std::string error;

private:
    void flush()
    {
        effect.process(0, &changes);
        changes.clear();
    }

    corvid::test::LoadedVst3Effect effect;
    corvid::test::ParamChanges changes;
    int block;
};

// Parlo EQ with the eight typical filters, Oversample Off.
bool setTypicalSections(LoaderEqualizer& ours)
{
    namespace EI = corvid::equalizer::EqualizerIndex;
    using ES = corvid::equalizer::FilterSectionConstants;
    if (!ours.set(EI::oversample, corvid::equalizer::EqualizerConstants::off))
        return false;
    for (int32_t k = 0; k < 8; ++k) {
        const bench::TypicalSection& s = bench::typicalSections[k];
        if (!(ours.set(EI::section(k, EI::active), 1) && ours.set(EI::section(k, EI::type), s.type) &&
              ours.set(EI::section(k, EI::rollOff), ES::slope12) && ours.set(EI::section(k, EI::cutoff), s.cutoff) &&
              ours.set(EI::section(k, EI::sectionGain), s.gain) && ours.set(EI::section(k, EI::q), s.q)))
            return false;
    }
    return ours.settle();
}

// Tollan EQ with every band of both configurations at the peer's gains, in `eqMode`.
bool setGraphicBands(LoaderEqualizer& ours, int32_t eqMode)
{
    namespace GI = corvid::graphiceq::GraphicEqIndex;
    for (int band = 0; band < corvid::graphiceq::kBands; ++band) {
        const double gain = bench::graphicEqBenchGain(band);
        if (!(ours.set(GI::bandA(band), gain) && ours.set(GI::bandB(band), gain)))
            return false;
    }
    return ours.set(GI::eqMode, eqMode) && ours.settle();
}

void BM_ParloEqLoaderVsLspParaEqualizerX16(benchmark::State& state)
{
    constexpr int blocksPerTurn = 32;
    bench::LspParaEqualizerX16 peer;
    if (!peer.ready) {
        state.SkipWithError(("LSP Parametric Equalizer x16 Stereo: " + peer.error).c_str());
        return;
    }
    LoaderEqualizer ours("Parlo EQ", 512);
    if (!ours.error.empty() || !setTypicalSections(ours)) {
        state.SkipWithError(("Parlo EQ: " + ours.error).c_str());
        return;
    }
    bench::runPeerRounds(state, [&] { ours.run(); }, [&] { peer.run(); }, blocksPerTurn, 512);
}
BENCHMARK(BM_ParloEqLoaderVsLspParaEqualizerX16)->Iterations(200);

// range(0): 0 left/right, 1 mid/side; range(1): host block.
void BM_TollanEqLoaderVsLspGraphicEqualizer(benchmark::State& state)
{
    const bool midSide = state.range(0) != 0;
    const int block = static_cast<int>(state.range(1));
    const int blocksPerTurn = 16384 / block;
    bench::LspGraphicEqualizer peer(midSide, block);
    if (!peer.ready) {
        state.SkipWithError(("LSP Graphic Equalizer x32: " + peer.error).c_str());
        return;
    }
    LoaderEqualizer ours("Tollan EQ", block);
    if (!ours.error.empty() || !setGraphicBands(ours, midSide ? 1 : 0)) {
        state.SkipWithError(("Tollan EQ: " + ours.error).c_str());
        return;
    }
    bench::runPeerRounds(state, [&] { ours.run(); }, [&] { peer.run(); }, blocksPerTurn, block);
}
BENCHMARK(BM_TollanEqLoaderVsLspGraphicEqualizer)
    ->ArgNames({"ms", "block"})
    ->ArgsProduct({{0, 1}, {64, 512}})
    ->Iterations(200);

// The peer crossover fed the same noise as ours, its eighteen outputs written every block.
class CrossoverBlocks
{
public:
    explicit CrossoverBlocks(int block)
        : effect(block), block(block), left(bench::noiseSignal(block, 3)), right(bench::noiseSignal(block, 4)),
          outputs(18, std::vector<float>(size_t(block)))
    {
    }

    void run()
    {
        float* in[] = {left.data(), right.data()};
        std::array<float*, 18> out{};
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = outputs[i].data();
        effect.process(in, out.data(), block);
        benchmark::DoNotOptimize(outputs[0].data());
    }

    bench::PeerCrossover effect;

private:
    int block;
    std::vector<float> left, right;
    std::vector<std::vector<float>> outputs;
};

// Gondra's defaults are five bands with empty lanes; its four splits are set to the peer's.
// range(0): host block.
void BM_GondraLoaderVsLspCrossover(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    const int blocksPerTurn = 16384 / block;
    CrossoverBlocks peer(block);
    if (!peer.effect.ready()) {
        state.SkipWithError("LSP Crossover Stereo (lsp-plugins-vst) is not installed or has other parameters");
        return;
    }
    LoaderEqualizer ours("Gondra", block);
    for (int k = 0; k < 4 && ours.error.empty(); ++k) {
        const std::string title = "Split " + std::to_string(k + 1) + " Frequency";
        const ParamID id = ours.parameterId(title);
        if (id == Steinberg::Vst::kNoParamId)
            ours.error = "no parameter \"" + title + "\"";
        else
            ours.set(id, bench::kCrossoverSplits[k]);
    }
    if (!ours.error.empty() || !ours.settle()) {
        state.SkipWithError(("Gondra: " + ours.error).c_str());
        return;
    }
    bench::runPeerRounds(state, [&] { ours.run(); }, [&] { peer.run(); }, blocksPerTurn, block);
}
BENCHMARK(BM_GondraLoaderVsLspCrossover)->ArgName("block")->Arg(64)->Arg(512)->Iterations(200);

} // namespace
