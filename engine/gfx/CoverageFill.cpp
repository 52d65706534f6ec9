#include "engine/gfx/CoverageFill.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <pixman.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// Each channel times a / 255, rounded as the back end's compositing rounds it.
inline uint32_t multiplyChannels(uint32_t pixel, uint32_t a)
{
    uint32_t rb = (pixel & 0x00FF00FFu) * a + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    uint32_t ag = ((pixel >> 8) & 0x00FF00FFu) * a + 0x00800080u;
    ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
    return rb | ag;
}

// Channel by channel, held at 255.
inline uint32_t addChannels(uint32_t x, uint32_t y)
{
    uint32_t rb = (x & 0x00FF00FFu) + (y & 0x00FF00FFu);
    rb = (rb | (0x01000100u - ((rb >> 8) & 0x00FF00FFu))) & 0x00FF00FFu;
    uint32_t ag = ((x >> 8) & 0x00FF00FFu) + ((y >> 8) & 0x00FF00FFu);
    ag = (ag | (0x01000100u - ((ag >> 8) & 0x00FF00FFu))) & 0x00FF00FFu;
    return rb | (ag << 8);
}

// Premultiplied source-over of `source` through coverage m.
inline uint32_t over(uint32_t destination, uint32_t source, uint32_t m)
{
    if (m != 255)
        source = multiplyChannels(source, m);
    return addChannels(source, multiplyChannels(destination, 255 - (source >> 24)));
}

#if defined(__SSE2__)
// The same on 16-bit lanes, one channel each.
inline __m128i multiplyLanes(__m128i value, __m128i alpha)
{
    const __m128i t = _mm_adds_epu16(_mm_mullo_epi16(value, alpha), _mm_set1_epi16(0x80));
    return _mm_mulhi_epu16(t, _mm_set1_epi16(0x101));
}

// Each pixel's alpha in all four of its lanes, taken from 255.
inline __m128i inverseAlphaLanes(__m128i pixels)
{
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(pixels, 0xFF), 0xFF);
    return _mm_xor_si128(alpha, _mm_set1_epi16(0xFF));
}

// Four pixels at once, any of them covered.
inline void overFour(uint32_t* destination, const uint32_t* source, const unsigned char* m)
{
    const __m128i zero = _mm_setzero_si128();
    uint32_t c;
    std::memcpy(&c, m, 4);
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
    __m128i sLow = _mm_unpacklo_epi8(s, zero), sHigh = _mm_unpackhi_epi8(s, zero);
    if (c != 0xFFFFFFFFu) {
        __m128i spread = _mm_cvtsi32_si128(int(c));
        spread = _mm_unpacklo_epi8(spread, spread);
        spread = _mm_unpacklo_epi16(spread, spread);
        sLow = multiplyLanes(sLow, _mm_unpacklo_epi8(spread, zero));
        sHigh = multiplyLanes(sHigh, _mm_unpackhi_epi8(spread, zero));
    }
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(destination));
    const __m128i dLow = multiplyLanes(_mm_unpacklo_epi8(d, zero), inverseAlphaLanes(sLow));
    const __m128i dHigh = multiplyLanes(_mm_unpackhi_epi8(d, zero), inverseAlphaLanes(sHigh));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination),
                     _mm_adds_epu8(_mm_packus_epi16(sLow, sHigh), _mm_packus_epi16(dLow, dHigh)));
}
#endif

#if defined(__SSE2__)
// For each group of four colours along the row: 255 less each one's alpha, in 16-bit lanes,
// which every wholly covered group below takes as it is.
struct InverseAlphas
{
    __m128i low, high; // pixels 0 and 1, 2 and 3
};

void inverseAlphas(const uint32_t* source, int n, std::vector<InverseAlphas>& out)
{
    out.resize(size_t(n / 4));
    const __m128i zero = _mm_setzero_si128();
    for (int g = 0; g < n / 4; ++g) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * g));
        out[size_t(g)] = {inverseAlphaLanes(_mm_unpacklo_epi8(s, zero)), inverseAlphaLanes(_mm_unpackhi_epi8(s, zero))};
    }
}
#endif

#if defined(__SSE2__)
// Inside a fill the pixels under a wholly covered run are mostly one and the same (a plain
// background): the colours laid over that one pixel are worked out once per draw, from the
// first wholly covered run met, and copied wherever sixteen pixels in a row still hold it.
struct PlainDestination
{
    bool made = false;
    uint32_t pixel = 0;
    std::vector<uint32_t> results; // the colours over `pixel`, for each whole group of four
};
#endif

