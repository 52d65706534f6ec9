// The parametric EQ's edit tool on a graph of 32 active Peak sections at 950 x 600, on an
// instance with its editor's undo recording: one pointer move of a handle drag that moves
// all 32 selected filters (64 parameter changes with their host and undo bookkeeping, the
// visible ranges kept), with and without the validation pass that follows it (the curves
// recompute there, once); and one pointer move of a rubber band over the 32 handles.
#include "bench/ViewBenchRig.h"
#include "engine/core/Parameter.h"
#include "products/equalizer/EqualizerEditorModel.h"
#include "products/equalizer/EqualizerProduct.h"
#include "products/equalizer/editor/FilterHandleContainer.h"
#include "products/equalizer/editor/ParametricEqSelectTool.h"
#include "products/equalizer/editor/ParametricEqView.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

using namespace corvid;
using namespace corvid::equalizer;
using S = FilterSectionConstants;

struct EditedGraph : bench::ViewRig
{
    EditedGraph() : ViewRig(createPluginInstance(HostContext{1, 1, 0}), 1.0f, 950, 600)
    {
        model = std::dynamic_pointer_cast<EqualizerEditorModel>(instance.editorModel);
        for (int s = 0; s < 32; ++s) {
            auto& p = model->sections[size_t(s)];
            p.type.setRawValue(S::peak, ParameterSource::user);
            p.rollOff.setRawValue(S::slope12, ParameterSource::user);
            p.cutoff.setRawValue(40.0f * std::exp2(float(s) * 0.25f), ParameterSource::user);
            p.gain.setRawValue(float(s % 9) - 4.0f, ParameterSource::user);
            p.active.setRawValue(true, ParameterSource::user);
        }
        view->setFixedSize(950, 600);
        ui->root()->addChild(view);
        view->setModel(model);
        view->setSampleRate(48000);
        tool->setModel(model);
        tool->setView(view);
        tool->activate();
        show();
    }
    ~EditedGraph() { tool->deactivate(); }
    corvid::Point windowPoint(float x, float y) const
    {
        return view->graphArea()->localToWindow({x, y});
    }

    std::shared_ptr<EqualizerEditorModel> model;
    std::shared_ptr<ParametricEqView> view = std::make_shared<ParametricEqView>();
    std::shared_ptr<ParametricEqSelectTool> tool = std::make_shared<ParametricEqSelectTool>();
};

// One move of a drag of 32 selected handles, back and forth by a pixel; with the validation
// pass after each move when range(0) is 1.
void BM_ParametricEqSelectToolDragMove(benchmark::State& state)
{
    EditedGraph g;
    for (int s = 0; s < 32; ++s)
        g.view->addToSelection(s);
    const auto p = g.view->getHandle(12)->getPosition();
    const auto start = g.windowPoint(p.x, p.y);
    g.ui->mouseMoveTo(start.x, start.y);
    g.frame();
    g.ui->mouseDown(0);
    if (!g.view->getHandleLayer()->isDragging() || g.tool->getDragSections().size() != 32) {
        state.SkipWithError("the press did not start a drag of 32 filters");
        return;
    }
    const bool validate = state.range(0) != 0;
    float step = 1.0f;
    for (auto _ : state) {
        g.ui->mouseMove(start.x + step, start.y + step, step, step);
        step = -step;
        if (validate)
            g.frame();
    }
    g.ui->mouseUp(0);
    state.counters["changes/move"] = 64;
}
BENCHMARK(BM_ParametricEqSelectToolDragMove)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One move of a rubber band that alternately takes in and leaves out a quarter of the handles.
void BM_ParametricEqSelectToolBandMove(benchmark::State& state)
{
    EditedGraph g;
    const auto from = g.windowPoint(2, 4);
    g.ui->mouseMoveTo(from.x, from.y);
    g.frame();
    g.ui->mouseDown(0);
    if (!g.tool->isSelecting()) {
        state.SkipWithError("the press did not start a band");
        return;
    }
    const float w = g.view->gridWidth();
    const float h = g.view->gridHeight();
    bool wide = false;
    for (auto _ : state) {
        const auto to = g.windowPoint(wide ? w * 0.6f : w * 0.35f, h - 4);
        g.ui->mouseMoveTo(to.x, to.y);
        wide = !wide;
    }
    g.ui->mouseUp(0);
}
BENCHMARK(BM_ParametricEqSelectToolBandMove)->Unit(benchmark::kMicrosecond);

} // namespace
