// The drawing layer's column-by-column coverage of dense graphs is tuned for speed: a sparse
// store per column, the pen's outline followed with its loops unrolled. Here the plain form of
// the same arithmetic (every column and row summed, every edge followed one sample at a time)
// gives the coverage the tuned one must match bit for bit, over a table of graphs, scales,
// places and joins.
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace corvid {
namespace {

// --- The plain form -------------------------------------------------------------------------

constexpr double envelopeStep = 0.125;

// Positions in device pixels, y growing downward. Doubles hold multiples of 1/256 exactly at these
// sizes, so snapped points stay exact.
struct GraphPoint
{
    double x, y;
};

int64_t roundToWhole(double v)
{
    constexpr double offset = 1099511627776.0; // 2^40
    return int64_t(v + 0.5 + offset) - int64_t(offset);
}

// Puts a coordinate on a grid of 1/256 pixel: 10.3 becomes 2637 / 256 = 10.30078125. A bit-for-bit
// match depends on where this is applied as well as on the grid itself.
double snap(double v) { return double(roundToWhole(v * 256.0)) / 256.0; }

// Sums signed areas over a window of pixels. Each edge adds the area between the window's top and
// itself, so a shape is the edges along its bottom with one sign and those along its top with the
// other. Call reset, then add for each edge, then resolve.
struct PlainColumns
{
    // The area of one whole pixel, so sums are exact integers and the order of adding edges
    // doesn't matter.
    static constexpr double unit = double(1 << 24);

    int left = 0, top = 0, width = 0, rows = 0;
    // Both are stored column after column. whole holds differences down a column, summed up in
    // resolve, and has one entry more than there are rows so that an area reaching the bottom can
    // end at index rows. partial holds the areas of single pixels.
    std::vector<int32_t> whole, partial;

    void reset(int x, int y, int w, int h)
    {
        left = x;
        top = y;
        width = w;
        rows = h;
        whole.assign(size_t(w) * size_t(h + 1), 0);
        partial.assign(size_t(w) * size_t(h), 0);
    }

    // The integral of y clamped to 0..1. The difference of two values, divided by the distance
    // between them, is the mean share of a pixel row lying above a sloping edge.
    static double ramp(double y) { return y <= 0 ? 0 : y >= 1 ? y - 0.5 : 0.5 * y * y; }

    // Adds the area above one piece of edge that stays within column c, with x0 <= x1. A flat
    // piece one pixel wide at y 2.25 gives rows 0 and 1 a whole pixel each, through full[0] and
    // full[2], and row 2 a quarter.
    void addInColumn(int c, double x0, double y0, double x1, double y1, int s)
    {
        const double w = x1 - x0;
        if (!(w > 0))
            return;
        const double lo = std::min(y0, y1), hi = std::max(y0, y1);
        int32_t* full = whole.data() + size_t(c) * size_t(rows + 1);
        int32_t* part = partial.data() + size_t(c) * size_t(rows);
        const int first = int(std::floor(lo)), last = int(std::floor(hi));
        // An edge above the window covers no whole row, and one below it covers them all, which
        // ends the run at the extra entry.
        const int above = std::clamp(first, 0, rows);
        if (above > 0) {
            const auto area = int32_t(s * roundToWhole(w * unit));
            full[0] += area;
            full[above] -= area;
        }
        const double dy = hi - lo;
        // The heights come snapped to 1/256, so a difference this small means a flat piece; it
        // takes the direct formula below rather than a division by zero.
        const double share = dy < 1e-9 ? 0.0 : w / dy;
        for (int r = std::max(first, 0); r <= std::min(last, rows - 1); ++r) {
            const double v = dy < 1e-9 ? w * std::clamp(lo - r, 0.0, 1.0) : share * (ramp(hi - r) - ramp(lo - r));
            part[r] += int32_t(s * roundToWhole(v * unit));
        }
    }

    // Cuts an edge at the column boundaries and hands each piece to addInColumn. The direction of
    // the edge has no effect, as the ends are put in order of x; only s decides whether the area
    // is added or taken away.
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
            // Both heights are worked out from the edge's own start, not from the previous piece,
            // so errors don't build up and neighbouring pieces meet at the same snapped height.
            addInColumn(c, xa, snap(y0 + k * (xa - x0)), xb, snap(y0 + k * (xb - x0)), s);
            xa = xb;
        }
    }

    // Coverage into a whole surface's alpha plane.
    void resolve(std::vector<uint8_t>& alpha, int surfaceWidth) const
    {
        for (int c = 0; c < width; ++c) {
            int64_t sum = 0;
            for (int r = 0; r < rows; ++r) {
                // The running sum turns the differences back into the whole-pixel area at this
                // row; the row's own partial area is added to it without being carried down.
                sum += whole[size_t(c) * size_t(rows + 1) + size_t(r)];
                const int64_t v =
                    std::min<int64_t>(std::abs(sum + partial[size_t(c) * size_t(rows) + size_t(r)]), int64_t(1) << 24);
                // Scales to 0..255, rounding to nearest: half a pixel, 2^23, gives 128. The sum
                // was made positive and held to one pixel first, so overlapping areas can't wrap
                // the byte.
                alpha[size_t(top + r) * size_t(surfaceWidth) + size_t(left + c)] =
                    static_cast<uint8_t>((v * 255 + (1 << 23)) >> 24);
            }
        }
    }
};

