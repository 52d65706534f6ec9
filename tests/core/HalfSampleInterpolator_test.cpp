/*
 * Checks a stereo interpolator that offers two values after a push: the input 16 frames back,
 * unchanged, and an interpolated one half a sample newer. The tests look at the taps, compare both
 * outputs with known signals, check that reset() empties the history, and hold pushBlock() to the
 * results of push(). The history lives in the object, so frames go in by time order and the
 * outputs are read before the next push.
 */
#include "engine/core/dsp/HalfSampleInterpolator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>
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
    // The sine plus a staircase of 0 to 4 makes neighbouring frames differ, so a delay wrong by
    // one frame shows. The right channel gets the negated next frame, which also exposes swapped
    // channels.
    auto input = [](int n) { return float(std::sin(0.37 * n)) * 3.f + float(n % 5); };
    for (int n = 0; n < 200; ++n) {
        interpolator.push(input(n), -input(n + 1));
        // The first 16 outputs come from the empty history and must be exact zeros.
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
            // The 32 taps reach back before the first push until 32 frames are in, so earlier
            // outputs are no fair sample of the sine.
            if (n < 32)
                continue;
            // The value lies midway between the frames 16 and 15 back: at n = 100 it is compared
            // with the sine at 84.5.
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
    // 40 pushes put a non-zero value under all 32 taps, so anything that reset() left behind would
    // make the outputs below differ from zero.
    for (int n = 0; n < 40; ++n)
        interpolator.push(1.f, -1.f);
    interpolator.reset();
    interpolator.push(0.f, 0.f);
    EXPECT_EQ(interpolator.interpolated().left, 0.f);
    EXPECT_EQ(interpolator.delayed().right, 0.f);
}

// The block form gives push()'s bits, for pieces of any length, and leaves the same history.
TEST(HalfSampleInterpolator, BlocksGiveThePushedBits)
{
    HalfSampleInterpolator single, blocks;
    uint32_t seed = 17;
    // A linear congruential generator whose unsigned arithmetic wraps by definition, so the
    // sequence is the same in every run. The top 24 bits fit a float exactly, and dividing by 2^23
    // and subtracting 1 gives values from -1 up to but not including 1.
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / 8388608.0f - 1.0f;
    };
    for (const int n : {1, 5, 64, 100, 31, 0, 200, 3}) {
        SCOPED_TRACE(n);
        // The extra element gives data() a real element to point to even when n is 0.
        std::vector<float> left(size_t(n) + 1), right(size_t(n) + 1);
        for (int i = 0; i < n; ++i) {
            left[size_t(i)] = next();
            right[size_t(i)] = next();
        }
        std::vector<float> dl(size_t(n) + 1), hl(size_t(n) + 1), dr(size_t(n) + 1), hr(size_t(n) + 1);
        blocks.pushBlock(left.data(), right.data(), n, dl.data(), hl.data(), dr.data(), hr.data());
        for (int i = 0; i < n; ++i) {
            single.push(left[size_t(i)], right[size_t(i)]);
            const StereoFrame d = single.delayed(), h = single.interpolated();
            // Comparing bytes tells 0 from -0, which == would not.
            ASSERT_EQ(std::memcmp(&dl[size_t(i)], &d.left, sizeof(float)), 0) << i;
            ASSERT_EQ(std::memcmp(&dr[size_t(i)], &d.right, sizeof(float)), 0) << i;
            ASSERT_EQ(std::memcmp(&hl[size_t(i)], &h.left, sizeof(float)), 0) << i;
            ASSERT_EQ(std::memcmp(&hr[size_t(i)], &h.right, sizeof(float)), 0) << i;
        }
        // A block of no frames produces no output to compare. The block of 200 that follows it
        // shows whether the empty one disturbed the history.
        if (n > 0) {
            EXPECT_EQ(blocks.interpolated().left, single.interpolated().left);
            EXPECT_EQ(blocks.delayed().right, single.delayed().right);
        }
    }
}
