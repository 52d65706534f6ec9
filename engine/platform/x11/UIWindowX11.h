#pragma once

#include "engine/platform/RunLoopTimer.h"
#include "engine/platform/x11/Cursor.h"
#include "engine/platform/x11/UIWindow.h"

#include <memory>

namespace corvid {

class X11View;
class TopLevelWindow;

// The X11 window of a UI: an X11View embedded in the host's window, or held by a
// top-level window of our own (titled, borderless or a dialog). While open it keeps
// the view the size of the UI's raster, queues dirty rectangles for repaint, relays the
// UI's cursor and ticks the UI every 20 ms on the main loop. Positions on screen are in
// points: X pixels ÷ getBackingScale(). Main thread only.
class UIWindowX11 : public UIWindow
{
public:
    UIWindowX11();
    ~UIWindowX11() override;

    bool setTitle(const std::wstring& title) override;
    std::wstring openFileDialog(const std::wstring& ignored, const std::wstring& fileType,
                                const std::wstring& title) override;
    std::wstring saveFileDialog(const std::wstring& defaultName, const std::wstring& ignored,
                                const std::wstring& fileType, const std::wstring& title) override;
    bool bringToFront() override;
    bool center() override;
    bool keepOnScreen(OptionalPoint reference) override;
    bool warpPointer(float& x, float& y) override;
    bool showCursor() override;
    bool hideCursor() override;
    void open(WindowKind kind, unsigned flags, NativeView parent, std::shared_ptr<platform::UI> ui) override;
    void close() override;
    void runModal() override;
    Point getPosition() override;
    Point uiToScreen(float x, float y) override;
    void setPosition(float x, float y) override;
    SizeF getScreenSize() override;
    NativeView getNativeView() override;
    std::shared_ptr<platform::UI> getUI() override;
    float getBackingScale() override;
    void setBackingScaleEnabled(bool on) override;
    // The scale a host chose for the view (VST3 content scale); it outranks the desktop's.
    // 0 or less goes back to the desktop's. An open UI takes the new scale at once.
    void setHostBackingScale(float scale);
    float hostBackingScale() const { return hostBackingScale_; }
    void setChildOfParentWindow(bool on) override;
    void setPointerLocked(bool on) override;
    bool supportsPointerLock() override;

    // Queues a rectangle of the view (pixels) for repaint.
    virtual void invalidateRect(const IRect& pixels);
    // Queues the pixels of a region for repaint.
    void invalidateRegion(const Region& pixels);

    bool isOpen() const { return state_ != nullptr; }
    // The own top-level window while open, else null (tests, adapters).
    TopLevelWindow* ownWindow() const;
    X11View* view() const;
    bool childOfParentWindow() const { return childOfParentWindow_; }
    bool isRefreshing() const { return refreshing_; }

    // Repaint tick: onTick, then UI::validate. Run by the 20 ms timer.
    void tick();

private:
    struct OpenWindowState;

    void applyBackingScale();
    void onUIResized();
    void onUICursor(const MouseCursor& cursor);
    void onUIMetaModeEnded();
    void startRefresh();
    void stopRefresh();
    void releaseMouseButtons();
    std::wstring runFileDialog(bool save, const std::wstring& defaultName, const std::wstring& fileType,
                               const std::wstring& title);

    std::unique_ptr<OpenWindowState> state_;
    RunLoopTimer refreshTimer_;
    bool refreshing_ = false;
    bool backingScaleEnabled_ = true;
    float hostBackingScale_ = 0.0f;
    bool childOfParentWindow_ = false;
    std::shared_ptr<bool> modalEnded_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace corvid
