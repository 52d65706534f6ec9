// Painting the tape stop's two drawn controls at scales 1 and 2: the tape machine at the
// panel's 145 × 50 with both reels turning (a paint every frame while the tape moves) and the
// 40 × 20 speed curve (a paint on each change). No packaged plug-in draws these, so the
// figures stand alone: a tape paint must stay under 0.5 ms at scale 2, a curve paint under
// 0.1 ms. Reported per paint in processor time of the benchmark thread.
#include "bench/PerItemTime.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Surface.h"
#include "engine/registry/PluginInstance.h"
#include "engine/ui/toolkit/UI.h"
#include "products/tapestop/TapeStopModels.h"
#include "products/tapestop/TapeStopProduct.h"
#include "products/tapestop/TapeStopWidgets.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace {

using namespace corvid;

template <typename Control>
void timePaints(benchmark::State& state, UI& ui, Control& control, float width, float height, double targetMs)
{
    const float scale = float(state.range(0));
    ui.setUIScale(scale);
    ui.validate();
    auto surface = Surface::make(int32_t(width * scale), int32_t(height * scale));
    Canvas& canvas = surface->canvas();
    canvas.scale(scale, scale);
    bench::PerItemTime time;
    for (auto _ : state) {
        time.start();
        canvas.clear(0);
        control.paint(canvas);
        benchmark::DoNotOptimize(surface->pixel(0, 0));
        time.stop();
    }
    time.report(state, "cpu_ms_per_paint", 1.0, 1e-6);
    state.counters["target_ms"] = targetMs;
    state.SetItemsProcessed(state.iterations());
}

// The reels at full speed: each paint moves them on by the clock.
void BM_TapeStopTapePaint(benchmark::State& state)
{
    PluginInstance instance = tapestop::createPluginInstance(HostContext{1, 0, nullptr});
    auto model = std::dynamic_pointer_cast<tapestop::TapeStopEditorModel>(instance.editorModel);
    auto ui = std::make_shared<UI>();
    ui->root()->setFixedSize(145, 50);
    auto tape = std::make_shared<tapestop::Tape>(model);
    tape->setFixedWidth(145);
    ui->root()->addChild(tape);
    model->currentSpeed.setRawValue(1.0f, ParameterSource::host);
    timePaints(state, *ui, *tape, 145, 50, 0.5);
}
BENCHMARK(BM_TapeStopTapePaint)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// A bent curve under a modulation: the exponent is mapped and the 77 points raised each paint.
void BM_TapeStopCurvePaint(benchmark::State& state)
{
    PluginInstance instance = tapestop::createPluginInstance(HostContext{1, 0, nullptr});
    auto model = std::dynamic_pointer_cast<tapestop::TapeStopEditorModel>(instance.editorModel);
    auto ui = std::make_shared<UI>();
    ui->root()->setFixedSize(40, 20);
    auto curve = std::make_shared<tapestop::Curve>(shareModelMember(model, model->curve));
    curve->setFixedSize(40, 20);
    ui->root()->addChild(curve);
    model->curve.setRawValue(2.7f, ParameterSource::host);
    model->curve.setModulation(0.1f);
    timePaints(state, *ui, *curve, 40, 20, 0.1);
}
BENCHMARK(BM_TapeStopCurvePaint)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
