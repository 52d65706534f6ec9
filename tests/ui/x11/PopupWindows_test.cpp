// Popups in windows of their own next to an editor embedded in a host's X window:
// placement at a point and at the screen's edges, modal blocking while they are open
// (nested ones counted), closing by the close button, by losing the keyboard, with
// the editor. GoogleTest comes before Xlib, whose macros clash with it.
#include <gtest/gtest.h>

#include "platform/x11/WindowTestUI.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/platform/MainLoop.h"
#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/Screen.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/platform/x11/Window.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"

#include <X11/Xlib.h>

#include <cmath>
#include <memory>

namespace corvid {
namespace {

using test::HostWindow;
using test::ManualClock;
using test::place;
using test::Probe;
using test::pumpUntil;

// Each test builds on openEditor, which puts an editor with an anchor and a ModalBlocker into a
// host window. The test then opens a popup from that anchor, or from the editor itself, and checks
// where it lands, whether the blocker shows and how it closes. The UI runs on the fixture's manual
// clock, so fades move only when frame() advances it, while window events and posted work need
// pumpUntil.
class PopupWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!X11Display::shared().display())
            GTEST_SKIP() << "no X server";
        screens = listScreens();
        ASSERT_FALSE(screens.empty());
        loadColorTheme();
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when SetUp skipped or failed, and editorWindow is still
        // null then.
        if (editorWindow)
            editorWindow->close();
    }

    // The editor, 400 × 300, embedded in a host window whose top-left corner is at (x, y).
    void openEditor(int x, int y)
    {
        host = std::make_unique<HostWindow>(x, y, 400, 300);
        ui = std::make_shared<UI>();
        // With the manual clock in place before the window opens, no frame depends on real time.
        ui->setClock(clock.function());
        ui->root()->setFixedSize(400, 300);
        editor = place(ui->root(), 0, 0, 400, 300);
        anchor = place(editor, 20, 30, 60, 20);
        blocker = std::make_shared<ModalBlocker>();
        blocker->setMargins(0);
        ui->root()->addChild(blocker);
        editorWindow = std::make_shared<UIWindowX11>();
        editorWindow->open(WindowKind::Embedded, 0, host->id, ui);
        X11Display::shared().sync();
        frame();
    }
    // The default 120 × 80 is what the edge, size and scale tests calculate with.
    std::shared_ptr<Probe> content(float w = 120, float h = 80)
    {
        auto c = std::make_shared<Probe>();
        c->setFixedSize(w, h);
        return c;
    }
    void frame(uint32_t ms = 20)
    {
        // The clock moves first, so that validate() already sees the new time.
        clock.now += ms;
        ui->validate();
    }
    // The popup window's top-left corner on the screen, in pixels.
    Point positionOf(const PopupHost& popup)
    {
        X11Display::shared().sync();
        // The popup must still be open: window() is null once it has closed.
        return popup.window()->getPosition();
    }
    // SetUp has asserted that the list is not empty, so front() is valid in a test body.
    const IRect& screen() const { return screens.front(); }

    ManualClock clock;
    std::vector<IRect> screens;
    // Declared before the editor's window, so it is destroyed after it: the embedded window never
    // outlives its parent through member order.
    std::unique_ptr<HostWindow> host;
    std::shared_ptr<UI> ui;
    std::shared_ptr<Probe> editor, anchor;
    std::shared_ptr<ModalBlocker> blocker;
    std::shared_ptr<UIWindowX11> editorWindow;
};

