// The graphic EQ's editing area on a real instance: the tool bar and its tools, the
// standard commands routed to the active tool and the view's selection, the EQ-mode
// drop-down, and the meter column's wiring to the processor's readings.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/control/UndoHandler.h"
#include "engine/core/Parameter.h"
#include "engine/core/model/TransformingParameter.h"
#include "engine/platform/x11/KeyCodes.h"
#include "engine/ui/modules/StereoModeButtons.h"
#include "engine/ui/modules/TipletDropDown.h"
#include "engine/ui/modules/TipletLevelMeter.h"
#include "engine/ui/plot/AxisLabels.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/PopupMenu.h"
#include "engine/ui/workspace/Command.h"
#include "engine/ui/workspace/CommandContainer.h"
#include "engine/ui/workspace/MenuBar.h"
#include "engine/ui/workspace/ToolBar.h"
#include "products/EqualizerMeterColumn.h"
#include "products/ProductTestRig.h"
#include "products/graphiceq/GraphicEqController.h"
#include "products/graphiceq/GraphicEqModels.h"
#include "products/graphiceq/ui/GraphicEqBellTool.h"
#include "products/graphiceq/ui/GraphicEqBrushTool.h"
#include "products/graphiceq/ui/GraphicEqMatchTool.h"
#include "products/graphiceq/ui/GraphicEqReferenceTool.h"
#include "products/graphiceq/ui/GraphicEqSelectTool.h"
#include "products/graphiceq/ui/GraphicEqTool.h"
#include "products/graphiceq/ui/GraphicEqView.h"
#include "products/graphiceq/ui/GraphicEqWorkspace.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace corvid::graphiceq {
namespace {

// Drives the graphic EQ's editing area over a model taken from a controller rig and checks what
// arrives at the other end. Input enters as triggered tool commands, standard operations,
// drop-down selections, preset loads or raw parameter writes. Results are read back from band
// gains, the view's selection, label texts, shown icons and meter values. The model is the state
// shared by all these parts, so a write from the host side must show in the interface and a user's
// choice must show in the model. Checks that depend on layout or on swapped icons run a frame
// first.
class GraphicEqWorkspaces : public corvid::test::UIFixture<>
{
protected:
    GraphicEqWorkspaces() : UIFixture(950, 560)
    {
        workspace->setMargins(0);
        ui->root()->addChild(workspace);
        workspace->setSampleRate(48000);
        frame();
    }
    // The destructor body runs before the members are destroyed, so the root lets go of the
    // workspace while the rig and model still exist. The root belongs to the base fixture and
    // outlives them.
    ~GraphicEqWorkspaces() override { ui->root()->removeAllChildren(); }

    Parameter<float, false>& band(int row, int b)
    {
        // Row 0 is set A and any other row is set B. The band index is not checked, so callers
        // keep it within 0 to 30.
        return row == 0 ? model->bandsA[size_t(b)].gain : model->bandsB[size_t(b)].gain;
    }
    std::array<float, 62> gains()
    {
        std::array<float, 62> all{};
        // Flattens both sets into one array, A first: i = 40 gives row 1, band 9. Comparing two
        // such arrays catches a change in any band of either set.
        for (int i = 0; i < 62; ++i)
            all[size_t(i)] = band(i / 31, i % 31).value;
        return all;
    }
    // Goes through the tool's command, the same object the tool bar holds, rather than setting the
    // active tool directly.
    void useTool(size_t index) { workspace->tools()[index]->getCommand()->trigger(); }
    PopupMenuItem item(int index) { return workspace->eqModeDropDown()->items()[size_t(index)]; }

