#include "engine/gfx/CoverageFill.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace corvid::gfxdetail {

namespace {

// Below these a graph is cheap for the back end too, and its own rasterizer keeps the shape.
constexpr size_t graphMinimumPoints = 512;
constexpr double graphPointsPerColumn = 2.0;
// The stroke's outline is followed at this spacing (device pixels): the straight pieces between
// samples cut the corners of the pen's outline by far less than one level of coverage.
constexpr double envelopeStep = 0.125;
constexpr double deviceLimit = double(1 << 22);

struct GraphPoint
{
    double x, y;
};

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
struct ColumnCoverage
{
    static constexpr double unit = double(1 << 24);

    int left = 0, top = 0, width = 0, rows = 0;
    std::vector<int32_t> whole;   // width × (rows + 1)
    std::vector<int32_t> partial; // width × rows

    void reset(int x, int y, int w, int h)
    {
        left = x;
        top = y;
        width = w;
        rows = h;
        whole.assign(size_t(w) * size_t(h + 1), 0);
        partial.assign(size_t(w) * size_t(h), 0);
    }

    // ∫ clamp(t, 0, 1) dt from −∞ to y.
    static double ramp(double y) { return y <= 0 ? 0 : y >= 1 ? y - 0.5 : 0.5 * y * y; }

    // Adds s·∫ clamp(y(x) − row, 0, 1) dx to every row for the straight piece over [x0, x1],
    // which lies within column c.
    void addInColumn(int c, double x0, double y0, double x1, double y1, int s)
    {
        const double w = x1 - x0;
        if (!(w > 0))
            return;
        const double lo = std::min(y0, y1), hi = std::max(y0, y1);
        int32_t* full = whole.data() + size_t(c) * size_t(rows + 1);
        int32_t* part = partial.data() + size_t(c) * size_t(rows);
        const int first = int(std::floor(lo)), last = int(std::floor(hi));
        // Rows wholly above the piece see all of it.
        const int above = std::clamp(first, 0, rows);
        if (above > 0) {
            const auto area = int32_t(s * roundToWhole(w * unit));
            full[0] += area;
            full[above] -= area;
        }
        const double dy = hi - lo;
        const double share = dy < 1e-9 ? 0.0 : w / dy;
        for (int r = std::max(first, 0); r <= std::min(last, rows - 1); ++r) {
            const double v = dy < 1e-9 ? w * std::clamp(lo - r, 0.0, 1.0) : share * (ramp(hi - r) - ramp(lo - r));
            part[r] += int32_t(s * roundToWhole(v * unit));
        }
    }

    // The same for a straight piece of any length in device pixels, cut at the column edges.
    // Its ends are on the 1/256 grid, so taking away the window's corner is exact and a
    // window of any place gives the same coverage.
    void add(double x0, double y0, double x1, double y1, int s)
    {
        x0 -= left;
        x1 -= left;
        y0 -= top;
        y1 -= top;
        if (x1 < x0) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        if (x1 <= 0 || x0 >= width)
            return;
        const double k = x1 > x0 ? (y1 - y0) / (x1 - x0) : 0.0;
        double xa = std::max(x0, 0.0);
        while (xa < x1 && xa < width) {
            const int c = int(std::floor(xa));
            const double xb = std::min({x1, double(c + 1), double(width)});
            addInColumn(c, xa, snap(y0 + k * (xa - x0)), xb, snap(y0 + k * (xb - x0)), s);
            xa = xb;
        }
    }

