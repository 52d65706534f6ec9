#pragma once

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

} // namespace corvid