    // These three members depend on their order: the model comes out of the rig and the workspace
    // is built on the model. Destruction runs the other way, workspace first.
    corvid::test::ControllerRig<GraphicEqEditorModel, GraphicEqController> rig{"wtge", 1};
    std::shared_ptr<GraphicEqEditorModel> model = rig.model;
    std::shared_ptr<GraphicEqWorkspace> workspace = std::make_shared<GraphicEqWorkspace>(model);
};

TEST_F(GraphicEqWorkspaces, TheToolBarHoldsSevenToolsInThreeGroupsWithSculptChecked)
{
    const auto& tools = workspace->tools();
    // Asserted rather than expected, because the lines below index up to tools[6].
    ASSERT_EQ(tools.size(), 7u);
    EXPECT_NE(dynamic_cast<GraphicEqBellTool*>(tools[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<GraphicEqSelectTool*>(tools[1].get()), nullptr);
    EXPECT_NE(dynamic_cast<GraphicEqBrushTool*>(tools[2].get()), nullptr);
    EXPECT_NE(dynamic_cast<GraphicEqReferenceTool*>(tools[3].get()), nullptr);
    EXPECT_NE(dynamic_cast<GraphicEqMatchTool*>(tools[4].get()), nullptr);
    EXPECT_NE(dynamic_cast<GraphicEqPanTool*>(tools[5].get()), nullptr);
    EXPECT_NE(dynamic_cast<GraphicEqZoomTool*>(tools[6].get()), nullptr);
    // Separators are empty entries: sculpt, select, pencil | reference, match | pan, zoom.
    const auto& commands = workspace->toolBar()->commands();
    ASSERT_EQ(commands.size(), 9u);
    // Maps a tool's index to its place in the bar. The gap at 3 moves tools 3 and 4 up by one and
    // the gap at 6 moves tools 5 and 6 up by two, so tool 6 sits at 8.
    const std::array<int, 7> at{0, 1, 2, 4, 5, 7, 8};
    for (size_t i = 0; i < at.size(); ++i)
        EXPECT_EQ(commands[size_t(at[i])], tools[i]->getCommand()) << i;
    EXPECT_EQ(commands[3], nullptr);
    EXPECT_EQ(commands[6], nullptr);
    EXPECT_EQ(tools[0]->getCommand()->getLabel(), L"Sculpt tool");
    EXPECT_TRUE(tools[0]->getCommand()->isChecked());
    EXPECT_EQ(workspace->activeTool(), tools[0]);
    EXPECT_EQ(workspace->menuBar()->visibility(), UIComponent::Gone);
    // The standard commands of this workspace only.
    EXPECT_NE(workspace->undoCommand(), nullptr);
    EXPECT_NE(workspace->cutCommand(), nullptr);
    EXPECT_NE(workspace->deleteCommand(), nullptr);
    EXPECT_NE(workspace->deselectCommand(), nullptr);
    EXPECT_NE(workspace->zoomCommand(), nullptr);
    EXPECT_EQ(workspace->cropCommand(), nullptr);
    EXPECT_EQ(workspace->newCommand(), nullptr);
    EXPECT_EQ(workspace->openCommand(), nullptr);
    EXPECT_EQ(workspace->saveCommand(), nullptr);
    // Switching tools: the new one is the active one, the old one no longer is.
    useTool(1);
    EXPECT_EQ(workspace->activeTool(), tools[1]);
    EXPECT_FALSE(tools[0]->isActive());
    // Triggering the tool that is already active must leave it active, not toggle it off.
    useTool(1);
    EXPECT_EQ(workspace->activeTool(), tools[1]);
}

TEST_F(GraphicEqWorkspaces, CutCopyAndPasteChangeNothingAndDeleteActsOnlyWithTheSelectTool)
{
    // One non-zero band in each set, so that a command wrongly flattening either row shows up in
    // the comparison.
    band(0, 5).setRawValue(6.0f, ParameterSource::user);
    band(1, 9).setRawValue(-4.0f, ParameterSource::user);
    for (size_t tool = 0; tool < workspace->tools().size(); ++tool) {
        useTool(tool);
        // Selecting after the switch gives the commands something to act on, whatever the switch
        // did to the selection.
        workspace->selectAll();
        const auto before = gains();
        workspace->cut();
        workspace->copy();
        workspace->paste();
        EXPECT_EQ(gains(), before) << "tool " << tool;
        // Selected afresh, so the delete check does not depend on what cut, copy and paste did to
        // the selection.
        workspace->selectAll();
        workspace->deleteSelection();
        if (tool == 1) {
            EXPECT_EQ(band(0, 5).value, 0.0f);
            EXPECT_EQ(band(1, 9).value, 0.0f);
            // The delete has just zeroed both bands. Without putting them back, tools 2 to 6 would
            // start from zero gains, and a delete that wrongly worked there would go unnoticed.
            band(0, 5).setRawValue(6.0f, ParameterSource::user);
            band(1, 9).setRawValue(-4.0f, ParameterSource::user);
        } else {
            EXPECT_EQ(gains(), before) << "tool " << tool;
        }
    }
}

TEST_F(GraphicEqWorkspaces, SelectAllTakesAllSixtyTwoHandlesInEveryEditModeAndDeselectEmpties)
{
    // The edit mode must not narrow the selection: 2 sets of 31 bands give 62 handles even when
    // only one set is being edited.
    for (int32_t mode : {GraphicEqView::bothSets, GraphicEqView::setA, GraphicEqView::setB}) {
        workspace->view()->setEditMode(mode);
        workspace->selectAll();
        EXPECT_EQ(workspace->view()->getSelection().size(), 62u) << mode;
        workspace->deselect();
        EXPECT_TRUE(workspace->view()->getSelection().empty()) << mode;
    }
    // The keys reach the same operations.
    workspace->commandContainer()->boundCommand(KeyCodes::SelectAll)->trigger();
    EXPECT_EQ(workspace->view()->getSelection().size(), 62u);
}

TEST_F(GraphicEqWorkspaces, APresetLoadClearsTheSelectionBeforeItsValuesArrive)
{
    band(0, 3).setRawValue(5.0f, ParameterSource::user);
    const std::string preset = rig.savePreset();
    // Moves the band away from the saved 5 so that the load really changes it and the change
    // handler runs.
    band(0, 3).setRawValue(0.0f, ParameterSource::user);
    workspace->selectAll();
    // 99 cannot be a real count, as there are only 62 handles. If the handler never ran, the last
    // check would fail instead of passing on a leftover zero.
    size_t selectedWhenValueArrived = 99;
    auto token = std::make_shared<int>(0);
    // Samples the selection in the middle of the load. Looking only afterwards could not tell
    // whether it was cleared before or after the value arrived.
    band(0, 3).onValueChanged.connect(token, [&](ParameterBase&, ParameterRawData, ParameterRawData) {
        selectedWhenValueArrived = workspace->view()->getSelection().size();
    });
    rig.loadPreset(preset);
    EXPECT_EQ(band(0, 3).value, 5.0f);
    EXPECT_EQ(selectedWhenValueArrived, 0u);
}

TEST_F(GraphicEqWorkspaces, TheEqModeDropDownSetsTheModeAndShowsItsShortText)
{
    auto& dropDown = *workspace->eqModeDropDown();
    // The product starts in Mid/Side.
    EXPECT_EQ(dropDown.valueLabel()->text(), L"M/S");
    // Written as the host would, without touching the drop-down, so the new text proves that it
    // follows the parameter.
    model->eqMode.setRawValue(GraphicEqConstants::EqMode(0), ParameterSource::host);
    EXPECT_EQ(dropDown.valueLabel()->text(), L"L/R");
    ASSERT_EQ(dropDown.items().size(), 2u);
    EXPECT_EQ(dropDown.items()[0].label(), L"Left / Right");
    EXPECT_EQ(dropDown.items()[1].label(), L"Mid / Side");
    dropDown.select(item(1), TipletDropDown::ByUser);
    EXPECT_EQ(model->eqMode.value, 1);
    EXPECT_EQ(dropDown.valueLabel()->text(), L"M/S");
    // The current mode again: no change, the short text back.
    int changes = 0;
    auto token = std::make_shared<int>(0);
    // Connected only after the mode is already 1, so the counter sees nothing but the repeated
    // selection that follows.
    model->eqMode.onValueChanged.connect(token, [&](ParameterBase&, ParameterRawData, ParameterRawData) { ++changes; });
    dropDown.select(item(1), TipletDropDown::ByUser);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(model->eqMode.value, 1);
    EXPECT_EQ(dropDown.valueLabel()->text(), L"M/S");
    // A programmatic selection is not a choice.
    dropDown.select(item(0), TipletDropDown::ByProgram);
    EXPECT_EQ(model->eqMode.value, 1);
}

TEST_F(GraphicEqWorkspaces, TheHostsEqModeReachesTheDropDownAndTheStereoButtons)
{
    auto* stereo = dynamic_cast<StereoModeButtons*>(workspace->stereoModeButtons().get());
    ASSERT_NE(stereo, nullptr);
    // Gives the component the button currently holds, or null when it holds none. The checks
    // compare pointers, so it must be the very icon object and not one that merely looks the same.
    const auto shownIcon = [&](int button) {
        const auto& holder = stereo->button(button);
        return holder->children().empty() ? nullptr : holder->children()[0].get();
    };
    frame();
    // The last argument picks the icon variant: true in Mid/Side, where the product starts, and
    // false in Left / Right.
    EXPECT_EQ(shownIcon(1), static_cast<UIComponent*>(stereo->icon(1, false, true).get()));
    model->eqMode.setRawValue(GraphicEqConstants::EqMode(0), ParameterSource::host);
    frame();
    EXPECT_EQ(workspace->eqModeDropDown()->valueLabel()->text(), L"L/R");
    EXPECT_EQ(shownIcon(1), static_cast<UIComponent*>(stereo->icon(1, false, false).get()));
    model->eqMode.setRawValue(GraphicEqConstants::EqMode(1), ParameterSource::host);
    frame();
    EXPECT_EQ(workspace->eqModeDropDown()->valueLabel()->text(), L"M/S");
    EXPECT_EQ(shownIcon(1), static_cast<UIComponent*>(stereo->icon(1, false, true).get()));
}

TEST_F(GraphicEqWorkspaces, TheMetersFollowTheFourReadingsInDecibels)
{
    const auto& column = workspace->meterColumn();
    ASSERT_NE(column, nullptr);
    struct Case
    {
        float reading;
        float meanSquareDb;
        float peakDb;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Zero has no finite logarithm and NaN has no level at all, so both must land on the -60
    // floor. A reading of 1 is 0 dB. At 10 both meters must show 10, which is 10·log10(10), where
    // 20·log10 would give 20.
    const Case cases[] = {{0.0f, -60.0f, -60.0f}, {1.0f, 0.0f, 0.0f}, {10.0f, 10.0f, 10.0f}, {nan, -60.0f, -60.0f}};
    for (const Case& c : cases) {
        model->msLeft.setRawValue(c.reading, ParameterSource::host);
        model->peakLeft.setRawValue(c.reading, ParameterSource::host);
        model->msRight.setRawValue(c.reading, ParameterSource::host);
        model->peakRight.setRawValue(c.reading, ParameterSource::host);
        for (int channel = 0; channel < 2; ++channel) {
            EXPECT_NEAR(column->level(channel)->value, c.meanSquareDb, 1e-4f) << c.reading << " " << channel;
            EXPECT_NEAR(column->peak(channel)->value, c.peakDb, 1e-4f) << c.reading << " " << channel;
        }
    }
    // Both channels got equal readings above, so those values cannot tell left from right.
    // Checking which parameter feeds the left level and the right peak does.
    EXPECT_EQ(column->level(0)->getSource().get(), &model->msLeft);
    EXPECT_EQ(column->peak(1)->getSource().get(), &model->peakRight);
    ASSERT_EQ(column->knobs().size(), 2u);
}

TEST_F(GraphicEqWorkspaces, AResizeRecomputesTheMeterTicks)
{
    const auto& scale = workspace->meterColumn()->meterScale();
    const size_t tall = scale->ticks().size();
    // More than two ticks at full height ensures that the later limit of two is a real drop.
    EXPECT_GT(tall, 2u);
    // A window so low that the scale is under 40 pixels: one tick per range.
    ui->root()->setFixedSize(950, 200);
    workspace->setFixedSize(950, 200);
    frame();
    // A precondition for the tick checks: at 40 pixels or more the scale would not be in the
    // low-height case they are about.
    ASSERT_LT(scale->size().height, 40.0f);
    EXPECT_LT(scale->ticks().size(), tall);
    EXPECT_LE(scale->ticks().size(), 2u);
}

} // namespace
} // namespace corvid::graphiceq
