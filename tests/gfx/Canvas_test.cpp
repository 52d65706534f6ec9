/*
 * Draws shapes, clips, layers, gradients and images into small in-memory surfaces, then reads
 * single pixels back to check them. Colours go in as plain ARGB and come out premultiplied, so
 * expected values for translucent colours are written in premultiplied form. The earlier tests
 * share a fixture that holds one surface and its canvas, while the comparison tests make two
 * surfaces, draw the same scene into both by different routes and demand equal pixels. Near the
 * end a helper draws directly with cairo into a surface's buffer and serves as the reference for
 * wide gradient fills.
 */
#include "PixelChecks.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/PixelUtils.h"
#include "engine/gfx/Surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace corvid {
namespace {

using test::near;

// Opaque colours are the same before and after premultiplication, so these can be compared with
// stored pixels exactly.
constexpr uint32_t red = 0xFFFF0000;
constexpr uint32_t blue = 0xFF0000FF;
constexpr uint32_t white = 0xFFFFFFFF;

// GoogleTest builds a new fixture object for each test, so a test starts on a fresh transparent
// surface with no clip, no transform and a save count of 1.
class CanvasTest : public ::testing::Test
{
protected:
    // Must stay declared before canvas, whose initialiser dereferences it; members are initialised
    // in declaration order. The reference stays valid as long as this pointer is not given another
    // surface.
    std::shared_ptr<Surface> surface = Surface::make(40, 30);
    Canvas& canvas = surface->canvas();

    // Anti-aliasing is off unless asked for, so that shapes on whole pixels can be checked for
    // exact values without soft edges.
    Paint fill(uint32_t c, bool aa = false)
    {
        Paint p(c);
        p.setAntiAlias(aa);
        return p;
    }
    // Whether exactly the pixels of r hold c and everything else is transparent.
    void expectOnlyRect(const IRect& r, uint32_t c)
    {
        // The right and bottom edges of r are exclusive: {3, 4, 13, 9} stands for columns 3 to 12
        // and rows 4 to 8. An empty r makes this a check that the whole surface is transparent,
        // whatever c is. ASSERT_EQ returns from this helper at the first mismatch, but the calling
        // test goes on.
        for (int y = 0; y < surface->height(); ++y)
            for (int x = 0; x < surface->width(); ++x)
                ASSERT_EQ(surface->pixel(x, y), r.contains(x, y) ? c : 0u) << x << "," << y;
    }
};

TEST_F(CanvasTest, NewSurfaceIsTransparentAndExposesItsBuffer)
{
    EXPECT_EQ(surface->width(), 40);
    EXPECT_EQ(surface->height(), 30);
    // The stride is counted in bytes, four to a pixel. It may be larger than the width needs, so
    // rows must be stepped by stride and not by width.
    EXPECT_GE(surface->stride(), 40 * 4);
    ASSERT_NE(surface->pixels(), nullptr);
    expectOnlyRect({}, 0);
}

TEST_F(CanvasTest, RejectsUnusableSizes)
{
    // Zero, negative and too large sizes give a null pointer. The last pair is one past the limit
    // in width alone, so a small height does not make up for it. Naming std::pair in the first
    // element fixes the type that the other braces convert to.
    for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {-1, 5}, {Surface::maxDimension + 1, 1}})
        EXPECT_EQ(Surface::make(w, h), nullptr) << w << "x" << h;
}

TEST_F(CanvasTest, PixelAlignedRectFillIsExact)
{
    // Anti-aliasing is on, yet the edges lie on pixel boundaries, so coverage is either full or
    // nil and the comparison can be exact.
    canvas.drawRect({3, 4, 13, 9}, fill(red, true));
    expectOnlyRect({3, 4, 13, 9}, red);
}

TEST_F(CanvasTest, TranslucentColourIsStoredPremultiplied)
{
    // Alpha 0x80 scales red to 255 * 128 / 255 = 128, so the stored pixel is 0x80800000. The
    // tolerance of 1 leaves room for rounding.
    canvas.drawRect({0, 0, 2, 2}, fill(0x80FF0000));
    EXPECT_TRUE(near(surface->pixel(0, 0), 0x80800000, 1));
}

TEST_F(CanvasTest, HalfCoveredEdgePixelsAreHalfBlendedWithAntiAliasing)
{
    // The edges at 2.5 and 10.5 cut pixels 2 and 10 in half. White at half coverage is about 0x80
    // in all four premultiplied channels, while pixels 1 and 11 are not touched at all.
    canvas.drawRect({2.5f, 2, 10.5f, 6}, fill(white, true));
    EXPECT_EQ(surface->pixel(5, 3), white);
    EXPECT_TRUE(near(surface->pixel(2, 3), 0x80808080, 3));
    EXPECT_TRUE(near(surface->pixel(10, 3), 0x80808080, 3));
    EXPECT_EQ(surface->pixel(1, 3), 0u);
    EXPECT_EQ(surface->pixel(11, 3), 0u);
}

TEST_F(CanvasTest, WithoutAntiAliasingEdgesAreHard)
{
    canvas.drawRect({2.5f, 2, 10.5f, 6}, fill(white, false));
    // Which way the two half-covered pixels go is left open; what matters is that no pixel in the
    // row gets a value in between.
    for (int x = 0; x < 14; ++x)
        EXPECT_TRUE(surface->pixel(x, 3) == 0 || surface->pixel(x, 3) == white) << x;
}

TEST_F(CanvasTest, CircleCoversItsAreaAndAntiAliasesItsRim)
{
    // The disc spans y from 5 to 25. Pixel (20, 6) has its farthest corner about 9.06 from the
    // centre, so it is fully inside. Pixel (11, 6) has its nearest corner at 8 across and 8 up,
    // about 11.3 away, so it is fully outside.
    canvas.drawCircle(20, 15, 10, fill(white, true));
    EXPECT_EQ(surface->pixel(20, 15), white);
    EXPECT_EQ(surface->pixel(20, 6), white);  // just inside the top
    EXPECT_EQ(surface->pixel(20, 25), 0u);    // just below the bottom
    EXPECT_EQ(surface->pixel(11, 6), 0u);     // corner of the bounding box
    // Total alpha is close to the disc's area (the rim is drawn as chords a small fraction of
    // a pixel inside it).
    double sum = 0;
    // Alpha over 255 is a pixel's coverage, so the sum is an area in pixels, to be compared with
    // pi * 10 * 10, about 314.2.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            sum += (surface->pixel(x, y) >> 24) / 255.0;
    EXPECT_NEAR(sum, M_PI * 100, 2.5);
    // Partly transparent pixels can only come from the rim here, so this count fails if the circle
    // is drawn with hard edges at roughly the right area.
    EXPECT_GT(test::countPixels(*surface, [](uint32_t p) { return (p >> 24) > 0 && (p >> 24) < 255; }), 20);
}

TEST_F(CanvasTest, RoundRectCornersFollowTheirOwnRadii)
{
    // Only the upper-left corner is rounded.
    canvas.drawRoundRect(RoundRect::makeRectRadii({0, 0, 20, 20}, {8, 0, 0, 0}), fill(white, true));
    // The rounding is centred on (8, 8) with radius 8. The nearest corner of pixel (0, 0) is (1,
    // 1), about 9.9 away, so the pixel stays empty. The other three corners are square and filled
    // up to their last pixel.
    EXPECT_EQ(surface->pixel(0, 0), 0u);
    EXPECT_EQ(surface->pixel(19, 0), white);
    EXPECT_EQ(surface->pixel(19, 19), white);
    EXPECT_EQ(surface->pixel(0, 19), white);
    EXPECT_EQ(surface->pixel(8, 8), white);
}