// Applies scale and translation only, so the matrix must have no rotation or skew. The product is
// taken in double before snapping.
std::vector<GraphPoint> devicePoints(const Path& path, const Matrix& m)
{
    std::vector<GraphPoint> out;
    for (const Point& p : path.pointList())
        out.push_back({snap(double(m.scaleX) * p.x + m.transX), snap(double(m.scaleY) * p.y + m.transY)});
    return out;
}

// The window within a surface of w × h.
bool window(int w, int h, double x0, double y0, double x1, double y1, int& left, int& top, int& right, int& bottom)
{
    // Rounds outward to whole pixels, then cuts to the surface. The result is false when nothing
    // is left, and the callers then return an empty plane.
    left = int(std::max(std::floor(x0), 0.0));
    top = int(std::max(std::floor(y0), 0.0));
    right = int(std::min(std::ceil(x1), double(w)));
    bottom = int(std::min(std::ceil(y1), double(h)));
    return left < right && top < bottom;
}

// Fills between the graph and the horizontal line through its first point. The path must have
// points, run left to right, and end at the height it began, so that its closing edge lies on that
// line and adds nothing.
std::vector<uint8_t> plainFill(const Path& path, const Matrix& m, int w, int h)
{
    std::vector<uint8_t> alpha(size_t(w) * size_t(h), 0);
    const std::vector<GraphPoint> p = devicePoints(path, m);
    const double b = p.front().y;
    double low = b, high = b;
    for (const GraphPoint& q : p) {
        low = std::min(low, q.y);
        high = std::max(high, q.y);
    }
    int left, top, right, bottom;
    if (!window(w, h, p.front().x, low, p.back().x, high, left, top, right, bottom))
        return alpha;
    PlainColumns columns;
    columns.reset(left, top, right - left, bottom - top);
    for (size_t i = 0; i + 1 < p.size(); ++i) {
        double xs[3] = {p[i].x, p[i + 1].x, 0};
        double ys[3] = {p[i].y, p[i + 1].y, 0};
        int n = 2;
        // A segment crossing the base line is split there, since its parts need opposite signs and
        // would otherwise cancel. From 1 above to 3 below, t is 1/4. The clamp keeps the snapped
        // crossing within the segment.
        if ((ys[0] - b) * (ys[1] - b) < 0) {
            const double t = (b - ys[0]) / (ys[1] - ys[0]);
            xs[2] = xs[1];
            ys[2] = ys[1];
            xs[1] = std::clamp(snap(xs[0] + t * (xs[2] - xs[0])), xs[0], xs[2]);
            ys[1] = b;
            n = 3;
        }
        for (int k = 0; k + 1 < n; ++k) {
            // Below the base line the graph is the bottom edge and the base the top; above it they
            // change places. Choosing the sign per piece makes both areas positive.
            const int s = ys[k] + ys[k + 1] > 2 * b ? 1 : -1;
            columns.add(xs[k], ys[k], xs[k + 1], ys[k + 1], s);
            columns.add(xs[k], b, xs[k + 1], b, -s);
        }
    }
    columns.resolve(alpha, w);
    return alpha;
}

