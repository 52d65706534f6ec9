/*
 * Checks the conversion between a parameter's real value and its position on a 0 to 1 scale, for
 * linear, exponential, power, bool and enum mappers. The typed calls toNormalised and
 * fromNormalised come first and are exercised without clamping. The raw calls that follow carry
 * values as ParameterRawData bits and exist in clamped and unclamped forms, so the tests compare
 * both on the same mappers. The rest covers step counts, conversion through double, and inputs
 * such as NaN, infinity and empty ranges. Each test builds its own mappers, so order does not
 * matter.
 */
#include "engine/core/ParameterMapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace corvid;

namespace {

// Its three enumerators match the count of 3 passed to EnumMapper below.
enum class Mode { a, b, c };

// Raw data does not tell its own type, so the reader has to match the mapper that wrote it:
// rawFloat for float mappers, rawInt for integer ones.
float rawFloat(ParameterRawData raw) { return fromRawData<float>(raw); }
int32_t rawInt(ParameterRawData raw) { return fromRawData<int32_t>(raw); }

} // namespace

TEST(ParameterMapper, FloatMappersConvertBothWays)
{
    struct Case
    {
        const char* what;
        std::shared_ptr<ParameterMapper<float>> mapper;
        float value;
        float normalised;
        // Applies to the position. The way back has its own bound below.
        float tolerance;
    };
    const auto linear = std::make_shared<LinearMapper<float>>(-1.0f, 1.0f);
    const auto falling = std::make_shared<LinearMapper<float>>(1.0f, 0.0f);
    const auto exponential = std::make_shared<ExponentialMapper<float>>(0.0f, 0.25f, 0.001f);
    const auto hertz = std::make_shared<ExponentialMapper<float>>(20.0f, 20000.0f);
    const auto power = std::make_shared<PowMapper<float>>(0.0f, 1.0f, 2.0f);
    // The exponential middle is the geometric mean of the shifted ends, less the shift: sqrt(0.001
    // × 0.251) - 0.001 = 0.014843. Between 20 and 20000 Hz it is sqrt(400000) = 632.4555. With
    // power 2, value 0.25 sits at its square root, 0.5.
    const Case cases[] = {
        {"linear centre", linear, 0.0f, 0.5f, 0.0f},
        {"linear top", linear, 1.0f, 1.0f, 0.0f},
        {"linear bottom", linear, -1.0f, 0.0f, 0.0f},
        {"falling", falling, 0.25f, 0.75f, 1e-7f},
        {"exponential bottom", exponential, 0.0f, 0.0f, 1e-6f},
        {"exponential top", exponential, 0.25f, 1.0f, 1e-6f},
        {"exponential middle", exponential, 0.014843f, 0.5f, 1e-4f},
        {"hertz middle", hertz, 632.4555f, 0.5f, 1e-5f},
        {"power", power, 0.25f, 0.5f, 1e-6f},
        {"power top", power, 1.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.mapper->toNormalised(c.value), c.normalised, c.tolerance) << c.what;
        // The bound grows with the value because float error in an exponential is relative: about
        // 0.013 at 632 Hz.
        EXPECT_NEAR(c.mapper->fromNormalised(c.normalised), c.value, 1e-5f + std::fabs(c.value) * 2e-5f) << c.what;
    }
}

TEST(ParameterMapper, ExponentialStoresLogarithmsOfShiftedEnds)
{
    // The shift is added to both ends before the logarithm, 3.1622777 + 0.05 = 3.2122777 at the
    // top. Without it a range starting at 0 would need log(0), which is minus infinity.
    const ExponentialMapper<float> fromZero(0.0f, 3.1622777f, 0.05f);
    EXPECT_FLOAT_EQ(fromZero.logMin, std::log(0.05f));
    EXPECT_FLOAT_EQ(fromZero.logMax, std::log(3.2122777f));
    const ExponentialMapper<float> plain(1.0f, 30.0f, 0.0f);
    EXPECT_EQ(plain.logMin, 0.0f);
    EXPECT_FLOAT_EQ(plain.logMax, std::log(30.0f));
    const ExponentialMapper<float> small(0.0f, 0.25f, 0.001f);
    EXPECT_NEAR(small.fromNormalised(0.5f), 0.01484f, 1e-5f); // geometric mean of 0.001 and 0.251, less 0.001
}

