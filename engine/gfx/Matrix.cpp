/*
 * Builds, combines and inverts affine transforms and maps rectangles through them. The linear part
 * and the translation are handled together, and inversion works in double before narrowing back to
 * float. A transform that has no usable inverse is reported as an empty optional, so callers must
 * test the result of inverted() before using it.
 */
#include "engine/gfx/Matrix.h"

#include <numbers>

namespace corvid {

Matrix Matrix::makeRotate(float degrees)
{
    const double rad = double(degrees) * std::numbers::pi / 180.0;
    float s = float(std::sin(rad));
    float c = float(std::cos(rad));
    // Keep quarter turns exact so pixel-aligned drawing stays aligned.
    if (std::abs(s) < 1e-7f)
        s = 0;
    // The cosine of 90 degrees comes out near 6e-17, not 0; cleared, the result is exactly {0, -1,
    // 0, 1, 0, 0}.
    if (std::abs(c) < 1e-7f)
        c = 0;
    return {c, -s, 0, s, c, 0};
}

bool Matrix::isFinite() const
{
    return std::isfinite(scaleX) && std::isfinite(skewX) && std::isfinite(transX) && std::isfinite(skewY) &&
           std::isfinite(scaleY) && std::isfinite(transY);
}

std::optional<Matrix> Matrix::inverted() const
{
    if (!isFinite())
        return std::nullopt;
    // In float, two scales of 1e-30 would multiply to zero; in double they give 1e-60 and stay
    // invertible.
    const double det = double(scaleX) * scaleY - double(skewX) * skewY;
    if (det == 0 || !std::isfinite(det) || !std::isfinite(1.0 / det))
        return std::nullopt;
    const double inv = 1.0 / det;
    Matrix m;
    m.scaleX = float(scaleY * inv);
    m.skewX = float(-skewX * inv);
    m.skewY = float(-skewY * inv);
    m.scaleY = float(scaleX * inv);
    // Undoes the translation through the inverted linear part: scale 2 with offset 10 gives scale
    // 0.5 and offset -5.
    m.transX = float((double(skewX) * transY - double(scaleY) * transX) * inv);
    m.transY = float((double(skewY) * transX - double(scaleX) * transY) * inv);
    // Narrowing can still overflow: a scale of 1e-40 would need 1e40.
    if (!m.isFinite())
        return std::nullopt;
    return m;
}

Rect Matrix::mapRect(const Rect& r) const
{
    const Point p[4] = {mapPoint({r.left, r.top}), mapPoint({r.right, r.top}), mapPoint({r.right, r.bottom}),
                        mapPoint({r.left, r.bottom})};
    Rect out{p[0].x, p[0].y, p[0].x, p[0].y};
    for (const Point& q : p)
    {
        out.left = std::min(out.left, q.x);
        out.top = std::min(out.top, q.y);
        out.right = std::max(out.right, q.x);
        out.bottom = std::max(out.bottom, q.y);
    }
    return out;
}

Matrix operator*(const Matrix& a, const Matrix& b)
{
    Matrix m;
    m.scaleX = a.scaleX * b.scaleX + a.skewX * b.skewY;
    m.skewX = a.scaleX * b.skewX + a.skewX * b.scaleY;
    m.transX = a.scaleX * b.transX + a.skewX * b.transY + a.transX;
    m.skewY = a.skewY * b.scaleX + a.scaleY * b.skewY;
    m.scaleY = a.skewY * b.skewX + a.scaleY * b.scaleY;
    m.transY = a.skewY * b.transX + a.scaleY * b.transY + a.transY;
    return m;
}

} // namespace corvid
