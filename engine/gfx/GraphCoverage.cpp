#include "engine/gfx/CoverageFill.h"

#include "engine/gfx/GraphStrokes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvid::gfxdetail {

// A device point of a graph (kept by a graph's memory as well).
struct GraphPoint
{
    double x, y;
};

// A graph's path points as last drawn and their device points under one matrix: a sweep that
// moves on changes few of its points, and the rest need not be mapped again.
struct MappedPoints
{
    double scaleX = 0, transX = 0, scaleY = 0, transY = 0;
    std::vector<Point> path;
    std::vector<GraphPoint> device; // device[i] is path[i] mapped, snapped to the grid
    size_t valid = 0;               // for the first `valid` of them
};

namespace {

// Below these a graph is cheap for the back end too, and its own rasterizer keeps the shape.
constexpr size_t graphMinimumPoints = 512;
constexpr double graphPointsPerColumn = 2.0;
// The stroke's outline is followed at this spacing (device pixels): the straight pieces between
// samples cut the corners of the pen's outline by far less than one level of coverage.
constexpr int stepsPerColumn = 8;
constexpr double envelopeStep = 1.0 / stepsPerColumn;
constexpr double deviceLimit = double(1 << 22);

struct PointSpan
{
    double low, high, first, last;
};

// The lowest and highest y and the first and last x of points, not empty (and none of them
// NaN: device points are within the limit).
PointSpan spanOf(const std::vector<GraphPoint>& points)
{
#if defined(__SSE2__)
    // x and y side by side: one minimum and one maximum per point.
    static_assert(sizeof(GraphPoint) == 2 * sizeof(double));
    const double* p = &points.front().x;
    __m128d least = _mm_loadu_pd(p), most = least;
    for (size_t i = 1; i < points.size(); ++i) {
        const __m128d v = _mm_loadu_pd(p + 2 * i);
        least = _mm_min_pd(least, v);
        most = _mm_max_pd(most, v);
    }
    double lo[2], hi[2];
    _mm_storeu_pd(lo, least);
    _mm_storeu_pd(hi, most);
    return {lo[1], hi[1], lo[0], hi[0]};
#else
    PointSpan s{points.front().y, points.front().y, points.front().x, points.front().x};
    for (const GraphPoint& p : points) {
        s.low = std::min(s.low, p.y);
        s.high = std::max(s.high, p.y);
        s.first = std::min(s.first, p.x);
        s.last = std::max(s.last, p.x);
    }
    return s;
#endif
}

// The nearest whole number to v, |v| < 2^40, halves rounded up: the offset makes the value
// positive, where a conversion drops the fraction (and no library call is made).
inline int64_t roundToWhole(double v)
{
    constexpr double offset = 1099511627776.0; // 2^40
    return int64_t(v + 0.5 + offset) - int64_t(offset);
}

// Device coordinates on the 1/256 pixel grid, far finer than a level of coverage.
inline double snap(double v) { return double(roundToWhole(v * 256.0)) / 256.0; }

// Per pixel column: a difference array over rows for the whole-row parts (written at the top
// and bottom of a run, summed down once) and the partly covered rows. Areas are counted in
// whole units of 2^-24 pixel, so sums do not depend on their order or on the window's place.
// A run's top part starts at row 0 of every piece above the window's bottom, so it is kept per
// column; only the rows the pieces reach are written, and those alone are read and cleared
// again: above and below them a column's value does not change.
struct CoverageCell
{
    int32_t whole;   // the difference array
    int32_t partial; // this row's share of pieces crossing it
};

struct CoverageColumn
{
    int32_t fromTop; // the whole-row parts starting at row 0
    int firstRow, lastRow; // the cells written (none while first > last)
};

// The room: cells stay zero outside a draw, so a window of any size can be laid over them.
struct ColumnStore
{
    std::vector<CoverageCell> cells;
    std::vector<CoverageColumn> columns;
};

// A window's coverage over a store; a value, so that the places stay in registers while the
// pieces go by.
struct ColumnCoverage
{
    static constexpr double unit = double(1 << 24);

    int left = 0, top = 0, width = 0, rows = 0;
    CoverageCell* cells = nullptr;     // column-major, rows per column
    CoverageColumn* columns = nullptr; // width

    ColumnCoverage(ColumnStore& store, int x, int y, int w, int h) : left(x), top(y), width(w), rows(h)
    {
        const size_t needed = size_t(w) * size_t(h);
        if (store.cells.size() < needed)
            store.cells.resize(needed, CoverageCell{0, 0});
        store.columns.assign(size_t(w), CoverageColumn{0, h, -1});
        cells = store.cells.data();
        columns = store.columns.data();
    }

    // ∫ clamp(t, 0, 1) dt from −∞ to y.
    static double ramp(double y) { return y <= 0 ? 0 : y >= 1 ? y - 0.5 : 0.5 * y * y; }

    // The row holding y, for y on the 1/256 grid (as every piece's ends are): floor(y).
    static int rowOf(double y) { return int(int64_t(y * 256.0) >> 8); }

    // Adds s·∫ clamp(y(x) − row, 0, 1) dx to every row for a straight piece w wide within
    // column c, running from y0 to y1 (window rows, on the 1/256 grid).
    void addInColumn(int c, double w, double y0, double y1, int s) const
    {
        if (!(w > 0))
            return;
        const double lo = std::min(y0, y1), hi = std::max(y0, y1);
        CoverageCell* cell = cells + size_t(c) * size_t(rows);
        CoverageColumn& column = columns[c];
        const int first = rowOf(lo), last = rowOf(hi);
        // Rows wholly above the piece see all of it.
        const int above = std::clamp(first, 0, rows);
        if (above > 0) {
            const auto area = int32_t(s * roundToWhole(w * unit));
            column.fromTop += area;
            if (above < rows) {
                cell[above].whole -= area;
                column.firstRow = std::min(column.firstRow, above);
                column.lastRow = std::max(column.lastRow, above);
            }
        }
        const int r0 = std::max(first, 0), r1 = std::min(last, rows - 1);
        if (r0 > r1)
            return;
        column.firstRow = std::min(column.firstRow, r0);
        column.lastRow = std::max(column.lastRow, r1);
        const double dy = hi - lo;
        if (dy < 1e-9) {
            for (int r = r0; r <= r1; ++r)
                cell[r].partial += int32_t(s * roundToWhole(w * std::clamp(lo - r, 0.0, 1.0) * unit));
            return;
        }
        const double share = w / dy;
        const auto rowArea = [&](int r) { return int32_t(s * roundToWhole(share * (ramp(hi - r) - ramp(lo - r)) * unit)); };
        // Between the first row and the last the piece enters at the top and leaves at the
        // bottom: ramp(lo − r) is 0 there and ramp(hi − r) is hi − r − ½.
        int r = r0;
        if (r == first)
            cell[r++].partial += rowArea(first);
        const int middleEnd = std::min(last, r1 + 1);
        for (; r < middleEnd; ++r)
            cell[r].partial += int32_t(s * roundToWhole(share * ((hi - r) - 0.5) * unit));
        if (r <= r1)
            cell[r].partial += rowArea(r);
    }

