#pragma once

// The title a window manager reads from a UI window's own top-level X window.
#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/platform/x11/Window.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>

#include <memory>
#include <string>

namespace corvid::test {

// Empty for a window without a top-level window of its own.
inline std::string windowTitle(const std::shared_ptr<UIWindow>& window)
{
    auto* own = std::static_pointer_cast<UIWindowX11>(window)->ownWindow();
    if (!own)
        return {};
    X11Display& shared = X11Display::shared();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(shared.display(), own->id(), shared.atom("_NET_WM_NAME"), 0, 1024, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success && data) {
        title.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return title;
}

} // namespace corvid::test