TEST(ParameterMapper, ValuesBelowExponentialOrPowerRangeGiveNaN)
{
    // Both amount to a real function outside its domain, the logarithm of a negative number and a
    // fractional power of one. The typed call does not clamp, so its caller has to keep values in
    // range.
    EXPECT_TRUE(std::isnan(ExponentialMapper<float>(20.0f, 20000.0f).toNormalised(-5.0f)));
    EXPECT_TRUE(std::isnan(PowMapper<float>(0.0f, 1.0f, 2.0f).toNormalised(-0.5f)));
}

TEST(ParameterMapper, IntegerPositionsRoundToNearestStep)
{
    struct Case
    {
        int32_t min, max;
        float normalised;
        int32_t value;
    };
    // Adding half a step and cutting the fraction gives these results: 0.625 × 4 + 0.5 = 3 but
    // 0.624 × 4 + 0.5 = 2.996, so 2. Cutting goes toward zero, so -0.7 over 0..2 gives -0.9 and
    // then 0. Positions are not clamped: 1.8 yields 4, above the maximum.
    const Case cases[] = {
        {0, 4, 0.625f, 3}, {0, 4, 0.624f, 2}, {0, 4, 0.0f, 0}, {0, 4, 1.0f, 4},  {0, 1, 0.49f, 0},
        {0, 1, 0.5f, 1},   {0, 2, -0.7f, 0},  {0, 2, 1.8f, 4}, {-3, 3, 0.5f, 0}, {10, 20, 0.25f, 13},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LinearMapper<int32_t>(c.min, c.max).fromNormalised(c.normalised), c.value)
            << c.min << ".." << c.max << " at " << c.normalised;
}

TEST(ParameterMapper, EveryIntegerMapsBackToItself)
{
    const std::pair<int32_t, int32_t> ranges[] = {{0, 1}, {0, 2}, {0, 4}, {-24, 24}, {0, 127}, {1, 1000}, {-1000, -990}};
    for (const auto& [min, max] : ranges) {
        const LinearMapper<int32_t> mapper(min, max);
        // The bounds are ordered so that a falling pair could be added to the table. A range must
        // not end at the largest int32_t, since ++v would then overflow.
        for (int32_t v = std::min(min, max); v <= std::max(min, max); ++v)
            ASSERT_EQ(mapper.fromNormalised(mapper.toNormalised(v)), v) << min << ".." << max;
    }
}

TEST(ParameterMapper, BoolAndEnumMappers)
{
    const BoolMapper flag;
    EXPECT_EQ(flag.getStepCount(), 1);
    EXPECT_EQ(flag.fromNormalised(0.49f), 0);
    EXPECT_EQ(flag.fromNormalised(0.5f), 1);
    // The argument is the number of values, so the maximum and the step count are one less, 2, and
    // value 1 sits at 0.5.
    const EnumMapper<Mode> mode(3);
    EXPECT_EQ(mode.getMax(), 2.0);
    EXPECT_EQ(mode.getStepCount(), 2);
    EXPECT_EQ(mode.toNormalised(1), 0.5f);
    EXPECT_EQ(mode.fromNormalised(-0.7f), 0); // truncation toward zero, not floor
    EXPECT_EQ(mode.getValueType(), typeid(int32_t));
}

TEST(ParameterMapper, StepCountsAndTypes)
{
    // A continuous range reports 0 steps.
    EXPECT_EQ(LinearMapper<float>(0.0f, 10.0f).getStepCount(), 0);
    EXPECT_EQ(LinearMapper<int32_t>(0, 4).getStepCount(), 4);
    EXPECT_EQ(LinearMapper<int32_t>(4, 0).getStepCount(), 4); // falling ranges report a usable count
    // The true count, 2^32 - 1, does not fit in an int, so it stops at the largest int.
    EXPECT_EQ(LinearMapper<int32_t>(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())
                  .getStepCount(),
              std::numeric_limits<int>::max());
    EXPECT_EQ(LinearMapper<float>(0.0f, 1.0f).getValueType(), typeid(float));
    EXPECT_EQ(LinearMapper<float>(-2.0f, 3.0f).getMin(), -2.0);
    EXPECT_EQ(LinearMapper<float>(-2.0f, 3.0f).getMax(), 3.0);
}

