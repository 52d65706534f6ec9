#include "engine/gfx/BlendTables.h"

#include "engine/gfx/Region.h"

#include <array>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

namespace corvid::gfxdetail {

namespace {

bool isSeparable(cairo_operator_t op)
{
    switch (op) {
    case CAIRO_OPERATOR_MULTIPLY:
    case CAIRO_OPERATOR_SCREEN:
    case CAIRO_OPERATOR_OVERLAY:
    case CAIRO_OPERATOR_DARKEN:
    case CAIRO_OPERATOR_LIGHTEN:
    case CAIRO_OPERATOR_COLOR_DODGE:
    case CAIRO_OPERATOR_COLOR_BURN:
    case CAIRO_OPERATOR_HARD_LIGHT:
    case CAIRO_OPERATOR_SOFT_LIGHT:
    case CAIRO_OPERATOR_DIFFERENCE:
    case CAIRO_OPERATOR_EXCLUSION: return true;
    default: return false;
    }
}

// One source colour's results over opaque destinations: red, green and blue each a function of
// the destination's own channel. Not usable where the back end's results were not so.
struct ChannelTables
{
    bool usable = false;
    bool identity = false; // leaves every destination as it was (a transparent source)
    uint8_t channel[3][256] = {};
};

using Row = std::array<uint32_t, 256>;

// The colour composited by the back end over two rows of destinations in one paint: a paint's
// set-up costs more than its pixels, and a picture's anti-aliased edge asks for many colours.
bool composite(uint32_t colour, cairo_operator_t op, std::array<Row, 2>& destination)
{
    std::array<Row, 2> source;
    for (Row& row : source)
        row.fill(colour);
    cairo_surface_t* from = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(source.data()),
                                                                CAIRO_FORMAT_ARGB32, 256, 2, 256 * 4);
    cairo_surface_t* to = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(destination.data()),
                                                              CAIRO_FORMAT_ARGB32, 256, 2, 256 * 4);
    cairo_t* cr = cairo_create(to);
    cairo_set_source_surface(cr, from, 0, 0);
    cairo_set_operator(cr, op);
    cairo_paint(cr);
    const bool done = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_finish(to);
    cairo_surface_finish(from);
    cairo_surface_destroy(to);
    cairo_surface_destroy(from);
    return done;
}

// A grey ramp gives the tables; a second row with its channels apart checks that each channel's
// result depends on that channel alone, so the tables give the back end's own bytes.
void build(ChannelTables& tables, uint32_t colour, cairo_operator_t op)
{
    std::array<Row, 2> rows;
    Row& ramp = rows[0];
    Row& mixed = rows[1];
    const auto scrambled = [](uint32_t i) { return (i * 97 + 13) & 255; };
    for (uint32_t i = 0; i < 256; ++i) {
        ramp[i] = 0xff000000u | i * 0x010101u;
        mixed[i] = 0xff000000u | i << 16 | (255 - i) << 8 | scrambled(i);
    }
    if (!composite(colour, op, rows))
        return;
    bool identity = true;
    for (uint32_t i = 0; i < 256; ++i) {
        if (ramp[i] >> 24 != 0xff)
            return;
        tables.channel[0][i] = uint8_t(ramp[i] >> 16);
        tables.channel[1][i] = uint8_t(ramp[i] >> 8);
        tables.channel[2][i] = uint8_t(ramp[i]);
        identity = identity && ramp[i] == (0xff000000u | i * 0x010101u);
    }
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t expected = 0xff000000u | uint32_t(tables.channel[0][i]) << 16 |
                                  uint32_t(tables.channel[1][255 - i]) << 8 | tables.channel[2][scrambled(i)];
        if (mixed[i] != expected)
            return;
    }
    tables.identity = identity;
    tables.usable = true;
}

// Per thread: a canvas is used on one thread at a time, and the tables of a picture's few
// colours are reused by each of its draws.
class TableCache
{
public:
    const ChannelTables& get(cairo_operator_t op, uint32_t colour)
    {
        const uint64_t key = uint64_t(op) << 32 | colour;
        // A picture's edge is many colours met once a row: a small direct-mapped memo in front.
        Memo& memo = recent[(key * 0x9E3779B97F4A7C15ull) >> 56];
        if (memo.key == key)
            return *memo.tables;
        auto& slot = tables[key];
        if (!slot) {
            slot = std::make_unique<ChannelTables>();
            build(*slot, colour, op);
        }
        memo = {key, slot.get()};
        return *slot;
    }
    // Between draws only: a draw holds references to its tables.
    void trim()
    {
        if (tables.size() > 4096) {
            tables.clear();
            for (Memo& memo : recent)
                memo = {};
        }
    }

private:
    struct Memo
    {
        uint64_t key = ~uint64_t(0);
        const ChannelTables* tables = nullptr;
    };
    std::unordered_map<uint64_t, std::unique_ptr<ChannelTables>> tables;
    Memo recent[256];
};

struct ClipList
{
    void operator()(cairo_rectangle_list_t* list) const { cairo_rectangle_list_destroy(list); }
};

