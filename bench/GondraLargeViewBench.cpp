// The multiband host's large view (1200 x 650): opening it (the view built, laid out and painted
// whole once, in an instance that is there already); a full render of the window with
// every component redrawn, with all lanes on and with every lane off (the colour-matrix
// layers); the render after one lane-footer knob changed and after one spectrum tick, each
// timed around the render alone with its ratio to the full render of the same round; and the
// paints of a settled view over two seconds of silent ticks. At backing scales 1 and 2.
#include "bench/ViewBenchRig.h"
#include "engine/core/Parameter.h"
#include "engine/ui/widgets/WindowSizeHandler.h"
#include "products/gondra/GondraController.h"
#include "products/gondra/GondraEditor.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/gondra/GondraProduct.h"
#include "products/gondra/ui/UIGondraLarge.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

using namespace corvid;
using namespace corvid::gondra;

struct ShownLarge : bench::ViewRig
{
    // `shown`: opened and run past the fades the views start with; else only the instance.
    explicit ShownLarge(float scale, bool lanesOff = false, bool shown = true)
        : ViewRig(createPluginInstance(HostContext{1, 1, 0}), scale, 1200, 650)
    {
        model = std::dynamic_pointer_cast<GondraEditorModel>(instance.editorModel);
        model->setSampleRate(48000);
        if (lanesOff)
            for (auto& lane : model->lanes)
                lane.enabled.setRawValue(0, ParameterSource::user);
        if (!shown)
            return;
        open();
        for (int n = 0; n < 60; ++n) {
            frame();
            renderAll();
        }
    }
    // What a window showing the editor does first: the view made, laid out and painted whole.
    void open()
    {
        auto controller = std::dynamic_pointer_cast<GondraController>(instance.controller);
        feeder = std::make_shared<GondraSpectrumFeeder>(model);
        view = std::make_shared<UIGondraLarge>(controller, std::make_shared<WindowSizeHandler>(nullptr, L""),
                                               feeder, false);
        view->setMargins(0);
        ui->root()->addChild(view);
        show();
    }
    // One processor block published, as the audio thread completes it.
    void publishBlock(int offset)
    {
        auto& block = *model->spectrum;
        for (size_t i = 0; i < block.data.size(); ++i) {
            const float t = float(int(i) + offset);
            block.data[i] = 0.3f * std::sin(0.05f * t) + 0.1f * std::sin(0.4f * t + 1.0f);
        }
        block.ready.store(1);
    }

    std::shared_ptr<GondraEditorModel> model;
    std::shared_ptr<GondraSpectrumFeeder> feeder;
    std::shared_ptr<UIGondraLarge> view;
};

// The view opened in an instance made beforehand (outside the timing, as is its release): the
// settling frames after the first paint are not part of opening it.
void BM_GondraLargeViewOpen(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto v = std::make_unique<ShownLarge>(float(state.range(0)), false, false);
        state.ResumeTiming();
        v->open();
        benchmark::DoNotOptimize(v->surface->pixels());
        state.PauseTiming();
        v.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GondraLargeViewOpen)->Arg(1)->Arg(2)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_GondraLargeViewFullRender(benchmark::State& state)
{
    ShownLarge v(float(state.range(0)), state.range(1) != 0);
    bench::timeRedrawnFullRenders(state, v);
}
BENCHMARK(BM_GondraLargeViewFullRender)->Args({1, 0})->Args({2, 0})->Args({1, 1})->Args({2, 1})->Unit(benchmark::kMillisecond);

template <typename Change>
void renderAfter(benchmark::State& state, Change change, bool fullOnly)
{
    ShownLarge v(float(state.range(0)));
    bench::timeRenderRounds(
        state, v,
        [&](int i) {
            change(v, i);
            v.frame();
        },
        [&] { v.renderAll(); }, fullOnly, [&] { v.redrawEverything(); });
}

void footerKnob(ShownLarge& v, int i) { v.model->lanes[2].pan.setNormalised(i % 2 ? 0.6f : 0.4f, ParameterSource::user); }
void spectrumTick(ShownLarge& v, int i) { v.publishBlock(i * 301); }

void BM_GondraLargeViewRenderAfterFooterKnob(benchmark::State& state) { renderAfter(state, footerKnob, false); }
BENCHMARK(BM_GondraLargeViewRenderAfterFooterKnob)->Arg(1)->Arg(2)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);
void BM_GondraLargeViewFullRenderFooterRounds(benchmark::State& state) { renderAfter(state, footerKnob, true); }
BENCHMARK(BM_GondraLargeViewFullRenderFooterRounds)->Arg(1)->Arg(2)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

void BM_GondraLargeViewRenderAfterSpectrumTick(benchmark::State& state) { renderAfter(state, spectrumTick, false); }
BENCHMARK(BM_GondraLargeViewRenderAfterSpectrumTick)->Arg(1)->Arg(2)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);
void BM_GondraLargeViewFullRenderSpectrumRounds(benchmark::State& state) { renderAfter(state, spectrumTick, true); }
BENCHMARK(BM_GondraLargeViewFullRenderSpectrumRounds)->Arg(1)->Arg(2)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

// A settled view fed silence: the repaints asked over two seconds of 16 ms ticks.
void BM_GondraLargeViewSilentPaints(benchmark::State& state)
{
    ShownLarge v(1);
    for (int n = 0; n < 400; ++n) {
        v.model->spectrum->data.fill(0.0f);
        v.model->spectrum->ready.store(1);
        v.frame();
        v.renderDirty();
    }
    int64_t repaints = 0;
    for (auto _ : state) {
        for (int n = 0; n < 125; ++n) {
            v.model->spectrum->data.fill(0.0f);
            v.model->spectrum->ready.store(1);
            v.frame();
            if (!v.dirty.isEmpty())
                ++repaints;
            v.renderDirty();
        }
    }
    state.counters["repaints_per_2s"] = double(repaints) / double(state.iterations());
}
BENCHMARK(BM_GondraLargeViewSilentPaints)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
