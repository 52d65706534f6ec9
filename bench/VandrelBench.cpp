// The flagship's whole instance through the front end, 48 kHz stereo in 512-frame host
// blocks, beside LSP's Parametric Equalizer x16 Stereo (lsp-plugins-vst, VST2) doing the same
// job: a bell at 3 kHz (Q 0.8, +6 dB), a high shelf at 10 kHz (+6 dB) and -3 dB of output
// gain, its other bands and analysis off. Ours does more (a hosted module chain with
// modulation routing, ramps and the meters): Mid and High Glisk at 100 %, Trim -3 dB. Rounds
// in random order, the peer's time over ours per round; pin the run to one core (taskset -c N).
#include "bench/BenchStats.h"
#include "bench/InterleavedRatio.h"
#include "bench/Vst2Peer.h"
#include "engine/core/model/TipletList.h"
#include "engine/core/model/TipletRegistry.h"
#include "products/vandrel/VandrelContent.h"
#include "products/vandrel/VandrelController.h"
#include "products/vandrel/VandrelDsp.h"
#include "products/vandrel/VandrelModels.h"
#include "products/vandrel/VandrelProduct.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace corvid;

namespace {

std::vector<float> vandrelBenchSignal(unsigned seed)
{
    std::vector<float> v(512);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.25f, 0.25f);
    for (auto& x : v)
        x = uniform(random);
    return v;
}

// The instance with this build's configuration (the benchmark's resources may hold none, so
// it is built as the controller builds it).
PluginInstance makeInstance(const HostContext& context)
{
    PluginInstance made = vandrel::createPluginInstance(context);
    // As an adapter does before processing: the inner host's sources run at this rate.
    made.editorModel->setSampleRate(48000.0);
    auto model = std::dynamic_pointer_cast<vandrel::VandrelEditorModel>(made.editorModel);
    if (model && model->innerChain->size() == 0)
        model->innerChain->append(
            vandrel::makeInnerHost(vandrel::makeInnerHostDump(), model->registry->allocateInstanceId(), 1));
    return made;
}

// The knobs set in the editor model and passed on through the synchroniser, as an adapter does.
void setKnobs(bench::HostedInstance& hosted)
{
    auto model = std::dynamic_pointer_cast<vandrel::VandrelEditorModel>(hosted.instance.editorModel);
    if (!model)
        return;
    model->midGlisk.setRawValue(1.0f, ParameterSource::user);
    model->highGlisk.setRawValue(1.0f, ParameterSource::user);
    model->trim.setRawValue(-3.0f, ParameterSource::user);
    for (auto* p : {&model->midGlisk, &model->highGlisk, &model->trim})
        hosted.sync.queueDspChange(p->index, p->getRaw());
}

class LspParaEqualizerJob
{
public:
    LspParaEqualizerJob() : buffers(vandrelBenchSignal(1), vandrelBenchSignal(2))
    {
        if (!peer.loadInstalled("lsp-plugins/para-equalizer-x16-stereo.so", "lsp-plugins-vst")) {
            error = peer.error;
            return;
        }
        peer.open(48000.0f, 512);
        const bool set = peer.choose("fft", "Off") && peer.choose("mode", "IIR") && peer.choose("ft_0", "Bell")
                         && peer.choose("fm_0", "RLC (BT") && std::abs(peer.setPlain("f_0", 3000.0f) - 3000.0f) < 30.0f
                         && std::abs(peer.setPlain("g_0", 6.0f) - 6.0f) < 0.05f
                         && std::abs(peer.setPlain("q_0", 0.8f) - 0.8f) < 0.02f && peer.choose("ft_1", "Hi-shel")
                         && peer.choose("fm_1", "RLC (BT") && std::abs(peer.setPlain("f_1", 10000.0f) - 10000.0f) < 100.0f
                         && std::abs(peer.setPlain("g_1", 6.0f) - 6.0f) < 0.05f
                         && std::abs(peer.setPlain("g_out", -3.0f) + 3.0f) < 0.05f;
        if (!set) {
            error = "the equalizer's bands or output gain cannot be set as wanted";
            return;
        }
        peer.resume();
        ready = true;
    }

    void run() { buffers.run(peer); }

