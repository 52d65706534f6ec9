// The flagship's widgets on a 720 x 540 test panel placed as its panel places them (skin
// background, two Glisk knobs with their read-outs, the Trim knob, the meter, the bypass and
// link switches): the repaint after one knob step (knob, highlight, read-out) and after one
// meter update, each interleaved with the full repaint of the panel, at backing scales 1 and
// 2; and the meter's own paint.
#include "bench/ViewBenchRig.h"

#include "engine/core/Parameter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/StaticBitmap.h"
#include "products/vandrel/ui/CorvidButtons.h"
#include "products/vandrel/ui/CorvidKnob.h"
#include "products/vandrel/ui/KnobParameterLabel.h"
#include "products/vandrel/ui/Meter.h"
#include "products/vandrel/ui/SkinImages.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

using namespace corvid;
using namespace corvid::vandrel;

std::shared_ptr<Parameter<float, false>> makeFloat(const std::wstring& name, float min, float max, float value,
                                                   std::shared_ptr<ParameterFormatter<float>> formatter = nullptr)
{
    auto p = std::make_shared<Parameter<float, false>>();
    p->setup(name, value, std::make_shared<LinearMapper<float>>(min, max), std::move(formatter), false, L"", false, 1,
             2, true);
    return p;
}

struct WidgetPanel : bench::ViewRig
{
    explicit WidgetPanel(float scale) : ViewRig(PluginInstance{}, scale, 720, 540)
    {
        auto background = std::make_shared<StaticBitmap>();
        background->setImage(skinImage(L"VnDl/background.png"));
        background->setScaleMode(StaticBitmap::Stretch);
        background->setMargins(0);
        ui->root()->addChild(background);

        meter->setFixedSize(307, 150);
        meter->setMarginsLeftTop(206.5f, 94);
        meter->setParameters(rms, peak, clips);
        ui->root()->addChild(meter);

        mid = addKnob(L"VnDl/mid_glisk_knob.png", 0.78125f, false, 98, 281, midGlisk, 35);
        addKnob(L"VnDl/high_glisk_knob.png", 0.78125f, false, 414, 281, makeFloat(L"High Glisk", 0, 1, 0.6f, std::make_shared<KnobFormatter>()), 35);
        addKnob(L"VnDl/trim_knob.png", 0.49285713f, true, 621, 444.5f, makeFloat(L"Trim", -12, 0, -3, std::make_shared<TrimFormatter>()), 12);

        auto bypass = std::make_shared<CorvidToggleButton>();
        bypass->setImages(loadButtonImages(L"VnDl/bypass/inactive_"), loadButtonImages(L"VnDl/bypass/active_"));
        bypass->setMarginsLeftTop(33, 449);
        ui->root()->addChild(bypass);
        auto link = std::make_shared<CorvidToggleButton>();
        link->setImages(loadButtonImages(L"VnDl/link/inactive_"), loadButtonImages(L"VnDl/link/active_"));
        link->setMarginsLeftTop(304, 357);
        ui->root()->addChild(link);
        show();
        // The pointer over the Mid knob: its steps repaint the highlight too.
        ui->mouseMoveTo(198, 381);
        frame();
        renderAll();
    }

    std::shared_ptr<CorvidKnob> addKnob(const std::wstring& strip, float scale, bool inverted, float x, float y,
                                        const std::shared_ptr<Parameter<float, false>>& parameter, float textSize)
    {
        auto knob = std::make_shared<CorvidKnob>();
        KnobSkin skin;
        skin.normalImage = skinImage(strip);
        skin.columns = 1;
        skin.rows = 128;
        skin.columnMajor = true;
        skin.frameCount = 128;
        knob->setSkin(skin);
        knob->setScale(scale);
        knob->setInverted(inverted);
        knob->setParameter(parameter);
        knob->setHighlightRadius(scale * 90);
        knob->setHoverHighlightColor(0x30FFFFFFu);
        knob->setPressedHighlightColor(0x60E29ABAu);
        knob->dragHandler.acceptChildTargets = true;
        auto label = std::make_shared<KnobParameterLabel>(knob);
        label->setStyle<styles::TextTypeFace>(L"VnDl/RobotoCondensed-Regular.ttf");
        label->setStyle<styles::TextSize>(textSize);
        label->setHorizontalAlignment(UIComponent::Center);
        // Where the panel puts the read-outs: in the knob's middle.
        label->setMarginTop(inverted ? 24 : 70);
        label->setParameter(parameter);
        knob->addChild(label);
        knob->setMarginsLeftTop(x, y);
        ui->root()->addChild(knob);
        return knob;
    }