TEST_F(PopupWindows, APopupWindowOpensAtItsPointOfTheAnchor)
{
    openEditor(100, 80);
    auto popup = showPopupWindow(anchor, content(), PopupHost::TitledWindow, 0, 0, 5, 6);
    ASSERT_NE(popup, nullptr);
    ASSERT_NE(popup->window(), nullptr);
    EXPECT_EQ(popup->parent(), anchor) << "the host covers its anchor";
    // The anchor's corner at (20, 30) plus the offset (5, 6) gives (25, 36) in the editor.
    const Point expected = editorWindow->uiToScreen(25, 36);
    const Point at = positionOf(*popup);
    // One pixel of tolerance, since the converted point may be fractional while a window sits on
    // whole pixels.
    EXPECT_NEAR(at.x, expected.x, 1);
    EXPECT_NEAR(at.y, expected.y, 1);
    EXPECT_EQ(popup->popupUI()->pixelSizeRounded(), (ISize{120, 80})) << "the window takes the content's size";
    // Inside the window the content finds its host and the editors' styles.
    const auto& root = popup->popupUI()->root();
    EXPECT_EQ(root->getStyle<styles::OwningPopupHost>().lock(), popup);
    ASSERT_NE(root->styles().find<styles::TextTypeFace>(), nullptr);
    EXPECT_EQ(popup->content()->getStyle<styles::TextTypeFace>(), L"Sans");
    popup->close();
}

TEST_F(PopupWindows, NearTheScreensRightAndBottomEdgesTheWindowMovesOntoTheScreen)
{
    // At a scale of 1 the anchor's corner lies at right - 130, bottom - 70, and the offset (50,
    // 40) asks for right - 80, bottom - 30. A 120 × 80 window would stick out by 40 and 50 pixels
    // there, so it has to move to right - 120, bottom - 80.
    openEditor(screen().right - 150, screen().bottom - 100);
    auto popup = showPopupWindow(anchor, content(), PopupHost::TitledWindow, 0, 0, 50, 40);
    ASSERT_NE(popup, nullptr);
    const Point at = positionOf(*popup);
    EXPECT_EQ(at.x, float(screen().right - 120)) << "moved left so that it fits";
    EXPECT_EQ(at.y, float(screen().bottom - 80)) << "and up";
    popup->close();
}

TEST_F(PopupWindows, AtTheScreensTopLeftCornerTheWindowStaysOnTheScreen)
{
    openEditor(screen().left, screen().top);
    // The anchor at (20, 30) with an offset of (-60, -60) asks for a point 40 to the left of the
    // screen's corner and 30 above it, so both coordinates have to be held back.
    auto popup = showPopupWindow(anchor, content(), PopupHost::TitledWindow, 0, 0, -60, -60);
    ASSERT_NE(popup, nullptr);
    const Point at = positionOf(*popup);
    EXPECT_EQ(at.x, float(screen().left));
    EXPECT_EQ(at.y, float(screen().top));
    popup->close();
}

TEST_F(PopupWindows, AModalPopupWindowBlocksTheEditorUntilItsFadeHasEnded)
{
    openEditor(100, 80);
    auto popup = showPopupWindow(anchor, content(), PopupHost::TitledWindow, 0, 0, 0, 0);
    frame();
    EXPECT_EQ(blocker->visibility(), UIComponent::Visible);
    popup->close();
    // Window and content go at once, but the host component stays under the anchor while it fades,
    // and the blocker stays with it.
    EXPECT_EQ(popup->window(), nullptr);
    EXPECT_EQ(popup->content()->parent(), nullptr);
    EXPECT_EQ(blocker->visibility(), UIComponent::Visible) << "the host is still fading out";
    // Together 220 ms on the manual clock, which takes the fade past its end without any real
    // waiting.
    frame(100);
    frame(120);
    EXPECT_EQ(popup->parent(), nullptr);
    EXPECT_EQ(blocker->visibility(), UIComponent::Gone);
}

