// A coverage mask drawn with a gradient that runs along x takes the gradient's colours for one
// row from the back end and lays them over each covered pixel itself. Here it must give the
// back end's own mask composite bit for bit: scales and shifts of the gradient, repeating and
// held ends with period edges inside the mask, translucent stops, widths around the four- and
// sixteen-pixel steps, clips, a layer with its own device offset, any backdrop, and a plain one
// (as under a fill) with stray pixels, and the long empty runs a thin line leaves. A source set
// with its matrix moved into the pattern gets our own colours: the same bits as the back end's.
#include "engine/gfx/CoverageFill.h"
#include "tests/gfx/MaskBackdrops.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace corvid::gfxdetail {
namespace {

constexpr int surfaceWidth = 96, surfaceHeight = 40;

using test::Under;
// The coverage: runs of every kind, or a thin line's few pixels a row with long empty runs.
enum class Cover { mixed, thinLine };

struct Case
{
    const char* name;
    double scale;       // of the user space the gradient is set in
    double shift;       // its translation along x, in user units
    double from, to;    // the gradient's ends along x, in user units
    bool repeat;        // tiled, or its end colours held
    bool translucent;   // stops with alpha below 255
    int left, top, width, rows; // the mask, in device pixels
    int clipRects;      // 0: none; 1: one rectangle over part of the mask; 2: that and one apart
    bool layer;         // drawn into a pushed group whose origin is not the surface's
    Under under = Under::mixed;
    Cover cover = Cover::mixed;
};

// Coverage with empty runs, full runs and every level between; below the middle, as inside a
// fill, whole rows covered but for a few pixels.
std::vector<unsigned char> coverageFor(int width, int rows, int stride, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<unsigned char> c(size_t(stride) * size_t(rows), 0);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t kind = (random() % 8);
            const int band = (x / 5 + y) % 4;
            if (2 * y > rows && (x + y) % 23 != 0) {
                c[size_t(y) * size_t(stride) + size_t(x)] = 255;
                continue;
            }
            c[size_t(y) * size_t(stride) + size_t(x)] = band == 0 ? 0 : band == 1 ? 255
                                                                 : kind < 2 ? 0
                                                                 : kind < 4 ? 255
                                                                            : (unsigned char)(random() % 256);
        }
    return c;
}

// A line crossing each row at one place (two pixels, whole and partial), some rows also at the
// last column or wholly empty: the runs between are up to the mask's width long.
std::vector<unsigned char> thinLineFor(int width, int rows, int stride)
{
    std::vector<unsigned char> c(size_t(stride) * size_t(rows), 0);
    for (int y = 0; y < rows; ++y) {
        unsigned char* row = c.data() + size_t(y) * size_t(stride);
        if (y % 5 == 4)
            continue;
        const int at = (y * 29) % width;
        row[at] = 255;
        if (at + 1 < width)
            row[at + 1] = 90;
        if (y % 3 == 0)
            row[width - 1] = 40;
    }
    return c;
}

cairo_surface_t* backdrop(uint32_t seed, Under under = Under::mixed)
{
    return test::maskBackdrop(surfaceWidth, surfaceHeight, seed, under);
}

