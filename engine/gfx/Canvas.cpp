#include "engine/gfx/Canvas.h"

#include "engine/gfx/BlendTables.h"
#include "engine/gfx/CoverageFill.h"
#include "engine/gfx/FontInternals.h"
#include "engine/gfx/GraphStrokes.h"
#include "engine/gfx/OwnLayers.h"
#include "engine/gfx/Surface.h"
#include "engine/gfx/ThinStrokes.h"
#include "engine/platform/LargeBuffer.h"

#include <cairo.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace corvid {

namespace {

cairo_t* C(void* h) { return static_cast<cairo_t*>(h); }

// An open ink note cannot know what a drawing other than a thin stroke inks, unless it inks
// nothing: a plain colour without alpha, added or laid over.
void noteInkElsewhere(const Paint* paint)
{
    InkNote* const note = InkNote::current();
    if (!note)
        return;
    if (paint && paint->alpha() == 0 && !paint->gradient() && !paint->image() && !paint->colorFilter()
        && (paint->blendMode() == BlendMode::Plus || paint->blendMode() == BlendMode::SrcOver))
        return;
    note->markUnknown();
}

cairo_matrix_t toCairo(const Matrix& m)
{
    cairo_matrix_t c;
    cairo_matrix_init(&c, m.scaleX, m.skewY, m.skewX, m.scaleY, m.transX, m.transY);
    return c;
}

cairo_operator_t toOperator(BlendMode b)
{
    switch (b)
    {
    case BlendMode::Clear: return CAIRO_OPERATOR_CLEAR;
    case BlendMode::Src: return CAIRO_OPERATOR_SOURCE;
    case BlendMode::Dst: return CAIRO_OPERATOR_DEST;
    case BlendMode::SrcOver: return CAIRO_OPERATOR_OVER;
    case BlendMode::DstOver: return CAIRO_OPERATOR_DEST_OVER;
    case BlendMode::SrcIn: return CAIRO_OPERATOR_IN;
    case BlendMode::DstIn: return CAIRO_OPERATOR_DEST_IN;
    case BlendMode::SrcOut: return CAIRO_OPERATOR_OUT;
    case BlendMode::DstOut: return CAIRO_OPERATOR_DEST_OUT;
    case BlendMode::SrcATop: return CAIRO_OPERATOR_ATOP;
    case BlendMode::DstATop: return CAIRO_OPERATOR_DEST_ATOP;
    case BlendMode::Xor: return CAIRO_OPERATOR_XOR;
    case BlendMode::Plus: return CAIRO_OPERATOR_ADD;
    case BlendMode::Screen: return CAIRO_OPERATOR_SCREEN;
    case BlendMode::Overlay: return CAIRO_OPERATOR_OVERLAY;
    case BlendMode::Darken: return CAIRO_OPERATOR_DARKEN;
    case BlendMode::Lighten: return CAIRO_OPERATOR_LIGHTEN;
    case BlendMode::ColorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
    case BlendMode::ColorBurn: return CAIRO_OPERATOR_COLOR_BURN;
    case BlendMode::HardLight: return CAIRO_OPERATOR_HARD_LIGHT;
    case BlendMode::SoftLight: return CAIRO_OPERATOR_SOFT_LIGHT;
    case BlendMode::Difference: return CAIRO_OPERATOR_DIFFERENCE;
    case BlendMode::Exclusion: return CAIRO_OPERATOR_EXCLUSION;
    case BlendMode::Multiply: return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::Hue: return CAIRO_OPERATOR_HSL_HUE;
    case BlendMode::Saturation: return CAIRO_OPERATOR_HSL_SATURATION;
    case BlendMode::Color: return CAIRO_OPERATOR_HSL_COLOR;
    case BlendMode::Luminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
    }
    return CAIRO_OPERATOR_OVER;
}

// The back end lets these operators change pixels outside the shape; the
// shape is then drawn as a clip so only covered pixels change.
bool isUnbounded(cairo_operator_t op)
{
    return op == CAIRO_OPERATOR_IN || op == CAIRO_OPERATOR_OUT || op == CAIRO_OPERATOR_DEST_IN ||
           op == CAIRO_OPERATOR_DEST_ATOP;
}

double channel(uint32_t argb, int shift) { return double((argb >> shift) & 0xFF) / 255.0; }

void setSource(cairo_t* cr, const Paint& paint)
{
    const double alpha = double(paint.alpha()) / 255.0;
    if (const auto& image = paint.image())
    {
        // Locked to device space: the pixels land whole, drawn as they are. The wrapped pixels
        // outlive the pattern (the paint holds the image through the draw).
        cairo_surface_t* surface = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(image->pixels())), CAIRO_FORMAT_ARGB32,
            image->width(), image->height(), image->stride());
        cairo_pattern_t* p = cairo_pattern_create_for_surface(surface);
        cairo_surface_destroy(surface);
        cairo_matrix_t place;
        cairo_matrix_init_translate(&place, -double(paint.imageLeft()), -double(paint.imageTop()));
        cairo_pattern_set_matrix(p, &place);
        cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
        cairo_pattern_set_extend(p, CAIRO_EXTEND_NONE);
        cairo_matrix_t user;
        cairo_get_matrix(cr, &user);
        cairo_identity_matrix(cr);
        cairo_set_source(cr, p);
        cairo_set_matrix(cr, &user);
        cairo_pattern_destroy(p);
        return;
    }
    if (const auto& g = paint.gradient())
    {
        cairo_pattern_t* p = cairo_pattern_create_linear(g->start().x, g->start().y, g->end().x, g->end().y);
        for (size_t i = 0; i < g->colors().size(); ++i)
        {
            const uint32_t c = g->colors()[i];
            cairo_pattern_add_color_stop_rgba(p, g->positions()[i], channel(c, 16), channel(c, 8), channel(c, 0),
                                              channel(c, 24) * alpha);
        }
        cairo_pattern_set_extend(p, g->tile() == Gradient::Tile::Repeat ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
        // Its colours along a row are then worked out by our own composites.
        gfxdetail::setPlacedGradient(cr, p);
        cairo_pattern_destroy(p);
        return;
    }
    const uint32_t c = paint.color();
    cairo_set_source_rgba(cr, channel(c, 16), channel(c, 8), channel(c, 0), alpha);
}