// One row: the colours over the destination through the coverage, n pixels (with SSE2, the
// colours' inverse alphas from inverseAlphas, and a PlainDestination for the row's draw). An
// uncovered pixel keeps its value, as it does through the back end. Kept out of line: inlined
// into the draw, its loop's values were held on the stack.
[[gnu::noinline]] void overRow(uint32_t* destination, const uint32_t* source, const unsigned char* m, int n,
                               const void* inverse, void* plainDestination)
{
    int x = 0;
#if defined(__SSE2__)
    const auto* ia = static_cast<const InverseAlphas*>(inverse);
    auto& plain = *static_cast<PlainDestination*>(plainDestination);
    const __m128i zero = _mm_setzero_si128();
    const auto overFourCoveredInto = [&](uint32_t* to, const uint32_t* under, int at) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(under + at));
        const __m128i dLow = multiplyLanes(_mm_unpacklo_epi8(d, zero), ia[at / 4].low);
        const __m128i dHigh = multiplyLanes(_mm_unpackhi_epi8(d, zero), ia[at / 4].high);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at),
                         _mm_adds_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + at)),
                                       _mm_packus_epi16(dLow, dHigh)));
    };
    const auto overFourCovered = [&](int at) { overFourCoveredInto(destination, destination, at); };
    const __m128i full = _mm_set1_epi8(char(0xFF));
    __m128i plainPixels = _mm_set1_epi32(int(plain.pixel));
    const uint32_t* plainResults = plain.results.data();
    const auto emptyAt = [&](int at) {
        return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + at)), zero));
    };
    for (; x + 16 <= n; x += 16) {
        auto empty = emptyAt(x);
        if (empty == 0xFFFF) {
            // A thin line leaves runs of empty pixels between its crossings: passed over in a
            // loop of their own, which holds nothing else.
            do
                x += 16;
            while (x + 16 <= n && emptyAt(x) == 0xFFFF);
            if (x + 16 > n)
                break;
            empty = emptyAt(x);
        }
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x));
        const auto covered = _mm_movemask_epi8(_mm_cmpeq_epi8(c, full));
        if (covered == 0xFFFF) {
            // Inside a fill.
            if (!plain.made) {
                plain.made = true;
                plain.pixel = destination[x];
                plainPixels = _mm_set1_epi32(int(plain.pixel));
                plain.results.assign(size_t(n / 4) * 4, plain.pixel);
                for (int at = 0; at + 4 <= n; at += 4)
                    overFourCoveredInto(plain.results.data(), plain.results.data(), at);
                plainResults = plain.results.data();
            }
            const auto* d = reinterpret_cast<const __m128i*>(destination + x);
            const __m128i same = _mm_and_si128(
                _mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128(d), plainPixels),
                              _mm_cmpeq_epi32(_mm_loadu_si128(d + 1), plainPixels)),
                _mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128(d + 2), plainPixels),
                              _mm_cmpeq_epi32(_mm_loadu_si128(d + 3), plainPixels)));
            if (_mm_movemask_epi8(same) == 0xFFFF) {
                // Four stores: a copy of this size may be built as a string move.
                const auto* from = reinterpret_cast<const __m128i*>(plainResults + x);
                auto* to = reinterpret_cast<__m128i*>(destination + x);
                _mm_storeu_si128(to, _mm_loadu_si128(from));
                _mm_storeu_si128(to + 1, _mm_loadu_si128(from + 1));
                _mm_storeu_si128(to + 2, _mm_loadu_si128(from + 2));
                _mm_storeu_si128(to + 3, _mm_loadu_si128(from + 3));
                continue;
            }
            overFourCovered(x);
            overFourCovered(x + 4);
            overFourCovered(x + 8);
            overFourCovered(x + 12);
            continue;
        }
        for (int k = 0; k < 16; k += 4) {
            if (((empty >> k) & 0xF) == 0xF)
                continue;
            if (((covered >> k) & 0xF) == 0xF)
                overFourCovered(x + k);
            else
                overFour(destination + x + k, source + x + k, m + x + k);
        }
    }
    for (; x + 4 <= n; x += 4) {
        uint32_t c;
        std::memcpy(&c, m + x, 4);
        if (c == 0xFFFFFFFFu)
            overFourCovered(x);
        else if (c != 0)
            overFour(destination + x, source + x, m + x);
    }
#else
    (void)inverse;
    (void)plainDestination;
#endif
    for (; x < n; ++x)
        if (m[x] != 0)
            destination[x] = over(destination[x], source[x], m[x]);
}

bool isWholePixel(double v) { return v == std::floor(v) && std::fabs(v) < double(INT_MAX / 2); }

// The group's target when it is an ARGB32 image laid at whole pixels and unscaled, with its
// device offset; null otherwise (our own composites write its pixels directly).
cairo_surface_t* plainImageTarget(cairo_t* cr, double& offsetX, double& offsetY)
{
    cairo_surface_t* target = cairo_get_group_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE
        || cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32)
        return nullptr;
    double scaleX, scaleY;
    cairo_surface_get_device_offset(target, &offsetX, &offsetY);
    cairo_surface_get_device_scale(target, &scaleX, &scaleY);
    if (!isWholePixel(offsetX) || !isWholePixel(offsetY) || scaleX != 1 || scaleY != 1)
        return nullptr;
    return target;
}

// ---- gradient colours along a row, as the back end works them out ----

// Marks a source set by setPlacedGradient.
const cairo_user_data_key_t placedKey{};

// A double in 16.16 fixed point, rounded to nearest (ties to even) as the back end rounds it:
// added to 1.5 * 2^36, its low 32 bits hold it.
int32_t toFixed(double d)
{
    const double shifted = d + 103079215104.0;
    uint64_t bits;
    std::memcpy(&bits, &shifted, sizeof bits);
    return int32_t(uint32_t(bits));
}

