#pragma once

// Back-end details shared by the drawing layer's own sources only.

#include "engine/gfx/Geometry.h"
#include "engine/gfx/Region.h"

#include <cairo.h>

#include <cstdint>

namespace corvid::gfxdetail {

// The context's clip met with `drawn` (device pixels of the identity transform) and its target,
// as whole-pixel rectangles in the target's own pixels (a layer's target is offset from device
// space by `offsetX`, `offsetY`). False where the clip is not whole pixels or the target is not
// an ARGB image in memory at unit device scale.
bool wholePixelClip(cairo_t* cr, const IRect& drawn, cairo_surface_t*& target, Region& area, int32_t& offsetX,
                    int32_t& offsetY);

// Composites the pixels of `source` (premultiplied ARGB, rows `stride` bytes apart) unscaled onto
// the context's target with its top-left corner at device pixel (x, y), through the context's
// clip, with a separable blend mode (multiply, screen, overlay and the other modes that work
// on each colour channel alone). The back end runs such modes through its general per-pixel
// loop, tens of instructions a pixel; over an opaque destination a source colour's result is a
// function of each destination channel alone, so three 256-entry tables per source colour,
// made once by the back end itself, give the same bytes for a few instructions a pixel.
// Returns false, having drawn nothing, where that does not hold or cannot be checked (another
// operator, a destination pixel that is not opaque, a clip that is not whole pixels, a target
// that is not an image in memory): the caller draws through the back end.
bool blendByTables(cairo_t* cr, const uint32_t* source, int32_t stride, const IRect& sourceRect, int32_t x,
                   int32_t y, cairo_operator_t op);

} // namespace corvid::gfxdetail
