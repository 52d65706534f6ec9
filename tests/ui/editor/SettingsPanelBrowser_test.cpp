// The module settings panel of the gain product with the browser the library installs at
// start-up, over the gain product's preset operations: the popup lists the product's
// presets, a chosen one loads as one "Load preset" entry of the editor's history, and the
// panel's arrows step through the listing and load each.
#include "presets/PresetTestSupport.h"
#include "ui/editor/EditorTestSupport.h"
#include "ui/presets/BrowserTestSupport.h"

#include "engine/control/Controller.h"
#include "engine/control/PresetBrowserHooks.h"
#include "engine/control/UndoHandler.h"
#include "engine/core/ParameterRawData.h"
#include "engine/platform/x11/KeyCodes.h"
#include "engine/presets/BrowserModel.h"
#include "engine/ui/editor/ParameterListEditor.h"
#include "engine/ui/modules/TipletSettingsPanel.h"
#include "engine/ui/presets/BrowserButtons.h"
#include "engine/ui/presets/BrowserView.h"
#include "engine/ui/presets/FileItem.h"
#include "engine/ui/presets/FileList.h"
#include "engine/ui/presets/ModulePresetBrowser.h"
#include "engine/ui/widgets/Buttons.h"
#include "products/gain/GainModels.h"
#include "products/gain/GainProduct.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace corvid {
namespace {

// Each test runs on a real gain instance whose preset operations are rooted in a scratch folder of
// three factory presets. SetUp publishes those operations through the global preset browser
// provider, then starts the module browser; a panel made afterwards picks up its browser from
// there. Clicks and keys go through the simulated UI, and results are read back from three sides:
// the instance's gain, the controller's current preset file, and the entry names captured from the
// undo history. openPanel must come before the helpers that use the panel, the view or the
// keyboard.
class GainSettingsPanel : public test::BrowserFixture
{
protected:
    GainSettingsPanel() : BrowserFixture(900, 600) {}

    void SetUp() override
    {
        BrowserFixture::SetUp();
        // The model is shared between the fixture and the provider below, so a test's panel works
        // on the same folder the presets are written to.
        presets = std::make_shared<BrowserModel>(test::scratchOperations<test::GainOperations>(folder));
        setPresetBrowserProvider([this](const std::shared_ptr<SettingsFile>&, const ProductInfo&, int32_t) {
            return std::static_pointer_cast<PresetBrowserHooks>(presets);
        });
        // The gains differ from each other and from the 1.0 of an untouched instance, so the value
        // alone tells which preset was loaded: 2 is A, 4 is B, 8 is C.
        const float gains[] = {2.0f, 4.0f, 8.0f};
        const char* names[] = {"A.wtgn", "B.wtgn", "C.wtgn"};
        for (int i = 0; i < 3; ++i)
            test::writeBytes(folder / (std::string("factory/") + names[i]), presetWithGain(gains[i]));
        // Another product's preset in the same folder.
        test::writeBytes(folder / "factory/Other.wtlm", presetWithGain(3.0f));

        // The instance with its editor, whose history records the parameters a load changes.
        instance = gain::createPluginInstance(HostContext{1, 1, nullptr});
        // The undo handler is reached through this editor, so it has to exist before the cast on
        // the next line.
        ensureParameterListEditor(instance, 1);
        history = std::dynamic_pointer_cast<ParameterListEditor>(instance.editor)->getUndoHandler();
        history->setContext(&instance);
        instance.controller->setPresetEdited(true); // the flag's own entry stays out
        history->clear();
        // Hooks are attached only after the history is cleared, so names() starts out empty and a
        // test can compare it with an exact list.
        hooks = std::make_shared<test::CapturingHooks>(instance);
        history->setHooks(hooks);
        startModulePresetBrowser();
    }
    void TearDown() override
    {
        // Teardown runs from the outside in: the browser stops, the popup leaves the UI tree, and
        // the panel and view go before the instance whose controller the panel was built on.
        stopModulePresetBrowser();
        // The popup hangs in the tree apart from the panel's own lifetime here, so it is detached
        // explicitly. The check for a missing browser view serves the test that builds a panel
        // without one.
        if (panel && panel->browserView())
            panel->browserView()->removeFromParent();
        panel.reset();
        view.reset();
        instance = PluginInstance{};
        // The provider is global and its lambda captures this fixture, so it must be cleared
        // before the fixture is destroyed.
        setPresetBrowserProvider(nullptr);
        presets.reset();
        BrowserFixture::TearDown();
    }

