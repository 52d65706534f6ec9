// The pitch shifter's pitch editor in a real window on an X server: a drag over the semitones
// hides the pointer and holds it where the press was, moves the pitch in whole semitones, and
// shows the pointer again on release. GoogleTest comes before Xlib, whose macros clash with it.
#include <gtest/gtest.h>

#include "platform/x11/WindowTestUI.h"
#include "ui/parameters/GestureLog.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/Label.h"
#include "products/pitchshift/PitchShiftPanel.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace corvid {
namespace {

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

TEST(PitchEditorWindow, ASemitoneDragHidesAndHoldsThePointerAndReleasingShowsIt)
{
    if (!X11Display::shared().display())
        GTEST_SKIP() << "no X server";
    loadColorTheme();
    test::BundleResources resources;
    test::HostWindow host(100, 80, 300, 200);
    auto ui = std::make_shared<UI>();
    ui->root()->setFixedSize(300, 200);
    auto editor = std::make_shared<pitchshift::PitchEditor>();
    editor->setFixedWidth(145);
    editor->setMarginsLeftTop(60, 60);
    ui->root()->addChild(editor);
    auto pitch = test::makeTestParameter(L"Pitch", -24, 24, 0);
    editor->setParameter(pitch);
    test::GestureLog log;
    log.watch(*pitch);
    auto window = std::make_shared<CursorLog>();
    window->open(WindowKind::Embedded, 0, host.id, ui);
    X11Display::shared().sync();
    ui->validate();

    const Rect r = editor->semitoneLabel()->boundsInWindow();
    // A whole pixel on the screen, where the pointer really lands.
    const Point centre = window->uiToScreen(r.centerX(), r.centerY());
    const Point press{std::floor(centre.x), std::floor(centre.y)};
    fakeMotion(int(press.x), int(press.y));
    ASSERT_TRUE(pumpUntil([&] { return editor->highlighted && !editor->fine; }));
    fakeButton(true);
    ASSERT_TRUE(pumpUntil([&] { return editor->dragHandler.dragging; }));
    // Moving up raises the pitch in whole semitones while the pointer is put back where the
    // press was.
    for (int step = 1; step <= 4; ++step) {
        fakeMotion(int(press.x), int(press.y) - 25 * step);
        ASSERT_TRUE(pumpUntil([&] { return pitch->value >= float(step); })) << "step " << step;
    }
    EXPECT_TRUE(ui->isCursorLocked());
    EXPECT_TRUE(pumpUntil([&] { return pointerOnScreen() == press; }));
    EXPECT_EQ(window->calls, (std::vector<std::string>{"hide"}));
    fakeButton(false);
    ASSERT_TRUE(pumpUntil([&] { return !editor->dragHandler.dragging; }));
    EXPECT_FALSE(ui->isCursorLocked());
    EXPECT_EQ(window->calls, (std::vector<std::string>{"hide", "show"}));
    EXPECT_EQ(pointerOnScreen(), press) << "the pointer comes back where it was pressed";
    EXPECT_EQ(pitch->value, std::round(pitch->value)) << "whole semitones";
    EXPECT_EQ(editor->semitoneLabel()->text(), std::to_wstring(int(pitch->value)));
    EXPECT_EQ(log.entries.front(), "begin");
    EXPECT_EQ(log.entries.back(), "end");
    window->close();
    fakeMotion(1200, 1000);
}

} // namespace
} // namespace corvid
