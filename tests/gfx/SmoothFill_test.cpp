// Smoothed fills of shapes with curves: each pixel covered by the exact area of the shape over
// it, the same whatever part of the surface a render clips to. (Shapes of straight edges only
// take the back end's own fill; the tests below give theirs a straight cubic for one edge.)
#include "PixelChecks.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace corvid::smoothfill {
namespace {

// Draws antialiased paths and lines on small surfaces and checks the result in two ways: the alpha
// of chosen pixels against coverage worked out by hand, or a clipped drawing against an unclipped
// one, pixel for pixel. The path helpers supply the shapes, smooth() the paint and alphaAt() the
// reading back; white on an empty surface leaves an alpha of coverage times 255. Clips and
// matrices are set on the canvas first, since they act only on the draws that follow. Each drawing
// gets its own surface, so no case depends on an earlier one.
constexpr uint32_t white = 0xFFFFFFFF;

Paint smooth(uint32_t colour)
{
    Paint p(colour);
    p.setAntiAlias(true);
    return p;
}

// Returned as a signed int from 0 to 255, so that tests can compare it with int and double
// expectations.
int alphaAt(const Surface& s, int x, int y) { return int(s.pixel(x, y) >> 24); }

// A rectangle, turning clockwise, whose left edge is a cubic with its control points on it.
Path rectPath(const Rect& r)
{
    Path p;
    p.moveTo(r.left, r.top).lineTo(r.right, r.top).lineTo(r.right, r.bottom).lineTo(r.left, r.bottom);
    // Control points at the thirds keep the cubic straight: for top 3 and bottom 5 they lie at y
    // 4.33 and 3.67 on the left edge.
    const float third = (r.bottom - r.top) / 3;
    p.cubicTo(r.left, r.bottom - third, r.left, r.top + third, r.left, r.top).close();
    return p;
}

// The same turning the other way.
Path reversedRectPath(const Rect& r)
{
    Path p;
    p.moveTo(r.left, r.top).lineTo(r.left, r.bottom).lineTo(r.right, r.bottom).lineTo(r.right, r.top);
    // Here the cubic is the top edge, run from right to left; for left 7 and right 17 its control
    // points are at x 13.67 and 10.33.
    const float third = (r.right - r.left) / 3;
    p.cubicTo(r.right - third, r.top, r.left + third, r.top, r.left, r.top).close();
    return p;
}

TEST(SmoothFill, EachPixelIsCoveredByTheShapesArea)
{
    Path triangle;
    // The cubic runs along x + y = 4. Pixel (2, 1) spans sums from 3 to 5 and is cut in half, (1,
    // 1) ends at 4 and is full, and (2, 2) starts at 4 and stays empty.
    triangle.moveTo(0, 0).lineTo(4, 0).cubicTo(8.0f / 3, 4.0f / 3, 4.0f / 3, 8.0f / 3, 0, 4).close();
    struct Case
    {
        const char* name;
        Path path;
        Matrix matrix;
        int x, y;
        double coverage;
    };
    // Expected values are the overlap of the shape with one pixel. Scaled by 2.5, the square from
    // 1 to 3 covers 2.5 to 7.5, so its corner pixel (2, 2) gets 0.5 * 0.5 = 0.25 and its edge
    // pixel (2, 4) gets 0.5.
    const Case cases[] = {
        {"quarter off the left", rectPath({2.25f, 3, 6.75f, 5}), {}, 2, 3, 0.75},
        {"inside", rectPath({2.25f, 3, 6.75f, 5}), {}, 4, 4, 1},
        {"quarter off the right", rectPath({2.25f, 3, 6.75f, 5}), {}, 6, 4, 0.75},
        {"left of the shape", rectPath({2.25f, 3, 6.75f, 5}), {}, 1, 4, 0},
        {"below the shape", rectPath({2.25f, 3, 6.75f, 5}), {}, 4, 5, 0},
        {"top edge three quarters down", rectPath({2, 3.75f, 6, 5}), {}, 3, 3, 0.25},
        {"moved half a pixel", rectPath({2, 3, 6, 5}), Matrix::makeTranslate(0.5f, 0), 2, 3, 0.5},
        {"scaled corner", rectPath({1, 1, 3, 3}), Matrix::makeScale(2.5f, 2.5f), 2, 2, 0.25},
        {"scaled edge", rectPath({1, 1, 3, 3}), Matrix::makeScale(2.5f, 2.5f), 2, 4, 0.5},
        {"scaled inside", rectPath({1, 1, 3, 3}), Matrix::makeScale(2.5f, 2.5f), 4, 4, 1},
        {"below the diagonal", triangle, {}, 1, 1, 1},
        {"across the diagonal", triangle, {}, 2, 1, 0.5},
        {"across the diagonal, lower", triangle, {}, 1, 2, 0.5},
        {"across the diagonal, at the end", triangle, {}, 3, 0, 0.5},
        {"beyond the diagonal", triangle, {}, 2, 2, 0},
    };
    for (const Case& c : cases) {
        auto surface = Surface::make(12, 12);
        surface->canvas().concat(c.matrix);
        surface->canvas().drawPath(c.path, smooth(white));
        // One level of slack is needed because a share may fall between two alphas: 0.5 * 255 is
        // 127.5.
        EXPECT_NEAR(alphaAt(*surface, c.x, c.y), c.coverage * 255, 1) << c.name;
    }
}

// A ring sector of cubics, as the dials draw their value.
Path ringSector()
{
    Path p;
    const Rect outer{4, 4, 36, 36}, inner{8, 8, 32, 32};
    // The outer arc ends at 135 + 200 = 335 degrees, where the inner one starts and sweeps back to
    // 135, so that close() only has to add the straight end there.
    p.arcTo(outer, 135, 200, true);
    p.arcTo(inner, 335, -200, false);
    p.close();
    return p;
}

Path quadPetal()
{
    Path p;
    // Both curves peak halfway: y is 20 / 4 - 6 / 2 + 20 / 4 = 7 above and 33 below.
    p.moveTo(3, 20).quadTo(20, -6, 37, 20).quadTo(20, 46, 3, 20).close();
    return p;
}

Path nestedSquares()
{
    Path p = rectPath({5.3f, 5.3f, 34.7f, 24.7f});
    p.addPath(rectPath({12.1f, 9.9f, 27.6f, 20.2f}));
    // Both squares turn the same way, so the inner one is a hole only under the even-odd rule.
    p.setFillType(Path::FillType::EvenOdd);
    return p;
}

Path turnedSquare()
{
    Path p;
    // The control points are the thirds of the lower left edge rounded to a tenth (15.57 becomes
    // 15.6), so the edge is straight to within a few hundredths. close() adds the upper left edge.
    p.moveTo(20, 2.4f).lineTo(33.3f, 15).lineTo(20, 27.6f).cubicTo(15.6f, 23.4f, 11.1f, 19.2f, 6.7f, 15).close();
    return p;
}

TEST(SmoothFill, AnyClipShowsTheSameCoverageAsAWholeFill)
{
    struct Shape
    {
        const char* name;
        std::function<Path()> make;
    };
    const Shape shapes[] = {
        {"circle", [] { Path p; p.addCircle(20.3f, 15.6f, 11.2f); return p; }},
        {"ring sector", ringSector},
        {"quadratic petal", quadPetal},
        {"nested squares, even-odd", nestedSquares},
        {"turned square", turnedSquare},
    };
    struct Transform
    {
        const char* name;
        std::function<void(Canvas&)> apply;
    };
    // The call nearest the draw acts on the shape first: the turn moves the point (20, 15) to the
    // origin, rotates there and puts it at (30, 22), near the middle of the 60 by 45 surface.
    const Transform transforms[] = {
        {"as drawn", [](Canvas&) {}},
        {"scaled by 1.5 and moved", [](Canvas& c) { c.translate(0.3f, -0.45f); c.scale(1.5f, 1.5f); }},
        {"turned by 30 degrees", [](Canvas& c) { c.translate(30, 22); c.rotate(30); c.translate(-20, -15); }},
    };
    struct Clip
    {
        const char* name;
        Region region;
    };
    // The two parts share no rows: the first ends at row 9 and the second starts at row 30, so a
    // fill has to pass over the rows between them.
    Region twoParts(IRect{0, 3, 60, 9});
    twoParts.op(IRect{22, 30, 41, 37}, Region::Op::Union);
    const Clip clips[] = {
        {"some rows", Region(IRect{0, 7, 60, 19})},
        {"one row", Region(IRect{0, 12, 60, 13})},
        {"some columns", Region(IRect{9, 0, 23, 45})},
        {"a window", Region(IRect{13, 11, 29, 24})},
        {"two parts", twoParts},
    };
    for (const Shape& shape : shapes)
        for (const Transform& transform : transforms) {
            auto whole = Surface::make(60, 45);
            transform.apply(whole->canvas());
            whole->canvas().drawPath(shape.make(), smooth(0xFFE0E0E0));
            // Makes sure the shape has partly covered pixels at all; without them the comparison
            // below would say nothing about smoothed edges.
            ASSERT_GT(test::countPixels(*whole, [](uint32_t p) { return (p >> 24) > 0 && (p >> 24) < 255; }), 10)
                << shape.name << ", " << transform.name;
            for (const Clip& clip : clips) {
                auto part = Surface::make(60, 45);
                // The clip is set before the transform, so its rectangles are in the same surface
                // pixels that contains() is asked about below.
                part->canvas().clipRegion(clip.region);
                transform.apply(part->canvas());
                part->canvas().drawPath(shape.make(), smooth(0xFFE0E0E0));
                // The match is exact, with no tolerance: inside the clip the whole drawing's
                // pixel, outside it an untouched 0.
                for (int y = 0; y < 45; ++y)
                    for (int x = 0; x < 60; ++x)
                        ASSERT_EQ(part->pixel(x, y), clip.region.contains(x, y) ? whole->pixel(x, y) : 0u)
                            << shape.name << ", " << transform.name << ", " << clip.name << " at " << x << ","
                            << y;
            }
        }
}

TEST(SmoothFill, FillRulesDecideOverlapsAndHoles)
{
    Path sameWay = rectPath({2, 2, 22, 22});
    sameWay.addPath(rectPath({7, 7, 17, 17}));
    Path otherWay = rectPath({2, 2, 22, 22});
    otherWay.addPath(reversedRectPath({7, 7, 17, 17}));
    Path overlapping;
    overlapping.addCircle(10, 12, 7.3f).addCircle(15, 12, 7.3f);
    struct Case
    {
        const char* name;
        Path path;
        Path::FillType rule;
        int x, y;
        int alpha;
    };
    // Pixel (12, 12) lies inside both outlines. Turning the same way they wind twice around it,
    // which is filled by the winding rule but not by even-odd; turning opposite ways they add up
    // to 1 - 1 = 0, a hole. The pixels checked lie clear of the edges, so alphas are exactly 0 or
    // 255.
    const Case cases[] = {
        {"inner square turning the same way, winding", sameWay, Path::FillType::Winding, 12, 12, 255},
        {"inner square turning the same way, even-odd", sameWay, Path::FillType::EvenOdd, 12, 12, 0},
        {"inner square turning the other way, winding", otherWay, Path::FillType::Winding, 12, 12, 0},
        {"outer ring, even-odd", sameWay, Path::FillType::EvenOdd, 4, 12, 255},
        {"circles' overlap, winding", overlapping, Path::FillType::Winding, 12, 12, 255},
        {"circles' overlap, even-odd", overlapping, Path::FillType::EvenOdd, 12, 12, 0},
    };
    // Each case is copied because setting the rule changes its path.
    for (Case c : cases) {
        auto surface = Surface::make(26, 26);
        c.path.setFillType(c.rule);
        surface->canvas().drawPath(c.path, smooth(white));
        EXPECT_EQ(alphaAt(*surface, c.x, c.y), c.alpha) << c.name;
    }
}

TEST(SmoothFill, ShapesReachingFarOutsideAreStillFilled)
{
    // The largest reach is beyond what a 32-bit integer can hold, while the band's rows stay the
    // same: from 2.5 to 6, row 2 is half covered, row 4 full and row 6 empty. The columns are the
    // first, a middle one and the last.
    for (const float reach : {1e3f, 3e6f, 1e7f, 1e12f}) {
        auto surface = Surface::make(20, 12);
        Path band;
        band.moveTo(-reach, 2.5f).lineTo(reach, 2.5f).lineTo(reach, 6).lineTo(-reach, 6).close();
        surface->canvas().drawPath(band, smooth(white));
        for (int x : {0, 10, 19}) {
            EXPECT_NEAR(alphaAt(*surface, x, 2), 128, 2) << reach << " at " << x;
            EXPECT_EQ(alphaAt(*surface, x, 4), 255) << reach << " at " << x;
            EXPECT_EQ(alphaAt(*surface, x, 6), 0) << reach << " at " << x;
        }
    }
}

TEST(SmoothFill, LonePointsAddNothingAndOpenContoursCloseThemselves)
{
    Path path;
    path.moveTo(1, 9);
    // Left open at (10, 10), this contour is closed for the fill by a line back to (2, 2), along x
    // = y. Pixel (5, 5) is halved by it, (8, 3) is inside and (3, 8) is beyond it.
    path.moveTo(2, 2).lineTo(10, 2).cubicTo(10, 14.0f / 3, 10, 22.0f / 3, 10, 10);
    path.moveTo(15, 15);
    auto surface = Surface::make(16, 16);
    surface->canvas().drawPath(path, smooth(white));
    EXPECT_EQ(alphaAt(*surface, 8, 3), 255);
    EXPECT_NEAR(alphaAt(*surface, 5, 5), 128, 1); // on the closing diagonal
    EXPECT_EQ(alphaAt(*surface, 3, 8), 0);
    // This pixel and the next one each touch a lone point with a corner, so they would show any
    // ink it left.
    EXPECT_EQ(alphaAt(*surface, 1, 8), 0);
    EXPECT_EQ(alphaAt(*surface, 15, 14), 0);
}

TEST(SmoothFill, TheFillKeepsThePaintsColourAlphaBlendAndLayer)
{
    const Path square = rectPath({2, 2, 10, 10});
    {
        auto s = Surface::make(12, 12);
        Paint p = smooth(0xFFFF0000);
        p.setAlpha(0x80);
        s->canvas().drawPath(square, p);
        // Pixels are premultiplied: full red at alpha 0x80 is stored with red 0x80 as well.
        EXPECT_TRUE(test::near(s->pixel(5, 5), 0x80800000, 1)) << std::hex << s->pixel(5, 5);
    }
    {
        auto s = Surface::make(12, 12);
        Paint p = smooth(white);
        p.setGradient(Gradient::makeLinear({2, 0}, {10, 0}, {0xFF000000, 0xFFFFFFFF}));
        s->canvas().drawPath(square, p);
        // Sampled at its centre, column 2 is (2.5 - 2) / 8 of the way to white, about 16 of 255,
        // and column 9 is 7.5 / 8, about 239.
        EXPECT_LT(s->pixel(2, 5) & 0xFF, 0x20u);
        EXPECT_GT(s->pixel(9, 5) & 0xFF, 0xE0u);
    }
    {
        auto s = Surface::make(12, 12);
        s->canvas().clear(0xFF808080);
        Paint p = smooth(0xFF808080);
        p.setBlendMode(BlendMode::Multiply);
        s->canvas().drawPath(square, p);
        // Multiplying the greys gives 128 * 128 / 255, about 64 or 0x40.
        EXPECT_TRUE(test::near(s->pixel(5, 5), 0xFF404040, 1)) << std::hex << s->pixel(5, 5);
        EXPECT_EQ(s->pixel(0, 0), 0xFF808080u);
    }
    {
        // Modes that would change pixels outside the shape change only the covered ones.
        auto s = Surface::make(12, 12);
        s->canvas().clear(0xFF808080);
        Paint p = smooth(white);
        p.setBlendMode(BlendMode::SrcIn);
        s->canvas().drawPath(square, p);
        // SrcIn scales the source by the alpha already there, which clear() made 255, so white
        // arrives unchanged.
        EXPECT_EQ(s->pixel(5, 5), white);
        EXPECT_EQ(s->pixel(0, 0), 0xFF808080u);
    }
    {
        auto s = Surface::make(40, 40);
        const Rect bounds{10, 10, 30, 30};
        // The layer's bounds start at (10, 10), away from the surface's origin, so a fill placed
        // from the wrong origin would miss the pixels checked after restore().
        s->canvas().saveLayer(&bounds, nullptr);
        s->canvas().drawPath(rectPath({12.5f, 12, 20, 20}), smooth(white));
        s->canvas().restore();
        EXPECT_NEAR(alphaAt(*s, 12, 15), 128, 1);
        EXPECT_EQ(alphaAt(*s, 15, 15), 255);
        EXPECT_EQ(alphaAt(*s, 21, 15), 0);
    }
}

// A smoothed line with flat or square ends is the rectangle around it; round ends stay round.
TEST(SmoothFill, LinesAreTheRectangleAroundTheirSegment)
{
    struct Case
    {
        Paint::Cap cap;
        // Right and bottom are exclusive. Width 2 around y = 10 gives rows 9 and 10; square and
        // round ends each reach half the width, 1 pixel, past x = 4 and x = 20. A round end fills
        // only about 0.785 of pixel (3, 9).
        IRect ink;
    };
    for (const Case c : {Case{Paint::Cap::Butt, {4, 9, 20, 11}}, Case{Paint::Cap::Square, {3, 9, 21, 11}},
                         Case{Paint::Cap::Round, {3, 9, 21, 11}}}) {
        auto s = Surface::make(24, 20);
        Paint p = smooth(white);
        p.setStrokeWidth(2);
        p.setStrokeCap(c.cap);
        s->canvas().drawLine(4, 10, 20, 10, p);
        EXPECT_EQ(test::inkBounds(*s), c.ink) << int(c.cap);
        EXPECT_EQ(alphaAt(*s, 12, 9), 255) << int(c.cap);
        EXPECT_EQ(alphaAt(*s, 12, 10), 255) << int(c.cap);
        // Round ends leave the end pixels' corners uncovered.
        EXPECT_EQ(alphaAt(*s, 3, 9) == 255, c.cap == Paint::Cap::Square) << int(c.cap);
    }
    // Slanted: the covered area is the length times the width.
    auto s = Surface::make(40, 40);
    Paint p = smooth(white);
    p.setStrokeWidth(3);
    s->canvas().drawLine(5.2f, 6.1f, 31.7f, 29.3f, p);
    // The line lies wholly within the surface, so the coverages add up to its area in pixels.
    double sum = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            sum += alphaAt(*s, x, y) / 255.0;
    // 26.5 and 23.2 are the ends' distances in x and y, so the area is 35.22 * 3, about 105.7.
    // Square ends would add 3 * 3 = 9, far outside the tolerance, so this also holds the default
    // cap to flat.
    EXPECT_NEAR(sum, std::hypot(26.5, 23.2) * 3, 0.5);
}

} // namespace
} // namespace corvid::smoothfill