// A stop's colour channel in 16 bits, as the back end keeps it.
uint16_t toShort(double d) { return uint16_t(d * 65535.0 + 0.5); }

// The largest coordinate or translation the back end hands over without rescaling or failing.
constexpr double placementLimit = 16383;
constexpr double matrixLimit = 32767;
constexpr int maxStops = 32;

struct Stop
{
    int32_t x;
    uint16_t a, r, g, b;
};

// Interpolates between the two stops around a position (16.16, in gradient lengths) in
// single precision, each step in the back end's order: its colours are those bits.
class StopWalker
{
public:
    StopWalker(const Stop* stops, int count, bool repeat) : stops(stops), count(count), repeat(repeat) {}

    uint32_t pixel(int64_t pos)
    {
        if (fresh || pos < left || pos >= right)
            reset(pos);
        const float y = float(pos) * (1.0f / 65536.0f);
        const float a = 255.f * (slope[0] * y + base[0]);
        const float r = a * (slope[1] * y + base[1]);
        const float g = a * (slope[2] * y + base[2]);
        const float b = a * (slope[3] * y + base[3]);
        return ((uint32_t(a + .5f) << 24) & 0xff000000u) | ((uint32_t(r + .5f) << 16) & 0x00ff0000u)
               | ((uint32_t(g + .5f) << 8) & 0x0000ff00u) | (uint32_t(b + .5f) & 0x000000ffu);
    }

private:
    // stops[-1] and stops[count] are the ends' stand-ins.
    void reset(int64_t pos)
    {
        const int64_t x = repeat ? int64_t(int32_t(pos) & 0xffff) : pos;
        int n = 0;
        while (n < count && !(x < stops[n].x))
            ++n;
        const Stop& l = stops[n - 1];
        const Stop& r = stops[n];
        int64_t leftX = l.x, rightX = r.x;
        if (repeat) {
            leftX += pos - x;
            rightX += pos - x;
        }
        // Alpha, red, green, blue.
        const float lc[4] = {l.a * (1.0f / 257.0f), l.r * (1.0f / 257.0f), l.g * (1.0f / 257.0f),
                             l.b * (1.0f / 257.0f)};
        const float rc[4] = {r.a * (1.0f / 257.0f), r.r * (1.0f / 257.0f), r.g * (1.0f / 257.0f),
                             r.b * (1.0f / 257.0f)};
        const float lx = float(leftX) * (1.0f / 65536.0f), rx = float(rightX) * (1.0f / 65536.0f);
        const float span = rx - lx;
        if ((-FLT_MIN < span && span < FLT_MIN) || leftX == INT32_MIN || rightX == INT32_MAX) {
            for (int k = 0; k < 4; ++k) {
                slope[k] = 0.0f;
                base[k] = (lc[k] + rc[k]) / 510.0f;
            }
        } else {
            const float w = 1.0f / span;
            for (int k = 0; k < 4; ++k) {
                base[k] = (lc[k] * rx - rc[k] * lx) * w * (1.0f / 255.0f);
                slope[k] = (rc[k] - lc[k]) * w * (1.0f / 255.0f);
            }
        }
        left = leftX;
        right = rightX;
        fresh = false;
    }

    const Stop* stops;
    int count;
    bool repeat;
    bool fresh = true;
    int64_t left = 0, right = 0;
    float slope[4] = {}, base[4] = {};
};

// The back end's fixed-point matrix for a pattern matrix that is not a whole-pixel translation,
// agreeing with the double one at the composite's centre (xc, yc). False where it fails.
bool fixedPlacement(const cairo_matrix_t& m, double xc, double yc, pixman_transform_t& t)
{
    t.matrix[0][0] = toFixed(m.xx);
    t.matrix[0][1] = toFixed(m.xy);
    t.matrix[0][2] = toFixed(m.x0);
    t.matrix[1][0] = toFixed(m.yx);
    t.matrix[1][1] = toFixed(m.yy);
    t.matrix[1][2] = toFixed(m.y0);
    t.matrix[2][0] = 0;
    t.matrix[2][1] = 0;
    t.matrix[2][2] = 1 << 16;
    // A determinant near ±1 with one axis near zero: no correction.
    const double epsilon = 1.0 / 256;
    const double det = m.xx * m.yy - m.yx * m.xy;
    if (std::fabs(det * det - 1.0) < epsilon
        && ((std::fabs(m.xy) < epsilon && std::fabs(m.yx) < epsilon)
            || (std::fabs(m.xx) < epsilon && std::fabs(m.yy) < epsilon)))
        return true;
    if (std::fabs(m.xx) > matrixLimit || std::fabs(m.xy) > matrixLimit || std::fabs(m.x0) > matrixLimit
        || std::fabs(m.yx) > matrixLimit || std::fabs(m.yy) > matrixLimit || std::fabs(m.y0) > matrixLimit)
        return false;
    cairo_matrix_t inverse = m;
    if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS)
        return true;
    for (int pass = 0; pass < 5; ++pass) {
        pixman_vector_t v{{toFixed(xc), toFixed(yc), 1 << 16}};
        if (!pixman_transform_point_3d(&t, &v))
            return true;
        double x = pixman_fixed_to_double(v.vector[0]), y = pixman_fixed_to_double(v.vector[1]);
        cairo_matrix_transform_point(&inverse, &x, &y);
        x -= xc;
        y -= yc;
        cairo_matrix_transform_distance(&m, &x, &y);
        const int32_t dx = toFixed(x), dy = toFixed(y);
        t.matrix[0][2] -= dx;
        t.matrix[1][2] -= dy;
        if (dx == 0 && dy == 0)
            break;
    }
    return true;
}

