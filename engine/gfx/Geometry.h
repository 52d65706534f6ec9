#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace corvid {

struct Point
{
    float x = 0;
    float y = 0;

    friend bool operator==(const Point&, const Point&) = default;
};

// Integer rectangle of pixels, left and top inclusive, right and bottom exclusive.
struct IRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    static IRect makeXYWH(int32_t x, int32_t y, int32_t w, int32_t h) { return {x, y, x + w, y + h}; }
    static IRect makeWH(int32_t w, int32_t h) { return {0, 0, w, h}; }

    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    bool isEmpty() const { return left >= right || top >= bottom; }
    bool contains(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool intersects(const IRect& o) const
    {
        return !isEmpty() && !o.isEmpty() && left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
    // Empty (all zero) when they do not overlap.
    IRect intersected(const IRect& o) const
    {
        if (!intersects(o))
            return {};
        return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
    }

    friend bool operator==(const IRect&, const IRect&) = default;
};

struct Rect
{
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;

    static Rect makeXYWH(float x, float y, float w, float h) { return {x, y, x + w, y + h}; }
    static Rect makeWH(float w, float h) { return {0, 0, w, h}; }
    static Rect make(const IRect& r)
    {
        return {float(r.left), float(r.top), float(r.right), float(r.bottom)};
    }

    float width() const { return right - left; }
    float height() const { return bottom - top; }
    float centerX() const { return (left + right) * 0.5f; }
    float centerY() const { return (top + bottom) * 0.5f; }
    // Not positive in both directions, or not finite.
    bool isEmpty() const { return !(left < right && top < bottom); }
    bool isFinite() const
    {
        return std::isfinite(left) && std::isfinite(top) && std::isfinite(right) && std::isfinite(bottom);
    }
    Rect sorted() const
    {
        return {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    }
    Rect offset(float dx, float dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    Rect inset(float dx, float dy) const { return {left + dx, top + dy, right - dx, bottom - dy}; }
    bool contains(float x, float y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool intersects(const Rect& o) const
    {
        return left < o.right && o.left < right && top < o.bottom && o.top < bottom && !isEmpty() && !o.isEmpty();
    }
    // An empty rectangle changes nothing; an empty receiver takes the other.
    Rect united(const Rect& o) const
    {
        if (o.isEmpty())
            return *this;
        if (isEmpty())
            return o;
        return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
    }
    // Left and top rounded down, right and bottom up.
    IRect roundOut() const;

    friend bool operator==(const Rect&, const Rect&) = default;
};

// Rectangle with an elliptic radius pair (x, y) per corner, in the order
// upper-left, upper-right, lower-right, lower-left. Radii that do not fit are
// scaled down together, as one factor for all corners, so the shape stays a
// rounded rectangle.
class RoundRect
{
public:
    enum Corner { UpperLeft = 0, UpperRight = 1, LowerRight = 2, LowerLeft = 3 };

    RoundRect() = default;
    static RoundRect makeRect(const Rect& r) { return makeRectXY(r, 0, 0); }
    static RoundRect makeRectXY(const Rect& r, float rx, float ry);
    static RoundRect makeOval(const Rect& r) { return makeRectXY(r, r.width() * 0.5f, r.height() * 0.5f); }
    // Each corner's radius used for x and y.
    static RoundRect makeRectRadii(const Rect& r, const std::array<float, 4>& radii);
    static RoundRect makeRectXYRadii(const Rect& r, const std::array<Point, 4>& radii);

    const Rect& rect() const { return bounds; }
    Point radii(Corner c) const { return cornerRadii[c]; }
    // No corner has a radius.
    bool isRect() const;

private:
    Rect bounds;
    std::array<Point, 4> cornerRadii{};
};

} // namespace corvid