TEST_F(CanvasTest, OversizedRadiiShrinkTogether)
{
    // The two top radii need 10 + 10 = 20 on an edge 10 long, so they are scaled by 10 / 20 to 5.
    // The same factor applies to the y radii although the height of 20 has room for them, which
    // keeps the corners circular.
    const RoundRect rr = RoundRect::makeRectRadii({0, 0, 10, 20}, {10, 10, 0, 0});
    EXPECT_FLOAT_EQ(rr.radii(RoundRect::UpperLeft).x, 5);
    EXPECT_FLOAT_EQ(rr.radii(RoundRect::UpperRight).y, 5);
}

TEST_F(CanvasTest, StrokeCentresOnTheOutline)
{
    Paint p = fill(white);
    p.setStyle(Paint::Style::Stroke);
    // Width 2 puts one unit on either side of the outline. The left edge at x = 5 therefore inks 4
    // to 6, which is pixels 4 and 5, and leaves 3, 6 and the interior empty.
    p.setStrokeWidth(2);
    canvas.drawRect({5, 5, 15, 15}, p);
    EXPECT_EQ(surface->pixel(4, 10), white);
    EXPECT_EQ(surface->pixel(5, 10), white);
    EXPECT_EQ(surface->pixel(6, 10), 0u);
    EXPECT_EQ(surface->pixel(10, 10), 0u);
    EXPECT_EQ(surface->pixel(3, 10), 0u);
}

TEST_F(CanvasTest, HairlineIsOnePixelWideAtAnyScale)
{
    // No stroke width is set, so this relies on the default width meaning a hairline, which the
    // transform does not thicken.
    Paint p = fill(white);
    p.setStyle(Paint::Style::Stroke);
    canvas.scale(4, 4);
    // Scaled by 4, the line runs from x = 0 to 40 at y = 8.5, the middle of pixel row 8. One row
    // of 40 pixels is expected; a width of one unit that scaled along would ink four rows.
    canvas.drawLine(0, 2.125f, 10, 2.125f, p);
    EXPECT_EQ(test::countPixels(*surface, [](uint32_t px) { return px != 0; }), 40);
}

TEST_F(CanvasTest, CapsExtendLinesAsAsked)
{
    struct Case { Paint::Cap cap; int left; };
    // A square cap adds half the stroke width beyond the end: 10 - 4 / 2 = 8. A butt cap stops at
    // the end point, 10.
    for (Case c : {Case{Paint::Cap::Butt, 10}, Case{Paint::Cap::Square, 8}})
    {
        // The cases share one surface, and inkBounds looks at all of it, so ink from the case
        // before has to go first.
        canvas.clear(0);
        Paint p = fill(white);
        p.setStrokeWidth(4);
        p.setStrokeCap(c.cap);
        // The paint's style is left at its default, which fills; drawLine strokes all the same and
        // takes the width and cap from the paint.
        canvas.drawLine(10, 10, 30, 10, p);
        EXPECT_EQ(test::inkBounds(*surface).left, c.left) << int(c.cap);
    }
}

TEST_F(CanvasTest, DashesLeaveGaps)
{
    Paint p = fill(white);
    p.setStrokeWidth(2);
    p.setDash(DashEffect::make({4, 2}, 0));
    // With width 2 the line covers rows 9 and 10, so row 10 is fully inked where a dash is on. The
    // length of 36 holds six whole periods of 4 + 2.
    canvas.drawLine(0, 10, 36, 10, p);
    // On 0..4, off 4..6, on 6..10, ...
    for (int x = 0; x < 36; ++x)
        EXPECT_EQ(surface->pixel(x, 10), (x % 6) < 4 ? white : 0u) << x;
}

TEST_F(CanvasTest, DashPhaseShiftsThePattern)
{
    Paint p = fill(white);
    p.setStrokeWidth(2);
    // A phase of 3 starts the line three units into the pattern. One unit of the first dash is
    // left for pixel 0, pixels 1 and 2 fall in the gap, and the next full dash starts at pixel 3.
    p.setDash(DashEffect::make({4, 2}, 3));
    canvas.drawLine(0, 10, 36, 10, p);
    for (int x = 0; x < 36; ++x)
        EXPECT_EQ(surface->pixel(x, 10), ((x + 3) % 6) < 4 ? white : 0u) << x;
}

TEST_F(CanvasTest, UnusableDashPatternsAreRefused)
{
    // A pattern needs pairs of on and off lengths, all finite and not negative, with a sum above
    // zero. An empty list, an odd count, a negative length, all zeros or a NaN give a null
    // pointer. A single zero gap, as in {4, 0}, is still accepted.
    EXPECT_EQ(DashEffect::make({}, 0), nullptr);
    EXPECT_EQ(DashEffect::make({4}, 0), nullptr);
    EXPECT_EQ(DashEffect::make({4, 2, 1}, 0), nullptr);
    EXPECT_EQ(DashEffect::make({4, -2}, 0), nullptr);
    EXPECT_EQ(DashEffect::make({0, 0}, 0), nullptr);
    EXPECT_EQ(DashEffect::make({4, NAN}, 0), nullptr);
    EXPECT_NE(DashEffect::make({4, 0}, 0), nullptr);
}

TEST_F(CanvasTest, ArcCoversOnlyItsSweep)
{
    // A pie of the lower-right quarter: 0° is three o'clock, clockwise.
    canvas.drawArc({0, 0, 30, 30}, 0, 90, true, fill(white));
    // The oval's centre is (15, 15). The four probes sit at mirrored places around it, one in each
    // quarter, so a wrong start angle or direction would light one of the others.
    EXPECT_EQ(surface->pixel(20, 20), white);
    EXPECT_EQ(surface->pixel(10, 10), 0u);
    EXPECT_EQ(surface->pixel(20, 10), 0u);
    EXPECT_EQ(surface->pixel(10, 20), 0u);
}

TEST_F(CanvasTest, PointIsAStrokeWideSquare)
{
    Paint p = fill(white);
    p.setStrokeWidth(4);
    // The square reaches half the stroke width, 2, to each side of (10, 10), giving 8 to 12. As
    // with lines, no stroke style has to be set.
    canvas.drawPoint(10, 10, p);
    expectOnlyRect({8, 8, 12, 12}, white);
}

TEST_F(CanvasTest, EvenOddPathLeavesAHole)
{
    Path path;
    // Both rectangles go into one path as separate contours. Pixel (10, 10) lies inside both, so
    // the even-odd rule counts two crossings and leaves it out, while the winding rule sees a
    // non-zero sum and fills it.
    path.addRect({0, 0, 20, 20}).addRect({5, 5, 15, 15});
    path.setFillType(Path::FillType::EvenOdd);
    canvas.drawPath(path, fill(white));
    EXPECT_EQ(surface->pixel(2, 2), white);
    EXPECT_EQ(surface->pixel(10, 10), 0u);
    // The second fill goes over the first without a clear. That does no harm, since only the hole,
    // still transparent until now, is checked again.
    path.setFillType(Path::FillType::Winding);
    canvas.drawPath(path, fill(white));
    EXPECT_EQ(surface->pixel(10, 10), white);
}

TEST_F(CanvasTest, NonFinitePathsAndSingularTransformsDrawNothingAndDoNotBreakTheCanvas)
{
    Path bad;
    bad.moveTo(0, 0).lineTo(NAN, 10).lineTo(10, 10);
    canvas.drawPath(bad, fill(white));
    // A scale of 0 makes the matrix impossible to invert. The save and restore keep it away from
    // the drawing further down, which has to work with the normal transform.
    canvas.save();
    canvas.scale(0, 1);
    canvas.drawRect({0, 0, 10, 10}, fill(white));
    canvas.restore();
    canvas.drawRect({0, 0, 10, INFINITY}, fill(white));
    expectOnlyRect({}, 0);
    // An ordinary draw after the bad input shows that the canvas still works. A cairo context that
    // has run into an error ignores later drawing, so an error let through above would surface
    // here.
    canvas.drawRect({1, 1, 2, 2}, fill(red));
    expectOnlyRect({1, 1, 2, 2}, red);
}

