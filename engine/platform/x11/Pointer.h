#pragma once

#include "engine/gfx/Geometry.h"

#include <X11/Xlib.h>

#include <cmath>
#include <optional>

namespace corvid {

// Rounds to the nearest whole number, halves away from zero.
inline double roundHalfAwayFromZero(double v) { return std::round(v); }

// Moves the pointer to a position of the root window (X pixels). False without a display.
bool warpPointerTo(int rootX, int rootY);

// Where the pointer is on the root window; nothing without a display.
std::optional<Point> pointerPosition();

// Hides or shows the pointer while it is over `window` (and its children). The server
// counts hides and shows per client; callers pair them.
bool setCursorHidden(::Window window, bool hidden);

// Top-left corner of `window` in root coordinates; nothing when it is gone.
std::optional<Point> windowOriginOnRoot(::Window window);

} // namespace corvid