// Splits a pattern matrix that is not a whole-pixel translation into whole target pixels (ix,
// iy) and a fixed-point matrix, the translation spread between them as the back end does.
bool placement(const cairo_matrix_t& matrix, double xc, double yc, int& ix, int& iy, pixman_transform_t& t)
{
    cairo_matrix_t m = matrix;
    cairo_matrix_translate(&m, 0, 0);
    ix = iy = 0;
    if (m.x0 != 0.0 || m.y0 != 0.0) {
        double tx = m.x0, ty = m.y0;
        double norm = std::max(std::fabs(tx), std::fabs(ty));
        for (int i = -1; i < 2; i += 2)
            for (int j = -1; j < 2; j += 2) {
                double den = (m.xx + i) * (m.yy + j) - m.xy * m.yx;
                if (std::fabs(den) < DBL_EPSILON)
                    continue;
                double x = m.y0 * m.xy - m.x0 * (m.yy + j);
                double y = m.x0 * m.yx - m.y0 * (m.xx + i);
                den = 1 / den;
                x *= den;
                y *= den;
                const double next = std::max(std::fabs(x), std::fabs(y));
                if (norm > next) {
                    norm = next;
                    tx = x;
                    ty = y;
                }
            }
        tx = std::floor(tx);
        ty = std::floor(ty);
        if (!(std::fabs(tx) < double(INT_MAX / 2)) || !(std::fabs(ty) < double(INT_MAX / 2)))
            return false;
        ix = int(-tx);
        iy = int(-ty);
        cairo_matrix_translate(&m, tx, ty);
    }
    return fixedPlacement(m, xc, yc, t);
}

// Our own colours for columns [from, to) of a composite `width` wide starting at target pixel
// (x, y), of a source set by setPlacedGradient on a target with the given device offset.
bool placedRow(cairo_pattern_t* source, double offsetX, double offsetY, int x, int y, int width, int from, int to,
               uint32_t* out)
{
    if (cairo_pattern_get_type(source) != CAIRO_PATTERN_TYPE_LINEAR || !cairo_pattern_get_user_data(source, &placedKey)
        || cairo_pattern_status(source) != CAIRO_STATUS_SUCCESS)
        return false;
    const cairo_extend_t extend = cairo_pattern_get_extend(source);
    const cairo_filter_t filter = cairo_pattern_get_filter(source);
    if ((extend != CAIRO_EXTEND_REPEAT && extend != CAIRO_EXTEND_PAD) || filter == CAIRO_FILTER_FAST
        || filter == CAIRO_FILTER_NEAREST)
        return false;
    int count = 0;
    cairo_pattern_get_color_stop_count(source, &count);
    if (count < 1 || count > maxStops)
        return false;
    Stop stops[maxStops + 2];
    bool oneColour = true;
    for (int i = 0; i < count; ++i) {
        double offset, r, g, b, a;
        cairo_pattern_get_color_stop_rgba(source, i, &offset, &r, &g, &b, &a);
        Stop& s = stops[i + 1];
        s = {toFixed(offset), toShort(a), toShort(r), toShort(g), toShort(b)};
        oneColour = oneColour && s.a == stops[1].a && s.r == stops[1].r && s.g == stops[1].g && s.b == stops[1].b;
    }
    // One colour throughout is drawn as a plain colour, rounded otherwise.
    if (oneColour)
        return false;
    const bool repeat = extend == CAIRO_EXTEND_REPEAT;
    const Stop& first = stops[1];
    const Stop& last = stops[count];
    stops[0] = repeat ? Stop{last.x - 65536, last.a, last.r, last.g, last.b} : Stop{INT32_MIN, first.a, first.r, first.g, first.b};
    stops[count + 1] = repeat ? Stop{first.x + 65536, first.a, first.r, first.g, first.b}
                              : Stop{INT32_MAX, last.a, last.r, last.g, last.b};

    double x0, y0, x1, y1;
    cairo_pattern_get_linear_points(source, &x0, &y0, &x1, &y1);
    const double extent = std::max({std::fabs(x0), std::fabs(y0), std::fabs(x1), std::fabs(y1), std::fabs(x0 - x1),
                                    std::fabs(y0 - y1)});
    if (!(extent <= placementLimit))
        return false;
    const int64_t p1x = toFixed(x0), p1y = toFixed(y0);
    const int64_t dx = int64_t(toFixed(x1)) - p1x, dy = int64_t(toFixed(y1)) - p1y;
    const int64_t l = dx * dx + dy * dy;
    if (l == 0)
        return false;

    // Target pixels to pattern space: the pattern's own matrix after the target's offset.
    cairo_matrix_t m;
    cairo_pattern_get_matrix(source, &m);
    if (offsetX != 0 || offsetY != 0) {
        cairo_matrix_t device;
        cairo_matrix_init_translate(&device, offsetX, offsetY);
        cairo_matrix_invert(&device);
        cairo_matrix_multiply(&m, &device, &m);
    }
    int ix = 0, iy = 0;
    bool transformed = true;
    pixman_transform_t t;
    if (m.xx == 1 && m.yx == 0 && m.xy == 0 && m.yy == 1
        && ((m.x0 == 0 && m.y0 == 0)
            || (m.x0 == std::floor(m.x0) && m.y0 == std::floor(m.y0) && std::fabs(m.x0) <= matrixLimit
                && std::fabs(m.y0) <= matrixLimit))) {
        ix = int(m.x0);
        iy = int(m.y0);
        transformed = false;
    } else if (!placement(m, x + width / 2., y + 1 / 2., ix, iy, t)) {
        return false;
    }

    // The reference point is the first pixel's centre.
    pixman_vector_t v{{pixman_fixed_t(uint32_t(x + ix) << 16) + pixman_fixed_1 / 2,
                       pixman_fixed_t(uint32_t(y + iy) << 16) + pixman_fixed_1 / 2, pixman_fixed_1}};
    int64_t unitX = pixman_fixed_1, unitY = 0;
    if (transformed) {
        if (!pixman_transform_point_3d(&t, &v) || t.matrix[2][0] != 0)
            return false;
        unitX = t.matrix[0][0];
        unitY = t.matrix[1][0];
    }
    if (v.vector[2] == 0)
        return false;
    const double invden = pixman_fixed_1 * double(pixman_fixed_1) / (double(l) * double(v.vector[2]));
    const double v2 = v.vector[2] * (1. / pixman_fixed_1);
    const auto start = int64_t((double(dx * v.vector[0] + dy * v.vector[1]) - double(dx * p1x + dy * p1y) * v2) * invden);
    const double inc = double(dx * unitX + dy * unitY) * invden;

    StopWalker walker(stops + 1, count, repeat);
    if (int64_t(inc * width) == 0) {
        std::fill(out, out + (to - from), walker.pixel(start));
        return true;
    }
    for (int i = from; i < to; ++i)
        *out++ = walker.pixel(start + int64_t(inc * i));
    return true;
}

} // namespace

