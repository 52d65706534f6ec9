// The parametric EQ's large window on a real instance: the A/B row, the status bar's items,
// the popup layer and the sample rate handed to the workspace.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/control/UndoHandler.h"
#include "engine/gfx/Region.h"
#include "engine/ui/modules/TipletParameterDropDown.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/LogicHackWarning.h"
#include "engine/ui/widgets/ScaleControls.h"
#include "engine/ui/widgets/StatusBar.h"
#include "engine/ui/widgets/WindowSizeHandler.h"
#include "products/ConfigurationPicker.h"
#include "products/ProductTestRig.h"
#include "products/equalizer/EqualizerController.h"
#include "products/equalizer/EqualizerEditorModel.h"
#include "products/equalizer/editor/ParametricEqView.h"
#include "products/equalizer/editor/ParametricEqWorkspace.h"
#include "products/equalizer/editor/UIEqualizerLarge.h"

#include <gtest/gtest.h>

#include <memory>

namespace corvid::equalizer {
namespace {

// Puts the large window on a real controller inside the toolkit fixture and lays it out once, so
// that each test starts from an open window. Most tests then write to the model or call the window
// and read the widgets back at once, which also shows that these updates do not wait for a frame.
class LargeWindows : public corvid::test::UIFixture<>
{
protected:
    LargeWindows() : UIFixture(UIEqualizerLarge::width, UIEqualizerLarge::height)
    {
        // Set before the window exists, so the sample rate test can tell a rate picked up at
        // opening from one that arrives as a change.
        model->setSampleRate(96000);
        window = std::make_shared<UIEqualizerLarge>(rig.controller, sizeHandler);
        window->setMargins(0);
        ui->root()->addChild(window);
        frame();
    }
    // The rig and the window belong to this class and are destroyed before the base fixture's UI.
    // Emptying the root here keeps the tree from holding a window whose controller is already
    // gone.
    ~LargeWindows() override { ui->root()->removeAllChildren(); }