    void resolve(std::vector<unsigned char>& out, int stride) const
    {
        out.assign(size_t(stride) * size_t(rows), 0);
        for (int c = 0; c < width; ++c) {
            const int32_t* full = whole.data() + size_t(c) * size_t(rows + 1);
            const int32_t* part = partial.data() + size_t(c) * size_t(rows);
            int64_t sum = 0;
            for (int r = 0; r < rows; ++r) {
                sum += full[r];
                const int64_t v = std::min<int64_t>(std::abs(sum + part[r]), int64_t(1) << 24);
                out[size_t(r) * size_t(stride) + size_t(c)] = static_cast<unsigned char>((v * 255 + (1 << 23)) >> 24);
            }
        }
    }
};

struct GraphRasterizer
{
    std::vector<GraphPoint> points;
    std::vector<double> upper, lower;
    ColumnCoverage columns;
    std::vector<unsigned char> coverage;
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

// The device rectangle [left, right) × [top, bottom) the shape can touch, within the clip;
// false when nothing is left.
bool windowFor(cairo_t* cr, double x0, double y0, double x1, double y1, int& left, int& top, int& right,
               int& bottom)
{
    cairo_identity_matrix(cr);
    double clipLeft, clipTop, clipRight, clipBottom;
    cairo_clip_extents(cr, &clipLeft, &clipTop, &clipRight, &clipBottom);
    left = int(std::max(std::floor(x0), std::floor(clipLeft)));
    top = int(std::max(std::floor(y0), std::floor(clipTop)));
    right = int(std::min(std::ceil(x1), std::ceil(clipRight)));
    bottom = int(std::min(std::ceil(y1), std::ceil(clipBottom)));
    return left < right && top < bottom;
}

void drawThrough(cairo_t* cr, GraphRasterizer& r)
{
    const ColumnCoverage& c = r.columns;
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, c.width);
    c.resolve(r.coverage, stride);
    maskWithCoverage(cr, r.coverage.data(), c.left, c.top, c.width, c.rows, stride);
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
    r.columns.reset(left, top, right - left, bottom - top);
    const double b = base;
    for (size_t i = 0; i + 1 < r.points.size(); ++i) {
        double xs[3] = {r.points[i].x, r.points[i + 1].x, 0};
        double ys[3] = {r.points[i].y, r.points[i + 1].y, 0};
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
            r.columns.add(xs[k], ys[k], xs[k + 1], ys[k + 1], s);
            r.columns.add(xs[k], b, xs[k + 1], b, -s);
        }
    }
    drawThrough(cr, r);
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
    const double first = std::floor((r.points.front().x - half) / envelopeStep) * envelopeStep;
    const int samples = int(std::ceil((r.points.back().x + half - first) / envelopeStep)) + 1;
    r.upper.assign(size_t(samples), HUGE_VAL);
    r.lower.assign(size_t(samples), -HUGE_VAL);
    const auto edge = [&](double ax, double ay, double bx, double by) {
        if (bx < ax) {
            std::swap(ax, bx);
            std::swap(ay, by);
        }
        const int s0 = std::max(int(std::ceil((ax - first) / envelopeStep)), 0);
        const int s1 = std::min(int(std::floor((bx - first) / envelopeStep)), samples - 1);
        if (s0 > s1)
            return;
        if (bx - ax < 1e-12) {
            for (int s = s0; s <= s1; ++s) {
                r.upper[size_t(s)] = std::min({r.upper[size_t(s)], ay, by});
                r.lower[size_t(s)] = std::max({r.lower[size_t(s)], ay, by});
            }
            return;
        }
        const double slope = (by - ay) / (bx - ax);
        for (int s = s0; s <= s1; ++s) {
            const double y = ay + slope * (first + s * envelopeStep - ax);
            r.upper[size_t(s)] = std::min(r.upper[size_t(s)], y);
            r.lower[size_t(s)] = std::max(r.lower[size_t(s)], y);
        }
    };
    const auto polygon = [&](const GraphPoint* q, int count) {
        for (int k = 0; k < count; ++k) {
            const GraphPoint& a = q[k];
            const GraphPoint& b = q[(k + 1) % count];
            edge(a.x, a.y, b.x, b.y);
        }
    };
    const auto& p = r.points;
    GraphPoint previousNormal{0, 0};
    for (size_t i = 0; i + 1 < p.size(); ++i) {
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
                    const GraphPoint tip{p[i].x + side * mx / ml * reachOut, p[i].y + side * my / ml * reachOut};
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

    r.columns.reset(left, top, right - left, bottom - top);
    for (int s = 0; s + 1 < samples; ++s) {
        const double u0 = r.upper[size_t(s)], u1 = r.upper[size_t(s + 1)];
        const double l0 = r.lower[size_t(s)], l1 = r.lower[size_t(s + 1)];
        if (!(u0 <= l0) || !(u1 <= l1))
            continue;
        const double x0 = first + s * envelopeStep, x1 = x0 + envelopeStep;
        r.columns.add(x0, snap(l0), x1, snap(l1), 1);
        r.columns.add(x0, snap(u0), x1, snap(u1), -1);
    }
    drawThrough(cr, r);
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

    // As the mitred stroke: down a column the outline is one run between the highest and the
    // lowest of its edges, followed at fixed device places; a round join is the pen's disc at
    // the point (on the inner side of a turn the two rectangles already cover it).
    const double first = std::floor((r.points.front().x - half) / envelopeStep) * envelopeStep;
    const int samples = int(std::ceil((r.points.back().x + half - first) / envelopeStep)) + 1;
    r.upper.assign(size_t(samples), HUGE_VAL);
    r.lower.assign(size_t(samples), -HUGE_VAL);
    const auto edge = [&](double ax, double ay, double bx, double by) {
        if (bx < ax) {
            std::swap(ax, bx);
            std::swap(ay, by);
        }
        const int s0 = std::max(int(std::ceil((ax - first) / envelopeStep)), 0);
        const int s1 = std::min(int(std::floor((bx - first) / envelopeStep)), samples - 1);
        if (s0 > s1)
            return;
        if (bx - ax < 1e-12) {
            for (int s = s0; s <= s1; ++s) {
                r.upper[size_t(s)] = std::min({r.upper[size_t(s)], ay, by});
                r.lower[size_t(s)] = std::max({r.lower[size_t(s)], ay, by});
            }
            return;
        }
        const double slope = (by - ay) / (bx - ax);
        for (int s = s0; s <= s1; ++s) {
            const double y = ay + slope * (first + s * envelopeStep - ax);
            r.upper[size_t(s)] = std::min(r.upper[size_t(s)], y);
            r.lower[size_t(s)] = std::max(r.lower[size_t(s)], y);
        }
    };
    const auto disc = [&](const GraphPoint& c) {
        const int s0 = std::max(int(std::ceil((c.x - half - first) / envelopeStep)), 0);
        const int s1 = std::min(int(std::floor((c.x + half - first) / envelopeStep)), samples - 1);
        for (int s = s0; s <= s1; ++s) {
            const double d = first + s * envelopeStep - c.x;
            const double e = half * half - d * d;
            if (e < 0)
                continue;
            const double h = std::sqrt(e);
            r.upper[size_t(s)] = std::min(r.upper[size_t(s)], c.y - h);
            r.lower[size_t(s)] = std::max(r.lower[size_t(s)], c.y + h);
        }
    };
    const auto& p = r.points;
    bool joined = false;
    for (size_t i = 0; i + 1 < p.size(); ++i) {
        const double dx = p[i + 1].x - p[i].x, dy = p[i + 1].y - p[i].y, length = std::hypot(dx, dy);
        if (!(length > 0))
            continue; // a segment of no length has neither a rectangle nor joins
        const GraphPoint n{-dy / length * half, dx / length * half};
        const GraphPoint box[4] = {{p[i].x + n.x, p[i].y + n.y},
                                    {p[i + 1].x + n.x, p[i + 1].y + n.y},
                                    {p[i + 1].x - n.x, p[i + 1].y - n.y},
                                    {p[i].x - n.x, p[i].y - n.y}};
        for (int k = 0; k < 4; ++k)
            edge(box[k].x, box[k].y, box[(k + 1) % 4].x, box[(k + 1) % 4].y);
        if (joined)
            disc(p[i]);
        joined = true;
    }

    r.columns.reset(left, top, right - left, bottom - top);
    for (int s = 0; s + 1 < samples; ++s) {
        const double u0 = r.upper[size_t(s)], u1 = r.upper[size_t(s + 1)];
        const double l0 = r.lower[size_t(s)], l1 = r.lower[size_t(s + 1)];
        if (!(u0 <= l0) || !(u1 <= l1))
            continue;
        const double x0 = first + s * envelopeStep, x1 = x0 + envelopeStep;
        r.columns.add(x0, snap(l0), x1, snap(l1), 1);
        r.columns.add(x0, snap(u0), x1, snap(u1), -1);
    }
    drawThrough(cr, r);
    return true;
}

} // namespace corvid::gfxdetail
