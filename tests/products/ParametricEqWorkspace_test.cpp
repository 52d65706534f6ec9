// The parametric EQ's editing area on a real instance: tools, channel controls, Select All,
// Deselect and Delete over the sections, a right click on a handle, and the selection after
// a preset load.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/control/UndoHandler.h"
#include "engine/core/Parameter.h"
#include "engine/ui/modules/StereoModeButtons.h"
#include "engine/ui/modules/TipletDropDown.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/PopupMenu.h"
#include "engine/ui/workspace/Command.h"
#include "engine/ui/workspace/MenuBar.h"
#include "engine/ui/workspace/ToolBar.h"
#include "products/EqualizerMeterColumn.h"
#include "products/ProductTestRig.h"
#include "products/equalizer/EqualizerController.h"
#include "products/equalizer/EqualizerEditorModel.h"
#include "products/equalizer/editor/FilterHandleContainer.h"
#include "products/equalizer/editor/FilterLane.h"
#include "products/equalizer/editor/ParametricEqReferenceTool.h"
#include "products/equalizer/editor/ParametricEqSelectTool.h"
#include "products/equalizer/editor/ParametricEqTool.h"
#include "products/equalizer/editor/ParametricEqView.h"
#include "products/equalizer/editor/ParametricEqWorkspace.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace corvid::equalizer {
namespace {

using S = FilterSectionConstants;

class Workspaces : public corvid::test::UIFixture<>
{
protected:
    Workspaces() : UIFixture(1200, 700)
    {
        workspace->setMargins(0);
        ui->root()->addChild(workspace);
        workspace->setSampleRate(48000);
        frame();
    }
    // The UI belongs to the base class and outlives the members declared here. Emptying its root
    // first keeps the tree from holding the workspace after the rig behind its model has gone.
    ~Workspaces() override { ui->root()->removeAllChildren(); }

    FilterSectionEditorModel& section(int s) { return model->sections[size_t(s)]; }
    // Makes an active peak section with a gain of 6 dB; callers that need several handles apart
    // from one another pass different cutoffs.
    void activate(int s, int32_t stereo, float cutoff = 1000)
    {
        // One block, as an edit of the editor: the history takes it when the block ends.
        AtomicBlock block(*model);
        section(s).type.setRawValue(S::peak, ParameterSource::user);
        section(s).cutoff.setRawValue(cutoff, ParameterSource::user);
        section(s).gain.setRawValue(6.0f, ParameterSource::user);
        section(s).stereo.setRawValue(static_cast<S::StereoMode>(stereo), ParameterSource::user);
        section(s).active.setRawValue(true, ParameterSource::user);
    }
    // Counts the entries by undoing them, so the call also takes the model back to where the
    // history began. The limit of 100 ends the loop if canUndo should stay true.
    int undoSteps()
    {
        int steps = 0;
        auto history = rig.undo();
        for (; history->canUndo() && steps < 100; ++steps)
            history->undo();
        return steps;
    }

