// The small modular host's views. The large view (695 x 650): a full render with every
// component redrawn, lanes on and all lanes off (the colour-matrix layers); the render after
// one lane-footer knob change, timed around the render alone with its ratio to the full render
// of the same round; a routing switch's re-layout (the change and the validation that moves
// the lanes and retitles them); and the paints of a settled view over 100 ticks with the lane
// meters moving as with audio running (counters: ticks that painted, and the painted area
// outside the lane headers). The compact panel as a module of a modular host, through the
// hosted-panel path: the full render, the render after one macro knob change (ratio to the
// full render) and its paints over 100 ticks without model changes. At backing scales 1 and 2.
#include "bench/HostedCompactRig.h"
#include "bench/ViewBenchRig.h"
#include "engine/core/Parameter.h"
#include "engine/core/model/TipletFactory.h"
#include "engine/gfx/Surface.h"
#include "engine/hosting/TipletInstanceImpl.h"
#include "engine/ui/editor/Editor.h"
#include "engine/ui/modules/UITipletProxy.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/WindowSizeHandler.h"
#include "products/hostproxy/HostProxyModels.h"
#include "products/modular/ui/LaneViews.h"
#include "products/modular/ui/ModulationTabs.h"
#include "products/quenta/QuentaController.h"
#include "products/quenta/QuentaEditorModel.h"
#include "products/quenta/QuentaProduct.h"
#include "products/quenta/ui/UIQuentaLarge.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace {

using namespace corvid;
using namespace corvid::quenta;

struct ShownLarge : bench::ViewRig
{
    explicit ShownLarge(float scale, bool lanesOff = false)
        : ViewRig(createPluginInstance(HostContext{1, 1, 0}), scale, UIQuentaLarge::width, 650)
    {
        model = std::dynamic_pointer_cast<QuentaEditorModel>(instance.editorModel);
        model->setSampleRate(48000);
        if (lanesOff)
            for (auto& lane : model->lanes)
                lane.enabled.setRawValue(0, ParameterSource::user);
        auto controller = std::dynamic_pointer_cast<QuentaController>(instance.controller);
        view = std::make_shared<UIQuentaLarge>(controller, std::make_shared<WindowSizeHandler>(nullptr, L""));
        view->setMargins(0);
        ui->root()->addChild(view);
        frame();
        makeSurface();
        // Past the fades the views start with.
        for (int n = 0; n < 60; ++n) {
            frame();
            renderAll();
        }
    }
    // The lane meters as the processor moves them while audio plays.
    void meters(int tick)
    {
        for (size_t k = 0; k < model->lanes.size(); ++k)
            model->lanes[k].vuLevel.setRawValue(0.05f + 0.04f * std::sin(0.3f * float(tick) + float(k)),
                                                ParameterSource::host);
    }

    std::shared_ptr<QuentaEditorModel> model;
    std::shared_ptr<UIQuentaLarge> view;
};

void BM_QuentaLargeViewFullRender(benchmark::State& state)
{
    ShownLarge v(float(state.range(0)), state.range(1) != 0);
    bench::timeRedrawnFullRenders(state, v);
}
BENCHMARK(BM_QuentaLargeViewFullRender)->Args({1, 0})->Args({2, 0})->Args({1, 1})->Args({2, 1})->Unit(benchmark::kMillisecond);

void footerKnob(ShownLarge& v, int i) { v.model->lanes[2].gain.setNormalised(i % 2 ? 0.6f : 0.4f, ParameterSource::user); }

// The ratio counter is the footer knob's repaint over the full render of the same round. The
// second form drops the change's repaint: under callgrind, the instructions of the first less
// those of the second are the knob's renders.
void renderAfterFooterKnob(benchmark::State& state, bool fullOnly)
{
    ShownLarge v(float(state.range(0)));
    bench::timeRenderRounds(
        state, v,
        [&](int i) {
            footerKnob(v, i);
            v.frame();
        },
        [&] { v.renderAll(); }, fullOnly, [&] { v.redrawEverything(); });
}
void BM_QuentaLargeViewRenderAfterFooterKnob(benchmark::State& state) { renderAfterFooterKnob(state, false); }
BENCHMARK(BM_QuentaLargeViewRenderAfterFooterKnob)->Arg(1)->Arg(2)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);
void BM_QuentaLargeViewFullRenderFooterRounds(benchmark::State& state) { renderAfterFooterKnob(state, true); }
BENCHMARK(BM_QuentaLargeViewFullRenderFooterRounds)->Arg(1)->Arg(2)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

