// A toolkit tree inside the gain product's real VST3 editor view, embedded in an X window
// as a host embeds it, driven by synthesized pointer and key events. GoogleTest comes
// before Xlib, whose macros clash with it.
#include <gtest/gtest.h>

#include "platform/ScratchFolder.h"
#include "platform/x11/WindowTestUI.h"
#include "ui/x11/EmbeddedVst3Editor.h"

#include "engine/formats/vst3/Vst3EditorView.h"
#include "engine/formats/vst3/Vst3Factory.h"
#include "engine/platform/MainLoop.h"
#include "engine/platform/SettingsFile.h"
#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/platform/x11/View.h"
#include "engine/registry/ProductTable.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/ScaleControls.h"
#include "engine/ui/widgets/WindowSizeHandler.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace corvid {
namespace {

using namespace Steinberg;
using test::pumpUntil;

// The condition is never true, so this keeps handling events for the whole time given.
void pumpFor(std::chrono::milliseconds time)
{
    pumpUntil([] { return false; }, time);
}

// Tests add their own components beside the product's panel, send input through the X server and
// look at both the tree and the pixels in the window. Input and painting are asynchronous, so
// results are polled for.
class EditorToolkit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(embedded.open(productId("wtgn"), 500, 300, nullptr, &plugFrame));
        display = embedded.display;
        editor = embedded.editor;
        ui = embedded.ui;
        // The window must be viewable as well as painted, because XGetImage fails on a window that
        // isn't.
        ASSERT_TRUE(pumpUntil([&] { return viewable() && x11View()->blitCount() > 0; }));
        // These checks place their own components in unit pixels, whatever scale and size the
        // product's panel restored: one unit a pixel, room for what they add.
        ui->setUIScale(1.0f);
        ui->root()->setFixedSize(400, 250);
        // Read after the resize, so the wait ends only with a blit made since then and the tests
        // start from the new layout.
        const int blits = x11View()->blitCount();
        ASSERT_TRUE(pumpUntil([&] { return x11View()->blitCount() > blits; }));
    }

    X11View* x11View() const { return editor->getWindow().view(); }
    ::Window viewWindow() const { return ::Window(editor->getWindow().getNativeView()); }

    // IsViewable holds only if the window and all its ancestors are mapped, so a mapped view in an
    // unmapped host doesn't pass.
    bool viewable()
    {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, viewWindow(), &attributes);
        return attributes.map_state == IsViewable;
    }

    // A point of the view (pixels) on the screen.
    std::pair<int, int> onScreen(int x, int y)
    {
        int rx = 0, ry = 0;
        ::Window child = None;
        // XTest moves the pointer in root window coordinates, and the server knows where the view
        // sits inside them.
        XTranslateCoordinates(display, viewWindow(), X11Display::shared().rootWindow(), x, y, &rx, &ry, &child);
        return {rx, ry};
    }

    // Press and release are sent together without pumping, so the test has to wait for the release
    // to arrive.
    void click(int x, int y)
    {
        const auto [sx, sy] = onScreen(x, y);
        XTestFakeMotionEvent(display, -1, sx, sy, CurrentTime);
        XTestFakeButtonEvent(display, Button1, True, CurrentTime);
        XTestFakeButtonEvent(display, Button1, False, CurrentTime);
        X11Display::shared().flush();
    }

    void typeKey(KeySym keysym)
    {
        // The key is sent without modifiers, so XK_a types a small a.
        const KeyCode code = XKeysymToKeycode(display, keysym);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        X11Display::shared().flush();
    }

    // Reads the pixel back from the server, so it tells what reached the window and not just what
    // the tree holds. The top byte is masked off: a background of 0xFF204080 reads as 0x204080.
    // The failure value has its top byte set and so can't equal a real pixel.
    uint32_t screenPixel(int x, int y)
    {
        XImage* image = XGetImage(display, viewWindow(), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0xdeadbeef;
        const uint32_t p = uint32_t(XGetPixel(image, 0, 0)) & 0xffffff;
        XDestroyImage(image);
        return p;
    }

    // Rounds left and top down and right and bottom up, so partly covered pixels count: an edge
    // from 20.5 to 80.5 gives 20 to 81.
    IRect pixelsOf(const UIComponent& c) const
    {
        const Rect r = c.boundsInWindow();
        const float s = ui->pixelScale();
        return {int32_t(r.left * s), int32_t(r.top * s), int32_t(std::ceil(r.right * s)),
                int32_t(std::ceil(r.bottom * s))};
    }

    // Declared before `embedded`, so it still exists when that object's destructor takes the frame
    // off the view.
    test::SizingPlugFrame plugFrame;
    test::EmbeddedVst3Editor embedded;
    ::Display* display = nullptr;
    Vst3Editor* editor = nullptr;
    std::shared_ptr<UI> ui;
};

