// The graphic EQ match tool's main-thread work against absolute targets: the worst analysis
// tick (7 blocks waiting: 28 windowed 8192-point transforms and accumulations, target 4 ms),
// an ordinary tick at 48 kHz (one block, target 0.7 ms) and one match that writes and
// commits all 62 bands (target 0.2 ms). Thread CPU time, medians with 10th and 90th
// percentiles.
#include "BenchStats.h"

#include "engine/core/model/ReferenceEditorModel.h"
#include "products/graphiceq/GraphicEqModels.h"
#include "products/graphiceq/GraphicEqProduct.h"
#include "products/graphiceq/ui/GraphicEqMatchTool.h"
#include "products/graphiceq/ui/GraphicEqView.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace corvid;
using namespace corvid::graphiceq;

struct MatchRig
{
    MatchRig()
    {
        view->setModel(model);
        view->setSampleRate(48000);
        tool->setModel(model);
        tool->setView(view);
        tool->activate();
    }
    ~MatchRig() { tool->deactivate(); }

    PluginInstance instance = createPluginInstance(HostContext{1, 1, 0});
    std::shared_ptr<GraphicEqEditorModel> model = std::dynamic_pointer_cast<GraphicEqEditorModel>(instance.editorModel);
    std::shared_ptr<GraphicEqView> view = std::make_shared<GraphicEqView>();
    std::shared_ptr<GraphicEqMatchTool> tool = std::make_shared<GraphicEqMatchTool>();
};

std::vector<StereoFrame> benchPairs(int frames)
{
    std::vector<StereoFrame> pairs(static_cast<size_t>(frames));
    uint32_t seed = 1;
    for (StereoFrame& p : pairs) {
        seed = seed * 1664525u + 1013904223u;
        p = {float(seed >> 8) / float(1u << 24) - 0.5f, 0.25f * std::sin(float(seed % 1000))};
    }
    return pairs;
}

void analysisTick(benchmark::State& state, int blocks)
{
    MatchRig rig;
    rig.tool->startRecording();
    const std::vector<StereoFrame> pairs = benchPairs(blocks * 8192);
    auto& stream = *rig.model->spectrumStream;
    // One pair always stays behind, so exactly `blocks` blocks are taken each time.
    const StereoFrame one{};
    stream.write(&one, 1);
    std::vector<double> ms;
    for (auto _ : state) {
        stream.write(pairs.data(), int(pairs.size()));
        const double t0 = bench::threadNanoseconds();
        rig.tool->onUiTick();
        ms.push_back((bench::threadNanoseconds() - t0) * 1e-6);
    }
    bench::reportSpread(state, "tick_ms", ms);
    rig.tool->stopRecording();
}

void BM_MatchToolTickSevenBlocks(benchmark::State& state) { analysisTick(state, 7); }
BENCHMARK(BM_MatchToolTickSevenBlocks)->Iterations(60)->Unit(benchmark::kMillisecond);

void BM_MatchToolTickOneBlock(benchmark::State& state) { analysisTick(state, 1); }
BENCHMARK(BM_MatchToolTickOneBlock)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_MatchToolUpdateMatch(benchmark::State& state)
{
    MatchRig rig;
    auto& profile = rig.model->profile.profileBlock->data;
    auto& target = rig.model->referenceBlock->data;
    for (size_t i = 0; i < profile.size(); ++i) {
        profile[i] = 1.0f + float(i % 97) * 0.01f;
        target[i] = 1.0f + float(i % 4097) * 0.001f;
    }
    rig.model->profile.available.setRawValue(1, ParameterSource::host);
    rig.model->reference.mode.setRawValue(ReferenceConstants::stored, ParameterSource::host);
    // Each round moves every band: the match writes and commits all 62.
    auto& amount = rig.tool->getAmount();
    bool high = false;
    std::vector<double> ms;
    for (auto _ : state) {
        high = !high;
        amount.setRawValue(high ? 0.9f : 0.6f, ParameterSource::state); // heard by nobody
        const double t0 = bench::threadNanoseconds();
        rig.tool->updateMatch();
        ms.push_back((bench::threadNanoseconds() - t0) * 1e-6);
    }
    bench::reportSpread(state, "match_ms", ms);
}
BENCHMARK(BM_MatchToolUpdateMatch)->Iterations(300)->Unit(benchmark::kMillisecond);

} // namespace
