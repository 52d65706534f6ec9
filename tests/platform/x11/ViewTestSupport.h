/*
 * Shared helpers for tests that drive a view without a real host. A host frame supplies the parent
 * X window, a fake window hands the view its UI, and a recording UI logs the calls it receives as
 * short strings for tests to look up. Events reach these objects only while the loop is pumped, so
 * tests act, pump until a condition holds, and then read the log. Hooks and flags on the UI let a
 * test choose how it responds.
 */
#pragma once

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/platform/MainLoop.h"
#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/UIWindow.h"
#include "support/DisplayRequirement.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvid::testsupport {

// Pumps the process loop (and the shared display) until `done` holds.
inline bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    // Waiting needs a loop that can be run from here. With any other kind, or none, the cast gives
    // null and the result is false at once, without waiting for the timeout.
    auto loop = std::dynamic_pointer_cast<PollMainLoop>(MainLoop::current());
    return loop && loop->runUntil(
                       [&] {
                           // Events already read into Xlib's queue no longer wake the descriptor
                           // the loop polls, so they are dispatched by hand before each check.
                           X11Display::shared().dispatchPending();
                           return done();
                       },
                       timeout);
}

// A UI that records the calls it gets and paints its render regions in one colour.
class RecordingUI : public platform::UI {
public:
    // Each entry is a call name followed by its arguments, such as "moveTo 40,30" or "up 0", in
    // the order received.
    std::vector<std::string> calls;
    std::vector<Region> renders;
    ISize size{200, 100};
    // Kept as a member because pixelSize() returns a reference, which has to outlive the call.
    SizeF exactSize;
    float scale = 1.0f;
    float backing = 1.0f;
    uint32_t fill = 0xff3366ccu;
    // These three flags are the return values of the key, double click and text handlers; the
    // calls are logged either way.
    bool handleKeys = false;
    bool handleDoubleClick = false;
    bool handleText = false;
    // Runs after the call is logged and while the view is still inside beginMetaMode(), so
    // accepting the payload here is seen by the view.
    std::function<void(const std::shared_ptr<FileDragDropMetaModePayload>&)> onBeginMetaMode;
    std::function<void()> onMouseUp;
    int validations = 0;
    // Weak because the fake window owns its UI; a strong pointer back would keep both alive
    // forever.
    std::weak_ptr<UIWindow> shownBy;

    // Matches whole entries exactly and searches the entire log, so it says nothing about order or
    // how often a call came.
    bool saw(const std::string& call) const
    {
        for (const auto& c : calls)
            if (c == call)
                return true;
        return false;
    }

