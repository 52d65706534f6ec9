#pragma once

// Back-end details shared by the drawing layer's own sources (and its tests) only.

#include <cairo.h>

#include <cstddef>

namespace corvid::gfxdetail {

// A layer of at least this many bytes of pixels, under a clip of whole-pixel rectangles, is drawn
// on memory the canvas keeps (on huge pages where the system gives them) instead of a group the
// back end allocates afresh: a plot-sized group is megabytes of new pages, each first touch a
// page fault, on every first opening. Tests lower it to run both kinds over the same drawing.
size_t ownLayerMinimumBytes();
void setOwnLayerMinimumBytes(size_t bytes);
// How many own layers were opened in this process.
size_t ownLayersOpened();

// A context drawing into a new transparent layer under `parent`'s clip, with `parent`'s drawing
// state, or null where the layer is left to the back end's group (a clip that is not whole
// pixels, a small layer, no memory). `saveCount` is the canvas's count once the layer is open.
cairo_t* openOwnLayer(cairo_t* parent, int saveCount);

// Whether the context draws into an own layer.
bool isOwnLayer(cairo_t* cr);

// The context under `layer` when `layer` is an own layer opened at `saveCount`, else null.
cairo_t* ownLayerParent(cairo_t* layer, int saveCount);

// The layer's pixels as a new pattern placed as the back end places a group it pops onto
// `parent` (the caller destroys it).
cairo_pattern_t* ownLayerPattern(cairo_t* layer, cairo_t* parent);

// Ends the layer's context once nothing draws from its pixels any more; its memory is kept for
// the next layer at its depth.
void releaseOwnLayer(cairo_t* layer);

} // namespace corvid::gfxdetail
