// The parametric EQ's editors with 32 active sections. Large window (950 x 600): a full render
// (every component redrawn) against the render after a meter reading or an Offset, Gain or Mix
// change, at backing scales 1 and 2. Compact panel: the curves' recomputation with 32 sections,
// one 2048-point spectrum analysis per tick, and the render after one knob change against its
// full render. And the large window's opening up to its first full paint.
#include "bench/BackdropPixelCheck.h"
#include "bench/EqualizerSections.h"
#include "bench/ViewBenchRig.h"
#include "engine/core/Parameter.h"
#include "engine/ui/widgets/WindowSizeHandler.h"
#include "products/equalizer/EqualizerController.h"
#include "products/equalizer/EqualizerEditorModel.h"
#include "products/equalizer/EqualizerProduct.h"
#include "products/equalizer/editor/UIEqualizer.h"
#include "products/equalizer/editor/ParametricEqView.h"
#include "products/equalizer/editor/ParametricEqWorkspace.h"
#include "products/equalizer/editor/UIEqualizerLarge.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace corvid;
using namespace corvid::equalizer;

void activateAll(EqualizerEditorModel& model) { bench::activateSections(model, 32); }

struct ShownLarge : bench::ViewRig
{
    explicit ShownLarge(float scale)
        : ViewRig(createPluginInstance(HostContext{1, 1, 0}), scale, UIEqualizerLarge::width, UIEqualizerLarge::height)
    {
        auto controller = std::dynamic_pointer_cast<EqualizerController>(instance.controller);
        model = controller->editorModel;
        model->setSampleRate(48000);
        activateAll(*model);
        window = std::make_shared<UIEqualizerLarge>(
            controller, std::make_shared<WindowSizeHandler>(controller->getSettings(), L""));
        window->setMargins(0);
        ui->root()->addChild(window);
        for (int i = 0; i < 20; ++i)
            frame();
        show();
    }
    std::shared_ptr<EqualizerEditorModel> model;
    std::shared_ptr<UIEqualizerLarge> window;
};

void BM_ParametricEqLargeFullRender(benchmark::State& state)
{
    ShownLarge g(float(state.range(0)));
    bench::timeRedrawnFullRenders(state, g);
}
BENCHMARK(BM_ParametricEqLargeFullRender)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// One change of the large window: 0 a meter reading, 1 the Offset knob, 2 Gain, 3 Mix.
void changeLarge(EqualizerEditorModel& m, int64_t what, int i)
{
    const bool odd = i % 2 != 0;
    switch (what) {
    case 0:
        m.msLeft.setRawValue(odd ? 0.25f : 0.5f, ParameterSource::host);
        m.peakLeft.setRawValue(odd ? 0.5f : 0.7f, ParameterSource::host);
        break;
    case 1:
        m.offset.setRawValue(odd ? 1.0f : 2.0f, ParameterSource::host);
        break;
    case 2:
        m.gain.setRawValue(odd ? -1.0f : -2.0f, ParameterSource::host);
        break;
    default:
        m.mix.setRawValue(odd ? 0.9f : 0.8f, ParameterSource::host);
    }
}

// Rounds of one change against a full render. With fullOnly the change's repaint is dropped,
// so that under callgrind the difference of the two runs is the change's renders:
//   valgrind --tool=callgrind --toggle-collect='corvid::UI::render*' build/release/bench/corvid_bench
//     --benchmark_filter='BM_ParametricEqLargeRenderAfterChange/1/1/'
// then BM_ParametricEqLargeFullRenderRounds/1/1/: (first - second) / second is the ratio.
void largeRounds(benchmark::State& state, bool fullOnly)
{
    ShownLarge g(float(state.range(0)));
    const int64_t what = state.range(1);
    bench::timeRenderRounds(
        state, g,
        [&](int i) {
            changeLarge(*g.model, what, i);
            g.frame();
        },
        [&] { g.renderAll(); }, fullOnly, [&] { g.redrawEverything(); });
}

void BM_ParametricEqLargeRenderAfterChange(benchmark::State& state) { largeRounds(state, false); }
BENCHMARK(BM_ParametricEqLargeRenderAfterChange)
    ->ArgsProduct({{1, 2}, {0, 1, 2, 3}})
    ->Iterations(12)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
void BM_ParametricEqLargeFullRenderRounds(benchmark::State& state) { largeRounds(state, true); }
BENCHMARK(BM_ParametricEqLargeFullRenderRounds)
    ->ArgsProduct({{1, 2}, {0, 1, 2, 3}})
    ->Iterations(12)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The renders of those changes, with what lies under the total curves copied back, against