    corvid::test::ControllerRig<EqualizerEditorModel, EqualizerController> rig{"wpeq", 1};
    std::shared_ptr<EqualizerEditorModel> model = rig.model;
    std::shared_ptr<ParametricEqWorkspace> workspace = std::make_shared<ParametricEqWorkspace>(model);
};

TEST_F(Workspaces, TheToolBarHoldsTheToolsThenTheChannelControls)
{
    const auto& tools = workspace->tools();
    ASSERT_EQ(tools.size(), 4u);
    EXPECT_NE(dynamic_cast<ParametricEqSelectTool*>(tools[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<ParametricEqReferenceTool*>(tools[1].get()), nullptr);
    EXPECT_NE(dynamic_cast<ParametricEqPanTool*>(tools[2].get()), nullptr);
    EXPECT_NE(dynamic_cast<ParametricEqZoomTool*>(tools[3].get()), nullptr);
    const auto& commands = workspace->toolBar()->commands();
    // Two separators: edit | reference | pan, zoom.
    ASSERT_EQ(commands.size(), 6u);
    // Indices 1 and 3 are skipped because the separators are entries of the command list too: four
    // tools and two separators make the six.
    EXPECT_EQ(commands[0], tools[0]->getCommand());
    EXPECT_EQ(commands[2], tools[1]->getCommand());
    EXPECT_EQ(commands[4], tools[2]->getCommand());
    EXPECT_EQ(commands[5], tools[3]->getCommand());
    EXPECT_TRUE(tools[0]->isActive());
    EXPECT_TRUE(tools[0]->getCommand()->isChecked());
    // The channel buttons stand over the drop-down, in the tool bar's own area.
    const auto& options = workspace->getToolBarOptionsArea();
    ASSERT_EQ(options->children().size(), 1u);
    const auto& channels = options->children()[0]->children();
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_NE(dynamic_cast<StereoModeButtons*>(channels[0].get()), nullptr);
    EXPECT_EQ(channels[1], workspace->eqModeDropDown());
    EXPECT_EQ(workspace->eqModeDropDown()->valueLabel()->text(), model->eqMode.value == 0 ? L"L/R" : L"M/S");
    EXPECT_EQ(workspace->menuBar()->visibility(), UIComponent::Gone);
    // Nothing is selected yet and Delete is enabled all the same, so deleteSelection has to cope
    // with an empty selection.
    EXPECT_TRUE(workspace->deleteCommand()->isEnabled());
    // The meter column fills the strip the graph leaves on its right.
    EXPECT_EQ(workspace->meterColumn()->boundsInWindow().left, workspace->view()->boundsInWindow().right);
    // The graph must end where the lane begins; the added 1 leaves up to a unit of slack between
    // the two edges.
    EXPECT_LT(workspace->view()->boundsInWindow().right, workspace->lane()->boundsInWindow().left + 1);
}

TEST_F(Workspaces, SelectAllSelectsEverySectionAndDeselectClears)
{
    // No section has been activated in this test, so the full set of 32 shows that selecting all
    // does not depend on a section being active.
    workspace->selectAll();
    std::set<int32_t> all;
    for (int32_t s = 0; s < 32; ++s)
        all.insert(s);
    EXPECT_EQ(workspace->view()->getSelection(), all);
    workspace->deselect();
    EXPECT_TRUE(workspace->view()->getSelection().empty());
}

TEST_F(Workspaces, DeleteActsOnTheEditedChannelsInOneUndoStep)
{
    struct Case
    {
        int32_t editMode;
        int32_t stereo;
        bool activeAfter;
        int32_t stereoAfter;
    };
    // Edit Mode 0 edits both channels, 1 edits the first (S::a) and 2 the second (S::b). A section
    // that lies wholly in the edited channels is switched off and keeps its stereo value; one that
    // lies in the other channel is left as it is.
    const Case cases[] = {
        {0, S::stereo, false, S::stereo},
        {0, S::a, false, S::a},
        {0, S::b, false, S::b},
        // Editing channel 1: a both-channel section keeps only channel 2.
        {1, S::stereo, true, S::b},
        {1, S::a, false, S::a},
        {1, S::b, true, S::b},
        {2, S::stereo, true, S::a},
        {2, S::b, false, S::b},
        {2, S::a, true, S::a},
    };
    for (const Case& c : cases) {
        // Three sections go through each case together, so that a delete recorded section by
        // section would show up as three steps instead of one.
        for (int s = 0; s < 3; ++s)
            activate(s, c.stereo, 200.0f * float(s + 1));
        // The three activations above are edits with entries of their own; without this clear they
        // would be counted with the delete.
        rig.undo()->clear();
        workspace->view()->setEditMode(c.editMode);
        for (int s = 0; s < 3; ++s)
            workspace->view()->addToSelection(s);
        workspace->deleteSelection();
        for (int s = 0; s < 3; ++s) {
            EXPECT_EQ(section(s).active.value != 0, c.activeAfter) << c.editMode << " " << c.stereo;
            EXPECT_EQ(section(s).stereo.value, c.stereoAfter) << c.editMode << " " << c.stereo;
        }
        EXPECT_TRUE(workspace->view()->getSelection().empty());
        // A delete that touches nothing must leave no entry. With mode 1 and S::b the section
        // stays active and keeps its channel, so 0 steps are expected; with mode 1 and S::stereo
        // it stays active but becomes S::b, which is 1 step.
        const bool changed = c.activeAfter == false || c.stereoAfter != c.stereo;
        // Counting the steps undoes the delete as well, so this has to come after the checks of
        // the sections.
        EXPECT_EQ(undoSteps(), changed ? 1 : 0) << c.editMode << " " << c.stereo;
    }
}

TEST_F(Workspaces, DeleteWithoutASelectionChangesNothingAndClearsHoverMarks)
{
    activate(0, S::stereo);
    // Removes the entry of the activation, so canUndo at the end can only be true because of the
    // delete.
    rig.undo()->clear();
    int changes = 0;
    // Counting changes also catches a section that is switched off and on again, which its final
    // value would not reveal.
    section(0).active.onValueChanged.connect([&] { ++changes; });
    workspace->view()->clearSelection();
    workspace->deleteSelection();
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(section(0).active.value);
    EXPECT_TRUE(workspace->view()->getHoverMarks().empty());
    EXPECT_FALSE(rig.undo()->canUndo());
}

TEST_F(Workspaces, ARightClickOnAHandleSelectsOnlyItAndRevealsItsPanel)
{
    // The cutoffs lie a decade apart, so the two handles do not overlap and the click can hit only
    // the second one.
    activate(0, S::stereo, 300);
    activate(1, S::stereo, 3000);
    frame();
    workspace->view()->addToSelection(0);
    workspace->view()->addToSelection(1);
    const auto layer = workspace->view()->getHandleLayer();
    const auto handle = layer->getHandle(1);
    // A handle's position is relative to its layer, while the mouse calls take window coordinates,
    // so the layer's corner is added.
    const Rect area = layer->boundsInWindow();
    const Point p{area.left + handle->getPosition().x, area.top + handle->getPosition().y};
    ui->mouseMoveTo(p.x, p.y);
    frame();
    // A left click is the tool's business, not this one's.
    ASSERT_FALSE(workspace->lane()->isExpanded());
    // Button 1 is the right button. Both sections are selected at this point, so the click has to
    // drop section 0 and not merely add section 1.
    ui->mouseDown(1);
    ui->mouseUp(1);
    frame();
    EXPECT_EQ(workspace->view()->getSelection(), (std::set<int32_t>{1}));
    EXPECT_TRUE(workspace->lane()->isExpanded());
}

TEST_F(Workspaces, TheModeDropDownFollowsEqModeAndWritesOnlyChoices)
{
    int writes = 0;
    // The connection is limited to user changes, so the host and state changes below are not
    // counted, but a value written back by the drop-down as a user edit would be.
    model->eqMode.onValueChanged.connect([&] { ++writes; }, ParameterSource::user);
    model->eqMode.setRawValue(EqualizerViewConstants::midSide, ParameterSource::host);
    frame();
    EXPECT_EQ(workspace->eqModeDropDown()->valueLabel()->text(), L"M/S");
    model->eqMode.setRawValue(EqualizerViewConstants::leftRight, ParameterSource::state);
    frame();
    EXPECT_EQ(workspace->eqModeDropDown()->valueLabel()->text(), L"L/R");
    EXPECT_EQ(writes, 0);
    const auto& items = workspace->eqModeDropDown()->items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].label(), L"Mid / Side");
    // Selecting as the user takes the same path as a choice in the list: the long item label is
    // Mid / Side, while the closed control shows the short M/S.
    workspace->eqModeDropDown()->select(items[1], TipletDropDown::ByUser);
    frame();
    EXPECT_EQ(model->eqMode.value, 1);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(workspace->eqModeDropDown()->valueLabel()->text(), L"M/S");
    // Chosen again: nothing stored, the short text stays.
    workspace->eqModeDropDown()->select(items[1], TipletDropDown::ByUser);
    frame();
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(workspace->eqModeDropDown()->valueLabel()->text(), L"M/S");
}

TEST_F(Workspaces, APresetLoadLeavesNoSelection)
{
    activate(0, S::stereo);
    const std::string preset = rig.savePreset();
    // The preset has a single active section, while the selection covers all 32, so the load must
    // clear marks on sections that it does not turn on as well.
    workspace->selectAll();
    ASSERT_EQ(rig.loadPreset(preset), LoadResult::accepted);
    EXPECT_TRUE(workspace->view()->getSelection().empty());
}

TEST_F(Workspaces, WithoutAHistoryUndoAndRedoStayDisabled)
{
    // The handler is removed before the second workspace is built. The fixture's own workspace was
    // built with it in place and could not show this case.
    model->undoHandler.reset();
    auto orphan = std::make_shared<ParametricEqWorkspace>(model);
    EXPECT_EQ(orphan->undoHandler(), nullptr);
    EXPECT_FALSE(orphan->undoCommand()->isEnabled());
    EXPECT_FALSE(orphan->redoCommand()->isEnabled());
    // The tools must hold no handler either, since they would otherwise reach a history that the
    // workspace itself does not have.
    for (const auto& tool : orphan->tools())
        EXPECT_EQ(tool->getUndoHandler(), nullptr);
}

} // namespace
} // namespace corvid::equalizer
