#include "engine/gfx/CoverageFill.h"
#include "engine/gfx/ThinStrokes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

namespace corvid::gfxdetail {

namespace {

// Device coordinates kept well inside what the sums below hold.
constexpr double thinCoordinateLimit = double(1 << 22);
// The outline is rasterised and laid on in bands this many pixel columns wide, each only as
// high as the rows its stretch of the outline reaches: a thin curve across a wide plot touches
// a small part of its bounds.
constexpr int bandColumns = 64;
// Coverage is summed in whole units of 2^-16 of a pixel's area; every place is on the 1/256
// pixel grid, so a piece's height in units is a whole number and sums do not depend on order.
constexpr double coverUnit = 65536.0;

struct ThinPoint
{
    double x, y;
};

// The nearest whole number to v, |v| < 2^40, halves rounded up.
inline int64_t nearestWhole(double v)
{
    constexpr double offset = 1099511627776.0; // 2^40
    return int64_t(v + 0.5 + offset) - int64_t(offset);
}

inline double onGrid(double v) { return double(nearestWhole(v * 256.0)) / 256.0; }

struct ThinRasterizer
{
    std::vector<ThinPoint> line;
    std::vector<ThinPoint> left, right; // the outline's two sides, both along the line
    // Where each point of the line starts on either side (one past the end for the last).
    std::vector<size_t> leftAt, rightAt;
    std::vector<ThinPoint> stretch; // one band's closed outline
    std::vector<int32_t> cells;     // a band's sums, zero outside a draw
    std::vector<int> touchedFrom, touchedTo; // per row of a band, the cells written
    std::vector<unsigned char> coverage;
};

ThinRasterizer& thinRasterizer()
{
    thread_local ThinRasterizer r;
    return r;
}

// A band's sums: per row, each cell holds what a piece of edge adds to its own pixel and
// passes on to the pixels right of it, so that the running sum along the row is the signed
// area covered (the rasterizer of font renderers, in whole units).
struct BandCells
{
    int left, right, top, bottom; // device columns [left, right), rows [top, bottom)
    int32_t* cells;               // (right - left + 1) per row
    int* touchedFrom;             // per row, the first and last cell written
    int* touchedTo;

    void touch(int row, int from, int to) const
    {
        touchedFrom[row - top] = std::min(touchedFrom[row - top], from);
        touchedTo[row - top] = std::max(touchedTo[row - top], to);
    }

    int width() const { return right - left + 1; }

    // Adds a piece within one pixel row, from (xa, ya) to (xb, yb), all on the grid.
    void addInRow(int row, double xa, double ya, double xb, double yb) const
    {
        const double dy = yb - ya;
        if (dy == 0)
            return;
        int32_t* rowCells = cells + size_t(row - top) * size_t(width());
        const double lo = std::min(xa, xb), hi = std::max(xa, xb);
        if (hi <= left) {
            rowCells[0] += int32_t(dy * coverUnit); // all of it passes on into the band
            touch(row, 0, 0);
            return;
        }
        if (lo >= right)
            return;
        // Cut at the column edges; each part adds its height, split at its middle.
        const double slope = xb != xa ? (yb - ya) / (xb - xa) : 0.0;
        const auto yAt = [&](double x) { return x == xa ? ya : x == xb ? yb : onGrid(ya + (x - xa) * slope); };
        const bool rightwards = xb >= xa;
        double x0 = lo;
        if (x0 < left) {
            const double y0 = yAt(lo), y1 = yAt(double(left));
            rowCells[0] += int32_t((rightwards ? y1 - y0 : y0 - y1) * coverUnit);
            touch(row, 0, 0);
            x0 = left;
        }
        if (lo == hi) {
            const int c = int(std::floor(lo));
            const auto whole = int32_t(dy * coverUnit);
            const auto passed = int32_t(nearestWhole(dy * (lo - c) * coverUnit));
            rowCells[c - left] += whole - passed;
            rowCells[c - left + 1] += passed;
            touch(row, c - left, c - left + 1);
            return;
        }
        const int firstCell = int(std::floor(x0)) - left;
        int lastCell = firstCell;
        // Each column's end is the next one's start: its place on the line is worked out once.
        double y0 = yAt(x0);
        while (x0 < hi && x0 < right) {
            const int c = int(std::floor(x0));
            const double x1 = std::min(hi, double(c + 1));
            const double y1 = yAt(x1);
            const double h = rightwards ? y1 - y0 : y0 - y1;
            const auto whole = int32_t(h * coverUnit);
            const auto passed = int32_t(nearestWhole(h * (0.5 * (x0 + x1) - c) * coverUnit));
            rowCells[c - left] += whole - passed;
            rowCells[c - left + 1] += passed;
            lastCell = c - left + 1;
            x0 = x1;
            y0 = y1;
        }
        touch(row, firstCell, lastCell);
    }

