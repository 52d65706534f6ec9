/*
 * Rounds float rectangles out to whole pixels and builds rounded rectangles whose radii fit their
 * bounds. The simpler builders here expand their arguments to an (x, y) pair per corner.
 * makeRectXYRadii then does the checking and scaling for them, so a new rule for radii belongs
 * there.
 */
#include "engine/gfx/Geometry.h"

#include <limits>

namespace corvid {

namespace {

int32_t clampToInt(double v)
{
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    // std::clamp passes NaN through, and converting NaN to an integer is undefined.
    if (std::isnan(v))
        return 0;
    // Clamped while still a double, as converting an out-of-range value is undefined: 3e9 becomes
    // 2147483647.
    return int32_t(std::clamp(v, lo, hi));
}

} // namespace

IRect Rect::roundOut() const
{
    return {clampToInt(std::floor(double(left))), clampToInt(std::floor(double(top))),
            clampToInt(std::ceil(double(right))), clampToInt(std::ceil(double(bottom)))};
}

RoundRect RoundRect::makeRectXY(const Rect& r, float rx, float ry)
{
    return makeRectXYRadii(r, std::array<Point, 4>{Point{rx, ry}, Point{rx, ry}, Point{rx, ry}, Point{rx, ry}});
}

RoundRect RoundRect::makeRectRadii(const Rect& r, const std::array<float, 4>& radii)
{
    return makeRectXYRadii(r, std::array<Point, 4>{Point{radii[0], radii[0]}, Point{radii[1], radii[1]},
                                                 Point{radii[2], radii[2]}, Point{radii[3], radii[3]}});
}

RoundRect RoundRect::makeRectXYRadii(const Rect& r, const std::array<Point, 4>& radii)
{
    RoundRect rr;
    rr.bounds = r.sorted();
    // Such bounds are kept, sorted, with every corner left square.
    if (!rr.bounds.isFinite() || rr.bounds.isEmpty())
        return rr;
    for (size_t i = 0; i < 4; ++i)
    {
        Point p = radii[i];
        // Written as !(p.x > 0) so that NaN fails too.
        if (!(p.x > 0) || !(p.y > 0) || !std::isfinite(p.x) || !std::isfinite(p.y))
            p = {0, 0}; // a corner with a zero radius on either axis is square
        rr.cornerRadii[i] = p;
    }
    const float w = rr.bounds.width();
    const float h = rr.bounds.height();
    const auto& c = rr.cornerRadii;
    double scale = 1.0;
    // An edge of 100 with radii 80 and 120 gives 100 / 200 = 0.5; the smallest factor of the four
    // edges is kept.
    auto fit = [&](double limit, double a, double b) {
        if (a + b > limit)
            scale = std::min(scale, limit / (a + b));
    };
    fit(w, c[UpperLeft].x, c[UpperRight].x);
    fit(w, c[LowerLeft].x, c[LowerRight].x);
    fit(h, c[UpperLeft].y, c[LowerLeft].y);
    fit(h, c[UpperRight].y, c[LowerRight].y);
    if (scale < 1.0)
        for (auto& p : rr.cornerRadii)
            p = {float(p.x * scale), float(p.y * scale)};
    return rr;
}

bool RoundRect::isRect() const
{
    return std::all_of(cornerRadii.begin(), cornerRadii.end(), [](Point p) { return p.x == 0 && p.y == 0; });
}

} // namespace corvid
