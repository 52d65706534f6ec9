#include "engine/core/dsp/HalfSampleInterpolator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace corvid;

TEST(HalfSampleInterpolator, TapsAreTheWindowedSincWithItsKnownSum)
{
    HalfSampleInterpolator interpolator;
    double sum = 0.0;
    for (int k = 0; k < HalfSampleInterpolator::kTapCount; ++k)
        sum += interpolator.coefficients()[k];
    // Slightly above 1: the window's step is 2π/33 rounded as the stored signals have it.
    EXPECT_NEAR(sum, 1.0000026, 1e-7);
    // Symmetric about 15.5 up to the window step's rounding.
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(interpolator.coefficients()[k], interpolator.coefficients()[31 - k], 1e-7) << k;
}

TEST(HalfSampleInterpolator, DelayedSampleIsTheInputSixteenBackExactly)
{
    HalfSampleInterpolator interpolator;
    auto input = [](int n) { return float(std::sin(0.37 * n)) * 3.f + float(n % 5); };
    for (int n = 0; n < 200; ++n) {
        interpolator.push(input(n), -input(n + 1));
        const float expectedLeft = n >= 16 ? input(n - 16) : 0.f;
        const float expectedRight = n >= 16 ? -input(n - 15) : 0.f;
        ASSERT_EQ(interpolator.delayed().left, expectedLeft) << n;
        ASSERT_EQ(interpolator.delayed().right, expectedRight) << n;
    }
}

TEST(HalfSampleInterpolator, InterpolatedSampleFollowsSinesHalfASampleNewer)
{
    constexpr double rate = 48000.0;
    for (const double frequency : {50.0, 1000.0, 5000.0, 10000.0, 12000.0, 15000.0}) {
        const double w = 2.0 * std::numbers::pi * frequency / rate;
        HalfSampleInterpolator interpolator;
        interpolator.reset();
        double worst = 0.0;
        for (int n = 0; n < 400; ++n) {
            interpolator.push(float(std::sin(w * n)), float(std::cos(w * n)));
            if (n < 32)
                continue;
            const double at = n - 15.5;
            worst = std::max(worst, std::fabs(interpolator.interpolated().left - std::sin(w * at)));
            worst = std::max(worst, std::fabs(interpolator.interpolated().right - std::cos(w * at)));
        }
        EXPECT_LE(worst, 1e-3) << frequency;
    }
}

TEST(HalfSampleInterpolator, ResetForgetsTheHistory)
{
    HalfSampleInterpolator interpolator;
    for (int n = 0; n < 40; ++n)
        interpolator.push(1.f, -1.f);
    interpolator.reset();
    interpolator.push(0.f, 0.f);
    EXPECT_EQ(interpolator.interpolated().left, 0.f);
    EXPECT_EQ(interpolator.delayed().right, 0.f);
}
