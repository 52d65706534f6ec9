#pragma once

#include "engine/gfx/Geometry.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace corvid {

// While one is alive, this thread's canvases stroke open polylines (one contour of straight
// lines, butt ends, mitred or bevelled joins, a pen the matrix keeps round, a bounded operator)
// by the exact area their outline covers in each pixel, and only over the pixels near the line:
// the back end's stroker samples fifteen rows per pixel row across the line's whole bounds,
// which for a thin curve across a wide plot costs several times more. The outline runs along
// both sides of the line, meeting at each join's mitre (or bevel) outside and where the two
// sides cross inside; where a turn is too sharp for that it goes through the point, and a
// pixel the overlap there covers in part counts it twice. So the pixels differ from the back
// end's by a few levels along the edges. A pixel's coverage depends on the line alone, never
// on the clip or on where the line lies. Any other path or paint is drawn as usual. Scopes
// nest; the innermost holds.
class ThinStrokes
{
public:
    explicit ThinStrokes(bool on = true) : previous(std::exchange(active, on)) {}
    ~ThinStrokes() { active = previous; }
    ThinStrokes(const ThinStrokes&) = delete;
    ThinStrokes& operator=(const ThinStrokes&) = delete;

    static bool current() { return active; }

private:
    static inline thread_local bool active = false;
    bool previous;
};

// While one is alive, what this thread's canvases draw is noted: a thin stroke (above) notes the
// rectangles of device pixels it may have inked, any other drawing only that it drew, which
// leaves the pixels unknown (a plain colour with no alpha under Plus or source-over draws
// nothing and is not noted). A painting that strokes thin lines alone learns from it how little
// of a large picture it touched. Rectangles past the last are merged into it. Notes nest: an
// inner one that noted anything leaves the outer one unknown (it may have drawn on another
// surface).
class InkNote
{
public:
    static constexpr int32_t maxRects = 128;

    InkNote() : previous(std::exchange(active, this)) {}
    ~InkNote()
    {
        active = previous;
        if (previous && (!known_ || count_ > 0))
            previous->markUnknown();
    }
    InkNote(const InkNote&) = delete;
    InkNote& operator=(const InkNote&) = delete;

    static InkNote* current() { return active; }

    void add(const IRect& r)
    {
        if (r.isEmpty())
            return;
        if (count_ < maxRects) {
            rects_[size_t(count_++)] = r;
            return;
        }
        IRect& last = rects_[maxRects - 1];
        last = {std::min(last.left, r.left), std::min(last.top, r.top), std::max(last.right, r.right),
                std::max(last.bottom, r.bottom)};
    }
    void markUnknown() { known_ = false; }

    // Whether every drawing noted its pixels; then the rectangles hold all it may have inked.
    bool known() const { return known_; }
    int32_t count() const { return count_; }
    const IRect& rect(int32_t i) const { return rects_[size_t(i)]; }

private:
    static inline thread_local InkNote* active = nullptr;
    InkNote* previous;
    std::array<IRect, maxRects> rects_; // the first count_ are set
    int32_t count_ = 0;
    bool known_ = true;
};

} // namespace corvid
