// The limiter's panel in its product editor: the meter column's rows, silence on the meter,
// the gain knobs' captions and arcs, and the threshold handle covering the whole range.
#include "engine/control/Controller.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/ui/editor/ProductEditor.h"
#include "engine/ui/modules/CompressorLevelMeter.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/Label.h"
#include "products/limiter/LimiterModels.h"
#include "products/limiter/LimiterPanel.h"
#include "products/limiter/LimiterProduct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace corvid {
namespace {

using limiter::LimiterEditorModel;
using limiter::LimiterPanel;

// Creates a limiter through the module registry and drives its panel the way a host and a mouse
// would, then reads the result back as meter rows and knob properties. Construction only makes the
// instance and casts its editor and model. show() has to run before a control is looked up,
// because the panel has no meter until it is populated. The tests then write raw parameter values
// or move the pointer, call validate() and compare rows on a 96-row scale.
struct LimiterPanelRig
{
    LimiterPanelRig()
    {
        instance = ModuleRegistry::create(limiter::kProductId, HostContext{1, 1, nullptr});
        editor = std::dynamic_pointer_cast<ProductEditor<LimiterPanel>>(instance.editor);
        model = std::dynamic_pointer_cast<LimiterEditorModel>(instance.editorModel);
    }
    void show()
    {
        editor->getPanel()->populate(); // as a window showing it does
        editor->ui->validate();
    }

    // Declared first, so it is destroyed last, after the two typed pointers below have released
    // their share.
    PluginInstance instance;
    std::shared_ptr<ProductEditor<LimiterPanel>> editor;
    std::shared_ptr<LimiterEditorModel> model;
};

TEST(LimiterPanel, IsTheProductsEditorWithItsMeterColumnOnTheScale)
{
    LimiterPanelRig rig;
    ASSERT_NE(rig.editor, nullptr);
    const auto& panel = rig.editor->getPanel();
    EXPECT_EQ(panel->meter(), nullptr) << "never shown, no controls";
    rig.show();
    const auto& meter = panel->meter();
    ASSERT_NE(meter, nullptr);
    EXPECT_FLOAT_EQ(panel->meterColumn()->size().height, 102.0f);
    EXPECT_EQ(meter->pixelCount(), 96);
    // The scale spans 26 dB, from -20 to +6, over 96 rows: 20 / 26 * 96 = 73.8, which rounds to
    // row 74.
    EXPECT_EQ(meter->zeroRow(), 74);

    std::vector<std::wstring> texts;
    for (const auto& child : panel->meterColumn()->children())
        if (auto label = std::dynamic_pointer_cast<Label>(child))
            texts.push_back(label->text());
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"-\u20090\u2009dB", L"-\u200910", L"-\u200920"}));
}

TEST(LimiterPanel, SilenceShowsTheBottomOfTheScaleAndNoReduction)
{
    LimiterPanelRig rig;
    rig.show();
    auto& model = *rig.model;
    // These are linear values. A gain of 0 has no finite decibel value, so the meter has to stop
    // at its lowest row; an attenuation of 1 is 0 dB.
    model.currentGain.setRawValue(0, ParameterSource::host);
    model.currentPeak.setRawValue(0, ParameterSource::host);
    model.currentAttenuation.setRawValue(1, ParameterSource::host);
    rig.editor->ui->validate();
    const auto& meter = rig.editor->getPanel()->meter();
    EXPECT_EQ(meter->litPixels() + meter->overPixels(), 0) << "−20 dB: an empty bar";
    EXPECT_EQ(meter->peakPixel(), 0);
    EXPECT_EQ(meter->attenuationRow(), meter->zeroRow()) << "0 dB of reduction: no box";

    // 1.99 is about 5.98 dB, which rounds to the full 96 rows. An attenuation of 0.1 is -20 dB, so
    // its box reaches from the zero row up to row 0.
    model.currentGain.setRawValue(1.99f, ParameterSource::host);
    model.currentAttenuation.setRawValue(0.1f, ParameterSource::host);
    rig.editor->ui->validate();
    EXPECT_EQ(meter->litPixels() + meter->overPixels(), 96);
    EXPECT_EQ(meter->attenuationRow(), 0);
}

TEST(LimiterPanel, GainKnobsCarryTheirCaptionsAndCentredArcs)
{
    LimiterPanelRig rig;
    rig.show();
    const auto& grid = rig.editor->getPanel()->knobGrid();
    ASSERT_EQ(grid->children().size(), 4u);
    struct Case
    {
        std::wstring caption;
        float origin;
    };
    // In the grid's child order. The two gain knobs draw their arc from the middle, 0.5, so cut
    // and boost extend to opposite sides.
    const Case cases[] = {{L"", 0}, {L"", 0}, {L"In Gain", 0.5f}, {L"Out Gain", 0.5f}};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto knob = std::dynamic_pointer_cast<TipletKnob>(grid->children()[i]);
        ASSERT_NE(knob, nullptr);
        EXPECT_EQ(knob->labelText, cases[i].caption);
        EXPECT_FLOAT_EQ(knob->origin, cases[i].origin);
    }
    EXPECT_EQ(rig.model->inputGain.name.str(), L"Input gain") << "hosts keep the parameter's own name";
}

TEST(LimiterPanel, TheThresholdHandleCoversTheWholeThresholdRange)
{
    LimiterPanelRig rig;
    rig.show();
    auto& threshold = rig.model->threshold;
    UI& ui = *rig.editor->ui;
    const auto& meter = rig.editor->getPanel()->meter();
    // The pointer moves in window pixels; the product editor opens at its default UI scale.
    const float s = ui.pixelScale();
    const Rect inUnits = meter->boundsInWindow();
    const Rect bounds = Rect{inUnits.left * s, inUnits.top * s, inUnits.right * s, inUnits.bottom * s};
    const float x = (bounds.left + bounds.right) / 2, h = bounds.bottom - bounds.top;

    ui.mouseMoveTo(x, bounds.top + 5);
    ui.mouseDown(0);
    // Two meter heights of travel pass the bottom wherever the handle began, so the value has to
    // stop at 0.1, which is -20 dB.
    ui.mouseMoveTo(x, bounds.top + 5 + 2 * h);
    ui.mouseUp(0);
    ui.validate();
    EXPECT_NEAR(threshold.value, 0.1f, 1e-5f);

    ui.mouseMoveTo(x, bounds.bottom - 5);
    ui.mouseDown(0);
    // The handle now rests at the bottom, so one height is enough to reach the top: 10^(6/20) =
    // 1.99526.
    ui.mouseMoveTo(x, bounds.bottom - 5 - h);
    ui.mouseUp(0);
    ui.validate();
    EXPECT_NEAR(threshold.value, 1.99526f, 1e-4f);

    threshold.setRawValue(0.5f, ParameterSource::host);
    ui.validate();
    // 0.5 is -6.02 dB, so (20 - 6.02) / 26 * 96 = 51.6, and adding 0.5 before the floor gives row
    // 52.
    EXPECT_EQ(meter->thresholdRow(), int32_t(std::floor((20 * std::log10(0.5) + 20) / 26 * 96 + 0.5)))
        << "a host change moves the handle";
}

} // namespace
} // namespace corvid
