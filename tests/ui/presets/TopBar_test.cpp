// The top bar on a gain-shaped product's controller over scratch preset folders: where
// "Save" starts, writing through the preset model, loading from the browser, the browser
// container, "New" and the undo buttons.
#include "PresetsController.h"
#include "ui/presets/BrowserTestSupport.h"

#include "control/ControlTestProduct.h"

#include "engine/control/Controller.h"
#include "engine/control/UndoHandler.h"
#include "engine/platform/x11/KeyCodes.h"
#include "engine/presets/BrowserOperations.h"
#include "engine/ui/presets/BrowserView.h"
#include "engine/ui/presets/TopBar.h"
#include "engine/ui/toolkit/ExpandContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/Buttons.h"

#include "platform/ScratchFolder.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cerrno>
#include <sstream>
#include <unistd.h>

namespace corvid {
namespace {

namespace fs = boost::filesystem;

// The initialiser runs before main, so the environment is registered by the time the tests start.
// GoogleTest owns and deletes it; the variable exists just to make the call.
const auto* const topBarScratch = ::testing::AddGlobalTestEnvironment(new test::ScratchSupportFolder);

using BarController = test::PresetsController<BrowserModel>;

// Fixture for a bar over a real product, controller, preset model and undo history. SetUp stops
// short of making the bar, so a test can first write preset files or choose the bar's settings,
// then call makeBar, and openBrowser where it needs the listing.
class TopBarTest : public test::BrowserFixture
{
protected:
    TopBarTest() : BrowserFixture(1000, 700) {}

    void SetUp() override
    {
        BrowserFixture::SetUp();
        presetOps = test::scratchOperations<test::GainOperations>(folder);
        presets = std::make_shared<BrowserModel>(presetOps);
        product->initialize();
        instance.editorModel = product;
        controller = std::make_shared<BarController>(product, presets, std::vector<std::wstring>{L"user"}, 1);
        instance.controller = controller;
        controller->resetToDefault();
        // The history gets the instance's address once its model and controller are in place. It
        // is handed to the product after resetToDefault, so the initial reset is no step in it.
        undo->setContext(&instance);
        product->undoHandler = undo;
    }
    void TearDown() override
    {
        // Null if the test never made a bar.
        if (bar)
            bar->removeFromParent();
        // Released from the outside in: the bar, then the controller it was built on, then the
        // presets under that.
        bar.reset();
        controller.reset();
        presets.reset();
        BrowserFixture::TearDown();
    }

    // Only repoints `bar`. An earlier bar stays in the window unless the caller removes it first,
    // as the Return and Escape test does.
    void makeBar()
    {
        bar = std::make_shared<TopBar>(controller, L"icons/new.vec");
        bar->setHorizontalAlignment(UIComponent::Stretch);
        ui->root()->addChild(bar);
        frame();
    }
    // A preset file in the user folder whose gain is `gain`.
    void writePresetFile(const std::string& name, float gain)
    {
        // savePreset writes the live values, so the gain is changed just while the stream is
        // filled and then put back. For example, writePresetFile("Loud.wtgn", 8.0f) leaves 8 in
        // the file and the product's gain as it was. The bytes go to disk directly, so the current
        // preset does not change either.
        const float was = product->gain.value;
        product->gain.setRawValue(gain, ParameterSource::state);
        std::ostringstream out;
        controller->savePreset(out);
        product->gain.setRawValue(was, ParameterSource::state);
        test::writeBytes(folder / ("user/" + name), out.str());
        undo->clear(); // the instance's own changes above are no step of the user's
    }
    void key(int code)
    {
        ui->keyDown(code);
        ui->keyUp(code);
        frame();
    }
    // The error text is left empty; tests read it after writePreset, where empty means the file
    // was written.
    SaveDialog::SaveRequest request(Location location, std::wstring name, std::wstring author)
    {
        SaveDialog::SaveRequest r;
        r.file.location = std::move(location);
        r.file.info.name = std::move(name);
        r.file.info.author = std::move(author);
        return r;
    }
    void openBrowser()
    {
        clickAt(centreOf(*bar->getBrowseButton()));
        // The container slides open over several frames; these let it finish before anything is
        // clicked or read.
        for (int i = 0; i < 20; ++i)
            frame();
        // Listing ends on its own time, so frames keep running while waiting. A failed ASSERT
        // leaves this helper only, and the calling test goes on.
        ASSERT_TRUE(pumpUntil([&] {
            frame();
            return bar->getBrowserView()->isInitialised() && !bar->getBrowserView()->isListing();
        }));
    }