void appendPath(cairo_t* cr, const Path& path)
{
    const auto& pts = path.pointList();
    size_t i = 0;
    Point cur{};
    for (Path::Verb v : path.verbList())
    {
        switch (v)
        {
        case Path::Verb::Move:
            cur = pts[i++];
            cairo_move_to(cr, cur.x, cur.y);
            break;
        case Path::Verb::Line:
            cur = pts[i++];
            cairo_line_to(cr, cur.x, cur.y);
            break;
        case Path::Verb::Quad:
        {
            // Raised to a cubic: control points two thirds of the way to the quad's.
            const Point c = pts[i], e = pts[i + 1];
            i += 2;
            cairo_curve_to(cr, cur.x + 2.0 / 3 * (c.x - cur.x), cur.y + 2.0 / 3 * (c.y - cur.y),
                           e.x + 2.0 / 3 * (c.x - e.x), e.y + 2.0 / 3 * (c.y - e.y), e.x, e.y);
            cur = e;
            break;
        }
        case Path::Verb::Cubic:
            cairo_curve_to(cr, pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, pts[i + 2].x, pts[i + 2].y);
            cur = pts[i + 2];
            i += 3;
            break;
        case Path::Verb::Close: cairo_close_path(cr); break;
        }
    }
}

cairo_antialias_t antialias(bool on) { return on ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE; }

// From this many device pixels a row, a fill whose source is the same along each row goes
// through fillRowWiseThroughCoverage.
constexpr int wideFillPixels = 512;

// A gradient running straight down under a matrix that neither turns nor skews: the same
// colour along each device row.
bool sameAlongRows(const Paint& paint, const Matrix& m)
{
    const auto& g = paint.gradient();
    return g && !paint.image() && g->start().x == g->end().x && g->start().y != g->end().y && m.skewX == 0
           && m.skewY == 0;
}

// The first covered byte of a mask row before `end` (else `end`), eight bytes a step.
int firstCovered(const unsigned char* row, int end)
{
    int x = 0;
    for (uint64_t word = 0; x + 8 <= end; x += 8)
    {
        std::memcpy(&word, row + x, 8);
        if (word != 0)
            break;
    }
    while (x < end && row[x] == 0)
        ++x;
    return x;
}

// One past the last covered byte of a mask row of `width` at or after `begin` (else `begin`).
int lastCovered(const unsigned char* row, int begin, int width)
{
    int x = width;
    for (uint64_t word = 0; x - 8 >= begin; x -= 8)
    {
        std::memcpy(&word, row + x - 8, 8);
        if (word != 0)
            break;
    }
    while (x > begin && row[x - 1] == 0)
        --x;
    return x;
}

// A smoothed fill, wide in device pixels, of a source the same along each row (sameAlongRows).
// The back end composites such a source once per run of rows, and for each composite wider
// than about 680 pixels the pixel library clears a scan-line buffer of twelve bytes a pixel.
// Here the back end's own rasterizer writes the shape's coverage into an A8 mask at the same
// device coordinates, so the same coverage, and the source goes through it with one set-up:
// the same arithmetic per pixel, so the same pixels. Only under a clip of one whole-pixel
// rectangle (or none): under several the back end first cuts the shape by them, which moves
// a level at a few pixels. Returns false, having drawn nothing, where it does not apply.
bool fillRowWiseThroughCoverage(cairo_t* cr, const Path& path, const Matrix& matrix, cairo_fill_rule_t rule)
{
    // Horizontal edges add no coverage: the shape lies within the bounds of its other edges
    // (curves within their points' hull). Rounding outwards also holds the back end's 1/256.
    const auto& pts = path.pointList();
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    const auto add = [&](Point p) {
        const double x = double(matrix.scaleX) * double(p.x) + double(matrix.transX);
        const double y = double(matrix.scaleY) * double(p.y) + double(matrix.transY);
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    };
    const auto edge = [&](Point a, Point b) {
        if (a.y != b.y)
        {
            add(a);
            add(b);
        }
    };
    size_t i = 0;
    Point first{}, cur{};
    bool open = false;
    for (Path::Verb v : path.verbList())
    {
        switch (v)
        {
        case Path::Verb::Move:
            if (open)
                edge(cur, first);
            first = cur = pts[i++];
            open = true;
            break;
        case Path::Verb::Line:
            edge(cur, pts[i]);
            cur = pts[i++];
            break;
        case Path::Verb::Quad:
        case Path::Verb::Cubic:
        {
            const size_t n = v == Path::Verb::Quad ? 2 : 3;
            add(cur);
            for (size_t k = 0; k < n; ++k)
                add(pts[i + k]);
            cur = pts[i + n - 1];
            i += n;
            break;
        }
        case Path::Verb::Close:
            edge(cur, first);
            cur = first;
            break;
        }
    }
    if (open)
        edge(cur, first);
    constexpr double limit = double(1 << 22);
    if (!(x0 <= x1 && y0 <= y1)) // no area at all
        return x0 == HUGE_VAL;
    if (!(x0 > -limit && x1 < limit && y0 > -limit && y1 < limit) || x1 - x0 < wideFillPixels - 2)
        return false;

    cairo_identity_matrix(cr);
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
    const bool oneRect = clip->status == CAIRO_STATUS_SUCCESS && clip->num_rectangles <= 1;
    const cairo_rectangle_t c = oneRect && clip->num_rectangles == 1 ? clip->rectangles[0] : cairo_rectangle_t{0, 0, 0, 0};
    cairo_rectangle_list_destroy(clip);
    if (!oneRect || c.x != std::floor(c.x) || c.y != std::floor(c.y) || c.width != std::floor(c.width)
        || c.height != std::floor(c.height))
        return false;
    const int left = int(std::max(std::floor(x0), c.x)), top = int(std::max(std::floor(y0), c.y));
    const int right = int(std::min(std::ceil(x1), c.x + c.width)), bottom = int(std::min(std::ceil(y1), c.y + c.height));
    if (left >= right || top >= bottom)
        return true; // all clipped
    const int width = right - left, rows = bottom - top;
    if (width < wideFillPixels)
        return false;
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, width);
    if (stride <= 0)
        return false;

    // Zero between fills: each clears the bands it covered once it is laid. Memory of its own, so
    // that the first wide fills of a process fault once per huge page rather than every 4 KiB.
    thread_local LargeBuffer room;
    const size_t bytes = size_t(stride) * size_t(rows);
    if (room.size() < bytes)
    {
        constexpr size_t hugePage = size_t(2) << 20;
        LargeBuffer grown((bytes + hugePage - 1) / hugePage * hugePage);
        if (!grown)
            return false;
        room = std::move(grown);
    }
    unsigned char* const coverage = room.data();
    cairo_surface_t* mask = cairo_image_surface_create_for_data(coverage, CAIRO_FORMAT_A8, width, rows, stride);
    cairo_surface_set_device_offset(mask, -left, -top);
    cairo_t* m = cairo_create(mask);
    cairo_set_tolerance(m, cairo_get_tolerance(cr));
    cairo_set_antialias(m, antialias(true));
    cairo_set_fill_rule(m, rule);
    const cairo_matrix_t placed = toCairo(matrix);
    cairo_set_matrix(m, &placed);
    appendPath(m, path);
    cairo_fill(m);
    const bool drawn = cairo_status(m) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(m);
    cairo_surface_finish(mask);
    cairo_surface_destroy(mask);
    if (!drawn)
    {
        std::memset(coverage, 0, bytes);
        return false;
    }
    // Within each band of rows only from its first covered pixel to its last (a shape across
    // the width covers little of its bounds, and the source costs the same covered or not):
    // the bands as a clip of whole-pixel rectangles, which the back end composites one by one
    // with one source.
    constexpr int bandRows = 32;
    thread_local std::vector<gfxdetail::CoverageBand> bands;
    bands.clear();
    for (int band = 0; band < rows; band += bandRows)
    {
        const int count = std::min(bandRows, rows - band);
        int first = width, last = 0;
        for (int r = band; r < band + count; ++r)
        {
            const unsigned char* row = coverage + size_t(r) * size_t(stride);
            first = std::min(first, firstCovered(row, first));
            last = std::max(last, lastCovered(row, last, width));
        }
        if (first < last)
            bands.push_back({left + first, top + band, last - first, count});
    }
    if (bands.empty())
        return true;
    // A gradient that is one colour along each device row is laid row by row within the bands.
    if (!gfxdetail::maskVerticalGradient(cr, coverage, left, top, width, rows, stride, bands.data(), bands.size()))
    {
        cairo_save(cr);
        cairo_new_path(cr);
        for (const auto& b : bands)
            cairo_rectangle(cr, b.left, b.top, b.width, b.rows);
        cairo_clip(cr);
        gfxdetail::maskWithCoverage(cr, coverage, left, top, width, rows, stride);
        cairo_restore(cr);
    }
    // Every covered byte lies within the bands.
    for (const auto& b : bands)
        for (int r = b.top - top; r < b.top - top + b.rows; ++r)
            std::memset(coverage + size_t(r) * size_t(stride) + size_t(b.left - left), 0, size_t(b.width));
    return true;
}
} // namespace