// full renders without it: differing_pixels must be 0.
void BM_ParametricEqLargeChangePixels(benchmark::State& state)
{
    ShownLarge g(float(state.range(0)));
    const int64_t what = state.range(1);
    auto* totals = g.window->workspace()->view()->totalCurve(0)->parent().get();
    bench::checkChangePixels(state, g, {totals}, [&](int i) {
        changeLarge(*g.model, what, i);
        g.frame();
    });
}
BENCHMARK(BM_ParametricEqLargeChangePixels)->ArgsProduct({{1, 2}, {0, 1, 2, 3}})->Iterations(4);

// Opening the large window on a made instance, first and later openings.
void BM_ParametricEqLargeOpen(benchmark::State& state)
{
    bench::timeLargeWindowOpens<UIEqualizerLarge, EqualizerController>(state, createPluginInstance, [](EqualizerController& controller) {
        controller.editorModel->setSampleRate(48000);
        activateAll(*controller.editorModel);
    });
}
BENCHMARK(BM_ParametricEqLargeOpen)->Arg(1)->Arg(2)->Iterations(6)->Unit(benchmark::kMillisecond);

// The first frame after a newly opened window's first paint in which one section changes (its
// gain, as a drag would), rendered: what the opening left for later is paid here. first_ms is
// the first window of the process, later_ms the median of the others.
void BM_ParametricEqLargeFirstSectionChange(benchmark::State& state)
{
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        ShownLarge g(float(state.range(0)));
        state.ResumeTiming();
        const auto start = bench::ViewClock::now();
        g.model->sections[5].gain.setRawValue(2.5f, ParameterSource::user);
        g.frame();
        g.renderDirty();
        benchmark::DoNotOptimize(g.surface->pixels());
        times.push_back(bench::secondsSince(start) * 1000);
    }
    bench::countFirstAndMedian(state, times, "first_ms", "later_ms");
}
BENCHMARK(BM_ParametricEqLargeFirstSectionChange)->Arg(1)->Arg(2)->Iterations(6)->Unit(benchmark::kMillisecond);

struct ShownCompact : bench::ViewRig
{
    explicit ShownCompact(float scale) : ViewRig(createPluginInstance(HostContext{3, 1, 0}), scale, 157, 300)
    {
        model = std::dynamic_pointer_cast<EqualizerEditorModel>(instance.editorModel);
        model->setSampleRate(48000);
        activateAll(*model);
        panel = std::make_shared<UIEqualizer>(instance.controller);
        panel->populate();
        ui->root()->addChild(panel);
        for (int i = 0; i < 5; ++i)
            frame();
        show();
    }
    std::shared_ptr<EqualizerEditorModel> model;
    std::shared_ptr<UIEqualizer> panel;
};

void BM_ParametricEqCompactCurves(benchmark::State& state)
{
    ShownCompact g(1);
    for (auto _ : state)
        g.panel->updateBodePlots();
}
BENCHMARK(BM_ParametricEqCompactCurves)->Unit(benchmark::kMillisecond);

void BM_ParametricEqCompactSpectrumTick(benchmark::State& state)
{
    ShownCompact g(1);
    std::vector<float> block(600);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = std::sin(0.05f * float(i));
    for (auto _ : state) {
        state.PauseTiming();
        g.model->monoStream->write(block.data(), int(block.size()));
        state.ResumeTiming();
        benchmark::DoNotOptimize(g.panel->feedSpectrum());
        state.PauseTiming();
        std::vector<float> rest(1024);
        g.model->monoStream->read(rest.data(), int(rest.size()));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ParametricEqCompactSpectrumTick)->Unit(benchmark::kMicrosecond);

void compactRounds(benchmark::State& state, bool fullOnly)
{
    ShownCompact g(float(state.range(0)));
    bench::timeRenderRounds(
        state, g,
        [&](int i) {
            g.model->gain.setRawValue(i % 2 ? -1.0f : -2.0f, ParameterSource::host);
            g.frame();
        },
        [&] { g.renderAll(); }, fullOnly, [&] { g.redrawEverything(); });
}

void BM_ParametricEqCompactRenderAfterKnob(benchmark::State& state) { compactRounds(state, false); }
BENCHMARK(BM_ParametricEqCompactRenderAfterKnob)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(40)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
void BM_ParametricEqCompactFullRenderKnobRounds(benchmark::State& state) { compactRounds(state, true); }
BENCHMARK(BM_ParametricEqCompactFullRenderKnobRounds)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(40)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
