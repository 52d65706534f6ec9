#pragma once

// A UI stand-in for the window tests: a root of a given size, scales, and records of
// what the window asked of it. GoogleTest comes before Xlib, whose macros clash with it.

#include <gtest/gtest.h>

#include "engine/gfx/Region.h"
#include "engine/platform/MainLoop.h"
#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/UIWindow.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace corvid::test {

class FakeRoot : public UIComponent
{
public:
    Rect bounds() const override { return Rect::makeWH(fixed.width, fixed.height); }
    SizeF size() const override { return fixed; }
    SizeF fixedSize() const override { return fixed; }
    void setFixedSize(float w, float h) override { fixed = {w, h}; }
    SizeF minSize() const override { return minimum; }
    SizeF maxSize() const override { return maximum; }

    SizeF fixed{200, 100};
    SizeF minimum{0, 0};
    SizeF maximum{std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
};

class FakeUI : public UI
{
public:
    void mouseUp(int button) override { releasedButtons.push_back(button); }

    void validate() override
    {
        ++validations;
        const ISize now = currentPixelSize();
        if (now != stored) {
            stored = now;
            onPixelSizeChanged.emit(now.width, now.height);
        }
        if (!dirty.isEmpty()) {
            const IRect r = dirty.bounds();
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
    SizeF getPixelSize() override
    {
        const float k = userScale * scale;
        return {rootComponent->fixed.width * k, rootComponent->fixed.height * k};
    }
    ISize pixelSize() const override { return stored; }
    float uiScale() const override { return userScale; }
    float backingScale() const override { return scale; }
    void setBackingScale(float s) override
    {
        backingScaleCalls.push_back(s);
        scale = s;
    }
    std::shared_ptr<UIComponent> root() const override { return rootComponent; }
    void setWindow(const std::shared_ptr<UIWindow>& w) override { shownBy = w; }
    std::shared_ptr<UIWindow> window() const override { return shownBy.lock(); }

    ISize currentPixelSize() const
    {
        const float k = userScale * scale;
        return {int(std::lround(rootComponent->fixed.width * k)), int(std::lround(rootComponent->fixed.height * k))};
    }

    std::shared_ptr<FakeRoot> rootComponent = std::make_shared<FakeRoot>();
    float userScale = 1;
    float scale = 1;
    ISize stored{};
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
