#pragma once

#include "engine/gfx/Region.h"
#include "engine/platform/x11/Blit.h"
#include "engine/platform/x11/DragAndDrop.h"
#include "engine/platform/x11/Input.h"
#include "engine/platform/x11/UIWindow.h"

#include <X11/Xlib.h>

#include <bitset>
#include <cstdint>
#include <memory>

namespace corvid {

// The X window an editor draws into, a child of the host's window (or of our own
// top-level window). It is the only place where X events reach a UI: it translates
// input, paints the UI's pixels, tells the UI about keyboard focus and takes file
// drops. It never owns the UI or the window that opened it: both are held weakly and
// a step whose reference is gone does nothing. Main thread only.
class X11View final : private FileDropReceiver {
public:
    // `parent` 0 makes an unmapped window placed nowhere; otherwise the view is mapped
    // at (0, 0) in the parent. Size in pixels (at least 1 x 1).
    X11View(std::weak_ptr<platform::UI> ui, std::weak_ptr<UIWindow> window, NativeView parent, int32_t width, int32_t height);
    ~X11View() override;
    X11View(const X11View&) = delete;
    X11View& operator=(const X11View&) = delete;

    NativeView nativeView() const noexcept { return xWindow_; }
    NativeView parent() const noexcept { return parent_; }

    // Pixels; the top-left corner stays where it is.
    void setSize(int32_t width, int32_t height);
    void setPosition(int32_t x, int32_t y);

    // Adds pixels to repaint at the next draw; asks for no draw itself.
    void refresh(const Region& region);
    const Region& dirtyRegion() const noexcept { return dirtyRegion_; }
    // Asks for one draw on the main loop (several requests make one draw).
    void setNeedsDisplay();
    // Lets the UI repaint the dirty region, then shows the whole frame.
    void drawRect();
    const ViewBlitter* blitter() const noexcept { return blitter_.get(); }
    // Frames painted and sent so far (an idle editor sends none).
    int blitCount() const noexcept { return blitCount_; }

    // The display scale changed: the UI is re-scaled to the window's backing scale.
    void backingPropertiesChanged();

    // Set by the window's pointer warp (position in UI units): after the current
    // event, the UI hears a move to it.
    void requestPointerReplay(float x, float y);

    // The file drag in progress; emptied by the window when the UI's meta mode ends.
    std::shared_ptr<FileDragDropMetaModePayload> dragPayload() const { return payload_; }
    void clearDragPayload() { payload_.reset(); }

    bool isFocused() const noexcept { return focused_; }

private:
    void handleEvent(XEvent& event);
    void onButtonPress(const XButtonEvent& event);
    void onButtonRelease(const XButtonEvent& event);
    void onMotion(int x, int y, unsigned int state);
    void onLeave(const XCrossingEvent& event);
    void onKey(XKeyEvent& event, bool press);
    void onFocus(bool gained);
    void onExpose(const XExposeEvent& event);
    void reportModifiers(platform::UI& ui, unsigned int state);
    void forwardToParent(XKeyEvent event);
    void flushAfterEvent();

    bool draggingEntered(std::vector<boost::filesystem::path> files) override;
    bool draggingUpdated(float x, float y) override;
    void draggingExited() override;
    bool performDragOperation(float x, float y) override;
    void draggingEnded() override;

    std::weak_ptr<platform::UI> ui_;
    std::weak_ptr<UIWindow> window_;
    ::Window parent_ = None;
    ::Window xWindow_ = None;
    ::GC gc_ = nullptr;
    XIC inputContext_ = nullptr;
    std::uint64_t handler_ = 0;
    std::unique_ptr<XdndDropTarget> dropTarget_;

    std::unique_ptr<ViewBlitter> blitter_;
    Region dirtyRegion_;
    std::shared_ptr<FileDragDropMetaModePayload> payload_;
    bool focused_ = false;
    ClickCounter clicks_;
    // X key codes (8..255) whose press the editor took: their releases are its own too.
    std::bitset<256> keysTaken_;
    int lastX_ = 0, lastY_ = 0;

    bool replayPending_ = false;
    float replayX_ = 0, replayY_ = 0;

    bool drawScheduled_ = false;
    int blitCount_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace corvid