TEST_F(EditorToolkit, ClicksAndKeysReachTheTreeAndOnlyTheDirtyRegionIsRepainted)
{
    auto token = std::make_shared<int>(0);
    auto button = std::make_shared<UIComponent>();
    button->setFixedSize(60, 30);
    // The button covers 20 to 80 across and 20 to 50 down, the other 250 to 350 and 100 to 160.
    // They don't touch, so a repaint of one needn't include the other, and (30, 30) and (260, 110)
    // lie inside them.
    button->setMarginsLeftTop(20, 20);
    button->setBackgroundColor(0xFF204080u);
    button->setFocusable(true);
    auto other = std::make_shared<UIComponent>();
    other->setFixedSize(100, 60);
    other->setMarginsLeftTop(250, 100);
    other->setBackgroundColor(0xFF808080u);
    ui->root()->addChild(button);
    ui->root()->addChild(other);

    int downs = 0, ups = 0, buttonPaints = 0, otherPaints = 0;
    std::vector<int> keys;
    std::vector<int> characters;
    button->mouseEventSlot(MouseEvent::Down, EventPhase::Bubble).connect(token, [&](MouseEvent& e) {
        ++downs;
        button->setBackgroundColor(0xFFE0A020u); // the press shows
        e.stopPropagation();
    });
    button->mouseEventSlot(MouseEvent::Up, EventPhase::Bubble).connect(token, [&](MouseEvent& e) {
        ++ups;
        e.stopPropagation();
    });
    button->keyEventSlot(KeyEvent::KeyDown, EventPhase::Bubble).connect(token, [&](KeyEvent& e) {
        keys.push_back(e.keyCode());
        // Only Return ends here; the key-down of other keys bubbles on.
        if (e.keyCode() == KeyCodes::Return)
            e.stopPropagation();
    });
    button->keyEventSlot(KeyEvent::Character, EventPhase::Bubble).connect(token, [&](KeyEvent& e) {
        characters.push_back(e.character());
        e.stopPropagation();
    });
    button->onPaint().connect(token, [&] { ++buttonPaints; });
    other->onPaint().connect(token, [&] { ++otherPaints; });

    // The new components are painted once; then the editor is idle.
    const int blitsBefore = x11View()->blitCount();
    // The paint signals alone don't prove that the pixels are in the window, so a new blit is
    // awaited too.
    ASSERT_TRUE(pumpUntil([&] { return otherPaints > 0 && buttonPaints > 0 && x11View()->blitCount() > blitsBefore; }));
    // Lets leftover painting finish, so that the regions and counts recorded from here on belong
    // to the click.
    pumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(screenPixel(30, 30), 0x204080u);

    std::vector<Region> dirty;
    ui->onDirtyRegion.connect(token, [&](const Region& r) { dirty.push_back(r); });
    buttonPaints = otherPaints = 0;

    click(30, 30);
    // The release comes last, so once it is seen the press must have been counted.
    ASSERT_TRUE(pumpUntil([&] { return ups == 1; }));
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ui->focused(), button) << "a click focuses the focusable button";
    ASSERT_TRUE(pumpUntil([&] { return screenPixel(30, 30) == 0xE0A020u; })) << "the change reached the screen";

    // The change may be repainted in several passes, so their regions are joined before the
    // comparison. The result must be exactly the button's 60 by 30 pixels: one pixel more or less
    // fails.
    Region repainted;
    for (const Region& r : dirty)
        repainted.op(r, Region::Op::Union);
    EXPECT_EQ(repainted, Region(pixelsOf(*button))) << "only the button's pixels were repainted";
    EXPECT_GE(buttonPaints, 1);
    EXPECT_EQ(otherPaints, 0) << "outside the dirty region nothing is painted";
    EXPECT_EQ(screenPixel(260, 110), 0x808080u);

    typeKey(XK_a);
    typeKey(XK_Return);
    // Return was typed last, so once its key-down is the latest the one for the letter has been
    // handled.
    ASSERT_TRUE(pumpUntil([&] { return !characters.empty() && !keys.empty() && keys.back() == KeyCodes::Return; }));
    // Both keys were typed, but only the letter may arrive as a character.
    EXPECT_EQ(characters, std::vector<int>{'a'});

    // Nothing changes from here on: no painting, no blit.
    pumpFor(std::chrono::milliseconds(100));
    // The baseline is taken after the typing has settled; the 300 ms that follow must then add
    // nothing.
    const int blits = x11View()->blitCount();
    dirty.clear();
    buttonPaints = otherPaints = 0;
    pumpFor(std::chrono::milliseconds(300));
    EXPECT_EQ(x11View()->blitCount(), blits);
    EXPECT_TRUE(dirty.empty());
    EXPECT_EQ(buttonPaints + otherPaints, 0);
}