    // The same for a straight piece of any length in device pixels, cut at the column edges,
    // and (when `withBase`) its shadow on the row `base` with the sign turned: together they
    // add the area between the piece and that row. The piece's ends and the row are on the
    // 1/256 grid, so taking away the window's corner is exact and a window of any place gives
    // the same coverage.
    void add(double x0, double y0, double x1, double y1, int s, bool withBase = false, double base = 0) const
    {
        x0 -= left;
        x1 -= left;
        y0 -= top;
        y1 -= top;
        base -= top;
        if (x1 < x0) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        if (x1 <= 0 || x0 >= width)
            return;
        const double k = x1 > x0 ? (y1 - y0) / (x1 - x0) : 0.0;
        const double baseY = snap(base + 0.0);
        double xa = std::max(x0, 0.0);
        while (xa < x1 && xa < width) {
            const int c = int(std::floor(xa));
            const double xb = std::min({x1, double(c + 1), double(width)});
            addInColumn(c, xb - xa, snap(y0 + k * (xa - x0)), snap(y0 + k * (xb - x0)), s);
            if (withBase)
                addInColumn(c, xb - xa, baseY, baseY, -s);
            xa = xb;
        }
    }

    // A piece one envelope step wide starting `step` steps right of the window's left edge,
    // on the grid already: nothing to cut or snap.
    void addStep(int step, double y0, double y1, int s) const
    {
        if (step < 0 || step >= stepsPerColumn * width)
            return;
        addInColumn(step / stepsPerColumn, envelopeStep, y0 - top, y1 - top, s);
    }

    static unsigned char level(int64_t sum)
    {
        const int64_t v = std::min<int64_t>(std::abs(sum), int64_t(1) << 24);
        return static_cast<unsigned char>((v * 255 + (1 << 23)) >> 24);
    }

    // Writes the coverage, row by row, and leaves the store's cells cleared for the next draw.
    void resolve(std::vector<unsigned char>& out, int stride) const
    {
        out.assign(size_t(stride) * size_t(rows), 0);
        resolve(out.data(), stride);
    }

    // The same into rows of `stride` bytes from `out`, which hold zeros where the window lies.
    void resolve(unsigned char* out, int stride) const
    {
        const auto fill = [&](int c, int r0, int r1, unsigned char value) {
            if (value != 0)
                for (int r = r0; r < r1; ++r)
                    out[size_t(r) * size_t(stride) + size_t(c)] = value;
        };
        for (int c = 0; c < width; ++c) {
            CoverageCell* cell = cells + size_t(c) * size_t(rows);
            const int r0 = columns[c].firstRow, r1 = columns[c].lastRow;
            int64_t sum = columns[c].fromTop;
            if (r0 > r1) {
                fill(c, 0, rows, level(sum));
                continue;
            }
            fill(c, 0, r0, level(sum));
            unsigned char* o = out + size_t(r0) * size_t(stride) + size_t(c);
            for (int r = r0; r <= r1; ++r, o += stride) {
                sum += cell[r].whole;
                *o = level(sum + cell[r].partial);
                cell[r] = CoverageCell{0, 0};
            }
            fill(c, r1 + 1, rows, level(sum));
        }
    }
};

// The pen's outline seen down each sample place (every envelope step from `first`): the
// highest and the lowest of the edges that cross it.
struct Envelope
{
    double first = 0;
    int samples = 0;
    std::vector<double> upper, lower;

    void reset(double from, double to)
    {
        first = from;
        samples = int(std::ceil((to - first) / envelopeStep)) + 1;
        upper.assign(size_t(samples), HUGE_VAL);
        lower.assign(size_t(samples), -HUGE_VAL);
    }
};

// Follows edges into an envelope's samples. A value of its own, so that the places and the
// arrays stay in registers while the thousands of edges go by.
struct OutlineTracer
{
    double first;
    int lastSample;
    double* __restrict high;
    double* __restrict low;

    explicit OutlineTracer(Envelope& e)
        : first(e.first), lastSample(e.samples - 1), high(e.upper.data()), low(e.lower.data())
    {
    }

    // The sample place at or right of / at or left of t steps from `first`; t is kept within
    // what an int holds, which moves no place within the samples.
    static int placeAtOrAfter(double t)
    {
        t = std::clamp(t, -1e9, 1e9);
        const int i = int(t);
        return i + (double(i) < t ? 1 : 0);
    }
    static int placeAtOrBefore(double t)
    {
        t = std::clamp(t, -1e9, 1e9);
        const int i = int(t);
        return i - (double(i) > t ? 1 : 0);
    }

    void edge(double ax, double ay, double bx, double by) const
    {
        if (bx < ax) {
            std::swap(ax, bx);
            std::swap(ay, by);
        }
        // Steps are a power of two apart: t·stepsPerColumn is t / envelopeStep exactly.
        const int s0 = std::max(placeAtOrAfter((ax - first) * stepsPerColumn), 0);
        const int s1 = std::min(placeAtOrBefore((bx - first) * stepsPerColumn), lastSample);
        if (s0 > s1)
            return;
        if (bx - ax < 1e-12) {
            for (int s = s0; s <= s1; ++s) {
                high[s] = std::min({high[s], ay, by});
                low[s] = std::max({low[s], ay, by});
            }
            return;
        }
        const double slope = (by - ay) / (bx - ax);
        for (int s = s0; s <= s1; ++s) {
            const double y = ay + slope * (first + s * envelopeStep - ax);
            high[s] = y < high[s] ? y : high[s];
            low[s] = low[s] < y ? y : low[s];
        }
    }