    // Adds an edge, cut at the pixel rows.
    void addEdge(const ThinPoint& a, const ThinPoint& b) const
    {
        if (a.y == b.y)
            return;
        const double yLo = std::max(std::min(a.y, b.y), double(top));
        const double yHi = std::min(std::max(a.y, b.y), double(bottom));
        if (yLo >= yHi)
            return;
        const double inverse = (b.x - a.x) / (b.y - a.y);
        const auto xAt = [&](double y) { return y == a.y ? a.x : y == b.y ? b.x : onGrid(a.x + (y - a.y) * inverse); };
        const bool downwards = b.y > a.y;
        // A row's lower end is the next row's upper one: its place on the edge is worked out once.
        double xEnd = 0, yEnd = -HUGE_VAL;
        for (int row = int(std::floor(yLo)); row < bottom && double(row) < yHi; ++row) {
            const double y0 = std::max(yLo, double(row)), y1 = std::min(yHi, double(row + 1));
            if (y0 >= y1)
                continue;
            const double x0 = y0 == yEnd ? xEnd : xAt(y0), x1 = xAt(y1);
            xEnd = x1;
            yEnd = y1;
            if (downwards)
                addInRow(row, x0, y0, x1, y1);
            else
                addInRow(row, x1, y1, x0, y0);
        }
    }
};

// The path as device points when it is one open contour of straight lines running left to
// right (never back along x); points that repeat the one before are left out (a segment of no
// length has no sides).
bool openPolyline(const Path& path, const Matrix& m, std::vector<ThinPoint>& out)
{
    const auto& verbs = path.verbList();
    const auto& pts = path.pointList();
    if (verbs.size() < 2 || verbs.size() != pts.size() || verbs.front() != Path::Verb::Move)
        return false;
    out.clear();
    for (size_t i = 0; i < verbs.size(); ++i) {
        if (i > 0 && verbs[i] != Path::Verb::Line)
            return false;
        const ThinPoint p{double(m.scaleX) * pts[i].x + m.transX, double(m.scaleY) * pts[i].y + m.transY};
        if (!(std::fabs(p.x) < thinCoordinateLimit && std::fabs(p.y) < thinCoordinateLimit))
            return false;
        if (!out.empty() && p.x < out.back().x)
            return false;
        if (out.empty() || p.x != out.back().x || p.y != out.back().y)
            out.push_back(p);
    }
    return true;
}

// Both sides of the pen's outline along the line, `half` to either side: at each join the
// outer side takes the mitre's point (or the bevel's two corners past the limit), the inner
// side the point where its two edges cross, or, where that point lies beyond half of either
// segment, the two edges' ends and the join's own point between them.
void outlineSides(ThinRasterizer& r, double half, float miterLimit)
{
    const std::vector<ThinPoint>& p = r.line;
    const size_t n = p.size();
    r.left.clear();
    r.right.clear();
    r.leftAt.assign(n + 1, 0);
    r.rightAt.assign(n + 1, 0);
    ThinPoint previousNormal{0, 0}, previousDirection{0, 0};
    double previousLength = 0;
    for (size_t i = 0; i + 1 < n; ++i) {
        const double dx = p[i + 1].x - p[i].x, dy = p[i + 1].y - p[i].y, length = std::hypot(dx, dy);
        const ThinPoint d{dx / length, dy / length};
        const ThinPoint nrm{-d.y * half, d.x * half};
        r.leftAt[i] = r.left.size();
        r.rightAt[i] = r.right.size();
        if (i == 0) {
            r.left.push_back({p[0].x + nrm.x, p[0].y + nrm.y});
            r.right.push_back({p[0].x - nrm.x, p[0].y - nrm.y});
        } else {
            const ThinPoint& a = previousNormal;
            const double cosine = previousDirection.x * d.x + previousDirection.y * d.y;
            // Along the last segment, how far the new normal points: its sign tells the sides apart.
            const double ahead = nrm.x * previousDirection.x + nrm.y * previousDirection.y;
            const ThinPoint c = p[i];
            for (const double side : {1.0, -1.0}) {
                std::vector<ThinPoint>& edge = side > 0 ? r.left : r.right;
                const ThinPoint before{c.x + side * a.x, c.y + side * a.y};
                const ThinPoint after{c.x + side * nrm.x, c.y + side * nrm.y};
                if (ahead == 0 && cosine > 0) {
                    edge.push_back(before); // straight on: the two edges are one
                    continue;
                }
                const bool outer = side * ahead > 0;
                const double sum = 1.0 + cosine;
                const ThinPoint crossing{c.x + side * (a.x + nrm.x) / sum, c.y + side * (a.y + nrm.y) / sum};
                if (outer) {
                    if (2.0 <= double(miterLimit) * double(miterLimit) * sum)
                        edge.push_back(crossing);
                    else {
                        edge.push_back(before);
                        edge.push_back(after);
                    }
                } else {
                    // How far back along either segment the inner edges cross: h·tan(θ/2).
                    const double back = sum > 1e-12 ? std::fabs(ahead) / sum : HUGE_VAL;
                    if (back <= 0.5 * std::min(previousLength, length))
                        edge.push_back(crossing);
                    else {
                        edge.push_back(before);
                        edge.push_back(c);
                        edge.push_back(after);
                    }
                }
            }
        }
        previousNormal = nrm;
        previousDirection = d;
        previousLength = length;
    }
    r.leftAt[n - 1] = r.left.size();
    r.rightAt[n - 1] = r.right.size();
    const ThinPoint& last = p[n - 1];
    r.left.push_back({last.x + previousNormal.x, last.y + previousNormal.y});
    r.right.push_back({last.x - previousNormal.x, last.y - previousNormal.y});
    r.leftAt[n] = r.left.size();
    r.rightAt[n] = r.right.size();
}

} // namespace

bool strokeThinPolyline(cairo_t* cr, const Path& path, const Matrix& matrix, float width, float miterLimit)
{
    ThinRasterizer& r = thinRasterizer();
    if (!(width > 0) || matrix.skewX != 0 || matrix.skewY != 0 || matrix.scaleX == 0
        || std::fabs(matrix.scaleX) != std::fabs(matrix.scaleY) || !openPolyline(path, matrix, r.line))
        return false;
    if (r.line.size() < 2)
        return true; // no segment with a length: butt ends draw nothing
    const double half = 0.5 * double(width) * std::fabs(double(matrix.scaleX));
    outlineSides(r, half, miterLimit);
    for (auto* side : {&r.left, &r.right})
        for (ThinPoint& q : *side)
            q = {onGrid(q.x), onGrid(q.y)};

    double x0 = r.left.front().x, x1 = x0, y0 = r.left.front().y, y1 = y0;
    for (const auto* side : {&r.left, &r.right})
        for (const ThinPoint& q : *side) {
            x0 = std::min(x0, q.x);
            x1 = std::max(x1, q.x);
            y0 = std::min(y0, q.y);
            y1 = std::max(y1, q.y);
        }
    cairo_identity_matrix(cr);
    double clipLeft, clipTop, clipRight, clipBottom;
    cairo_clip_extents(cr, &clipLeft, &clipTop, &clipRight, &clipBottom);
    const int left = int(std::max(std::floor(x0), std::floor(clipLeft)));
    const int top = int(std::max(std::floor(y0), std::floor(clipTop)));
    const int right = int(std::min(std::ceil(x1), std::ceil(clipRight)));
    const int bottom = int(std::min(std::ceil(y1), std::ceil(clipBottom)));
    if (left >= right || top >= bottom)
        return true;

    // Each band is rasterised alone from the stretch of the outline that can reach it: the
    // line's points from a pen's reach left of the band to a pen's reach right of it, the left
    // side forwards and the right side back, closed across the line at both ends. The closing
    // edges lie outside the band, and what the whole outline has beyond them is closed too:
    // across any row it adds nothing. So each band's pixels are those of the whole outline.
    // A plain colour is laid on here; anything else through the back end.
    SolidCover solid;
    const bool direct = prepareSolidCover(cr, solid);
    // An open ink note gets each band's inked rows (finer parts cost more in clips and regions
    // than they spare in pixels).
    InkNote* const note = InkNote::current();
    const double reach = half * std::max(1.0, double(miterLimit)) + 2;
    const std::vector<ThinPoint>& p = r.line;
    const size_t n = p.size();
    for (int bandLeft = left; bandLeft < right; bandLeft += bandColumns) {
        const int bandRight = std::min(bandLeft + bandColumns, right);
        const double from = double(bandLeft) - reach, to = double(bandRight) + reach;
        const auto firstAfter =
            std::lower_bound(p.begin(), p.end(), from, [](const ThinPoint& q, double x) { return q.x < x; });
        const size_t a = firstAfter == p.begin() ? 0 : size_t(firstAfter - p.begin()) - 1;
        const auto pastEnd =
            std::upper_bound(p.begin(), p.end(), to, [](double x, const ThinPoint& q) { return x < q.x; });
        const size_t e = std::min(size_t(pastEnd - p.begin()), n - 1);
        r.stretch.assign(r.left.begin() + ptrdiff_t(r.leftAt[a]), r.left.begin() + ptrdiff_t(r.leftAt[e + 1]));
        r.stretch.insert(r.stretch.end(), std::make_reverse_iterator(r.right.begin() + ptrdiff_t(r.rightAt[e + 1])),
                         std::make_reverse_iterator(r.right.begin() + ptrdiff_t(r.rightAt[a])));
        double low = r.stretch.front().y, high = low;
        for (const ThinPoint& q : r.stretch) {
            low = std::min(low, q.y);
            high = std::max(high, q.y);
        }
        const int rowTop = std::max(top, int(std::floor(low))), rowBottom = std::min(bottom, int(std::ceil(high)));
        if (rowTop >= rowBottom)
            continue;
        const BandCells band{bandLeft, bandRight, rowTop, rowBottom, nullptr, nullptr, nullptr};
        const size_t cellCount = size_t(band.width()) * size_t(rowBottom - rowTop);
        if (r.cells.size() < cellCount)
            r.cells.resize(cellCount, 0);
        BandCells cells = band;
        cells.cells = r.cells.data();
        const int bandWidth = bandRight - bandLeft;
        r.touchedFrom.assign(size_t(rowBottom - rowTop), bandWidth + 1);
        r.touchedTo.assign(size_t(rowBottom - rowTop), -1);
        cells.touchedFrom = r.touchedFrom.data();
        cells.touchedTo = r.touchedTo.data();
        for (size_t k = 0; k < r.stretch.size(); ++k)
            cells.addEdge(r.stretch[k], r.stretch[k + 1 < r.stretch.size() ? k + 1 : 0]);

        // Running sums along each row give the coverage; the cells are cleared on the way. Left
        // of the cells a row's pieces wrote the sum is 0, right of them it stays as it is.
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, bandWidth);
        r.coverage.resize(size_t(stride) * size_t(rowBottom - rowTop));
        const auto level = [](int64_t sum) {
            const int64_t covered = std::min<int64_t>(sum < 0 ? -sum : sum, int64_t(coverUnit));
            return static_cast<unsigned char>((covered * 255 + int64_t(coverUnit) / 2) >> 16);
        };
        int firstInked = rowBottom, lastInked = rowTop - 1;
        for (int row = rowTop; row < rowBottom; ++row) {
            int32_t* rowCells = cells.cells + size_t(row - rowTop) * size_t(band.width());
            unsigned char* out = r.coverage.data() + size_t(row - rowTop) * size_t(stride);
            const int from = r.touchedFrom[size_t(row - rowTop)], to = r.touchedTo[size_t(row - rowTop)];
            if (from > to) {
                std::memset(out, 0, size_t(bandWidth));
                continue;
            }
            std::memset(out, 0, size_t(from));
            int64_t sum = 0;
            unsigned char any = 0;
            const int last = std::min(to, bandWidth - 1);
            for (int c = from; c <= last; ++c) {
                sum += rowCells[c];
                out[c] = level(sum);
                any |= out[c];
            }
            for (int c = from; c <= to; ++c)
                rowCells[c] = 0;
            if (last + 1 < bandWidth) {
                const unsigned char rest = level(sum);
                std::memset(out + last + 1, rest, size_t(bandWidth - last - 1));
                any |= rest;
            }
            if (any != 0) {
                firstInked = std::min(firstInked, row);
                lastInked = row;
            }
        }
        if (firstInked > lastInked)
            continue;
        if (note)
            note->add({bandLeft, firstInked, bandRight, lastInked + 1});
        const unsigned char* inked = r.coverage.data() + size_t(firstInked - rowTop) * size_t(stride);
        if (direct)
            maskSolid(solid, inked, bandLeft, firstInked, bandWidth, lastInked - firstInked + 1, stride);
        else
            maskWithCoverage(cr, const_cast<unsigned char*>(inked), bandLeft, firstInked, bandWidth,
                             lastInked - firstInked + 1, stride);
    }
    if (direct)
        finishSolidCover(solid);
    return true;
}

} // namespace corvid::gfxdetail
