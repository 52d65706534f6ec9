#include "engine/core/dsp/CatmullRomRing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

using namespace corvid;

namespace {

float signal(int n)
{
    return float(std::sin(0.05 * n)) + 0.125f * float(n % 7);
}

int allocationsLeft = 0;

// Hands out zeroed buffers until its budget runs out, then fails.
float* allocateWithinBudget(std::size_t count)
{
    if (allocationsLeft <= 0)
        return nullptr;
    --allocationsLeft;
    return new float[count]();
}

} // namespace

TEST(CatmullRomRing, SizeIsThePowerOfTwoAboveCapacityTimesRatePlusFive)
{
    const struct
    {
        float capacity, rate;
        int size;
    } cases[] = {{0.2f, 44100.f, 16384}, {0.2f, 48000.f, 16384}, {0.2f, 96000.f, 32768},
                 {0.03f, 88200.f, 4096}, {0.03f, 96000.f, 4096}, {0.0f, 48000.f, 8}};
    for (const auto& c : cases) {
        CatmullRomRing ring(c.capacity);
        ASSERT_TRUE(ring.prepare(c.rate));
        EXPECT_EQ(ring.size(), c.size) << c.capacity << " s at " << c.rate;
    }
}

TEST(CatmullRomRing, WholeDelaysReturnTheStoredSampleExactly)
{
    CatmullRomRing ring(0.001f);
    ASSERT_TRUE(ring.prepare(48000.f)); // 53 samples: 64
    // Past several wraps, so reads across the end of the buffer are among them.
    for (int n = 0; n < 300; ++n) {
        ring.write(signal(n));
        for (const int d : {0, 1, 2, 17, 40, 59}) {
            if (n - 1 - d < 0)
                continue;
            ASSERT_EQ(ring.read(float(d)), signal(n - 1 - d)) << n << " " << d;
        }
    }
}

TEST(CatmullRomRing, FractionalReadIsCatmullRomAcrossTheWrap)
{
    CatmullRomRing ring(0.001f);
    ASSERT_TRUE(ring.prepare(48000.f));
    for (int n = 0; n < 200; ++n) {
        ring.write(signal(n));
        if (n < 70)
            continue;
        for (const float d : {0.25f, 3.5f, 31.75f, 58.9f}) {
            const int i = int(d);
            const double f = d - i;
            const double y0 = signal(n - i), y1 = signal(n - i - 1), y2 = signal(n - i - 2), y3 = signal(n - i - 3);
            const double expected = y1 + f * (0.5 * (y2 - y0) + f * ((y0 - 2.5 * y1 + 2 * y2 - 0.5 * y3) +
                                                                  f * (1.5 * (y1 - y2) + 0.5 * (y3 - y0))));
            ASSERT_NEAR(ring.read(d), expected, 1e-5) << n << " " << d;
        }
    }
}

TEST(CatmullRomRing, OutOfRangeDelaysReadInsideTheBuffer)
{
    CatmullRomRing ring(0.001f);
    ASSERT_TRUE(ring.prepare(48000.f));
    for (int n = 0; n < 100; ++n)
        ring.write(signal(n));
    const float longest = ring.longestDelay();
    EXPECT_EQ(longest, 60.f);
    const struct
    {
        float delay, readAs;
    } cases[] = {{-1.f, 0.f}, {-1e30f, 0.f}, {NAN, 0.f}, {-INFINITY, 0.f}, {480.f, longest}, {INFINITY, longest}};
    for (const auto& c : cases)
        EXPECT_EQ(ring.read(c.delay), ring.read(c.readAs)) << c.delay;
    // The longest read is the oldest whole sample before the wrap, not a newer one.
    EXPECT_EQ(ring.read(longest), signal(99 - 1 - 60));
}

TEST(CatmullRomRing, FailedResizeKeepsTheOldBuffer)
{
    allocationsLeft = 1;
    CatmullRomRing ring(0.001f, allocateWithinBudget);
    ASSERT_TRUE(ring.prepare(48000.f));
    EXPECT_FALSE(ring.prepare(192000.f)); // no budget left
    EXPECT_EQ(ring.size(), 64);
    for (int n = 0; n < 200; ++n) {
        ring.write(signal(n));
        if (n >= 61)
            ASSERT_EQ(ring.read(60.f), signal(n - 61)) << n;
    }
}