    void polygon(const GraphPoint* q, int count) const
    {
        for (int k = 0; k + 1 < count; ++k)
            edge(q[k].x, q[k].y, q[k + 1].x, q[k + 1].y);
        edge(q[count - 1].x, q[count - 1].y, q[0].x, q[0].y);
    }

    // The pen's outline: each segment's rectangle and each join's wedge.
    void stroke(const GraphPoint* p, size_t count, double half, float miterLimit) const
    {
        GraphPoint previousNormal{0, 0};
        for (size_t i = 0; i + 1 < count; ++i) {
            const double dx = p[i + 1].x - p[i].x, dy = p[i + 1].y - p[i].y, length = std::hypot(dx, dy);
            if (!(length > 0))
                continue; // a segment of no length has neither a rectangle nor joins
            const GraphPoint n{-dy / length * half, dx / length * half};
            const GraphPoint box[4] = {{p[i].x + n.x, p[i].y + n.y},
                                        {p[i + 1].x + n.x, p[i + 1].y + n.y},
                                        {p[i + 1].x - n.x, p[i + 1].y - n.y},
                                        {p[i].x - n.x, p[i].y - n.y}};
            polygon(box, 4);
            const GraphPoint& a = previousNormal;
            if (i > 0 && (a.x != 0 || a.y != 0)) {
                // The join at p[i] lies on the outer side of the turn: a bevel, or the miter's
                // point while the limit allows it (the back end's own test).
                const double cross = a.x * n.y - a.y * n.x;
                if (cross != 0) {
                    const double side = cross > 0 ? -1.0 : 1.0;
                    const GraphPoint c1{p[i].x + side * a.x, p[i].y + side * a.y};
                    const GraphPoint c2{p[i].x + side * n.x, p[i].y + side * n.y};
                    const double cosine = (a.x * n.x + a.y * n.y) / (half * half);
                    if (2.0 <= double(miterLimit) * double(miterLimit) * (1.0 + cosine)) {
                        const double mx = a.x + n.x, my = a.y + n.y, ml = std::hypot(mx, my);
                        const double reachOut = half / std::sqrt(0.5 * (1.0 + cosine));
                        const GraphPoint tip{p[i].x + side * mx / ml * reachOut,
                                             p[i].y + side * my / ml * reachOut};
                        const GraphPoint wedge[4] = {p[i], c1, tip, c2};
                        polygon(wedge, 4);
                    } else {
                        const GraphPoint wedge[3] = {p[i], c1, c2};
                        polygon(wedge, 3);
                    }
                }
            }
            previousNormal = n;
        }
    }

    // The pen's disc around c: its top and bottom at each sample place it covers.
    void disc(const GraphPoint& c, double half) const
    {
        const int s0 = std::max(placeAtOrAfter((c.x - half - first) * stepsPerColumn), 0);
        const int s1 = std::min(placeAtOrBefore((c.x + half - first) * stepsPerColumn), lastSample);
        for (int s = s0; s <= s1; ++s) {
            const double d = first + s * envelopeStep - c.x;
            const double e = half * half - d * d;
            if (e < 0)
                continue;
            const double h = std::sqrt(e);
            high[s] = std::min(high[s], c.y - h);
            low[s] = std::max(low[s], c.y + h);
        }
    }

