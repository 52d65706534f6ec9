/*
 * Records outlines as two parallel lists, the verbs and the points they consume: one for a move or
 * line, two for a quad, three for a cubic, none for a close. Rectangles, ovals and arcs are all
 * reduced to these verbs. needsMove and lastMove carry the contour state between calls, so that
 * drawing after a finished contour first inserts a move to where that contour began. Bounds,
 * finiteness and transforms then work on the points alone.
 */
#include "engine/gfx/Path.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace corvid {

namespace {

// Appends with the growth out of line: a graph's path takes a line per sample, and with the
// growth inlined every append saved and restored six registers.
template <typename T>
[[gnu::noinline, gnu::cold]] void appendGrowing(std::vector<T>& list, T value)
{
    list.push_back(value);
}

template <typename T>
inline void append(std::vector<T>& list, T value)
{
    if (list.size() == list.capacity()) [[unlikely]]
        appendGrowing(list, value);
    else
        list.push_back(value);
}

} // namespace

// Has to run before a line or curve verb is appended, so that the verb has a starting point. After
// moveTo(5, 5), a line and a close, another lineTo first gets a move to (5, 5); on an empty path
// the move goes to the origin.
void Path::ensureMove()
{
    if (needsMove)
    {
        // A drawing verb after close (or at the start) continues from the last contour's start.
        const Point p = points.empty() ? Point{} : lastMove;
        verbs.push_back(Verb::Move);
        points.push_back(p);
        lastMove = p;
        needsMove = false;
    }
}

Path& Path::moveTo(float x, float y)
{
    append(verbs, Verb::Move);
    append(points, Point{x, y});
    lastMove = {x, y};
    needsMove = false;
    return *this;
}

Path& Path::lineTo(float x, float y)
{
    ensureMove();
    append(verbs, Verb::Line);
    append(points, Point{x, y});
    return *this;
}

Path& Path::quadTo(float x1, float y1, float x2, float y2)
{
    ensureMove();
    verbs.push_back(Verb::Quad);
    points.push_back({x1, y1});
    points.push_back({x2, y2});
    return *this;
}

Path& Path::cubicTo(float x1, float y1, float x2, float y2, float x3, float y3)
{
    ensureMove();
    verbs.push_back(Verb::Cubic);
    points.push_back({x1, y1});
    points.push_back({x2, y2});
    points.push_back({x3, y3});
    return *this;
}

Path& Path::close()
{
    // A second close in a row, or one on an empty path, adds nothing. lastMove is left alone
    // because ensureMove needs it for whatever follows.
    if (!verbs.empty() && verbs.back() != Verb::Close)
    {
        verbs.push_back(Verb::Close);
        needsMove = true;
    }
    return *this;
}

Path& Path::addRect(const Rect& r)
{
    // The edges are used as given, so a rectangle with only left and right swapped winds the other
    // way.
    moveTo(r.left, r.top);
    lineTo(r.right, r.top);
    lineTo(r.right, r.bottom);
    lineTo(r.left, r.bottom);
    return close();
}

Path& Path::addRoundRect(const RoundRect& rr)
{
    if (rr.isRect())
        return addRect(rr.rect());
    const Rect& r = rr.rect();
    // Quarter ellipse as one cubic: control points at kappa of the radius.
    constexpr float k = 0.5522847498f;
    const Point ul = rr.radii(RoundRect::UpperLeft);
    const Point ur = rr.radii(RoundRect::UpperRight);
    const Point lr = rr.radii(RoundRect::LowerRight);
    const Point ll = rr.radii(RoundRect::LowerLeft);
    // Starts just past the upper left corner, and each line runs to where the next corner begins.
    // With a radius of 10, each control point lies about 5.52 from its end of the curve, towards
    // the corner.
    moveTo(r.left + ul.x, r.top);
    lineTo(r.right - ur.x, r.top);
    if (ur.x > 0)
        cubicTo(r.right - ur.x + ur.x * k, r.top, r.right, r.top + ur.y - ur.y * k, r.right, r.top + ur.y);
    lineTo(r.right, r.bottom - lr.y);
    if (lr.x > 0)
        cubicTo(r.right, r.bottom - lr.y + lr.y * k, r.right - lr.x + lr.x * k, r.bottom, r.right - lr.x, r.bottom);
    lineTo(r.left + ll.x, r.bottom);
    if (ll.x > 0)
        cubicTo(r.left + ll.x - ll.x * k, r.bottom, r.left, r.bottom - ll.y + ll.y * k, r.left, r.bottom - ll.y);
    lineTo(r.left, r.top + ul.y);
    if (ul.x > 0)
        cubicTo(r.left, r.top + ul.y - ul.y * k, r.left + ul.x - ul.x * k, r.top, r.left + ul.x, r.top);
    return close();
}

Path& Path::addOval(const Rect& oval)
{
    appendArc(oval.sorted(), 0, 360, true);
    return close();
}

Path& Path::addCircle(float cx, float cy, float radius)
{
    if (radius > 0)
        addOval({cx - radius, cy - radius, cx + radius, cy + radius});
    return *this;
}