TEST_F(CanvasTest, ClipRectLimitsDrawingUntilRestore)
{
    canvas.save();
    canvas.clipRect({5, 5, 10, 10});
    // The extra parentheses around IRect{...} are needed: the preprocessor splits macro arguments
    // at commas inside braces but not inside parentheses.
    EXPECT_EQ(canvas.getDeviceClipBounds(), (IRect{5, 5, 10, 10}));
    canvas.drawRect({0, 0, 40, 30}, fill(red));
    canvas.restore();
    expectOnlyRect({5, 5, 10, 10}, red);
    EXPECT_EQ(canvas.getDeviceClipBounds(), (IRect{0, 0, 40, 30}));
}

TEST_F(CanvasTest, ClipsFollowTheTransform)
{
    canvas.translate(10, 5);
    canvas.scale(2, 2);
    // The clip is mapped by the transform in force when it is set: 0 to 5 becomes 10 to 20 across
    // and 5 to 15 down.
    canvas.clipRect({0, 0, 5, 5});
    EXPECT_EQ(canvas.getDeviceClipBounds(), (IRect{10, 5, 20, 15}));
    canvas.drawPaint(fill(blue));
    expectOnlyRect({10, 5, 20, 15}, blue);
}

TEST_F(CanvasTest, RoundRectAndPathClipsCutCorners)
{
    // The rounding reaches 8 pixels in from each corner, so pixel (0, 0) lies outside the clip
    // although it is inside the bounding box. Pixel (25, 10) is beyond the box itself.
    canvas.clipRoundRect(RoundRect::makeRectXY({0, 0, 20, 20}, 8, 8), true);
    canvas.drawPaint(fill(white));
    EXPECT_EQ(surface->pixel(0, 0), 0u);
    EXPECT_EQ(surface->pixel(10, 10), white);
    EXPECT_EQ(surface->pixel(25, 10), 0u);
}

TEST_F(CanvasTest, RegionClipIsInDevicePixelsWhateverTheTransform)
{
    Region r({0, 0, 4, 4});
    r.op(IRect{10, 10, 12, 12}, Region::Op::Union);
    canvas.scale(3, 3);
    canvas.clipRegion(r);
    canvas.drawPaint(fill(white));
    // The squares keep their device sizes, 4 * 4 and 2 * 2 pixels. If the scale of 3 applied to
    // the region, the first square alone would cover 144 pixels and take in (5, 5).
    EXPECT_EQ(test::countPixels(*surface, [](uint32_t p) { return p == white; }), 16 + 4);
    EXPECT_EQ(surface->pixel(11, 11), white);
    EXPECT_EQ(surface->pixel(5, 5), 0u);
}

TEST_F(CanvasTest, EmptyRegionClipDrawsNothing)
{
    // An empty region is a clip that lets nothing through. It must not be taken for having no
    // clip.
    canvas.clipRegion(Region());
    EXPECT_TRUE(canvas.isClipEmpty());
    canvas.drawPaint(fill(white));
    expectOnlyRect({}, 0);
}

TEST_F(CanvasTest, ClearReplacesInsteadOfBlending)
{
    canvas.drawPaint(fill(red));
    canvas.clipRect({0, 0, 10, 10});
    // Drawing transparent with normal blending would leave the red as it is. Src writes the source
    // over the old pixel, and the clip still holds it back at (15, 15).
    canvas.drawColor(0, BlendMode::Src);
    EXPECT_EQ(surface->pixel(5, 5), 0u);
    EXPECT_EQ(surface->pixel(15, 15), red);
    // Black has no colour to scale, so this half-transparent value reads back unchanged after
    // premultiplication.
    canvas.clear(0x80000000);
    EXPECT_EQ(surface->pixel(5, 5), 0x80000000u);
}

TEST_F(CanvasTest, SaveCountsAndExtraRestoresAreHarmless)
{
    EXPECT_EQ(canvas.getSaveCount(), 1);
    // Both kinds of save return the count from before the push, which is the value to hand to
    // restoreToCount to undo them. The count goes from 1 to 2 to 3 while the calls return 1 and 2.
    EXPECT_EQ(canvas.save(), 1);
    canvas.translate(5, 5);
    EXPECT_EQ(canvas.saveLayerAlpha(nullptr, 128), 2);
    EXPECT_EQ(canvas.getSaveCount(), 3);
    canvas.restoreToCount(1);
    EXPECT_EQ(canvas.getSaveCount(), 1);
    EXPECT_TRUE(canvas.getTotalMatrix().isIdentity());
    // At the base count of 1 a restore has nothing to pop, so these leave the count and the canvas
    // as they are.
    canvas.restore();
    canvas.restore();
    EXPECT_EQ(canvas.getSaveCount(), 1);
}

TEST_F(CanvasTest, TransformsComposeInOrder)
{
    // The transform added last is applied to the points first. The x range 1 to 3 is doubled to 2
    // to 6 and then moved to 12 to 16, and y goes from 1 to 2 to 2 to 4.
    canvas.translate(10, 0);
    canvas.scale(2, 2);
    canvas.drawRect({1, 1, 3, 2}, fill(red));
    expectOnlyRect({12, 2, 16, 4}, red);
    canvas.resetMatrix();
    canvas.clear(0);
    // A positive angle turns clockwise, taking (x, y) to (-y, x). The 4 by 2 rectangle then spans
    // x from -2 to 0 and y from 0 to 4, and the translation moves it to 3 to 5 and 5 to 9.
    canvas.concat(Matrix::makeTranslate(5, 5));
    canvas.rotate(90);
    canvas.drawRect({0, 0, 4, 2}, fill(red));
    expectOnlyRect({3, 5, 5, 9}, red);
}

TEST_F(CanvasTest, LayerAlphaAppliesOnceToOverlappingDrawing)
{
    // The squares are composed at full alpha in the layer, and 128 is applied once on restore. If
    // each draw were faded by itself, the overlap from x = 5 to 10 would come out at about 192
    // instead of 128.
    canvas.saveLayerAlpha(nullptr, 128);
    canvas.drawRect({0, 0, 10, 10}, fill(white));
    canvas.drawRect({5, 0, 15, 10}, fill(white));
    canvas.restore();
    // The overlap is not darker or lighter than the rest: the group fades as one.
    EXPECT_EQ(surface->pixel(2, 2), surface->pixel(7, 2));
    EXPECT_TRUE(near(surface->pixel(7, 2), 0x80808080, 1));
}

TEST_F(CanvasTest, LayerBoundsLimitTheLayer)
{
    const Rect bounds{0, 0, 10, 10};
    // The paint would cover the whole target, so the bounds alone decide where red lands. The
    // layer reaches the surface at restore, so the check has to come after it.
    canvas.saveLayer(&bounds, nullptr);
    canvas.drawPaint(fill(red));
    canvas.restore();
    expectOnlyRect({0, 0, 10, 10}, red);
}

