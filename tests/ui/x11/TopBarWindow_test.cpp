// The top bar in a window on a real X server, over a gain-shaped product's controller and
// a scratch preset tree: Browse and a click load a preset as one undo step, Ctrl+Z takes
// it back, and "Save" writes a new preset through its own window.
// GoogleTest and the bar's headers come before Xlib, whose macros clash with them.
#include <gtest/gtest.h>

#include "ui/presets/PresetsController.h"
#include "control/ControlTestProduct.h"
#include "engine/control/Controller.h"
#include "engine/control/UndoHandler.h"
#include "engine/presets/BrowserModel.h"
#include "engine/ui/presets/BrowserView.h"
#include "engine/ui/presets/FileItem.h"
#include "engine/ui/presets/SaveDialog.h"
#include "engine/ui/presets/TopBar.h"
#include "engine/ui/toolkit/ExpandContainer.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/EditBox.h"
#include "engine/ui/widgets/ScrollableEditBox.h"

#include "platform/x11/WindowTestUI.h"
#include "presets/PresetTestSupport.h"
#include "ui/toolkit/ToolkitTestSupport.h"
#include "ui/x11/WindowTitle.h"

#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/KeyCodes.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/UI.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <memory>
#include <sstream>
#include <string>

namespace corvid {
namespace {

using test::pumpUntil;

using BarController = test::PresetsController<BrowserModel>;

// Drives the bar from both ends: input goes in as fake pointer and key events or straight into a
// UI, and results are read from the controller, the product's gain, the undo handler and the
// scratch folder. SetUp builds the product, the controller and the preset on disk before the host
// window and the bar, and TearDown closes windows before dropping what they show. Input takes
// effect only while the event queue is pumped, so the test follows each action with a wait on the
// state it should produce.
class TopBarWindow : public test::QueueFixture
{
protected:
    void SetUp() override
    {
        // The skip leaves SetUp at once, but GoogleTest still calls TearDown, which therefore has
        // to cope with pointers that were never set.
        if (!X11Display::shared().display())
            GTEST_SKIP() << "no X server";
        QueueFixture::SetUp();
        loadColorTheme();
        presets = std::make_shared<BrowserModel>(test::scratchOperations<test::GainOperations>(folder));
        product->initialize();
        instance.editorModel = product;
        controller = std::make_shared<BarController>(product, presets, std::vector<std::wstring>{L"user"});
        instance.controller = controller;
        controller->resetToDefault();
        undo->setContext(&instance);
        product->undoHandler = undo;
        // Needs the controller, the product and the undo handler in place. It ends by clearing the
        // undo history, so the test starts with nothing to undo.
        writePresetFile("Loud.wtgn", 8.0f);

        host = std::make_unique<test::HostWindow>(100, 80, 1000, 600);
        ui = std::make_shared<UI>();
        ui->root()->setFixedSize(1000, 600);
        bar = std::make_shared<TopBar>(controller, L"icons/new.vec");
        bar->setFixedWidth(1000);
        ui->root()->addChild(bar);
        window = std::make_shared<UIWindowX11>();
        window->open(WindowKind::Embedded, 0, host->id, ui);
        X11Display::shared().sync();
        ui->validate();
    }
    void TearDown() override
    {
        // After a save has closed the popup, saveHost is still set but its window is null, so both
        // are checked.
        if (saveHost && saveHost->window())
            saveHost->close();
        saveHost.reset();
        if (window)
            window->close();
        window.reset();
        bar.reset();
        ui.reset();
        controller.reset();
        presets.reset();
        if (X11Display::shared().display()) {
            // Parks the pointer at (1200, 1000), outside the host window requested at (100, 80)
            // with size 1000 by 600, so it hovers over nothing there when the next test starts.
            XTestFakeMotionEvent(X11Display::shared().display(), -1, 1200, 1000, CurrentTime);
            X11Display::shared().flush();
        }
        QueueFixture::TearDown();
    }

    // Saves through the controller while the gain briefly holds the wanted value, then puts the
    // old one back. For "Loud.wtgn" the file holds 8 while the product returns to its previous
    // gain, so reading 8 later shows that the file was loaded.
    void writePresetFile(const std::string& name, float gain)
    {
        const float was = product->gain.value;
        product->gain.setRawValue(gain, ParameterSource::state);
        std::ostringstream out;
        controller->savePreset(out);
        product->gain.setRawValue(was, ParameterSource::state);
        test::writeBytes(folder / ("user/" + name), out.str());
        undo->clear(); // the instance's own changes above are no step of the user's
    }
    // The target point is worked out once, from the centre of the component's current bounds, so
    // the component must be shown and have stopped moving. XTest takes screen coordinates, hence
    // the conversion. The flush only sends the events; callers must pump until the effect shows.
    void click(const UIComponent& over)
    {
        const Rect r = over.boundsInWindow();
        const Point at = window->uiToScreen(r.centerX(), r.centerY());
        ::Display* d = X11Display::shared().display();
        XTestFakeMotionEvent(d, -1, int(at.x), int(at.y), CurrentTime);
        XTestFakeButtonEvent(d, Button1, True, CurrentTime);
        XTestFakeButtonEvent(d, Button1, False, CurrentTime);
        X11Display::shared().flush();
    }
    void typeKey(KeySym keysym, KeySym modifier = 0)
    {
        ::Display* d = X11Display::shared().display();
        // Zero means no modifier: either none was asked for or the keyboard has no key for it.
        const KeyCode held = modifier ? XKeysymToKeycode(d, modifier) : 0;
        const KeyCode code = XKeysymToKeycode(d, keysym);
        if (held)
            XTestFakeKeyEvent(d, held, True, CurrentTime);
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        // Released after the key, so Ctrl+Z goes out as Control down, z down, z up, Control up. A
        // modifier left down would stay held on the server and alter later input.
        if (held)
            XTestFakeKeyEvent(d, held, False, CurrentTime);
        X11Display::shared().flush();
    }
    // Matches the last part of the location only, so {user, Loud.wtgn} is found as "Loud.wtgn".
    // Returns null while no such row exists, which lets waits poll it.
    std::shared_ptr<FileItem> listedItem(const std::wstring& name) const
    {
        return test::findComponent<FileItem>(bar->getBrowserView(), [&](const FileItem& item) {
            return !item.file().location.empty() && item.file().location.back() == name;
        });
    }

