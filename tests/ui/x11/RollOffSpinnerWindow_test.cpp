// The roll-off spinner in a real window on an X server: a drag hides the pointer and holds
// it where the press was, and shows it again on release. GoogleTest comes before Xlib,
// whose macros clash with it.
#include <gtest/gtest.h>

#include "platform/x11/WindowTestUI.h"
#include "ui/parameters/GestureLog.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/RollOffSpinner.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <memory>
#include <string>
#include <vector>

namespace corvid {
// Named after the file: window tests compile in batches, and another file has helpers of these names.
namespace rolloffspinnerwindow {

using test::pumpUntil;

// Records the cursor calls the UI makes of the window.
class CursorLog : public UIWindowX11
{
public:
    bool hideCursor() override
    {
        calls.push_back("hide");
        return UIWindowX11::hideCursor();
    }
    bool showCursor() override
    {
        calls.push_back("show");
        return UIWindowX11::showCursor();
    }
    std::vector<std::string> calls;
};

Point pointerOnScreen()
{
    ::Display* display = X11Display::shared().display();
    ::Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return {float(rx), float(ry)};
}

void fakeMotion(int x, int y)
{
    XTestFakeMotionEvent(X11Display::shared().display(), -1, x, y, CurrentTime);
    X11Display::shared().flush();
}

void fakeButton(bool down)
{
    XTestFakeButtonEvent(X11Display::shared().display(), Button1, down ? True : False, CurrentTime);
    X11Display::shared().flush();
}

TEST(RollOffSpinnerWindow, ADragHidesAndHoldsThePointerAndReleasingShowsIt)
{
    if (!X11Display::shared().display())
        GTEST_SKIP() << "no X server";
    loadColorTheme();
    test::BundleResources resources;
    test::HostWindow host(100, 80, 300, 200);
    auto ui = std::make_shared<UI>();
    ui->root()->setFixedSize(300, 200);
    auto spinner = std::make_shared<equalizer::RollOffSpinner>();
    spinner->setFixedSize(64, 16);
    spinner->setMarginsLeftTop(100, 90);
    ui->root()->addChild(spinner);
    auto slope = test::makeTestParameter(L"Slope", 0, 48, 12);
    spinner->setParameter(slope);
    test::GestureLog log;
    log.watch(*slope);
    auto window = std::make_shared<CursorLog>();
    window->open(WindowKind::Embedded, 0, host.id, ui);
    X11Display::shared().sync();
    ui->validate();

    const Rect r = spinner->boundsInWindow();
    const Point press = window->uiToScreen(r.centerX(), r.centerY());
    fakeMotion(int(press.x), int(press.y));
    ASSERT_TRUE(pumpUntil([&] { return spinner->dragHandler.hovered; }));
    fakeButton(true);
    ASSERT_TRUE(pumpUntil([&] { return spinner->dragHandler.dragging; }));
    // Moving right raises the value while the pointer is put back where the press was.
    for (int step = 1; step <= 4; ++step) {
        fakeMotion(int(press.x) + 10 * step, int(press.y));
        ASSERT_TRUE(pumpUntil([&] { return slope->getNormalised() > 0.25f + 0.0249f * float(step) - 1e-4f; }))
            << "step " << step;
    }
    EXPECT_TRUE(ui->isCursorLocked());
    EXPECT_TRUE(pumpUntil([&] { return pointerOnScreen() == press; }));
    EXPECT_EQ(window->calls, (std::vector<std::string>{"hide"}));
    fakeButton(false);
    ASSERT_TRUE(pumpUntil([&] { return !spinner->dragHandler.dragging; }));
    EXPECT_FALSE(ui->isCursorLocked());
    EXPECT_EQ(window->calls, (std::vector<std::string>{"hide", "show"}));
    EXPECT_EQ(log.entries.front(), "begin");
    EXPECT_EQ(log.entries.back(), "end");
    window->close();
    fakeMotion(1200, 1000);
}

} // namespace rolloffspinnerwindow
} // namespace corvid
