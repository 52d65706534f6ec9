// The parametric EQ's filter lane, open, 200 x 600, with 32 active sections: a full render
// (every component redrawn) against the render after one knob change of a shown panel (timed
// around the render alone, with the ratio to the full render of the same round), at backing
// scales 1 and 2; the rebuild after every Sort Order changed (one validation pass, with the
// rebuilds it ran counted; the panels are kept and reordered); the build of 32 new panels;
// and one step of the reveal blink.
#include "bench/ViewBenchRig.h"
#include "engine/core/Parameter.h"
#include "products/equalizer/EqualizerEditorModel.h"
#include "products/equalizer/EqualizerProduct.h"
#include "products/equalizer/editor/FilterLane.h"
#include "products/equalizer/editor/ParametricEqView.h"
#include "products/equalizer/editor/UIFilterSection.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

using namespace corvid;
using namespace corvid::equalizer;
using S = FilterSectionConstants;

struct ShownLane : bench::ViewRig
{
    explicit ShownLane(float scale) : ViewRig(createPluginInstance(HostContext{1, 1, 0}), scale, 200, 600)
    {
        model = std::dynamic_pointer_cast<EqualizerEditorModel>(instance.editorModel);
        for (int s = 0; s < 32; ++s) {
            auto& p = model->sections[size_t(s)];
            p.type.setRawValue(static_cast<S::Type>(s % S::typeCount), ParameterSource::user);
            p.rollOff.setRawValue(static_cast<S::Order>(s % S::orderCount), ParameterSource::user);
            p.cutoff.setRawValue(25.0f * std::exp2(float(s) * 0.3f), ParameterSource::user);
            p.gain.setRawValue(float(s % 9) - 4.0f, ParameterSource::user);
            p.stereo.setRawValue(static_cast<S::StereoMode>(s % 3), ParameterSource::user);
            p.sortOrder.setRawValue(32 - s, ParameterSource::user);
            p.active.setRawValue(true, ParameterSource::user);
        }
        view->setModel(model);
        lane = std::make_shared<FilterLane>(view, model);
        lane->setMarginLeft(0);
        lane->setMarginTop(0);
        lane->setFixedHeight(600);
        ui->root()->addChild(lane);
        lane->setExpanded(true);
        for (int i = 0; i < 80; ++i)
            frame(); // opened, and past the first second's blink
        show();
    }

    std::shared_ptr<EqualizerEditorModel> model;
    std::shared_ptr<ParametricEqView> view = std::make_shared<ParametricEqView>();
    std::shared_ptr<FilterLane> lane;
};

void BM_FilterLaneFullRender(benchmark::State& state)
{
    ShownLane g(float(state.range(0)));
    bench::timeRedrawnFullRenders(state, g);
}
BENCHMARK(BM_FilterLaneFullRender)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The cutoff of the top panel's section moves: its knob and caption repaint. The second
// argument 1 drops the change's repaint instead (for callgrind: the difference of the two
// runs' instructions is what the change's renders cost).
void BM_FilterLaneRenderAfterKnobChange(benchmark::State& state)
{
    ShownLane g(float(state.range(0)));
    const int top = g.lane->panels().front()->tag;
    auto& cutoff = g.model->sections[size_t(top)].cutoff;
    bench::timeRenderRounds(
        state, g,
        [&](int i) {
            cutoff.setRawValue(i % 2 ? 1000.0f : 1100.0f, ParameterSource::host);
            g.frame();
        },
        [&] { g.renderAll(); }, state.range(1) != 0, [&] { g.redrawEverything(); });
}
BENCHMARK(BM_FilterLaneRenderAfterKnobChange)
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({1, 1})
    ->Args({2, 1})
    ->UseManualTime()
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);

// Every Sort Order changed at once: one validation pass, one rebuild of the 32 panels.
void BM_FilterLaneRebuild32(benchmark::State& state)
{
    ShownLane g(float(state.range(0)));
    const int64_t before = g.lane->rebuildCount();
    int64_t passes = 0;
    for (auto _ : state) {
        for (int s = 0; s < 32; ++s) {
            auto& order = g.model->sections[size_t(s)].sortOrder;
            order.setRawValue(order.value == 32 - s ? s + 1 : 32 - s, ParameterSource::user);
        }
        g.ui->validate(); // the clock stands: the pass alone, no tick
        ++passes;
    }
    state.counters["rebuilds_per_pass"] = double(g.lane->rebuildCount() - before) / double(passes);
}
BENCHMARK(BM_FilterLaneRebuild32)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// All 32 sections activated at once into an empty lane: one pass builds 32 new panels (the
// lane opening on a full equaliser). Their removal runs untimed.
void BM_FilterLaneBuild32(benchmark::State& state)
{
    ShownLane g(float(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& section : g.model->sections)
            section.active.setRawValue(false, ParameterSource::user);
        g.ui->validate();
        state.ResumeTiming();
        for (auto& section : g.model->sections)
            section.active.setRawValue(true, ParameterSource::user);
        g.ui->validate();
    }
}
BENCHMARK(BM_FilterLaneBuild32)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// One tick of a reveal's blink with the panel shown: the layer paints switch, nothing else.
void BM_FilterLaneBlinkStep(benchmark::State& state)
{
    ShownLane g(float(state.range(0)));
    g.view->addToSelection(g.lane->panels().front()->tag);
    int i = 0;
    for (auto _ : state) {
        g.lane->revealSelection();
        g.now += (i++ % 2) ? 250 : 50; // lit, then unlit
        g.ui->validate();
        g.renderDirty();
        benchmark::DoNotOptimize(g.surface->pixels());
    }
}
BENCHMARK(BM_FilterLaneBlinkStep)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
