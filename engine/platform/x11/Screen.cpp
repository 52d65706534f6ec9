/*
 * Finds the monitors and the desktop scale and does the arithmetic for placing windows on them.
 * listScreens and displayScaleFactor ask the shared display; the other functions work on plain
 * rectangles and numbers. Indices from screenContaining and screenHolding refer to the list passed
 * in, so they hold only as long as that same list is used.
 */
#include "engine/platform/x11/Screen.h"

#include "engine/platform/x11/Display.h"

#include <X11/Xresource.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace corvid {

std::vector<IRect> listScreens()
{
    X11Display& shared = X11Display::shared();
    ::Display* display = shared.display();
    if (!display)
        return {};
    const ::Window root = shared.rootWindow();
    std::vector<IRect> screens;

    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (XRRQueryExtension(display, &eventBase, &errorBase) && XRRQueryVersion(display, &major, &minor)
        && (major > 1 || (major == 1 && minor >= 5))) {
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
        if (monitors) {
            for (int i = 0; i < count; ++i) {
                const IRect r = IRect::makeXYWH(monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height);
                if (r.isEmpty())
                    continue;
                // Inserting at the front puts the primary monitor at index 0; the others keep the
                // server's order.
                if (monitors[i].primary)
                    screens.insert(screens.begin(), r);
                else
                    screens.push_back(r);
            }
            XRRFreeMonitors(monitors);
        }
    }
    // Also reached when RandR is present but reports no usable monitor, so with a display the list
    // is not empty.
    if (screens.empty()) {
        const int s = shared.screen();
        screens.push_back(IRect::makeWH(DisplayWidth(display, s), DisplayHeight(display, s)));
    }
    return screens;
}

// Width and height are taken separately and may come from different screens: 1920x1080 and
// 1080x1920 give 1920x1920, or 960x960 at scale 2. A scale of 0 or less leaves the pixels
// undivided.
SizeF largestScreenSize(const std::vector<IRect>& screens, float scale)
{
    SizeF largest;
    for (const auto& s : screens) {
        largest.width = std::max(largest.width, float(s.width()));
        largest.height = std::max(largest.height, float(s.height()));
    }
    if (scale > 0) {
        largest.width /= scale;
        largest.height /= scale;
    }
    return largest;
}

std::optional<std::size_t> screenContaining(const std::vector<IRect>& screens, int x, int y)
{
    for (std::size_t i = 0; i < screens.size(); ++i)
        if (screens[i].contains(x, y))
            return i;
    return std::nullopt;
}

std::optional<std::size_t> screenHolding(const std::vector<IRect>& screens, const IRect& area)
{
    std::optional<std::size_t> best;
    long long bestArea = 0;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const IRect overlap = screens[i].intersected(area);
        const long long a = (long long)overlap.width() * overlap.height();
        // Starting from 0 with a strict comparison leaves out screens that merely touch the area
        // and keeps the first one on a tie. The product is computed in long long so that large
        // areas do not overflow int.
        if (a > bestArea) {
            bestArea = a;
            best = i;
        }
    }
    return best;
}

// The order of the four checks decides which edge wins for an oversized window. A 1200x900 window
// at (100, 50) on a 1000x800 screen at the origin first gets x = -200, then x = 0, and last y =
// -100: its left and bottom edges line up and its top sticks out.
IRect keptOnScreen(const IRect& window, const IRect& screen)
{
    const int w = window.width();
    const int h = window.height();
    int x = window.left;
    int y = window.top;
    if (x + w > screen.right)
        x = screen.right - w;
    if (y < screen.top)
        y = screen.top;
    if (x < screen.left)
        x = screen.left;
    if (y + h > screen.bottom)
        y = screen.bottom - h;
    return IRect::makeXYWH(x, y, w, h);
}

IRect centeredOnScreen(const IRect& window, const IRect& screen)
{
    const int w = window.width();
    const int h = window.height();
    // floor rounds down for negative offsets too: a window 1001 wide on a screen 1000 wide starts
    // 1 pixel left of it, where integer division would give 0.
    const int x = screen.left + int(std::floor((screen.width() - w) * 0.5));
    const int y = screen.top + int(std::floor((screen.height() - h) * 0.5));
    return IRect::makeXYWH(x, y, w, h);
}

float displayScaleFromDpi(double dpi)
{
    // Written as a negation so that NaN fails as well as 0 and negative values.
    if (!(dpi > 0) || !std::isfinite(dpi))
        return 1.0f;
    // Rounds to quarters: 110 dpi gives 4.58, rounded to 5, so 1.25. 72 dpi gives 0.75, which the
    // clamp raises to 1.
    const double steps = std::round(dpi / 96.0 * 4.0) / 4.0;
    return float(std::clamp(steps, 1.0, 4.0));
}

float displayScaleFactor()
{
    ::Display* display = X11Display::shared().display();
    if (!display)
        return 1.0f;
    // The string belongs to Xlib and must not be freed. It was read when the display was opened,
    // so later changes to the resource do not show up on this connection.
    const char* resources = XResourceManagerString(display);
    if (!resources)
        return 1.0f;
    // Lines of "name:\tvalue"; only Xft.dpi matters here.
    const std::string text = resources;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(begin, end - begin);
        // The prefix is 8 characters long, and strtod skips the blank after it. A value that is
        // not a number parses as 0 and so gives scale 1. The first matching line wins.
        if (line.rfind("Xft.dpi:", 0) == 0)
            return displayScaleFromDpi(std::strtod(line.c_str() + 8, nullptr));
        begin = end + 1;
    }
    return 1.0f;
}

} // namespace corvid