TEST_F(CanvasTest, ColourMatrixLayerFiltersItsContent)
{
    // Swap red and blue, halve alpha.
    ColorMatrix swap{{0, 0, 1, 0, 0, //
                      0, 1, 0, 0, 0, //
                      1, 0, 0, 0, 0, //
                      0, 0, 0, 0.5f, 0}};
    Paint layer;
    layer.setColorFilter(swap);
    canvas.drawRect({20, 0, 30, 10}, fill(red)); // outside the layer: untouched
    canvas.saveLayer(nullptr, &layer);
    canvas.drawRect({0, 0, 10, 10}, fill(red));
    canvas.restore();
    // The rows give red, green, blue and alpha, from weights for the input's four channels and a
    // constant. Opaque red turns into blue 1 with alpha 0.5, which is 0x80000080 once
    // premultiplied.
    EXPECT_TRUE(near(surface->pixel(5, 5), 0x80000080, 1)) << std::hex << surface->pixel(5, 5);
    EXPECT_EQ(surface->pixel(25, 5), red);
    // The empty part of the layer stays empty, since its alpha row has no constant term.
    EXPECT_EQ(surface->pixel(15, 5), 0u);
}

TEST_F(CanvasTest, GreyingMatrixMatchesItsArithmetic)
{
    // Luminance of the input, offset by a constant, alpha kept.
    ColorMatrix grey{{0.2126f, 0.7152f, 0.0722f, 0, 0.1f, //
                      0.2126f, 0.7152f, 0.0722f, 0, 0.1f, //
                      0.2126f, 0.7152f, 0.0722f, 0, 0.1f, //
                      0, 0, 0, 1, 0}};
    Paint layer;
    layer.setColorFilter(grey);
    layer.setAlpha(144);
    canvas.saveLayer(nullptr, &layer);
    canvas.drawRect({0, 0, 10, 10}, fill(0xFF00FF00));
    canvas.restore();
    // Pure green gives a grey of 0.7152 + 0.1 = 0.8152. Premultiplying by the layer's alpha of 144
    // gives 117.4, rounded to 117. So the matrix works on the plain colour first and the alpha is
    // applied afterwards.
    const int level = int(std::lround((0.7152 + 0.1) * 255 * 144 / 255));
    // Multiplying by 0x010101 copies the level into all three colour bytes: 117 is 0x75, which
    // makes the expected pixel 0x90757575.
    const uint32_t expected = (144u << 24) | uint32_t(level) * 0x010101u;
    EXPECT_TRUE(near(surface->pixel(5, 5), expected, 2)) << std::hex << surface->pixel(5, 5);
}

TEST_F(CanvasTest, ColourFilterOnAShapePaintFiltersThatShape)
{
    Paint p = fill(red);
    // The first two rows drop red and green, the third sets blue to its constant 1 and the last
    // keeps alpha. Any opaque colour comes out blue, and the constant must not leak to pixels
    // outside the shape.
    p.setColorFilter(ColorMatrix{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0}});
    canvas.drawRect({0, 0, 4, 4}, p);
    EXPECT_EQ(surface->pixel(1, 1), blue);
    EXPECT_EQ(surface->pixel(5, 5), 0u);
}

TEST_F(CanvasTest, LinearGradientRunsBetweenItsPoints)
{
    Paint p;
    p.setGradient(Gradient::makeLinear({10, 0}, {30, 0}, {0xFF000000, 0xFFFFFFFF}));
    canvas.drawRect({0, 0, 40, 4}, p);
    // Clamped before the start and after the end, linear between.
    EXPECT_TRUE(near(surface->pixel(2, 1), 0xFF000000, 1));
    EXPECT_TRUE(near(surface->pixel(38, 1), 0xFFFFFFFF, 1));
    const int mid = test::channelOf(surface->pixel(20, 1), 0);
    EXPECT_NEAR(mid, 134, 4); // centre of pixel 20 is at 20.5 → 0.525
    // Starts at 11 so that the first comparison is with pixel 10, the first one past the start
    // point. The brightness must not fall anywhere along the ramp.
    for (int x = 11; x < 30; ++x)
        EXPECT_GE(test::channelOf(surface->pixel(x, 1), 0), test::channelOf(surface->pixel(x - 1, 1), 0));
}

// A repeating gradient starts over in every period on both sides of its points, and moves with
// the canvas translation like any drawing.
TEST_F(CanvasTest, RepeatingGradientTilesEveryPeriodAndMovesWithTheCanvas)
{
    for (const float shift : {0.0f, 5.0f}) {
        surface->canvas().clear(0);
        canvas.save();
        canvas.translate(shift, 0);
        Paint p;
        p.setGradient(Gradient::makeLinear({10, 0}, {20, 0}, {0xFF000000, 0xFFFFFFFF}, {}, Gradient::Tile::Repeat));
        // Taking shift off the rectangle cancels the translation, so all 40 columns are painted
        // while the gradient itself still moves. The save and restore around it stop the shifts
        // from adding up.
        canvas.drawRect({-shift, 0, 40 - shift, 4}, p);
        canvas.restore();
        // Pixel x (centre x + 0.5) lies (x + 0.5 - shift - 10) / 10 periods past the start.
        for (int x = 0; x < 40; ++x) {
            const float t = (float(x) + 0.5f - shift - 10.0f) / 10.0f;
            // floor, unlike a cast to int, rounds down for the pixels before the start. With shift
            // 5, pixel 0 has t = -1.45, and -1.45 + 2 gives a phase of 0.55, or a level of about
            // 140.
            const float phase = t - std::floor(t);
            EXPECT_NEAR(test::channelOf(surface->pixel(x, 1), 0), 255.0f * phase, 4.0f) << x << " shift " << shift;
        }
    }
    // The default holds the end colours.
    EXPECT_EQ(Gradient::makeLinear({0, 0}, {1, 0}, {red, blue})->tile(), Gradient::Tile::Clamp);
}

TEST_F(CanvasTest, GradientStopsAndPaintAlpha)
{
    Paint p;
    // Without stops the colours are spread evenly, so the opaque one sits at y = 15. The centre of
    // pixel 15 is at 15.5, slightly past the peak: alpha is about 0.967 * 128 = 124, hence the
    // tolerance of 6.
    p.setGradient(Gradient::makeLinear({0, 0}, {0, 30}, {0x00FF0000, 0xFFFF0000, 0x00FF0000}));
    p.setAlpha(128);
    canvas.drawRect({0, 0, 40, 30}, p);
    EXPECT_LT(surface->pixel(0, 0) >> 24, 10u);
    EXPECT_NEAR(int(surface->pixel(0, 15) >> 24), 128, 6);
    // Without colours there is no gradient, and stops, when given, must match the colours in
    // number. Both mistakes give a null pointer.
    EXPECT_EQ(Gradient::makeLinear({0, 0}, {1, 1}, {}), nullptr);
    EXPECT_EQ(Gradient::makeLinear({0, 0}, {1, 1}, {red, blue}, {0.5f}), nullptr);
}

TEST_F(CanvasTest, BlendModesCombineAsNamed)
{
    struct Case { BlendMode mode; uint32_t src; uint32_t dst; uint32_t expected; };
    // Sources and destinations are plain ARGB, expected values premultiplied. SrcOver keeps 255 -
    // 128 = 127, or 0x7F, of the blue. Plus adds the reds, 0x80 + 0x90, and stops at 0xFF. DstOver
    // lets the red through only where the half-transparent blue leaves room, again 0x7F.
    const Case cases[] = {
        {BlendMode::SrcOver, 0x80FF0000, 0xFF0000FF, 0xFF80007F},
        {BlendMode::Src, 0x80FF0000, 0xFF0000FF, 0x80800000},
        {BlendMode::Plus, 0xFF800000, 0xFF900010, 0xFFFF0010},
        {BlendMode::Clear, 0xFFFFFFFF, 0xFF0000FF, 0x00000000},
        {BlendMode::DstOver, 0xFFFF0000, 0x800000FF, 0xFF7F0080},
        {BlendMode::Multiply, 0xFF808080, 0xFFFFFFFF, 0xFF808080},
    };
    for (const Case& c : cases)
    {
        canvas.clear(c.dst);
        Paint p(c.src);
        p.setBlendMode(c.mode);
        canvas.drawRect({0, 0, 4, 4}, p);
        EXPECT_TRUE(near(surface->pixel(1, 1), c.expected, 2))
            << int(c.mode) << ": " << std::hex << surface->pixel(1, 1);
        EXPECT_EQ(surface->pixel(10, 10), premultiply(c.dst)) << int(c.mode); // outside the shape
    }
}