bool prepareSolidCover(cairo_t* cr, SolidCover& cover)
{
    cairo_pattern_t* source = cairo_get_source(cr);
    const cairo_operator_t op = cairo_get_operator(cr);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS || cairo_pattern_get_type(source) != CAIRO_PATTERN_TYPE_SOLID
        || (op != CAIRO_OPERATOR_OVER && op != CAIRO_OPERATOR_ADD))
        return false;
    double offsetX, offsetY;
    cairo_surface_t* target = plainImageTarget(cr, offsetX, offsetY);
    if (!target)
        return false;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
    bool usable = clip->status == CAIRO_STATUS_SUCCESS && clip->num_rectangles <= 1;
    // Within the target's pixels, in device pixels.
    const int width = cairo_image_surface_get_width(target), height = cairo_image_surface_get_height(target);
    int l = -int(offsetX), t = -int(offsetY), r = l + width, b = t + height;
    if (usable && clip->num_rectangles == 1) {
        const cairo_rectangle_t& c = clip->rectangles[0];
        usable = isWholePixel(c.x) && isWholePixel(c.y) && isWholePixel(c.width) && isWholePixel(c.height);
        if (usable) {
            l = std::max(l, int(c.x));
            t = std::max(t, int(c.y));
            r = std::min(r, int(c.x + c.width));
            b = std::min(b, int(c.y + c.height));
        }
    } else if (usable) {
        r = l; // nothing shows
    }
    cairo_rectangle_list_destroy(clip);
    if (!usable) {
        cairo_restore(cr);
        return false;
    }
    cover.target = target;
    cover.add = op == CAIRO_OPERATOR_ADD;
    cover.offsetX = int(offsetX);
    cover.offsetY = int(offsetY);
    cover.clipLeft = l;
    cover.clipTop = t;
    cover.clipRight = std::max(l, r);
    cover.clipBottom = std::max(t, b);
    cairo_surface_flush(target);
    cover.pixels = cairo_image_surface_get_data(target);
    cover.stride = size_t(cairo_image_surface_get_stride(target));
    if (l < r && t < b) {
        // The colour as the back end makes it: one pixel filled with the source alone, then put back.
        auto* pixel = reinterpret_cast<uint32_t*>(cover.pixels + size_t(t + cover.offsetY) * cover.stride) + l
                      + cover.offsetX;
        const uint32_t kept = *pixel;
        cairo_new_path(cr);
        cairo_rectangle(cr, l, t, 1, 1);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_fill(cr);
        cairo_surface_flush(target);
        cover.colour = *pixel;
        *pixel = kept;
    }
    cairo_restore(cr);
    return true;
}