    bool ready = false;
    std::string error;

private:
    bench::Vst2Peer peer;
    bench::StereoPeerBuffers buffers;
};

void BM_VandrelVsLspParaEqualizerX16(benchmark::State& state)
{
    constexpr int blocksPerTurn = 32;
    LspParaEqualizerJob peer;
    if (!peer.ready) {
        state.SkipWithError(("LSP Parametric Equalizer x16 Stereo: " + peer.error).c_str());
        return;
    }
    const HostContext context{1, 1, nullptr};
    bench::HostedInstance ours(makeInstance(context), vandrel::makePluginDescriptor(context), vandrelBenchSignal(1),
                               vandrelBenchSignal(2));
    setKnobs(ours);
    bench::runPeerRounds(state, [&] { ours.run(); }, [&] { peer.run(); }, blocksPerTurn, 512);
}
BENCHMARK(BM_VandrelVsLspParaEqualizerX16)->Iterations(200);

// Ours alone, ns per stereo frame: the shipped configuration at the peer job's knobs, at
// 44.1, 48 and 96 kHz, in 64- and 512-frame host blocks, on signal and on silence after a
// burst (the processor never sleeps: silence must cost no more than signal).
void BM_Vandrel(benchmark::State& state)
{
    const auto rate = static_cast<float>(state.range(0));
    const auto frames = static_cast<size_t>(state.range(1));
    const bool silence = state.range(2) != 0;
    std::vector<float> left = vandrelBenchSignal(1), right = vandrelBenchSignal(2);
    left.resize(frames);
    right.resize(frames);
    const HostContext context{1, 1, nullptr};
    PluginInstance made = makeInstance(context);
    made.editorModel->setSampleRate(rate);
    bench::HostedInstance ours(std::move(made), vandrel::makePluginDescriptor(context), left, right, false, rate);
    setKnobs(ours);
    for (int i = 0; i < 50; ++i)
        ours.run();
    if (silence) {
        std::fill(ours.left.begin(), ours.left.end(), 0.0f);
        std::fill(ours.right.begin(), ours.right.end(), 0.0f);
        for (int i = 0; i < 50; ++i)
            ours.run();
    }
    constexpr int blocksPerTurn = 32;
    std::vector<double> perFrame;
    for (auto _ : state) {
        const double begin = bench::threadNanoseconds();
        for (int i = 0; i < blocksPerTurn; ++i)
            ours.run();
        perFrame.push_back((bench::threadNanoseconds() - begin) / (double(blocksPerTurn) * double(frames)));
    }
    bench::reportSpread(state, "ns_per_stereo_frame", perFrame);
}
BENCHMARK(BM_Vandrel)
    ->ArgNames({"rate", "block", "silence"})
    ->ArgsProduct({{44100, 48000, 96000}, {64, 512}, {0, 1}})
    ->Iterations(200);

// The output meters alone, ns per stereo frame: 64-frame sub-blocks of the bench signal at
// 48 kHz, as the processor meters its output.
void BM_VandrelMeters(benchmark::State& state)
{
    const std::vector<float> left = vandrelBenchSignal(1), right = vandrelBenchSignal(2);
    vandrel::MeterFollowers followers;
    followers.setCoefficients(1.0f - std::exp2(-1.0f / (0.04f * 48000.0f)), 1.0f - std::exp2(-1.0f / (0.12f * 48000.0f)));
    float meanSquare = 0.0f, peak = vandrel::MeterFollowers::peakFloor;
    constexpr int rounds = 64;
    std::vector<double> perFrame;
    for (auto _ : state) {
        const double begin = bench::threadNanoseconds();
        for (int k = 0; k < rounds; ++k)
            for (size_t at = 0; at < left.size(); at += 64)
                benchmark::DoNotOptimize(
                    vandrel::followMeters(followers, left.data() + at, right.data() + at, 64, meanSquare, peak));
        perFrame.push_back((bench::threadNanoseconds() - begin) / (double(rounds) * double(left.size())));
    }
    benchmark::DoNotOptimize(meanSquare + peak);
    bench::reportSpread(state, "ns_per_stereo_frame", perFrame);
}
BENCHMARK(BM_VandrelMeters)->Iterations(2000);

} // namespace
