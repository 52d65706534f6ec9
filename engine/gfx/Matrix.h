#pragma once

#include "engine/gfx/Geometry.h"

#include <optional>

namespace corvid {

// Affine 2D transform: x' = scaleX·x + skewX·y + transX, y' = skewY·x + scaleY·y + transY.
struct Matrix
{
    float scaleX = 1;
    float skewX = 0;
    float transX = 0;
    float skewY = 0;
    float scaleY = 1;
    float transY = 0;

    static Matrix makeTranslate(float dx, float dy) { return {1, 0, dx, 0, 1, dy}; }
    static Matrix makeScale(float sx, float sy) { return {sx, 0, 0, 0, sy, 0}; }
    // Degrees, clockwise with y pointing down.
    static Matrix makeRotate(float degrees);

    bool isIdentity() const { return *this == Matrix{}; }
    bool isTranslate() const { return scaleX == 1 && skewX == 0 && skewY == 0 && scaleY == 1; }
    bool isFinite() const;
    // Empty when the matrix cannot be inverted (zero scale, or not finite).
    std::optional<Matrix> inverted() const;

    Point mapPoint(Point p) const
    {
        return {scaleX * p.x + skewX * p.y + transX, skewY * p.x + scaleY * p.y + transY};
    }
    // Bounding box of the four mapped corners.
    Rect mapRect(const Rect& r) const;

    // a * b applies b first, then a.
    friend Matrix operator*(const Matrix& a, const Matrix& b);
    friend bool operator==(const Matrix&, const Matrix&) = default;
};

} // namespace corvid