    // Saves the preset from a separate, temporary instance, so preparing files leaves the tested
    // instance and its history untouched.
    static std::string presetWithGain(float value)
    {
        PluginInstance source = gain::createPluginInstance(HostContext{1, 1, nullptr});
        source.editorModel->getAnyParameter(gain::GainIndex::gain)->setRaw(toRawData(value), ParameterSource::state);
        std::ostringstream out;
        source.controller->savePreset(out);
        return out.str();
    }
    float gainValue() const
    {
        return fromRawData<float>(instance.editorModel->getAnyParameter(gain::GainIndex::gain)->getRaw());
    }
    // The panel, and its browser opened below it and listed.
    void openPanel()
    {
        // ASSERT macros return from the enclosing function, which is why this helper is void.
        panel = std::make_shared<TipletSettingsPanel>(instance.controller);
        ui->root()->addChild(panel);
        frame();
        ASSERT_TRUE(panel->browserView());
        view = panel->browserView()->presetBrowserView();
        ASSERT_TRUE(view);
        panel->openBrowser(20, 100);
        frame();
        // Listing finishes asynchronously, so frames are pumped until the view is initialised and
        // idle; the frame after it lets the rows catch up before a test looks for one to click.
        ASSERT_TRUE(pumpUntil([&] { return view->isInitialised() && !view->isListing(); }));
        frame();
    }
    void key(int code)
    {
        // Focus is set on every call, since a click may have moved it elsewhere.
        ui->setFocus(view);
        ui->keyDown(code);
        ui->keyUp(code);
        frame(500);
    }
    // The browser view outlives a closed popup; being attached to a parent is what marks it as
    // open.
    bool popupOpen() const { return panel->browserView()->parent() != nullptr; }
    std::vector<std::wstring> listed() const
    {
        std::vector<std::wstring> names;
        // Reads the view's state, not its widgets, so the names come in listing order whether or
        // not a row is on screen.
        for (const auto& f : view->getState()->files)
            names.push_back(f.location.back());
        return names;
    }
    std::shared_ptr<FileItem> itemFor(const std::wstring& name) const
    {
        // The container may hold children other than file rows, hence the cast; null means that no
        // row carries the name.
        for (const auto& child : view->fileList()->container()->children())
            if (auto item = std::dynamic_pointer_cast<FileItem>(child))
                if (!item->file().location.empty() && item->file().location.back() == name)
                    return item;
        return nullptr;
    }
    std::wstring currentName() const
    {
        const auto& l = instance.controller->getCurrentPresetFile().location;
        return l.empty() ? L"" : l.back();
    }
    // Counts by name, so the separate "Change preset file" entries don't inflate the number.
    long loads() const
    {
        const auto names = hooks->names();
        return std::count(names.begin(), names.end(), std::wstring(L"Load preset"));
    }

    test::ScratchFolder folder;
    std::shared_ptr<BrowserModel> presets;
    PluginInstance instance;
    std::shared_ptr<UndoHandler> history;
    std::shared_ptr<test::CapturingHooks> hooks;
    std::shared_ptr<TipletSettingsPanel> panel;
    std::shared_ptr<BrowserView> view;
};

TEST_F(GainSettingsPanel, TheBrowserListsGainPresetsAndAChoiceLoadsAsOneEntry)
{
    openPanel();
    EXPECT_EQ(listed(), (std::vector<std::wstring>{L"A.wtgn", L"B.wtgn", L"C.wtgn"}));
    EXPECT_EQ(panel->browserButtons()->browserView(), view);

    // B is neither the first nor the last row, so a load that ignored the click position would
    // show up as a wrong name or gain.
    auto item = itemFor(L"B.wtgn");
    ASSERT_TRUE(item);
    clickAt(centreOf(*item));
    EXPECT_EQ(currentName(), L"B.wtgn");
    EXPECT_FLOAT_EQ(gainValue(), 4.0f);
    // The controller keeps the change of the preset reference as an entry of its own.
    EXPECT_EQ(hooks->names(), (std::vector<std::wstring>{L"Load preset", L"Change preset file"}));
    EXPECT_TRUE(popupOpen()) << "a choice keeps the popup open";

    // Return opens the selection: accepted and closed, nothing loaded again.
    key(KeyCodes::Return);
    EXPECT_FALSE(popupOpen());
    EXPECT_EQ(loads(), 1);

    // Undoing both entries takes the preset back.
    hooks->undo();
    hooks->undo();
    // The gain was never set directly, so 1.0 is the value the instance had before the load.
    EXPECT_FLOAT_EQ(gainValue(), 1.0f);
}

TEST_F(GainSettingsPanel, TheArrowsStepThroughTheListingAndLoadEach)
{
    openPanel();
    key(KeyCodes::Escape);
    ASSERT_FALSE(popupOpen()) << "the arrows work with the popup closed";

    // The steps depend on each other, each starting from the preset the previous one left current.
    // Up from A, the first of three, goes to C, and down from C returns to A.
    const struct
    {
        bool down;
        const wchar_t* loaded;
        float gain;
    } steps[] = {
        {true, L"A.wtgn", 2.0f}, // nothing current yet: the first
        {true, L"B.wtgn", 4.0f},
        {false, L"A.wtgn", 2.0f},
        {false, L"C.wtgn", 8.0f}, // wraps round
        {true, L"A.wtgn", 2.0f},
    };
    // Starting at zero also proves that opening the popup and leaving it with Escape loaded
    // nothing: the first arrow must bring the count to exactly 1.
    long expectedLoads = 0;
    for (const auto& s : steps) {
        const auto& buttons = panel->browserButtons();
        clickAt(centreOf(*(s.down ? buttons->downButton() : buttons->upButton())));
        EXPECT_EQ(currentName(), s.loaded) << (s.down ? "down" : "up");
        EXPECT_FLOAT_EQ(gainValue(), s.gain);
        EXPECT_EQ(loads(), ++expectedLoads);
    }
}

TEST_F(GainSettingsPanel, WithoutAPresetBrowserThePanelHasNoBrowserAndNoArrows)
{
    // SetUp has already installed a provider, so it is withdrawn before the panel is constructed.
    // openPanel can't be used here, as it asserts that a browser view exists.
    setPresetBrowserProvider(nullptr);
    panel = std::make_shared<TipletSettingsPanel>(instance.controller);
    EXPECT_FALSE(panel->browserView());
    EXPECT_EQ(panel->browserButtons()->visibility(), UIComponent::Gone);
}

} // namespace
} // namespace corvid
