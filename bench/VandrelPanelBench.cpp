// The flagship's own panel, as its editor shows it, at backing scales 1 and 2: the repaint after
// one Glisk knob step (knob, glow, read-out, title) and after one meter update, each interleaved
// with the full repaint of the 720 x 540 panel; and opening it (construction and first paint).
#include "bench/ViewBenchRig.h"

#include "engine/core/Parameter.h"
#include "engine/registry/HostContext.h"
#include "products/vandrel/VandrelController.h"
#include "products/vandrel/VandrelModels.h"
#include "products/vandrel/VandrelProduct.h"
#include "products/vandrel/ui/UIVandrelLarge.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace corvid;
using namespace corvid::vandrel;

struct PanelRig : bench::ViewRig
{
    explicit PanelRig(float scale) : ViewRig(createPluginInstance(HostContext{1, 1, nullptr}), scale, 720, 540)
    {
        model = std::dynamic_pointer_cast<VandrelEditorModel>(instance.editorModel);
        panel = std::make_shared<UIVandrelLarge>(instance.controller);
        ui->root()->addChild(panel);
        panel->populate();
        model->midGlisk.setRawValue(0.4f, ParameterSource::host);
        show();
        // The pointer over the Mid knob: its steps repaint the highlight and the title too.
        ui->mouseMoveTo(198 * scale, 381 * scale);
        frame(2000);
        renderAll();
    }

    std::shared_ptr<VandrelEditorModel> model;
    std::shared_ptr<UIVandrelLarge> panel;
};

// The rounds of one change against the full repaint; with fullOnly the change's repaint is
// dropped, so that under callgrind the difference of the two runs is the change's renders:
//   valgrind --tool=callgrind --toggle-collect='corvid::UI::render*'
//     build/release/bench/corvid_bench --benchmark_filter='BM_VandrelEditorKnobStep/1$'
// (then BM_VandrelEditorFullRenderKnobRounds/1): (first - second) / second is the ratio.
template <typename Change>
void renderAfter(benchmark::State& state, Change change, bool fullOnly)
{
    PanelRig rig(float(state.range(0)));
    bench::timeRenderRounds(
        state, rig,
        [&](int round) {
            change(rig, round);
            rig.frame();
        },
        [&] { rig.renderAll(); }, fullOnly, [&] { rig.redrawEverything(); });
}

// One drag step of the Mid knob (0.0025 of its range, as a pixel of drag moves it).
void knobStep(PanelRig& rig, int round)
{
    rig.model->midGlisk.setRawValue(0.4f + float(round % 40) * 0.0025f, ParameterSource::host);
}
// One new pair of meter readings, a frame (16 ms) later.
void meterUpdate(PanelRig& rig, int round)
{
    rig.model->vuRms.setRawValue(0.02f + 0.01f * float(round % 8), ParameterSource::host);
    rig.model->vuPeak.setRawValue(0.2f + 0.05f * float(round % 8), ParameterSource::host);
}

void BM_VandrelEditorKnobStep(benchmark::State& state) { renderAfter(state, knobStep, false); }
BENCHMARK(BM_VandrelEditorKnobStep)->Arg(1)->Arg(2)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);
void BM_VandrelEditorFullRenderKnobRounds(benchmark::State& state) { renderAfter(state, knobStep, true); }
BENCHMARK(BM_VandrelEditorFullRenderKnobRounds)->Arg(1)->Arg(2)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_VandrelEditorMeterUpdate(benchmark::State& state) { renderAfter(state, meterUpdate, false); }
BENCHMARK(BM_VandrelEditorMeterUpdate)->Arg(1)->Arg(2)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);
void BM_VandrelEditorFullRenderMeterRounds(benchmark::State& state) { renderAfter(state, meterUpdate, true); }
BENCHMARK(BM_VandrelEditorFullRenderMeterRounds)->Arg(1)->Arg(2)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The panel made and painted whole once; the pictures are decoded by the first iteration only
// (cold_ms: the first, in a process that has not drawn the panel before; warm_ms: the median of
// the others).
void BM_VandrelEditorOpen(benchmark::State& state)
{
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = bench::ViewClock::now();
        PanelRig rig(float(state.range(0)));
        benchmark::DoNotOptimize(rig.surface->pixels());
        times.push_back(bench::secondsSince(start) * 1000);
    }
    bench::countFirstAndMedian(state, times, "cold_ms", "warm_ms");
}
BENCHMARK(BM_VandrelEditorOpen)->Arg(2)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