    // The outline with round joins: each segment's rectangle and the pen's disc at every point
    // between two segments (on the inner side of a turn the rectangles already cover it).
    void strokeRound(const GraphPoint* p, size_t count, double half) const
    {
        bool joined = false;
        for (size_t i = 0; i + 1 < count; ++i) {
            const double dx = p[i + 1].x - p[i].x, dy = p[i + 1].y - p[i].y, length = std::hypot(dx, dy);
            if (!(length > 0))
                continue; // a segment of no length has neither a rectangle nor joins
            const GraphPoint n{-dy / length * half, dx / length * half};
            const GraphPoint box[4] = {{p[i].x + n.x, p[i].y + n.y},
                                        {p[i + 1].x + n.x, p[i + 1].y + n.y},
                                        {p[i + 1].x - n.x, p[i + 1].y - n.y},
                                        {p[i].x - n.x, p[i].y - n.y}};
            polygon(box, 4);
            if (joined)
                disc(p[i], half);
            joined = true;
        }
    }
};

struct GraphRasterizer
{
    std::vector<GraphPoint> points;
    Envelope envelope;
    ColumnStore columns;
    std::vector<unsigned char> coverage;
    std::vector<size_t> contourEnds;      // one past each contour's last point
    std::vector<unsigned char> transposed; // the coverage of a graph along rows, turned back
    // The columns where a graph differs from its memory's.
    std::vector<std::pair<int, int>> changed;
};

GraphRasterizer& graphRasterizer()
{
    thread_local GraphRasterizer r;
    return r;
}

// The path as device points when it is one contour of straight lines running left to right,
// densely enough to pay off; `closed` says whether it must end with a close or must not.
bool denseGraph(const Path& path, const Matrix& m, bool closed, std::vector<GraphPoint>& out)
{
    const auto& verbs = path.verbList();
    const auto& pts = path.pointList();
    if (pts.size() < graphMinimumPoints || m.skewX != 0 || m.skewY != 0 || !(m.scaleX > 0) || m.scaleY == 0)
        return false;
    if (verbs.front() != Path::Verb::Move || (verbs.back() == Path::Verb::Close) != closed)
        return false;
    const size_t lines = verbs.size() - (closed ? 2 : 1);
    if (lines + 1 != pts.size())
        return false;
    for (size_t i = 1; i <= lines; ++i)
        if (verbs[i] != Path::Verb::Line)
            return false;
    out.resize(pts.size());
    for (size_t i = 0; i < pts.size(); ++i) {
        const GraphPoint p{snap(double(m.scaleX) * pts[i].x + m.transX), snap(double(m.scaleY) * pts[i].y + m.transY)};
        if (!(std::fabs(p.x) < deviceLimit && std::fabs(p.y) < deviceLimit))
            return false;
        if (i > 0 && p.x < out[i - 1].x)
            return false;
        out[i] = p;
    }
    return double(pts.size() - 1) >= graphPointsPerColumn * (out.back().x - out.front().x);
}


// The path as device contours of straight lines, each running one way along x (along y when
// `alongRows`, the axes then swapped so that it runs along x), turned where it runs backwards
// so that each runs left to right. A contour of one point draws nothing with butt ends and is
// left out. False for curves, closes, or a matrix that rotates or skews.
bool graphContours(const Path& path, const Matrix& m, bool alongRows, std::vector<GraphPoint>& out,
                   std::vector<size_t>& ends, MappedPoints* mapped = nullptr)
{
    const auto& verbs = path.verbList();
    const auto& pts = path.pointList();
    if (verbs.empty() || verbs.size() != pts.size() || m.skewX != 0 || m.skewY != 0 || m.scaleX == 0 || m.scaleY == 0)
        return false;
    // Written in place, the room taken once for every point.
    const size_t count = verbs.size();
    out.resize(count);
    ends.clear();
    GraphPoint* o = out.data();
    const double sx = m.scaleX, tx = m.transX, sy = m.scaleY, ty = m.transY;
    // The points mapped before under the same matrix (the same bits at the same index) are
    // taken as they were; the others are mapped and kept for the next draw.
    size_t known = 0;
    Point* keptPath = nullptr;
    GraphPoint* keptDevice = nullptr;
    if (mapped) {
        if (mapped->scaleX == sx && mapped->transX == tx && mapped->scaleY == sy && mapped->transY == ty)
            known = std::min(mapped->valid, count);
        mapped->valid = known;
        mapped->scaleX = sx;
        mapped->transX = tx;
        mapped->scaleY = sy;
        mapped->transY = ty;
        mapped->path.resize(count);
        mapped->device.resize(count);
        keptPath = mapped->path.data();
        keptDevice = mapped->device.data();
    }
    const Point* __restrict from = pts.data();
    const Path::Verb* __restrict verb = verbs.data();
    const auto same = [](const Point& a, const Point& b) {
        uint64_t u, v;
        std::memcpy(&u, &a, sizeof u);
        std::memcpy(&v, &b, sizeof v);
        return u == v;
    };
    static_assert(sizeof(Point) == sizeof(uint64_t));
    size_t n = 0, start = 0;
    const auto finish = [&]() {
        if (n - start < 2) {
            n = start;
            return true;
        }
        const bool forward = o[start].x <= o[n - 1].x;
        for (size_t i = start + 1; i < n; ++i)
            if (forward ? o[i].x < o[i - 1].x : o[i].x > o[i - 1].x)
                return false;
        if (!forward)
            std::reverse(o + start, o + n);
        ends.push_back(n);
        return true;
    };
    for (size_t i = 0; i < count;) {
        if (verb[i] == Path::Verb::Move) {
            if (!finish())
                return false;
            start = n;
        } else if (verb[i] != Path::Verb::Line || i == 0)
            return false;
        if (i < known && same(keptPath[i], from[i])) {
            // A run of lines mapped before: their device points (all within the limit) as
            // they were.
            size_t j = i + 1;
            while (j < known && verb[j] == Path::Verb::Line && same(keptPath[j], from[j]))
                ++j;
            if (alongRows)
                for (size_t k = i; k < j; ++k)
                    o[n++] = {keptDevice[k].y, keptDevice[k].x};
            else {
                std::memcpy(o + n, keptDevice + i, (j - i) * sizeof(GraphPoint));
                n += j - i;
            }
            i = j;
            continue;
        }
        GraphPoint p{snap(sx * from[i].x + tx), snap(sy * from[i].y + ty)};
        if (!(std::fabs(p.x) < deviceLimit && std::fabs(p.y) < deviceLimit))
            return false;
        if (keptPath) {
            keptPath[i] = from[i];
            keptDevice[i] = p;
        }
        if (alongRows)
            std::swap(p.x, p.y);
        o[n++] = p;
        ++i;
    }
    if (mapped)
        mapped->valid = count;
    const bool drawn = finish();
    out.resize(n);
    return drawn;
}

// The device rectangle [left, right) × [top, bottom) the shape can touch, within the clip;
// false when nothing is left.
bool windowFor(cairo_t* cr, double x0, double y0, double x1, double y1, int& left, int& top, int& right,
               int& bottom, bool swapped = false)
{
    cairo_identity_matrix(cr);
    double clipLeft, clipTop, clipRight, clipBottom;
    cairo_clip_extents(cr, &clipLeft, &clipTop, &clipRight, &clipBottom);
    if (swapped) {
        std::swap(clipLeft, clipTop);
        std::swap(clipRight, clipBottom);
    }
    left = int(std::max(std::floor(x0), std::floor(clipLeft)));
    top = int(std::max(std::floor(y0), std::floor(clipTop)));
    right = int(std::min(std::ceil(x1), std::ceil(clipRight)));
    bottom = int(std::min(std::ceil(y1), std::ceil(clipBottom)));
    return left < right && top < bottom;
}

// Draws the source through a graph's coverage. A gradient running along x is laid a row at a
// time: every graph is drawn under a matrix that neither rotates nor skews, and the source was
// set under the same.
void maskGraph(cairo_t* cr, unsigned char* coverage, int left, int top, int width, int rows, int stride)
{
    if (!maskHorizontalGradient(cr, coverage, left, top, width, rows, stride))
        maskWithCoverage(cr, coverage, left, top, width, rows, stride);
}

void drawThrough(cairo_t* cr, GraphRasterizer& r, const ColumnCoverage& c)
{
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, c.width);
    c.resolve(r.coverage, stride);
    maskGraph(cr, r.coverage.data(), c.left, c.top, c.width, c.rows, stride);
}

