/*
 * Pins down level followers and the key-input lookup with numbers that can be checked by hand. The
 * timing tests mostly run at 1000 Hz, where one step lasts one millisecond, and drive one object
 * through rise, fall and silence, so an expectation depends on the state left by the steps before
 * it. The last two tests check that an absent bus reads as silence and a non-finite sample as
 * zero.
 */
#include "engine/core/ProcessContext.h"
#include "engine/core/dsp/Followers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvid {
namespace {

TEST(HalfLifeFollower, HalvesTheDistanceEveryHalfLife)
{
    HalfLifeFollower f(0.01f, 0.05f, 0.0f);
    f.prepare(1000.0f);
    for (int i = 0; i < 10; ++i) // rises over 10 ms: half way
        f.step(1.0f);
    EXPECT_NEAR(f.value, 0.5f, 1e-5f);
    for (int i = 0; i < 50; ++i) // falls over 50 ms: half way down
        f.step(0.0f);
    EXPECT_NEAR(f.value, 0.25f, 1e-5f);
    // One more fall half-life of 50 samples takes 0.25 to 0.125.
    f.decay(50); // 50 silent samples at once, in double
    EXPECT_NEAR(f.value, 0.125f, 1e-6f);
    f.clear();
    EXPECT_EQ(f.value, 0.0f);

    HalfLifeFollower instant(0.0f, 0.05f, 0.0f);
    instant.prepare(48000.0f);
    EXPECT_EQ(instant.step(0.7f), 0.7f);
    // Moving the rate by less than 2^−20 keeps the coefficients.
    const float fall = instant.fall;
    instant.prepare(48000.0f + 0x1p-22f);
    EXPECT_EQ(instant.fall, fall);
    instant.prepare(96000.0f);
    EXPECT_LT(instant.fall, fall);
}

TEST(PeakHoldMeter, HoldsANewMaximumHalfASecondThenFollowsTheLevel)
{
    PeakHoldMeter m(0.05f, 0.0f);
    m.prepare(1000.0f);
    m.clear();
    EXPECT_EQ(m.step(0.8f), 0.8f);
    // With the step to 0.8 above, these 499 steps fill the 500 samples of the hold.
    for (int i = 1; i < 500; ++i)
        EXPECT_EQ(m.step(0.1f), 0.8f) << i;
    for (int i = 0; i < 50; ++i)
        m.step(0.1f);
    // 50 steps are one half-life of 0.05 s, so the reading is half way from 0.8 to 0.1, about
    // 0.45. The tolerance leaves room for the exact sample on which the hold ends.
    EXPECT_NEAR(m.shown, 0.1f + 0.7f * 0.5f, 0.02f);
    EXPECT_EQ(m.step(0.9f), 0.9f); // a new maximum restarts the hold
    EXPECT_FALSE(m.silence(400, 1000.0f));
    EXPECT_EQ(m.shown, 0.9f);
    // 400 + 150 samples pass the 500 of the hold, and the block that crosses its end decays over
    // its whole length: 150 / 50 = 3 half-lives, 0.9 to 0.1125.
    EXPECT_TRUE(m.silence(150, 1000.0f));
    EXPECT_NEAR(m.shown, 0.9f * std::pow(0.5f, 3.0f), 1e-5f);
}

TEST(ProcessContext, KeyInputIsTheMainSignalAPairOrSilence)
{
    float a[64] = {1.0f}, b[64] = {2.0f};
    StereoBuffer pairs[2] = {StereoBuffer(a, a), StereoBuffer(b, b)};
    ProcessContext ctx;
    ctx.main = StereoBuffer(b, a);
    ctx.sidechain = pairs;
    ctx.sidechainCount = 2;
    EXPECT_EQ(ctx.keyInput(-1).left, b);
    EXPECT_EQ(ctx.keyInput(0).left, a);
    EXPECT_EQ(ctx.keyInput(1).right, b);
    for (int32_t bus : {2, 3, 1000}) {
        const StereoBuffer silence = ctx.keyInput(bus);
        EXPECT_TRUE(silence.silent);
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(silence.left[i] + silence.right[i], 0.0f);
    }
    // The count still says 2, so the null array alone must lead to silence.
    ctx.sidechain = nullptr;
    EXPECT_TRUE(ctx.keyInput(0).silent);
}

TEST(Followers, NonFiniteReadsAsZero)
{
    EXPECT_EQ(finiteOrZero(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(finiteOrZero(-std::numeric_limits<float>::infinity()), 0.0f);
    // Close to the largest float but finite, so it must pass unchanged.
    EXPECT_EQ(finiteOrZero(-3.0e38f), -3.0e38f);
}

} // namespace
} // namespace corvid
