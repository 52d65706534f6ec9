/*
 * Checks Region's set algebra, queries, copying and path conversion against hand-worked areas and
 * bounds, and against regions forced into the back end's form. Small helpers build regions by
 * union and sum their rectangles, so most expectations come down to a pixel count and a bounding
 * box. Empty regions get special care, because they can be reached in several ways and must behave
 * the same in each.
 */
#include "engine/gfx/Region.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace corvid {
namespace {

// Adds the rectangles one at a time, so overlapping ones count once and touching ones can merge;
// an empty list gives an empty region.
Region make(std::initializer_list<IRect> rects)
{
    Region r;
    for (const IRect& i : rects)
        r.op(i, Region::Op::Union);
    return r;
}

// Sums rectangle areas, which equals the pixel count only because a region's rectangles do not
// overlap, as RectanglesNeverOverlap checks.
int area(const Region& r)
{
    int a = 0;
    for (const IRect& i : r.rects())
        a += i.width() * i.height();
    return a;
}

TEST(Region, AlgebraTable)
{
    const IRect a{0, 0, 10, 10};
    const IRect b{5, 5, 15, 15};
    struct Case { const char* name; Region::Op op; IRect with; int area; IRect bounds; bool isRect; };
    // Areas follow from a and b of 100 pixels each sharing 25: the union has 100 + 100 - 25 = 175
    // and the difference 100 - 25 = 75. The hole takes 2 x 2, leaving 96 with the bounds
    // unchanged. An empty result has bounds {} and is not a rectangle.
    const Case cases[] = {
        {"union overlapping", Region::Op::Union, b, 175, {0, 0, 15, 15}, false},
        {"union adjacent", Region::Op::Union, {10, 0, 20, 10}, 200, {0, 0, 20, 10}, true},
        {"union inside", Region::Op::Union, {2, 2, 4, 4}, 100, a, true},
        {"intersect overlapping", Region::Op::Intersect, b, 25, {5, 5, 10, 10}, true},
        {"intersect disjoint", Region::Op::Intersect, {20, 20, 30, 30}, 0, {}, false},
        {"difference corner", Region::Op::Difference, b, 75, a, false},
        {"difference hole", Region::Op::Difference, {2, 2, 4, 4}, 96, a, false},
        {"difference all", Region::Op::Difference, {-1, -1, 11, 11}, 0, {}, false},
        {"union empty", Region::Op::Union, {}, 100, a, true},
        {"intersect empty", Region::Op::Intersect, {}, 0, {}, false},
    };
    for (const Case& c : cases)
    {
        Region r(a);
        // The return value of op tells whether any pixels are left, not whether the region
        // changed: "union inside" alters nothing and still gives true.
        EXPECT_EQ(r.op(c.with, c.op), c.area > 0) << c.name;
        EXPECT_EQ(area(r), c.area) << c.name;
        EXPECT_EQ(r.bounds(), c.bounds) << c.name;
        EXPECT_EQ(r.isRect(), c.isRect) << c.name;
        EXPECT_EQ(r.isEmpty(), c.area == 0) << c.name;
    }
}

// An empty region may or may not hold a back-end object (a fresh one does not, one emptied by
// an operation does): both behave alike on either side of every operation.
TEST(Region, EmptyRegionsOnEitherSide)
{
    const IRect a{0, 0, 10, 10};
    auto emptied = [&] {
        Region r(a);
        r.op(a, Region::Op::Difference);
        return r;
    };
    struct Case { const char* name; bool leftEmpty; Region::Op op; bool rightEmpty; int area; };
    const Case cases[] = {
        {"empty union region", true, Region::Op::Union, false, 100},
        {"empty intersect region", true, Region::Op::Intersect, false, 0},
        {"empty difference region", true, Region::Op::Difference, false, 0},
        {"region union empty", false, Region::Op::Union, true, 100},
        {"region intersect empty", false, Region::Op::Intersect, true, 0},
        {"region difference empty", false, Region::Op::Difference, true, 100},
        {"empty union empty", true, Region::Op::Union, true, 0},
    };
    for (const Case& c : cases)
        for (bool fresh : {true, false})
        {
            const std::string name = std::string(c.name) + (fresh ? " (fresh)" : " (emptied)");
            // One flag serves both sides, so "empty union empty" runs fresh with fresh, then
            // emptied with emptied.
            Region left = c.leftEmpty ? (fresh ? Region() : emptied()) : Region(a);
            const Region right = c.rightEmpty ? (fresh ? Region() : emptied()) : Region(a);
            EXPECT_EQ(left.op(right, c.op), c.area > 0) << name;
            EXPECT_EQ(area(left), c.area) << name;
            EXPECT_EQ(left.bounds(), c.area ? a : IRect{}) << name;
            // Equality must not tell an emptied region from a fresh one.
            EXPECT_EQ(left == Region(), c.area == 0) << name;
            EXPECT_EQ(left == Region(a), c.area > 0) << name;
        }
    Region empty;
    empty.translate(5, 5);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.isRect());
    EXPECT_FALSE(empty.contains(0, 0));
    EXPECT_FALSE(empty.contains(a));
    EXPECT_FALSE(empty.intersects(a));
    EXPECT_EQ(empty.rectCount(), 0);
    EXPECT_TRUE(empty.rects().empty());
    EXPECT_TRUE(Region(empty) == emptied());
    Region moved(a);
    Region target = std::move(moved);
    EXPECT_TRUE(moved.isEmpty()); // NOLINT: a moved-from region is empty and usable
    moved.op(a, Region::Op::Union);
    EXPECT_TRUE(moved == target);
}