// Adds the pen's outline the tracer left in the envelope to the window's coverage: down each
// column one run from its highest edge to its lowest.
void addEnvelope(const ColumnCoverage& columns, const Envelope& e)
{
    // The steps lie on the grid the window's edges are on: each falls within one column.
    const int offset = int((e.first - columns.left) * stepsPerColumn);
    for (int s = 0; s + 1 < e.samples; ++s) {
        const double u0 = e.upper[size_t(s)], u1 = e.upper[size_t(s + 1)];
        const double l0 = e.lower[size_t(s)], l1 = e.lower[size_t(s + 1)];
        if (!(u0 <= l0) || !(u1 <= l1))
            continue;
        columns.addStep(offset + s, snap(l0), snap(l1), 1);
        columns.addStep(offset + s, snap(u0), snap(u1), -1);
    }
}

// The same, drawn within the window [left, right) × [top, bottom).
void drawEnvelope(cairo_t* cr, GraphRasterizer& r, int left, int top, int right, int bottom)
{
    const ColumnCoverage columns(r.columns, left, top, right - left, bottom - top);
    addEnvelope(columns, r.envelope);
    drawThrough(cr, r, columns);
}

// Adds the area between a graph and the row `b` its ends lie on.
void addAreaToBase(const ColumnCoverage& columns, const GraphPoint* points, size_t count, double b)
{
    for (size_t i = 0; i + 1 < count; ++i) {
        double xs[3] = {points[i].x, points[i + 1].x, 0};
        double ys[3] = {points[i].y, points[i + 1].y, 0};
        int n = 2;
        // Cut where the graph crosses the line, so each piece lies on one side of it.
        if ((ys[0] - b) * (ys[1] - b) < 0) {
            const double t = (b - ys[0]) / (ys[1] - ys[0]);
            xs[2] = xs[1];
            ys[2] = ys[1];
            xs[1] = std::clamp(snap(xs[0] + t * (xs[2] - xs[0])), xs[0], xs[2]);
            ys[1] = b;
            n = 3;
        }
        for (int k = 0; k + 1 < n; ++k) {
            const int s = ys[k] + ys[k + 1] > 2 * b ? 1 : -1;
            columns.add(xs[k], ys[k], xs[k + 1], ys[k + 1], s, true, b);
        }
    }
}

} // namespace

struct GraphMemoryState
{
    enum class Kind : uint8_t { none, stroke, fill };

    Kind kind = Kind::none;
    double half = 0;
    float miterLimit = 0;
    // The graph last drawn, as the rasterizer holds one.
    std::vector<GraphPoint> points;
    std::vector<size_t> ends;
    bool ascending = false; // every point at or right of the one before it
    // Its coverage over a device window that holds all of it the target can show.
    int left = 0, top = 0, width = 0, rows = 0, stride = 0;
    std::vector<unsigned char> coverage;
    MappedPoints mapped;
};

namespace {

// Past this a graph's memory would hold more than it spares.
constexpr int64_t rememberedPixelsAtMost = int64_t(1) << 22;

bool startsContour(const std::vector<size_t>& ends, size_t i)
{
    return i == 0 || std::binary_search(ends.begin(), ends.end(), i);
}

// How many of the first n points of a and b are the same. Device points lie on the 1/256 grid
// and within the limit: the same value is the same bits.
size_t equalPoints(const GraphPoint* a, const GraphPoint* b, size_t n)
{
    size_t i = 0;
#if defined(__SSE2__)
    static_assert(sizeof(GraphPoint) == 16);
    for (; i + 2 <= n; i += 2) {
        const __m128i s0 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
        const __m128i s1 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i + 1)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + 1)));
        if (_mm_movemask_epi8(_mm_and_si128(s0, s1)) != 0xFFFF)
            break;
    }
#endif
    while (i < n && a[i].x == b[i].x && a[i].y == b[i].y)
        ++i;
    return i;
}