Path& Path::addArc(const Rect& oval, float startDegrees, float sweepDegrees)
{
    // A full turn or more becomes a closed oval, which ignores the start angle.
    if (std::abs(sweepDegrees) >= 360.0f)
        return addOval(oval);
    appendArc(oval.sorted(), startDegrees, sweepDegrees, true);
    // The arc stays open, but a following line starts a new contour at the arc's first point
    // instead of running on from its end.
    needsMove = true;
    return *this;
}

Path& Path::arcTo(const Rect& oval, float startDegrees, float sweepDegrees, bool forceMoveTo)
{
    // With no open contour the arc has to begin with a move; a line would make ensureMove add a
    // stray segment from the previous contour's start.
    appendArc(oval.sorted(), startDegrees, sweepDegrees, forceMoveTo || verbs.empty() || needsMove);
    return *this;
}

void Path::appendArc(const Rect& oval, float startDegrees, float sweepDegrees, bool moveFirst)
{
    const double cx = oval.centerX();
    const double cy = oval.centerY();
    const double rx = oval.width() * 0.5;
    const double ry = oval.height() * 0.5;
    const double start = double(startDegrees) * std::numbers::pi / 180.0;
    double sweep = double(std::clamp(sweepDegrees, -360.0f, 360.0f)) * std::numbers::pi / 180.0;
    // An infinite sweep was already clamped to a full turn, but NaN gets through, and converting
    // it to an int segment count would be undefined.
    if (!std::isfinite(start) || !std::isfinite(sweep))
        sweep = 0;
    auto at = [&](double a) { return Point{float(cx + rx * std::cos(a)), float(cy + ry * std::sin(a))}; };
    const Point p0 = at(start);
    if (moveFirst)
        moveTo(p0.x, p0.y);
    else
        lineTo(p0.x, p0.y);
    // At most a quarter turn per cubic keeps the error far below a pixel.
    const int segments = std::max(1, int(std::ceil(std::abs(sweep) / (std::numbers::pi / 2) - 1e-9)));
    // The 1e-9 subtracted above keeps a quarter turn at one segment when rounding puts its ratio
    // just over 1. A sweep of 100 degrees gives two steps of 50.
    const double step = sweep / segments;
    // Handle length as a fraction of the radius: a quarter turn gives 4/3 · tan(22.5°), about
    // 0.5523, matching addRoundRect. A negative sweep makes it negative, which turns the handles
    // to face the direction of travel.
    const double k = 4.0 / 3.0 * std::tan(step / 4.0);
    double a = start;
    for (int i = 0; i < segments; ++i)
    {
        const double b = a + step;
        const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
        cubicTo(float(cx + rx * (ca - k * sa)), float(cy + ry * (sa + k * ca)), float(cx + rx * (cb + k * sb)),
                float(cy + ry * (sb - k * cb)), float(cx + rx * cb), float(cy + ry * sb));
        a = b;
    }
}

Path& Path::addPath(const Path& other)
{
    verbs.insert(verbs.end(), other.verbs.begin(), other.verbs.end());
    points.insert(points.end(), other.points.begin(), other.points.end());
    needsMove = other.needsMove;
    lastMove = other.lastMove;
    return *this;
}

bool Path::isFinite() const
{
    // A coordinate is not finite when its exponent bits are all set: adding one to them
    // carries into the sign bit. Gathered over all points without a branch, which long
    // graphs pass through on every draw.
    uint32_t carried = 0;
    for (const Point& p : points) {
        uint32_t x, y;
        std::memcpy(&x, &p.x, 4);
        std::memcpy(&y, &p.y, 4);
        // 1.0f is 0x3F800000 and becomes 0x40000000, leaving the top bit clear; infinity,
        // 0x7F800000, becomes 0x80000000. Masking first removes the sign, so negative values do
        // not set that bit.
        carried |= ((x & 0x7F800000u) + 0x00800000u) | ((y & 0x7F800000u) + 0x00800000u);
    }
    return (carried & 0x80000000u) == 0;
}

Rect Path::bounds() const
{
    if (points.empty())
        return {};
    // Control points count too, so the box can exceed the drawn curve: a quad from (0, 0) through
    // (5, 10) to (10, 0) reports a bottom of 10 though it only reaches 5.
    Rect r{points[0].x, points[0].y, points[0].x, points[0].y};
    for (const Point& p : points)
    {
        r.left = std::min(r.left, p.x);
        r.top = std::min(r.top, p.y);
        r.right = std::max(r.right, p.x);
        r.bottom = std::max(r.bottom, p.y);
    }
    return r;
}

Path Path::transformed(const Matrix& m) const
{
    Path out = *this;
    for (Point& p : out.points)
        p = m.mapPoint(p);
    // Must move with the points, or a verb added after a close would continue from the
    // untransformed start.
    out.lastMove = m.mapPoint(lastMove);
    return out;
}

void Path::reset()
{
    verbs.clear();
    points.clear();
    needsMove = true;
    lastMove = {};
}

} // namespace corvid
