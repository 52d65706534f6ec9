// The save dialog as the module settings panel opens it: installed beside the browser,
// without the author row, writing through the panel into the product's presets.
#include "PresetsController.h"
#include "ui/presets/BrowserTestSupport.h"

#include "control/ControlTestProduct.h"

#include "engine/ui/modules/TipletSettingsPanel.h"
#include "engine/ui/presets/BrowserView.h"
#include "engine/ui/presets/SaveDialog.h"
#include "engine/ui/presets/TipletSaveDialog.h"
#include "engine/ui/widgets/ScrollableEditBox.h"

#include "platform/ScratchFolder.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

namespace corvid {
namespace {

using PresetsController = test::PresetsController<PresetBrowserHooks>;

// Fixture around a controller that joins a gain-shaped product with a browser model over a scratch
// folder. The tests fill the process-wide maker functions behind tipletPresetViews(), then ask
// those makers for a browser or a dialog, so whatever a test installs has to be taken out again in
// TearDown.
class PanelSaveDialog : public test::BrowserFixture
{
protected:
    PanelSaveDialog() : BrowserFixture(700, 700) {}

    void SetUp() override
    {
        BrowserFixture::SetUp();
        presets = std::make_shared<BrowserModel>(test::scratchOperations<test::GainOperations>(folder));
        model->initialize();
        controller = std::make_shared<PresetsController>(model, presets);
        controller->resetToDefault();
    }
    void TearDown() override
    {
        // Walks a copy of the child list, since removeFromParent changes the list itself.
        for (const auto& child : std::vector<std::shared_ptr<UIComponent>>(ui->root()->children()))
            child->removeFromParent();
        controller.reset();
        presets.reset();
        // The makers outlive a test unless cleared, and the first test's lambda refers to a local
        // of its body.
        setTipletPresetViews({});
        BrowserFixture::TearDown();
    }

    test::ScratchFolder folder;
    std::shared_ptr<BrowserModel> presets;
    std::shared_ptr<test::GainShapedModel> model = std::make_shared<test::GainShapedModel>();
    std::shared_ptr<PresetsController> controller;
};

TEST_F(PanelSaveDialog, InstallingKeepsTheBrowserMaker)
{
    bool browserAsked = false;
    // The stub records the call and returns null. The save dialog maker starts out null, so
    // finding one later shows that the install put it there.
    setTipletPresetViews({[&](const std::shared_ptr<Controller>&) {
                              browserAsked = true;
                              return std::shared_ptr<TipletPresetBrowserView>();
                          },
                          nullptr});
    installTipletSaveDialog();
    ASSERT_TRUE(tipletPresetViews().makeBrowser);
    tipletPresetViews().makeBrowser(controller);
    EXPECT_TRUE(browserAsked);
    EXPECT_TRUE(tipletPresetViews().makeSaveDialog);
}

// With user/Sub/Kick.wtgn as the current preset, the dialog must open in user/Sub with the name
// Kick; renaming it to Snare must write user/Sub/Snare.wtgn.
TEST_F(PanelSaveDialog, SavesTheMetadataAuthorIntoTheCurrentFolderAndCloses)
{
    boost::filesystem::create_directories(folder / "user/Sub");
    // Set before makeSaveRequest, as the request takes the author along. With the author row gone,
    // this is the name that must come out of the dialog.
    controller->getMetaData().setAuthor(L"Meta");
    controller->setCurrentPresetFile({{L"user", L"Sub", L"Kick.wtgn"}, L"Kick"});
    installTipletSaveDialog();
    auto panel = std::make_shared<TipletSettingsPanel>(controller);
    auto window = tipletPresetViews().makeSaveDialog(panel->makeSaveRequest(), controller);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->children().size(), 1u);
    auto dialog = std::dynamic_pointer_cast<SaveDialog>(window->children().front());
    ASSERT_NE(dialog, nullptr);
    // As the panel connects it.
    std::wstring author;
    dialog->onSave.connect([&](SaveDialog::SaveRequest& request) { author = request.file.info.author; });
    // The window's signal carries a target and an error text but no author, which is why the
    // author is picked up from the dialog's own signal above.
    window->onSave.connect([&](const PresetFile& target, std::wstring& error) { panel->saveTo(target, error); });
    ui->root()->addChild(window);
    frame();
    // Listing finishes some time after the dialog is shown, so the folder is checked only once the
    // browser has settled.
    ASSERT_TRUE(pumpUntil([&] { return dialog->browser()->isInitialised() && !dialog->browser()->isListing(); }));
    frame();

    EXPECT_EQ(dialog->authorField()->visibility(), UIComponent::Gone);
    EXPECT_EQ(dialog->nameField()->text(), L"Kick");
    EXPECT_EQ(dialog->browser()->getCurrentFolder().location, Location({L"user", L"Sub"}));
    dialog->nameField()->setText(L"Snare");
    dialog->confirm();

    EXPECT_EQ(author, L"Meta");
    // file_size throws when the file is missing, so a save that wrote nothing fails here as well
    // as an empty file.
    EXPECT_TRUE(boost::filesystem::file_size(folder / "user/Sub/Snare.wtgn") > 0);
    EXPECT_EQ(controller->getCurrentPresetFile(), (PresetFile{{L"user", L"Sub", L"Snare.wtgn"}, L"Snare"}));
    EXPECT_EQ(window->parent(), nullptr); // the popup closes with it
}

TEST_F(PanelSaveDialog, PresetsThatAreNoBrowserModelGiveNoDialog)
{
    // This controller's presets are the plain hooks, not a BrowserModel. Both calls below pass the
    // same request, so the null results come from the controller argument: one of the wrong kind,
    // then none.
    auto other = std::make_shared<PresetsController>(model, std::make_shared<PresetBrowserHooks>());
    EXPECT_EQ(makeTipletSaveDialog({L"Kick", L"", {L"user"}}, other), nullptr);
    EXPECT_EQ(makeTipletSaveDialog({L"Kick", L"", {L"user"}}, nullptr), nullptr);
}

} // namespace
} // namespace corvid