TEST(ParameterMapper, RawOperationsClampValueNotPosition)
{
    const LinearMapper<float> linear(-1.0f, 1.0f);
    const LinearMapper<float> falling(1.0f, 0.0f);
    EXPECT_EQ(linear.rawToNormalised(toRawData(7.0f)), 1.0f);
    EXPECT_EQ(linear.rawToNormalised(toRawData(std::nanf(""))), 0.0f); // NaN clamps to the lower end
    // Without the clamp 3 maps to (3 + 1) / 2 = 2, past the top of the scale.
    EXPECT_EQ(linear.rawToNormalisedUnclamped(toRawData(3.0f)), 2.0f);
    EXPECT_EQ(falling.rawToNormalised(toRawData(1.5f)), 0.0f);  // clamped to 1, which is position 0
    EXPECT_EQ(falling.rawToNormalised(toRawData(-0.5f)), 1.0f); // clamped to 0

    ParameterRawData raw = 0;
    // Position 1.5 is -1 + 1.5 × 2 = 2 unclamped, and the clamped call brings that to the upper
    // end, 1.
    linear.normalisedToRaw(1.5f, &raw);
    EXPECT_EQ(rawFloat(raw), 1.0f);
    linear.normalisedToRawUnclamped(1.5f, &raw);
    EXPECT_EQ(rawFloat(raw), 2.0f);

    const LinearMapper<int32_t> steps(0, 4);
    steps.normalisedToRaw(2.0f, &raw);
    EXPECT_EQ(rawInt(raw), 4);
    steps.normalisedToRawUnclamped(2.0f, &raw);
    EXPECT_EQ(rawInt(raw), 8);
    EXPECT_EQ(steps.rawToNormalised(toRawData(int32_t{-3})), 0.0f);
    steps.normalisedToRaw(0.5f, nullptr); // tolerated
}

TEST(ParameterMapper, DoubleConversions)
{
    struct Case
    {
        double in;
        int32_t out;
    };
    // Doubles are cut toward zero, not rounded as positions are. Values stop at the int32_t limits
    // and not at the mapper's 0..10, so 1e12 gives the largest int32_t, and NaN gives 0.
    const Case cases[] = {
        {2.9, 2}, {-2.9, -2}, {0.0, 0}, {1e12, std::numeric_limits<int32_t>::max()},
        {-1e12, std::numeric_limits<int32_t>::min()}, {std::nan(""), 0},
    };
    const LinearMapper<int32_t> ints(0, 10);
    for (const Case& c : cases) {
        // A nonzero start reveals a call that writes nothing, which the rows expecting 0 would
        // otherwise miss.
        ParameterRawData raw = 12345;
        ints.doubleToRaw(&raw, c.in);
        EXPECT_EQ(rawInt(raw), c.out) << c.in;
    }
    EXPECT_EQ(ints.rawToDouble(toRawData(int32_t{-7})), -7.0);

    const LinearMapper<float> floats(0.0f, 1.0f);
    ParameterRawData raw = 0;
    floats.doubleToRaw(&raw, 0.1);
    EXPECT_EQ(rawFloat(raw), 0.1f);
    EXPECT_EQ(floats.rawToDouble(toRawData(0.5f)), 0.5);
}

TEST(ParameterMapper, DegenerateInputsStayDefined)
{
    // Positions a host or a fuzzer may send; the result must be defined and in a sane place.
    const LinearMapper<int32_t> ints(-5, 5);
    // NaN gives the lower end, while infinities go to the int32_t limits, since this call does not
    // clamp to -5..5.
    EXPECT_EQ(ints.fromNormalised(std::nanf("")), -5);
    EXPECT_EQ(ints.fromNormalised(std::numeric_limits<float>::infinity()), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(ints.fromNormalised(-std::numeric_limits<float>::infinity()), std::numeric_limits<int32_t>::min());
    // Equal ends leave a width of zero to divide by, so the position is defined as 0 for integers
    // and floats alike.
    EXPECT_EQ(LinearMapper<int32_t>(3, 3).toNormalised(3), 0.0f);
    EXPECT_EQ(LinearMapper<float>(2.0f, 2.0f).toNormalised(2.0f), 0.0f);
}
