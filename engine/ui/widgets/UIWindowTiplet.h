#pragma once

#include "engine/platform/x11/UIWindow.h"

#include <memory>

namespace corvid {

class UIComponent;

// The window of a hosted module's UI. The module's panel is drawn off-screen and shown by a
// component of the host's editor (its proxy in a lane), so the questions only a real window
// can answer (where a point is on the screen, which native view child windows attach to) go
// to the window of that host component. Everything else keeps the UIWindow defaults.
// The window never owns the host component. Main thread only.
class UIWindowTiplet : public UIWindow
{
public:
    UIWindowTiplet() = default;
    ~UIWindowTiplet() override;

    // The host-side component now showing the module; empty clears it.
    void setHostComponent(const std::weak_ptr<UIComponent>& component) { hostComponent_ = component; }
    std::shared_ptr<UIComponent> hostComponent() const { return hostComponent_.lock(); }

    // A point of the module's UI as a screen point: the same point taken as local to the
    // host component, through the host's window. (0, 0) while no host window shows it.
    Point uiToScreen(float x, float y) override;
    // The host window's view; 0 while no host window shows the module.
    NativeView getNativeView() override;

private:
    // The window of the host component's UI; empty when any link is missing.
    std::shared_ptr<UIWindow> hostWindow() const;

    std::weak_ptr<UIComponent> hostComponent_;
};

} // namespace corvid
