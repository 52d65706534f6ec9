/*
 * Compares the random generator, value by value, with a separately written 48-bit linear
 * congruential recurrence. Both sides must take the same number of steps in the same order,
 * because one extra or missing draw shifts all later values. The tests cover seeding, raw and
 * scaled draws, and both ways of limiting an integer to a bound.
 */
#include "engine/platform/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace corvid;

namespace {

// Reference recurrence, written out independently of the class.
struct Reference {
    uint64_t state;
    uint64_t step()
    {
        // The product may wrap at 64 bits without harm: 2^48 divides 2^64, so the remainder stays
        // correct.
        state = (state * 25214903917ull + 11ull) % (1ull << 48);
        return state;
    }
    // Takes bits 17 to 47 of the new state, 31 bits in all, so the value fits a non-negative
    // int32_t.
    uint32_t draw31() { return static_cast<uint32_t>((step() >> 17) % (1u << 31)); }
    uint32_t draw24() { return static_cast<uint32_t>(step() >> 24); }
};

} // namespace

TEST(Random, SeedZeroFirstStepIsEleven)
{
    // The first step gives 0 * 25214903917 + 11 = 11. A second generator is used below because
    // another draw from this one would start from 11.
    Random r(0);
    EXPECT_EQ(r.nextFloat(), 0.0f);   // state 11: bits 24-47 are zero
    Random s(0);
    EXPECT_EQ(s.nextInt(0), 0);       // bits 17-47 of 11 are zero too
}

TEST(Random, MatchesTheRecurrence)
{
    for (uint64_t seed : {0ull, 1ull, 42ull, 0xFFFFFFFFFFFFull, 0x123456789ABCDEFull}) {
        Random r(seed);
        // The reference does not mask its start value, so the seed is cut to 48 bits here. The
        // last seed in the list is wider than that.
        Reference ref{seed & ((1ull << 48) - 1)};
        for (int i = 0; i < 50; ++i) {
            EXPECT_EQ(r.nextInt(0), static_cast<int32_t>(ref.draw31()));
            EXPECT_EQ(r.nextFloat(), static_cast<float>(ref.draw24()) / 16777216.0f);
            const uint32_t d = ref.draw24();
            EXPECT_EQ(r.nextFloatScaled(3.0f), (3.0f / 16777216.0f) * static_cast<float>(d));
            const uint32_t e = ref.draw24();
            // The fused operation rounds once, whereas a separate multiply and add could differ in
            // the last bit. The factor 8 is the width from -2 to 6.
            EXPECT_EQ(r.nextFloatInRange(-2.0f, 6.0f),
                      std::fma(8.0f / 16777216.0f, static_cast<float>(e), -2.0f));
        }
    }
}

TEST(Random, SameSeedSameSequence)
{
    Random a(12345);
    Random b(12345);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(a.nextInt(1000), b.nextInt(1000));
}

TEST(Random, SetSeedUsesOnlyLow48Bits)
{
    Random a(1);
    Random b(1);
    a.setSeed((7ull << 48) | 99ull);
    b.setSeed(99);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(a.nextFloat(), b.nextFloat());
    Random c((5ull << 48) | 99ull); // the constructor masks as well
    Random d(99);
    EXPECT_EQ(c.nextInt(0), d.nextInt(0));
}

TEST(Random, PowerOfTwoBoundsKeepLowBitsOfOneDraw)
{
    // For bound 8 the mask is 7, so the low three bits of a single draw are the result and nothing
    // is rejected.
    for (int32_t bound : {1, 2, 8, 1 << 20}) {
        Random r(777);
        Reference ref{777};
        for (int i = 0; i < 30; ++i)
            EXPECT_EQ(r.nextInt(bound), static_cast<int32_t>(ref.draw31() & static_cast<uint32_t>(bound - 1)));
    }
}

TEST(Random, OtherBoundsRejectTheTopPartialBlock)
{
    for (int32_t bound : {3, 10, 1000, 0x7FFFFFFF, (1 << 30) + 1}) {
        Random r(2024);
        Reference ref{2024};
        for (int i = 0; i < 200; ++i) {
            int32_t expected;
            for (;;) {
                const auto d = static_cast<int64_t>(ref.draw31());
                const int64_t v = d % bound;
                // Rejects draws from the last incomplete block, which would favour small results.
                // For bound 10, a draw of 2147483643 has remainder 3; its block starts at
                // 2147483640 and would end at 2147483649, beyond INT32_MAX, so another draw is
                // taken. The 64-bit types keep this sum from overflowing.
                if (d - v + (bound - 1) <= INT32_MAX) {
                    expected = static_cast<int32_t>(v);
                    break;
                }
            }
            const int32_t got = r.nextInt(bound);
            ASSERT_EQ(got, expected) << "bound " << bound << " draw " << i;
            ASSERT_GE(got, 0);
            ASSERT_LT(got, bound);
        }
    }
}
