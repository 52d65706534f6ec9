#pragma once

#include <cstdint>
#include <memory>
#include <utility>

namespace corvid {

namespace gfxdetail {
struct GraphMemoryState;
}

// What the last draw of one graph worked out: its device points and its coverage. A view that
// draws the same graph again and again with a few points changed (a sweep moving on) keeps one
// per graph; a draw through it works out again only the columns whose pieces changed and
// gives the same pixels as one without. Main thread of the view that keeps it.
class GraphMemory
{
public:
    GraphMemory();
    ~GraphMemory();
    GraphMemory(const GraphMemory&) = delete;
    GraphMemory& operator=(const GraphMemory&) = delete;

    // Made on first use.
    gfxdetail::GraphMemoryState& state();

private:
    std::unique_ptr<gfxdetail::GraphMemoryState> kept;
};

// While one is alive, this thread's canvases stroke graphs drawn in pieces a pixel column at a
// time (a pixel row at a time along rows): contours of straight lines, each running one way
// along x (along y), of any density, with butt ends, mitred or bevelled joins and a smoothed
// pen the canvas's matrix keeps round. Along columns, fills of such graphs are summed the same
// way, each contour closing along the row its two ends lie on. Each pixel's coverage comes from
// the shape alone, so a repaint of part of such a graph gives the same pixels as a whole
// render. With a memory, graphs drawn along columns are compared with the memory's last one.
// Any other path or paint is drawn as usual. Scopes nest; the innermost holds.
// A paint shift draws the paint's gradient as if the canvas were translated by that much
// along x while the points stay where they are: a sweep whose gradient moves on with each
// tick keeps the same device points, which its memory then finds unchanged.
class GraphStrokes
{
public:
    enum Mode : uint8_t { None, AlongColumns, AlongRows };

    explicit GraphStrokes(Mode mode, GraphMemory* memory = nullptr, float paintShift = 0.0f)
        : previous(std::exchange(active, mode)), previousMemory(std::exchange(activeMemory, memory)),
          previousShift(std::exchange(activeShift, paintShift))
    {
    }
    ~GraphStrokes()
    {
        active = previous;
        activeMemory = previousMemory;
        activeShift = previousShift;
    }
    GraphStrokes(const GraphStrokes&) = delete;
    GraphStrokes& operator=(const GraphStrokes&) = delete;

    static Mode current() { return active; }
    static GraphMemory* memory() { return activeMemory; }
    static float paintShift() { return activeShift; }

private:
    static inline thread_local Mode active = None;
    static inline thread_local GraphMemory* activeMemory = nullptr;
    static inline thread_local float activeShift = 0.0f;
    Mode previous;
    GraphMemory* previousMemory;
    float previousShift;
};

} // namespace corvid
