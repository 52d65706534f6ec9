#include "engine/core/dsp/CatmullRomRing.h"
#include "engine/core/dsp/CpuDispatch.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <vector>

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


// Each build of the block loop gives the bits of write() and read() frame by frame.
class CatmullRomRingBuilds : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (GetParam() && !dsp::cpuHasFma())
            GTEST_SKIP() << "this CPU has no fused multiply-add";
        dsp::useFma(GetParam());
    }
    void TearDown() override { dsp::useFma(true); }
};

TEST_P(CatmullRomRingBuilds, BlockGivesTheBitsOfFrameByFrame)
{
    // Inputs, and delays up to and past the longest (60 samples in a line of 64), where four
    // frames' writes would overtake their reads.
    const struct
    {
        const char* name;
        float (*input)(int);
        float (*delay)(int);
    } cases[] = {
        {"random", [](int n) { return signal(n); }, [](int n) { return 30.f + 29.f * float(std::sin(n * 0.01)); }},
        {"silent", [](int) { return 0.f; }, [](int n) { return float(n % 61); }},
        {"spiky", [](int n) { return n % 13 == 0 ? 1e30f : 0.f; }, [](int n) { return 0.37f * float(n % 200); }},
        {"non-finite", [](int n) { return n % 17 == 0 ? NAN : n % 19 == 0 ? -INFINITY : 0.5f; },
         [](int n) { return n % 5 == 0 ? NAN : n % 7 == 0 ? -3.f : n % 11 == 0 ? INFINITY : 57.5f; }},
        {"denormal", [](int n) { return n % 2 ? 1e-40f : -1e-42f; }, [](int n) { return 1e-40f * float(n); }},
    };
    for (const auto& c : cases)
        for (const int n : {1, 64, 4096}) {
            CatmullRomRing block(0.001f), frames(0.001f);
            ASSERT_TRUE(block.prepare(48000.f));
            ASSERT_TRUE(frames.prepare(48000.f));
            std::vector<float> in(static_cast<size_t>(n)), delays(static_cast<size_t>(n)), out(static_cast<size_t>(n));
            // Three calls, so blocks start at different places in the line.
            for (int call = 0; call < 3; ++call) {
                for (int i = 0; i < n; ++i) {
                    in[size_t(i)] = c.input(call * n + i);
                    delays[size_t(i)] = c.delay(call * n + i);
                }
                block.writeAndRead(in.data(), delays.data(), out.data(), n);
                for (int i = 0; i < n; ++i) {
                    frames.write(in[size_t(i)]);
                    const float expected = frames.read(delays[size_t(i)]);
                    ASSERT_EQ(std::bit_cast<uint32_t>(out[size_t(i)]), std::bit_cast<uint32_t>(expected))
                        << c.name << ", " << n << " frames, call " << call << ", frame " << i;
                }
            }
        }
}

// Read back after a block, each frame from as far as it lay then: the bits of reading right
// after each write, up to reads that reach the oldest point still held.
TEST_P(CatmullRomRingBuilds, ReadBackGivesTheBitsOfReadingAfterEachWrite)
{
    for (const int n : {1, 7, 64}) {
        CatmullRomRing block(0.002f), frames(0.002f);
        ASSERT_TRUE(block.prepare(48000.f));
        ASSERT_TRUE(frames.prepare(48000.f));
        const float reach = block.longestDelay() - float(n);
        std::vector<float> in(static_cast<size_t>(n)), delays(static_cast<size_t>(n)), out(static_cast<size_t>(n));
        for (int call = 0; call < 5; ++call) {
            for (int i = 0; i < n; ++i) {
                in[size_t(i)] = signal(call * n + i);
                const int k = call * n + i;
                delays[size_t(i)] = k % 9 == 0 ? reach : k % 11 == 0 ? -2.f : reach * (0.5f + 0.5f * float(std::sin(k * 0.3)));
            }
            for (int i = 0; i < n; ++i)
                block.write(in[size_t(i)]);
            block.readBack(delays.data(), out.data(), n);
            for (int i = 0; i < n; ++i) {
                frames.write(in[size_t(i)]);
                const float expected = frames.read(delays[size_t(i)]);
                ASSERT_EQ(std::bit_cast<uint32_t>(out[size_t(i)]), std::bit_cast<uint32_t>(expected))
                    << n << " frames, call " << call << ", frame " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, CatmullRomRingBuilds, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Fused" : "Baseline"; });

// A cursor reads and writes the values the line itself gives, across the wrap, and hands
// its position back.
TEST(CatmullRomRing, CursorGivesTheLinesValues)
{
    CatmullRomRing line(0.002f), viaCursor(0.002f);
    ASSERT_TRUE(line.prepare(48000.f));
    ASSERT_TRUE(viaCursor.prepare(48000.f));
    for (int piece = 0; piece < 6; ++piece) {
        CatmullRomRing::Cursor c = viaCursor.cursor();
        for (int i = 0; i < 40; ++i) {
            const int k = piece * 40 + i;
            const float delay = k % 7 == 0 ? -1.f : line.longestDelay() * float(k % 13) / 12.f;
            ASSERT_EQ(std::bit_cast<uint32_t>(c.read(delay)), std::bit_cast<uint32_t>(line.read(delay))) << k;
            c.write(signal(k));
            line.write(signal(k));
        }
        viaCursor.settle(c);
        EXPECT_EQ(viaCursor.read(3.5f), line.read(3.5f)) << piece;
    }
}
