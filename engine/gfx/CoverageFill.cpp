#include "engine/gfx/CoverageFill.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace corvid::gfxdetail {

namespace {

// Device coordinates the rasterizer takes without overflow (it works in 1/256 pixel in 32 bits).
constexpr double coordinateLimit = double(1 << 22);
// The rasterizer walks every pixel an edge passes, inside the clip or not: a shape wider or
// taller than the largest surface goes to the back end, whose work follows the clip's rows.
// A limit on the shape alone keeps every repaint of it on the same rasterizer.
constexpr int64_t extentLimit = int64_t(16384) * 64;
// Rows are rasterized in bands of about this many coverage bytes: room kept per thread.
constexpr size_t bandBytes = 64 * 1024;

// What a thread keeps between fills: its own rasterizer (a library is not shared between
// threads), the outline's room and the band of coverage.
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
    std::vector<unsigned char> band;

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
// relative to the pixel grid the same whatever whole-pixel origin the band has.
bool buildOutline(Rasterizer& r, const Path& path, const Matrix& m)
{
    const auto& pts = path.pointList();
    r.device.resize(pts.size());
    r.tags.resize(pts.size());
    r.contours.clear();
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
            break;
        case Path::Verb::Cubic:
            if (!open || !add(FT_CURVE_TAG_CUBIC) || !add(FT_CURVE_TAG_CUBIC) || !add(FT_CURVE_TAG_ON))
                return false;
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
    if (maxX - minX > extentLimit || maxY - minY > extentLimit)
        return false;
    cairo_identity_matrix(cr);
    double clipLeft, clipTop, clipRight, clipBottom;
    cairo_clip_extents(cr, &clipLeft, &clipTop, &clipRight, &clipBottom);
    auto floorPixel = [](int64_t v) { return v >= 0 ? v / 64 : -((-v + 63) / 64); };
    const int64_t left = std::max(floorPixel(minX), int64_t(std::floor(clipLeft)));
    const int64_t top = std::max(floorPixel(minY), int64_t(std::floor(clipTop)));
    const int64_t right = std::min(floorPixel(maxX + 63), int64_t(std::ceil(clipRight)));
    const int64_t bottom = std::min(floorPixel(maxY + 63), int64_t(std::ceil(clipBottom)));
    if (left >= right || top >= bottom)
        return true;

    const int width = int(right - left);
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, width);
    if (stride <= 0)
        return false;
    const int bandRows = int(std::clamp<int64_t>(int64_t(bandBytes) / stride, 1, bottom - top));
    r.band.resize(size_t(stride) * size_t(bandRows));
    r.points.resize(r.tags.size());

    FT_Outline outline{};
    outline.n_contours = short(r.contours.size());
    outline.n_points = short(r.tags.size());
    outline.points = r.points.data();
    outline.tags = r.tags.data();
    outline.contours = r.contours.data();
    outline.flags = path.fillType() == Path::FillType::EvenOdd ? FT_OUTLINE_EVEN_ODD_FILL : FT_OUTLINE_NONE;

    for (int64_t bandTop = top; bandTop < bottom; bandTop += bandRows) {
        const int rows = int(std::min<int64_t>(bandRows, bottom - bandTop));
        // The band's bitmap has its first row on top; the outline's y runs upwards from the
        // band's bottom edge.
        const int64_t originX = left * 64, originY = (bandTop + rows) * 64;
        for (size_t i = 0; i < r.points.size(); ++i)
            r.points[i] = {FT_Pos(r.device[i].x - originX), FT_Pos(originY - r.device[i].y)};
        std::memset(r.band.data(), 0, size_t(stride) * size_t(rows));
        FT_Bitmap bitmap{};
        bitmap.rows = unsigned(rows);
        bitmap.width = unsigned(width);
        bitmap.pitch = stride;
        bitmap.buffer = r.band.data();
        bitmap.num_grays = 256;
        bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
        if (FT_Outline_Get_Bitmap(r.library, &outline, &bitmap) != 0) {
            // Only the first band can fail on its own (the outline is the same for every band).
            if (bandTop == top)
                return false;
            continue;
        }
        cairo_surface_t* coverage =
            cairo_image_surface_create_for_data(r.band.data(), CAIRO_FORMAT_A8, width, rows, stride);
        cairo_pattern_t* mask = cairo_pattern_create_for_surface(coverage);
        cairo_matrix_t place;
        cairo_matrix_init_translate(&place, -double(left), -double(bandTop));
        cairo_pattern_set_matrix(mask, &place);
        cairo_pattern_set_filter(mask, CAIRO_FILTER_NEAREST);
        cairo_mask(cr, mask);
        cairo_pattern_destroy(mask);
        cairo_surface_finish(coverage); // the band's bytes are written again for the next band
        cairo_surface_destroy(coverage);
    }
    return true;
}

} // namespace corvid::gfxdetail
