// The gate's panel in its product editor: the meter bound to the gate's threshold, tolerance
// and state, its scale labels, and the meter's drags and double click as undoable edits.
#include "engine/control/Controller.h"
#include "engine/control/UndoHandler.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/ui/editor/ProductEditor.h"
#include "engine/ui/modules/GateLevelMeter.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/modules/TipletInputSelector.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/Label.h"
#include "products/gate/GateModels.h"
#include "products/gate/GatePanel.h"
#include "products/gate/GateProduct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace corvid {
namespace {

using gate::GateEditorModel;
using gate::GatePanel;

// Drives the gate's editor without a window: the rig creates the product through the registry and
// keeps its editor, model and undo history. Tests write raw values to the model's parameters or
// send pointer events to the editor's UI, then read the outcome back from the meter, the parameter
// or the history's change counter. The panel has no meter until it is populated, so show() must
// run before anything touches one. Its validate() lays the controls out, and rows and bounds
// depend on that.
struct GatePanelRig
{
    GatePanelRig()
    {
        instance = ModuleRegistry::create(gate::kProductId, HostContext{1, 1, nullptr});
        editor = std::dynamic_pointer_cast<ProductEditor<GatePanel>>(instance.editor);
        model = std::dynamic_pointer_cast<GateEditorModel>(instance.editorModel);
        history = editor->getUndoHandler();
        history->setContext(&instance);
        instance.controller->setPresetEdited(true);
        // Clearing comes last, so nothing the set-up may have recorded is left for a test's undo()
        // to take back.
        history->clear();
    }
    void show()
    {
        editor->getPanel()->populate(); // as a window showing it does
        editor->ui->validate();
    }

    PluginInstance instance;
    std::shared_ptr<ProductEditor<GatePanel>> editor;
    std::shared_ptr<GateEditorModel> model;
    std::shared_ptr<UndoHandler> history;
};

TEST(GatePanel, IsTheProductsEditorWithTheMeterOnTheGatesParameters)
{
    GatePanelRig rig;
    ASSERT_NE(rig.editor, nullptr);
    const auto& panel = rig.editor->getPanel();
    EXPECT_EQ(panel->meter(), nullptr) << "never shown, no controls";
    EXPECT_EQ(panel->frame(), nullptr) << "nor a frame";
    // The height is known before any control exists, so a host can size the panel without
    // populating it.
    EXPECT_FLOAT_EQ(panel->fixedSize().height, LazyTipletPanel::frameHeight(251.0f, 1));
    rig.show();
    const auto& meter = panel->meter();
    ASSERT_NE(meter, nullptr);
    EXPECT_FLOAT_EQ(panel->frame()->contentArea->fixedSize().height, 251.0f);
    ASSERT_NE(panel->inputSelector(), nullptr);

    auto& model = *rig.model;
    model.threshold.setRawValue(1.0f, ParameterSource::host);
    model.tolerance.setRawValue(2.0f, ParameterSource::host);
    rig.editor->ui->validate();
    const int32_t length = meter->pixelCount();
    ASSERT_GT(length, 0);
    // The meter spans 66 dB with 0 dB at 60 of them, and a raw threshold of 1 is 0 dB. For 220
    // pixels that gives row 200. A tolerance of 2 closes the gate 6.02 dB lower, at 53.98 / 66 ×
    // 220 = 179.93, rounded to row 180.
    EXPECT_EQ(meter->thresholdRow(), int32_t(std::floor(60.0 / 66 * length + 0.5)));
    EXPECT_EQ(meter->closingRow(), int32_t(std::floor((60 - 20 * std::log10(2.0)) / 66 * length + 0.5)));

    model.currentGate.setRawValue(1.0f, ParameterSource::host);
    EXPECT_EQ(meter->markColour(), meter->getStyle<styles::ActiveColor>());

    std::vector<std::wstring> texts;
    for (const auto& child : panel->meterPanel()->children())
        if (auto label = std::dynamic_pointer_cast<Label>(child))
            texts.push_back(label->text());
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"-\u20090\u2009dB", L"-\u200920", L"-\u200940", L"-\u200960"}));
}

TEST(GatePanel, MeterDragAndDoubleClickAreEachOneUndoableEditOfTheThreshold)
{
    GatePanelRig rig;
    rig.show();
    auto& threshold = rig.model->threshold;
    // 0.001 is -60 dB, the bottom of the range, so a full-height drag has all 66 dB to cover.
    threshold.setRawValue(0.001f, ParameterSource::host);
    UI& ui = *rig.editor->ui;
    ui.validate();
    // The pointer moves in window pixels; the product editor opens at its default UI scale.
    const float s = ui.pixelScale();
    const Rect inUnits = rig.editor->getPanel()->meter()->boundsInWindow();
    const Rect bounds = Rect{inUnits.left * s, inUnits.top * s, inUnits.right * s, inUnits.bottom * s};
    const float x = (bounds.left + bounds.right) / 2, h = bounds.bottom - bounds.top;
    // Read after the starting value is set, so the differences below count the pointer's edits
    // alone.
    const int32_t counter = rig.history->getChangeCounter();

    // Pressed 3 units inside the bottom edge, the drag ends 3 units above the top one, so it has
    // to go on outside the meter. The top of the range is +6 dB, which is 10^(6/20) = 1.99526.
    ui.mouseMoveTo(x, bounds.bottom - 3 * s);
    ui.mouseDown(0);
    ui.mouseMoveTo(x, bounds.bottom - 3 * s - h / 2);
    ui.mouseMoveTo(x, bounds.bottom - 3 * s - h);
    ui.mouseUp(0);
    ui.validate();
    EXPECT_NEAR(threshold.value, 1.99526f, 1e-4f) << "a full-height drag sweeps the range";
    EXPECT_EQ(rig.history->getChangeCounter(), counter + 1);

    ui.mouseMoveTo(x, bounds.top + 20);
    ui.mouseDoubleClick(0);
    ui.mouseUp(0);
    ui.validate();
    EXPECT_NEAR(threshold.value, 1.0f, 1e-6f) << "a double click resets to 0 dB";
    EXPECT_EQ(rig.history->getChangeCounter(), counter + 2);

    // One undo takes back the reset alone and lands on the dragged value, so the two gestures are
    // separate entries.
    rig.history->undo();
    EXPECT_NEAR(threshold.value, 1.99526f, 1e-4f);
}

} // namespace
} // namespace corvid