TEST_F(CanvasTest, SourceInOnlyChangesCoveredPixels)
{
    canvas.clear(0xFF0000FF);
    Paint p(red);
    // SrcIn scales the source by the destination's alpha, so over opaque blue it is plain red. In
    // cairo the matching operator also clears what lies outside the shape, so the second probe
    // checks that the canvas confines it.
    p.setBlendMode(BlendMode::SrcIn);
    canvas.drawRect({0, 0, 4, 4}, p);
    EXPECT_EQ(surface->pixel(1, 1), red);
    EXPECT_EQ(surface->pixel(10, 10), 0xFF0000FFu);
}

TEST_F(CanvasTest, StoredBlendIntegersMapToModes)
{
    // These numbers are stored outside the program's types, so the mapping has to stay fixed.
    // Values without a mode of their own here, be they negative, 13 or 99, fall back to SrcOver.
    EXPECT_EQ(blendModeFromInt(3), BlendMode::SrcOver);
    EXPECT_EQ(blendModeFromInt(12), BlendMode::Plus);
    EXPECT_EQ(blendModeFromInt(13), BlendMode::SrcOver);
    EXPECT_EQ(blendModeFromInt(-1), BlendMode::SrcOver);
    EXPECT_EQ(blendModeFromInt(99), BlendMode::SrcOver);
}

TEST_F(CanvasTest, SnapshotCopiesPixels)
{
    canvas.drawRect({1, 1, 2, 2}, fill(red));
    auto image = surface->makeImageSnapshot();
    // Clearing the surface after the snapshot is the point of the test: an image that shared the
    // surface's pixels would now read as transparent.
    canvas.clear(0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width(), 40);
    EXPECT_EQ(image->pixel(1, 1), red);
    EXPECT_EQ(image->pixel(0, 0), 0u);
}

TEST_F(CanvasTest, DrawingASurfaceEqualsDrawingItsSnapshot)
{
    // A source with soft edges, so any resampling or blending difference shows.
    auto source = Surface::make(13, 9);
    Paint soft(0xC0208040u);
    soft.setAntiAlias(true);
    source->canvas().drawCircle(6.3f, 4.2f, 3.7f, soft);
    source->canvas().drawRect({0, 0, 2, 9}, fill(0x80FF0000u));
    // Filtered: through a colour filter's layer. Clipped: to two device rectangles, as a
    // partial repaint is.
    struct Case
    {
        float x, y, scale;
        Sampling sampling;
        uint8_t alpha;
        bool filtered = false;
        bool clipped = false;
    };
    // Position and scale act together, since x and y are in units of the scaled canvas: {1, 2, 2}
    // lands at device pixel (2, 4). The negative position starts off the target, and the alphas
    // below 255 bring the paint into play. Flags left out are false.
    const Case cases[] = {
        {3, 4, 1, Sampling::Nearest, 255}, {3.5f, 4.25f, 1, Sampling::Linear, 255},
        {-2, -1, 1, Sampling::Nearest, 255}, {1, 2, 2, Sampling::Linear, 255},
        {0.5f, 0.5f, 1.5f, Sampling::Linear, 128}, {5, 6, 1, Sampling::Nearest, 64},
        {3, 4, 1, Sampling::Nearest, 255, true}, {1.25f, 2, 1.5f, Sampling::Linear, 200, true},
        {3, 4, 1, Sampling::Nearest, 255, false, true}, {0.5f, 1, 2, Sampling::Linear, 255, false, true},
    };
    Region dirty(IRect{4, 5, 30, 8});
    dirty.op(IRect{0, 11, 12, 25}, Region::Op::Union);
    for (const Case& c : cases) {
        auto viaSnapshot = Surface::make(40, 30);
        auto viaSurface = Surface::make(40, 30);
        Paint paint(0xFF000000u);
        paint.setAlpha(c.alpha);
        // Swaps red and blue and keeps alpha, so a route that skipped the filter would show up in
        // the colours.
        if (c.filtered)
            paint.setColorFilter(ColorMatrix{{0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0}});
        // The backdrop goes on before the clip and scale, so it covers both targets completely and
        // pixels outside the clip can be compared as well.
        for (auto* target : {viaSnapshot.get(), viaSurface.get()}) {
            target->canvas().drawRect({0, 0, 40, 30}, fill(0xFF3060A0u));
            if (c.clipped)
                target->canvas().clipRegion(dirty);
            target->canvas().scale(c.scale, c.scale);
        }
        viaSnapshot->canvas().drawImage(*source->makeImageSnapshot(), c.x, c.y, c.sampling, &paint);
        viaSurface->canvas().drawSurface(*source, c.x, c.y, c.sampling, &paint);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_EQ(viaSurface->pixel(x, y), viaSnapshot->pixel(x, y))
                    << x << "," << y << " at " << c.x << "," << c.y << " scale " << c.scale << " filtered "
                    << c.filtered << " clipped " << c.clipped;
    }
}

// A plain copy of a surface onto whole pixels is laid on without the back end's fill where the
// clip is whole-pixel rectangles: the pixels of the back end's copy of its snapshot, over a
// translucent gradient, inside the target, across and beyond its edges, clipped to rectangles,
// to a rectangle between pixels, to a rounded shape, inside a layer, between pixels, scaled and
// with cubic sampling.
TEST_F(CanvasTest, APlainCopyOnWholePixelsHasTheBackEndsPixels)
{
    auto source = Surface::make(21, 19);
    Paint disc(0xB0306090u);
    disc.setAntiAlias(true);
    source->canvas().drawCircle(10.3f, 9.6f, 8.2f, disc);
    source->canvas().drawRect({0, 0, 3, 19}, fill(0x40FF0000u));
    enum class Clip { none, rectangles, betweenPixels, betweenPixelsHard, rounded, layer };
    struct Case
    {
        float x, y, scale;
        Sampling sampling;
        Clip clip = Clip::none;
    };
    // The source is 21 by 19. At (-7, -3) it crosses the upper-left edges, at (25, 14) the
    // lower-right ones, and at (45, 2) it lies wholly beyond the target. The fractional, scaled
    // and cubic cases are not plain copies but must match too.
    const Case cases[] = {
        {4, 5, 1, Sampling::Nearest},         {-7, -3, 1, Sampling::Nearest},
        {25, 14, 1, Sampling::Linear},        {45, 2, 1, Sampling::Nearest},
        {3.5f, 2, 1, Sampling::Linear},       {2, 3, 2, Sampling::Nearest},
        {4, 5, 1, Sampling::Cubic},           {4, 5, 1, Sampling::Nearest, Clip::rectangles},
        {9, 8, 1, Sampling::Nearest, Clip::rounded}, {4, 5, 1, Sampling::Nearest, Clip::layer},
        {4, 5, 1, Sampling::Nearest, Clip::betweenPixels}, {4, 5, 1, Sampling::Nearest, Clip::betweenPixelsHard},
    };
    Region dirty(IRect{4, 5, 30, 8});
    dirty.op(IRect{0, 11, 12, 25}, Region::Op::Union);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " scale " << c.scale << " clip " << int(c.clip));
        auto direct = Surface::make(40, 30), backEnd = Surface::make(40, 30);
        // Both targets get the same state in the same order. The clip comes before the scale so
        // that it stays in device pixels, and the translucent backdrop makes errors in blending
        // visible where an opaque one could hide them in alpha.
        for (auto* target : {direct.get(), backEnd.get()}) {
            Canvas& t = target->canvas();
            Paint backdrop;
            backdrop.setGradient(Gradient::makeLinear(Point{0, 0}, Point{40, 30}, {0x20FF8000u, 0xE00040C0u}));
            t.drawPaint(backdrop);
            if (c.clip == Clip::rectangles)
                t.clipRegion(dirty);
            // The same fractional rectangle is used twice; the last argument turns anti-aliasing
            // of the clip's edge on for one case and off for the other.
            if (c.clip == Clip::betweenPixels || c.clip == Clip::betweenPixelsHard)
                t.clipRect({5.5f, 4.25f, 17.5f, 20.75f}, c.clip == Clip::betweenPixels);
            if (c.clip == Clip::rounded)
                t.clipRoundRect(RoundRect::makeRectXY({6, 6, 30, 26}, 6, 6), true);
            if (c.clip == Clip::layer)
                t.saveLayer(nullptr, nullptr);
            t.scale(c.scale, c.scale);
        }
        direct->canvas().drawSurface(*source, c.x, c.y, c.sampling);
        backEnd->canvas().drawImage(*source->makeImageSnapshot(), c.x, c.y, c.sampling);
        // In the layer case the copy is still in the layer and reaches the target's pixels only
        // here, so the comparison has to wait for it.
        direct->canvas().restoreToCount(1);
        backEnd->canvas().restoreToCount(1);
        int differing = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                differing += direct->pixel(x, y) != backEnd->pixel(x, y);
        EXPECT_EQ(differing, 0);
    }
}

