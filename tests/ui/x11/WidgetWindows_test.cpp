// Notices that open windows of their own, on a real X server: the version-mismatch
// dialog and the legacy-mode explanation run over an editor and close. GoogleTest comes
// before Xlib, whose macros clash with it.
#include <gtest/gtest.h>

#include "platform/x11/WindowTestUI.h"
#include "ui/toolkit/ToolkitTestSupport.h"
#include "ui/x11/WindowTitle.h"

#include "engine/core/Parameter.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/platform/x11/Window.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/LogicHackWarning.h"
#include "engine/ui/widgets/VersionMismatchDialog.h"


#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace corvid {
// Named after the file: window tests compile in batches, and another file has helpers of these names.
namespace widgetwindows {

using test::pumpUntil;
using test::windowTitle;

// A boolean parameter that starts at 1 or 0; the tests read flag->value back to see what a
// dialog's button did to it.
std::shared_ptr<Parameter<bool, false>> makeFlag(const std::wstring& name, bool on)
{
    auto flag = std::make_shared<Parameter<bool, false>>();
    flag->setup(name, on ? 1 : 0, std::make_shared<BoolMapper>(), std::make_shared<RawFormatter<bool>>(), false,
                L"", false, 0, 0, false);
    return flag;
}

// Matches the whole button text, case included, so the tests find a button by exactly the label
// the user reads.
std::shared_ptr<TextButton> buttonNamed(const std::shared_ptr<UIComponent>& root, const std::wstring& text)
{
    return test::findComponent<TextButton>(root, [&](const TextButton& b) { return b.text() == text; });
}

// Presses and releases the left button over the middle of a component of a window.
void clickOn(UIWindow& window, const UIComponent& c)
{
    // Bounds are in the window's UI coordinates while XTest wants screen positions, hence the
    // conversion. The motion has to come first, since a fake button event happens wherever the
    // pointer is; screen -1 means the one the pointer is on. The flush sends the requests, which
    // Xlib would otherwise hold in its buffer.
    X11Display& shared = X11Display::shared();
    const Rect r = c.boundsInWindow();
    const Point at = window.uiToScreen(r.centerX(), r.centerY());
    XTestFakeMotionEvent(shared.display(), -1, int(at.x), int(at.y), CurrentTime);
    XTestFakeButtonEvent(shared.display(), Button1, True, CurrentTime);
    XTestFakeButtonEvent(shared.display(), Button1, False, CurrentTime);
    shared.flush();
}

// Moves the pointer well away from the host window, which spans x 100 to 500 and y 80 to 380, so
// that the next test's window does not open under it.
void parkPointer()
{
    X11Display& shared = X11Display::shared();
    XTestFakeMotionEvent(shared.display(), -1, 1200, 1000, CurrentTime);
    shared.flush();
}

// ---- dialogs over an editor in a host window ----

class NoticeWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip returns from here, but GoogleTest still runs TearDown, with the members below
        // still null.
        if (!X11Display::shared().display())
            GTEST_SKIP() << "no X server";
        loadColorTheme();
        host = std::make_unique<test::HostWindow>(100, 80, 400, 300);
        ui = std::make_shared<UI>();
        ui->root()->setFixedSize(400, 300);
        // Dialogs raise this blocker's modal depth while they run. The tests read it as 1 with a
        // dialog open and 0 once it has closed.
        blocker = std::make_shared<ModalBlocker>();
        blocker->setMargins(0);
        ui->root()->addChild(blocker);
        editorWindow = std::make_shared<UIWindowX11>();
        editorWindow->open(WindowKind::Embedded, 0, host->id, ui);
        X11Display::shared().sync();
        ui->validate();
    }
    void TearDown() override
    {
        // Null when SetUp skipped before making the window.
        if (editorWindow)
            editorWindow->close();
        if (X11Display::shared().display())
            parkPointer();
    }
    // The popup's window is shown and its content laid out.
    bool popupShown(const PopupHost& popup)
    {
        // Asks the X server for the map state, because a fake click goes to whatever window is on
        // screen under the pointer: sent before the popup is viewable, it would land on something
        // else. Until the popup has an X window of its own the answer is false, which keeps the
        // wait going.
        return pumpUntil([&] {
            auto* own = popup.window() ? std::static_pointer_cast<UIWindowX11>(popup.window())->ownWindow() : nullptr;
            if (!own)
                return false;
            XWindowAttributes attributes{};
            XGetWindowAttributes(X11Display::shared().display(), own->id(), &attributes);
            return attributes.map_state == IsViewable;
        });
    }
    // Needs both the window gone and the blocker released; a dialog that vanished but left the
    // editor blocked would time out here.
    bool popupClosed(const PopupHost& popup)
    {
        return pumpUntil([&] { return popup.window() == nullptr && blocker->modalDepth() == 0; });
    }

    // Members are destroyed in reverse order, so the editor window and the UI go before the host
    // window, and the resources go last.
    test::BundleResources resources;
    std::unique_ptr<test::HostWindow> host;
    std::shared_ptr<UI> ui;
    std::shared_ptr<ModalBlocker> blocker;
    std::shared_ptr<UIWindowX11> editorWindow;
};