Canvas::Canvas(void* backendSurface) : cr(cairo_create(static_cast<cairo_surface_t*>(backendSurface))) {}

Canvas::~Canvas()
{
    restoreToCount(1);
    cairo_destroy(C(cr));
}

bool Canvas::applyMatrix()
{
    if (!matrix.inverted())
        return false;
    const cairo_matrix_t m = toCairo(matrix);
    cairo_set_matrix(C(cr), &m);
    return cairo_status(C(cr)) == CAIRO_STATUS_SUCCESS;
}

void Canvas::emptyClip()
{
    cairo_identity_matrix(C(cr));
    cairo_new_path(C(cr));
    cairo_rectangle(C(cr), 0, 0, 0, 0);
    cairo_clip(C(cr));
}

int Canvas::save()
{
    const int count = getSaveCount();
    stack.push_back({matrix, false, 255, BlendMode::SrcOver, std::nullopt});
    cairo_save(C(cr));
    return count;
}

int Canvas::saveLayer(const Rect* bounds, const Paint* paint)
{
    // What a layer lays over when it closes is not noted.
    noteInkElsewhere(nullptr);
    const int count = getSaveCount();
    SaveRecord record{matrix, true, 255, BlendMode::SrcOver, std::nullopt};
    if (paint)
    {
        record.alpha = paint->alpha();
        record.blend = paint->blendMode();
        record.filter = paint->colorFilter();
    }
    stack.push_back(std::move(record));
    cairo_save(C(cr));
    if (bounds)
    {
        if (applyMatrix() && bounds->isFinite())
        {
            const Rect b = bounds->sorted();
            cairo_new_path(C(cr));
            cairo_rectangle(C(cr), b.left, b.top, b.width(), b.height());
            cairo_set_antialias(C(cr), CAIRO_ANTIALIAS_NONE);
            cairo_clip(C(cr));
        }
        else
            emptyClip();
    }
    if (cairo_t* own = gfxdetail::openOwnLayer(C(cr), getSaveCount()))
        cr = own;
    else
        cairo_push_group_with_content(C(cr), CAIRO_CONTENT_COLOR_ALPHA);
    return count;
}

int Canvas::saveLayerAlpha(const Rect* bounds, uint8_t alpha)
{
    Paint p;
    p.setAlpha(alpha);
    return saveLayer(bounds, &p);
}

void Canvas::restore()
{
    if (stack.empty())
        return;
    SaveRecord record = std::move(stack.back());
    stack.pop_back();
    cairo_t* ownLayer = nullptr;
    if (record.layer)
    {
        cairo_pattern_t* layer = nullptr;
        if (cairo_t* parent = gfxdetail::ownLayerParent(C(cr), getSaveCount() + 1))
        {
            ownLayer = C(cr);
            cr = parent;
            layer = gfxdetail::ownLayerPattern(ownLayer, parent);
        }
        else
            layer = cairo_pop_group(C(cr));
        cairo_surface_t* pixels = nullptr;
        if (record.filter && cairo_pattern_get_surface(layer, &pixels) == CAIRO_STATUS_SUCCESS &&
            cairo_surface_get_type(pixels) == CAIRO_SURFACE_TYPE_IMAGE)
        {
            cairo_surface_flush(pixels);
            record.filter->applyPremultiplied(reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(pixels)),
                                              cairo_image_surface_get_width(pixels),
                                              cairo_image_surface_get_height(pixels),
                                              cairo_image_surface_get_stride(pixels));
            cairo_surface_mark_dirty(pixels);
        }
        cairo_set_source(C(cr), layer);
        cairo_set_operator(C(cr), toOperator(record.blend));
        if (record.alpha == 255)
            cairo_paint(C(cr));
        else
            cairo_paint_with_alpha(C(cr), record.alpha / 255.0);
        cairo_pattern_destroy(layer);
    }
    cairo_restore(C(cr));
    if (ownLayer)
        gfxdetail::releaseOwnLayer(ownLayer);
    matrix = record.matrix;
}

