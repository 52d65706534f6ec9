#pragma once

#include "engine/gfx/Geometry.h"
#include "engine/gfx/Matrix.h"

#include <cstdint>
#include <vector>

namespace corvid {

// A sequence of contours made of lines and Bézier curves, with its fill rule.
// Arcs and ovals are stored as cubic curves.
class Path
{
public:
    enum class FillType : uint8_t { Winding, EvenOdd };
    enum class Verb : uint8_t { Move, Line, Quad, Cubic, Close };

    Path() = default;

    Path& moveTo(float x, float y);
    Path& lineTo(float x, float y);
    Path& quadTo(float x1, float y1, float x2, float y2);
    Path& cubicTo(float x1, float y1, float x2, float y2, float x3, float y3);
    Path& close();

    Path& addRect(const Rect& r);
    Path& addRoundRect(const RoundRect& rr);
    Path& addOval(const Rect& oval);
    Path& addCircle(float cx, float cy, float radius);
    // Appends an arc of the oval as a new contour; angles in degrees, 0 at three
    // o'clock, clockwise positive. A sweep of 360 or more adds the whole oval.
    Path& addArc(const Rect& oval, float startDegrees, float sweepDegrees);
    // Continues the current contour with a line to the arc's start, then the
    // arc; with forceMoveTo (or on an empty path) the arc starts a new contour.
    Path& arcTo(const Rect& oval, float startDegrees, float sweepDegrees, bool forceMoveTo);
    Path& addPath(const Path& other);

    void setFillType(FillType t) { fill = t; }
    FillType fillType() const { return fill; }

    bool isEmpty() const { return verbs.empty(); }
    size_t countPoints() const { return points.size(); }
    // Every coordinate is a finite number; paths that are not are never drawn.
    bool isFinite() const;
    // Bounding box of all points, control points included.
    Rect bounds() const;
    Path transformed(const Matrix& m) const;
    Path offset(float dx, float dy) const { return transformed(Matrix::makeTranslate(dx, dy)); }
    void reset();

    const std::vector<Verb>& verbList() const { return verbs; }
    const std::vector<Point>& pointList() const { return points; }

private:
    void ensureMove();
    void appendArc(const Rect& oval, float startDegrees, float sweepDegrees, bool moveFirst);

    std::vector<Verb> verbs;
    std::vector<Point> points;
    FillType fill = FillType::Winding;
    bool needsMove = true;
    Point lastMove;
};

} // namespace corvid
