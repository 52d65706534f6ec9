// The parametric EQ graph at 950 x 600 with 32 Peak sections at 96 dB/oct (twelve stages
// each), four spectra and both totals: updateCurves with every section redesigned, and with
// the totals alone (the usual pass); a full
// render (every component redrawn, nothing from a kept picture) against the render after a
// tick that only advances the live spectra and after a hover change (each timed around the
// render alone, with the ratio to the full render of the same round), at backing scales 1
// and 2; one spectrum tick at 48 kHz; and one step of a zoom-tool drag (both axes zoomed, the
// validation pass with its updateCurves, labels and grid; then also the curves recomputed).
#include "bench/ViewBenchRig.h"
#include "engine/core/Parameter.h"
#include "engine/ui/plot/BodePlot.h"
#include "engine/ui/workspace/CommandContainer.h"
#include "products/equalizer/EqualizerEditorModel.h"
#include "products/equalizer/EqualizerProduct.h"
#include "products/equalizer/editor/FilterHandleContainer.h"
#include "products/equalizer/editor/ParametricEqTool.h"
#include "products/equalizer/editor/ParametricEqView.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace corvid;
using namespace corvid::equalizer;
using S = FilterSectionConstants;

struct ShownGraph : bench::ViewRig
{
    explicit ShownGraph(float scale) : ViewRig(createPluginInstance(HostContext{1, 1, 0}), scale, 950, 600)
    {
        model = std::dynamic_pointer_cast<EqualizerEditorModel>(instance.editorModel);
        for (int s = 0; s < 32; ++s) {
            auto& p = model->sections[size_t(s)];
            p.type.setRawValue(S::peak, ParameterSource::user);
            p.rollOff.setRawValue(S::slope96, ParameterSource::user);
            p.cutoff.setRawValue(25.0f * std::exp2(float(s) * 0.3f), ParameterSource::user);
            p.gain.setRawValue(float(s % 9) - 4.0f, ParameterSource::user);
            p.stereo.setRawValue(static_cast<S::StereoMode>(s % 3), ParameterSource::user);
            p.active.setRawValue(true, ParameterSource::user);
        }
        view->setFixedSize(950, 600);
        ui->root()->addChild(view);
        view->setModel(model);
        view->setSampleRate(48000);
        publish(8192);
        show();
    }
    void publish(int frames)
    {
        data.resize(static_cast<size_t>(frames));
        for (auto& f : data) {
            phase += 1;
            f = {std::sin(0.05f * phase) + 0.1f * std::sin(1.3f * phase), 0.5f * std::sin(0.21f * phase)};
        }
        model->processedStream->write(data.data(), frames);
    }

    float phase = 0;
    std::vector<StereoFrame> data;
    std::shared_ptr<EqualizerEditorModel> model;
    std::shared_ptr<ParametricEqView> view = std::make_shared<ParametricEqView>();
};

// Every section redesigned and both totals rebuilt, the 34 curves then evaluated at 1024
// points as their paint would.
void BM_ParametricEqUpdateCurves(benchmark::State& state)
{
    ShownGraph g(1);
    int i = 0;
    for (auto _ : state) {
        g.view->setSampleRate(i++ % 2 ? 48000 : 44100); // marks all 32 dirty, runs updateCurves
        for (int s = 0; s < 32; ++s)
            g.view->sectionCurve(s)->computeCurve();
        g.view->totalCurve(0)->computeCurve();
        g.view->totalCurve(1)->computeCurve();
    }
}
BENCHMARK(BM_ParametricEqUpdateCurves)->Unit(benchmark::kMillisecond);

// The usual pass: a "Mix" move leaves every section curve as it was and rebuilds both totals
// (32 × 12 stages weighted into each), evaluated at 1024 points.
void BM_ParametricEqUpdateCurvesTotalsOnly(benchmark::State& state)
{
    ShownGraph g(1);
    int i = 0;
    for (auto _ : state) {
        g.model->mix.setRawValue(i++ % 2 ? 0.9f : 0.8f, ParameterSource::user);
        g.view->updateCurves();
        g.view->totalCurve(0)->computeCurve();
        g.view->totalCurve(1)->computeCurve();
    }
}
BENCHMARK(BM_ParametricEqUpdateCurvesTotalsOnly)->Unit(benchmark::kMillisecond);

void BM_ParametricEqFullRender(benchmark::State& state)
{
    ShownGraph g(float(state.range(0)));
    bench::timeRedrawnFullRenders(state, g);
}
BENCHMARK(BM_ParametricEqFullRender)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Rounds interleave the render of one change with a full render of everything redrawn.
template <typename Change>
void renderAfter(benchmark::State& state, Change change)
{
    ShownGraph g(float(state.range(0)));
    bench::timeRedrawnRenderRounds(state, g, [&](int i) {
        change(g, i);
        g.frame();
    });
}

void BM_ParametricEqRenderAfterSpectrumTick(benchmark::State& state)
{
    renderAfter(state, [](ShownGraph& g, int) { g.publish(768); });
}
BENCHMARK(BM_ParametricEqRenderAfterSpectrumTick)->Arg(1)->Arg(2)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

void BM_ParametricEqRenderAfterHover(benchmark::State& state)
{
    renderAfter(state, [](ShownGraph& g, int i) {
        const Point p = g.view->getHandle(12)->getPosition();
        const float x = ParametricEqView::marginLeft + p.x;
        const float y = ParametricEqView::marginTop + p.y;
        const float scale = g.ui->pixelScale(); // moves are in device pixels
        g.ui->mouseMoveTo((i % 2 ? x : x + 1) * scale, (i % 2 ? y : y - 40) * scale);
    });
}
BENCHMARK(BM_ParametricEqRenderAfterHover)->Arg(1)->Arg(2)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

// One UI tick's worth of 48 kHz frames: one analysis of both live displays.
void BM_ParametricEqSpectrumTick(benchmark::State& state)
{
    ShownGraph g(1);
    for (auto _ : state) {
        state.PauseTiming();
        g.publish(768);
        state.ResumeTiming();
        g.view->update();
    }
}
BENCHMARK(BM_ParametricEqSpectrumTick)->Unit(benchmark::kMicrosecond);

void BM_ParametricEqZoomDragStep(benchmark::State& state)
{
    ShownGraph g(1);
    auto tool = std::make_shared<ParametricEqZoomTool>();
    tool->setModel(g.model);
    tool->setView(g.view);
    auto commands = std::make_shared<CommandContainer>();
    commands->addCommand(tool->getCommand());
    tool->getCommand()->trigger();
    const float x = ParametricEqView::marginLeft + g.view->gridWidth() / 2;
    const float y = ParametricEqView::marginTop + g.view->gridHeight() / 2;
    g.ui->mouseMoveTo(x, y);
    g.ui->mouseDown(0);
    int i = 0;
    for (auto _ : state) {
        // In and out by turns, so no limit is reached.
        const float d = (i++ % 2) ? 0.0f : 4.0f;
        g.ui->mouseMoveTo(x + d, y - d / 2);
        g.frame();
        if (state.range(0) == 0)
            continue;
        for (int s = 0; s < 32; ++s)
            g.view->sectionCurve(s)->computeCurve();
        g.view->totalCurve(0)->computeCurve();
        g.view->totalCurve(1)->computeCurve();
    }
    g.ui->mouseUp(0);
}
// Argument 1: also the 34 curves over the new range, as the next paint computes them.
BENCHMARK(BM_ParametricEqZoomDragStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