// The memory's columns [c0, c1) where the new graph's pieces may differ from the kept ones,
// sorted and apart. Both graphs run left to right as a whole. Walked side by side, a point
// either has its twin in the other graph or it changed the pieces it belongs to, which lie
// within the pen's reach of its neighbours' columns; so may any piece next to where a
// contour starts, in either graph. A fill's contour closing along another row than the
// contours it overlaps in the other graph changes all of both.
void changedColumns(const GraphMemoryState& m, const GraphRasterizer& r, double reach,
                    std::vector<std::pair<int, int>>& out)
{
    out.clear();
    const bool stroke = m.kind == GraphMemoryState::Kind::stroke;
    const auto markSpan = [&](double from, double to) {
        const int c0 = std::max(int(std::floor(from - 1.0)) - m.left, 0);
        const int c1 = std::min(int(std::ceil(to + 1.0)) - m.left, m.width);
        if (c0 < c1)
            out.emplace_back(c0, c1);
    };
    // How far the pen's outline reaches from point j: half the pen along a segment, the
    // mitre's point at a join. Taken at the limit where a segment next to it has no length
    // (its join turns by an earlier segment).
    const auto outlineReach = [&](const std::vector<GraphPoint>& p, const std::vector<size_t>& ends, size_t j) {
        if (j == 0 || j + 1 >= p.size() || startsContour(ends, j) || startsContour(ends, j + 1))
            return m.half;
        const double ax = p[j].x - p[j - 1].x, ay = p[j].y - p[j - 1].y;
        const double bx = p[j + 1].x - p[j].x, by = p[j + 1].y - p[j].y;
        // A bound, kept by the margin a mark adds: no need for the tracer's exact lengths.
        const double la = std::sqrt(ax * ax + ay * ay), lb = std::sqrt(bx * bx + by * by);
        if (!(la > 0) || !(lb > 0))
            return reach;
        // The mitre's point, or a bevel within it: the limit's own test is left to the tracer.
        const double cosine = (ax * bx + ay * by) / (la * lb);
        if (!(1.0 + cosine > 1e-9))
            return reach;
        return std::min(reach, m.half / std::sqrt(0.5 * (1.0 + cosine)));
    };
    const std::vector<GraphPoint>& kept = m.points;
    const std::vector<GraphPoint>& next = r.points;
    // Point k of one graph has no twin; `c` is where the walk stands in the other, past the
    // twin of k's left neighbour. The joins next to k in both graphs turn on the pieces that
    // changed.
    const auto mark = [&](const std::vector<GraphPoint>& p, const std::vector<size_t>& ends, size_t k,
                          const std::vector<GraphPoint>& other, const std::vector<size_t>& otherEnds, size_t c) {
        double most = reach;
        if (stroke) {
            most = m.half;
            for (size_t j = k > 0 ? k - 1 : 0; j <= k + 1 && j < p.size(); ++j)
                most = std::max(most, outlineReach(p, ends, j));
            for (size_t j = c > 0 ? c - 1 : 0; j <= c && j < other.size(); ++j)
                most = std::max(most, outlineReach(other, otherEnds, j));
        }
        markSpan(p[k > 0 ? k - 1 : 0].x - most, p[k + 1 < p.size() ? k + 1 : k].x + most);
    };
    const auto markKept = [&](size_t i, size_t j) { mark(kept, m.ends, i, next, r.contourEnds, j); };
    const auto markNext = [&](size_t i, size_t j) { mark(next, r.contourEnds, j, kept, m.ends, i); };
    size_t i = 0, j = 0;
    while (i < kept.size() && j < next.size()) {
        const GraphPoint& a = kept[i];
        const GraphPoint& b = next[j];
        if (a.x == b.x && a.y == b.y) {
            const size_t run = 1 + equalPoints(&a + 1, &b + 1, std::min(kept.size() - i, next.size() - j) - 1);
            i += run;
            j += run;
        } else if (a.x < b.x) {
            markKept(i++, j);
        } else if (b.x < a.x) {
            markNext(i, j++);
        } else {
            markKept(i, j);
            markNext(i, j);
            ++i;
            ++j;
        }
    }
    for (; i < kept.size(); ++i)
        markKept(i, j);
    for (; j < next.size(); ++j)
        markNext(i, j);
    // Where one graph starts a contour and the other does not, with the whole reach: the
    // other has pieces and joins there. Each graph's starts run left to right.
    {
        size_t a = 0, b = 0;
        const auto keptStart = [&](size_t c) { return c == 0 ? size_t(0) : m.ends[c - 1]; };
        const auto nextStart = [&](size_t c) { return c == 0 ? size_t(0) : r.contourEnds[c - 1]; };
        const auto markStart = [&](const std::vector<GraphPoint>& p, size_t k) {
            markSpan(p[k > 0 ? k - 1 : 0].x - reach, p[k + 1 < p.size() ? k + 1 : k].x + reach);
        };
        while (a < m.ends.size() || b < r.contourEnds.size()) {
            if (a < m.ends.size() && b < r.contourEnds.size()) {
                const GraphPoint& p = kept[keptStart(a)];
                const GraphPoint& q = next[nextStart(b)];
                if (p.x == q.x && p.y == q.y) {
                    ++a;
                    ++b;
                } else if (p.x < q.x || (p.x == q.x && p.y < q.y)) {
                    markStart(kept, keptStart(a++));
                } else {
                    markStart(next, nextStart(b++));
                }
            } else if (a < m.ends.size()) {
                markStart(kept, keptStart(a++));
            } else {
                markStart(next, nextStart(b++));
            }
        }
    }
    if (!stroke) {
        size_t keptStart = 0;
        for (const size_t keptEnd : m.ends) {
            size_t nextStart = 0;
            for (const size_t nextEnd : r.contourEnds) {
                const bool overlap = kept[keptStart].x <= next[nextEnd - 1].x && next[nextStart].x <= kept[keptEnd - 1].x;
                if (overlap && kept[keptStart].y != next[nextStart].y) {
                    markSpan(kept[keptStart].x, kept[keptEnd - 1].x);
                    markSpan(next[nextStart].x, next[nextEnd - 1].x);
                }
                nextStart = nextEnd;
            }
            keptStart = keptEnd;
        }
    }
    std::sort(out.begin(), out.end());
    size_t n = 0;
    for (const auto& range : out) {
        if (n > 0 && range.first <= out[n - 1].second)
            out[n - 1].second = std::max(out[n - 1].second, range.second);
        else
            out[n++] = range;
    }
    out.resize(n);
}

// Works out the memory's coverage of its columns [c0, c1) afresh from its graph: every piece
// that reaches them, followed at the same device places as a draw of the whole graph.
void coverColumns(GraphRasterizer& r, GraphMemoryState& m, int c0, int c1)
{
    const ColumnCoverage columns(r.columns, m.left + c0, m.top, c1 - c0, m.rows);
    const double x0 = double(m.left + c0), x1 = double(m.left + c1);
    const bool stroke = m.kind == GraphMemoryState::Kind::stroke;
    const double reach = stroke ? m.half * std::max(1.0, double(m.miterLimit)) + 1.0 : 0.0;
    const auto before = [](const GraphPoint& q, double v) { return q.x < v; };
    const auto after = [](double v, const GraphPoint& q) { return v < q.x; };
    size_t start = 0;
    for (const size_t end : m.ends) {
        const GraphPoint* p = m.points.data() + start;
        const size_t count = end - start;
        start = end;
        // The points whose pieces can reach the columns, with one piece more on either side.
        size_t a = size_t(std::lower_bound(p, p + count, x0 - reach, before) - p);
        a = a > 0 ? a - 1 : 0;
        const size_t b = std::min(size_t(std::upper_bound(p, p + count, x1 + reach, after) - p), count - 1);
        if (b <= a)
            continue;
        if (!stroke) {
            addAreaToBase(columns, p + a, b - a + 1, p[0].y);
            continue;
        }
        // The sample places of the whole contour's envelope (as a draw of it all lays them
        // out), within the columns.
        const double first = std::floor((p[0].x - m.half) / envelopeStep) * envelopeStep;
        const int samples = int(std::ceil((p[count - 1].x + m.half - first) / envelopeStep)) + 1;
        const auto firstPlace = int64_t(first * stepsPerColumn);
        const int64_t from = std::max(firstPlace, int64_t(x0) * stepsPerColumn);
        const int64_t to = std::min(firstPlace + samples - 1, int64_t(x1) * stepsPerColumn);
        if (from >= to)
            continue;
        Envelope& e = r.envelope;
        e.first = double(from) / stepsPerColumn;
        e.samples = int(to - from + 1);
        e.upper.assign(size_t(e.samples), HUGE_VAL);
        e.lower.assign(size_t(e.samples), -HUGE_VAL);
        OutlineTracer(e).stroke(p + a, b - a + 1, m.half, m.miterLimit);
        addEnvelope(columns, e);
    }
    for (int row = 0; row < m.rows; ++row)
        std::fill_n(m.coverage.data() + size_t(row) * size_t(m.stride) + size_t(c0), c1 - c0, 0);
    columns.resolve(m.coverage.data() + c0, m.stride);
}

