// A coverage mask drawn through bands with a gradient that runs along y takes the gradient's
// colour for each row from the back end and lays it over each covered pixel itself. It must give
// the back end's own composite of the mask under a clip of the bands bit for bit: added and laid
// over, scales and shifts of the gradient, repeating and held ends, translucent stops, bands that
// leave rows out at the top, the bottom and between them, narrow and wide bands, a clip, a layer
// with its own device offset, and plain and mixed backdrops.
#include "engine/gfx/CoverageFill.h"
#include "tests/gfx/MaskBackdrops.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace corvid::gfxdetail::verticalgradient {
namespace {

constexpr int surfaceWidth = 96, surfaceHeight = 72;

using test::Under;

struct Case
{
    const char* name;
    bool add;           // else source-over
    double scale;       // of the user space the gradient is set in
    double shift;       // its translation along y, in user units
    double from, to;    // the gradient's ends along y, in user units
    bool repeat;        // tiled, or its end colours held
    bool translucent;   // stops with alpha below 255
    int left, top, width, rows; // the mask, in device pixels
    std::vector<CoverageBand> bands; // device pixels, within the mask
    bool clipped;       // a clip rectangle over part of the mask
    bool layer;         // drawn into a pushed group whose origin is not the surface's
    Under under = Under::mixed;
};

// Coverage of every level, full runs and empty ones, only within the bands.
std::vector<unsigned char> coverageFor(const Case& c, int stride)
{
    std::mt19937 random(uint32_t(c.width * 131 + c.rows));
    std::vector<unsigned char> coverage(size_t(stride) * size_t(c.rows), 0);
    for (const CoverageBand& b : c.bands)
        for (int y = b.top; y < b.top + b.rows; ++y)
            for (int x = b.left; x < b.left + b.width; ++x) {
                const uint32_t kind = random() % 8;
                const int run = (x / 7 + y) % 5;
                coverage[size_t(y - c.top) * size_t(stride) + size_t(x - c.left)] =
                    run < 2 ? 255 : run == 2 ? 0 : kind < 3 ? 255 : (unsigned char)(random() % 256);
            }
    return coverage;
}

cairo_surface_t* backdrop(Under under)
{
    return test::maskBackdrop(surfaceWidth, surfaceHeight, 11, under);
}

// Draws the mask with the case's gradient, through the bands: row by row (`own`, which reports
// whether it applied) or by the back end under a clip of the bands.
cairo_surface_t* draw(const Case& c, const std::vector<unsigned char>& coverage, int stride, bool own, bool& taken)
{
    cairo_surface_t* s = backdrop(c.under);
    cairo_t* cr = cairo_create(s);
    if (c.clipped) {
        cairo_rectangle(cr, c.left + 5, c.top + 3, c.width - 9, c.rows - 8);
        cairo_clip(cr);
    }
    if (c.layer) {
        cairo_rectangle(cr, 3, 5, surfaceWidth - 7, surfaceHeight - 9);
        cairo_clip(cr);
        cairo_push_group(cr);
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
    }
    cairo_set_operator(cr, c.add ? CAIRO_OPERATOR_ADD : CAIRO_OPERATOR_OVER);
    cairo_scale(cr, c.scale, c.scale);
    cairo_translate(cr, 0, c.shift);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, c.from, 0, c.to);
    const double alpha = c.translucent ? 0.6 : 1.0;
    cairo_pattern_add_color_stop_rgba(g, 0.0, 0.9, 0.5, 0.2, 0.333 * alpha);
    cairo_pattern_add_color_stop_rgba(g, 0.5, 0.9, 0.5, 0.2, 0.2 * alpha);
    cairo_pattern_add_color_stop_rgba(g, 1.0, 0.3, 0.8, 1.0, 0.0667 + 0.5 * alpha);
    cairo_pattern_set_extend(g, c.repeat ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
    cairo_set_source(cr, g);
    cairo_pattern_destroy(g);
    cairo_identity_matrix(cr);
    auto copy = coverage;
    taken = false;
    if (own) {
        taken = maskVerticalGradient(cr, copy.data(), c.left, c.top, c.width, c.rows, stride, c.bands.data(),
                                     c.bands.size());
    } else {
        cairo_save(cr);
        for (const CoverageBand& b : c.bands)
            cairo_rectangle(cr, b.left, b.top, b.width, b.rows);
        cairo_clip(cr);
        maskWithCoverage(cr, copy.data(), c.left, c.top, c.width, c.rows, stride);
        cairo_restore(cr);
    }
    if (c.layer) {
        cairo_pop_group_to_source(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(s);
    return s;
}

TEST(VerticalGradientMask, GivesTheBackEndsCompositeThroughTheBands)
{
    // Bands as a graph's fill has them: the full width in the middle, narrower above and below.
    const std::vector<CoverageBand> graph = {{10, 6, 40, 8}, {4, 14, 80, 8}, {30, 22, 20, 8}};
    const std::vector<CoverageBand> whole = {{2, 2, 90, 60}};
    const std::vector<CoverageBand> gapped = {{20, 10, 30, 5}, {5, 40, 70, 20}};
    const std::vector<CoverageBand> oneRow = {{0, 31, 96, 1}};
    const std::vector<CoverageBand> narrow = {{40, 3, 1, 50}, {41, 53, 3, 4}, {60, 57, 17, 12}};
    const Case cases[] = {
        {"added", true, 1, 0, 0, 40, false, false, 0, 4, 96, 30, graph, false, false},
        {"added, scale 2, shifted by a fraction", true, 2, 3.37, -5, 20, false, true, 0, 4, 96, 30, graph, false, false},
        {"added, scale 1.5, repeating", true, 1.5, 0.7, 3, 11, true, false, 2, 2, 90, 60, whole, false, false},
        {"added, held ends, reversed", true, 2, -1.3, 30, 2, false, false, 2, 2, 90, 60, whole, false, false},
        {"added, bands apart", true, 2, 0.25, 0, 36, false, true, 5, 10, 70, 50, gapped, false, false},
        {"added, one row", true, 1, 0.5, 0, 72, false, false, 0, 31, 96, 1, oneRow, false, false},
        {"added, narrow bands", true, 3, 0.1, 0, 24, true, true, 40, 3, 37, 66, narrow, false, false},
        {"added, clipped", true, 2, 1.1, -3, 30, false, false, 2, 2, 90, 60, whole, true, false},
        {"added, in a layer", true, 2, 2.2, 0, 36, false, true, 0, 4, 96, 30, graph, false, true},
        {"added, in a layer, clipped", true, 1.5, 0.4, 0, 50, false, false, 5, 10, 70, 50, gapped, true, true},
        {"over", false, 1, 0, 0, 40, false, false, 0, 4, 96, 30, graph, false, false},
        {"over, scale 2, translucent", false, 2, 3.37, -5, 20, false, true, 2, 2, 90, 60, whole, false, false},
        {"over, repeating, clipped", false, 1.5, 0.7, 3, 11, true, false, 2, 2, 90, 60, whole, true, false},
        {"over, in a layer", false, 2, 2.2, 0, 36, false, true, 5, 10, 70, 50, gapped, false, true},
        {"over a plain backdrop", false, 2, 0.5, 0, 36, false, false, 2, 2, 90, 60, whole, false, false,
         Under::plainOpaque},
        {"added over a plain backdrop", true, 2, 0.5, 0, 36, false, true, 40, 3, 37, 66, narrow, false, false,
         Under::plainOpaque},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, c.width);
        const auto coverage = coverageFor(c, stride);
        bool taken = false, unused = false;
        cairo_surface_t* own = draw(c, coverage, stride, true, taken);
        cairo_surface_t* general = draw(c, coverage, stride, false, unused);
        EXPECT_TRUE(taken) << "the row-wise composite applies";
        if (taken) {
            EXPECT_EQ(test::differingPixels(own, general), 0);
        }
        cairo_surface_t* untouched = backdrop(c.under);
        EXPECT_GT(test::differingPixels(general, untouched), 0) << "the mask shows";
        cairo_surface_destroy(untouched);
        cairo_surface_destroy(own);
        cairo_surface_destroy(general);
    }
}

// Anything else is left to the back end, untouched: a gradient with any slope along the rows, a
// turned pattern, a plain colour, another operator, a clip of two rectangles over the mask.
TEST(VerticalGradientMask, LeavesOtherSourcesToTheBackEnd)
{
    enum Kind { sloped, rotated, solid, source, twoRects };
    for (const Kind kind : {sloped, rotated, solid, source, twoRects}) {
        SCOPED_TRACE(int(kind));
        cairo_surface_t* s = backdrop(Under::mixed);
        cairo_surface_t* before = backdrop(Under::mixed);
        cairo_t* cr = cairo_create(s);
        if (kind == twoRects) {
            cairo_rectangle(cr, 0, 0, 20, 20);
            cairo_rectangle(cr, 30, 0, 20, 20);
            cairo_clip(cr);
        }
        if (kind == solid)
            cairo_set_source_rgba(cr, 0.2, 0.4, 0.6, 0.8);
        else {
            cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, kind == sloped ? 1 : 0, 40);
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
        cairo_set_operator(cr, kind == source ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_ADD);
        std::vector<unsigned char> coverage(size_t(64) * 20, 200);
        const CoverageBand band{2, 2, 60, 20};
        EXPECT_FALSE(maskVerticalGradient(cr, coverage.data(), 2, 2, 60, 20, 64, &band, 1));
        cairo_destroy(cr);
        EXPECT_EQ(test::differingPixels(s, before), 0);
        cairo_surface_destroy(s);
        cairo_surface_destroy(before);
    }
}

} // namespace
} // namespace corvid::gfxdetail::verticalgradient
