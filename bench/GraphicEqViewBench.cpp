// The graphic EQ curve view at 900 x 520 with four spectra, four curves and 62 handles:
// a full render (every component redrawn, as after a theme or scale change: nothing comes
// from a kept picture) against the render after one band change and after a hover change
// (each timed around the render alone, with the ratio to the full render of the same round),
// at backing scales 1 and 2; the whole window shown again with nothing changed; one curve
// refresh; one spectrum tick at 192 kHz; and the editing tools' moves: a sculpt and a pencil
// move (the band writes and the view's coalesced refresh in the next validation, without the
// paint) and a rubber-band move over all 62 handles.
#include "bench/ViewBenchRig.h"
#include "engine/control/UndoHandler.h"
#include "engine/core/Parameter.h"
#include "products/graphiceq/GraphicEqDesign.h"
#include "products/graphiceq/GraphicEqModels.h"
#include "products/graphiceq/GraphicEqProduct.h"
#include "engine/ui/plot/BodePlot.h"
#include "products/graphiceq/ui/FilterHandle.h"
#include "products/graphiceq/ui/GraphicEqBellTool.h"
#include "products/graphiceq/ui/GraphicEqBrushTool.h"
#include "products/graphiceq/ui/GraphicEqSelectTool.h"
#include "products/graphiceq/ui/GraphicEqView.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace corvid;
using namespace corvid::graphiceq;

struct ShownView : bench::ViewRig
{
    explicit ShownView(float scale, double sampleRate = 48000)
        : ViewRig(createPluginInstance(HostContext{1, 1, 0}), scale, 900, 520)
    {
        model = std::dynamic_pointer_cast<GraphicEqEditorModel>(instance.editorModel);
        model->mix.setRawValue(0.5f, ParameterSource::user); // the mix curves show too
        model->reference.mode.setRawValue(1, ParameterSource::user);
        for (int b = 0; b < 31; ++b) {
            model->bandsA[size_t(b)].gain.setRawValue(float(b % 7) - 3, ParameterSource::user);
            model->bandsB[size_t(b)].gain.setRawValue(float(b % 5) - 2, ParameterSource::user);
        }
        view->setFixedSize(900, 520);
        ui->root()->addChild(view);
        view->setModel(model);
        view->setSampleRate(sampleRate);
        publish(8192);
        show();
    }
    void publish(int frames)
    {
        std::vector<StereoFrame> data(static_cast<size_t>(frames));
        for (auto& f : data) {
            phase += 1;
            f = {std::sin(0.05f * phase) + 0.1f * std::sin(1.3f * phase), 0.5f * std::sin(0.21f * phase)};
        }
        model->spectrumStream->write(data.data(), frames);
        model->sidechainStream->write(data.data(), frames);
    }

    float phase = 0;
    std::shared_ptr<GraphicEqEditorModel> model;
    std::shared_ptr<GraphicEqView> view = std::make_shared<GraphicEqView>();
};

void BM_GraphicEqViewFullRender(benchmark::State& state)
{
    ShownView v(float(state.range(0)));
    bench::timeRedrawnFullRenders(state, v);
}
BENCHMARK(BM_GraphicEqViewFullRender)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The whole window again with nothing changed (an expose): curves, spectra and handles come
// from their kept pictures.
void BM_GraphicEqViewExposeRender(benchmark::State& state)
{
    ShownView v(float(state.range(0)));
    bench::timeRenders(state, v, [&] { v.renderAll(); });
}
BENCHMARK(BM_GraphicEqViewExposeRender)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Rounds interleave a full render with the render of one change; the counter is the ratio of
// the change's render to the full one. A fixed round count: each round's full render would
// otherwise multiply the rounds a short manual time asks for.
template <typename Change>
void renderAfter(benchmark::State& state, Change change)
{
    ShownView v(float(state.range(0)));
    bench::timeRedrawnRenderRounds(state, v, [&](int i) {
        change(v, i);
        v.frame();
    });
}

void BM_GraphicEqViewRenderAfterBandChange(benchmark::State& state)
{
    renderAfter(state, [](ShownView& v, int i) {
        v.model->bandsA[12].gain.setRawValue(i % 2 ? 4.0f : -4.0f, ParameterSource::user);
    });
}
BENCHMARK(BM_GraphicEqViewRenderAfterBandChange)->Arg(1)->Arg(2)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_GraphicEqViewRenderAfterHover(benchmark::State& state)
{
    renderAfter(state, [](ShownView& v, int i) {
        const auto handle = v.view->getHandle({0, 12});
        const float x = GraphicEqView::marginLeft + handle->margins().left + 9;
        const float y = GraphicEqView::marginTop + handle->margins().top + 9;
        const float s = v.ui->pixelScale();
        v.ui->mouseMoveTo((i % 2 ? x : x + 60) * s, y * s);
    });
}
BENCHMARK(BM_GraphicEqViewRenderAfterHover)->Arg(1)->Arg(2)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

// One curve refresh: two corrections, four designs, the curves recomputed at their paint.
void BM_GraphicEqViewCurveRefresh(benchmark::State& state)
{
    ShownView v(1);
    int i = 0;
    for (auto _ : state) {
        for (int b = 0; b < 31; ++b)
            v.model->bandsA[size_t(b)].gain.setRawValue(float((b + i) % 9) - 4, ParameterSource::user);
        ++i;
        v.frame();
        for (int row = 0; row < 2; ++row) {
            v.view->fullCurve(row)->computeCurve();
            v.view->mixCurve(row)->computeCurve();
        }
    }
    state.counters["refreshes"] = double(v.view->refreshCount());
}
BENCHMARK(BM_GraphicEqViewCurveRefresh)->Unit(benchmark::kMicrosecond);

