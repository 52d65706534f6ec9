// Index ranges, and curves' minima and maxima: the default scan through getValue, the raw
// array scan, its edge cases, empty curves and NaN samples.
#include "engine/ui/plot/Curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace corvid {
namespace {

// Checks index ranges and the two ways a curve finds its extremes over a window of samples.
// VectorCurve hands out its array, so getMinMax can read it directly, while ShapedCurve offers
// values only through getValue and so takes the inherited scan. Both write their results through
// two references, and windows run from first up to but not including last. A scan that meets no
// usable sample ends with fmax as minimum and -fmax as maximum, an inverted pair that callers can
// tell from real bounds.
constexpr float fmax = std::numeric_limits<float>::max();
constexpr float fnan = std::numeric_limits<float>::quiet_NaN();

class VectorCurve : public RawDataCurve
{
public:
    // In the initialiser the name in parentheses is the parameter, which hides the member, so the
    // move is from the argument.
    explicit VectorCurve(std::vector<float> samples) : samples(std::move(samples)) {}
    int32_t getCount() const override { return int32_t(samples.size()); }
    // Points into samples, so resizing the vector makes an earlier pointer invalid. For an empty
    // vector it may be null, and the count has to be checked first.
    const float* data() const override { return samples.data(); }
    std::vector<float> samples;
};

// The same samples, shaped by getValue and read only through it (the default scan).
class ShapedCurve : public Curve
{
public:
    explicit ShapedCurve(std::vector<float> samples) : samples(std::move(samples)) {}
    // The inverse of indexToX: x 1.5 is index 3. Changing one without the other breaks the
    // mapping.
    double xToIndex(double x) const override { return x * 2; }
    double getX(int32_t index) const override { return indexToX(index); }
    double indexToX(double index) const override { return index / 2; }
    // The factor of ten shows whether a scan went through getValue. at() throws on a bad index,
    // and a negative one becomes huge as size_t, so the scan has to clamp its window before it
    // calls this.
    float getValue(int32_t index) const override { return samples.at(size_t(index)) * 10; }
    int32_t getCount() const override { return int32_t(samples.size()); }
    std::vector<float> samples;
};

TEST(IndexRange, Operations)
{
    EXPECT_EQ(IndexRange::make(3, 8), (IndexRange{3, 5}));
    EXPECT_EQ(IndexRange::make(3, 8).end(), 8);

    IndexRange a = IndexRange::make(0, 10);
    a.intersect(IndexRange::make(5, 20));
    EXPECT_EQ(a, (IndexRange{5, 5}));
    IndexRange disjoint = IndexRange::make(0, 10);
    // Without overlap the length becomes zero, never negative, and the start stays where it was.
    disjoint.intersect(IndexRange::make(20, 30));
    EXPECT_EQ(disjoint, (IndexRange{0, 0}));
    IndexRange adjacent = IndexRange::make(0, 10);
    adjacent.intersect(IndexRange::make(10, 30));
    EXPECT_EQ(adjacent.length, 0);

    IndexRange u = IndexRange::make(5, 8);
    // The union covers the gap as well: index 4 lies in neither range but is inside 2..8.
    u.unite(IndexRange::make(2, 4));
    EXPECT_EQ(u, IndexRange::make(2, 8));

    // Ranges that only meet at an end count as touching; a gap of one index does not.
    EXPECT_TRUE(IndexRange::make(0, 10).touches(IndexRange::make(10, 12)));
    EXPECT_TRUE(IndexRange::make(0, 10).touches(IndexRange::make(5, 6)));
    EXPECT_FALSE(IndexRange::make(0, 10).touches(IndexRange::make(11, 12)));

    const IndexRange r = IndexRange::make(5, 10);
    EXPECT_EQ(r.clamp(2), 5);
    EXPECT_EQ(r.clamp(7), 7);
    // The end is exclusive, so the highest index clamp returns is 9.
    EXPECT_EQ(r.clamp(10), 9);
    EXPECT_EQ(r.clamp(100), 9);
}

struct MinMaxCase
{
    int32_t first, last;
    float min, max;
};

TEST(RawDataCurve, MinMaxReadsTheArray)
{
    VectorCurve curve({3, -1, 4, 1, -5, 9, 2, 6});
    for (const MinMaxCase& c : {
             // A window 0..2 reads 3 and -1 but not the 4 at index 2, since last is exclusive.
             MinMaxCase{0, 8, -5, 9},
             MinMaxCase{0, 2, -1, 3},
             MinMaxCase{2, 2, 4, 4},   // first = last: that one sample
             MinMaxCase{6, 100, 2, 6}, // past the end: stops at the last sample
             MinMaxCase{50, 60, 6, 6}, // starting past the end: the last sample
             MinMaxCase{-5, 1, 3, 3},
         }) {
        float mn = 0, mx = 0;
        curve.getMinMax(mn, mx, c.first, c.last);
        EXPECT_EQ(mn, c.min) << c.first << ".." << c.last;
        EXPECT_EQ(mx, c.max) << c.first << ".." << c.last;
    }
}

TEST(RawDataCurve, MinMaxOfLongWindowsMatchesAPlainScan)
{
    std::vector<float> samples(1000);
    // The amplitude climbs from 0 to 16 and restarts, so the extremes move with the window.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::sin(float(i) * 0.37f) * float(i % 17);
    VectorCurve curve(samples);
    // The windows hold 1000, 996, 17, 63 and 1 samples, so lengths that are no multiple of a
    // power-of-two block are covered too.
    for (auto [first, last] : {std::pair{0, 1000}, {3, 999}, {17, 18 + 16}, {100, 163}, {999, 1000}}) {
        float expectMin = fmax, expectMax = -fmax;
        for (int i = first; i < last; ++i) {
            expectMin = std::min(expectMin, samples[size_t(i)]);
            expectMax = std::max(expectMax, samples[size_t(i)]);
        }
        float mn = 0, mx = 0;
        curve.getMinMax(mn, mx, first, last);
        // Exact comparison is right here, as a minimum or maximum is one of the samples and
        // involves no rounding.
        EXPECT_EQ(mn, expectMin) << first;
        EXPECT_EQ(mx, expectMax) << first;
    }
}

TEST(RawDataCurve, NaNSamplesAreSkipped)
{
    std::vector<float> samples(40, 0.5f);
    // NaN sits at the start, in the middle and at the end; a scan that took the first sample as
    // its start value would keep the NaN, since comparisons with it are false.
    samples[0] = fnan;
    samples[5] = -2;
    samples[6] = fnan;
    samples[20] = fnan;
    samples[33] = 3;
    samples[39] = fnan;
    VectorCurve curve(samples);
    float mn = 0, mx = 0;
    curve.getMinMax(mn, mx, 0, 40);
    EXPECT_EQ(mn, -2);
    EXPECT_EQ(mx, 3);
    // Samples 35 to 38 are 0.5 and 39 is NaN, so both bounds are 0.5 and nothing remains from the
    // first call.
    curve.getMinMax(mn, mx, 35, 40);
    EXPECT_EQ(mn, 0.5f);
    EXPECT_EQ(mx, 0.5f);

    // A window of NaN only reports nothing: the empty bounds.
    VectorCurve gap(std::vector<float>(20, fnan));
    gap.getMinMax(mn, mx, 0, 20);
    EXPECT_EQ(mn, fmax);
    EXPECT_EQ(mx, -fmax);
    gap.getMinMax(mn, mx, 3, 3);
    EXPECT_EQ(mn, fmax);
    EXPECT_EQ(mx, -fmax);
}

TEST(RawDataCurve, EmptyCurveReadsNothing)
{
    VectorCurve empty({});
    // Values no scan would produce, to show that an empty curve leaves the outputs untouched,
    // unlike a window of NaN, which writes the empty bounds.
    float mn = 7, mx = 8;
    empty.getMinMax(mn, mx, 0, 0);
    empty.getMinMax(mn, mx, 0, 10);
    EXPECT_EQ(mn, 7);
    EXPECT_EQ(mx, 8);
    EXPECT_EQ(empty.getValue(0), 0.0f);
    EXPECT_EQ(empty.getSegment(0).length, 0);
}

TEST(RawDataCurve, IdentityMappingClampedValuesAndOneSegment)
{
    VectorCurve curve({1, 2, 3, 4});
    EXPECT_EQ(curve.xToIndex(2.5), 2.5);
    EXPECT_EQ(curve.indexToX(1.5), 1.5);
    EXPECT_EQ(curve.getX(3), 3.0);
    // Indices outside the curve read the nearest end sample instead of failing.
    EXPECT_EQ(curve.getValue(-3), 1);
    EXPECT_EQ(curve.getValue(9), 4);
    EXPECT_TRUE(curve.showsPoint(0));
    EXPECT_EQ(curve.getSegmentCount(), 1);
    // The segment stops before the last sample.
    EXPECT_EQ(curve.getSegment(0), IndexRange::make(0, 3));
    EXPECT_EQ(curve.getColor(), 0xFFFFFFFFu);
    EXPECT_TRUE(curve.isVisible());
}

TEST(Curve, DefaultMinMaxGoesThroughGetValue)
{
    ShapedCurve curve({1, -2, fnan, 3});
    float mn = 0, mx = 0;
    // The shaped values are 10, -20, NaN and 30, and the NaN is skipped here too.
    curve.getMinMax(mn, mx, 0, 4);
    EXPECT_EQ(mn, -20);
    EXPECT_EQ(mx, 30);
    // Clamped to index 0 alone, so both bounds are 10.
    curve.getMinMax(mn, mx, -4, 1);
    EXPECT_EQ(mn, 10);
    EXPECT_EQ(mx, 10);
    // An empty range leaves the start values.
    curve.getMinMax(mn, mx, 2, 2);
    EXPECT_EQ(mn, fmax);
    EXPECT_EQ(mx, -fmax);
    curve.getMinMax(mn, mx, 3, 100);
    EXPECT_EQ(mn, 30);
    EXPECT_EQ(mx, 30);
    // x maps through the curve: index 3 lies at x 1.5.
    EXPECT_EQ(curve.getSegment(0), IndexRange::make(0, 3));
}

TEST(Curve, OnChangedReachesListeners)
{
    VectorCurve curve({1});
    int calls = 0;
    curve.onChanged().connect([&calls] { ++calls; });
    // The test emits the signal itself, so only the connection is checked, not which calls
    // announce a change.
    curve.onChanged().emit();
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace corvid
