#include "engine/gfx/CoverageFill.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace corvid::gfxdetail {

namespace {

// Device coordinates the rasterizer takes without overflow (it works in 1/256 pixel in 32 bits).
constexpr double coordinateLimit = double(1 << 22);
// Where the exact area costs less than the back end's fill. The back end samples fifteen
// times per pixel row where edges start or end within the row, which flattened curves do in
// every row they cross; the exact area is written and read once for every pixel of the
// shape's bounds. So: shapes with curves whose bounds hold at most curveRowPixels pixels per
// row of curve (a dial or a ring, not a large rectangle with small rounded corners), and at
// most areaLimit pixels in all. Straight-edged shapes keep the back end's own fast paths for
// rectangles and thin lines. The choice depends on the shape alone, so every repaint of a
// shape uses the same rasterizer.
constexpr int64_t curveRowPixels = 128;
constexpr int64_t areaLimit = int64_t(256) * 256;

// What a thread keeps between fills: its own rasterizer (a library is not shared between
// threads), the outline's room and the coverage's.
struct Rasterizer
{
    FT_Library library = nullptr;
    struct DevicePoint
    {
        int64_t x, y; // 1/64 pixel, y down
    };
    std::vector<DevicePoint> device;
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> contours;
    std::vector<unsigned char> coverage;
    int64_t curveRows = 0; // the curves' heights, summed (1/64 pixel)

    Rasterizer()
    {
        if (FT_Init_FreeType(&library) != 0)
            library = nullptr;
    }
    ~Rasterizer()
    {
        if (library)
            FT_Done_FreeType(library);
    }
    Rasterizer(const Rasterizer&) = delete;
    Rasterizer& operator=(const Rasterizer&) = delete;
};

Rasterizer& rasterizer()
{
    thread_local Rasterizer r;
    return r;
}

// The outline in device space, in 1/64 pixel. Rounding half up keeps every point's place
// relative to the pixel grid the same whatever whole-pixel origin the coverage has.
bool buildOutline(Rasterizer& r, const Path& path, const Matrix& m)
{
    const auto& pts = path.pointList();
    r.device.resize(pts.size());
    r.tags.resize(pts.size());
    r.contours.clear();
    r.curveRows = 0;
    const double sx = m.scaleX, kx = m.skewX, tx = m.transX, ky = m.skewY, sy = m.scaleY, ty = m.transY;
    size_t next = 0;   // the path's next point
    size_t count = 0;  // points kept
    size_t start = 0;  // the open contour's first point
    bool open = false;
    auto endContour = [&] {
        if (!open)
            return;
        open = false;
        // A lone point encloses nothing.
        if (count - start < 2)
            count = start;
        else
            r.contours.push_back(short(count - 1));
    };
    auto add = [&](char tag) {
        const Point p = pts[next++];
        const double x = sx * p.x + kx * p.y + tx, y = ky * p.x + sy * p.y + ty;
        if (!(std::abs(x) < coordinateLimit && std::abs(y) < coordinateLimit))
            return false;
        r.device[count] = {int64_t(std::floor(x * 64 + 0.5)), int64_t(std::floor(y * 64 + 0.5))};
        r.tags[count++] = tag;
        return true;
    };
    // The height of the curve just added, from its start and control points.
    auto addCurveRows = [&](size_t points) {
        int64_t low = r.device[count - 1].y, high = low;
        for (size_t i = count - points; i < count - 1; ++i) {
            low = std::min(low, r.device[i].y);
            high = std::max(high, r.device[i].y);
        }
        r.curveRows += high - low;
    };
    for (const Path::Verb verb : path.verbList()) {
        switch (verb) {
        case Path::Verb::Move:
            endContour();
            start = count;
            open = true;
            if (!add(FT_CURVE_TAG_ON))
                return false;
            break;
        case Path::Verb::Line:
            if (!open || !add(FT_CURVE_TAG_ON))
                return false;
            break;
        case Path::Verb::Quad:
            if (!open || !add(FT_CURVE_TAG_CONIC) || !add(FT_CURVE_TAG_ON))
                return false;
            addCurveRows(3);
            break;
        case Path::Verb::Cubic:
            if (!open || !add(FT_CURVE_TAG_CUBIC) || !add(FT_CURVE_TAG_CUBIC) || !add(FT_CURVE_TAG_ON))
                return false;
            addCurveRows(4);
            break;
        case Path::Verb::Close: endContour(); break;
        }
    }
    endContour();
    r.device.resize(count);
    r.tags.resize(count);
    return r.contours.size() < size_t(SHRT_MAX);
}

} // namespace