    test::BundleResources resources;
    test::ScratchFolder folder;
    std::shared_ptr<BrowserModel> presets;
    std::shared_ptr<test::GainShapedModel> product = std::make_shared<test::GainShapedModel>();
    std::shared_ptr<BarController> controller;
    std::shared_ptr<UndoHandler> undo = std::make_shared<UndoHandler>();
    PluginInstance instance;
    // Not reset in TearDown, so it outlives the embedded window, which is closed there first.
    std::unique_ptr<test::HostWindow> host;
    std::shared_ptr<UI> ui;
    std::shared_ptr<TopBar> bar;
    std::shared_ptr<UIWindowX11> window;
    std::shared_ptr<PopupHost> saveHost;
};

TEST_F(TopBarWindow, BrowseLoadUndoAndSaveThroughTheSaveWindow)
{
    click(*bar->getBrowseButton());
    // Full progress means the browser has finished expanding; a click aimed at a row still in
    // motion could miss it.
    ASSERT_TRUE(pumpUntil([&] {
        return bar->getBrowserContainer()->progress() == 1.0f && bar->getBrowserView()->isInitialised()
               && !bar->getBrowserView()->isListing() && listedItem(L"Loud.wtgn");
    }));

    click(*listedItem(L"Loud.wtgn"));
    // An empty location stands for no preset loaded, so this wait ends when the load has set one.
    ASSERT_TRUE(pumpUntil([&] { return !controller->getCurrentPresetFile().location.empty(); }));
    EXPECT_EQ(controller->getCurrentPresetFile().location, (Location{L"user", L"Loud.wtgn"}));
    EXPECT_FLOAT_EQ(product->gain.value, 8.0f);
    EXPECT_TRUE(bar->getUndoButton()->isEnabled());

    // One step takes the whole load back: the window's Ctrl+Z reaches the bar. (The values'
    // own entries are recorded by the product's editor, which this window does not have.)
    typeKey(XK_z, XK_Control_L);
    ASSERT_TRUE(pumpUntil([&] { return controller->getCurrentPresetFile().location.empty(); }));
    // The history was empty before the load, so nothing left to undo proves that the load was a
    // single step.
    EXPECT_FALSE(undo->canUndo());
    EXPECT_FALSE(bar->getUndoButton()->isEnabled());

    click(*bar->getSaveButton());
    // The search is repeated on each pass and stores its result, so saveHost is set once a popup
    // host in the bar's tree has a window.
    ASSERT_TRUE(pumpUntil([&] {
        saveHost = test::findComponent<PopupHost>(ui->root(), [](const PopupHost& p) { return p.window() != nullptr; });
        return saveHost != nullptr;
    }));
    EXPECT_EQ(test::windowTitle(saveHost->window()), "Save");
    // The popup has a UI of its own, so the dialog is looked for under that root and not the
    // bar's.
    auto dialog = test::findComponent<SaveDialog>(saveHost->popupUI()->root(), [](const SaveDialog&) { return true; });
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return dialog->browser()->isInitialised() && !dialog->browser()->isListing(); }));
    const auto& typing = saveHost->popupUI();
    // The characters below are handed to the popup's UI directly, not through the X server, and
    // the name field must have the focus to receive them.
    ASSERT_EQ(typing->focused(), dialog->nameField()->editBox());
    for (const char c : std::string("Fresh"))
        typing->textInput(c);
    typing->keyDown(KeyCodes::Return);
    typing->keyUp(KeyCodes::Return);
    ASSERT_TRUE(pumpUntil([&] { return saveHost->window() == nullptr; }));
    EXPECT_TRUE(boost::filesystem::is_regular_file(folder / "user/Fresh.wtgn"));
    // Only "Fresh" was typed: the extension appears in the file's location but not in the preset's
    // name, and the saved preset has become the current one.
    EXPECT_EQ(controller->getCurrentPresetFile(), (PresetFile{{L"user", L"Fresh.wtgn"}, L"Fresh"}));
    // This looks in the bar's own browser, not the dialog's, so it has to wait until the new file
    // is listed there.
    EXPECT_TRUE(pumpUntil([&] { return listedItem(L"Fresh.wtgn") != nullptr; }));
    EXPECT_EQ(bar->getBrowserView()->getSelectedFile().location, (Location{L"user", L"Fresh.wtgn"}));
}

} // namespace
} // namespace corvid
