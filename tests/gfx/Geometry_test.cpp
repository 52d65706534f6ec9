/*
 * Checks matrix mapping and inversion, rectangle rounding, path construction and colour matrices
 * against small values worked out by hand. Each test builds its own objects, so they can run in
 * any order. Results that should come out exact are compared with equality, while those that pass
 * through an inverse or a curve's end get a tolerance of 1e-4.
 */
#include "engine/gfx/ColorMatrix.h"
#include "engine/gfx/Matrix.h"
#include "engine/gfx/Path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvid {
namespace {

TEST(Matrix, ConcatenationAppliesTheRightOperandFirst)
{
    // The scale takes (1, 1) to (2, 3), then the translation gives (12, 3); the other order would
    // give (22, 3).
    const Matrix m = Matrix::makeTranslate(10, 0) * Matrix::makeScale(2, 3);
    EXPECT_EQ(m.mapPoint({1, 1}), (Point{12, 3}));
    const Matrix r = Matrix::makeRotate(90);
    EXPECT_EQ(r.mapPoint({1, 0}), (Point{0, 1})); // clockwise with y down
}

TEST(Matrix, InverseUndoesAndSingularHasNone)
{
    const Matrix m = Matrix::makeTranslate(3, -4) * Matrix::makeRotate(30) * Matrix::makeScale(2, 0.5f);
    const auto inv = m.inverted();
    ASSERT_TRUE(inv);
    const Point p = inv->mapPoint(m.mapPoint({7, 9}));
    EXPECT_NEAR(p.x, 7, 1e-4);
    EXPECT_NEAR(p.y, 9, 1e-4);
    EXPECT_FALSE(Matrix::makeScale(0, 1).inverted());
    // NaN compares unequal to zero, so a test for a zero determinant alone would not reject this
    // matrix.
    EXPECT_FALSE((Matrix{NAN, 0, 0, 0, 1, 0}).inverted());
}

TEST(Matrix, MapRectGivesTheBoundingBox)
{
    // The corner (4, 2) turns to (-2, 4), so the box reaches left of the origin and its sides swap
    // lengths.
    EXPECT_EQ(Matrix::makeRotate(90).mapRect({0, 0, 4, 2}), (Rect{-2, 0, 0, 4}));
}

TEST(RectRounding, RoundOutClampsHugeValues)
{
    EXPECT_EQ((Rect{0.5f, -0.5f, 2.1f, 3}).roundOut(), (IRect{0, -1, 3, 3}));
    // Converting an out-of-range float to int is undefined in C++, so the limits have to be
    // applied before the cast.
    EXPECT_EQ((Rect{-1e20f, 0, 1e20f, 1}).roundOut().left, INT32_MIN);
    EXPECT_EQ((Rect{-1e20f, 0, 1e20f, 1}).roundOut().right, INT32_MAX);
}

TEST(Path, ArcsEndWhereTheAnglesSay)
{
    Path p;
    // The oval is centred on (10, 10) with radius 10: angle 0 is its rightmost point, and 90
    // degrees clockwise is its lowest.
    p.addArc({0, 0, 20, 20}, 0, 90);
    EXPECT_EQ(p.pointList().front(), (Point{20, 10}));
    EXPECT_NEAR(p.pointList().back().x, 10, 1e-4);
    EXPECT_NEAR(p.pointList().back().y, 20, 1e-4);
    const Rect b = Path().addCircle(5, 5, 5).bounds();
    EXPECT_NEAR(b.left, 0, 1e-4);
    EXPECT_NEAR(b.bottom, 10, 1e-4);
}

TEST(Path, LineAfterCloseStartsFromTheContourStart)
{
    Path p;
    p.moveTo(1, 1).lineTo(5, 1).close().lineTo(1, 5);
    // Move, line, close, an inserted move, line: the inserted move repeats (1, 1) as the third
    // point.
    ASSERT_EQ(p.verbList().size(), 5u);
    EXPECT_EQ(p.verbList()[3], Path::Verb::Move);
    EXPECT_EQ(p.pointList()[2], (Point{1, 1}));
}

// One coordinate anywhere in a long path decides: not-a-number and either infinity on x or y,
// first, in the middle or last; the largest finite values, the smallest and negative zero pass.
TEST(Path, IsFiniteOnlyWithEveryCoordinateFinite)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float big = std::numeric_limits<float>::max();
    const float tiny = std::numeric_limits<float>::denorm_min();
    struct Case
    {
        float value;
        bool finite;
    };
    const Case cases[] = {{0.0f, true},  {-0.0f, true}, {big, true}, {-big, true}, {tiny, true},
                          {-tiny, true}, {inf, false},  {-inf, false}, {nan, false}, {-nan, false}};
    for (const Case& c : cases)
        for (const int at : {0, 37, 99})
            for (const bool onY : {false, true}) {
                SCOPED_TRACE(::testing::Message() << c.value << " at " << at << (onY ? " y" : " x"));
                Path path;
                for (int i = 0; i < 100; ++i) {
                    // Index 0 goes in through moveTo, 37 and 99 through lineTo; every other
                    // coordinate stays finite.
                    const float x = i == at && !onY ? c.value : float(i);
                    const float y = i == at && onY ? c.value : 1.5f * float(i);
                    if (i == 0)
                        path.moveTo(x, y);
                    else
                        path.lineTo(x, y);
                }
                EXPECT_EQ(path.isFinite(), c.finite);
            }
}

TEST(ColorMatrixTest, AppliesRowsWithOffsetsAndClamps)
{
    struct Case { ColorMatrix m; uint32_t in; uint32_t out; };
    const ColorMatrix identity;
    ColorMatrix offset;
    offset.m[4] = 0.5f;  // red + 0.5
    offset.m[14] = -1;   // blue - 1
    // Red 0x10 is 16, and 16 + 127.5 rounds to 144, or 0x90; 0xF0 would pass 255 and stays at
    // 0xFF, while blue stops at 0.
    const Case cases[] = {
        {identity, 0x80123456, 0x80123456},
        {offset, 0xFF102030, 0xFF902000},
        {offset, 0xFFF00000, 0xFFFF0000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.m.apply(c.in), c.out) << std::hex << c.in;
}

} // namespace
} // namespace corvid
