/*
 * Answers the hosted UI's screen-position and native-view queries through the host component's
 * window, looked up afresh on each call because that component can change or go away between
 * calls.
 */
#include "engine/ui/widgets/UIWindowTiplet.h"

#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/UIComponent.h"

namespace corvid {

UIWindowTiplet::~UIWindowTiplet() { hostComponent_.reset(); }

std::shared_ptr<UIWindow> UIWindowTiplet::hostWindow() const
{
    auto component = hostComponent_.lock();
    if (!component)
        return nullptr;
    auto hostUI = component->ui();
    if (!hostUI)
        return nullptr;
    return hostUI->window();
}

Point UIWindowTiplet::uiToScreen(float x, float y)
{
    // Locked here as well as in hostWindow, so the component stays alive through the conversion.
    auto component = hostComponent_.lock();
    auto window = hostWindow();
    if (!component || !window)
        return {};
    const Point inHost = component->localToWindow({x, y});
    return window->uiToScreen(inHost.x, inHost.y);
}

NativeView UIWindowTiplet::getNativeView()
{
    auto window = hostWindow();
    return window ? window->getNativeView() : 0;
}

} // namespace corvid