namespace {

// One row of a solid colour through coverage: the pixels l..r of `row`, whose coverage is m[x].
// Add or source-over, with the back end's rounding.
[[gnu::always_inline]] inline void laySolidRow(uint32_t* row, const unsigned char* m, int l, int r, uint32_t colour,
                                               bool add)
{
    const auto one = [&](uint32_t& pixel, uint32_t a) {
        const uint32_t s = a == 255 ? colour : multiplyChannels(colour, a);
        pixel = add ? addChannels(pixel, s) : addChannels(s, multiplyChannels(pixel, 255 - (s >> 24)));
    };
    int x = l;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i colourLanes = _mm_unpacklo_epi8(_mm_set1_epi32(int(colour)), zero); // two pixels
    // Four pixels through four coverages, with the rounding of the scalar path above.
    const auto four = [&](uint32_t* pixels, uint32_t c) {
        __m128i spread = _mm_cvtsi32_si128(int(c));
        spread = _mm_unpacklo_epi8(spread, spread);
        spread = _mm_unpacklo_epi16(spread, spread);
        const __m128i sLow = multiplyLanes(colourLanes, _mm_unpacklo_epi8(spread, zero));
        const __m128i sHigh = multiplyLanes(colourLanes, _mm_unpackhi_epi8(spread, zero));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
        __m128i out;
        if (add) {
            out = _mm_adds_epu8(d, _mm_packus_epi16(sLow, sHigh));
        } else {
            const __m128i dLow = multiplyLanes(_mm_unpacklo_epi8(d, zero), inverseAlphaLanes(sLow));
            const __m128i dHigh = multiplyLanes(_mm_unpackhi_epi8(d, zero), inverseAlphaLanes(sHigh));
            out = _mm_adds_epu8(_mm_packus_epi16(sLow, sHigh), _mm_packus_epi16(dLow, dHigh));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), out);
    };
    // Wholly covered, the colour itself is laid (a product with 255 is exact).
    const __m128i colours = _mm_set1_epi32(int(colour));
    const __m128i inverse = inverseAlphaLanes(colourLanes);
    const __m128i full = _mm_set1_epi8(char(0xFF));
    while (x + 16 <= r) {
        const __m128i c16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x));
        const auto empty = _mm_movemask_epi8(_mm_cmpeq_epi8(c16, zero));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(c16, full)) == 0xFFFF) {
            for (int k = 0; k < 16; k += 4) {
                auto* at = reinterpret_cast<__m128i*>(row + x + k);
                const __m128i d = _mm_loadu_si128(at);
                if (add) {
                    _mm_storeu_si128(at, _mm_adds_epu8(d, colours));
                } else {
                    const __m128i dLow = multiplyLanes(_mm_unpacklo_epi8(d, zero), inverse);
                    const __m128i dHigh = multiplyLanes(_mm_unpackhi_epi8(d, zero), inverse);
                    _mm_storeu_si128(at, _mm_adds_epu8(colours, _mm_packus_epi16(dLow, dHigh)));
                }
            }
        } else if (empty != 0xFFFF)
            for (int k = 0; k < 16; k += 4)
                if (((empty >> k) & 0xF) != 0xF) {
                    uint32_t c;
                    std::memcpy(&c, m + x + k, 4);
                    four(row + x + k, c);
                }
        x += 16;
    }
    for (; x + 4 <= r; x += 4) {
        uint32_t c;
        std::memcpy(&c, m + x, 4);
        if (c != 0)
            four(row + x, c);
    }
#endif
    for (; x < r; ++x)
        if (m[x] != 0)
            one(row[x], m[x]);
}

} // namespace

void maskSolid(const SolidCover& cover, const unsigned char* coverage, int left, int top, int width, int rows,
               int stride)
{
    const int l = std::max(left, cover.clipLeft), r = std::min(left + width, cover.clipRight);
    const int t = std::max(top, cover.clipTop), b = std::min(top + rows, cover.clipBottom);
    for (int y = t; y < b; ++y) {
        const unsigned char* m = coverage + size_t(y - top) * size_t(stride) - left;
        auto* row = reinterpret_cast<uint32_t*>(cover.pixels + size_t(y + cover.offsetY) * cover.stride) + cover.offsetX;
        laySolidRow(row, m, l, r, cover.colour, cover.add);
    }
}

void finishSolidCover(const SolidCover& cover)
{
    if (cover.target)
        cairo_surface_mark_dirty(cover.target);
}

namespace {

// The plain image target when the source is a linear gradient running along device rows
// (`alongRows`) or down columns, its pattern neither turned nor skewed; null otherwise.
cairo_surface_t* straightGradientTarget(cairo_t* cr, bool alongRows, double& offsetX, double& offsetY)
{
    cairo_pattern_t* source = cairo_get_source(cr);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS || cairo_pattern_get_type(source) != CAIRO_PATTERN_TYPE_LINEAR)
        return nullptr;
    double x0, y0, x1, y1;
    cairo_pattern_get_linear_points(source, &x0, &y0, &x1, &y1);
    cairo_matrix_t pattern;
    cairo_pattern_get_matrix(source, &pattern);
    const bool straight = alongRows ? (y0 == y1 && x0 != x1) : (x0 == x1 && y0 != y1);
    if (!straight || pattern.xy != 0 || pattern.yx != 0)
        return nullptr;
    return plainImageTarget(cr, offsetX, offsetY);
}