    bool mouseMove(float x, float y, float dx, float dy) override
    {
        calls.push_back("move " + num(x) + "," + num(y) + " by " + num(dx) + "," + num(dy));
        return false;
    }
    bool mouseMoveTo(float x, float y) override
    {
        calls.push_back("moveTo " + num(x) + "," + num(y));
        return false;
    }
    bool mouseDown(int button) override
    {
        calls.push_back("down " + std::to_string(button));
        return false;
    }
    bool mouseUp(int button) override
    {
        calls.push_back("up " + std::to_string(button));
        if (onMouseUp)
            onMouseUp();
        return false;
    }
    bool mouseDoubleClick(int button) override
    {
        calls.push_back("double " + std::to_string(button));
        return handleDoubleClick;
    }
    bool mouseWheel(bool inverted, float dx, float dy) override
    {
        calls.push_back(std::string("wheel ") + (inverted ? "inverted " : "") + num(dx) + "," + num(dy));
        return false;
    }
    void mouseLeave() override { calls.push_back("leave"); }
    bool modifierDown(int m) override
    {
        calls.push_back("modDown " + std::to_string(m));
        return false;
    }
    bool modifierUp(int m) override
    {
        calls.push_back("modUp " + std::to_string(m));
        return false;
    }
    bool keyDown(int code) override
    {
        calls.push_back("keyDown " + std::to_string(code));
        return handleKeys;
    }
    bool keyUp(int code) override
    {
        calls.push_back("keyUp " + std::to_string(code));
        return handleKeys;
    }
    bool textInput(int c) override
    {
        calls.push_back("text " + std::to_string(c));
        return handleText;
    }
    void setPenInput(bool) override {}
    void viewFocusGained() override { calls.push_back("focusGained"); }
    void viewFocusLost() override { calls.push_back("focusLost"); }
    void beginMetaMode(const std::shared_ptr<FileDragDropMetaModePayload>& payload) override
    {
        calls.push_back("beginMetaMode");
        if (onBeginMetaMode)
            onBeginMetaMode(payload);
    }
    void endMetaMode() override
    {
        calls.push_back("endMetaMode");
        // Emitted after logging, so a listener that inspects the log already finds the entry.
        onMetaModeEnd.emit(nullptr);
    }
    // Counted rather than logged, which keeps the call list free of validation passes.
    void validate() override { ++validations; }
    void render(Canvas& canvas, const Region& region) override
    {
        renders.push_back(region);
        for (const IRect& r : region.rects()) {
            canvas.drawRect(Rect::make(r), Paint(fill));
        }
    }
    void invalidateRect(const Rect&) override {}
    void invalidatePixelRect(const IRect&) override {}
    const SizeF& pixelSize() override
    {
        exactSize = {float(size.width), float(size.height)};
        return exactSize;
    }
    const ISize& pixelSizeRounded() override { return size; }
    float uiScale() const override { return scale; }
    float backingScale() const override { return backing; }
    void setBackingScale(float s) override
    {
        // Stored as well as logged, so backingScale() reports the new value from here on.
        backing = s;
        calls.push_back("backingScale " + num(s));
    }
    std::shared_ptr<platform::UIComponent> rootComponent() const override { return {}; }
    void setWindow(const std::shared_ptr<UIWindow>& window) override { shownBy = window; }
    std::shared_ptr<UIWindow> window() const override { return shownBy.lock(); }

    // Shortens the six decimals of std::to_string: 40 goes from "40.000000" to "40." and then
    // "40", while 1.25 stays "1.25". The zeros stop at the point, so 100 isn't cut down to 1.
    static std::string num(float v)
    {
        std::string s = std::to_string(v);
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.')
            s.pop_back();
        return s;
    }
};

// A window that counts as open while it holds a UI.
class FakeWindow : public UIWindow {
public:
    // Set by the test; resetting it makes the window count as closed.
    std::shared_ptr<platform::UI> ui;
    float scale = 1.0f;
    std::shared_ptr<platform::UI> getUI() override { return ui; }
    float getBackingScale() override { return scale; }
};

// A mapped top-level window standing in for the host's editor frame.
class HostFrame {
public:
    // Without a display the constructor leaves everything empty, and the destructor then has
    // nothing to undo.
    HostFrame(int width, int height)
    {
        X11Display& shared = X11Display::shared();
        display = shared.display();
        if (!display)
            return;
        window = XCreateSimpleWindow(display, shared.rootWindow(), 0, 0, unsigned(width), unsigned(height), 0, 0, 0);
        // Without this mask the server wouldn't send the MapNotify that sets isMapped.
        XSelectInput(display, window, StructureNotifyMask);
        XMapWindow(display, window);
        XSync(display, False);
        // The MapNotify may already sit in Xlib's queue after the sync. It is delivered when
        // events are dispatched, so isMapped stays false until a test pumps the loop.
        mapped = shared.addHandler(window, [this](XEvent& e) {
            if (e.type == MapNotify)
                isMapped = true;
        });
    }
    ~HostFrame()
    {
        if (!display)
            return;
        // Removed before the window is destroyed, since the handler captures this object and the
        // destruction produces one more event for the window.
        X11Display::shared().removeHandler(mapped);
        XDestroyWindow(display, window);
        XSync(display, False);
    }
    ::Display* display = nullptr;
    ::Window window = None;
    bool isMapped = false;
    X11Display::HandlerId mapped = 0;
};

} // namespace corvid::testsupport