    test::ScratchFolder folder;
    std::shared_ptr<PresetBrowserOperations> presetOps;
    std::shared_ptr<BrowserModel> presets;
    std::shared_ptr<test::GainShapedModel> product = std::make_shared<test::GainShapedModel>();
    std::shared_ptr<BarController> controller;
    std::shared_ptr<UndoHandler> undo = std::make_shared<UndoHandler>();
    PluginInstance instance;
    std::shared_ptr<TopBar> bar;
};

// The last element is the file name and is dropped: user/Drums/Kick.wtgn gives user/Drums. No
// preset, the factory folder and anything inside a .bank fall back to user. The match is on the
// whole first element and its case, so Factory and factoryX count as ordinary folders.
TEST(TopBarSaveFolder, StartsInThePresetsOwnFolderUnlessItCannotBeWritten)
{
    const struct
    {
        Location preset;
        Location folder;
    } cases[] = {
        {{}, {L"user"}},
        {{L"factory", L"Drums", L"Kick.wtgn"}, {L"user"}},
        {{L"factory", L"Kick.wtgn"}, {L"user"}},
        {{L"Factory", L"Kick.wtgn"}, {L"Factory"}},
        {{L"factoryX", L"Kick.wtgn"}, {L"factoryX"}},
        {{L"Mine.bank", L"Drums", L"Kick.wtgn"}, {L"user"}},
        {{L"user", L"Drums", L"Kick.wtgn"}, {L"user", L"Drums"}},
        {{L"user", L"Kick.wtgn"}, {L"user"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TopBar::saveFolderFor(c.preset), c.folder) << c.preset.size();
}

TEST_F(TopBarTest, WritingSetsTheAuthorFirstAndMakesTheFileCurrent)
{
    makeBar();
    // Opened before the write, so the check at the end sees a finished list pick up a new file.
    openBrowser();
    auto r = request({L"user", L"Mine.wtgn"}, L"Mine", L"Ann");
    bar->writePreset(r);
    EXPECT_EQ(r.error, L"");
    EXPECT_EQ(controller->getMetaData().getAuthor(), L"Ann");
    // Read back from disk, not from the controller, whose metadata would hold the author even if
    // the file lacked it.
    const auto info = presetOps->readPresetInfo({L"user", L"Mine.wtgn"});
    ASSERT_TRUE(info);
    EXPECT_EQ(info->author, L"Ann"); // the typed author is in the written file
    EXPECT_EQ(controller->getCurrentPresetFile(), (PresetFile{{L"user", L"Mine.wtgn"}, L"Mine"}));
    // The selection follows once the browser has found the new file, which takes some frames.
    EXPECT_TRUE(pumpUntil([&] {
        frame();
        return bar->getBrowserView()->getSelectedFile().location == Location{L"user", L"Mine.wtgn"};
    }));
    ASSERT_TRUE(undo->canUndo());
    undo->undo(); // the change of the current file is its own step
    EXPECT_TRUE(controller->getCurrentPresetFile().location.empty());
}

// Nothing of the instance changes when the file cannot be written, and the message names
// the cause the file system gave, not whatever errno holds by then.
TEST_F(TopBarTest, AFailedWriteSaysWhyAndTouchesNothing)
{
    // Two obstacles on disk: a plain file where the path needs a folder, and a folder already
    // bearing the preset's file name. Each makes the system refuse with a different cause.
    test::writeBytes(folder / "user/Plain", "a file, not a folder");
    fs::create_directories(folder / "user/Taken.wtgn/inside");
    struct Case
    {
        Location location;
        std::wstring error;
    };
    // The factory case is refused without a cause from the file system, so it gets the general
    // message.
    std::vector<Case> cases = {
        {{L"factory", L"Kick.wtgn"}, L"Could not save the preset because of an unknown error."},
        {{L"user", L"Plain", L"Kick.wtgn"}, L"Could not save the preset: Not a directory"},
        {{L"user", L"Taken.wtgn"}, L"Could not save the preset: Is a directory"},
    };
    // Permissions do not stop root; elsewhere a read-only folder is the plain case.
    if (::geteuid() != 0) {
        fs::create_directories(folder / "user/Locked");
        // Read and execute let the folder be listed and entered, but no file can be created in it.
        fs::permissions(folder / "user/Locked", fs::owner_read | fs::owner_exe);
        cases.push_back({{L"user", L"Locked", L"Kick.wtgn"}, L"Could not save the preset: Permission denied"});
    }
    makeBar();
    const std::wstring author = controller->getMetaData().getAuthor();
    for (const Case& c : cases) {
        auto r = request(c.location, L"Kick", L"Someone Else");
        // A stale value planted on purpose. Were it used for the message, the factory case would
        // read "Interrupted system call" instead of naming an unknown error.
        errno = EINTR;
        bar->writePreset(r);
        EXPECT_EQ(r.error, c.error);
        // A successful write sets the author before writing, so a failed one must leave the old
        // name, not "Someone Else".
        EXPECT_EQ(controller->getMetaData().getAuthor(), author);
        EXPECT_TRUE(controller->getCurrentPresetFile().location.empty());
    }
    // Checked once after the loop: nothing clears the history in between, so a step recorded by
    // any case would still be there.
    EXPECT_FALSE(undo->canUndo());
    // Same condition as above, since for root the folder was never made and changing its
    // permissions would throw.
    if (::geteuid() != 0)
        fs::permissions(folder / "user/Locked", fs::owner_all);
}

TEST_F(TopBarTest, SelectingAnotherPresetLoadsItAndTheSelectionFollowsUndo)
{
    writePresetFile("Loud.wtgn", 8.0f);
    writePresetFile("Soft.wtgn", 0.5f);
    makeBar();
    const auto& view = bar->getBrowserView();
    EXPECT_FALSE(bar->getUndoButton()->isEnabled());

    // Setting the view's selection stands in for a click in the list; the bar reacts by loading
    // the file, without the browser being open.
    view->setSelectedFile(presets->makeFileNode({L"user", L"Loud.wtgn"}));
    frame();
    EXPECT_FLOAT_EQ(product->gain.value, 8.0f);
    EXPECT_EQ(controller->getCurrentPresetFile().location, (Location{L"user", L"Loud.wtgn"}));
    EXPECT_TRUE(bar->getUndoButton()->isEnabled());
    EXPECT_FALSE(bar->getRedoButton()->isEnabled());

    // The current preset again: nothing to load, nothing recorded.
    const int32_t changes = undo->getChangeCounter();
    // Deselecting first makes the next call a real change of selection. The empty node must load
    // nothing itself.
    view->setSelectedFile(WujFileNode{});
    view->setSelectedFile(presets->makeFileNode({L"user", L"Loud.wtgn"}));
    frame();
    EXPECT_EQ(undo->getChangeCounter(), changes);

    view->setSelectedFile(presets->makeFileNode({L"user", L"Soft.wtgn"}));
    frame();
    EXPECT_FLOAT_EQ(product->gain.value, 0.5f);
    // Values are the editor's to record; the bar's undo takes the load back as one step.
    clickAt(centreOf(*bar->getUndoButton()));
    EXPECT_EQ(controller->getCurrentPresetFile().location, (Location{L"user", L"Loud.wtgn"}));
    EXPECT_EQ(view->getSelectedFile().location, (Location{L"user", L"Loud.wtgn"}));
    EXPECT_TRUE(bar->getRedoButton()->isEnabled());
    clickAt(centreOf(*bar->getRedoButton()));
    EXPECT_EQ(controller->getCurrentPresetFile().location, (Location{L"user", L"Soft.wtgn"}));
    EXPECT_EQ(view->getSelectedFile().location, (Location{L"user", L"Soft.wtgn"}));
    // Two loads, two steps.
    undo->undo();
    // The first undo goes from Soft to Loud, the second from Loud to no preset. An empty history
    // after that shows the reselection above left no step.
    undo->undo();
    EXPECT_TRUE(controller->getCurrentPresetFile().location.empty());
    EXPECT_FALSE(undo->canUndo());
}

TEST_F(TopBarTest, AnUnreadablePresetLoadsNothing)
{
    writePresetFile("Loud.wtgn", 8.0f);
    makeBar();
    const float gain = product->gain.value;
    // Gone.wtgn was never written, so the node names a file that cannot be read. The gain, the
    // current preset and the history must all stay as they were.
    bar->getBrowserView()->setSelectedFile(presets->makeFileNode({L"user", L"Gone.wtgn"}));
    frame();
    EXPECT_FLOAT_EQ(product->gain.value, gain);
    EXPECT_TRUE(controller->getCurrentPresetFile().location.empty());
    EXPECT_FALSE(undo->canUndo());
}

// Without a history the buttons are off and clicks on them do nothing.
TEST_F(TopBarTest, AnExpiredUndoHistoryDisablesBothButtons)
{
    makeBar();
    product->gain.setRawValue(4.0f, ParameterSource::state);
    // Gives the history a step, so the undo button is on before the history goes away; otherwise
    // finding it off later would prove nothing.
    controller->setCurrentPresetFile(PresetFile{{L"user", L"A.wtgn"}, L"A"});
    frame();
    ASSERT_TRUE(bar->getUndoButton()->isEnabled());
    // Drops the fixture's hold on the history, then asks the bar to look again.
    undo.reset();
    bar->updateUndoButtons();
    frame();
    EXPECT_FALSE(bar->getUndoButton()->isEnabled());
    EXPECT_FALSE(bar->getRedoButton()->isEnabled());
    clickAt(centreOf(*bar->getUndoButton()));
    clickAt(centreOf(*bar->getRedoButton()));
    EXPECT_EQ(controller->getCurrentPresetFile().location, (Location{L"user", L"A.wtgn"}));
}

TEST_F(TopBarTest, ReturnAndEscapeCloseTheBrowser)
{
    writePresetFile("Loud.wtgn", 8.0f);
    for (const int code : {KeyCodes::Return, KeyCodes::Escape}) {
        makeBar();
        openBrowser();
        ASSERT_TRUE(bar->getBrowserContainer()->isExpanded());
        bar->getBrowserView()->setSelectedFile(presets->makeFileNode({L"user", L"Loud.wtgn"}));
        frame();
        key(code);
        EXPECT_FALSE(bar->getBrowserContainer()->isExpanded()) << code;
        // Escape keeps the loaded preset just as Return does; it closes the browser without taking
        // the choice back.
        EXPECT_EQ(controller->getCurrentPresetFile().location, (Location{L"user", L"Loud.wtgn"}));
        bar->removeFromParent();
        // Leaves no current preset for the second key. Otherwise Loud.wtgn would still be current
        // and selecting it again would load nothing.
        controller->resetToDefault();
    }
}

TEST_F(TopBarTest, BrowseWhileOpeningClosesFromTheCurrentHeight)
{
    makeBar();
    const auto& container = bar->getBrowserContainer();
    EXPECT_FALSE(container->isExpanded());
    EXPECT_EQ(container->progress(), 0.0f);
    clickAt(centreOf(*bar->getBrowseButton()));
    EXPECT_TRUE(container->isExpanded());
    EXPECT_EQ(bar->getBrowseButton()->getStyle<TextButton::BackgroundColor>(), themePalette().active);
    // One frame that stops partway through the slide. The ASSERTs guard this, since turning round
    // at either end would show nothing.
    frame(60);
    const float reached = container->progress();
    ASSERT_GT(reached, 0.0f);
    ASSERT_LT(reached, 1.0f);
    clickAt(centreOf(*bar->getBrowseButton()));
    EXPECT_FALSE(container->isExpanded());
    EXPECT_NE(bar->getBrowseButton()->getStyle<TextButton::BackgroundColor>(), themePalette().active);
    // It goes down from where it stood, not from the top or the bottom.
    const float after = container->progress();
    // If it had reached 0.4, a close restarting from the top would show a value near 1 and one
    // jumping to the bottom would show 0; both fail here. Equality is allowed, as the slide need
    // not have moved yet.
    EXPECT_GT(after, 0.0f);
    EXPECT_LE(after, reached);
    for (int i = 0; i < 20; ++i)
        frame();
    EXPECT_EQ(container->progress(), 0.0f);
}

TEST_F(TopBarTest, NewResetsToTheDefaultPreset)
{
    makeBar();
    // Taken right after the fixture's resetToDefault, so this is the default gain that New must
    // bring back.
    const float initial = product->gain.value;
    product->gain.setRawValue(9.0f, ParameterSource::state);
    controller->setCurrentPresetFile(PresetFile{{L"user", L"A.wtgn"}, L"A"});
    frame();
    clickAt(centreOf(*bar->getNewButton()));
    EXPECT_FLOAT_EQ(product->gain.value, initial);
    EXPECT_TRUE(controller->getCurrentPresetFile().empty());
}

// Where no workspace binds them, the history keys reach the bar and stop there, so the
// host never sees them; a view that binds them itself turns the bar's binding off.
TEST_F(TopBarTest, TheWindowsHistoryKeysUndoAndRedo)
{
    for (const bool binds : {true, false}) {
        bar = std::make_shared<TopBar>(controller, L"icons/new.vec");
        // Set before the bar joins the window, which is why this test does not use makeBar.
        bar->bindsHistoryKeys = binds;
        ui->root()->addChild(bar);
        frame();
        // Drops steps left over from the first round.
        undo->clear();
        controller->setCurrentPresetFile(PresetFile{{L"user", L"A.wtgn"}, L"A"});
        const bool undoTaken = ui->keyDown(KeyCodes::Undo);
        ui->keyUp(KeyCodes::Undo);
        EXPECT_EQ(undoTaken, binds);
        // With the binding on, undo empties the location; with it off, the key passes by and
        // A.wtgn stays. Both results therefore equal `binds`.
        EXPECT_EQ(controller->getCurrentPresetFile().location.empty(), binds);
        const bool redoTaken = ui->keyDown(KeyCodes::Redo);
        ui->keyUp(KeyCodes::Redo);
        EXPECT_EQ(redoTaken, binds);
        // Holds in both rounds: redo brought the preset back, or it never left.
        EXPECT_EQ(controller->getCurrentPresetFile().location, (Location{L"user", L"A.wtgn"}));
        // Gone from the window, the bar takes no keys.
        bar->removeFromParent();
        EXPECT_FALSE(ui->keyDown(KeyCodes::Undo));
        ui->keyUp(KeyCodes::Undo);
        EXPECT_EQ(controller->getCurrentPresetFile().location, (Location{L"user", L"A.wtgn"}));
    }
}

TEST_F(TopBarTest, HelpTextsNameTheLinuxKeys)
{
    makeBar();
    EXPECT_EQ(bar->getUndoButton()->getStyle<styles::DocTag>(), L"Undo (Ctrl+Z)");
    EXPECT_EQ(bar->getRedoButton()->getStyle<styles::DocTag>(), L"Redo (Ctrl+Y or Ctrl+Shift+Z)");
}

// A product whose logo is missing still gets its bar, with an empty logo.
TEST_F(TopBarTest, AMissingLogoLeavesItEmpty)
{
    bar = std::make_shared<TopBar>(controller, L"icons/no_such_logo.vec");
    ui->root()->addChild(bar);
    frame();
    EXPECT_TRUE(bar->getLogo()->paths().empty());
    // A second bar with the real logo, to show that paths() is filled when the file exists and the
    // empty result above comes from the missing one.
    makeBar();
    EXPECT_FALSE(bar->getLogo()->paths().empty());
}

} // namespace
} // namespace corvid