TEST_F(EditorToolkit, DraggingTheResizeGripResizesTheViewThroughTheHostFrame)
{
    const SizeF start = ui->root()->size();
    // The size is stored in a scratch folder, so the test starts without a saved one.
    test::ScratchFolder scratch;
    auto settings = std::make_shared<SettingsFile>(L"Gain", scratch.path);
    auto sizes = std::make_shared<WindowSizeHandler>(settings, L"");
    sizes->setResizeMode(WindowSizeHandler::FreeSize);
    sizes->attach(ui);
    auto grip = std::make_shared<ResizeHandle>();
    grip->setFixedSize(20, 21);
    grip->setMarginsRightBottom(0, 0);
    grip->setWindowSizeHandler(sizes);
    ui->root()->addChild(grip);
    // Lays out the new grip, since its bounds are read below to find the point to press.
    ui->validate();
    // Resizes asked for during setup are already in the list; only a later one can come from the
    // drag.
    const size_t resizesBefore = plugFrame.resizes.size();

    // Press on the grip, move by (+100, +50) pixels in steps, release.
    const Rect r = grip->boundsInWindow();
    const auto [sx, sy] = onScreen(int(r.centerX()), int(r.centerY()));
    XTestFakeMotionEvent(display, -1, sx, sy, CurrentTime);
    XTestFakeButtonEvent(display, Button1, True, CurrentTime);
    X11Display::shared().flush();
    // The moves must not be sent before the grip has taken the press.
    ASSERT_TRUE(pumpUntil([&] { return grip->dragHandler().dragging; }));
    for (int step = 1; step <= 5; ++step) {
        // Each position counts from the press and not from the grip, which moves as the view
        // grows. The fifth step is thus at exactly (+100, +50).
        XTestFakeMotionEvent(display, -1, sx + 20 * step, sy + 10 * step, CurrentTime);
        X11Display::shared().flush();
        pumpFor(std::chrono::milliseconds(30));
    }
    XTestFakeButtonEvent(display, Button1, False, CurrentTime);
    X11Display::shared().flush();
    ASSERT_TRUE(pumpUntil([&] { return !grip->dragHandler().dragging; }));

    // With one pixel to a unit, the drag's distance adds directly to the size: 400 by 250 becomes
    // 500 by 300.
    const int32_t w = int32_t(start.width) + 100, h = int32_t(start.height) + 50;
    EXPECT_EQ(ui->root()->size(), (SizeF{float(w), float(h)}));
    ASSERT_GT(plugFrame.resizes.size(), resizesBefore) << "the host was asked to resize";
    EXPECT_EQ(plugFrame.resizes.back().getWidth(), w);
    EXPECT_EQ(plugFrame.resizes.back().getHeight(), h);
    EXPECT_EQ(editor->getLastSize().getWidth(), w);
    // The server applies the new size later than the editor reports it, so this is polled.
    EXPECT_TRUE(pumpUntil([&] {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, viewWindow(), &attributes);
        return attributes.width == w && attributes.height == h;
    })) << "the embedded view follows";
    // The drag's end stored the size.
    EXPECT_FLOAT_EQ(settings->get(L"width", 0.0f), float(w));
    EXPECT_FLOAT_EQ(settings->get(L"height", 0.0f), float(h));
    // The root would otherwise keep the grip after the test's own pointers to it and its size
    // handler are gone.
    grip->removeFromParent();
}

} // namespace
} // namespace corvid
