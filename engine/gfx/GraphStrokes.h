#pragma once

#include <cstdint>
#include <utility>

namespace corvid {

// While one is alive, this thread's canvases stroke graphs drawn in pieces a pixel column at a
// time (a pixel row at a time along rows): contours of straight lines, each running one way
// along x (along y), of any density, with butt ends, mitred or bevelled joins and a smoothed
// pen the canvas's matrix keeps round. Along columns, fills of such graphs are summed the same
// way, each contour closing along the row its two ends lie on. Each pixel's coverage comes from
// the shape alone, so a repaint of part of such a graph gives the same pixels as a whole
// render. Any other path or paint is drawn as usual. Scopes nest; the innermost holds.
class GraphStrokes
{
public:
    enum Mode : uint8_t { None, AlongColumns, AlongRows };

    explicit GraphStrokes(Mode mode) : previous(std::exchange(active, mode)) {}
    ~GraphStrokes() { active = previous; }
    GraphStrokes(const GraphStrokes&) = delete;
    GraphStrokes& operator=(const GraphStrokes&) = delete;

    static Mode current() { return active; }

private:
    static inline thread_local Mode active = None;
    Mode previous;
};

} // namespace corvid