// One UI tick's worth of 192 kHz frames on both streams: at most four analyses.
void BM_GraphicEqViewSpectrumTick192k(benchmark::State& state)
{
    ShownView v(1, 192000);
    const int perTick = 192000 * 16 / 1000;
    for (auto _ : state) {
        state.PauseTiming();
        v.publish(perTick);
        state.ResumeTiming();
        v.view->update();
    }
}
BENCHMARK(BM_GraphicEqViewSpectrumTick192k)->Unit(benchmark::kMicrosecond);

// A tool bound to a shown view at scale 1, active.
template <class Tool>
struct ToolOnView
{
    ToolOnView()
    {
        tool->setModel(v.model);
        tool->setView(v.view);
        tool->setUndoHandler(std::make_shared<UndoHandler>());
        tool->activate();
        v.frame();
    }
    MouseEvent event(int32_t type, int32_t button, Point plot = {}) const
    {
        const bool mods[3] = {false, false, false};
        return MouseEvent(type, 0, button, mods, nullptr, false, GraphicEqView::marginLeft + plot.x,
                          GraphicEqView::marginTop + plot.y, 0, 0);
    }
    void emit(EventSlot<MouseEvent&, GraphPoint>& slot, int32_t type, int32_t button, GraphPoint p, Point plot = {})
    {
        auto e = event(type, button, plot);
        slot.emit(e, p);
    }

    ShownView v{1};
    std::shared_ptr<Tool> tool = std::make_shared<Tool>();
};

// One move of a sculpt drag pressed on band 15 at Size 10 (31 exponentials, 62 writes), and
// the view's refresh in the next validation. Up and down by turns, so every band changes.
void BM_GraphicEqSculptMove(benchmark::State& state)
{
    ToolOnView<GraphicEqBellTool> t;
    t.tool->getSize()->setRawValue(10.0f, ParameterSource::user);
    const float f = graphicEqBandFrequency(15);
    t.emit(t.v.view->onPlotMouseMove(), MouseEvent::Move, MouseEvent::noButton, {f, 0});
    t.emit(t.v.view->onPlotMouseDown(), MouseEvent::Down, 0, {f, 0});
    const int64_t refreshes = t.v.view->refreshCount();
    int i = 0;
    for (auto _ : state) {
        t.emit(t.v.view->onPlotMouseMove(), MouseEvent::Move, MouseEvent::noButton, {f, i++ % 2 ? 1.0f : -1.0f});
        t.v.frame();
    }
    t.emit(t.v.view->onPlotMouseUp(), MouseEvent::Up, 0, {f, 0});
    state.counters["refreshes_per_move"] = double(t.v.view->refreshCount() - refreshes) / double(state.iterations());
}
BENCHMARK(BM_GraphicEqSculptMove)->Unit(benchmark::kMicrosecond);

// One move of a pencil stroke across the whole band range (the 992-point scan with every band
// covered and written), and the view's refresh in the next validation.
void BM_GraphicEqPencilMove(benchmark::State& state)
{
    ToolOnView<GraphicEqBrushTool> t;
    const GraphPoint low{bandPositionToFrequency(0), 0}, high{bandPositionToFrequency(30), 0};
    t.emit(t.v.view->onPlotMouseDown(), MouseEvent::Down, 0, low);
    const int64_t refreshes = t.v.view->refreshCount();
    int i = 0;
    for (auto _ : state) {
        // Three levels against two ends: no two strokes in a row lie on one line (a stroke
        // that redraws what is there writes nothing).
        const float gain = float(i % 3) * 2.0f - 2.0f;
        t.emit(t.v.view->onPlotMouseMove(), MouseEvent::Move, MouseEvent::noButton,
               {(i++ % 2 ? low : high).frequency, gain});
        t.v.frame();
    }
    t.emit(t.v.view->onPlotMouseUp(), MouseEvent::Up, 0, low);
    state.counters["refreshes_per_move"] = double(t.v.view->refreshCount() - refreshes) / double(state.iterations());
}
BENCHMARK(BM_GraphicEqPencilMove)->Unit(benchmark::kMicrosecond);

// One move of a rubber band from the plot's top left corner, by turns over all 62 handles and
// over none, with the validation that follows.
void BM_GraphicEqRubberBandMove(benchmark::State& state)
{
    ToolOnView<GraphicEqSelectTool> t;
    const Point corner{1, 1}, far{t.v.view->plotWidth() - 1, t.v.view->plotHeight() - 1};
    t.emit(t.v.view->onPlotMouseDown(), MouseEvent::Down, 0, {}, corner);
    int i = 0;
    for (auto _ : state) {
        const Point to = i++ % 2 ? Point{corner.x + 2, corner.y + 2} : far;
        t.emit(t.v.view->onPlotMouseMove(), MouseEvent::Move, MouseEvent::noButton, {}, to);
        t.v.frame();
    }
    t.emit(t.v.view->onPlotMouseUp(), MouseEvent::Up, 0, {}, corner);
}
BENCHMARK(BM_GraphicEqRubberBandMove)->Unit(benchmark::kMicrosecond);

} // namespace
