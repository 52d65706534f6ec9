// The compressor's panel in its product editor: registered as the product's editor and
// filled on first show, its meter column on the scale of its labels, the attack knob that
// follows the detector mode, and a meter drag that is one gesture and one undo entry.
#include "engine/control/Controller.h"
#include "engine/control/UndoHandler.h"
#include "engine/core/model/ProxyParameter.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/ui/editor/ProductEditor.h"
#include "engine/ui/modules/CompressorLevelMeter.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/Label.h"
#include "products/compressor/CompressorModels.h"
#include "products/compressor/CompressorPanel.h"
#include "products/compressor/CompressorProduct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace corvid {
namespace {

using compressor::CompressorEditorModel;
using compressor::CompressorPanel;

// Builds a compressor with its product editor, fills the panel and lays it out, so that a test can
// read bounds and send input at once. The history is emptied on the way, and what it holds
// afterwards comes from the test.
struct CompressorPanelRig
{
    CompressorPanelRig()
    {
        instance = compressor::createPluginInstance(HostContext{1, 1, nullptr});
        // Has to come before the cast below, which reads instance.editor and expects this panel
        // type in it.
        ensureProductEditor<CompressorPanel>(instance, 1);
        editor = std::dynamic_pointer_cast<ProductEditor<CompressorPanel>>(instance.editor);
        model = std::dynamic_pointer_cast<CompressorEditorModel>(instance.editorModel);
        history = editor->getUndoHandler();
        history->setContext(&instance);
        instance.controller->setPresetEdited(true);
        // Cleared after the preset has been marked as edited, so that the setup leaves no undo
        // entry behind.
        history->clear();
        panel()->populate(); // as a window showing it does
        // Lays the new controls out; the sizes, positions and window bounds used by the tests are
        // read after this.
        editor->ui->validate();
    }

    const std::shared_ptr<CompressorPanel>& panel() const { return editor->getPanel(); }

    PluginInstance instance;
    std::shared_ptr<ProductEditor<CompressorPanel>> editor;
    std::shared_ptr<CompressorEditorModel> model;
    std::shared_ptr<UndoHandler> history;
};

// Does without the rig, which fills the panel in its constructor. Creating the instance by product
// id also exercises the registration.
TEST(CompressorPanel, IsTheProductsEditorAndMakesItsControlsOnlyWhenFirstShown)
{
    PluginInstance instance = ModuleRegistry::create(compressor::kProductId, HostContext{1, 1, nullptr});
    const auto editor = std::dynamic_pointer_cast<ProductEditor<CompressorPanel>>(instance.editor);
    ASSERT_NE(editor, nullptr);
    const auto& panel = editor->getPanel();
    EXPECT_EQ(panel->meter(), nullptr) << "never shown, no controls";
    EXPECT_EQ(panel->frame(), nullptr) << "nor a frame";
    EXPECT_FLOAT_EQ(panel->fixedSize().height, LazyTipletPanel::frameHeight(228.0f, 1));
    panel->populate();
    ASSERT_NE(panel->meter(), nullptr);
    EXPECT_FLOAT_EQ(panel->frame()->contentArea->fixedSize().height, 228.0f);
    // A copy of the pointer, not a reference: it keeps the first meter alive, so a replacement
    // could not reuse its address and pass the comparison below.
    const auto meter = panel->meter();
    panel->populate();
    EXPECT_EQ(panel->meter(), meter) << "filled once";
}

TEST(CompressorPanel, TheMeterColumnLinesItsRowsUpWithItsScaleLabels)
{
    CompressorPanelRig rig;
    const auto& column = rig.panel()->meterColumn();
    const auto& meter = rig.panel()->meter();
    EXPECT_FLOAT_EQ(column->size().height, 163.0f);
    EXPECT_FLOAT_EQ(meter->size().height, 163.0f);
    // The 163 units of height less 3 at the top and 3 at the bottom leave 157 rows.
    EXPECT_EQ(meter->pixelCount(), 157);
    EXPECT_EQ(meter->zeroRow(), 137);

    // 0, −10 … −40 dB lie 8 points below the top of their labels.
    const std::vector<std::wstring> texts = {L"-\u20090\u2009dB", L"-\u200910", L"-\u200920", L"-\u200930",
                                             L"-\u200940"};
    // Gathers the labels in child order and skips the column's other children. The order matters,
    // since label i is later paired with -10 * i dB.
    std::vector<std::shared_ptr<Label>> labels;
    for (const auto& child : column->children())
        if (auto label = std::dynamic_pointer_cast<Label>(child))
            labels.push_back(label);
    ASSERT_EQ(labels.size(), texts.size());
    auto& threshold = rig.model->threshold;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "label " << i);
        EXPECT_EQ(labels[i]->text(), texts[i]);
        // The threshold is stored as a linear amplitude, so the level in dB is converted with
        // 10^(dB / 20): label 2 stands for -20 dB and sets 0.1.
        threshold.setRawValue(std::pow(10.0f, -10.0f * float(i) / 20.0f), ParameterSource::host);
        rig.editor->ui->validate();
        // Rows are counted upwards from the bottom, while positions run downwards, hence the
        // subtraction. Row 137 has its edge at 163 - 3 - 137 = 23, which puts the label's top at
        // 15.
        const float rowEdge = meter->size().height - 3 - float(meter->thresholdRow());
        EXPECT_FLOAT_EQ(labels[i]->position().y + 8, rowEdge);
    }
}