// Draws the graph the rasterizer holds (its device bounds `x0`..`y1`) through its memory: the
// columns where it differs from the kept graph are worked out again, the rest is kept. False,
// having drawn nothing, where the target has no bounds small enough to keep.
bool drawRemembered(cairo_t* cr, GraphRasterizer& r, GraphMemoryState& m, GraphMemoryState::Kind kind,
                    double half, float miterLimit, double x0, double y0, double x1, double y1)
{
    int left, top, right, bottom;
    cairo_save(cr);
    cairo_reset_clip(cr);
    const bool shown = windowFor(cr, x0, y0, x1, y1, left, top, right, bottom);
    cairo_restore(cr);
    if (!shown)
        return true;
    if (int64_t(right - left) * int64_t(bottom - top) > rememberedPixelsAtMost)
        return false;
    int clipLeft, clipTop, clipRight, clipBottom;
    const bool clipped = windowFor(cr, x0, y0, x1, y1, clipLeft, clipTop, clipRight, clipBottom);

    const bool stroke = kind == GraphMemoryState::Kind::stroke;
    // Each contour runs left to right already: only where one ends and the next starts.
    bool ascending = true;
    for (size_t k = 0; k + 1 < r.contourEnds.size(); ++k)
        ascending = ascending && r.points[r.contourEnds[k]].x >= r.points[r.contourEnds[k] - 1].x;
    const bool comparable = m.kind == kind && m.half == half && m.miterLimit == miterLimit && m.ascending
                            && ascending && left >= m.left && top >= m.top && right <= m.left + m.width
                            && bottom <= m.top + m.rows;
    if (comparable)
        changedColumns(m, r, stroke ? half * std::max(1.0, double(miterLimit)) : 0.0, r.changed);
    std::swap(m.points, r.points);
    std::swap(m.ends, r.contourEnds);
    m.ascending = ascending;
    if (comparable) {
        int changed = 0;
        for (const auto& range : r.changed)
            changed += range.second - range.first;
        // Past half the width one pass over all of it costs less than the pieces.
        if (2 * changed > m.width)
            coverColumns(r, m, 0, m.width);
        else
            for (const auto& range : r.changed)
                coverColumns(r, m, range.first, range.second);
    } else {
        m.kind = kind;
        m.half = half;
        m.miterLimit = miterLimit;
        m.left = left;
        m.top = top;
        m.width = right - left;
        m.rows = bottom - top;
        m.stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, m.width);
        m.coverage.assign(size_t(m.stride) * size_t(m.rows), 0);
        coverColumns(r, m, 0, m.width);
    }
    if (!clipped)
        return true;
    // Through the same rectangle as a draw without the memory: a gradient's colours along a
    // row depend on where the composite starts.
    const int width = clipRight - clipLeft, rows = clipBottom - clipTop;
    unsigned char* from = m.coverage.data() + size_t(clipTop - m.top) * size_t(m.stride);
    // Laid a row at a time, the kept rows are read where they are.
    if (maskHorizontalGradient(cr, from + (clipLeft - m.left), clipLeft, clipTop, width, rows, m.stride))
        return true;
    if (clipLeft == m.left) {
        maskWithCoverage(cr, from, clipLeft, clipTop, width, rows, m.stride);
        return true;
    }
    // The rows copied out, each starting on a whole word as the back end wants.
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, width);
    r.coverage.resize(size_t(stride) * size_t(rows));
    for (int row = 0; row < rows; ++row)
        std::copy_n(from + size_t(row) * size_t(m.stride) + size_t(clipLeft - m.left), width,
                    r.coverage.data() + size_t(row) * size_t(stride));
    maskWithCoverage(cr, r.coverage.data(), clipLeft, clipTop, width, rows, stride);
    return true;
}

} // namespace

bool fillGraphByColumns(cairo_t* cr, const Path& path, const Matrix& matrix)
{
    GraphRasterizer& r = graphRasterizer();
    // The closing edge must run along a row: the shape is then what lies between the graph and
    // that line, above or below it, under either fill rule.
    if (!denseGraph(path, matrix, true, r.points) || r.points.front().y != r.points.back().y)
        return false;
    const double base = r.points.front().y;
    double low = base, high = base;
    for (const GraphPoint& p : r.points) {
        low = std::min(low, p.y);
        high = std::max(high, p.y);
    }
    int left, top, right, bottom;
    if (!windowFor(cr, r.points.front().x, low, r.points.back().x, high, left, top, right, bottom))
        return true;
    const ColumnCoverage columns(r.columns, left, top, right - left, bottom - top);
    addAreaToBase(columns, r.points.data(), r.points.size(), base);
    drawThrough(cr, r, columns);
    return true;
}


bool strokeGraphByColumns(cairo_t* cr, const Path& path, const Matrix& matrix, float width, float miterLimit)
{
    GraphRasterizer& r = graphRasterizer();
    // The pen must stay round in device space.
    if (!(width > 0) || std::fabs(matrix.scaleX) != std::fabs(matrix.scaleY)
        || !denseGraph(path, matrix, false, r.points))
        return false;
    const double half = 0.5 * double(width) * std::fabs(double(matrix.scaleX));
    const double reach = half * std::max(1.0, double(miterLimit));
    double low = r.points.front().y, high = low;
    for (const GraphPoint& p : r.points) {
        low = std::min(low, p.y);
        high = std::max(high, p.y);
    }
    int left, top, right, bottom;
    if (!windowFor(cr, r.points.front().x - half, low - reach, r.points.back().x + half, high + reach, left, top,
                   right, bottom))
        return true;

    // The pen's outline is the union of each segment's rectangle and each join's wedge; seen
    // down a column a graph's stroke is one run, from the highest of their edges to the
    // lowest. Those are followed at fixed device places, so a repaint of part of the strip
    // finds the same ones.
    Envelope& e = r.envelope;
    e.reset(std::floor((r.points.front().x - half) / envelopeStep) * envelopeStep, r.points.back().x + half);
    OutlineTracer(e).stroke(r.points.data(), r.points.size(), half, miterLimit);

    drawEnvelope(cr, r, left, top, right, bottom);
    return true;
}