// Clearing to transparent empties exactly the clip: the whole target, rectangles of a partial
// repaint, a rounded shape (its smoothed edge kept in part), and the pixels of an open layer.
TEST_F(CanvasTest, ClearingToTransparentEmptiesTheClip)
{
    Region dirty(IRect{4, 5, 30, 8});
    dirty.op(IRect{0, 11, 12, 25}, Region::Op::Union);
    enum class Clip { none, rectangles, rounded, layer };
    for (const Clip clip : {Clip::none, Clip::rectangles, Clip::rounded, Clip::layer}) {
        SCOPED_TRACE(int(clip));
        // Back at count 1 no clip or layer from an earlier pass is left, so the fill below resets
        // every pixel. Src makes it replace the old contents instead of blending with them.
        canvas.restoreToCount(1);
        canvas.drawColor(0xC0306090u, BlendMode::Src);
        const uint32_t kept = surface->pixel(0, 0); // premultiplied
        canvas.save();
        if (clip == Clip::rectangles)
            canvas.clipRegion(dirty);
        if (clip == Clip::rounded)
            canvas.clipRoundRect(RoundRect::makeRectXY({6, 6, 30, 26}, 6, 6), true);
        if (clip == Clip::layer) {
            // The clear must empty the layer, white square included, so that restoring it adds
            // nothing and the target keeps its colour everywhere.
            canvas.saveLayer(nullptr, nullptr);
            canvas.drawRect({0, 0, 10, 10}, fill(white));
        }
        canvas.translate(3.5f, 2); // a clear ignores the transform
        canvas.clear(0);
        canvas.restoreToCount(1);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const uint32_t px = surface->pixel(x, y);
                switch (clip) {
                case Clip::none: ASSERT_EQ(px, 0u) << x << "," << y; break;
                case Clip::rectangles: ASSERT_EQ(px, dirty.contains(x, y) ? 0u : kept) << x << "," << y; break;
                case Clip::rounded:
                    // The corner (8, 8) is about 5.66 from the rounding's centre (12, 12), less
                    // than the radius of 6, so this inner rectangle is fully inside the clip. The
                    // band between it and the outer box holds the smoothed edge and is not
                    // checked.
                    if (IRect{8, 8, 28, 24}.contains(x, y))
                        ASSERT_EQ(px, 0u) << x << "," << y;
                    if (!IRect{6, 6, 30, 26}.contains(x, y))
                        ASSERT_EQ(px, kept) << x << "," << y;
                    break;
                case Clip::layer: ASSERT_EQ(px, kept) << "the layer's own pixels went, not the target's"; break;
                }
            }
    }
}

TEST_F(CanvasTest, DrawingASurfaceShowsItsPixelsAsTheyAreNow)
{
    auto source = Surface::make(4, 4);
    source->canvas().clear(red);
    canvas.drawSurface(*source, 0, 0);
    EXPECT_EQ(surface->pixel(1, 1), red);
    // Drawn into again after being shown: the next draw has the new pixels, not a kept copy.
    source->canvas().clear(blue);
    canvas.drawSurface(*source, 10, 0);
    EXPECT_EQ(surface->pixel(11, 1), blue);
    // The first copy is already part of the target, so changing the source later must not alter
    // it.
    EXPECT_EQ(surface->pixel(1, 1), red);
}

} // namespace
} // namespace corvid

