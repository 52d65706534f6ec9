#include "engine/core/dsp/FastLog2.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace corvid::dsp {
namespace {

// Units in the last place of `reference` between the two (both finite, same sign).
double ulpsApart(float value, float reference)
{
    const float ulp = std::nextafter(std::fabs(reference), FLT_MAX) - std::fabs(reference);
    return std::fabs(static_cast<double>(value) - static_cast<double>(reference)) / static_cast<double>(ulp);
}

TEST(FastLog2, StaysWithinAFewUlpsAcrossEveryPositiveFloat)
{
    // Every 251st bit pattern from the smallest denormal to FLT_MAX, and FLT_MAX itself.
    double worstDb = 0.0;
    const uint32_t last = std::bit_cast<uint32_t>(FLT_MAX);
    for (uint32_t bits = 1; bits <= last; bits = bits > last - 251 && bits != last ? last : bits + 251) {
        const float x = std::bit_cast<float>(bits);
        const float got = fastLog2(x);
        const float want = std::log2(x);
        const double apart = std::fabs(static_cast<double>(got) - want);
        worstDb = std::max(worstDb, 3.0103 * apart);
        ASSERT_TRUE(apart <= 2e-7 || ulpsApart(got, want) <= 4.0) << "x = " << x << ": " << got << " vs " << want;
    }
    EXPECT_LT(worstDb, 1e-4); // in power dB, far under 0.01 dB
}

TEST(FastLog2, EdgesMatchTheLibrary)
{
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(fastLog2(0.0f), -inf);
    EXPECT_EQ(fastLog2(inf), inf);
    EXPECT_EQ(fastLog2(1.0f), 0.0f);
    EXPECT_EQ(fastLog2(FLT_MAX), std::log2(FLT_MAX));
    EXPECT_EQ(fastLog2(FLT_MIN), -126.0f);
    EXPECT_EQ(fastLog2(std::numeric_limits<float>::denorm_min()), -149.0f);
    for (int e = -149; e <= 127; ++e) // whole powers of two come out exact
        EXPECT_EQ(fastLog2(std::ldexp(1.0f, e)), static_cast<float>(e)) << e;
}

TEST(FastExp2, StaysWithinAFewUlpsFromUnderflowToOverflow)
{
    double worstDb = 0.0;
    for (float y = -160.0f; y < 130.0f; y += 0.000977f) {
        const float got = fastExp2(y);
        const float want = std::exp2(y);
        if (want == 0.0f || std::isinf(want)) {
            ASSERT_EQ(got, want) << "y = " << y;
            continue;
        }
        if (want < FLT_MIN) { // denormal results: a last-place step or two
            ASSERT_LE(std::fabs(got - want), 2.0f * std::numeric_limits<float>::denorm_min()) << "y = " << y;
            continue;
        }
        ASSERT_LE(ulpsApart(got, want), 4.0) << "y = " << y << ": " << got << " vs " << want;
        worstDb = std::max(worstDb, std::fabs(20.0 * std::log10(static_cast<double>(got) / want)));
    }
    EXPECT_LT(worstDb, 1e-4); // as a gain factor, far under 0.01 dB
}

TEST(FastExp2, EdgesMatchTheLibrary)
{
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(fastExp2(0.0f), 1.0f);
    EXPECT_EQ(fastExp2(128.0f), inf);
    EXPECT_EQ(fastExp2(1000.0f), inf);
    EXPECT_EQ(fastExp2(-1000.0f), 0.0f);
    EXPECT_EQ(fastExp2(-149.0f), std::numeric_limits<float>::denorm_min());
    for (int e = -149; e <= 127; ++e) // whole powers come out exact
        EXPECT_EQ(fastExp2(static_cast<float>(e)), std::ldexp(1.0f, e)) << e;
    EXPECT_EQ(fastExp2(fastLog2(FLT_MAX)), std::exp2(std::log2(FLT_MAX)));
}

} // namespace
} // namespace corvid::dsp