bool fillByCoverage(cairo_t* cr, const Path& path, const Matrix& matrix)
{
    Rasterizer& r = rasterizer();
    if (!r.library || path.countPoints() > size_t(SHRT_MAX) || !buildOutline(r, path, matrix))
        return false;
    if (r.contours.empty())
        return true;

    // The pixels the shape can touch (curves lie within their points' hull), within the clip.
    int64_t minX = r.device.front().x, maxX = minX, minY = r.device.front().y, maxY = minY;
    for (const auto& p : r.device) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    auto floorPixel = [](int64_t v) { return v >= 0 ? v / 64 : -((-v + 63) / 64); };
    int64_t left = floorPixel(minX), top = floorPixel(minY);
    int64_t right = floorPixel(maxX + 63), bottom = floorPixel(maxY + 63);
    const int64_t area = (right - left) * (bottom - top);
    if (area > areaLimit || area * 64 > curveRowPixels * r.curveRows)
        return false;
    cairo_identity_matrix(cr);
    double clipLeft, clipTop, clipRight, clipBottom;
    cairo_clip_extents(cr, &clipLeft, &clipTop, &clipRight, &clipBottom);
    left = std::max(left, int64_t(std::floor(clipLeft)));
    top = std::max(top, int64_t(std::floor(clipTop)));
    right = std::min(right, int64_t(std::ceil(clipRight)));
    bottom = std::min(bottom, int64_t(std::ceil(clipBottom)));
    if (left >= right || top >= bottom)
        return true;

    const int width = int(right - left), rows = int(bottom - top);
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, width);
    if (stride <= 0)
        return false;
    r.coverage.assign(size_t(stride) * size_t(rows), 0);
    // The bitmap's first row is on top; the outline's y runs upwards from its bottom edge.
    r.points.resize(r.tags.size());
    for (size_t i = 0; i < r.points.size(); ++i)
        r.points[i] = {FT_Pos(r.device[i].x - left * 64), FT_Pos(bottom * 64 - r.device[i].y)};
    FT_Outline outline{};
    outline.n_contours = short(r.contours.size());
    outline.n_points = short(r.tags.size());
    outline.points = r.points.data();
    outline.tags = r.tags.data();
    outline.contours = r.contours.data();
    outline.flags = path.fillType() == Path::FillType::EvenOdd ? FT_OUTLINE_EVEN_ODD_FILL : FT_OUTLINE_NONE;
    FT_Bitmap bitmap{};
    bitmap.rows = unsigned(rows);
    bitmap.width = unsigned(width);
    bitmap.pitch = stride;
    bitmap.buffer = r.coverage.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    if (FT_Outline_Get_Bitmap(r.library, &outline, &bitmap) != 0)
        return false;

    maskWithCoverage(cr, r.coverage.data(), int(left), int(top), width, rows, stride);
    return true;
}

void maskWithCoverage(cairo_t* cr, unsigned char* coverage, int left, int top, int width, int rows, int stride)
{
    cairo_surface_t* surface = cairo_image_surface_create_for_data(coverage, CAIRO_FORMAT_A8, width, rows, stride);
    cairo_pattern_t* mask = cairo_pattern_create_for_surface(surface);
    cairo_matrix_t place;
    cairo_matrix_init_translate(&place, -double(left), -double(top));
    cairo_pattern_set_matrix(mask, &place);
    cairo_pattern_set_filter(mask, CAIRO_FILTER_NEAREST);
    cairo_identity_matrix(cr);
    cairo_mask(cr, mask);
    cairo_pattern_destroy(mask);
    cairo_surface_finish(surface); // the kept room is written again by the next fill
    cairo_surface_destroy(surface);
}

} // namespace corvid::gfxdetail
