/*
 * Moves, locates and hides the mouse pointer and finds where a window sits on the root window.
 * Each function fetches the shared display anew and reports failure through its return value. The
 * two that take a window also hold an ErrorTrap, since the window may vanish before the server
 * handles the request.
 */
#include "engine/platform/x11/Pointer.h"

#include "engine/platform/x11/Display.h"

#include <X11/extensions/Xfixes.h>

namespace corvid {

bool warpPointerTo(int rootX, int rootY)
{
    X11Display& shared = X11Display::shared();
    ::Display* display = shared.display();
    if (!display)
        return false;
    // With no source window the move is unconditional, and the root window as destination makes
    // the coordinates absolute.
    XWarpPointer(display, None, shared.rootWindow(), 0, 0, 0, 0, rootX, rootY);
    // Xlib only queues the warp; the flush sends it without waiting for later requests.
    shared.flush();
    return true;
}

std::optional<Point> pointerPosition()
{
    X11Display& shared = X11Display::shared();
    ::Display* display = shared.display();
    if (!display)
        return std::nullopt;
    ::Window rootReturn = 0;
    ::Window child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    // Also false when the pointer is on another X screen than this root window.
    if (!XQueryPointer(display, shared.rootWindow(), &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask))
        return std::nullopt;
    return Point{float(rootX), float(rootY)};
}

bool setCursorHidden(::Window window, bool hidden)
{
    ::Display* display = X11Display::shared().display();
    if (!display || window == 0)
        return false;
    int eventBase = 0;
    int errorBase = 0;
    if (!XFixesQueryExtension(display, &eventBase, &errorBase))
        return false;
    X11Display::ErrorTrap trap;
    if (hidden)
        XFixesHideCursor(display, window);
    else
        XFixesShowCursor(display, window);
    return !trap.failed();
}

std::optional<Point> windowOriginOnRoot(::Window window)
{
    X11Display& shared = X11Display::shared();
    ::Display* display = shared.display();
    if (!display || window == 0)
        return std::nullopt;
    X11Display::ErrorTrap trap;
    int x = 0, y = 0;
    ::Window child = 0;
    // The window's own (0, 0) is translated, which leaves its origin in x and y; they count only
    // if no error was trapped.
    const bool ok = XTranslateCoordinates(display, window, shared.rootWindow(), 0, 0, &x, &y, &child);
    if (trap.failed() || !ok)
        return std::nullopt;
    return Point{float(x), float(y)};
}

} // namespace corvid