void Canvas::restoreToCount(int count)
{
    while (getSaveCount() > std::max(count, 1))
        restore();
}

void Canvas::translate(float dx, float dy) { matrix = matrix * Matrix::makeTranslate(dx, dy); }

void Canvas::scale(float sx, float sy) { matrix = matrix * Matrix::makeScale(sx, sy); }

void Canvas::rotate(float degrees) { matrix = matrix * Matrix::makeRotate(degrees); }

void Canvas::concat(const Matrix& m) { matrix = matrix * m; }

void Canvas::setMatrix(const Matrix& m) { matrix = m; }

void Canvas::clipRect(const Rect& r, bool antiAlias)
{
    // The calls clipPath makes for a rectangle's path, without building one: every
    // component's render clips once.
    if (!applyMatrix() || !r.isFinite())
    {
        emptyClip();
        return;
    }
    const Rect b = r.sorted();
    cairo_t* c = C(cr);
    cairo_new_path(c);
    cairo_move_to(c, b.left, b.top);
    cairo_line_to(c, b.right, b.top);
    cairo_line_to(c, b.right, b.bottom);
    cairo_line_to(c, b.left, b.bottom);
    cairo_close_path(c);
    cairo_set_fill_rule(c, CAIRO_FILL_RULE_WINDING);
    cairo_set_antialias(c, antialias(antiAlias));
    cairo_clip(c);
}

void Canvas::clipRoundRect(const RoundRect& rr, bool antiAlias)
{
    Path p;
    p.addRoundRect(rr);
    clipPath(p, antiAlias);
}

void Canvas::clipPath(const Path& p, bool antiAlias)
{
    if (!applyMatrix() || !p.isFinite())
    {
        emptyClip();
        return;
    }
    cairo_new_path(C(cr));
    appendPath(C(cr), p);
    cairo_set_fill_rule(C(cr), p.fillType() == Path::FillType::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                                         : CAIRO_FILL_RULE_WINDING);
    cairo_set_antialias(C(cr), antialias(antiAlias));
    cairo_clip(C(cr));
}

void Canvas::clipRegion(const Region& deviceRegion)
{
    cairo_identity_matrix(C(cr));
    cairo_new_path(C(cr));
    if (deviceRegion.isEmpty())
        cairo_rectangle(C(cr), 0, 0, 0, 0);
    // Read in place: a render clips to its dirty region every time.
    const int count = deviceRegion.rectCount();
    for (int i = 0; i < count; ++i)
    {
        const IRect r = deviceRegion.rect(i);
        cairo_rectangle(C(cr), r.left, r.top, double(r.right) - r.left, double(r.bottom) - r.top);
    }
    cairo_set_fill_rule(C(cr), CAIRO_FILL_RULE_WINDING);
    cairo_set_antialias(C(cr), CAIRO_ANTIALIAS_NONE);
    cairo_clip(C(cr));
}

IRect Canvas::getDeviceClipBounds() const
{
    cairo_identity_matrix(C(cr));
    double x0, y0, x1, y1;
    cairo_clip_extents(C(cr), &x0, &y0, &x1, &y1);
    return Rect{float(x0), float(y0), float(x1), float(y1)}.roundOut();
}

void Canvas::clear(uint32_t argb) { drawColor(argb, BlendMode::Src); }

void Canvas::drawColor(uint32_t argb, BlendMode mode)
{
    Paint p(argb);
    p.setBlendMode(mode);
    drawPaint(p);
}

template <typename Draw>
bool Canvas::throughFilterLayer(const Paint* paint, Draw&& draw)
{
    if (!paint || !paint->colorFilter())
        return false;
    // The filter acts on the drawn colours: draw plainly into a layer, then
    // composite the filtered layer with the paint's blend mode.
    Paint layerPaint;
    layerPaint.setColorFilter(paint->colorFilter());
    layerPaint.setBlendMode(paint->blendMode());
    Paint inner = *paint;
    inner.setColorFilter(std::nullopt);
    inner.setBlendMode(BlendMode::SrcOver);
    saveLayer(nullptr, &layerPaint);
    draw(inner);
    restore();
    return true;
}

void Canvas::drawPaint(const Paint& paint)
{
    noteInkElsewhere(&paint);
    if (throughFilterLayer(&paint, [this](const Paint& p) { drawPaint(p); }))
        return;
    cairo_save(C(cr));
    if (!applyMatrix())
    {
        cairo_restore(C(cr));
        return;
    }
    setSource(C(cr), paint);
    cairo_set_operator(C(cr), toOperator(paint.blendMode()));
    cairo_paint(C(cr));
    cairo_restore(C(cr));
}