// The same rectangle held by the back end: made of two, one taken away again.
Region heldByBackEnd(const IRect& r)
{
    // The far pixel keeps the union from being a single rectangle. The rectangle given must not
    // cover that pixel, or taking it away would cut a hole; the huge one used below ends at row 5
    // and stays clear of it.
    Region region(r);
    const IRect far{100000, 100000, 100001, 100001};
    region.op(far, Region::Op::Union);
    region.op(far, Region::Op::Difference);
    return region;
}

// Single rectangles combine without the back end; every result must be the back end's.
TEST(Region, SingleRectanglesCombineAsTheBackEndDoes)
{
    const IRect a{10, 10, 20, 20};
    // Besides the empty and the equal one, these lie inside, around, across, beside and apart from
    // a. {20, 10, 30, 20} touches its right edge, so the union is one rectangle {10, 10, 30, 20},
    // while {21, 10, 30, 20} leaves a column between and the union stays two.
    const IRect others[] = {
        {}, a, {12, 12, 18, 18}, {5, 5, 25, 25}, {20, 10, 30, 20}, {15, 10, 30, 20}, {0, 10, 10, 20},
        {10, 20, 20, 30}, {10, 0, 20, 15}, {5, 0, 25, 15}, {5, 15, 25, 30}, {0, 5, 15, 25}, {15, 5, 30, 25},
        {12, 0, 18, 30}, {0, 12, 30, 18}, {15, 15, 30, 30}, {21, 10, 30, 20}, {10, 21, 20, 30}, {30, 30, 40, 40},
        {10, 12, 20, 18}, {12, 10, 18, 20}, {11, 10, 20, 20}, {10, 10, 19, 20},
    };
    for (const Region::Op op : {Region::Op::Union, Region::Op::Intersect, Region::Op::Difference})
        for (const IRect& b : others)
            for (const bool swapped : {false, true})
            {
                // Both orders matter for Difference: a less {5, 5, 25, 25} is empty, but the other
                // way round leaves a ring.
                const IRect left = swapped ? b : a, right = swapped ? a : b;
                Region quick(left);
                Region full = heldByBackEnd(left);
                const bool quickAny = quick.op(Region(right), op);
                const bool fullAny = full.op(heldByBackEnd(right), op);
                const std::string name = "op " + std::to_string(int(op)) + " of {" + std::to_string(left.left) + ","
                    + std::to_string(left.top) + "," + std::to_string(left.right) + "," + std::to_string(left.bottom)
                    + "} with {" + std::to_string(right.left) + "," + std::to_string(right.top) + ","
                    + std::to_string(right.right) + "," + std::to_string(right.bottom) + "}";
                EXPECT_EQ(quickAny, fullAny) << name;
                // Stricter than the equality check below, since the same pixels could be cut into
                // different rectangles.
                EXPECT_EQ(quick.rects(), full.rects()) << name;
                EXPECT_EQ(quick.bounds(), full.bounds()) << name;
                EXPECT_TRUE(quick == full) << name;
                EXPECT_EQ(quick.contains(15, 15), full.contains(15, 15)) << name;
                EXPECT_EQ(quick.contains(IRect{12, 12, 14, 14}), full.contains(IRect{12, 12, 14, 14})) << name;
                // The probe straddles a's lower right corner and shares just the pixel (19, 19)
                // with it.
                EXPECT_EQ(quick.intersects(IRect{19, 19, 22, 22}), full.intersects(IRect{19, 19, 22, 22})) << name;
            }
    // Huge rectangles clamp as the back end clamps them.
    const IRect huge{-10, 0, std::numeric_limits<int32_t>::max(), 5};
    // From -10 to the largest int32_t the width no longer fits an int32_t, so the test compares
    // bounds and leaves area() alone.
    EXPECT_EQ(Region(huge).bounds(), heldByBackEnd(huge).bounds());
}