    std::shared_ptr<Parameter<float, false>> midGlisk = makeFloat(L"Mid Glisk", 0, 1, 0.4f, std::make_shared<KnobFormatter>());
    std::shared_ptr<Parameter<float, false>> rms = makeFloat(L"VU RMS", 0, 10, 0.05f);
    std::shared_ptr<Parameter<float, false>> peak = makeFloat(L"VU Peak", 0, 10, 0.3f);
    std::shared_ptr<Parameter<int32_t, false>> clips = [] {
        auto p = std::make_shared<Parameter<int32_t, false>>();
        p->setup(L"Clip Counter", 0, std::make_shared<LinearMapper<int32_t>>(0, 1000000), nullptr, false, L"", false, 2,
                 0, false);
        return p;
    }();
    std::shared_ptr<Meter> meter = std::make_shared<Meter>();
    std::shared_ptr<CorvidKnob> mid;
};

// The rounds of one change against the full repaint; with fullOnly the change's repaint is
// dropped, so that under callgrind the difference of the two runs is the change's renders:
//   valgrind --tool=callgrind --toggle-collect='corvid::UI::render*'
//     build/release/bench/corvid_bench --benchmark_filter='BM_VandrelPanelKnobStep/1/'
// (then BM_VandrelPanelFullRenderKnobRounds/1): (first - second) / second is the ratio.
template <typename Change>
void renderAfter(benchmark::State& state, Change change, bool fullOnly)
{
    WidgetPanel panel(float(state.range(0)));
    bench::timeRenderRounds(
        state, panel,
        [&](int round) {
            change(panel, round);
            panel.frame();
        },
        [&] { panel.renderAll(); }, fullOnly, [&] { panel.redrawEverything(); });
}

// One drag step of the Mid knob (0.0025 of its range, as a pixel of drag moves it).
void knobStep(WidgetPanel& panel, int round)
{
    panel.midGlisk->setNormalised(0.4f + float(round % 40) * 0.0025f, ParameterSource::host);
}
// One new pair of meter readings, a frame (16 ms) later.
void meterUpdate(WidgetPanel& panel, int round)
{
    panel.rms->setRawValue(0.02f + 0.01f * float(round % 8), ParameterSource::host);
    panel.peak->setRawValue(0.2f + 0.05f * float(round % 8), ParameterSource::host);
}

void BM_VandrelPanelKnobStep(benchmark::State& state) { renderAfter(state, knobStep, false); }
BENCHMARK(BM_VandrelPanelKnobStep)->Arg(1)->Arg(2)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);
void BM_VandrelPanelFullRenderKnobRounds(benchmark::State& state) { renderAfter(state, knobStep, true); }
BENCHMARK(BM_VandrelPanelFullRenderKnobRounds)->Arg(1)->Arg(2)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_VandrelPanelMeterUpdate(benchmark::State& state) { renderAfter(state, meterUpdate, false); }
BENCHMARK(BM_VandrelPanelMeterUpdate)->Arg(1)->Arg(2)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);
void BM_VandrelPanelFullRenderMeterRounds(benchmark::State& state) { renderAfter(state, meterUpdate, true); }
BENCHMARK(BM_VandrelPanelFullRenderMeterRounds)->Arg(1)->Arg(2)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

// What a knob step costs before its render: the value's handlers and the frame's validation,
// where the knob compares its next frame with the one it painted (the render is untimed).
void BM_VandrelKnobStepBeforeRender(benchmark::State& state)
{
    WidgetPanel panel(float(state.range(0)));
    int round = 0;
    for (auto _ : state) {
        knobStep(panel, round++);
        panel.frame();
        state.PauseTiming();
        panel.renderDirty();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_VandrelKnobStepBeforeRender)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The meter's rectangle alone, redrawn each time.
void BM_VandrelMeterPaint(benchmark::State& state)
{
    WidgetPanel panel(float(state.range(0)));
    for (auto _ : state) {
        panel.meter->redraw();
        panel.frame();
        panel.dirty = Region();
        panel.renderOnly(*panel.meter);
        benchmark::DoNotOptimize(panel.surface->pixels());
    }
}
BENCHMARK(BM_VandrelMeterPaint)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
