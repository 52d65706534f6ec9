#pragma once

#include "engine/gfx/Geometry.h"
#include "engine/platform/EventSlot.h"

#include <limits>
#include <memory>
#include <string>

namespace corvid {

class Canvas;
class Region;
class MouseCursor;
class UIWindow;

// An X window id (XID); 0 is none. Kept free of Xlib so toolkit code need not include it.
using NativeView = unsigned long;

struct SizeF
{
    float width = 0;
    float height = 0;
    friend bool operator==(const SizeF&, const SizeF&) = default;
};

struct ISize
{
    int32_t width = 0;
    int32_t height = 0;
    friend bool operator==(const ISize&, const ISize&) = default;
};

// A point that may be absent (UI units when present).
struct OptionalPoint
{
    bool isSet = false;
    float x = 0;
    float y = 0;
};

class FileDragDropMetaModePayload;
class MetaModePayload; // the toolkit's record of a window-wide meta mode

// The narrow views of the toolkit that the platform side calls. The toolkit's own `UI`
// and `UIRoot` implement them; nothing below the toolkit knows more of it.
namespace platform {

// The root component's geometry and limits, in UI units.
class UIComponent
{
public:
    virtual ~UIComponent() = default;
    // (x, y, x + width, y + height) in the parent's coordinates.
    virtual Rect bounds() const = 0;
    virtual const SizeF& size() const = 0;
    // -1 in a dimension means automatic.
    virtual const SizeF& fixedSize() const = 0;
    virtual void setFixedSize(float width, float height) = 0;
    virtual const SizeF& minSize() const = 0;
    virtual const SizeF& maxSize() const = 0;
};

// The toolkit root of one window as the platform layer sees it: input entry points,
// rendering and the events a window listens to. Positions of input are pixels from
// the view's top left; results say whether a handler took the event. Main thread only.
class UI
{
public:
    virtual ~UI() = default;

    // Input. A UI without controls ignores it: every answer is "not handled", so keys
    // go on to the host.
    virtual bool mouseMove(float /*x*/, float /*y*/, float /*dx*/, float /*dy*/) { return false; }
    virtual bool mouseMoveTo(float /*x*/, float /*y*/) { return false; }
    virtual bool mouseDown(int /*button*/) { return false; }
    virtual bool mouseUp(int /*button*/) { return false; }
    virtual bool mouseDoubleClick(int /*button*/) { return false; }
    virtual bool mouseWheel(bool /*inverted*/, float /*dx*/, float /*dy*/) { return false; }
    virtual void mouseLeave() {}
    virtual bool modifierDown(int /*modifier*/) { return false; }
    virtual bool modifierUp(int /*modifier*/) { return false; }
    virtual bool keyDown(int /*keyCode*/) { return false; }
    virtual bool keyUp(int /*keyCode*/) { return false; }
    virtual bool textInput(int /*codePoint*/) { return false; }
    virtual void setPenInput(bool /*pen*/) {}
    // The view became (stopped being) the keyboard target.
    virtual void viewFocusGained() {}
    virtual void viewFocusLost() {}
    // Files dragged from the desktop entered the view; endMetaMode when they leave or drop.
    virtual void beginMetaMode(const std::shared_ptr<FileDragDropMetaModePayload>& /*files*/) {}
    virtual void endMetaMode() {}

    // Rendering and size.
    virtual void validate() = 0;
    // Paints the pixel region into the canvas (one canvas unit per pixel).
    virtual void render(Canvas& canvas, const Region& region) = 0;
    virtual void invalidateRect(const Rect& uiRect) = 0;
    virtual void invalidatePixelRect(const IRect& pixelRect) = 0;
    // The root's size in pixels, brought up to date first; and the same rounded.
    virtual const SizeF& pixelSize() = 0;
    virtual const ISize& pixelSizeRounded() = 0;
    virtual float uiScale() const = 0;
    virtual float backingScale() const = 0;
    virtual void setBackingScale(float scale) = 0;
    virtual std::shared_ptr<UIComponent> rootComponent() const = 0;