TEST(Region, RectanglesNeverOverlap)
{
    const Region r = make({{0, 0, 10, 10}, {5, 5, 15, 15}, {3, 12, 30, 14}});
    const auto rects = r.rects();
    for (size_t i = 0; i < rects.size(); ++i)
        for (size_t j = i + 1; j < rects.size(); ++j)
            EXPECT_FALSE(rects[i].intersects(rects[j]));
    EXPECT_EQ(r.rectCount(), int(rects.size()));
    // An index on either side of 0 to rectCount() - 1 gives an empty rectangle.
    EXPECT_EQ(r.rect(-1), IRect{});
    EXPECT_EQ(r.rect(r.rectCount()), IRect{});
}

TEST(Region, ContainmentQueries)
{
    const Region r = make({{0, 0, 10, 10}, {20, 0, 30, 10}});
    EXPECT_TRUE(r.contains(0, 0));
    EXPECT_FALSE(r.contains(10, 0)); // right edge is exclusive
    EXPECT_FALSE(r.contains(15, 5));
    EXPECT_TRUE(r.contains(IRect{2, 2, 8, 8}));
    EXPECT_FALSE(r.contains(IRect{5, 2, 25, 8})); // spans the gap
    EXPECT_TRUE(r.intersects(IRect{5, 2, 25, 8}));
    EXPECT_FALSE(r.intersects(IRect{11, 0, 19, 10}));
    // An empty rectangle counts as not contained, even by a region that has pixels.
    EXPECT_FALSE(r.contains(IRect{}));
}

TEST(Region, CopiesAreIndependentAndCompareByPixels)
{
    Region a = make({{0, 0, 10, 10}});
    Region b = a;
    // Cuts 25 pixels from the copy; a must keep its 100 while b drops to 75.
    b.op(IRect{0, 0, 5, 5}, Region::Op::Difference);
    EXPECT_NE(area(a), area(b));
    // Two halves joined equal the whole square: how a region was built does not count.
    EXPECT_TRUE(make({{0, 0, 5, 10}, {5, 0, 10, 10}}) == a);
    Region moved = std::move(b);
    EXPECT_EQ(area(moved), 75);
    b = a; // a moved-from region can be assigned again
    EXPECT_TRUE(b == a);
    a.translate(3, -2);
    EXPECT_EQ(a.bounds(), (IRect{3, -2, 13, 8}));
    a.setEmpty();
    EXPECT_TRUE(a.isEmpty());
}