// Finds the highest and lowest point of the pen's outline at each sample 1/8 pixel apart, then
// fills between the two. Only these extremes are kept, so any gap between them at one x would be
// filled too. The pen is scaled by scaleX alone, which assumes equal scales both ways.
std::vector<uint8_t> plainStroke(const Path& path, const Matrix& m, float width, float miterLimit, int w, int h)
{
    std::vector<uint8_t> alpha(size_t(w) * size_t(h), 0);
    const std::vector<GraphPoint> p = devicePoints(path, m);
    const double half = 0.5 * double(width) * std::fabs(double(m.scaleX));
    // A mitre's tip lies at most miterLimit half-widths from its point; with a limit below 1 the
    // half-width itself still counts.
    const double reach = half * std::max(1.0, double(miterLimit));
    double low = p.front().y, high = low;
    for (const GraphPoint& q : p) {
        low = std::min(low, q.y);
        high = std::max(high, q.y);
    }
    int left, top, right, bottom;
    if (!window(w, h, p.front().x - half, low - reach, p.back().x + half, high + reach, left, top, right, bottom))
        return alpha;
    // Starting on a multiple of 1/8 makes every eighth sample fall on a pixel boundary: -5.505
    // becomes -5.625.
    const double first = std::floor((p.front().x - half) / envelopeStep) * envelopeStep;
    const int samples = int(std::ceil((p.back().x + half - first) / envelopeStep)) + 1;
    // An untouched sample keeps upper above lower, which is how the filling loop recognises it.
    std::vector<double> upper(size_t(samples), HUGE_VAL), lower(size_t(samples), -HUGE_VAL);
    const auto edge = [&](double ax, double ay, double bx, double by) {
        if (bx < ax) {
            std::swap(ax, bx);
            std::swap(ay, by);
        }
        // Only samples lying within the edge's span are touched; an edge that falls between two
        // samples leaves no mark.
        const int s0 = std::max(int(std::ceil((ax - first) / envelopeStep)), 0);
        const int s1 = std::min(int(std::floor((bx - first) / envelopeStep)), samples - 1);
        if (s0 > s1)
            return;
        // A vertical edge has no usable slope, so both its ends go into the sample it stands on.
        if (bx - ax < 1e-12) {
            for (int s = s0; s <= s1; ++s) {
                upper[size_t(s)] = std::min({upper[size_t(s)], ay, by});
                lower[size_t(s)] = std::max({lower[size_t(s)], ay, by});
            }
            return;
        }
        const double slope = (by - ay) / (bx - ax);
        for (int s = s0; s <= s1; ++s) {
            const double y = ay + slope * (first + s * envelopeStep - ax);
            upper[size_t(s)] = std::min(upper[size_t(s)], y);
            lower[size_t(s)] = std::max(lower[size_t(s)], y);
        }
    };
    const auto polygon = [&](const GraphPoint* q, int count) {
        for (int k = 0; k < count; ++k)
            edge(q[k].x, q[k].y, q[(k + 1) % count].x, q[(k + 1) % count].y);
    };
    // Zero means that no segment with a length has come yet.
    GraphPoint previousNormal{0, 0};
    for (size_t i = 0; i + 1 < p.size(); ++i) {
        const double dx = p[i + 1].x - p[i].x, dy = p[i + 1].y - p[i].y, length = std::hypot(dx, dy);
        // Repeated points are passed over without touching previousNormal, so the join is still
        // made between the segments on either side of them.
        if (!(length > 0))
            continue;
        // The segment's direction turned a quarter and made half a pen long; adding and
        // subtracting it gives the two sides of the box, with no cap at the ends.
        const GraphPoint n{-dy / length * half, dx / length * half};
        const GraphPoint box[4] = {{p[i].x + n.x, p[i].y + n.y},
                                    {p[i + 1].x + n.x, p[i + 1].y + n.y},
                                    {p[i + 1].x - n.x, p[i + 1].y - n.y},
                                    {p[i].x - n.x, p[i].y - n.y}};
        polygon(box, 4);
        const GraphPoint& a = previousNormal;
        if (i > 0 && (a.x != 0 || a.y != 0)) {
            const double cross = a.x * n.y - a.y * n.x;
            if (cross != 0) {
                // The gap opens on the outside of the turn. Going right and then down, cross is
                // positive and the outside is up, against the normal.
                const double side = cross > 0 ? -1.0 : 1.0;
                const GraphPoint c1{p[i].x + side * a.x, p[i].y + side * a.y};
                const GraphPoint c2{p[i].x + side * n.x, p[i].y + side * n.y};
                const double cosine = (a.x * n.x + a.y * n.y) / (half * half);
                // The mitre's length over the pen's width is 1 / cos(turn / 2), here squared to
                // avoid the root. A limit of 4 allows mitres down to a cosine of -0.875; a limit
                // of 0 never passes, so each join is bevelled.
                if (2.0 <= double(miterLimit) * double(miterLimit) * (1.0 + cosine)) {
                    const double mx = a.x + n.x, my = a.y + n.y, ml = std::hypot(mx, my);
                    // The tip lies along the sum of the two normals, at half / cos(turn / 2):
                    // 1.414 half-widths for a right angle.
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
        // a refers to this variable, so it may change only after the join is done.
        previousNormal = n;
    }
    PlainColumns columns;
    columns.reset(left, top, right - left, bottom - top);
    for (int s = 0; s + 1 < samples; ++s) {
        const double u0 = upper[size_t(s)], u1 = upper[size_t(s + 1)];
        const double l0 = lower[size_t(s)], l1 = lower[size_t(s + 1)];
        if (!(u0 <= l0) || !(u1 <= l1))
            continue;
        const double x0 = first + s * envelopeStep, x1 = x0 + envelopeStep;
        // The area above the lower outline less the area above the upper one leaves the pen's own.
        // Strips reaching outside the window are cut by add.
        columns.add(x0, snap(l0), x1, snap(l1), 1);
        columns.add(x0, snap(u0), x1, snap(u1), -1);
    }
    columns.resolve(alpha, w);
    return alpha;
}

// --- The table --------------------------------------------------------------------------------

// y(x) over 0..1: the shapes a graph strip draws, from gentle to as steep as a comb's notches.
struct Graph
{
    const char* name;
    float (*y)(float x, float h);
};

float combShape(float x, float h)
{
    const float fade = std::exp(-8.0f * (x - 0.5f) * (x - 0.5f));
    return (0.5f - 0.45f * fade * std::cos(6.2831855f * (30.0f * (x - 0.5f) + 0.25f))) * h;
}
float notches(float x, float h)
{
    const float c = std::cos(6.2831855f * 9.0f * x);
    return h * (0.05f + 0.9f * std::pow(0.5f + 0.5f * c, 6.0f));
}
float flat(float, float h) { return 0.37f * h; }
// Jumps by h / 7 from one sample to the next, giving almost upright segments.
float steps(float x, float h) { return std::floor(x * 7.0f) / 7.0f * h; }
// Runs from -1.1h to 2.1h, so edges pass above and below the surface.
float beyond(float x, float h) { return (1.6f * std::sin(6.2831855f * 3.0f * x) + 0.5f) * h; }
float jitter(float x, float h)
{
    // A fixed noise: sharp turns of every angle, mitred and bevelled ones alike.
    const uint32_t k = uint32_t(x * 100000.0f) * 2654435761u;
    return h * (0.5f + 0.4f * std::sin(40.0f * x) + 0.08f * float(k >> 24) / 255.0f);
}

// Needs at least two points. The optional ends lie 5 units outside the graph, both at h / 2, which
// puts a fill's closing edge on its base line.
Path graphPath(const Graph& g, float w, float h, int points, bool withEnds)
{
    Path p;
    if (withEnds)
        p.moveTo(-5, h / 2);
    for (int i = 0; i < points; ++i) {
        const float x = float(i) / float(points - 1);
        if (i == 0 && !withEnds)
            p.moveTo(x * w, g.y(x, h));
        else
            p.lineTo(x * w, g.y(x, h));
    }
    if (withEnds)
        p.lineTo(w + 5, h / 2);
    return p;
}

// Compares alpha only. where is written at the first difference and left alone if there is none.
int countDifferences(const Surface& s, const std::vector<uint8_t>& expected, std::string& where)
{
    int differences = 0;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) {
            const int got = int(s.pixel(x, y) >> 24), want = expected[size_t(y) * size_t(s.width()) + size_t(x)];
            if (got != want && differences++ == 0)
                where = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(got) + " for "
                        + std::to_string(want);
        }
    return differences;
}

TEST(DenseGraphReference, FillsAndStrokesMatchThePlainFormBitForBit)
{
    const Graph graphs[] = {{"comb", combShape}, {"notches", notches}, {"flat", flat},
                            {"steps", steps},    {"beyond", beyond},   {"jitter", jitter}};
    struct Place
    {
        float scale, dx, dy;
    };
    // Scale 3 needs 2.2 * 157 * 3 = 1036 points, so it runs with 1600 only; the other scales pass
    // with 720 as well.
    const Place places[] = {{1, 0, 0}, {2, 0, 0}, {1.5f, 0, 0}, {2, 0.3f, -0.2f}, {1, -7.3f, 11.1f}, {3, 0.01f, 0.5f}};
    struct Pen
    {
        float width, miter;
        Paint::Join join;
    };
    const Pen pens[] = {{1.01f, 4, Paint::Join::Miter}, {1.01f, 4, Paint::Join::Bevel}, {3.5f, 1.5f, Paint::Join::Miter},
                        {0.4f, 10, Paint::Join::Miter}};
    for (const Graph& g : graphs)
        for (const Place& place : places)
            for (int points : {720, 1600}) {
                const float w = 147, h = 54;
                // Only graphs dense enough to be drawn by columns (two points a pixel column, and
                // a margin); the others go to the back end.
                if (float(points) < 2.2f * (w + 10) * place.scale)
                    continue;
                const int sw = int(std::ceil(w * place.scale)) + 8, sh = int(std::ceil(h * place.scale)) + 8;
                // White drawn on a cleared surface leaves the coverage itself in the alpha
                // channel.
                auto render = [&](const Path& path, const Paint& paint) {
                    auto s = Surface::make(sw, sh);
                    s->canvas().clear(0);
                    s->canvas().translate(place.dx, place.dy);
                    s->canvas().scale(place.scale, place.scale);
                    s->canvas().drawPath(path, paint);
                    return s;
                };
                // Read back from a canvas given the same calls in the same order as render, so the
                // plain form starts from the same float values.
                Matrix m;
                {
                    auto probe = Surface::make(1, 1);
                    probe->canvas().translate(place.dx, place.dy);
                    probe->canvas().scale(place.scale, place.scale);
                    m = probe->canvas().getTotalMatrix();
                }
                const std::string at = std::string(g.name) + " at " + std::to_string(place.scale) + " +("
                                       + std::to_string(place.dx) + "," + std::to_string(place.dy) + "), "
                                       + std::to_string(points) + " points";
                std::string where;
                {
                    Path closed = graphPath(g, w, h, points, true);
                    closed.close();
                    Paint paint(0xFFFFFFFF);
                    paint.setAntiAlias(true);
                    EXPECT_EQ(countDifferences(*render(closed, paint), plainFill(closed, m, sw, sh), where), 0)
                        << "fill, " << at << ", first at " << where;
                }
                for (const Pen& pen : pens) {
                    // The thinnest pen draws the graph without its outer ends, so strokes that
                    // begin and end at the graph's own edges are compared too.
                    const Path open = graphPath(g, w, h, points, pen.width > 1);
                    Paint paint(0xFFFFFFFF);
                    paint.setAntiAlias(true);
                    paint.setStyle(Paint::Style::Stroke);
                    paint.setStrokeWidth(pen.width);
                    paint.setStrokeJoin(pen.join);
                    paint.setStrokeMiter(pen.miter);
                    // plainStroke has no join setting; a limit of 0 makes it bevel everywhere.
                    const float limit = pen.join == Paint::Join::Bevel ? 0.0f : pen.miter;
                    EXPECT_EQ(countDifferences(*render(open, paint), plainStroke(open, m, pen.width, limit, sw, sh), where),
                              0)
                        << "stroke " << pen.width << ", " << at << ", first at " << where;
                }
            }
}

} // namespace
} // namespace corvid
