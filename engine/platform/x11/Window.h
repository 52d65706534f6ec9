#pragma once

#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/UIWindow.h"

#include <memory>
#include <string>

namespace corvid {

// What a window controller knows: the UI shown and the platform window (both weakly),
// and the host window the editor belongs to (0 for a window without parent).
struct WindowData
{
    std::weak_ptr<platform::UI> ui;
    std::weak_ptr<UIWindow> window;
    NativeView parentWindow = 0;
};

// Turns the window manager's events on an own window into calls on its UIWindow and UI:
// close requests, closing, resizing and the closing of the parent window.
class WindowController
{
public:
    explicit WindowController(WindowData data) : data_(std::move(data)) {}

    const WindowData& data() const { return data_; }

    // The close button: asks the owner (onCloseRequested); never closes by itself.
    void windowShouldClose();
    // The window is closing, whatever the cause: UIWindow::close, then onClosed.
    void windowWillClose();
    // The parent window is going away: the window closes the same way as any other close.
    void parentWillClose();
    void windowDidMove() {}
    // `proposed` content size in points, limited by the UI root's limits × the UI scale.
    SizeF windowWillResize(SizeF proposed) const;
    // New content size in points: the root takes it (in UI units) and the uncovered strips repaint.
    void windowDidResize(SizeF content);

    // The window closes itself when asked by parentWillClose and nobody else can.
    std::function<void()> closeWindow;

private:
    WindowData data_;
    bool closed_ = false;
};

// An own top-level X window that holds a view: titled (Window), borderless or a dialog
// (Panel). Its controller gets the window manager's close requests, size changes and
// the destruction of the parent window. Main thread only.
class TopLevelWindow
{
public:
    // Size in X pixels. `scale` converts X pixels to points (the backing scale).
    TopLevelWindow(WindowKind kind, bool resizable, int width, int height, float scale, WindowData data);
    ~TopLevelWindow();
    TopLevelWindow(const TopLevelWindow&) = delete;
    TopLevelWindow& operator=(const TopLevelWindow&) = delete;

    // 0 when no display could be opened.
    ::Window id() const { return window_; }
    WindowController& controller() { return controller_; }
    WindowKind kind() const { return kind_; }

    bool canBecomeKeyWindow() const { return true; }
    // Only a window without parent.
    bool canBecomeMainWindow() const { return controller_.data().parentWindow == 0; }

    void show();
    void raise();
    bool setTitle(const std::wstring& title);
    // Outer position of the window on the root (X pixels, y down) and its content size.
    IRect frame() const;
    void move(int x, int y);
    // A programmatic size change; the size limits follow for a fixed-size window.
    void resize(int width, int height);
    void setScale(float scale) { scale_ = scale; }
    // The window manager's size limits from the controller's answer (in X pixels).
    void updateSizeHints();

    // Runs the controller's windowWillClose once, then destroys the X window.
    void close();
    bool isClosed() const { return closed_; }

private:
    void onEvent(XEvent& event);
    void release() noexcept;
    void watchParent();

    WindowKind kind_;
    bool resizable_;
    float scale_;
    WindowController controller_;
    ::Window window_ = 0;
    ::Window parentTop_ = 0;
    X11Display::HandlerId handler_ = 0;
    X11Display::HandlerId parentHandler_ = 0;
    int width_;
    int height_;
    // The request number of the last size change asked of the server: configure notices sent
    // before it was handled carry an older size and must not undo it.
    unsigned long resizeSerial_ = 0;
    bool closed_ = false;
    // Cleared by the destructor: an event handler checks it after calling out.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The top-level window (a child of the root, with the window manager's WM_STATE when
// one runs) that holds `window`; 0 when it is gone.
::Window topLevelAncestor(::Window window);

} // namespace corvid
