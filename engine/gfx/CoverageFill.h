#pragma once

// Back-end details shared by the drawing layer's own sources only.

#include "engine/gfx/Matrix.h"
#include "engine/gfx/Path.h"

#include <cairo.h>

namespace corvid::gfxdetail {

// Fills the path, mapped by the matrix into device space, with smoothed edges: each pixel is
// covered by the exact area of the shape over it, worked out by FreeType's outline rasterizer,
// and the context's source is drawn through that coverage with its operator and clip. The
// context's own fill samples fifteen rows per pixel row, which costs several times more on
// curves. A pixel's coverage depends on the shape alone, never on the clip, so a repaint of
// some rows equals the same rows of a whole render.
// Returns false, having drawn nothing, where the back end's own fill costs less (shapes
// without curves, or whose bounds are large for their curves) or it does not apply
// (coordinates beyond the rasterizer's range, more points or contours than an outline holds):
// the caller fills the path itself.
bool fillByCoverage(cairo_t* cr, const Path& path, const Matrix& matrix);

} // namespace corvid::gfxdetail