// A routing switch flipped: the parameter's change (lanes moved, headers retitled) and the
// validation that lays the lanes area out again. The repaint is not part of it.
void BM_QuentaLargeViewRoutingRelayout(benchmark::State& state)
{
    ShownLarge v(float(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        v.model->switches[1].setRawValue(i++ % 2 ? 0 : 1, ParameterSource::user);
        v.ui->validate();
        state.PauseTiming();
        v.renderDirty();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_QuentaLargeViewRoutingRelayout)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// A settled view over 100 ticks of 16 ms with the lane meters moving: the ticks that asked for
// a repaint, and the share of the window's area they asked for outside the lane headers
// (which hold the meters). Hidden pages and everything else should ask for nothing.
void BM_QuentaLargeViewIdlePaints(benchmark::State& state)
{
    ShownLarge v(1);
    for (int n = 0; n < 200; ++n) {
        v.meters(n);
        v.frame();
        v.renderDirty();
    }
    Region headers;
    for (int k = 0; k < 4; ++k) {
        const Rect b = v.view->lane(k).header->boundsInWindow();
        headers.op(IRect{int32_t(std::floor(b.left)), int32_t(std::floor(b.top)), int32_t(std::ceil(b.right)),
                         int32_t(std::ceil(b.bottom))},
                   Region::Op::Union);
    }
    int64_t repaints = 0;
    double outside = 0;
    int tick = 200;
    for (auto _ : state) {
        for (int n = 0; n < 100; ++n) {
            v.meters(tick++);
            v.frame();
            if (!v.dirty.isEmpty()) {
                ++repaints;
                Region rest = v.dirty;
                rest.op(headers, Region::Op::Difference);
                for (const IRect& r : rest.rects())
                    outside += double(r.width()) * double(r.height());
            }
            v.renderDirty();
        }
    }
    state.counters["repaints_per_100_ticks"] = double(repaints) / double(state.iterations());
    state.counters["area_outside_headers"] = outside / double(state.iterations()) / (695.0 * 650.0);
}
BENCHMARK(BM_QuentaLargeViewIdlePaints)->Iterations(3)->Unit(benchmark::kMillisecond);

// ---- compact panel ----

struct HostedCompact : bench::HostedCompactRig<QuentaEditorModel>
{
    // Two named macros assigned to lane gains: the panel shows their knobs.
    explicit HostedCompact(float scale)
        : HostedCompactRig(kProductId, scale, [](QuentaEditorModel& m) {
              for (const int macro : {0, 3}) {
                  m.macros[size_t(macro)].persistentName.setName(macro ? L"Drive" : L"Tone", ParameterSource::user);
                  m.addModulation(modular::ownSourceId(m.macros[size_t(macro)].source),
                                  {ModulationOwner::self, static_cast<uint16_t>(m.lanes[size_t(macro)].gain.index)});
              }
          })
    {
    }
};

using bench::secondsSince;

void BM_QuentaCompactFullRender(benchmark::State& state)
{
    HostedCompact c(float(state.range(0)));
    for (auto _ : state) {
        c.renderFull();
        benchmark::DoNotOptimize(c.surface->pixels());
    }
}
BENCHMARK(BM_QuentaCompactFullRender)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The two renders of a round, apart for callgrind: the instructions of one render of each are
//   valgrind --tool=callgrind --toggle-collect='*quentaCompactChangedRender*' (or
//   '*quentaCompactFullRender*') build/release/bench/corvid_bench
//   --benchmark_filter='BM_QuentaCompactRenderAfterMacroKnob/1/'
// over the round count.
[[gnu::noinline]] void quentaCompactChangedRender(HostedCompact& c) { c.renderChanged(); }
[[gnu::noinline]] void quentaCompactFullRender(HostedCompact& c) { c.renderFull(); }

// Each round: the macro knob's change and the module's validation (untimed), the render of
// what changed (timed), then a full render (timed apart) for the ratio.
void BM_QuentaCompactRenderAfterMacroKnob(benchmark::State& state)
{
    HostedCompact c(float(state.range(0)));
    double changed = 0, full = 0;
    int i = 0;
    for (auto _ : state) {
        c.proxyModel->macros[3].value.setNormalised(i++ % 2 ? 0.6f : 0.4f, ParameterSource::host);
        c.bridge->update();
        auto start = std::chrono::steady_clock::now();
        quentaCompactChangedRender(c);
        const double t = secondsSince(start);
        changed += t;
        state.SetIterationTime(t);
        start = std::chrono::steady_clock::now();
        quentaCompactFullRender(c);
        full += secondsSince(start);
        benchmark::DoNotOptimize(c.surface->pixels());
    }
    state.counters["ratio"] = full > 0 ? changed / full : 0;
}
BENCHMARK(BM_QuentaCompactRenderAfterMacroKnob)->Arg(1)->Arg(2)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

// 100 ticks of the module's validation with no model change: the ticks after which the
// panel had something to render.
void BM_QuentaCompactIdlePaints(benchmark::State& state)
{
    HostedCompact c(1);
    for (int n = 0; n < 50; ++n) {
        c.bridge->update();
        c.renderChanged();
    }
    // What the panel's own window asks to have repainted.
    const auto& editor = c.instance->moduleEditor();
    bool dirty = false;
    const auto life = std::make_shared<int>(0);
    editor->ui->onDirtyRegion.connect(life, [&](const Region& r) { dirty = dirty || !r.isEmpty(); });
    int64_t repaints = 0;
    for (auto _ : state) {
        for (int n = 0; n < 100; ++n) {
            dirty = false;
            c.bridge->update();
            if (dirty)
                ++repaints;
            c.renderChanged();
        }
    }
    state.counters["repaints_per_100_ticks"] = double(repaints) / double(state.iterations());
}
BENCHMARK(BM_QuentaCompactIdlePaints)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
