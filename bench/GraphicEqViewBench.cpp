// The graphic EQ curve view at 900 x 520 with four spectra, four curves and 62 handles:
// a full render (every component redrawn, as after a theme or scale change: nothing comes
// from a kept picture) against the render after one band change and after a hover change
// (each timed around the render alone, with the ratio to the full render of the same round),
// at backing scales 1 and 2; the whole window shown again with nothing changed; one curve
// refresh; and one spectrum tick at 192 kHz.
#include "engine/core/Parameter.h"
#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/platform/Resources.h"
#include "engine/registry/PluginInstance.h"
#include "engine/ui/toolkit/UI.h"
#include "products/graphiceq/GraphicEqModels.h"
#include "products/graphiceq/GraphicEqProduct.h"
#include "engine/ui/plot/BodePlot.h"
#include "products/graphiceq/ui/FilterHandle.h"
#include "products/graphiceq/ui/GraphicEqView.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace corvid;
using namespace corvid::graphiceq;
using Clock = std::chrono::steady_clock;

struct ShownView
{
    explicit ShownView(float scale, double sampleRate = 48000)
    {
#ifdef CORVID_BENCH_RESOURCES
        setenv("CORVID_RESOURCES_DIR", CORVID_BENCH_RESOURCES, 1);
        initResourceRoot();
#endif
        ui->setClock([this] { return now; });
        // What a frame leaves to repaint, as a window gathers it.
        ui->onDirtyRegion.connect(life, [this](const Region& r) { dirty.op(r, Region::Op::Union); });
        ui->root()->setFixedSize(900, 520);
        ui->setBackingScale(scale);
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
        frame();
        const ISize size = ui->pixelSizeRounded();
        surface = Surface::make(size.width, size.height);
        renderAll();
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
    void frame()
    {
        now += 16;
        ui->validate();
    }
    void renderAll()
    {
        dirty = Region();
        ui->render(surface->canvas(), Region(IRect::makeWH(surface->width(), surface->height())));
    }
    // Every component redrawn first, so each paints anew. The validation hands out the dirty
    // region without a tick (the clock stands), and the render covers it all.
    void redrawEverything()
    {
        redrawTree(*ui->root());
        ui->validate();
        dirty = Region();
    }
    static void redrawTree(UIComponent& c)
    {
        c.redraw();
        for (const auto& child : c.children())
            redrawTree(*child);
    }
    void renderDirty()
    {
        ui->render(surface->canvas(), dirty);
        dirty = Region();
    }

    uint32_t now = 1000;
    float phase = 0;
    Region dirty;
    std::shared_ptr<int> life = std::make_shared<int>(0);
    PluginInstance instance = createPluginInstance(HostContext{1, 1, 0});
    std::shared_ptr<GraphicEqEditorModel> model;
    std::shared_ptr<UI> ui = std::make_shared<UI>();
    std::shared_ptr<GraphicEqView> view = std::make_shared<GraphicEqView>();
    std::shared_ptr<Surface> surface;
};

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void BM_GraphicEqViewFullRender(benchmark::State& state)
{
    ShownView v(float(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        v.redrawEverything();
        state.ResumeTiming();
        v.renderAll();
        benchmark::DoNotOptimize(v.surface->pixels());
    }
}
BENCHMARK(BM_GraphicEqViewFullRender)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The whole window again with nothing changed (an expose): curves, spectra and handles come
// from their kept pictures.
void BM_GraphicEqViewExposeRender(benchmark::State& state)
{
    ShownView v(float(state.range(0)));
    for (auto _ : state) {
        v.renderAll();
        benchmark::DoNotOptimize(v.surface->pixels());
    }
}
BENCHMARK(BM_GraphicEqViewExposeRender)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Rounds interleave a full render with the render of one change; the counter is the ratio of
// the change's render to the full one. A fixed round count: each round's full render would
// otherwise multiply the rounds a short manual time asks for.
template <typename Change>
void renderAfter(benchmark::State& state, Change change)
{
    ShownView v(float(state.range(0)));
    double changed = 0, full = 0;
    int i = 0;
    for (auto _ : state) {
        change(v, i++);
        v.frame();
        auto start = Clock::now();
        v.renderDirty();
        benchmark::DoNotOptimize(v.surface->pixels());
        const double t = seconds(start);
        changed += t;
        state.SetIterationTime(t);
        v.redrawEverything();
        start = Clock::now();
        v.renderAll();
        full += seconds(start);
    }
    state.counters["ratio_to_full"] = full > 0 ? changed / full : 0;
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

} // namespace