void Canvas::fillOrStroke(const Path* path, const Rect* rect, const Paint& paint)
{
    if ((path && (path->isEmpty() || !path->isFinite())) || (rect && !rect->isFinite()))
        return;
    // Noted as drawn elsewhere unless a thin stroke took it (it notes its own pixels).
    struct Noted
    {
        const Paint& paint;
        bool thin = false;
        ~Noted()
        {
            if (!thin)
                noteInkElsewhere(&paint);
        }
    } noted{paint};
    if (throughFilterLayer(&paint, [&](const Paint& p) { fillOrStroke(path, rect, p); }))
        return;
    cairo_t* c = C(cr);
    cairo_save(c);
    if (!applyMatrix())
    {
        cairo_restore(c);
        return;
    }
    if (const float shift = GraphStrokes::paintShift(); shift != 0.0f && paint.gradient()
        && GraphStrokes::current() != GraphStrokes::None)
    {
        // The gradient locked to the space a translation of the canvas would have made (the
        // same product), the points left in the canvas's own.
        const cairo_matrix_t shifted = toCairo(matrix * Matrix::makeTranslate(shift, 0));
        cairo_set_matrix(c, &shifted);
        setSource(c, paint);
        applyMatrix();
    }
    else
        setSource(c, paint);
    const cairo_operator_t op = toOperator(paint.blendMode());
    cairo_set_operator(c, op);
    if (path && paint.style() == Paint::Style::Fill && paint.isAntiAlias() && !isUnbounded(op))
    {
        // A dense graph has no curves, which the outline rasterizer leaves to the back end: asking
        // for it first spares building the graph's outline only to be turned down.
        const bool graphs = GraphStrokes::current() == GraphStrokes::AlongColumns;
        if ((graphs && gfxdetail::fillGraphContours(c, *path, matrix)) || gfxdetail::fillGraphByColumns(c, *path, matrix)
            || gfxdetail::fillByCoverage(c, *path, matrix)
            || (sameAlongRows(paint, matrix)
                && fillRowWiseThroughCoverage(c, *path, matrix,
                                              path->fillType() == Path::FillType::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                                                          : CAIRO_FILL_RULE_WINDING)))
        {
            cairo_restore(c);
            return;
        }
        const cairo_matrix_t m = toCairo(matrix);
        cairo_set_matrix(c, &m);
    }
    if (path && paint.style() == Paint::Style::Stroke && paint.isAntiAlias() && !isUnbounded(op)
        && paint.strokeWidth() > 0 && paint.strokeCap() == Paint::Cap::Butt && paint.strokeJoin() != Paint::Join::Round
        && !paint.dash())
    {
        // A bevelled join is a mitred one whose limit every turn exceeds.
        const float limit = paint.strokeJoin() == Paint::Join::Bevel ? 0.0f : std::max(1.0f, paint.strokeMiter());
        const GraphStrokes::Mode graphs = GraphStrokes::current();
        noted.thin = graphs == GraphStrokes::None && ThinStrokes::current()
                     && gfxdetail::strokeThinPolyline(c, *path, matrix, paint.strokeWidth(), limit);
        const bool drawn = noted.thin
            || (graphs != GraphStrokes::None
            ? gfxdetail::strokeGraphContours(c, *path, matrix, paint.strokeWidth(), limit, graphs == GraphStrokes::AlongRows)
            : gfxdetail::strokeGraphByColumns(c, *path, matrix, paint.strokeWidth(), limit));
        if (drawn)
        {
            cairo_restore(c);
            return;
        }
    }
    if (path && paint.style() == Paint::Style::Stroke && paint.isAntiAlias() && !isUnbounded(op)
        && paint.strokeWidth() > 0 && paint.strokeCap() == Paint::Cap::Butt && paint.strokeJoin() == Paint::Join::Round
        && !paint.dash() && gfxdetail::strokeGraphByColumnsRound(c, *path, matrix, paint.strokeWidth()))
    {
        cairo_restore(c);
        return;
    }
    cairo_new_path(c);
    if (path)
        appendPath(c, *path);
    else
    {
        const Rect r = rect->sorted();
        cairo_rectangle(c, r.left, r.top, r.width(), r.height());
    }
    cairo_set_antialias(c, antialias(paint.isAntiAlias()));
    if (paint.style() == Paint::Style::Fill)
    {
        cairo_set_fill_rule(c, path && path->fillType() == Path::FillType::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                                                   : CAIRO_FILL_RULE_WINDING);
        if (isUnbounded(op))
        {
            cairo_clip(c);
            cairo_paint(c);
        }
        else
            cairo_fill(c);
    }
    else
    {
        if (paint.strokeWidth() > 0)
            cairo_set_line_width(c, paint.strokeWidth());
        else
        {
            // Hairline: the path stays where it was built, the pen is one device pixel.
            cairo_identity_matrix(c);
            cairo_set_line_width(c, 1.0);
        }
        switch (paint.strokeCap())
        {
        case Paint::Cap::Butt: cairo_set_line_cap(c, CAIRO_LINE_CAP_BUTT); break;
        case Paint::Cap::Round: cairo_set_line_cap(c, CAIRO_LINE_CAP_ROUND); break;
        case Paint::Cap::Square: cairo_set_line_cap(c, CAIRO_LINE_CAP_SQUARE); break;
        }
        switch (paint.strokeJoin())
        {
        case Paint::Join::Miter: cairo_set_line_join(c, CAIRO_LINE_JOIN_MITER); break;
        case Paint::Join::Round: cairo_set_line_join(c, CAIRO_LINE_JOIN_ROUND); break;
        case Paint::Join::Bevel: cairo_set_line_join(c, CAIRO_LINE_JOIN_BEVEL); break;
        }
        cairo_set_miter_limit(c, std::max(1.0f, paint.strokeMiter()));
        if (const auto& d = paint.dash())
        {
            std::vector<double> dashes(d->intervals().begin(), d->intervals().end());
            cairo_set_dash(c, dashes.data(), int(dashes.size()), d->phase());
        }
        cairo_stroke(c);
    }
    cairo_restore(c);
}

void Canvas::drawRect(const Rect& r, const Paint& paint) { fillOrStroke(nullptr, &r, paint); }

void Canvas::drawRoundRect(const RoundRect& rr, const Paint& paint)
{
    if (rr.isRect())
        return drawRect(rr.rect(), paint);
    Path p;
    p.addRoundRect(rr);
    fillOrStroke(&p, nullptr, paint);
}

void Canvas::drawOval(const Rect& oval, const Paint& paint)
{
    Path p;
    p.addOval(oval);
    fillOrStroke(&p, nullptr, paint);
}

void Canvas::drawCircle(float cx, float cy, float radius, const Paint& paint)
{
    if (radius > 0)
        drawOval({cx - radius, cy - radius, cx + radius, cy + radius}, paint);
}

void Canvas::drawArc(const Rect& oval, float startDegrees, float sweepDegrees, bool useCenter, const Paint& paint)
{
    if (sweepDegrees == 0 || !std::isfinite(sweepDegrees))
        return;
    Path p;
    if (useCenter)
    {
        p.moveTo(oval.centerX(), oval.centerY());
        p.arcTo(oval, startDegrees, sweepDegrees, false);
        p.close();
    }
    else if (std::abs(sweepDegrees) >= 360.0f)
        p.addOval(oval);
    else
        p.addArc(oval, startDegrees, sweepDegrees);
    fillOrStroke(&p, nullptr, paint);
}

void Canvas::drawLine(float x0, float y0, float x1, float y1, const Paint& paint)
{
    Path p;
    p.moveTo(x0, y0).lineTo(x1, y1);
    Paint stroke = paint;
    stroke.setStyle(Paint::Style::Stroke);
    fillOrStroke(&p, nullptr, stroke);
}