namespace corvid {
namespace {

// A single white pixel on opaque black, 9 × 1.
std::shared_ptr<const Image> spike()
{
    // Nine opaque pixels with index 4 as the exact middle, so a symmetric filter must spread the
    // white evenly to both sides.
    std::vector<uint32_t> pixels(9, 0xff000000u);
    pixels[4] = 0xffffffffu;
    return Image::makeFromPixels(9, 1, std::move(pixels));
}

// The spike is grey, so one channel is enough to measure its brightness.
uint32_t greenOf(uint32_t argb) { return (argb >> 8) & 0xffu; }

TEST(CubicSampling, IsTheMitchellNetravaliFilterWithBAndCAtOneThird)
{
    // At one to one the cubic still blurs: Mitchell–Netravali weighs a pixel 8/9 and each
    // neighbour 1/18 (an interpolating cubic such as Catmull–Rom would give 1 and 0).
    auto surface = Surface::make(9, 1);
    // Source and destination are the same size and aligned, so any spreading comes from the filter
    // itself and not from scaling.
    surface->canvas().drawImageRect(*spike(), Rect{0, 0, 9, 1}, Rect{0, 0, 9, 1}, Sampling::Cubic);
    // The weights are taken at sixteenth-pixel phases, so the two neighbours may share their
    // 2/18 a little unevenly.
    EXPECT_NEAR(greenOf(surface->pixel(4, 0)), 255.0 * 8 / 9, 2);
    // Each neighbour should get 255 / 18, about 14.2. Checking the sum of 28.3 and then a lower
    // limit of 5 for each side allows the uneven split but not a one-sided one.
    EXPECT_NEAR(greenOf(surface->pixel(3, 0)) + greenOf(surface->pixel(5, 0)), 255.0 / 9, 2);
    EXPECT_GT(greenOf(surface->pixel(3, 0)), 5u);
    EXPECT_GT(greenOf(surface->pixel(5, 0)), 5u);
    EXPECT_EQ(greenOf(surface->pixel(2, 0)), 0u) << "two pixels out the kernel has ended";
}

TEST(CubicSampling, FollowsTheTransformAndKeepsTheDestination)
{
    struct Case
    {
        const char* name;
        float scale;
        float rotate;
    };
    for (const Case c : {Case{"enlarged twice", 2, 0}, Case{"shrunk to half", 0.5f, 0}, Case{"turned", 1, 90}}) {
        SCOPED_TRACE(c.name);
        auto surface = Surface::make(40, 40);
        Canvas& canvas = surface->canvas();
        // The destination is centred on the origin, so moving the origin to (20, 20) first puts
        // the spike there whatever the rotation and scale.
        canvas.translate(20, 20);
        canvas.rotate(c.rotate);
        canvas.scale(c.scale, c.scale);
        canvas.drawImageRect(*spike(), Rect{0, 0, 9, 1}, Rect{-4.5f, -2, 4.5f, 2}, Sampling::Cubic);
        // The brightest pixel lies at the centre, and nothing outside the destination is drawn.
        uint32_t brightest = 0;
        int bx = -1, by = -1, outside = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const uint32_t g = greenOf(surface->pixel(x, y));
                // The strict comparison keeps the first of equally bright pixels in scan order.
                // The single source row is stretched to 4 * scale, so that pixel may lie up to 2 *
                // scale from the centre, which is why the checks below allow 1 + 2 * scale.
                if (g > brightest) {
                    brightest = g;
                    bx = x;
                    by = y;
                }
                // Along and across the picture's row.
                const float u = (c.rotate != 0 ? float(y) : float(x)) + 0.5f - 20;
                // Offsets are taken from pixel centres. After a quarter turn the picture's row
                // runs down the surface, so x and y change roles.
                const float v = (c.rotate != 0 ? float(x) : float(y)) + 0.5f - 20;
                // Half the destination is 4.5 * scale along the row and 2 * scale across it. One
                // pixel more is allowed for soft edges: at scale 2 the limits are 10 and 5.
                outside += (surface->pixel(x, y) >> 24) != 0 && (std::fabs(u) > 4.5f * c.scale + 1 || std::fabs(v) > 2 * c.scale + 1);
            }
        EXPECT_GT(brightest, 0u);
        EXPECT_NEAR(bx, 20, 1 + 2 * c.scale);
        EXPECT_NEAR(by, 20, 1 + 2 * c.scale);
        EXPECT_EQ(outside, 0);
    }
}

// A gradient's pixels made once as an image and used as the source of a smoothed fill give the
// pixels of the same fill with the gradient, over a backdrop, for sectors of every size: at
// scales that are powers of two (the back end's fixed-point transform is then exact), at whole
// and fractional positions.
TEST(CanvasImageSource, AFillFromAnImageOfItsGradientHasTheGradientsPixels)
{
    struct Place {
        float scale, dx, dy;
    };
    const Place places[] = {{1, 0, 0}, {2, 0, 0}, {1, 0.5f, 0.25f}, {2, 0.3f, 0.7f}, {4, 1, 2}, {0.5f, 3, 1}};
    const float sweeps[] = {6, 45, 135, 270};
    const uint32_t colours[] = {0xFF3A8FE0, 0xFFE0603A, 0xC0408040};
    for (const Place& place : places)
        for (const uint32_t colour : colours)
            for (const float sweep : sweeps) {
                SCOPED_TRACE(testing::Message() << "scale " << place.scale << " at " << place.dx << ", " << place.dy
                                                << " colour " << std::hex << colour << std::dec << " sweep " << sweep);
                const Rect oval{3, 4, 30, 31};
                const auto gradient = Gradient::makeLinear({0, oval.top}, {0, oval.bottom}, {0xFFFFFFFF, colour});
                std::shared_ptr<Surface> results[2];
                std::shared_ptr<const Image> picture;
                int32_t left = 0, top = 0;
                // Pass 0 fills with the gradient itself, pass 1 with an image made from it. All
                // other state is the same, so a differing pixel can only come from the source.
                for (int from = 0; from < 2; ++from) {
                    results[from] = Surface::make(100, 100);
                    Canvas& c = results[from]->canvas();
                    c.clear(0xFF202020);
                    c.translate(place.dx, place.dy);
                    c.scale(place.scale, place.scale);
                    Paint paint;
                    paint.setAntiAlias(true);
                    paint.setGradient(gradient);
                    if (from == 1) {
                        const Matrix& m = c.getTotalMatrix();
                        // The image covers the oval's bounds in device pixels, rounded outwards
                        // with a margin of 2 so that the smoothed edge still finds pixels. At
                        // scale 2 without an offset, left is 6 - 2 = 4 and the width is 60 + 2 - 4
                        // = 58.
                        left = int32_t(std::floor(m.scaleX * oval.left + m.transX)) - 2;
                        top = int32_t(std::floor(m.scaleY * oval.top + m.transY)) - 2;
                        auto made = Surface::make(int32_t(std::ceil(m.scaleX * oval.right + m.transX)) + 2 - left,
                                                  int32_t(std::ceil(m.scaleY * oval.bottom + m.transY)) + 2 - top);
                        ASSERT_TRUE(made);
                        // The drawing transform followed by a whole-pixel shift puts device pixel
                        // (left, top) at the image's (0, 0). Since the shift is whole, the
                        // gradient is evaluated at the same pixel centres as in the direct fill.
                        made->canvas().setMatrix(Matrix::makeTranslate(-float(left), -float(top)));
                        made->canvas().concat(m);
                        Paint source;
                        source.setGradient(gradient);
                        source.setBlendMode(BlendMode::Src);
                        made->canvas().drawPaint(source);
                        picture = made->makeImageSnapshot();
                        // The image takes over from the gradient as the paint's source. Its
                        // position is given in device pixels, not in the scaled units the arc
                        // below is drawn in.
                        paint.setImage(picture, left, top);
                    }
                    // Angles run clockwise from three o'clock, so -225 is the lower left, and a
                    // sweep of 270 ends at the lower right.
                    c.drawArc(oval, -225, sweep, true, paint);
                }
                int differing = 0;
                for (int32_t y = 0; y < 100; ++y)
                    for (int32_t x = 0; x < 100; ++x)
                        differing += results[0]->pixel(x, y) != results[1]->pixel(x, y);
                EXPECT_EQ(differing, 0);
            }
}

} // namespace
} // namespace corvid

#include <cairo.h>

