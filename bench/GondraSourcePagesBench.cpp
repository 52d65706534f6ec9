// The multiband host's LFO and envelope pages (599 x 120): a full render of each page; the
// render after one control change (the rate, a shape button, the phase knob, the depth) and
// after a plotter tick with new data, each timed around the render alone with the ratio to the
// full render of the page in the same round; an update tick without data; each plotter's paint
// alone. At backing scales 1 and 2.
#include "bench/ViewBenchRig.h"
#include "engine/core/Parameter.h"
#include "engine/gfx/Canvas.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/gondra/GondraProduct.h"
#include "products/gondra/ui/SourcePageLayouts.h"
#include "products/modular/ui/SourcePlotters.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace corvid;
using namespace corvid::gondra;

struct ShownPage : bench::ViewRig
{
    ShownPage(float scale, bool envelope) : ViewRig(createPluginInstance(HostContext{1, 1, 0}), scale, 599, 120)
    {
        model = std::dynamic_pointer_cast<GondraEditorModel>(instance.editorModel);
        if (envelope) {
            auto p = std::make_shared<modular::EnvelopeArea>(model->share(&model->envelopes[0]), envelopeAreaLayout());
            plotter = p->plotter();
            page = p;
        } else {
            auto p = std::make_shared<modular::LfoArea>(model->share(&model->lfos[0]), lfoAreaLayout());
            plotter = p->plotter();
            page = p;
        }
        page->setFixedSize(599, 120);
        ui->root()->addChild(page);
        stream = envelope ? model->envelopes[0].plot.get() : model->lfos[0].plot.get();
        feed(375);
        frame();
        feed(375);
        // Until the plotter has taken everything and the page has settled.
        for (int i = 0; i < 100 || stream->available() > 0; ++i)
            frame();
        makeSurface();
        renderAll();
    }
    // Pairs as a source publishes them, a slow wave.
    void feed(int pairs)
    {
        float values[2 * 375];
        for (int i = 0; i < pairs; ++i) {
            const float v = 0.5f + 0.4f * std::sin(0.02f * float(written++));
            values[2 * i] = v;
            values[2 * i + 1] = 1.0f - v;
        }
        stream->write(values, 2 * pairs);
    }

    int written = 0;
    // A frame long enough to be a UI tick, where the plotters poll their streams: of 16 ms
    // frames only every other one ticks, and half the rounds would render nothing.
    void tick() { frame(UI::tickInterval + 1); }

    std::shared_ptr<GondraEditorModel> model;
    std::shared_ptr<UIComponent> page;
    std::shared_ptr<UIComponent> plotter;
    modular::SourcePlot* stream = nullptr;
};

void BM_GondraSourcePageFullRender(benchmark::State& state)
{
    ShownPage p(float(state.range(0)), state.range(1) != 0);
    bench::timeRenders(state, p, [&] { p.renderAll(); });
}
BENCHMARK(BM_GondraSourcePageFullRender)->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

// Rounds interleave the render of one change with a full render of the page.
template <typename Change>
void renderAfter(benchmark::State& state, bool envelope, Change change, bool fullOnly = false)
{
    ShownPage p(float(state.range(0)), envelope);
    double dirtyShare = 0;
    int rounds = 0;
    bench::timeRenderRounds(
        state, p,
        [&](int i) {
            change(p, i);
            p.tick();
            const IRect d = p.dirty.bounds();
            dirtyShare += double(d.width()) * double(d.height()) / (double(p.surface->width()) * p.surface->height());
            rounds = i + 1;
        },
        [&] { p.renderAll(); }, fullOnly);
    // How much of the page the change's repaint covers (bounds of the dirty region).
    state.counters["dirty_share"] = rounds > 0 ? dirtyShare / rounds : 0;
}

void rateChange(ShownPage& p, int i) { p.model->lfos[0].rate.setNormalised(i % 2 ? 0.6f : 0.4f, ParameterSource::host); }
void shapeChange(ShownPage& p, int i) { p.model->lfos[0].shape.setRawValue(i % 2 ? 1 : 2, ParameterSource::host); }
void phaseChange(ShownPage& p, int i) { p.model->lfos[0].phase.setRawValue(i % 2 ? 0.2f : -0.2f, ParameterSource::host); }
void plotTick(ShownPage& p, int) { p.feed(4); }

void BM_GondraLfoPageRenderAfterRate(benchmark::State& state) { renderAfter(state, false, rateChange); }
void BM_GondraLfoPageRenderAfterShape(benchmark::State& state) { renderAfter(state, false, shapeChange); }
void BM_GondraLfoPageRenderAfterPhase(benchmark::State& state) { renderAfter(state, false, phaseChange); }
void BM_GondraLfoPageRenderAfterPlotTick(benchmark::State& state) { renderAfter(state, false, plotTick); }
void BM_GondraEnvelopePageRenderAfterPlotTick(benchmark::State& state) { renderAfter(state, true, plotTick); }
void BM_GondraLfoPageFullRenderRounds(benchmark::State& state) { renderAfter(state, false, rateChange, true); }
// The plot ticks' rounds without their renders: under callgrind, the difference to the rounds
// above is what a tick's render costs.
void BM_GondraLfoPagePlotTickFullRenderRounds(benchmark::State& state) { renderAfter(state, false, plotTick, true); }
void BM_GondraEnvelopePagePlotTickFullRenderRounds(benchmark::State& state) { renderAfter(state, true, plotTick, true); }
BENCHMARK(BM_GondraLfoPageRenderAfterRate)->Arg(1)->Arg(2)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GondraLfoPageRenderAfterShape)->Arg(1)->Arg(2)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GondraLfoPageRenderAfterPhase)->Arg(1)->Arg(2)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GondraLfoPageRenderAfterPlotTick)->Arg(1)->Arg(2)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GondraEnvelopePageRenderAfterPlotTick)->Arg(1)->Arg(2)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GondraLfoPageFullRenderRounds)->Arg(1)->Arg(2)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GondraLfoPagePlotTickFullRenderRounds)->Arg(1)->Arg(2)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GondraEnvelopePagePlotTickFullRenderRounds)->Arg(1)->Arg(2)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

// A tick that finds no data: the plotters' polls and nothing to render.
void BM_GondraSourcePageIdleTick(benchmark::State& state)
{
    ShownPage p(1, state.range(0) != 0);
    p.dirty = Region();
    for (auto _ : state) {
        p.tick();
        benchmark::DoNotOptimize(p.dirty.isEmpty());
    }
    state.counters["repainted"] = p.dirty.isEmpty() ? 0 : 1;
}
BENCHMARK(BM_GondraSourcePageIdleTick)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

// One plotter's paint at its page size, drawn into a surface of its own.
void BM_GondraPlotterPaint(benchmark::State& state)
{
    const float scale = float(state.range(0));
    ShownPage p(scale, state.range(1) != 0);
    const SizeF size = p.plotter->size();
    auto surface = Surface::make(int32_t(std::ceil(size.width * scale)), int32_t(std::ceil(size.height * scale)));
    surface->canvas().scale(scale, scale);
    for (auto _ : state) {
        p.plotter->paint(surface->canvas());
        benchmark::DoNotOptimize(surface->pixels());
    }
}
BENCHMARK(BM_GondraPlotterPaint)->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);

} // namespace
