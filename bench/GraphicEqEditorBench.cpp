// The graphic EQ's editors with both band sets shaped. Large window (950 x 600): a full render
// (every component redrawn) against the render after a meter reading or a Gain or Mix change,
// at backing scales 1 and 2. Compact panel: the curves' redesign, one 2048-point spectrum
// analysis per tick, and the render after a Mix change (both curves move) against its full
// render. And the large window's opening up to its first full paint.
#include "bench/BackdropPixelCheck.h"
#include "bench/ViewBenchRig.h"
#include "engine/core/Parameter.h"
#include "engine/ui/plot/BodePlot.h"
#include "engine/ui/widgets/WindowSizeHandler.h"
#include "products/graphiceq/GraphicEqController.h"
#include "products/graphiceq/GraphicEqModels.h"
#include "products/graphiceq/GraphicEqProduct.h"
#include "products/graphiceq/ui/UIGraphicEq.h"
#include "products/graphiceq/ui/GraphicEqWorkspace.h"
#include "products/graphiceq/ui/UIGraphicEqLarge.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace corvid;
using namespace corvid::graphiceq;

void shapeBands(GraphicEqEditorModel& model)
{
    for (size_t b = 0; b < 31; ++b) {
        model.bandsA[b].gain.setRawValue(6.0f * std::sin(0.4f * float(b)), ParameterSource::user);
        model.bandsB[b].gain.setRawValue(-4.0f * std::cos(0.3f * float(b)), ParameterSource::user);
    }
}

struct ShownLarge : bench::ViewRig
{
    explicit ShownLarge(float scale)
        : ViewRig(createPluginInstance(HostContext{1, 1, 0}), scale, UIGraphicEqLarge::width, UIGraphicEqLarge::height)
    {
        auto controller = std::dynamic_pointer_cast<GraphicEqController>(instance.controller);
        model = controller->graphicEqModel;
        model->setSampleRate(48000);
        shapeBands(*model);
        window = std::make_shared<UIGraphicEqLarge>(
            controller, std::make_shared<WindowSizeHandler>(controller->getSettings(), L""));
        window->setMargins(0);
        ui->root()->addChild(window);
        for (int i = 0; i < 20; ++i)
            frame();
        show();
    }
    std::shared_ptr<GraphicEqEditorModel> model;
    std::shared_ptr<UIGraphicEqLarge> window;
};

void BM_GraphicEqLargeFullRender(benchmark::State& state)
{
    ShownLarge g(float(state.range(0)));
    bench::timeRedrawnFullRenders(state, g);
}
BENCHMARK(BM_GraphicEqLargeFullRender)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// One change of the large window: 0 a meter reading, 1 Gain, 2 Mix.
void changeLarge(GraphicEqEditorModel& m, int64_t what, int i)
{
    const bool odd = i % 2 != 0;
    switch (what) {
    case 0:
        m.msLeft.setRawValue(odd ? 0.25f : 0.5f, ParameterSource::host);
        m.peakLeft.setRawValue(odd ? 0.5f : 0.7f, ParameterSource::host);
        break;
    case 1:
        m.gain.setRawValue(odd ? -1.0f : -2.0f, ParameterSource::host);
        break;
    default:
        m.mix.setRawValue(odd ? 0.9f : 0.8f, ParameterSource::host);
    }
}

// Rounds of one change against a full render. With fullOnly the change's repaint is dropped,
// so that under callgrind the difference of the two runs is the change's renders:
//   valgrind --tool=callgrind --toggle-collect='corvid::UI::render*' build/release/bench/corvid_bench
//     --benchmark_filter='BM_GraphicEqLargeRenderAfterChange/1/2/'
// then BM_GraphicEqLargeFullRenderRounds/1/2/: (first - second) / second is the ratio.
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
    state.counters["backdrop_restores"] = double(backdropRestores(*g.ui));
    state.counters["backdrop_copies"] = double(backdropCopies(*g.ui));
}

void BM_GraphicEqLargeRenderAfterChange(benchmark::State& state) { largeRounds(state, false); }
BENCHMARK(BM_GraphicEqLargeRenderAfterChange)
    ->ArgsProduct({{1, 2}, {0, 1, 2}})
    ->Iterations(40)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
void BM_GraphicEqLargeFullRenderRounds(benchmark::State& state) { largeRounds(state, true); }
BENCHMARK(BM_GraphicEqLargeFullRenderRounds)
    ->ArgsProduct({{1, 2}, {0, 1, 2}})
    ->Iterations(40)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The renders of those changes, with what lies under the mix curves copied back, against full
