/*
 * Keeps a set of whole pixels in one of two forms, a plain rectangle in `single` or a cairo region
 * in `handle`, and `handle` being null says which one is in force. Methods test `handle` first and
 * then either do the arithmetic themselves or pass it to cairo. Combining two plain rectangles
 * stays plain while the result is one rectangle; otherwise op moves the region to cairo, where it
 * stays until it is emptied, set or assigned anew. Paths arrive through setPath, which flattens
 * them to edges, scans pixel rows and joins equal rows into bands.
 */
#include "engine/gfx/Region.h"

#include <cairo.h>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace corvid {

namespace {

cairo_region_t* R(void* h) { return static_cast<cairo_region_t*>(h); }

// Turns edges into origin and size. With left at -2147483648 and right at 2147483647 the width
// would be 4294967295, so it becomes 2147483647 and the right edge ends at -1.
cairo_rectangle_int_t toCairo(const IRect& r)
{
    if (r.isEmpty())
        return {0, 0, 0, 0};
    // Widths are computed in 64 bits so huge rectangles clamp instead of overflowing.
    const int64_t w = std::min<int64_t>(int64_t(r.right) - r.left, std::numeric_limits<int32_t>::max());
    const int64_t h = std::min<int64_t>(int64_t(r.bottom) - r.top, std::numeric_limits<int32_t>::max());
    return {r.left, r.top, int(w), int(h)};
}

IRect fromCairo(const cairo_rectangle_int_t& r)
{
    return {r.x, r.y, int32_t(int64_t(r.x) + r.width), int32_t(int64_t(r.y) + r.height)};
}

// A non-horizontal piece of outline stored with y0 < y1 whichever way it was drawn; `dir` keeps
// the drawn direction for the winding sum.
struct Edge
{
    double x0, y0, x1, y1;
    int dir; // +1 downwards, -1 upwards
};

// Walks the verbs with `pi` as a running index into the points: a move or line uses one, a quad
// two, a cubic three and a close none. The two must stay in step, or later verbs read the wrong
// points.
void flatten(const Path& path, std::vector<Edge>& edges)
{
    const auto& verbs = path.verbList();
    const auto& pts = path.pointList();
    size_t pi = 0;
    Point start{}, cur{};
    auto addLine = [&](Point a, Point b) {
        // A horizontal piece crosses no row centre, and dropping it here keeps the division by y1
        // - y0 in setPath away from zero.
        if (a.y == b.y)
            return;
        if (a.y < b.y)
            edges.push_back({a.x, a.y, b.x, b.y, 1});
        else
            edges.push_back({b.x, b.y, a.x, a.y, -1});
    };
    // The number of pieces grows with the square root of the control polygon's length: 100 units
    // give 20 pieces, and from 2500 units on it stays at 100.
    auto segmentsFor = [](double length) { return int(std::clamp(std::ceil(std::sqrt(length) * 2.0), 1.0, 100.0)); };
    for (Path::Verb v : verbs)
    {
        switch (v)
        {
        case Path::Verb::Move:
            addLine(cur, start); // an open contour is closed for filling
            start = cur = pts[pi++];
            break;
        case Path::Verb::Line:
            addLine(cur, pts[pi]);
            cur = pts[pi++];
            break;
        case Path::Verb::Quad:
        {
            const Point c = pts[pi], e = pts[pi + 1];
            pi += 2;
            const int n = segmentsFor(std::hypot(c.x - cur.x, c.y - cur.y) + std::hypot(e.x - c.x, e.y - c.y));
            Point prev = cur;
            for (int i = 1; i <= n; ++i)
            {
                // `cur` stays at the curve's start for the whole loop while `prev` moves along. At
                // i == n, t is exactly 1, so the last piece ends on the curve's end point and
                // leaves no gap.
                const double t = double(i) / n, u = 1 - t;
                const Point p{float(u * u * cur.x + 2 * u * t * c.x + t * t * e.x),
                              float(u * u * cur.y + 2 * u * t * c.y + t * t * e.y)};
                addLine(prev, p);
                prev = p;
            }
            cur = e;
            break;
        }
        case Path::Verb::Cubic:
        {
            const Point c1 = pts[pi], c2 = pts[pi + 1], e = pts[pi + 2];
            pi += 3;
            const int n = segmentsFor(std::hypot(c1.x - cur.x, c1.y - cur.y) + std::hypot(c2.x - c1.x, c2.y - c1.y) +
                                      std::hypot(e.x - c2.x, e.y - c2.y));
            Point prev = cur;
            for (int i = 1; i <= n; ++i)
            {
                const double t = double(i) / n, u = 1 - t;
                const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
                const Point p{float(a * cur.x + b * c1.x + c * c2.x + d * e.x),
                              float(a * cur.y + b * c1.y + c * c2.y + d * e.y)};
                addLine(prev, p);
                prev = p;
            }
            cur = e;
            break;
        }
        case Path::Verb::Close:
            addLine(cur, start);
            cur = start;
            break;
        }
    }
    // Closes the last contour, which no further move follows; after a close verb both points are
    // equal and nothing is added.
    addLine(cur, start);
}

// The rectangle a back-end region of it would hold: huge widths clamp as they would there.
IRect normalised(const IRect& r) { return r.isEmpty() ? IRect{} : fromCairo(toCairo(r)); }

// o applied to two single rectangles, when the result is one rectangle (or none).
std::optional<IRect> combineRects(const IRect& a, const IRect& b, Region::Op o)
{
    auto within = [](const IRect& inner, const IRect& outer) {
        return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top
            && inner.bottom <= outer.bottom;
    };
    switch (o)
    {
    case Region::Op::Union:
        if (b.isEmpty() || within(b, a))
            return a;
        if (a.isEmpty() || within(a, b))
            return b;
        // Same rows, and the columns overlap or just touch: {0,0,4,2} and {4,0,6,2} give
        // {0,0,6,2}. A gap of one column fails the test.
        if (a.top == b.top && a.bottom == b.bottom && a.left <= b.right && b.left <= a.right)
            return IRect{std::min(a.left, b.left), a.top, std::max(a.right, b.right), a.bottom};
        if (a.left == b.left && a.right == b.right && a.top <= b.bottom && b.top <= a.bottom)
            return IRect{a.left, std::min(a.top, b.top), a.right, std::max(a.bottom, b.bottom)};
        return std::nullopt;
    case Region::Op::Intersect:
        return a.intersected(b);
    case Region::Op::Difference:
        if (!a.intersects(b))
            return a;
        if (within(a, b))
            return IRect{};
        // b spans the full width of a, so cutting at the top or bottom leaves one piece:
        // {0,0,10,10} less {0,0,10,3} is {0,3,10,10}. A cut through the middle leaves two and
        // falls through to nullopt.
        if (b.left <= a.left && b.right >= a.right)
        {
            if (b.top <= a.top)
                return IRect{a.left, b.bottom, a.right, a.bottom};
            if (b.bottom >= a.bottom)
                return IRect{a.left, a.top, a.right, b.top};
        }
        if (b.top <= a.top && b.bottom >= a.bottom)
        {
            if (b.left <= a.left)
                return IRect{b.right, a.top, a.right, a.bottom};
            if (b.right >= a.right)
                return IRect{a.left, a.top, b.left, a.bottom};
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// The caller owns the returned region and must destroy it or store it in a handle.
cairo_region_t* backEndOf(const IRect& r)
{
    if (r.isEmpty())
        return cairo_region_create();
    const cairo_rectangle_int_t c = toCairo(r);
    return cairo_region_create_rectangle(&c);
}

} // namespace

Region::Region() = default;

Region::Region(const IRect& r) { setRect(r); }

Region::Region(const Region& other)
    : handle(other.handle ? cairo_region_copy(R(other.handle)) : nullptr), single(other.single)
{
}

Region::Region(Region&& other) noexcept
    : handle(std::exchange(other.handle, nullptr)), single(std::exchange(other.single, IRect{}))
{
}

Region& Region::operator=(const Region& other)
{
    // Without this test, assigning a plain rectangle to itself would clear `single` before it is
    // read back.
    if (this != &other)
    {
        cairo_region_t* copy = other.handle ? cairo_region_copy(R(other.handle)) : nullptr;
        setEmpty();
        handle = copy;
        single = other.single;
    }
    return *this;
}

Region& Region::operator=(Region&& other) noexcept
{
    // The old contents pass to `other`, whose destructor or next change releases them.
    swap(other);
    return *this;
}

Region::~Region()
{
    if (handle)
        cairo_region_destroy(R(handle));
}

void Region::setEmpty()
{
    if (handle)
        cairo_region_destroy(R(handle));
    handle = nullptr;
    single = {};
}

void Region::setRect(const IRect& r)
{
    setEmpty();
    single = normalised(r);
}

void Region::setPath(const Path& path, const IRect& clip)
{
    // Emptying first means that each early return below leaves an empty region.
    setEmpty();
    if (path.isEmpty() || !path.isFinite() || clip.isEmpty())
        return;
    std::vector<Edge> edges;
    flatten(path, edges);
    if (edges.empty())
        return;
    const IRect box = path.bounds().roundOut().intersected(clip);
    if (box.isEmpty())
        return;

    const bool evenOdd = path.fillType() == Path::FillType::EvenOdd;
    std::vector<cairo_rectangle_int_t> out;
    std::vector<std::pair<double, int>> crossings;
    std::vector<std::pair<int32_t, int32_t>> spans, prevSpans;
    int32_t bandTop = box.top;

    // Emits the spans shared by rows bandTop up to bandBottom as one rectangle each. Before the
    // first inked row prevSpans is empty, so nothing is emitted.
    auto flushBand = [&](int32_t bandBottom) {
        for (const auto& s : prevSpans)
            out.push_back({s.first, bandTop, s.second - s.first, bandBottom - bandTop});
    };

    for (int32_t y = box.top; y < box.bottom; ++y)
    {
        const double cy = y + 0.5;
        crossings.clear();
        // The range is half open, so a row centre that falls exactly on a vertex joining two
        // downward edges counts one of them, not both.
        for (const Edge& e : edges)
            if (cy >= e.y0 && cy < e.y1)
                crossings.push_back({e.x0 + (cy - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0), e.dir});
        std::sort(crossings.begin(), crossings.end());
        spans.clear();
        int winding = 0;
        for (size_t i = 0; i + 1 < crossings.size(); ++i)
        {
            winding += crossings[i].second;
            const bool inside = evenOdd ? (i % 2 == 0) : winding != 0;
            if (!inside)
                continue;
            // Pixel i is inside when its centre i + 0.5 lies in [xa, xb).
            const double xa = std::ceil(crossings[i].first - 0.5);
            // Crossings at 2.5 and 5.2 give 2 and 5, so pixels 2, 3 and 4 are in: centre 2.5
            // counts and centre 5.5 does not.
            const double xb = std::ceil(crossings[i + 1].first - 0.5);
            // Clamping while still in double keeps the conversion to int32_t within range for
            // far-off crossings.
            const int32_t l = int32_t(std::clamp<double>(xa, box.left, box.right));
            const int32_t r = int32_t(std::clamp<double>(xb, box.left, box.right));
            if (l >= r)
                continue;
            // Joins intervals that meet, as overlapping contours produce: crossings 1.2, 3.4, 6.1
            // and 8 with windings 1, 2, 1 give 1 to 3, 3 to 6 and 6 to 8, stored as the single
            // span 1 to 8. Split spans would also make equal rows compare as different.
            if (!spans.empty() && spans.back().second >= l)
                spans.back().second = std::max(spans.back().second, r);
            else
                spans.push_back({l, r});
        }
        if (spans != prevSpans)
        {
            flushBand(y);
            prevSpans.swap(spans);
            bandTop = y;
        }
    }
    flushBand(box.bottom);
    // One rectangle stays in plain form and needs no cairo object.
    if (out.size() == 1)
        single = fromCairo(out[0]);
    else if (out.size() > 1)
        handle = cairo_region_create_rectangles(out.data(), int(out.size()));
}

bool Region::op(const IRect& r, Op o)
{
    return op(Region(r), o);
}

bool Region::op(const Region& r, Op o)
{
    if (!handle && !r.handle)
        if (const std::optional<IRect> result = combineRects(single, r.single, o))
        {
            single = normalised(*result);
            return !single.isEmpty();
        }
    // This region must own a cairo object from here on, because the calls below change it in
    // place.
    if (!handle)
    {
        handle = backEndOf(single);
        single = {};
    }
    // Either borrowed from r or made for this call; only the latter is destroyed below.
    cairo_region_t* with = r.handle ? R(r.handle) : backEndOf(r.single);
    switch (o)
    {
    case Op::Union: cairo_region_union(R(handle), with); break;
    case Op::Intersect: cairo_region_intersect(R(handle), with); break;
    case Op::Difference: cairo_region_subtract(R(handle), with); break;
    }
    if (!r.handle)
        cairo_region_destroy(with);
    if (cairo_region_status(R(handle)) != CAIRO_STATUS_SUCCESS)
        setEmpty(); // out of memory: an empty region is the safe answer
    return !isEmpty();
}

bool Region::isEmpty() const { return handle ? cairo_region_is_empty(R(handle)) : single.isEmpty(); }

bool Region::isRect() const { return rectCount() == 1; }

IRect Region::bounds() const
{
    if (!handle)
        return single;
    // Gives the same all-zero rectangle for an empty cairo region as for an empty plain one.
    if (isEmpty())
        return {};
    cairo_rectangle_int_t e;
    cairo_region_get_extents(R(handle), &e);
    return fromCairo(e);
}

bool Region::contains(int32_t x, int32_t y) const
{
    return handle ? bool(cairo_region_contains_point(R(handle), x, y)) : single.contains(x, y);
}

bool Region::contains(const IRect& r) const
{
    if (r.isEmpty())
        return false;
    if (!handle)
        return r.left >= single.left && r.right <= single.right && r.top >= single.top && r.bottom <= single.bottom;
    const cairo_rectangle_int_t c = toCairo(r);
    // A partial overlap counts as not contained here, while intersects accepts it.
    return cairo_region_contains_rectangle(R(handle), &c) == CAIRO_REGION_OVERLAP_IN;
}

bool Region::intersects(const IRect& r) const
{
    if (r.isEmpty())
        return false;
    if (!handle)
        return single.intersects(r);
    const cairo_rectangle_int_t c = toCairo(r);
    return cairo_region_contains_rectangle(R(handle), &c) != CAIRO_REGION_OVERLAP_OUT;
}

void Region::translate(int32_t dx, int32_t dy)
{
    if (handle)
        cairo_region_translate(R(handle), dx, dy);
    else if (!single.isEmpty())
        single = {single.left + dx, single.top + dy, single.right + dx, single.bottom + dy};
}

int Region::rectCount() const
{
    if (!handle)
        return single.isEmpty() ? 0 : 1;
    return cairo_region_num_rectangles(R(handle));
}

// An index out of range gives an empty rectangle.
IRect Region::rect(int index) const
{
    if (index < 0 || index >= rectCount())
        return {};
    if (!handle)
        return single;
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(R(handle), index, &r);
    return fromCairo(r);
}

std::vector<IRect> Region::rects() const
{
    std::vector<IRect> out;
    const int n = rectCount();
    out.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        out.push_back(rect(i));
    return out;
}

Path Region::boundaryPath() const
{
    Path p;
    for (const IRect& r : rects())
        p.addRect(Rect::make(r));
    return p;
}

// Comparing lists in the mixed case lets a cairo region that has shrunk to one rectangle equal the
// same rectangle in plain form.
bool operator==(const Region& a, const Region& b)
{
    if (a.handle && b.handle)
        return cairo_region_equal(R(a.handle), R(b.handle));
    return a.rects() == b.rects(); // both banded the same way, one of them at most one rectangle
}

} // namespace corvid