void Canvas::drawPoint(float x, float y, const Paint& paint)
{
    Paint fill = paint;
    fill.setStyle(Paint::Style::Fill);
    if (paint.strokeWidth() <= 0)
    {
        // One device pixel, where the point lands.
        const Point d = matrix.mapPoint({x, y});
        if (!std::isfinite(d.x) || !std::isfinite(d.y))
            return;
        save();
        resetMatrix();
        drawRect(Rect::makeXYWH(std::floor(d.x), std::floor(d.y), 1, 1), fill);
        restore();
        return;
    }
    const float r = paint.strokeWidth() * 0.5f;
    if (paint.strokeCap() == Paint::Cap::Round)
        drawCircle(x, y, r, fill);
    else
        drawRect({x - r, y - r, x + r, y + r}, fill);
}

void Canvas::drawPath(const Path& path, const Paint& paint) { fillOrStroke(&path, nullptr, paint); }

void Canvas::drawImage(const Image& image, float x, float y, Sampling sampling, const Paint* paint)
{
    imageRect(pixelSourceOf(image), Rect::make(image.bounds()),
              Rect::makeXYWH(x, y, float(image.width()), float(image.height())), sampling, paint, false, false);
}

namespace {

// A plain source-over copy of a picture onto whole device pixels, laid on directly where the
// clip is a set of whole-pixel rectangles and no layer is open: the same pixel arithmetic as the
// back end's fill with the picture (both are the pixel library's source-over), without the
// fill's set-up. False, having drawn nothing, elsewhere.
bool copyOntoWholePixels(cairo_t* c, const Matrix& matrix, Surface& surface, float x, float y)
{
    if (matrix.scaleX != 1 || matrix.scaleY != 1 || matrix.skewX != 0 || matrix.skewY != 0)
        return false;
    // In double, as the back end places the copy.
    const double dx = double(matrix.transX) + double(x), dy = double(matrix.transY) + double(y);
    constexpr double reach = 1 << 24;
    if (!(std::abs(dx) < reach && std::abs(dy) < reach) || dx != std::floor(dx) || dy != std::floor(dy))
        return false;
    const int32_t left = int32_t(dx), top = int32_t(dy);
    // Onto the target itself only: no layer open.
    cairo_surface_t* target = nullptr;
    Region area;
    int32_t offsetX = 0, offsetY = 0;
    if (cairo_get_group_target(c) != cairo_get_target(c) || gfxdetail::isOwnLayer(c) ||
        !gfxdetail::wholePixelClip(c, IRect::makeXYWH(left, top, surface.width(), surface.height()), target, area,
                                   offsetX, offsetY))
        return false;
    if (area.isEmpty())
        return true;
    const uint32_t* pixels = surface.pixels();
    cairo_surface_flush(target);
    pixman_image_t* from = pixman_image_create_bits(PIXMAN_a8r8g8b8, surface.width(), surface.height(),
                                                    const_cast<uint32_t*>(pixels), surface.stride());
    pixman_image_t* to = pixman_image_create_bits(
        PIXMAN_a8r8g8b8, cairo_image_surface_get_width(target), cairo_image_surface_get_height(target),
        reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(target)), cairo_image_surface_get_stride(target));
    for (int i = 0; from && to && i < area.rectCount(); ++i) {
        const IRect part = area.rect(i);
        pixman_image_composite32(PIXMAN_OP_OVER, from, nullptr, to, part.left - (left + offsetX),
                                 part.top - (top + offsetY), 0, 0, part.left,
                                 part.top, part.width(), part.height());
        cairo_surface_mark_dirty_rectangle(target, part.left, part.top, part.width(), part.height());
    }
    if (from)
        pixman_image_unref(from);
    if (to)
        pixman_image_unref(to);
    return from && to;
}

} // namespace

void Canvas::drawSurface(Surface& surface, float x, float y, Sampling sampling, const Paint* paint)
{
    noteInkElsewhere(nullptr);
    // Cubic sampling alone blends neighbouring pixels on whole pixels.
    if (!paint && sampling != Sampling::Cubic && copyOntoWholePixels(C(cr), matrix, surface, x, y))
        return;
    const PixelSource source{surface.pixels(), surface.width(), surface.height(), surface.stride()};
    imageRect(source, Rect::make(source.bounds()),
              Rect::makeXYWH(x, y, float(source.width), float(source.height)), sampling, paint, false, false,
              surface.handle);
}

void Canvas::drawImageRect(const Image& image, const Rect& dst, Sampling sampling, const Paint* paint)
{
    imageRect(pixelSourceOf(image), Rect::make(image.bounds()), dst, sampling, paint, false, false);
}

void Canvas::drawImageRect(const Image& image, const Rect& src, const Rect& dst, Sampling sampling,
                           const Paint* paint, SrcRectConstraint constraint)
{
    const bool strict = constraint == SrcRectConstraint::Strict;
    if (!strict || !src.isFinite())
        return imageRect(pixelSourceOf(image), src, dst, sampling, paint, strict, false);
    // A strict draw reads only the rows under its source: a picture read a band at a time
    // decodes just those.
    const float height = float(image.height());
    const auto row = [height](float y) { return int32_t(std::clamp(y, 0.0f, height)); };
    const PixelSource source{image.rows(row(std::floor(std::min(src.top, src.bottom))),
                                        row(std::ceil(std::max(src.top, src.bottom)))),
                             image.width(), image.height(), image.stride()};
    imageRect(source, src, dst, sampling, paint, true, false);
}

