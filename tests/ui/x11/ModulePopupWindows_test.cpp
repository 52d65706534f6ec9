// A popup window opened from a hosted module's UI opens at the module's point as shown by
// its proxy in the host editor, attached to the host editor's window. GoogleTest comes
// before Xlib, whose macros clash with it.
#include <gtest/gtest.h>

#include "platform/x11/WindowTestUI.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/UIWindowTiplet.h"

#include <memory>

namespace corvid {
namespace {

using test::place;
using test::Probe;

TEST(ModulePopupWindows, APopupFromAModuleOpensAtItsPointInTheHostEditor)
{
    if (!X11Display::shared().display())
        GTEST_SKIP() << "no X server";
    loadColorTheme();
    test::ManualClock clock;

    // The host editor, embedded in a host window, with a proxy showing the module at (50, 60).
    test::HostWindow hostWindow(100, 80, 400, 300);
    auto editorUI = std::make_shared<UI>();
    editorUI->setClock(clock.function());
    editorUI->root()->setFixedSize(400, 300);
    auto proxy = place(editorUI->root(), 50, 60, 200, 150);
    auto editorWindow = std::make_shared<UIWindowX11>();
    editorWindow->open(WindowKind::Embedded, 0, hostWindow.id, editorUI);
    X11Display::shared().sync();
    editorUI->validate();

    // The module's own UI, drawn off-screen, with its window asking the proxy.
    auto moduleUI = std::make_shared<UI>();
    moduleUI->setClock(clock.function());
    moduleUI->root()->setFixedSize(200, 150);
    auto anchor = place(moduleUI->root(), 20, 30, 60, 20);
    auto moduleWindow = std::make_shared<UIWindowTiplet>();
    moduleWindow->setHostComponent(proxy);
    moduleUI->setWindow(moduleWindow);
    moduleUI->validate();

    auto content = std::make_shared<Probe>();
    content->setFixedSize(120, 80);
    auto popup = showPopupWindow(anchor, content, PopupHost::TitledWindow, 0, 0, 5, 6);
    ASSERT_NE(popup, nullptr);
    ASSERT_NE(popup->window(), nullptr);
    X11Display::shared().sync();
    const Point expected = editorWindow->uiToScreen(50 + 20 + 5, 60 + 30 + 6);
    const Point at = popup->window()->getPosition();
    EXPECT_NEAR(at.x, expected.x, 1);
    EXPECT_NEAR(at.y, expected.y, 1);
    EXPECT_NE(expected.x, 0);
    popup->close();
    editorWindow->close();
}

} // namespace
} // namespace corvid