// The clip within a coverage's rectangle, in device pixels: false unless it is at most one
// whole-pixel rectangle there, inside the target; `boxes` says whether one meets the rectangle.
bool singleClipBox(cairo_t* cr, cairo_surface_t* target, double offsetX, double offsetY, int left, int top,
                   int width, int rows, int& boxes, int& boxLeft, int& boxTop, int& boxRight, int& boxBottom)
{
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
    cairo_restore(cr);
    bool single = clip->status == CAIRO_STATUS_SUCCESS;
    boxes = 0;
    for (int i = 0; single && i < clip->num_rectangles; ++i) {
        const cairo_rectangle_t& r = clip->rectangles[i];
        if (!isWholePixel(r.x) || !isWholePixel(r.y) || !isWholePixel(r.width) || !isWholePixel(r.height)) {
            single = false;
            break;
        }
        const int l = std::max(left, int(r.x)), t = std::max(top, int(r.y));
        const int rr = std::min(left + width, int(r.x + r.width)), b = std::min(top + rows, int(r.y + r.height));
        if (l < rr && t < b) {
            ++boxes;
            boxLeft = l;
            boxTop = t;
            boxRight = rr;
            boxBottom = b;
        }
    }
    cairo_rectangle_list_destroy(clip);
    const int pixelLeft = boxLeft + int(offsetX), pixelTop = boxTop + int(offsetY);
    return single && boxes <= 1
           && (boxes == 0
               || (pixelLeft >= 0 && pixelTop >= 0
                   && pixelLeft + (boxRight - boxLeft) <= cairo_image_surface_get_width(target)
                   && pixelTop + (boxBottom - boxTop) <= cairo_image_surface_get_height(target)));
}

} // namespace

bool maskHorizontalGradient(cairo_t* cr, const unsigned char* coverage, int left, int top, int width, int rows,
                            int stride)
{
    if (cairo_get_operator(cr) != CAIRO_OPERATOR_OVER)
        return false;
    double offsetX, offsetY;
    cairo_surface_t* target = straightGradientTarget(cr, true, offsetX, offsetY);
    if (!target)
        return false;

    int boxes = 0, boxLeft = 0, boxTop = 0, boxRight = 0, boxBottom = 0;
    if (!singleClipBox(cr, target, offsetX, offsetY, left, top, width, rows, boxes, boxLeft, boxTop, boxRight,
                       boxBottom))
        return false;
    if (boxes == 0)
        return true;
    const int boxWidth = boxRight - boxLeft;
    const int pixelLeft = boxLeft + int(offsetX);

    // The gradient's colours along the box's first row, as a composite starting where the
    // mask's would start gives them (the back end's colours along a row depend on where its
    // composite starts).
    thread_local std::vector<uint32_t> colours;
    colours.resize(size_t(boxWidth));
    if (!ownGradientRow(cr, boxLeft, boxTop, boxWidth, 0, boxWidth, colours.data())
        && !backEndGradientRow(cr, boxLeft, boxTop, boxWidth, 0, boxWidth, colours.data()))
        return false;
    cairo_surface_flush(target);
    unsigned char* pixels = cairo_image_surface_get_data(target);
    const size_t targetStride = size_t(cairo_image_surface_get_stride(target));

    const void* inverse = nullptr;
    void* plain = nullptr;
#if defined(__SSE2__)
    thread_local std::vector<InverseAlphas> inverseLanes;
    inverseAlphas(colours.data(), boxWidth, inverseLanes);
    inverse = inverseLanes.data();
    thread_local PlainDestination plainDestination;
    plainDestination.made = false;
    plain = &plainDestination;
#endif
    for (int y = boxTop; y < boxBottom; ++y)
        overRow(reinterpret_cast<uint32_t*>(pixels + size_t(y + int(offsetY)) * targetStride) + pixelLeft,
                colours.data(), coverage + size_t(y - top) * size_t(stride) + size_t(boxLeft - left), boxWidth,
                inverse, plain);
    cairo_surface_mark_dirty(target);
    return true;
}

void setPlacedGradient(cairo_t* cr, cairo_pattern_t* gradient)
{
    // The inverse the context keeps for its matrix, read exactly: distances give its linear
    // part, the origin its translation.
    double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
    cairo_device_to_user_distance(cr, &xx, &yx);
    cairo_device_to_user_distance(cr, &xy, &yy);
    cairo_device_to_user(cr, &x0, &y0);
    cairo_matrix_t inverse;
    cairo_matrix_init(&inverse, xx, yx, xy, yy, x0, y0);
    cairo_matrix_t user;
    cairo_get_matrix(cr, &user);
    cairo_pattern_set_matrix(gradient, &inverse);
    cairo_pattern_set_user_data(gradient, &placedKey, const_cast<cairo_user_data_key_t*>(&placedKey), nullptr);
    cairo_identity_matrix(cr);
    cairo_set_source(cr, gradient);
    cairo_set_matrix(cr, &user);
}

