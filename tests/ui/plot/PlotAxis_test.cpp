// Value axes: the visible-range rules, zooming about a point, both tick generators, and
// requests that carry no position (NaN, empty targets, values a logarithmic axis cannot map).
#include "engine/ui/plot/Axis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace corvid {
namespace {

// Checks how value axes turn a requested range into a visible one, and how they place and label
// ticks. A parameter table drives the linear clamping rules, while single tests cover the setters,
// zooming, normalised positions and the logarithmic axis. Ranges are read back through the
// getters, and ChangeCounter listens to onChanged to tell a real move from a request that had no
// effect. Tick tests with known values go through expectValues before they look at steps,
// positions or texts.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Counts the axis's change announcements.
struct ChangeCounter
{
    int count = 0;
    std::shared_ptr<int> token = std::make_shared<int>(0);
    explicit ChangeCounter(Axis& axis)
    {
        // The listener captures this, so a counter has to stay where it was built: a copy would
        // leave the connection adding to the first object's count. The tests declare the counter
        // after its axis, so the axis outlives it.
        axis.onChanged().connect(token, [this](Axis&) { ++count; });
    }
};

// Rows are filled by position, so the field order is part of the table: two swapped doubles would
// still compile and test something else.
struct RangeCase
{
    // Becomes the suffix of the test's name, so it has to be unique in the table and hold only
    // letters, digits or underscores.
    const char* name;
    double limitMin, limitMax;
    // Zoom is the limit span divided by the visible span. With limits 0..100, a zoomMax of 1000
    // allows nothing narrower than 0.1, and a zoomMin of 2 nothing wider than 50.
    double zoomMin, zoomMax;
    // A share of the limit span, split over both ends: 0.75 on 0..10 adds 3.75 on each side, so
    // the range may reach -3.75..13.75.
    double overscroll;
    bool symmetric;
    // The shorter side must reach at least ratio times as far from the centre as the longer one.
    // About 0, ratio 0.01 turns 5..30 into -0.3..30, and ratio 1 turns -10..30 into -30..30. Used
    // only when symmetric is set.
    double centre, ratio;
    double requestMin, requestMax;
    double expectMin, expectMax;
};

class VisibleRange : public ::testing::TestWithParam<RangeCase>
{
};

TEST_P(VisibleRange, IsClampedByZoomLimitsOverscrollAndSymmetry)
{
    const RangeCase& c = GetParam();
    LinearAxis axis(c.limitMin, c.limitMax);
    axis.setZoomLimits(c.zoomMin, c.zoomMax);
    axis.setOverscroll(c.overscroll);
    if (c.symmetric)
        axis.setSymmetry(c.centre, c.ratio);
    // The request comes after the rules, so that they act on it and not just on the initial range.
    axis.setVisibleRange(c.requestMin, c.requestMax);
    EXPECT_NEAR(axis.getVisibleMin(), c.expectMin, 1e-9);
    EXPECT_NEAR(axis.getVisibleMax(), c.expectMax, 1e-9);
}

// Requests that are too narrow or inverted are widened about their midpoint: 60..40 has its middle
// at 50 and gives 49.95..50.05. A range past one end is shifted rather than cut, so 90..120 keeps
// its span of 30 and lands on 70..100.
INSTANTIATE_TEST_SUITE_P(
    Table, VisibleRange,
    ::testing::Values(RangeCase{"EmptyRequestWidens", 0, 100, 0, 1000, 0, false, 0, 0, 40, 40, 39.95, 40.05},
                      RangeCase{"InvertedRequestWidens", 0, 100, 0, 1000, 0, false, 0, 0, 60, 40, 49.95, 50.05},
                      RangeCase{"PastTheTopKeepsTheSpan", 0, 100, 0, 1000, 0, false, 0, 0, 90, 120, 70, 100},
                      RangeCase{"WiderThanLimits", 0, 100, 0, 1000, 0, false, 0, 0, -50, 150, 0, 100},
                      RangeCase{"MinimumZoom", 0, 100, 2, 1000, 0, false, 0, 0, 0, 100, 25, 75},
                      RangeCase{"OverscrollInside", 0, 10, 0, 1000, 0.75, false, 0, 0, 8, 12, 8, 12},
                      RangeCase{"OverscrollPastTop", 0, 10, 0, 1000, 0.75, false, 0, 0, 8, 20, 1.75, 13.75},
                      RangeCase{"OverscrollWide", 0, 10, 0, 1000, 0.75, false, 0, 0, -20, 30, -3.75, 13.75},
                      RangeCase{"SymmetryTakesInTheCentre", -60, 60, 0, 1000, 0, true, 0, 0.01, 5, 30, -0.3, 30},
                      RangeCase{"SymmetryLeavesASymmetricRange", -60, 60, 0, 1000, 0, true, 0, 0.01, -30, 30, -30,
                                30},
                      RangeCase{"SymmetryRatioOne", -60, 60, 0, 1000, 0, true, 0, 1, -10, 30, -30, 30}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinearAxis, StartsWithAllRangesEqualAndTheDefaultSettings)
{
    LinearAxis axis(-2, 5);
    EXPECT_EQ(axis.getVisibleMin(), -2);
    EXPECT_EQ(axis.getVisibleMax(), 5);
    EXPECT_EQ(axis.getDefaultMin(), -2);
    EXPECT_EQ(axis.getDefaultMax(), 5);
    EXPECT_EQ(axis.getLimitMin(), -2);
    EXPECT_EQ(axis.getLimitMax(), 5);
    EXPECT_EQ(axis.getZoomMin(), 0);
    EXPECT_EQ(axis.getZoomMax(), 1000);
    EXPECT_FALSE(axis.hasIntegerTicks());
    ASSERT_NE(axis.getFormatter(), nullptr);
    axis.setZoomLimits(3, 20);
    EXPECT_EQ(axis.getZoomMin(), 3);
    EXPECT_EQ(axis.getZoomMax(), 20);
}

TEST(LinearAxis, AnnouncesOnlyRealChanges)
{
    LinearAxis axis(0, 100);
    ChangeCounter changes(axis);
    axis.setVisibleRange(10, 20);
    // The same range again must not announce, so the count stays at one.
    axis.setVisibleRange(10, 20);
    EXPECT_EQ(changes.count, 1);
    axis.setDefaultRange(30, 40);
    // Symmetry is stored for later requests: applied at once, it would move 10..20 and raise the
    // count.
    axis.setSymmetry(0, 1);
    axis.setFormatter(std::make_shared<DefaultAxisFormatter>());
    EXPECT_EQ(changes.count, 1);
    // Symmetry has to go first, or it would stretch the default 30..40 towards the centre 0 and
    // the reset would not land on 30.
    axis.clearSymmetry();
    axis.resetToDefault();
    EXPECT_EQ(changes.count, 2);
    EXPECT_EQ(axis.getVisibleMin(), 30);
    EXPECT_EQ(axis.getVisibleMax(), 40);
}

TEST(LinearAxis, SettersReapplyTheVisibleRange)
{
    LinearAxis axis(0, 100);
    ChangeCounter changes(axis);
    axis.setLimits(0, 50);
    EXPECT_EQ(axis.getVisibleMax(), 50);
    EXPECT_EQ(changes.count, 1);
    // The limits now span 50, so a minimum zoom of 2 allows 25 at most: 0..50 shrinks about its
    // middle to 12.5..37.5.
    axis.setZoomLimits(2, 1000);
    EXPECT_EQ(axis.getVisibleMin(), 12.5);
    EXPECT_EQ(axis.getVisibleMax(), 37.5);
    // Overscroll only widens what is allowed, and 12.5..37.5 already fits, so the count keeps the
    // two changes from the limits and the zoom limits.
    axis.setOverscroll(0.5);
    EXPECT_EQ(changes.count, 2);
}

TEST(LinearAxis, NormalisedPositionsAreClampedAndNeverNaN)
{
    LinearAxis axis(0, 100);
    EXPECT_EQ(axis.toNormalised(25), 0.25);
    EXPECT_EQ(axis.fromNormalised(0.25), 25);
    // Only toNormalised clamps; the way back extrapolates past the visible range.
    EXPECT_EQ(axis.fromNormalised(2), 200);
    EXPECT_EQ(axis.toNormalised(1e12), 100000);
    EXPECT_EQ(axis.toNormalised(-1e12), -100000);
    EXPECT_EQ(axis.toNormalised(inf), 100000);
    EXPECT_EQ(axis.toNormalised(nan), -100000);
    // An empty limit range leaves an empty visible range: positions still come out finite.
    axis.setLimits(5, 5);
    EXPECT_EQ(axis.getVisibleMin(), 5);
    EXPECT_EQ(axis.getVisibleMax(), 5);
    // With an empty range the value 5 gives 0/0, which is NaN and takes the lower bound, while 6
    // gives 1/0, which is infinite and takes the upper one.
    EXPECT_EQ(axis.toNormalised(5), -100000);
    EXPECT_EQ(axis.toNormalised(6), 100000);
}

TEST(LinearAxis, IgnoresRequestsWithoutAPosition)
{
    LinearAxis axis(0, 100);
    ChangeCounter changes(axis);
    // The first pair fixes the element type for the bare braces, hence 10.0 and not 10. One
    // unusable end drops the whole request: the valid end is not applied on its own.
    for (auto [a, b] : {std::pair{nan, 10.0}, {10.0, nan}, {-inf, 10.0}, {0.0, inf}, {nan, nan}}) {
        axis.setVisibleRange(a, b);
        EXPECT_EQ(axis.getVisibleMin(), 0);
        EXPECT_EQ(axis.getVisibleMax(), 100);
    }
    // Read before the limits change below, since that moves the visible range.
    EXPECT_EQ(changes.count, 0);
    // Zooming an axis whose limits are one point is 0/0 throughout.
    axis.setLimits(5, 5);
    const double min = axis.getVisibleMin(), max = axis.getVisibleMax();
    axis.zoomAt(0.5, 5, -1);
    axis.zoomAt(0.5, 5, 0);
    EXPECT_EQ(axis.getVisibleMin(), min);
    EXPECT_EQ(axis.getVisibleMax(), max);
}

struct ZoomStep
{
    // The zoom keeps value at position (0 is the lower end, 1 the upper) and multiplies the span
    // by 2 to the exponent, so negative exponents zoom in.
    double position, value, exponent;
    double expectMin, expectMax;
};

TEST(LinearAxis, ZoomsAboutAPointWithinItsZoomLimits)
{
    LinearAxis axis(0, 100);
    axis.zoomAt(0.5, 50, -1);
    EXPECT_NEAR(axis.getVisibleMin(), 25, 1e-12);
    EXPECT_NEAR(axis.getVisibleMax(), 75, 1e-12);

    LinearAxis limited(0, 100);
    limited.setZoomLimits(0, 4);
    // The steps build on each other, so their order matters. Exponent -3 asks for a span of 12.5,
    // but a maximum zoom of 4 stops it at 25: 25 - 0.25 * 25 = 18.75 up to 43.75. Exponent 2 then
    // gives 25 * 4 = 100, the full limits, and the last step cannot go wider.
    for (const ZoomStep& s : {ZoomStep{0.25, 25, -3, 18.75, 43.75}, ZoomStep{0.25, 25, -1, 18.75, 43.75},
                              ZoomStep{0.25, 25, 2, 0, 100}, ZoomStep{0.25, 25, 1, 0, 100}}) {
        limited.zoomAt(s.position, s.value, s.exponent);
        EXPECT_NEAR(limited.getVisibleMin(), s.expectMin, 1e-12) << s.exponent;
        EXPECT_NEAR(limited.getVisibleMax(), s.expectMax, 1e-12) << s.exponent;
    }
}

TEST(LinearAxis, ZoomExponentZeroPansTheValueToThePosition)
{
    LinearAxis axis(0, 100);
    axis.setVisibleRange(25, 75);
    // The span stays 50 and the value 50 moves to 0.6 of it: 50 - 0.6 * 50 = 20.
    axis.zoomAt(0.6, 50, 0);
    EXPECT_NEAR(axis.getVisibleMin(), 20, 1e-12);
    EXPECT_NEAR(axis.getVisibleMax(), 70, 1e-12);
}

TEST(LogarithmicAxis, MapsTheLogarithmAndForwardsToItsInnerAxis)
{
    LogarithmicAxis axis(20, 20000);
    EXPECT_NEAR(axis.getVisibleMin(), 20, 1e-9);
    EXPECT_NEAR(axis.getVisibleMax(), 20000, 1e-9);
    // The middle of a logarithmic axis is the geometric mean of its ends, here about 632.456.
    EXPECT_NEAR(axis.toNormalised(std::sqrt(20.0 * 20000.0)), 0.5, 1e-12);
    // A third of three decades is one decade, so 20 becomes 200.
    EXPECT_NEAR(axis.fromNormalised(1.0 / 3.0), 200, 1e-9);
    axis.setZoomLimits(0, 20);
    EXPECT_EQ(axis.getZoomMax(), 20); // ratios pass unchanged
    axis.setDefaultRange(100, 1000);
    EXPECT_NEAR(axis.getDefaultMin(), 100, 1e-9);
    EXPECT_NEAR(axis.getLimitMax(), 20000, 1e-9);
}

TEST(LogarithmicAxis, SetLimitsAnnouncesOnceOnTheOuterAxis)
{
    LogarithmicAxis axis(20, 20000);
    ChangeCounter changes(axis);
    axis.setLimits(20, 2000);
    EXPECT_EQ(changes.count, 1);
    EXPECT_NEAR(axis.getVisibleMax(), 2000, 1e-9);
    axis.setLimits(20, 2000);
    EXPECT_EQ(changes.count, 1);
}

TEST(LogarithmicAxis, ZoomsWithoutTheZoomTestAboutTheValueUnderThePoint)
{
    LogarithmicAxis axis(20, 20000);
    const double centre = axis.fromNormalised(0.5);
    // The span of 3 decades shrinks by 2 to the -0.25 to about 2.523, half of it on each side of
    // 632.456, which gives about 34.65 and 11544.5.
    axis.zoomAt(0.5, centre, -0.25);
    EXPECT_NEAR(axis.getVisibleMin(), 34.649, 1e-3);
    EXPECT_NEAR(axis.getVisibleMax(), 11544.5, 0.1);
    EXPECT_NEAR(axis.toNormalised(632.456), 0.5, 1e-6);
}

TEST(LogarithmicAxis, ValuesAtOrBelowZeroHaveNoPositionAndMoveNothing)
{
    LogarithmicAxis axis(20, 20000);
    ChangeCounter changes(axis);
    // The logarithm of 0 is minus infinity and that of -5 is NaN; both end at the lower bound, as
    // NaN itself does.
    EXPECT_EQ(axis.toNormalised(0), -100000);
    EXPECT_EQ(axis.toNormalised(-5), -100000);
    EXPECT_EQ(axis.toNormalised(nan), -100000);
    axis.setVisibleRange(0, 1000);
    axis.setVisibleRange(-10, 1000);
    axis.setVisibleRange(100, -1);
    axis.setVisibleRange(nan, 1000);
    EXPECT_EQ(changes.count, 0);
    EXPECT_NEAR(axis.getVisibleMin(), 20, 1e-9);
    // The point to zoom about has no logarithm, so the zoom is dropped and both ends stay.
    axis.zoomAt(0.5, -3, -1);
    EXPECT_NEAR(axis.getVisibleMin(), 20, 1e-9);
    EXPECT_NEAR(axis.getVisibleMax(), 20000, 1e-9);
}

// ---- ticks ----

std::vector<double> valuesOf(const std::vector<AxisTick>& ticks)
{
    std::vector<double> values;
    for (const AxisTick& t : ticks)
        values.push_back(t.value());
    return values;
}

// A fatal size mismatch leaves only this helper, not the calling test, so callers that index the
// ticks afterwards need a size check of their own.
void expectValues(const std::vector<AxisTick>& ticks, const std::vector<double>& expected)
{
    ASSERT_EQ(ticks.size(), expected.size()) << ::testing::PrintToString(valuesOf(ticks));
    // The tolerance is relative to the expected value; its tiny constant part keeps it above zero
    // where 0 is expected.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The decade steps come out a hair below the powers of ten.
        EXPECT_NEAR(ticks[i].value(), expected[i], std::fabs(expected[i]) * 1e-12 + 1e-300) << i;
        EXPECT_TRUE(ticks[i].isMajor());
    }
}

struct LinearTickCase
{
    double min, max, spacing;
    std::vector<double> values;
    double step;
};

TEST(LinearAxisTicks, StepsArePowersOfTwoAboveTheSpacing)
{
    // The step is the smallest power of two not below span times spacing: -60..10 spans 70, 70 *
    // 0.13 = 9.1, so the step is 16. Ticks are multiples of the step inside the range, so they
    // begin at -48 and not at -60.
    for (const LinearTickCase& c : {
             LinearTickCase{0, 10, 0.1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 1},
             LinearTickCase{0, 10, 0.15, {0, 2, 4, 6, 8, 10}, 2},
             LinearTickCase{-60, 10, 0.13, {-48, -32, -16, 0}, 16},
             LinearTickCase{0, 1, 0.2, {0, 0.25, 0.5, 0.75, 1}, 0.25},
         }) {
        LinearAxis axis(c.min, c.max);
        const auto ticks = axis.ticks(c.spacing);
        expectValues(ticks, c.values);
        for (const AxisTick& t : ticks) {
            EXPECT_EQ(t.step(), c.step);
            EXPECT_NEAR(t.position(), (t.value() - c.min) / (c.max - c.min), 1e-12);
            EXPECT_EQ(t.formatter(), axis.getFormatter());
        }
    }
}

TEST(LinearAxisTicks, StopAfterAThousandAndOne)
{
    LinearAxis axis(0, 1e6);
    // The spacing asks for steps of at least 0.001, so 2 to the -9 would fit, with over five
    // hundred million ticks; the cap ends the loop.
    EXPECT_EQ(axis.ticks(1e-9).size(), 1001u);
}

TEST(AxisTicks, EmptyWithoutAUsableSpacing)
{
    LinearAxis linear(0, 10);
    LogarithmicAxis log(20, 20000);
    // 1.5 is more than the whole axis and counts as unusable, like zero, negative and non-finite
    // spacings.
    for (double spacing : {0.0, -0.1, nan, inf, 1.5}) {
        EXPECT_TRUE(linear.ticks(spacing).empty()) << spacing;
        EXPECT_TRUE(log.ticks(spacing).empty()) << spacing;
    }
}

TEST(LogarithmicAxisTicks, GrowTheStepWhereTheScaleCrowds)
{
    LogarithmicAxis axis(20, 20000);
    auto formatter = std::make_shared<DefaultAxisFormatter>();
    formatter->setUnit(L"Hz");
    formatter->setKiloPrefix(true);
    axis.setFormatter(formatter);
    // The formatter is set before this call because ticks carry the axis's formatter and build
    // their text with it.
    const auto ticks = axis.ticks(0.05);
    expectValues(ticks, {20, 30, 50, 100, 150, 200, 300, 500, 1000, 1500, 2000, 3000, 5000, 10000, 15000, 20000});
    // The prefix follows the tick's step, not its value: 1000 and 1500 stay in Hz, and kHz begins
    // at 2000, where the step is a whole thousand.
    const std::vector<std::wstring> labels = {
        L"20\u202FHz",  L"30\u202FHz",   L"50\u202FHz",   L"100\u202FHz", L"150\u202FHz", L"200\u202FHz",
        L"300\u202FHz", L"500\u202FHz",  L"1000\u202FHz", L"1500\u202FHz", L"2\u202FkHz",  L"3\u202FkHz",
        L"5\u202FkHz",  L"10\u202FkHz",  L"15\u202FkHz",  L"20\u202FkHz"};
    ASSERT_EQ(ticks.size(), labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(ticks[i].text(), labels[i]) << i;
        EXPECT_NEAR(ticks[i].position(), axis.toNormalised(ticks[i].value()), 1e-12);
    }
}

TEST(LogarithmicAxisTicks, HalfDecadesAndIntegerTicks)
{
    LogarithmicAxis axis(1, 10);
    // Half steps run up to 5 and whole steps from there; integer ticks below drop the halves and
    // keep the rest.
    expectValues(axis.ticks(0.05), {1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 6, 7, 8, 9, 10});
    axis.setIntegerTicks();
    EXPECT_TRUE(axis.hasIntegerTicks());
    expectValues(axis.ticks(0.05), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
}

TEST(LogarithmicAxisTicks, EndOnRangesWithoutAScale)
{
    // Ends that have no logarithm make a range without positions: no ticks at all.
    for (auto [min, max] : {std::pair{-1.0, 10.0}, {0.0, 10.0}, {nan, 10.0}}) {
        LogarithmicAxis axis(min, max);
        EXPECT_TRUE(axis.ticks(0.05).empty()) << min;
    }
    // A one-point range and a range of 300 decades at a fine spacing both end.
    LogarithmicAxis point(100, 100);
    EXPECT_LE(point.ticks(0.05).size(), Axis::maxTicks);
    LogarithmicAxis wide(1e-150, 1e150);
    // A spacing of a millionth leaves room for far more ticks than the cap, so the count has to
    // equal it exactly.
    EXPECT_EQ(wide.ticks(1e-6).size(), Axis::maxTicks);
}

} // namespace
} // namespace corvid