bool strokeGraphByColumnsRound(cairo_t* cr, const Path& path, const Matrix& matrix, float width)
{
    GraphRasterizer& r = graphRasterizer();
    // The pen must stay round in device space.
    if (!(width > 0) || std::fabs(matrix.scaleX) != std::fabs(matrix.scaleY)
        || !denseGraph(path, matrix, false, r.points))
        return false;
    const double half = 0.5 * double(width) * std::fabs(double(matrix.scaleX));
    double low = r.points.front().y, high = low;
    for (const GraphPoint& p : r.points) {
        low = std::min(low, p.y);
        high = std::max(high, p.y);
    }
    int left, top, right, bottom;
    if (!windowFor(cr, r.points.front().x - half, low - half, r.points.back().x + half, high + half, left, top,
                   right, bottom))
        return true;
    // As the mitred stroke, with the pen's disc for each join.
    Envelope& e = r.envelope;
    e.reset(std::floor((r.points.front().x - half) / envelopeStep) * envelopeStep, r.points.back().x + half);
    OutlineTracer(e).strokeRound(r.points.data(), r.points.size(), half);
    drawEnvelope(cr, r, left, top, right, bottom);
    return true;
}

bool strokeGraphContours(cairo_t* cr, const Path& path, const Matrix& matrix, float width, float miterLimit,
                         bool alongRows)
{
    GraphRasterizer& r = graphRasterizer();
    // The pen must stay round in device space.
    if (!(width > 0) || std::fabs(matrix.scaleX) != std::fabs(matrix.scaleY)
        || !graphContours(path, matrix, alongRows, r.points, r.contourEnds,
                          GraphStrokes::memory() && !alongRows ? &GraphStrokes::memory()->state().mapped : nullptr))
        return false;
    if (r.points.empty())
        return true;
    const double half = 0.5 * double(width) * std::fabs(double(matrix.scaleX));
    const double reach = half * std::max(1.0, double(miterLimit));
    const auto [low, high, first, last] = spanOf(r.points);
    if (GraphMemory* memory = GraphStrokes::memory(); memory && !alongRows
        && drawRemembered(cr, r, memory->state(), GraphMemoryState::Kind::stroke, half, miterLimit, first - half,
                          low - reach, last + half, high + reach))
        return true;
    int left, top, right, bottom;
    if (!windowFor(cr, first - half, low - reach, last + half, high + reach, left, top, right, bottom, alongRows))
        return true;

    // Each contour's outline is one run down a column, as a single graph's; the contours' runs
    // are added, so pieces apart (a gap, a jump) keep the room between them.
    const ColumnCoverage columns(r.columns, left, top, right - left, bottom - top);
    Envelope& e = r.envelope;
    size_t start = 0;
    for (const size_t end : r.contourEnds) {
        const GraphPoint* p = r.points.data() + start;
        const size_t count = end - start;
        start = end;
        e.reset(std::floor((p[0].x - half) / envelopeStep) * envelopeStep, p[count - 1].x + half);
        OutlineTracer(e).stroke(p, count, half, miterLimit);
        addEnvelope(columns, e);
    }
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, columns.width);
    columns.resolve(r.coverage, stride);
    if (!alongRows) {
        maskGraph(cr, r.coverage.data(), columns.left, columns.top, columns.width, columns.rows, stride);
        return true;
    }
    // Along rows the window's columns are device rows: turn the coverage back.
    const int turnedStride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, columns.rows);
    r.transposed.assign(size_t(turnedStride) * size_t(columns.width), 0);
    for (int y = 0; y < columns.rows; ++y)
        for (int x = 0; x < columns.width; ++x)
            r.transposed[size_t(x) * size_t(turnedStride) + size_t(y)] = r.coverage[size_t(y) * size_t(stride) + size_t(x)];
    maskWithCoverage(cr, r.transposed.data(), columns.top, columns.left, columns.rows, columns.width, turnedStride);
    return true;
}

bool fillGraphContours(cairo_t* cr, const Path& path, const Matrix& matrix)
{
    GraphRasterizer& r = graphRasterizer();
    if (!graphContours(path, matrix, false, r.points, r.contourEnds,
                       GraphStrokes::memory() ? &GraphStrokes::memory()->state().mapped : nullptr))
        return false;
    // Each piece closes along the row its ends lie on.
    size_t start = 0;
    for (const size_t end : r.contourEnds) {
        if (r.points[start].y != r.points[end - 1].y)
            return false;
        start = end;
    }
    if (r.points.empty())
        return true;
    const auto [low, high, first, last] = spanOf(r.points);
    if (GraphMemory* memory = GraphStrokes::memory();
        memory && drawRemembered(cr, r, memory->state(), GraphMemoryState::Kind::fill, 0.0, 0.0f, first, low, last, high))
        return true;
    int left, top, right, bottom;
    if (!windowFor(cr, first, low, last, high, left, top, right, bottom))
        return true;
    const ColumnCoverage columns(r.columns, left, top, right - left, bottom - top);
    start = 0;
    for (const size_t end : r.contourEnds) {
        addAreaToBase(columns, r.points.data() + start, end - start, r.points[start].y);
        start = end;
    }
    drawThrough(cr, r, columns);
    return true;
}

} // namespace corvid::gfxdetail

namespace corvid {

GraphMemory::GraphMemory() = default;
GraphMemory::~GraphMemory() = default;

gfxdetail::GraphMemoryState& GraphMemory::state()
{
    if (!kept)
        kept = std::make_unique<gfxdetail::GraphMemoryState>();
    return *kept;
}

} // namespace corvid