TEST(CompressorPanel, FastModeFromTheHostRebindsTheAttackKnobToTheAdjustedTime)
{
    CompressorPanelRig rig;
    auto& model = *rig.model;
    const auto& knob = rig.panel()->attackKnob();
    model.attack.setRawValue(0.02f, ParameterSource::host);
    EXPECT_EQ(knob->dragHandler.getParameter().get(), &model.attack);

    model.mode.setRawValue(compressor::CompressorConstants::fast, ParameterSource::host);
    const auto shown = knob->dragHandler.getParameter();
    // No validate() runs between the mode change and this check, so the rebinding has to happen in
    // the change notification itself and not in a later layout pass.
    ASSERT_EQ(shown, rig.panel()->attackProxy()) << "rebound at once";
    EXPECT_FLOAT_EQ(model.attack.value, 0.02f) << "the switch leaves Attack alone";

    struct Case
    {
        float attack;
        std::wstring text;
    };
    for (const Case& c : {Case{0.001f, L"0.00\u202Fms"}, Case{0.5f, L"500\u202Fms"}}) {
        // The stored time changes while the mode stays fast, and the proxy obtained earlier must
        // follow it. The stored range of 1 to 500 ms is shown as 0 to 500 ms.
        model.attack.setRawValue(c.attack, ParameterSource::host);
        EXPECT_EQ(shown->getText(), c.text);
    }
    // Goes the opposite way, from typed text to the stored time. Stretching 0 to 0.5 s back over
    // 0.001 to 0.5 s turns 10 ms into 0.001 + 0.01 * 0.499 / 0.5 = 0.01098 s.
    shown->setFromText(L"10");
    EXPECT_NEAR(model.attack.value, 0.01098f, 1e-7f);

    model.mode.setRawValue(compressor::CompressorConstants::rms, ParameterSource::host);
    // Leaving fast mode must bind the knob to the parameter itself again, otherwise the adjusted
    // time would still be shown for a detector that uses the stored one.
    EXPECT_EQ(knob->dragHandler.getParameter().get(), &model.attack);
    model.attack.setRawValue(0.001f, ParameterSource::host);
    EXPECT_EQ(model.attack.getText(), L"1.00\u202Fms") << "the other modes show the stored time";
}

TEST(CompressorPanel, AMeterDragIsOneGestureAndOneUndoEntry)
{
    CompressorPanelRig rig;
    auto& threshold = rig.model->threshold;
    int begins = 0, ends = 0;
    auto token = std::make_shared<int>(0);
    threshold.onGestureBegin.connect(token, [&] { ++begins; });
    threshold.onGestureEnd.connect(token, [&] { ++ends; });
    const float before = threshold.value;
    // The counter is compared with this starting value, so the test does not depend on where the
    // count stands after setup.
    const int32_t counter = rig.history->getChangeCounter();

    UI& ui = *rig.editor->ui;
    // The pointer moves in window pixels; the product editor opens at its default UI scale.
    const float s = ui.pixelScale();
    const Rect bounds = rig.panel()->meter()->boundsInWindow();
    const float x = s * (bounds.left + bounds.right) / 2, y = s * (bounds.top + bounds.bottom) / 2;
    ui.mouseMoveTo(x, y);
    ui.mouseDown(0);
    // Window y grows downwards, so negative steps drag up and raise the threshold. Two moves are
    // sent because a single one could not show that several changes merge into one entry.
    ui.mouseMove(x, y - 20, 0, -20);
    ui.mouseMove(x, y - 40, 0, -20);
    ui.mouseUp(0);
    ui.validate();

    // If the drag had changed nothing, the undo check at the end would pass without meaning
    // anything.
    ASSERT_GT(threshold.value, before);
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(rig.history->getChangeCounter(), counter + 1) << "one entry for the whole drag";
    rig.history->undo();
    EXPECT_FLOAT_EQ(threshold.value, before);
}

} // namespace
} // namespace corvid