    // The window showing this UI (held weakly).
    virtual void setWindow(const std::shared_ptr<UIWindow>& window) = 0;
    virtual std::shared_ptr<UIWindow> window() const = 0;

    // Emitted by validate with the pixels to repaint.
    EventSlot<const Region&> onDirtyRegion;
    // The new pixel size, when it changed.
    EventSlot<const SizeF&> onPixelSizeChanged;
    EventSlot<const MouseCursor&> onCursorChanged;
    // With the payload of the mode that ended.
    EventSlot<std::shared_ptr<MetaModePayload>> onMetaModeEnd;
};

} // namespace platform

enum class WindowKind : int { Window = 0, Borderless = 1, Embedded = 2, Panel = 3 };

namespace WindowFlags {
constexpr unsigned Resizable = 1u;
}

// The platform window that shows one UI: an embedded view in a host's window, or a
// window of its own. Every operation has a harmless default so that a kind of window
// that cannot do something answers empty instead of failing.
//
// Windows may be owned any way (a plain owning pointer, a shared pointer, the stack):
// selfReference() hands out a non-owning shared reference whose weak copies stay
// lockable until the destructor runs.
class UIWindow
{
    // Declared first so that it outlives the events.
    std::shared_ptr<UIWindow> self_;

public:
    UIWindow();
    virtual ~UIWindow();
    UIWindow(const UIWindow&) = delete;
    UIWindow& operator=(const UIWindow&) = delete;

    std::shared_ptr<UIWindow> selfReference() const { return self_; }
    std::weak_ptr<UIWindow> weakSelf() const { return self_; }

    void setCloseOnRequest(bool on) { closeOnRequest = on; }

    virtual bool setTitle(const std::wstring& title);
    virtual std::wstring openFileDialog(const std::wstring& ignored, const std::wstring& fileType,
                                        const std::wstring& title);
    virtual std::wstring saveFileDialog(const std::wstring& defaultName, const std::wstring& ignored,
                                        const std::wstring& fileType, const std::wstring& title);
    virtual bool bringToFront();
    virtual bool center();
    virtual bool keepOnScreen(OptionalPoint reference);
    // x, y: pixels of the view; written back with the position the pointer really has.
    virtual bool warpPointer(float& x, float& y);
    virtual bool showCursor();
    virtual bool hideCursor();
    virtual void open(WindowKind kind, unsigned flags, NativeView parent, std::shared_ptr<platform::UI> ui);
    virtual void close();
    virtual void runModal();
    // Screen positions: points from the primary screen's top-left corner, y down.
    virtual Point getPosition();
    virtual Point uiToScreen(float x, float y);
    virtual void setPosition(float x, float y);
    virtual SizeF getScreenSize();
    virtual SizeF getPreferredSize();
    virtual NativeView getNativeView();
    virtual std::shared_ptr<platform::UI> getUI();
    virtual float getBackingScale();
    virtual void setBackingScaleEnabled(bool on);
    virtual void setChildOfParentWindow(bool on);
    virtual void setPointerLocked(bool on);
    virtual bool supportsPointerLock();

    bool closeOnRequest = true;
    // The user asked to close the window's own native window. The window's own
    // connection (made first) closes it while closeOnRequest is true.
    EventSlot<UIWindow&> onCloseRequested;
    // The own native window closed, whatever closed it, or the window was destroyed while open.
    EventSlot<UIWindow&> onClosed;
    // Every repaint tick of an open window, before the UI is validated.
    EventSlot<UIWindow&> onTick;
    EventSlot<UIWindow&> onSizeConstraintsChanged;
    // A query: listeners OR modifier bits into the word.
    EventSlot<unsigned int&> onQueryModifiers;
};

} // namespace corvid