TEST_F(NoticeWindows, TheVersionMismatchDialogRunsOverTheEditorAndEachButtonClosesIt)
{
    struct Case
    {
        const wchar_t* button;
        // Whether the held state is still set once the dialog has closed.
        bool flagAfter;
        // How many times the update callback must have run.
        int updates;
    };
    // Only the reset clears the flag and only Update runs the callback. Each round has its own
    // flag, counter and popup, so the outcome of one button cannot carry over to the next.
    for (const Case& c : {Case{L"Stay locked", true, 0}, Case{L"Reset plugin", false, 0}, Case{L"Update", true, 1}}) {
        auto flag = makeFlag(L"Held state", true);
        int updates = 0;
        auto popup = openVersionMismatchDialog(ui, flag, [&] { ++updates; });
        // The call came back at once, with the editor blocked behind the dialog.
        ASSERT_NE(popup, nullptr) << c.button;
        ASSERT_TRUE(popupShown(*popup)) << c.button;
        ui->validate();
        EXPECT_EQ(blocker->modalDepth(), 1) << c.button;
        EXPECT_EQ(blocker->visibility(), UIComponent::Visible) << c.button;
        EXPECT_EQ(windowTitle(popup->window()), "Incompatible plugin version");
        auto button = buttonNamed(popup->content(), c.button);
        ASSERT_NE(button, nullptr) << c.button;
        clickOn(*popup->window(), *button);
        ASSERT_TRUE(popupClosed(*popup)) << c.button;
        EXPECT_EQ(flag->value != 0, c.flagAfter) << c.button;
        EXPECT_EQ(updates, c.updates) << c.button;
        // The popup may remain the UI's child for a while after its window has gone. Up to 20
        // rounds of 20 ms, about 400 ms, give it time to leave; the predicate that is always false
        // makes pumpUntil a plain wait that still handles events.
        for (int i = 0; i < 20 && popup->parent(); ++i) {
            pumpUntil([] { return false; }, std::chrono::milliseconds(20));
            ui->validate();
        }
        EXPECT_EQ(popup->parent(), nullptr) << c.button;
    }
}

// Closing by the window's close request leaves the flag at 1, the same result as "Stay locked".
// The dialog is opened here without an update callback.
TEST_F(NoticeWindows, TheVersionMismatchDialogsCloseButtonEndsItToo)
{
    auto flag = makeFlag(L"Held state", true);
    auto popup = openVersionMismatchDialog(ui, flag);
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popupShown(*popup));
    test::sendCloseRequest(std::static_pointer_cast<UIWindowX11>(popup->window())->ownWindow()->id());
    ASSERT_TRUE(popupClosed(*popup));
    EXPECT_EQ(flag->value, 1);
}

// Covers both refusals: a UI that was never opened in a window, and no UI at all. Each returns
// null instead of a popup.
TEST_F(NoticeWindows, AnEditorWithoutAWindowGetsNoDialog)
{
    auto detached = std::make_shared<UI>();
    EXPECT_EQ(openVersionMismatchDialog(detached, makeFlag(L"Held state", true)), nullptr);
    EXPECT_EQ(openVersionMismatchDialog(nullptr, makeFlag(L"Held state", true)), nullptr);
}

TEST_F(NoticeWindows, TheLegacyExplanationSwitchesTheModeOffAndClosesWithOk)
{
    auto flag = makeFlag(L"Legacy mode", true);
    auto warning = std::make_shared<LogicHackWarning>(flag);
    warning->setMarginsLeftTop(10, 10);
    // Index 0 puts the warning before the blocker, which stays the last child.
    ui->root()->insertChild(0, warning);
    ui->validate();
    ASSERT_TRUE(warning->isVisible());
    // The warning button lies in the editor's window; the later clicks go to the popup's own
    // window, since each component's bounds are relative to the window that shows it.
    clickOn(*editorWindow, *warning->warningButton());
    ASSERT_TRUE(pumpUntil([&] { return warning->explanation() != nullptr; }));
    auto popup = warning->explanation();
    ASSERT_TRUE(popupShown(*popup));
    EXPECT_EQ(windowTitle(popup->window()), "Logic legacy mode");
    ui->validate();
    EXPECT_EQ(blocker->modalDepth(), 1);

    auto toggle = buttonNamed(popup->content(), L"Legacy mode");
    ASSERT_NE(toggle, nullptr);
    clickOn(*popup->window(), *toggle);
    // Toggling takes effect at once, from 1 to 0, without waiting for Ok.
    ASSERT_TRUE(pumpUntil([&] { return flag->value == 0; }));
    EXPECT_NE(popup->window(), nullptr) << "the explanation stays open until Ok";
    EXPECT_TRUE(warning->isVisible()) << "the warning stays while it exists";

    clickOn(*popup->window(), *buttonNamed(popup->content(), L"Ok"));
    ASSERT_TRUE(popupClosed(*popup));
}

// The explanation is opened by a call here, not a click, so the test covers only its tie to the
// warning.
TEST_F(NoticeWindows, RemovingTheWarningClosesItsExplanation)
{
    auto warning = std::make_shared<LogicHackWarning>(makeFlag(L"Legacy mode", true));
    ui->root()->insertChild(0, warning);
    ui->validate();
    warning->openExplanation();
    // This reference keeps the popup object alive, so its window can still be checked after the
    // warning has been removed.
    auto popup = warning->explanation();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popupShown(*popup));
    warning->removeFromParent();
    ASSERT_TRUE(popupClosed(*popup));
    // Detached, a click opens nothing.
    warning->openExplanation();
    EXPECT_EQ(warning->explanation(), nullptr);
}

} // namespace widgetwindows
} // namespace corvid