namespace {

// Cubic resampling (Mitchell–Netravali, B = C = 1/3: pixman's cubic kernel) of the source
// rectangle into the device pixels under `dst`, which is then laid on the device pixel for
// pixel. Only for transforms that neither rotate nor skew nor mirror; false leaves the draw to
// the caller. The current matrix of `c` maps user space to the device.
bool drawCubic(cairo_t* c, const uint32_t* base, int32_t stride, const IRect& subset, const Rect& src, const Rect& dst,
               cairo_operator_t op, uint8_t alpha, bool antialiased)
{
    cairo_matrix_t ctm;
    cairo_get_matrix(c, &ctm);
    if (ctm.xy != 0 || ctm.yx != 0 || !(ctm.xx > 0) || !(ctm.yy > 0))
        return false;
    const double dx0 = ctm.xx * dst.left + ctm.x0, dx1 = ctm.xx * dst.right + ctm.x0;
    const double dy0 = ctm.yy * dst.top + ctm.y0, dy1 = ctm.yy * dst.bottom + ctm.y0;
    // Only the pixels the clip lets through are resampled.
    double cx0, cy0, cx1, cy1;
    cairo_save(c);
    cairo_identity_matrix(c);
    cairo_clip_extents(c, &cx0, &cy0, &cx1, &cy1);
    cairo_restore(c);
    const double left = std::floor(std::max(dx0, cx0)), top = std::floor(std::max(dy0, cy0));
    const double right = std::ceil(std::min(dx1, cx1)), bottom = std::ceil(std::min(dy1, cy1));
    if (!(right > left) || !(bottom > top))
        return true;
    if (right - left > 32768 || bottom - top > 32768)
        return false;
    const int32_t w = int32_t(right - left), h = int32_t(bottom - top);
    // Source pixels per device pixel, and where the first device pixel's edge lands.
    const double kx = double(src.width()) / (dx1 - dx0), ky = double(src.height()) / (dy1 - dy0);
    const double ox = (left - dx0) * kx + (src.left - subset.left), oy = (top - dy0) * ky + (src.top - subset.top);

    pixman_image_t* from = pixman_image_create_bits(PIXMAN_a8r8g8b8, subset.width(), subset.height(),
                                                    const_cast<uint32_t*>(base), stride);
    pixman_image_t* to = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, nullptr, 0);
    if (!from || !to) {
        if (from)
            pixman_image_unref(from);
        if (to)
            pixman_image_unref(to);
        return false;
    }
    pixman_transform_t transform;
    pixman_transform_init_identity(&transform);
    transform.matrix[0][0] = pixman_double_to_fixed(kx);
    transform.matrix[0][2] = pixman_double_to_fixed(ox);
    transform.matrix[1][1] = pixman_double_to_fixed(ky);
    transform.matrix[1][2] = pixman_double_to_fixed(oy);
    pixman_image_set_transform(from, &transform);
    pixman_image_set_repeat(from, PIXMAN_REPEAT_PAD);
    // Enlarging: the cubic reconstructs between source pixels. Shrinking: the cubic, widened
    // to the device pixel's footprint, gathers the source pixels under it.
    int count = 0;
    pixman_fixed_t* params = pixman_filter_create_separable_convolution(
        &count, pixman_double_to_fixed(kx), pixman_double_to_fixed(ky),
        kx > 1 ? PIXMAN_KERNEL_IMPULSE : PIXMAN_KERNEL_CUBIC, ky > 1 ? PIXMAN_KERNEL_IMPULSE : PIXMAN_KERNEL_CUBIC,
        kx > 1 ? PIXMAN_KERNEL_CUBIC : PIXMAN_KERNEL_IMPULSE, ky > 1 ? PIXMAN_KERNEL_CUBIC : PIXMAN_KERNEL_IMPULSE, 4, 4);
    const bool filtered = params && pixman_image_set_filter(from, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, count);
    std::free(params);
    if (filtered)
        pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, to, 0, 0, 0, 0, 0, 0, w, h);
    pixman_image_unref(from);
    if (!filtered) {
        pixman_image_unref(to);
        return false;
    }

    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixman_image_get_data(to)), CAIRO_FORMAT_ARGB32, w, h, pixman_image_get_stride(to));
    cairo_save(c);
    cairo_identity_matrix(c);
    cairo_set_source_surface(c, surface, left, top);
    cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_NEAREST);
    cairo_set_operator(c, op);
    cairo_set_antialias(c, antialiased ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    cairo_new_path(c);
    cairo_rectangle(c, dx0, dy0, dx1 - dx0, dy1 - dy0);
    cairo_clip(c);
    cairo_paint_with_alpha(c, alpha / 255.0);
    cairo_restore(c);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    pixman_image_unref(to);
    return true;
}

} // namespace