bool ownGradientRow(cairo_t* cr, int left, int top, int width, int from, int to, uint32_t* out)
{
    double offsetX, offsetY;
    if (from < 0 || to > width || from >= to || cairo_status(cr) != CAIRO_STATUS_SUCCESS
        || !plainImageTarget(cr, offsetX, offsetY))
        return false;
    return placedRow(cairo_get_source(cr), offsetX, offsetY, left + int(offsetX), top + int(offsetY), width, from, to,
                     out);
}

bool backEndGradientRow(cairo_t* cr, int left, int top, int width, int from, int to, uint32_t* out)
{
    double offsetX, offsetY;
    cairo_surface_t* target = plainImageTarget(cr, offsetX, offsetY);
    if (from < 0 || to > width || from >= to || !target)
        return false;
    const int pixelLeft = left + int(offsetX), pixelTop = top + int(offsetY);
    if (pixelLeft < 0 || pixelTop < 0 || pixelLeft + width > cairo_image_surface_get_width(target)
        || pixelTop >= cairo_image_surface_get_height(target))
        return false;
    // The source alone composited over the row, the row's pixels kept aside and put back.
    thread_local std::vector<uint32_t> kept;
    cairo_surface_flush(target);
    unsigned char* pixels = cairo_image_surface_get_data(target);
    auto* first = reinterpret_cast<uint32_t*>(pixels + size_t(pixelTop) * size_t(cairo_image_surface_get_stride(target)))
                  + pixelLeft;
    kept.assign(first, first + width);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, left, top, width, 1);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_surface_flush(target);
    std::copy(first + from, first + to, out);
    std::copy(kept.begin(), kept.end(), first);
    cairo_surface_mark_dirty(target);
    return true;
}

bool maskVerticalGradient(cairo_t* cr, const unsigned char* coverage, int left, int top, int width, int rows,
                          int stride, const CoverageBand* bands, size_t bandCount)
{
    const cairo_operator_t op = cairo_get_operator(cr);
    if (op != CAIRO_OPERATOR_OVER && op != CAIRO_OPERATOR_ADD)
        return false;
    double offsetX, offsetY;
    cairo_surface_t* target = straightGradientTarget(cr, false, offsetX, offsetY);
    if (!target)
        return false;

    int boxes = 0, boxLeft = 0, boxTop = 0, boxRight = 0, boxBottom = 0;
    if (!singleClipBox(cr, target, offsetX, offsetY, left, top, width, rows, boxes, boxLeft, boxTop, boxRight,
                       boxBottom))
        return false;
    const int pixelLeft = boxLeft + int(offsetX);
    // The rows the bands show within the box: those the back end's composite through them spans.
    int spanTop = boxBottom, spanBottom = boxTop;
    for (size_t i = 0; boxes == 1 && i < bandCount; ++i) {
        const CoverageBand& band = bands[i];
        if (std::max(band.left, boxLeft) < std::min(band.left + band.width, boxRight)
            && std::max(band.top, boxTop) < std::min(band.top + band.rows, boxBottom)) {
            spanTop = std::min(spanTop, std::max(band.top, boxTop));
            spanBottom = std::max(spanBottom, std::min(band.top + band.rows, boxBottom));
        }
    }
    if (spanTop >= spanBottom)
        return true;
    const int spanRows = spanBottom - spanTop;

    // The gradient's colour for each row: the source alone composited down the box's first
    // column, over the rows the composite through the bands spans (along a row the back end's
    // colour does not change), the column's pixels kept aside and put back.
    thread_local std::vector<uint32_t> colours, kept;
    cairo_surface_flush(target);
    unsigned char* pixels = cairo_image_surface_get_data(target);
    const size_t targetStride = size_t(cairo_image_surface_get_stride(target));
    const auto columnPixel = [&](int y) {
        return reinterpret_cast<uint32_t*>(pixels + size_t(spanTop + y + int(offsetY)) * targetStride) + pixelLeft;
    };
    kept.resize(size_t(spanRows));
    for (int y = 0; y < spanRows; ++y)
        kept[size_t(y)] = *columnPixel(y);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, boxLeft, spanTop, 1, spanRows);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_surface_flush(target);
    colours.resize(size_t(spanRows));
    for (int y = 0; y < spanRows; ++y) {
        colours[size_t(y)] = *columnPixel(y);
        *columnPixel(y) = kept[size_t(y)];
    }

    const bool add = op == CAIRO_OPERATOR_ADD;
    for (size_t i = 0; i < bandCount; ++i) {
        const CoverageBand& band = bands[i];
        const int l = std::max(band.left, boxLeft), r = std::min(band.left + band.width, boxRight);
        const int t = std::max(band.top, spanTop), b = std::min(band.top + band.rows, spanBottom);
        for (int y = t; l < r && y < b; ++y) {
            // A transparent colour adds nothing, over or added.
            const uint32_t colour = colours[size_t(y - spanTop)];
            if (colour == 0)
                continue;
            const unsigned char* m = coverage + size_t(y - top) * size_t(stride) - left;
            auto* row = reinterpret_cast<uint32_t*>(pixels + size_t(y + int(offsetY)) * targetStride) + int(offsetX);
            laySolidRow(row, m, l, r, colour, add);
        }
    }
    cairo_surface_mark_dirty(target);
    return true;
}

} // namespace corvid::gfxdetail
