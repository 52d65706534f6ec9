#pragma once

// A UI stand-in for the window tests: a root of a given size, scales, and records of
// what the window asked of it. GoogleTest comes before Xlib, whose macros clash with it.

#include <gtest/gtest.h>

#include "engine/gfx/Region.h"
#include "engine/platform/MainLoop.h"
#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/UIWindow.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace corvid::test {

class FakeRoot : public platform::UIComponent
{
public:
    Rect bounds() const override { return Rect::makeWH(fixed.width, fixed.height); }
    const SizeF& size() const override { return fixed; }
    const SizeF& fixedSize() const override { return fixed; }
    void setFixedSize(float w, float h) override { fixed = {w, h}; }
    const SizeF& minSize() const override { return minimum; }
    const SizeF& maxSize() const override { return maximum; }

    SizeF fixed{200, 100};
    SizeF minimum{0, 0};
    SizeF maximum{std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
};

class FakeUI : public platform::UI
{
public:
    bool mouseUp(int button) override
    {
        releasedButtons.push_back(button);
        return false;
    }

    void validate() override
    {
        ++validations;
        const ISize now = currentPixelSize();
        if (now != stored) {
            stored = now;
            exact = {float(now.width), float(now.height)};
            onPixelSizeChanged.emit(exact);
        }
        if (!dirty.isEmpty()) {
            const Region r = dirty;
            dirty.setEmpty();
            onDirtyRegion.emit(r);
        }
    }
    void render(Canvas&, const Region&) override {}
    void invalidateRect(const Rect& r) override
    {
        invalidated.push_back(r);
        const float k = userScale * scale;
        dirty.op(Rect{r.left * k, r.top * k, r.right * k, r.bottom * k}.roundOut(), Region::Op::Union);
    }
    void invalidatePixelRect(const IRect& r) override
    {
        invalidatedPixels.push_back(r);
        dirty.op(r, Region::Op::Union);
    }
    const SizeF& pixelSize() override
    {
        const float k = userScale * scale;
        exact = {root->fixed.width * k, root->fixed.height * k};
        return exact;
    }
    const ISize& pixelSizeRounded() override { return stored; }
    float uiScale() const override { return userScale; }
    float backingScale() const override { return scale; }
    void setBackingScale(float s) override
    {
        backingScaleCalls.push_back(s);
        scale = s;
    }
    std::shared_ptr<platform::UIComponent> rootComponent() const override { return root; }
    void setWindow(const std::shared_ptr<UIWindow>& w) override { shownBy = w; }
    std::shared_ptr<UIWindow> window() const override { return shownBy.lock(); }

    ISize currentPixelSize() const
    {
        const float k = userScale * scale;
        return {int(std::lround(root->fixed.width * k)), int(std::lround(root->fixed.height * k))};
    }

    std::shared_ptr<FakeRoot> root = std::make_shared<FakeRoot>();
    float userScale = 1;
    float scale = 1;
    ISize stored{};
    SizeF exact;
    Region dirty;
    int validations = 0;
    std::vector<Rect> invalidated;
    std::vector<IRect> invalidatedPixels;
    std::vector<int> releasedButtons;
    std::vector<float> backingScaleCalls;
    std::weak_ptr<UIWindow> shownBy;
};

// Pumps the main loop (X events included) until `done` holds; false after the timeout.
inline bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    auto loop = std::dynamic_pointer_cast<PollMainLoop>(MainLoop::current());
    if (!loop)
        return done();
    X11Display::shared().flush();
    return loop->runUntil(
        [&] {
            X11Display::shared().dispatchPending();
            return done();
        },
        timeout);
}

// Pumps until the server has handled every request sent and every event it sent back is
// handled: window sizes are then the ones the server settled on.
inline bool pumpUntilServerSettled(std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    return pumpUntil(
        [] {
            X11Display& shared = X11Display::shared();
            shared.sync();
            return XPending(shared.display()) == 0;
        },
        timeout);
}

// What a window manager sends when the user clicks a window's close button.
inline void sendCloseRequest(unsigned long window)
{
    X11Display& shared = X11Display::shared();
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = shared.atom("WM_PROTOCOLS");
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(shared.atom("WM_DELETE_WINDOW"));
    XSendEvent(shared.display(), window, False, NoEventMask, &e);
    shared.flush();
}

// A plain top-level X window standing in for a host's editor window.
class HostWindow
{
public:
    HostWindow(int x = 0, int y = 0, int w = 400, int h = 300)
    {
        X11Display& shared = X11Display::shared();
        display = shared.display();
        if (!display)
            return;
        id = XCreateSimpleWindow(display, shared.rootWindow(), x, y, unsigned(w), unsigned(h), 0, 0, 0);
        XMapWindow(display, id);
        shared.sync();
    }
    ~HostWindow()
    {
        if (display && id)
            XDestroyWindow(display, id);
        if (display)
            X11Display::shared().sync();
    }
    ::Display* display = nullptr;
    ::Window id = 0;
};

} // namespace corvid::test
