#pragma once

#include "engine/gfx/Geometry.h"
#include "engine/platform/x11/UIWindow.h"

#include <optional>
#include <vector>

namespace corvid {

// The monitors of the shared display in X pixels (root coordinates, y down), the
// primary one first. Without RandR monitors: the whole root window. Empty when no
// display can be opened. Main thread only.
std::vector<IRect> listScreens();

// Largest width and largest height over the screens, each from 0, divided by `scale`.
SizeF largestScreenSize(const std::vector<IRect>& screens, float scale);

// Index of the first screen that contains the point, if any.
std::optional<std::size_t> screenContaining(const std::vector<IRect>& screens, int x, int y);
// Index of the screen that holds most of `area` (first on ties), if any overlaps.
std::optional<std::size_t> screenHolding(const std::vector<IRect>& screens, const IRect& area);

// Moves `window` (same size) inside `screen`: right and bottom edges pulled in first,
// then left and top; a window larger than the screen keeps its left edge and its
// bottom edge on the screen's.
IRect keptOnScreen(const IRect& window, const IRect& screen);

// `window` centred on `screen`, same size (offsets rounded down).
IRect centeredOnScreen(const IRect& window, const IRect& screen);

// The desktop's display scale: the X resource "Xft.dpi" ÷ 96 in steps of 0.25, from 1
// to 4; 1 without the resource or without a display.
float displayScaleFactor();
float displayScaleFromDpi(double dpi);

} // namespace corvid
