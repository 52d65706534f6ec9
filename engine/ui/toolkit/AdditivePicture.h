#pragma once

#include "engine/gfx/Geometry.h"
#include "engine/gfx/Region.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace corvid {

class Canvas;
class Surface;

// Where a painting may have put pixels, in local units: a few rectangles, so that a thin curve
// across a wide component keeps, clears and adds back a band along itself rather than its
// whole bounding box. Parts past the last are merged into it.
struct InkedArea
{
    static constexpr int32_t maxParts = 24;

    InkedArea() = default;
    InkedArea(const Rect& r) { add(r); } // NOLINT: a single rectangle is an area
    void add(const Rect& r)
    {
        if (count < maxParts)
            parts[size_t(count++)] = r;
        else
            parts[maxParts - 1] = parts[maxParts - 1].united(r);
    }

    std::array<Rect, maxParts> parts{};
    int32_t count = 0;
};

// The pixels of a component that paints with the Plus operator alone (curves and spectra added
// inside a layer), kept at device resolution. Adding is the same in any grouping, so adding the
// kept pixels onto what lies below gives what painting afresh would: a component that did not
// change since is put back with one blit instead of being rasterised again. The back end's
// stroker and rasteriser round a few pixels a level differently at another device offset, so a
// picture can differ from direct painting by a level or two in a channel at a few pixels; put back or
// painted anew, a picture gives the same pixels, so partial repaints match whole ones exactly.
//
// The owner passes a stamp that changes whenever its look may have changed (its redraw count);
// the picture is painted anew when the stamp, the size, the scale or the sub-pixel placement
// differ from the kept one. A canvas that turns, skews or scales the axes apart from the pixel
// scale gets the painting directly, and so does a rectangle off whole device pixels unless the
// painting stays clear of its edges (the render's smoothed clip there would not meet the picture
// as it meets direct painting). Main thread only.
class AdditivePicture
{
public:
    // Paints `paint` (local units; what shows of it lies within 0..width × 0..height, the
    // rectangle the render clips the component to) through the picture. `paint` returns the
    // local rectangle (or InkedArea) it may have put pixels in: only that part of the picture
    // is added back, and cleared before the next painting.
    template <typename Paint>
    void draw(Canvas& canvas, float scale, float width, float height, uint64_t stamp, bool clearOfEdges,
              Paint&& paint)
    {
        (void)drawThrough(canvas, scale, width, height, stamp, clearOfEdges, &paintThunk<Paint>, &paint, true);
    }
    // As draw, without adding the picture back: brings a picture of its own up to date and
    // returns true, for addOver to add it with others; or returns false, having done nothing,
    // where draw would paint directly or through the shared scratch surface.
    template <typename Paint>
    bool prepare(Canvas& canvas, float scale, float width, float height, uint64_t stamp, bool clearOfEdges,
                 Paint&& paint)
    {
        return drawThrough(canvas, scale, width, height, stamp, clearOfEdges, &paintThunk<Paint>, &paint, false);
    }

    // Lays prepared pictures over the canvas as adding them into a transparent layer and laying
    // that over would, without the layer: their sum is made only where they inked (each picture
    // is transparent elsewhere), in `sum` (kept by the caller, made to size here), and laid over
    // through that area. Pictures of another size or place than the first are added through a
    // layer as before.
    static void addOver(Canvas& canvas, AdditivePicture* const* pictures, size_t count,
                        std::shared_ptr<Surface>& sum);

    // Keeps nothing until the picture is first put back: till then each painting goes through a
    // scratch surface shared by the pictures of its size (cleared again after use), so a first
    // render of many pictures fills one surface rather than one each. Drawn again unchanged, the
    // picture is painted into a surface of its own and kept from then on. Same pixels either way.
    void setKeptFromFirstPutBack(bool on) { keptFromFirstPutBack_ = on; }

    // Lets go of the pixels.
    void clear();
    bool isKept() const { return surface_ != nullptr; }
    // How often the picture was painted anew.
    int64_t paintCount() const { return paintCount_; }

private:
    using PaintFunction = InkedArea (*)(Canvas&, void*);
    template <typename Paint>
    static InkedArea paintThunk(Canvas& canvas, void* paint)
    {
        return InkedArea((*static_cast<std::remove_reference_t<Paint>*>(paint))(canvas));
    }
    // Returns whether the picture was used (not the direct path); without addsBack only a
    // picture of its own is, and nothing is drawn otherwise.
    bool drawThrough(Canvas& canvas, float scale, float width, float height, uint64_t stamp, bool clearOfEdges,
                     PaintFunction paint, void* context, bool addsBack);

    // Paints into `target` at the sub-pixel placement, clearing what the last painting there inked
    // first; inked_ becomes what this one inked.
    void paintOn(Surface& target, float scale, Point fraction, bool wholePixels, const Rect& own, PaintFunction paint,
                 void* context);
    void addBack(Canvas& canvas, Surface& source, float left, float top);

    std::shared_ptr<Surface> surface_;
    std::shared_ptr<Surface> scratch_; // shared, while nothing is kept
    bool keptFromFirstPutBack_ = false;
    float scale_ = 0;
    Point fraction_{-1, -1};
    float width_ = -1;
    float height_ = -1;
    uint64_t stamp_ = 0;
    float left_ = 0, top_ = 0; // the device pixel the picture's origin was last placed at
    Region inked_; // picture pixels that may not be transparent
    int64_t paintCount_ = 0;
};

} // namespace corvid