// Draws the mask with the case's gradient; `own` picks the row-wise composite, which must
// take it (true) for every case here.
cairo_surface_t* draw(const Case& c, const std::vector<unsigned char>& coverage, int stride, bool own, bool& taken,
                      bool placed = false)
{
    cairo_surface_t* s = backdrop(7, c.under);
    cairo_t* cr = cairo_create(s);
    if (c.clipRects > 0) {
        cairo_rectangle(cr, c.left + 3, c.top + 2, c.width - 4, c.rows - 3);
        if (c.clipRects > 1)
            cairo_rectangle(cr, c.left + c.width + 2, 0, 3, surfaceHeight);
        cairo_clip(cr);
    }
    if (c.layer) {
        cairo_rectangle(cr, 5, 3, surfaceWidth - 9, surfaceHeight - 5);
        cairo_clip(cr);
        cairo_push_group(cr);
        // The layer starts out with the backdrop, so a composite over it shows.
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    }
    // The source stays locked to the user space it is set in.
    cairo_scale(cr, c.scale, c.scale);
    cairo_translate(cr, c.shift, 0);
    cairo_pattern_t* g = cairo_pattern_create_linear(c.from, 0, c.to, 0);
    const double alpha = c.translucent ? 0.6 : 1.0;
    cairo_pattern_add_color_stop_rgba(g, 0.0, 0.2, 0.7, 0.9, 0.0);
    cairo_pattern_add_color_stop_rgba(g, 0.8, 0.2, 0.7, 0.9, 0.25 * alpha);
    cairo_pattern_add_color_stop_rgba(g, 0.99, 0.2, 0.7, 0.9, alpha);
    cairo_pattern_add_color_stop_rgba(g, 1.0, 0.4, 1.0, 1.0, alpha);
    cairo_pattern_set_extend(g, c.repeat ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
    if (placed)
        setPlacedGradient(cr, g);
    else
        cairo_set_source(cr, g);
    cairo_pattern_destroy(g);
    cairo_identity_matrix(cr);
    auto copy = coverage;
    taken = false;
    if (own)
        taken = maskHorizontalGradient(cr, copy.data(), c.left, c.top, c.width, c.rows, stride);
    else
        maskWithCoverage(cr, copy.data(), c.left, c.top, c.width, c.rows, stride);
    if (c.layer) {
        cairo_pop_group_to_source(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(s);
    return s;
}

TEST(HorizontalGradientMask, GivesTheBackEndsComposite)
{
    const Case cases[] = {
        {"plain", 1, 0, -41, -1, true, false, 4, 3, 60, 20, 0, false},
        {"scale 2, shifted by a fraction", 2, 13.37, -120, -1, true, false, 4, 3, 80, 30, 0, false},
        {"scale 1.5", 1.5, 7.7, -30, -1, true, true, 10, 5, 70, 25, 0, false},
        {"scale 3, short period", 3, 0.2, -7.3, -1, true, false, 2, 1, 90, 36, 0, false},
        {"period edges on pixel edges", 1, 0, 0, 16, true, false, 0, 0, 96, 12, 0, false},
        {"held ends, both inside", 1, 0, 20, 60, false, true, 0, 4, 96, 10, 0, false},
        {"held ends, reversed", 2, -3.1, 30, 8, false, false, 6, 6, 64, 20, 0, false},
        {"one pixel wide", 1, 0.5, -41, -1, true, false, 33, 2, 1, 30, 0, false},
        {"three wide", 2, 0.5, -41, -1, true, true, 33, 2, 3, 30, 0, false},
        {"four wide", 1, 0.25, -41, -1, true, false, 31, 2, 4, 30, 0, false},
        {"fifteen wide", 1, 0.25, -41, -1, true, false, 30, 2, 15, 30, 0, false},
        {"sixteen wide", 2, 0.25, -41, -1, true, false, 29, 2, 16, 30, 0, false},
        {"seventeen wide", 2, 0.75, -41, -1, true, true, 28, 2, 17, 30, 0, false},
        {"one row", 2, 5.5, -60, -1, true, false, 3, 17, 85, 1, 0, false},
        {"clipped", 2, 9.1, -60, -1, true, false, 8, 4, 70, 30, 1, false},
        {"clipped, another rectangle apart", 1.5, 9.1, -60, -1, true, true, 8, 4, 70, 30, 2, false},
        {"in a layer", 2, 3.3, -60, -1, true, false, 2, 1, 90, 36, 0, true},
        {"in a layer, clipped", 1, 3.3, -60, -1, true, true, 8, 4, 70, 30, 1, true},
        {"mask past the surface", 2, 1.1, -60, -1, true, false, -5, -3, 110, 50, 0, false},
        {"over a plain backdrop", 2, 13.37, -120, -1, true, false, 4, 3, 80, 30, 0, false, Under::plainOpaque},
        {"over a plain backdrop, translucent stops", 1, 0.25, -41, -1, true, true, 0, 0, 96, 40, 0, false,
         Under::plainOpaque},
        {"over a translucent plain backdrop", 1.5, 7.7, -30, -1, true, false, 10, 5, 70, 25, 0, false,
         Under::plainTranslucent},
        {"over a plain backdrop, clipped", 2, 9.1, -60, -1, true, false, 8, 4, 70, 30, 1, false, Under::plainOpaque},
        {"over a plain backdrop, in a layer", 2, 3.3, -60, -1, true, true, 2, 1, 90, 36, 0, true,
         Under::plainTranslucent},
        {"thin line", 1, 0.25, -41, -1, true, true, 0, 0, 96, 40, 0, false, Under::mixed, Cover::thinLine},
        {"thin line, narrower than a run", 2, 3.3, -60, -1, true, false, 5, 2, 79, 30, 0, false, Under::mixed,
         Cover::thinLine},
        {"thin line over a plain backdrop, clipped", 2, 9.1, -60, -1, true, false, 1, 4, 94, 30, 1, false,
         Under::plainOpaque, Cover::thinLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, c.width);
        const auto coverage = c.cover == Cover::thinLine ? thinLineFor(c.width, c.rows, stride)
                                                         : coverageFor(c.width, c.rows, stride, uint32_t(c.width * 131 + c.rows));
        bool taken = false, placedTaken = false, unused = false;
        cairo_surface_t* own = draw(c, coverage, stride, true, taken);
        cairo_surface_t* general = draw(c, coverage, stride, false, unused);
        // Our own colours, and the back end's composite of the same source.
        cairo_surface_t* placed = draw(c, coverage, stride, true, placedTaken, true);
        cairo_surface_t* placedGeneral = draw(c, coverage, stride, false, unused, true);
        EXPECT_TRUE(taken) << "the row-wise composite applies";
        EXPECT_TRUE(placedTaken) << "the row-wise composite applies to a placed source";
        if (taken) {
            EXPECT_EQ(test::differingPixels(own, general), 0);
        }
        if (placedTaken) {
            EXPECT_EQ(test::differingPixels(placed, general), 0);
        }
        EXPECT_EQ(test::differingPixels(placedGeneral, general), 0) << "a placed source lies in the same pattern space";
        cairo_surface_t* untouched = backdrop(7, c.under);
        EXPECT_GT(test::differingPixels(general, untouched), 0) << "the mask shows";
        cairo_surface_destroy(untouched);
        cairo_surface_destroy(own);
        cairo_surface_destroy(general);
        cairo_surface_destroy(placed);
        cairo_surface_destroy(placedGeneral);
    }
}

// Anything else is left to the back end, untouched: a gradient with any slope down the rows, a
// plain colour, another operator, a clip of two rectangles over the mask.
TEST(HorizontalGradientMask, LeavesOtherSourcesToTheBackEnd)
{
    enum Kind { sloped, rotated, solid, added, twoRects };
    for (const Kind kind : {sloped, rotated, solid, added, twoRects}) {
        SCOPED_TRACE(int(kind));
        cairo_surface_t* s = backdrop(3);
        cairo_surface_t* before = backdrop(3);
        cairo_t* cr = cairo_create(s);
        if (kind == twoRects) {
            cairo_rectangle(cr, 0, 0, 20, 20);
            cairo_rectangle(cr, 30, 0, 20, 20);
            cairo_clip(cr);
        }
        if (kind == solid)
            cairo_set_source_rgba(cr, 0.2, 0.4, 0.6, 0.8);
        else {
            cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 40, kind == sloped ? 1 : 0);
            cairo_pattern_add_color_stop_rgba(g, 0, 1, 0, 0, 1);
            cairo_pattern_add_color_stop_rgba(g, 1, 0, 0, 1, 0.5);
            if (kind == rotated) {
                cairo_matrix_t m;
                cairo_matrix_init_rotate(&m, 0.3);
                cairo_pattern_set_matrix(g, &m);
            }
            cairo_set_source(cr, g);
            cairo_pattern_destroy(g);
        }
        if (kind == added)
            cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
        std::vector<unsigned char> coverage(size_t(64) * 20, 200);
        EXPECT_FALSE(maskHorizontalGradient(cr, coverage.data(), 2, 2, 60, 20, 64));
        cairo_destroy(cr);
        EXPECT_EQ(test::differingPixels(s, before), 0);
        cairo_surface_destroy(s);
        cairo_surface_destroy(before);
    }
}

// Our own colours along a row against the back end's, bit for bit, over the ways a sweep's
// gradient is set: scales 1, 1.5 and 2, shifts of the user space by fractions of a pixel,
// repeating and held ends, periods of many widths, several stop sets, layers whose device
// offsets move the target, rows starting anywhere and any part of a row asked for.
TEST(HorizontalGradientMask, OwnRowColoursAreTheBackEnds)
{
    struct Stops
    {
        const char* name;
        std::vector<std::array<double, 5>> stops; // offset, red, green, blue, alpha
    };
    const Stops stopSets[] = {
        {"sweep", {{0.0, 0.2, 0.7, 0.9, 0.0}, {0.8, 0.2, 0.7, 0.9, 0.25}, {0.99, 0.2, 0.7, 0.9, 1.0},
                   {1.0, 0.4, 1.0, 1.0, 1.0}}},
        {"translucent sweep", {{0.0, 0.9, 0.3, 0.1, 0.0}, {0.8, 0.9, 0.3, 0.1, 0.0627}, {0.99, 0.9, 0.3, 0.1, 0.2},
                               {1.0, 0.9, 0.3, 0.1, 0.333}}},
        {"two stops", {{0.0, 1.0, 0.0, 0.0, 1.0}, {1.0, 0.0, 0.0, 1.0, 0.5}}},
        {"inner stops, one offset twice", {{0.1, 0.5, 0.5, 0.5, 1.0}, {0.5, 0.0, 1.0, 0.0, 0.7}, {0.5, 1.0, 1.0, 0.0, 0.2},
                                           {0.9, 0.0, 0.0, 0.0, 1.0}}},
    };
    struct Placement
    {
        double scale;
        double from, to; // the gradient's ends along x, user units
        bool repeat;
    };
    const Placement placements[] = {
        {1, -581, -1, true}, {2, -581, -1, true}, {1.5, -581, -1, true}, {1, -41, -1, true},
        {2, -7.3, -1, true}, {1, 20, 60, false},  {2, 30, 8, false},     {1.5, -0.5, 3.25, true},
    };
    struct Row
    {
        int left, top, width, from, to; // device pixels; the part asked for
        int layerX, layerY;             // the layer's origin on the surface (0, 0: none)
    };
    const Row rows[] = {
        {0, 0, 96, 0, 96, 0, 0},  {3, 17, 85, 0, 85, 0, 0},  {3, 17, 85, 40, 61, 0, 0}, {33, 2, 1, 0, 1, 0, 0},
        {10, 5, 70, 69, 70, 0, 0}, {8, 9, 80, 5, 77, 5, 3}, {20, 30, 60, 0, 60, 7, 11},
    };
    std::mt19937 random(5);
    int compared = 0;
    for (const Stops& stops : stopSets)
        for (const Placement& p : placements)
            for (const Row& row : rows)
                for (int k = 0; k < 6; ++k) {
                    // Whole, half and odd shifts, and fractions of a slot as a sweep moves by.
                    const double shift = k == 0 ? 0.0 : k == 1 ? 0.5 : k == 2 ? -3.0 : double(random() % 100000) / 997.0;
                    SCOPED_TRACE(std::string(stops.name) + ", scale " + std::to_string(p.scale) + ", from "
                                 + std::to_string(p.from) + ", row at " + std::to_string(row.left) + ","
                                 + std::to_string(row.top) + " width " + std::to_string(row.width) + " ["
                                 + std::to_string(row.from) + ", " + std::to_string(row.to) + "), layer "
                                 + std::to_string(row.layerX) + ", shift " + std::to_string(shift));
                    cairo_surface_t* s = backdrop(11);
                    cairo_t* cr = cairo_create(s);
                    if (row.layerX != 0 || row.layerY != 0) {
                        cairo_rectangle(cr, row.layerX, row.layerY, surfaceWidth - row.layerX, surfaceHeight - row.layerY);
                        cairo_clip(cr);
                        cairo_push_group(cr);
                    }
                    cairo_scale(cr, p.scale, p.scale);
                    cairo_translate(cr, shift, 0);
                    cairo_pattern_t* g = cairo_pattern_create_linear(p.from, 0, p.to, 0);
                    for (const auto& stop : stops.stops)
                        cairo_pattern_add_color_stop_rgba(g, stop[0], stop[1], stop[2], stop[3], stop[4]);
                    cairo_pattern_set_extend(g, p.repeat ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
                    setPlacedGradient(cr, g);
                    cairo_pattern_destroy(g);
                    cairo_identity_matrix(cr);
                    const size_t n = size_t(row.to - row.from);
                    std::vector<uint32_t> ours(n, 0x12345678u), theirs(n, 0x87654321u);
                    EXPECT_TRUE(ownGradientRow(cr, row.left, row.top, row.width, row.from, row.to, ours.data()));
                    ASSERT_TRUE(backEndGradientRow(cr, row.left, row.top, row.width, row.from, row.to, theirs.data()));
                    for (size_t i = 0; i < n; ++i)
                        if (ours[i] != theirs[i]) {
                            ADD_FAILURE() << "column " << row.from + int(i) << ": ours " << std::hex << ours[i]
                                          << ", the back end's " << theirs[i];
                            break;
                        }
                    ++compared;
                    if (row.layerX != 0 || row.layerY != 0) {
                        cairo_pattern_destroy(cairo_pop_group(cr));
                    }
                    cairo_destroy(cr);
                    cairo_surface_destroy(s);
                }
    EXPECT_EQ(compared, 4 * 8 * 7 * 6);
}

// Sources our own colours are not worked out for: one set the usual way, one colour
// throughout (drawn as a plain colour), reflected ends. The back end's row is used for them.
TEST(HorizontalGradientMask, OwnRowDeclinesOtherSources)
{
    enum Kind { unplaced, oneColour, reflected };
    for (const Kind kind : {unplaced, oneColour, reflected}) {
        SCOPED_TRACE(int(kind));
        cairo_surface_t* s = backdrop(3);
        cairo_t* cr = cairo_create(s);
        cairo_scale(cr, 2, 2);
        cairo_pattern_t* g = cairo_pattern_create_linear(-30, 0, -1, 0);
        cairo_pattern_add_color_stop_rgba(g, 0, 0.3, 0.4, 0.5, 0.6);
        if (kind == oneColour)
            cairo_pattern_add_color_stop_rgba(g, 1, 0.3, 0.4, 0.5, 0.6);
        else
            cairo_pattern_add_color_stop_rgba(g, 1, 0.9, 0.1, 0.5, 1.0);
        cairo_pattern_set_extend(g, kind == reflected ? CAIRO_EXTEND_REFLECT : CAIRO_EXTEND_REPEAT);
        if (kind == unplaced)
            cairo_set_source(cr, g);
        else
            setPlacedGradient(cr, g);
        cairo_pattern_destroy(g);
        uint32_t colours[40];
        EXPECT_FALSE(ownGradientRow(cr, 2, 2, 40, 0, 40, colours));
        EXPECT_TRUE(backEndGradientRow(cr, 2, 2, 40, 0, 40, colours));
        cairo_destroy(cr);
        cairo_surface_destroy(s);
    }
}

} // namespace
} // namespace corvid::gfxdetail