TEST(Region, PathRasterisesByPixelCentres)
{
    struct Case { const char* name; Path path; IRect clip; int area; IRect bounds; };
    Path rect;
    rect.addRect({0.4f, 0.6f, 10.6f, 5.4f}); // centres of columns 0..10 and rows 1..4
    Path triangle;
    triangle.moveTo(0, 0).lineTo(10, 0).lineTo(0, 10).close();
    Path ring;
    ring.addRect({0, 0, 10, 10}).addRect({2, 2, 8, 8});
    ring.setFillType(Path::FillType::EvenOdd);
    Path circle;
    circle.addCircle(50, 50, 20);
    // A pixel belongs when its centre is inside the path, and the clip then cuts: {0, 0, 5, 3}
    // leaves columns 0 to 4 of rows 1 and 2, 10 pixels. In the triangle, centres with x + y = 9
    // fall exactly on the slanted side and are left out, so the rows hold 9, 8, down to 1 pixels,
    // 45 in all.
    const Case cases[] = {
        {"fractional rect", rect, {-100, -100, 100, 100}, 11 * 4, {0, 1, 11, 5}},
        {"clipped rect", rect, {0, 0, 5, 3}, 5 * 2, {0, 1, 5, 3}},
        {"triangle", triangle, {-100, -100, 100, 100}, 45, {0, 0, 9, 9}}, // x + y < 9
        {"even-odd ring", ring, {-100, -100, 100, 100}, 100 - 36, {0, 0, 10, 10}},
    };
    for (const Case& c : cases)
    {
        Region r;
        r.setPath(c.path, c.clip);
        EXPECT_EQ(area(r), c.area) << c.name;
        EXPECT_EQ(r.bounds(), c.bounds) << c.name;
    }
    Region disc;
    disc.setPath(circle, {0, 0, 200, 200});
    // The exact area is about 1256.6; the tolerance allows for whole pixels along the rim.
    EXPECT_NEAR(area(disc), 3.14159 * 400, 40);
    EXPECT_TRUE(disc.contains(50, 50));
    // Inside the circle's bounding box but outside the circle: the centre (31.5, 31.5) is about 26
    // from (50, 50), beyond the radius of 20.
    EXPECT_FALSE(disc.contains(31, 31));
}

TEST(Region, BoundaryPathScaledAndRasterisedKeepsTheRegion)
{
    // How a pixel region becomes a region in units at scale 2.
    const Region pixels = make({{0, 0, 20, 10}, {4, 10, 8, 30}});
    Region units;
    // All coordinates are even, so halving lands on whole units and loses nothing: {4, 10, 8, 30}
    // becomes {2, 5, 4, 15}. The clip is wide enough to cut nothing.
    units.setPath(pixels.boundaryPath().transformed(Matrix::makeScale(0.5f, 0.5f)), {-100000, -100000, 100000, 100000});
    EXPECT_TRUE(units == make({{0, 0, 10, 5}, {2, 5, 4, 15}}));
}

TEST(Region, UnusablePathsGiveEmptyRegions)
{
    Path bad;
    bad.moveTo(0, 0).lineTo(NAN, 5).lineTo(5, 5);
    // Starts with pixels, so the check shows that setPath drops the old contents even when the
    // path has a NaN coordinate.
    Region r({0, 0, 5, 5});
    r.setPath(bad, {0, 0, 100, 100});
    EXPECT_TRUE(r.isEmpty());
    Path line;
    // A path with no area covers no pixel centres.
    line.moveTo(0, 0).lineTo(10, 0);
    r.setPath(line, {0, 0, 100, 100});
    EXPECT_TRUE(r.isEmpty());
    Path square;
    square.addRect({0, 0, 10, 10});
    // An empty clip leaves nothing of a path that is otherwise good.
    r.setPath(square, {});
    EXPECT_TRUE(r.isEmpty());
}

} // namespace
} // namespace corvid