    // Declared first because the model pointer and the size handler below are initialised from it.
    corvid::test::ControllerRig<EqualizerEditorModel, EqualizerController> rig{"wpeq", 1};
    std::shared_ptr<EqualizerEditorModel> model = rig.model;
    std::shared_ptr<WindowSizeHandler> sizeHandler =
        std::make_shared<WindowSizeHandler>(rig.controller->getSettings(), L"");
    std::shared_ptr<UIEqualizerLarge> window;
};

TEST_F(LargeWindows, TheCopyButtonNamesTheInactiveConfigurationAfterAnyChange)
{
    const auto& copy = *window->configurationControls()->copyButton();
    EXPECT_EQ(copy.text(), L"Copy to B");
    // The change comes from the host and the next from a restored state, neither of them a click
    // on the picker, and the text is read without a frame in between.
    model->configuration.setRawValue(1, ParameterSource::host);
    EXPECT_EQ(copy.text(), L"Copy to A");
    model->configuration.setRawValue(0, ParameterSource::state);
    EXPECT_EQ(copy.text(), L"Copy to B");
    EXPECT_EQ(window->configurationControls()->picker()->getStyle<styles::DocTag>(),
              L"Toggle between configuration A and B.");
}

TEST_F(LargeWindows, ACopyIsUndoneThroughTheWorkspacesHistory)
{
    // Inside a gesture, as the editor edits: the history records it at once.
    model->gain.beginGesture();
    // Makes the active settings differ from the stored ones; otherwise the copy could leave the
    // other configuration as it was and the comparison below would prove nothing.
    model->gain.setRawValue(-4.0f, ParameterSource::user);
    model->gain.endGesture();
    const std::string before = rig.controller->getOtherConfiguration();
    // Drops the gain edit from the history, so the single undo below can only take back the copy.
    rig.undo()->clear();
    window->copyConfiguration();
    const std::string after = rig.controller->getOtherConfiguration();
    EXPECT_NE(after, before);
    // The workspace must share the controller's history; with one of its own, its undo would not
    // find the copy.
    ASSERT_EQ(window->workspace()->undoHandler(), rig.undo());
    window->workspace()->undo();
    EXPECT_EQ(rig.controller->getOtherConfiguration(), before);
    window->workspace()->redo();
    EXPECT_EQ(rig.controller->getOtherConfiguration(), after);
}

TEST_F(LargeWindows, TheStatusBarCarriesTheWarningAndThreeSettings)
{
    const auto& bar = *window->workspace()->statusBar();
    const auto& row = bar.row()->children();
    // Fatal on failure because the first five entries are indexed below. Further items after them
    // are allowed.
    ASSERT_GE(row.size(), 5u);
    EXPECT_EQ(row[0], bar.helpPanel());
    EXPECT_NE(dynamic_cast<LogicHackWarning*>(row[1].get()), nullptr);
    EXPECT_EQ(row[2], window->spectrumDropDown());
    EXPECT_EQ(row[3], window->falloffDropDown());
    EXPECT_EQ(row[4], window->oversampleDropDown());
    struct Case
    {
        const StatusBarDropDown* dropDown;
        const ParameterBase* parameter;
        float width;
    };
    for (const Case c : {Case{window->spectrumDropDown().get(), &model->spectrum, 83},
                         Case{window->falloffDropDown().get(), &model->falloff, 66},
                         Case{window->oversampleDropDown().get(), &model->oversample, 50}}) {
        // Compares addresses: the selector has to be bound to the model's own parameter, not to
        // another one with an equal value.
        EXPECT_EQ(c.dropDown->selector()->parameter().get(), c.parameter);
        EXPECT_EQ(c.dropDown->selector()->size().width, c.width);
        EXPECT_EQ(c.dropDown->label()->text(), c.parameter->name + L":");
    }
    EXPECT_TRUE(bar.showScaleDropDown());
    EXPECT_EQ(bar.scaleDropDown()->visibility(), UIComponent::Visible);
    EXPECT_FALSE(bar.resizeHandle()->showScaleOverlay());
}

TEST_F(LargeWindows, PopupsLeaveTheStatusBarFree)
{
    const Rect layer = window->popupLayer()->boundsInWindow();
    // The layer has the window's full width but ends 26 units above its bottom edge, the strip
    // left to the status bar.
    EXPECT_EQ(layer, (Rect{0, 0, UIEqualizerLarge::width, UIEqualizerLarge::height - 26}));
    // The style holds a weak reference, so it has to be locked before it can be compared with the
    // layer.
    EXPECT_EQ(window->getStyle<styles::PopupRoot>().lock(), window->popupLayer());
    EXPECT_FALSE(window->popupLayer()->isMouseEnabled());
}

TEST_F(LargeWindows, TheWorkspaceHearsTheSampleRateAtOpeningAndAfter)
{
    EXPECT_EQ(window->workspace()->view()->getSampleRate(), 96000);
    model->setSampleRate(44100);
    EXPECT_EQ(window->workspace()->view()->getSampleRate(), 44100);
}

// An open window with no audio coming paints nothing, frame after frame.
TEST_F(LargeWindows, AnOpenWindowWithoutAudioPaintsNothing)
{
    // Lets the repaints caused by opening pass before the counter is connected.
    for (int i = 0; i < 10; ++i)
        frame();
    int dirtyFrames = 0;
    auto token = std::make_shared<int>(0);
    ui->onDirtyRegion.connect(token, [&](const Region&) { ++dirtyFrames; });
    for (int i = 0; i < 100; ++i)
        frame();
    EXPECT_EQ(dirtyFrames, 0);
    // A meter reading is painted: the count above can see a repaint.
    model->peakLeft.setRawValue(0.5f, ParameterSource::host);
    frame();
    EXPECT_GT(dirtyFrames, 0);
}

} // namespace
} // namespace corvid::equalizer