// renders without it: differing_pixels must be 0.
void BM_GraphicEqLargeChangePixels(benchmark::State& state)
{
    ShownLarge g(float(state.range(0)));
    const int64_t what = state.range(1);
    bench::checkChangePixels(state, g, {g.window->workspace()->view()->mixCurveLayer().get()}, [&](int i) {
        changeLarge(*g.model, what, i);
        g.frame();
    });
}
BENCHMARK(BM_GraphicEqLargeChangePixels)->ArgsProduct({{1, 2}, {0, 1, 2}})->Iterations(6);

// Opening the large window on a made instance, first and later openings.
void BM_GraphicEqLargeOpen(benchmark::State& state)
{
    bench::timeLargeWindowOpens<UIGraphicEqLarge, GraphicEqController>(state, createPluginInstance, [](GraphicEqController& controller) {
        controller.graphicEqModel->setSampleRate(48000);
        shapeBands(*controller.graphicEqModel);
    });
}
BENCHMARK(BM_GraphicEqLargeOpen)->Arg(1)->Arg(2)->Iterations(10)->Unit(benchmark::kMillisecond);

struct ShownCompact : bench::ViewRig
{
    explicit ShownCompact(float scale)
        : ViewRig(createPluginInstance(HostContext{3, 1, 0}), scale, UITiplet::width, 200)
    {
        model = std::dynamic_pointer_cast<GraphicEqEditorModel>(instance.editorModel);
        model->setSampleRate(48000);
        shapeBands(*model);
        panel = std::make_shared<UIGraphicEq>(std::dynamic_pointer_cast<GraphicEqController>(instance.controller),
                                              HostContext{3, 1, nullptr});
        ui->root()->addChild(panel);
        for (int i = 0; i < 5; ++i)
            frame();
        show();
    }
    std::shared_ptr<GraphicEqEditorModel> model;
    std::shared_ptr<UIGraphicEq> panel;
};

void BM_GraphicEqCompactCurves(benchmark::State& state)
{
    ShownCompact g(1);
    for (auto _ : state)
        g.panel->redesignCurves();
}
BENCHMARK(BM_GraphicEqCompactCurves)->Unit(benchmark::kMillisecond);

// One tick with 600 new samples: one block read, one 2048-point analysis.
void BM_GraphicEqCompactSpectrumTick(benchmark::State& state)
{
    ShownCompact g(1);
    std::vector<float> block(600);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = std::sin(0.05f * float(i));
    std::vector<float> rest(1024);
    for (auto _ : state) {
        state.PauseTiming();
        g.model->outputStream->write(block.data(), int(block.size()));
        state.ResumeTiming();
        g.panel->update();
        state.PauseTiming();
        g.model->outputStream->read(rest.data(), int(rest.size()));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GraphicEqCompactSpectrumTick)->Unit(benchmark::kMicrosecond);

void compactRounds(benchmark::State& state, bool fullOnly)
{
    ShownCompact g(float(state.range(0)));
    bench::timeRenderRounds(
        state, g,
        [&](int i) {
            g.model->mix.setRawValue(i % 2 ? 0.9f : 0.8f, ParameterSource::host);
            g.frame();
        },
        [&] { g.renderAll(); }, fullOnly, [&] { g.redrawEverything(); });
    state.counters["backdrop_restores"] = double(backdropRestores(*g.ui));
    state.counters["backdrop_copies"] = double(backdropCopies(*g.ui));
}

// The render after a Mix change, with the box and spectrum under the curves copied back,
// against full renders without it: differing_pixels must be 0.
void BM_GraphicEqCompactMixPixels(benchmark::State& state)
{
    ShownCompact g(float(state.range(0)));
    bench::checkChangePixels(state, g, {g.panel->plot(0).get()}, [&](int i) {
        g.model->mix.setRawValue(i % 2 ? 0.9f : 0.8f, ParameterSource::host);
        g.frame();
    });
}
BENCHMARK(BM_GraphicEqCompactMixPixels)->Arg(1)->Arg(2)->Iterations(6);

void BM_GraphicEqCompactRenderAfterMix(benchmark::State& state) { compactRounds(state, false); }
BENCHMARK(BM_GraphicEqCompactRenderAfterMix)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(40)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
void BM_GraphicEqCompactFullRenderMixRounds(benchmark::State& state) { compactRounds(state, true); }
BENCHMARK(BM_GraphicEqCompactFullRenderMixRounds)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(40)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