bool whole(double v) { return v == std::floor(v) && std::abs(v) < 1e9; }

} // namespace

bool wholePixelClip(cairo_t* cr, const IRect& drawn, cairo_surface_t*& target, Region& area, int32_t& offsetX,
                    int32_t& offsetY)
{
    target = cairo_get_group_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32)
        return false;
    double scaleX = 0, scaleY = 0, dx = 0, dy = 0;
    cairo_surface_get_device_scale(target, &scaleX, &scaleY);
    cairo_surface_get_device_offset(target, &dx, &dy);
    if (scaleX != 1 || scaleY != 1 || !whole(dx) || !whole(dy))
        return false;

    cairo_matrix_t saved;
    cairo_get_matrix(cr, &saved);
    cairo_identity_matrix(cr);
    std::unique_ptr<cairo_rectangle_list_t, ClipList> clip(cairo_copy_clip_rectangle_list(cr));
    cairo_set_matrix(cr, &saved);
    if (!clip || clip->status != CAIRO_STATUS_SUCCESS)
        return false;

    offsetX = int32_t(dx);
    offsetY = int32_t(dy);
    const IRect bounds = IRect::makeWH(cairo_image_surface_get_width(target), cairo_image_surface_get_height(target));
    const IRect placed = IRect{drawn.left + offsetX, drawn.top + offsetY, drawn.right + offsetX, drawn.bottom + offsetY}
                             .intersected(bounds);
    area.setEmpty();
    for (int i = 0; i < clip->num_rectangles; ++i) {
        const cairo_rectangle_t& r = clip->rectangles[i];
        if (!whole(r.x) || !whole(r.y) || !whole(r.width) || !whole(r.height))
            return false;
        const IRect box = 
            IRect::makeXYWH(int32_t(r.x) + offsetX, int32_t(r.y) + offsetY, int32_t(r.width), int32_t(r.height))
                .intersected(placed);
        if (!box.isEmpty())
            area.op(box, Region::Op::Union);
    }
    return true;
}

bool blendByTables(cairo_t* cr, const uint32_t* source, int32_t stride, const IRect& sourceRect, int32_t x,
                   int32_t y, cairo_operator_t op)
{
    if (!isSeparable(op) || sourceRect.isEmpty())
        return false;
    cairo_surface_t* target = nullptr;
    Region region;
    int32_t dx = 0, dy = 0;
    if (!wholePixelClip(cr, IRect::makeXYWH(x, y, sourceRect.width(), sourceRect.height()), target, region, dx, dy))
        return false;
    if (region.isEmpty())
        return true;

    cairo_surface_flush(target);
    auto* pixels = cairo_image_surface_get_data(target);
    const int32_t targetStride = cairo_image_surface_get_stride(target);
    // A box's row from its left edge, in the target and in the picture.
    const auto destinationRow = [&](int32_t row, int32_t left) {
        return reinterpret_cast<uint32_t*>(pixels + size_t(row) * size_t(targetStride)) + left;
    };
    const auto sourceRow = [&](int32_t row, int32_t left) {
        return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(source) +
                                                 size_t(row - (y + dy) + sourceRect.top) * size_t(stride)) +
               (left - (x + dx) + sourceRect.left);
    };

    // Runs of one source colour, each with its tables; a run its colour leaves as it is has none.
    struct Run
    {
        uint32_t* to;
        int32_t length;
        const ChannelTables* tables;
    };
    thread_local TableCache cache;
    thread_local std::vector<Run> runs;
    cache.trim();
    runs.clear();
    // Every table made and every destination seen opaque before a pixel is written, so a draw
    // the tables cannot serve is left whole to the back end.
    const int count = region.rectCount();
    for (int i = 0; i < count; ++i) {
        const IRect box = region.rect(i);
        const int32_t width = box.width();
        for (int32_t row = box.top; row < box.bottom; ++row) {
            const uint32_t* from = sourceRow(row, box.left);
            uint32_t* to = destinationRow(row, box.left);
            uint32_t alpha = 0xff000000u;
            for (int32_t col = 0; col < width; ++col)
                alpha &= to[col];
            if (alpha != 0xff000000u)
                return false;
            for (int32_t col = 0; col < width;) {
                const uint32_t colour = from[col];
                int32_t end = col + 1;
                while (end < width && from[end] == colour)
                    ++end;
                const ChannelTables& tables = cache.get(op, colour);
                if (!tables.usable)
                    return false;
                if (!tables.identity)
                    runs.push_back({to + col, end - col, &tables});
                col = end;
            }
        }
    }
    for (const Run& run : runs) {
        const uint8_t* red = run.tables->channel[0];
        const uint8_t* green = run.tables->channel[1];
        const uint8_t* blue = run.tables->channel[2];
        for (int32_t col = 0; col < run.length; ++col) {
            const uint32_t d = run.to[col];
            run.to[col] = 0xff000000u | uint32_t(red[(d >> 16) & 255]) << 16 | uint32_t(green[(d >> 8) & 255]) << 8 |
                          blue[d & 255];
        }
    }
    cairo_surface_mark_dirty(target);
    return true;
}

} // namespace corvid::gfxdetail