void Canvas::imageRect(const PixelSource& image, const Rect& srcIn, const Rect& dstIn, Sampling sampling,
                       const Paint* paint, bool strict, bool forceNoAntiAlias, void* backend)
{
    noteInkElsewhere(nullptr);
    if (!srcIn.isFinite() || !dstIn.isFinite() || !image.pixels || image.width <= 0)
        return;
    if (throughFilterLayer(paint, [&](const Paint& p) { imageRect(image, srcIn, dstIn, sampling, &p, strict,
                                                                  forceNoAntiAlias, backend); }))
        return;
    Rect src = srcIn.sorted();
    Rect dst = dstIn.sorted();
    if (src.isEmpty() || dst.isEmpty())
        return;
    // A source reaching beyond the image is cut, and the destination with it.
    const Rect whole = Rect::make(image.bounds());
    const Rect cut{std::max(src.left, whole.left), std::max(src.top, whole.top), std::min(src.right, whole.right),
                   std::min(src.bottom, whole.bottom)};
    if (cut.isEmpty())
        return;
    const double sx = double(dst.width()) / src.width();
    const double sy = double(dst.height()) / src.height();
    dst = {float(dst.left + (cut.left - src.left) * sx), float(dst.top + (cut.top - src.top) * sy),
           float(dst.right - (src.right - cut.right) * sx), float(dst.bottom - (src.bottom - cut.bottom) * sy)};
    src = cut;

    // Strict draws sample a private copy of the covered pixels, so filtering
    // can never reach a neighbour of the source rectangle.
    IRect subset = image.bounds();
    std::vector<uint32_t> copy;
    const uint32_t* base = image.pixels;
    int32_t stride = image.stride;
    if (strict)
    {
        subset = src.roundOut().intersected(image.bounds());
        if (subset != image.bounds())
        {
            copy.resize(size_t(subset.width()) * size_t(subset.height()));
            for (int32_t y = 0; y < subset.height(); ++y)
                std::memcpy(copy.data() + size_t(y) * size_t(subset.width()),
                            reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(image.pixels) +
                                                              size_t(subset.top + y) * size_t(image.stride)) +
                                size_t(subset.left),
                            size_t(subset.width()) * 4);
            base = copy.data();
            stride = subset.width() * 4;
        }
    }

    cairo_t* c = C(cr);
    cairo_save(c);
    if (!applyMatrix())
    {
        cairo_restore(c);
        return;
    }
    if (sampling == Sampling::Cubic) {
        const bool drawn = drawCubic(c, base, stride, subset, src, dst,
                                     toOperator(paint ? paint->blendMode() : BlendMode::SrcOver), paint ? paint->alpha() : 255,
                                     !forceNoAntiAlias && paint && paint->isAntiAlias());
        if (drawn) {
            cairo_restore(c);
            return;
        }
    }
    // Unscaled on whole pixels with a separable blend mode (a highlight laid over a control):
    // composited through per-colour tables, the same bytes as the back end's general loop.
    if (sampling == Sampling::Nearest && paint && paint->alpha() == 255 && sx == 1 && sy == 1 &&
        matrix.scaleX == 1 && matrix.scaleY == 1 && matrix.skewX == 0 && matrix.skewY == 0) {
        const float left = dst.left + matrix.transX, top = dst.top + matrix.transY;
        const bool onPixels = left == std::floor(left) && top == std::floor(top) && src.left == std::floor(src.left) &&
                              src.top == std::floor(src.top) && src.right == std::floor(src.right) &&
                              src.bottom == std::floor(src.bottom) && std::abs(left) < 1e9f && std::abs(top) < 1e9f;
        if (onPixels) {
            const IRect from{int32_t(src.left) - subset.left, int32_t(src.top) - subset.top,
                             int32_t(src.right) - subset.left, int32_t(src.bottom) - subset.top};
            if (gfxdetail::blendByTables(c, base, stride, from, int32_t(left), int32_t(top),
                                         toOperator(paint->blendMode()))) {
                cairo_restore(c);
                return;
            }
        }
    }
    // A surface of our own is drawn from in place: wrapping its pixels again costs an image
    // and its teardown on every draw, for the same pixels.
    const bool wrapped = !(backend && base == image.pixels && subset == image.bounds());
    cairo_surface_t* surface =
        wrapped ? cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(base)),
                                                      CAIRO_FORMAT_ARGB32, subset.width(), subset.height(), stride)
                : static_cast<cairo_surface_t*>(backend);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    // Pattern space from user space: into the destination, scaled to the source.
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, src.left - subset.left, src.top - subset.top);
    cairo_matrix_scale(&m, 1.0 / sx, 1.0 / sy);
    cairo_matrix_translate(&m, -dst.left, -dst.top);
    cairo_pattern_set_matrix(pattern, &m);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, sampling == Sampling::Nearest ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    cairo_set_source(c, pattern);
    const cairo_operator_t op = toOperator(paint ? paint->blendMode() : BlendMode::SrcOver);
    cairo_set_operator(c, op);
    cairo_set_antialias(c, antialias(!forceNoAntiAlias && paint && paint->isAntiAlias()));
    cairo_new_path(c);
    cairo_rectangle(c, dst.left, dst.top, dst.width(), dst.height());
    const uint8_t alpha = paint ? paint->alpha() : 255;
    if (alpha == 255 && !isUnbounded(op))
        cairo_fill(c);
    else
    {
        cairo_clip(c);
        cairo_paint_with_alpha(c, alpha / 255.0);
    }
    cairo_restore(c);
    cairo_pattern_destroy(pattern);
    if (wrapped) {
        cairo_surface_finish(surface); // the copy may go away right after this call
        cairo_surface_destroy(surface);
    }
}

void Canvas::drawImageNine(const Image& image, const IRect& centerIn, const Rect& dstIn, Sampling sampling,
                           const Paint* paint)
{
    noteInkElsewhere(nullptr);
    if (!dstIn.isFinite())
        return;
    const IRect center = centerIn.intersected(image.bounds());
    if (center.isEmpty())
        return drawImageRect(image, dstIn, sampling, paint);
    if (throughFilterLayer(paint, [&](const Paint& p) { drawImageNine(image, center, dstIn, sampling, &p); }))
        return;
    const Rect dst = dstIn.sorted();
    if (dst.isEmpty())
        return;
    const float srcX[4] = {0, float(center.left), float(center.right), float(image.width())};
    const float srcY[4] = {0, float(center.top), float(center.bottom), float(image.height())};
    auto divisions = [](float start, float end, float fixedLow, float fixedHigh, float out[4]) {
        const float length = end - start;
        if (fixedLow + fixedHigh > length)
        {
            // Too small for the corners: shrink them together, no centre.
            const float s = (fixedLow + fixedHigh) > 0 ? length / (fixedLow + fixedHigh) : 0;
            fixedLow *= s;
            fixedHigh *= s;
        }
        out[0] = start;
        out[1] = start + fixedLow;
        out[2] = end - fixedHigh;
        out[3] = end;
    };
    float dstX[4], dstY[4];
    divisions(dst.left, dst.right, srcX[1], srcX[3] - srcX[2], dstX);
    divisions(dst.top, dst.bottom, srcY[1], srcY[3] - srcY[2], dstY);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
        {
            const Rect s{srcX[col], srcY[row], srcX[col + 1], srcY[row + 1]};
            const Rect d{dstX[col], dstY[row], dstX[col + 1], dstY[row + 1]};
            // Cells are drawn without edge smoothing so neighbours meet without seams.
            if (!s.isEmpty() && !d.isEmpty())
                imageRect(pixelSourceOf(image), s, d, sampling, paint, true, true);
        }
}

void Canvas::drawText(const char32_t* text, size_t count, float x, float y, const Font& font, const Paint& paint)
{
    noteInkElsewhere(nullptr);
    if (!text || count == 0 || !std::isfinite(x) || !std::isfinite(y))
        return;
    if (throughFilterLayer(&paint, [&](const Paint& p) { drawText(text, count, x, y, font, p); }))
        return;
    cairo_t* c = C(cr);
    cairo_save(c);
    if (!applyMatrix())
    {
        cairo_restore(c);
        return;
    }
    const cairo_matrix_t ctm = toCairo(matrix);
    if (gfxdetail::KeptScaledFont* kept = gfxdetail::keptScaledFont(font, ctm))
    {
        // Kept between calls: every label's render draws text, and the buffer only grows.
        thread_local std::vector<cairo_glyph_t> glyphs;
        gfxdetail::layoutKeptGlyphs(*kept, text, count, x, y, glyphs);
        cairo_set_scaled_font(c, gfxdetail::scaledFontOf(*kept));
        setSource(c, paint);
        const cairo_operator_t op = toOperator(paint.blendMode());
        cairo_set_operator(c, op);
        // One operation: a second would clear what the first drew.
        if (isUnbounded(op))
            cairo_show_glyphs(c, glyphs.data(), int(glyphs.size()));
        else
            gfxdetail::showKeptGlyphs(c, *kept, text, glyphs, ctm);
    }
    cairo_restore(c);
}

} // namespace corvid