TEST_F(PopupWindows, NestedModalPopupWindowsKeepTheEditorBlockedUntilTheLastGoes)
{
    openEditor(100, 80);
    // CloseImmediately leaves out the fade, so the blocker can be checked straight after close()
    // with no frame in between.
    auto first = showPopupWindow(anchor, content(), PopupHost::TitledWindow | PopupHost::CloseImmediately, 0, 0, 0, 0);
    auto second = showPopupWindow(editor, content(), PopupHost::TitledWindow | PopupHost::CloseImmediately, 0, 0, 0, 0);
    frame();
    EXPECT_EQ(blocker->modalDepth(), 2);
    // The popup opened first closes first, so the blocker has to count open popups and cannot just
    // follow the latest one.
    first->close();
    EXPECT_EQ(blocker->visibility(), UIComponent::Visible) << "the second popup is still open";
    second->close();
    EXPECT_EQ(blocker->visibility(), UIComponent::Gone);
}

TEST_F(PopupWindows, ANonModalPopupWindowLeavesTheEditorUsable)
{
    openEditor(100, 80);
    auto popup = showPopupWindow(anchor, content(), PopupHost::TitledWindow | PopupHost::NonModal, 0, 0, 0, 0);
    frame();
    EXPECT_EQ(blocker->visibility(), UIComponent::Gone);
    // The host component is Gone too, so it does not cover the anchor as a modal one does.
    EXPECT_EQ(popup->visibility(), UIComponent::Gone);
    popup->close();
}

TEST_F(PopupWindows, TheWindowsCloseButtonClosesThePopup)
{
    openEditor(100, 80);
    auto popup = showPopupWindow(anchor, content(), PopupHost::TitledWindow, 0, 0, 0, 0);
    // The popup hands out the general window type; the close request needs the X id of the window
    // it owns on the screen.
    auto* own = std::static_pointer_cast<UIWindowX11>(popup->window())->ownWindow();
    ASSERT_NE(own, nullptr);
    test::sendCloseRequest(own->id());
    // The request arrives as an X event, so nothing closes until the loop is pumped.
    ASSERT_TRUE(pumpUntil([&] { return popup->window() == nullptr; }));
    EXPECT_EQ(popup->content()->parent(), nullptr) << "the popup closed, not only its window";
}

TEST_F(PopupWindows, APopupWindowLosingTheKeyboardClosesFromTheMainLoop)
{
    openEditor(100, 80);
    auto popup = showPopupWindow(anchor, content(), PopupHost::TitledWindow | PopupHost::CloseOnClickOutside, 0, 0, 0, 0);
    // The second loss comes while the close from the first is still pending. Neither may close the
    // window on the spot, and the repeat must not upset the close that follows.
    popup->popupUI()->viewFocusLost();
    popup->popupUI()->viewFocusLost();
    EXPECT_NE(popup->window(), nullptr) << "not while its own event is being handled";
    ASSERT_TRUE(pumpUntil([&] { return popup->window() == nullptr; }));
    EXPECT_EQ(popup->content()->parent(), nullptr);
}

TEST_F(PopupWindows, ClosingTheEditorClosesItsPopupWindows)
{
    openEditor(100, 80);
    auto popup = showPopupWindow(anchor, content(), PopupHost::TitledWindow, 0, 0, 0, 0);
    ASSERT_NE(popup->window(), nullptr);
    // The local pointer keeps the popup's host alive, so its state can still be read after the
    // editor has gone.
    editorWindow->close();
    EXPECT_EQ(popup->window(), nullptr);
    EXPECT_EQ(popup->content()->parent(), nullptr);
}

TEST_F(PopupWindows, APopupWindowTakesTheEditorsUIScale)
{
    openEditor(100, 80);
    ui->setUIScale(2);
    frame();
    auto popup = showPopupWindow(anchor, content(), PopupHost::TitledWindow, 0, 0, 0, 0);
    EXPECT_EQ(popup->popupUI()->uiScale(), 2.0f);
    // The content's width of 120 at UI scale 2 is 240, and the backing scale turns that into
    // pixels: 240 at a backing scale of 1, 360 at 1.5.
    EXPECT_EQ(popup->popupUI()->pixelSizeRounded().width, int32_t(std::lround(240 * ui->backingScale())));
    popup->close();
}

} // namespace
} // namespace corvid