namespace corvid {
namespace {

// The back end's own smoothed fill of `points` (one contour) with a linear gradient, for
// comparison: drawn straight through the back end as the canvas drew every fill before, inside
// a layer laid over the target when asked.
void backEndFill(Surface& target, const std::vector<Point>& points, Point from, Point to,
                 const std::vector<uint32_t>& colors, float scale, Point shift, const std::vector<IRect>& clip,
                 cairo_operator_t op, bool layer)
{
    // The cairo surface works directly on the target's own buffer without a copy, so target must
    // outlive it. ARGB32 in cairo is premultiplied, like the pixels the tests read back.
    cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(target.pixels()),
                                                             CAIRO_FORMAT_ARGB32, target.width(), target.height(),
                                                             target.stride());
    cairo_t* cr = cairo_create(s);
    // The rectangles are joined into one path and clip to their union. This happens before the
    // matrix is set, so they are in device pixels.
    for (const IRect& r : clip)
        cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
    // cairo_clip with an empty path would shut out everything, so an empty list has to skip it to
    // mean no clip.
    if (!clip.empty())
        cairo_clip(cr);
    if (layer)
        cairo_push_group_with_content(cr, CAIRO_CONTENT_COLOR_ALPHA);
    cairo_matrix_t m;
    cairo_matrix_init(&m, scale, 0, 0, scale, shift.x, shift.y);
    cairo_set_matrix(cr, &m);
    cairo_pattern_t* p = cairo_pattern_create_linear(from.x, from.y, to.x, to.y);
    // Spaces the stops evenly, at 0, 0.5 and 1 for three colours. It needs two or more colours, as
    // a single one would divide zero by zero. Cairo takes the stop colours unpremultiplied.
    for (size_t i = 0; i < colors.size(); ++i) {
        const auto ch = [&](int shiftBits) { return double((colors[i] >> shiftBits) & 0xFF) / 255.0; };
        cairo_pattern_add_color_stop_rgba(p, double(i) / double(colors.size() - 1), ch(16), ch(8), ch(0), ch(24));
    }
    cairo_set_source(cr, p);
    // The context holds its own reference to the pattern, so this gives up only the local one.
    cairo_pattern_destroy(p);
    cairo_set_operator(cr, op);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    cairo_move_to(cr, points[0].x, points[0].y);
    for (size_t i = 1; i < points.size(); ++i)
        cairo_line_to(cr, points[i].x, points[i].y);
    // cairo_fill closes an open contour by itself with a straight line from the last point to the
    // first. That is the chord, and it is why points needs no closing point, though it must not be
    // empty.
    cairo_fill(cr);
    if (layer) {
        // Popping the group also brings back the state from before the push, so op and the matrix
        // applied inside the layer only. The result is then laid over the target under the clip
        // that was set earlier.
        cairo_pattern_t* group = cairo_pop_group(cr);
        cairo_set_source(cr, group);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_paint(cr);
        cairo_pattern_destroy(group);
    }
    cairo_destroy(cr);
    cairo_surface_finish(s);
    cairo_surface_destroy(s);
    // The pixels were changed behind the target's back, so it is told once cairo has finished with
    // the buffer.
    target.notifyPixelsChanged();
}

// Wide fills of a gradient running straight down go through a coverage mask of their own:
// the pixels of the back end's own fill, for a bump and a shelf closed by a chord across the
// width (as response curves are filled), at whole, fractional and large scales, placed
// between pixels, added or laid over what is there or onto a fresh target, unclipped, under
// one rectangle and under two (the back end's own path there), inside a layer, and for a
// narrow fill.
TEST(CanvasWideFill, AGradientFillOfAWideShapeHasTheBackEndsPixels)
{
    enum class Shape { bump, shelf, narrowBump };
    struct Case
    {
        Shape shape;
        float scale;
        Point shift;
        BlendMode blend;
        int clipRects;
        bool fresh;
        bool layer = false;
    };
    const Case cases[] = {
        {Shape::bump, 1, {0, 0}, BlendMode::Plus, 0, false},
        {Shape::bump, 2, {0, 0}, BlendMode::Plus, 0, false},
        {Shape::shelf, 2, {0.5f, 1.5f}, BlendMode::Plus, 1, false},
        {Shape::shelf, 1.5f, {0.25f, 0.5f}, BlendMode::Plus, 0, false},
        {Shape::bump, 1.25f, {3, 2}, BlendMode::SrcOver, 1, false},
        {Shape::shelf, 3, {0, 0.75f}, BlendMode::SrcOver, 0, true},
        {Shape::bump, 2, {0, 0}, BlendMode::Plus, 0, true},
        {Shape::bump, 1.5f, {0, 0.5f}, BlendMode::Plus, 2, false},
        {Shape::shelf, 2, {0, 0.5f}, BlendMode::Plus, 1, false, true},
        {Shape::narrowBump, 1, {0, 0}, BlendMode::Plus, 0, false},
    };
    // zy is the middle height, 60, from which the curves rise; y grows downwards, so rising means
    // smaller values.
    constexpr float width = 400, height = 120, zy = height / 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shape " << int(c.shape) << " scale " << c.scale << " shift " << c.shift.x
                                        << "," << c.shift.y << " clip " << c.clipRects << " fresh " << c.fresh
                                        << " layer " << c.layer);
        std::vector<Point> points;
        const float w = c.shape == Shape::narrowBump ? 100 : width;
        // The 1024 points lie closer together than one unit. The shelf climbs by 40 around x =
        // 150, where it has reached y = 40. The bump peaks at a third of the width with y = 15.
        for (int i = 0; i < 1024; ++i) {
            const float x = float(i) * (w - 1) / 1023;
            const float y = c.shape == Shape::shelf ? zy - 40 / (1 + std::exp(-(x - 150) / 30))
                                                    : zy - 45 * std::exp(-(x - w / 3) * (x - w / 3) / 900);
            points.push_back({x, y});
        }
        const std::vector<uint32_t> colors{0x30104080u, 0x08102040u, 0x50306090u};
        // The gradient has the same x at both ends and runs over the full height, from y = 0 to
        // 120.
        const Point from{0, zy - height / 2}, to{0, zy + height / 2};
        const auto dw = int32_t(std::ceil(width * c.scale)) + 4, dh = int32_t(std::ceil(height * c.scale)) + 4;
        std::vector<IRect> clip;
        // These are device pixels, hence the multiplication by the scale: at 1.5 the first
        // rectangle is {45, 7, 555, 150}. The second starts further right, so the two do not
        // overlap.
        if (c.clipRects >= 1)
            clip.push_back(IRect{int32_t(30 * c.scale), 7, int32_t(370 * c.scale), int32_t(100 * c.scale)});
        if (c.clipRects >= 2)
            clip.push_back(IRect{int32_t(380 * c.scale), 0, dw, dh / 2});
        auto ours = Surface::make(dw, dh), theirs = Surface::make(dw, dh);
        // Unless the case asks for a fresh target, both get the same translucent backdrop, so that
        // adding and blending work on varied pixels.
        for (auto* target : {ours.get(), theirs.get()})
            if (!c.fresh) {
                Paint under;
                under.setGradient(Gradient::makeLinear(Point{0, 0}, Point{float(dw), float(dh)}, {0x40FF8000u, 0xC00040C0u}));
                target->canvas().drawPaint(under);
            }
        Canvas& canvas = ours->canvas();
        canvas.save();
        // Clip, layer and transform are set up in the same order as in backEndFill. Clipping
        // before translate and scale keeps the rectangles in device pixels.
        if (c.clipRects == 1)
            canvas.clipRect(Rect::make(clip[0]), false);
        if (c.clipRects == 2) {
            Region region(clip[0]);
            region.op(clip[1], Region::Op::Union);
            canvas.clipRegion(region);
        }
        if (c.layer)
            canvas.saveLayer(nullptr, nullptr);
        canvas.translate(c.shift.x, c.shift.y);
        canvas.scale(c.scale, c.scale);
        Path path;
        path.moveTo(points[0].x, points[0].y);
        for (size_t i = 1; i < points.size(); ++i)
            path.lineTo(points[i].x, points[i].y);
        // Opaque white leaves the gradient's own colours and alpha unscaled, as the reference fill
        // has no paint alpha to match.
        Paint paint(0xFFFFFFFFu);
        paint.setAntiAlias(true);
        paint.setBlendMode(c.blend);
        paint.setGradient(Gradient::makeLinear(from, to, colors));
        canvas.drawPath(path, paint);
        canvas.restoreToCount(1);
        // Plus maps to cairo's ADD and anything else to OVER, which fits the two modes in the
        // table. A case with another mode needs its operator added here.
        backEndFill(*theirs, points, from, to, colors, c.scale, c.shift, clip,
                    c.blend == BlendMode::Plus ? CAIRO_OPERATOR_ADD : CAIRO_OPERATOR_OVER, c.layer);
        // On a fresh target, inked guards against two results that agree only because both stayed
        // empty.
        int differing = 0, inked = 0;
        for (int32_t y = 0; y < dh; ++y)
            for (int32_t x = 0; x < dw; ++x) {
                differing += ours->pixel(x, y) != theirs->pixel(x, y);
                inked += ours->pixel(x, y) != 0;
            }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(inked, 0);
    }
}

} // namespace
} // namespace corvid
