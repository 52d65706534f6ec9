#include "engine/core/dsp/OversampledDelayLine.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstddef>
#include <set>

namespace corvid::doubleratedelay {


namespace {

constexpr double kPi = 3.141592653589793;

// The interpolator's taps as defined: a Hann-windowed sinc at positions i − 15.5.
double tap(int i)
{
    const double x = (i - 16) * kPi + kPi / 2;
    const double window = 0.5 - 0.5 * std::cos(double(float(i + 1) * 0.19039957f));
    return std::sin(x) / x * window;
}

// Gain of the half-sample interpolator for a sine of ω rad/sample; its taps are
// symmetric about 15.5, so the response is real.
double halfSampleGain(double w)
{
    double h = 0.0;
    for (int k = 0; k < 32; ++k)
        h += tap(k) * std::cos(w * (k - 15.5));
    return h;
}

// A line at 1000 Hz holding 0.01 s: 10 × 2 + 31 = 51 entries, rounded to 64.
OversampledDelayLine makeLine(float maxDelay = 0.01f, float rate = 1000.f)
{
    OversampledDelayLine line(maxDelay);
    line.setSampleRate(rate);
    line.reset();
    return line;
}

float ramp(int n)
{
    return 0.25f * float(n % 40) - 3.f;
}

} // namespace

TEST(DoubleRateDelay, ReadsNothingBeforeTheRateIsKnown)
{
    OversampledDelayLine line(0.01f);
    line.write(1.f, 1.f);
    EXPECT_EQ(line.readNearest(0.f, 0.f).left, 0.f);
    EXPECT_EQ(line.readCubic(0.f, 3.5f).right, 0.f);
}

TEST(DoubleRateDelay, ZeroDelayIsTheInputSixteenSamplesBack)
{
    auto line = makeLine();
    line.write(1.f, -1.f);
    for (int n = 1; n <= 16; ++n) {
        EXPECT_EQ(line.readNearest(0.f, 0.f).left, 0.f) << n;
        line.write(0.f, 0.f);
    }
    const auto out = line.readNearest(0.f, 0.f);
    EXPECT_EQ(out.left, 1.f);
    EXPECT_EQ(out.right, -1.f);
}

TEST(DoubleRateDelay, WholeSampleDelaysReturnTheInputExactly)
{
    auto line = makeLine();
    const int written = 100;
    for (int n = 0; n < written; ++n)
        line.write(ramp(n), -ramp(n));
    const int newest = written - 1;
    for (float d : {0.f, 1.f, 5.f, 15.f}) {
        const int back = 16 + int(d);
        EXPECT_EQ(line.readNearest(0.f, d).left, ramp(newest - back)) << d;
        EXPECT_EQ(line.readNearest(0.001f * d, 0.f).right, -ramp(newest - back)) << d;
        EXPECT_EQ(line.readCubic(0.f, d).left, ramp(newest - back)) << d;
    }
}

// The 64 entries hold 30 samples of delay for a cubic read (4 entries from twice the
// delay); longer, negative and NaN delays are clamped to the ends instead of wrapping.
// The nearest read reaches the newest entry, half a sample short of delay 0.
TEST(DoubleRateDelay, DelaysAreClampedToWhatTheBufferHolds)
{
    auto line = makeLine();
    for (int n = 0; n < 100; ++n)
        line.write(ramp(n), -ramp(n));
    const struct
    {
        float delay, nearestAs, cubicAs;
    } cases[] = {{-1.f, -0.5f, 0.f},    {-5.f, -0.5f, 0.f},    {-0.25f, 0.f, 0.f}, {-0.75f, -0.5f, 0.f}, {NAN, 0.f, 0.f},
                 {-INFINITY, -0.5f, 0.f}, {32.f, 30.f, 30.f},  {39.5f, 30.f, 30.f},  {100.f, 30.f, 30.f},
                 {1e30f, 30.f, 30.f},   {INFINITY, 30.f, 30.f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delay);
        EXPECT_EQ(line.readNearest(0.f, c.delay).left, line.readNearest(0.f, c.nearestAs).left);
        EXPECT_EQ(line.readCubic(0.f, c.delay).left, line.readCubic(0.f, c.cubicAs).left);
        // The same delays in seconds (1000 samples each), where they are out of range.
        if (!(std::fabs(c.delay) < 1.f)) {
            EXPECT_EQ(line.readNearest(c.delay, 0.f).right, line.readNearest(0.f, c.nearestAs).right);
            EXPECT_EQ(line.readCubic(c.delay, 0.f).right, line.readCubic(0.f, c.cubicAs).right);
        }
    }
    // The longest delay still reads a held sample, not a wrapped newer one.
    EXPECT_EQ(line.readNearest(0.f, 30.f).left, ramp(99 - 16 - 30));
    EXPECT_EQ(line.readCubic(0.f, 30.f).left, ramp(99 - 16 - 30));
}

// Half-sample entries hold the sine passed through the interpolator: the same
// sine (exactly in phase, the taps being symmetric) scaled by halfSampleGain,
// up to float rounding over 32 products (≈ 32 × 2^−24 ≈ 2e-6).
TEST(DoubleRateDelay, HalfSampleEntriesInterpolateBetweenSamples)
{
    for (double w : {0.05, 0.3, 1.0, 2.5}) {
        auto line = makeLine(1.f, 100.f);
        const int written = 200;
        for (int n = 0; n < written; ++n)
            line.write(float(std::sin(w * n)), float(std::cos(w * n)));
        const int newest = written - 1;
        for (double d : {0.5, 3.5, 20.5}) {
            const auto out = line.readNearest(0.f, float(d));
            const double position = newest - 16.0 - d;
            EXPECT_NEAR(out.left, halfSampleGain(w) * std::sin(w * position), 4e-6) << w << " " << d;
            EXPECT_NEAR(out.right, halfSampleGain(w) * std::cos(w * position), 4e-6) << w << " " << d;
        }
    }
    // The interpolator is transparent well into the band.
    for (double w : {0.05, 0.5, 1.0})
        EXPECT_NEAR(halfSampleGain(w), 1.0, 1e-4);
}

TEST(DoubleRateDelay, NearestRoundsToTheClosestHalfSample)
{
    auto line = makeLine();
    for (int n = 0; n < 100; ++n)
        line.write(ramp(n), 0.f);
    const struct
    {
        float delay, roundedTo;
    } cases[] = {{2.2f, 2.f}, {2.3f, 2.5f}, {2.7f, 2.5f}, {2.8f, 3.f}, {2.25f, 2.5f}};
    for (const auto& c : cases)
        EXPECT_EQ(line.readNearest(0.f, c.delay).left, line.readNearest(0.f, c.roundedTo).left) << c.delay;
}

// The cubic read is the Catmull-Rom curve through the four half-sample entries
// around the delay: 0.5·(2P1 + (P2 − P0)t + (2P0 − 5P1 + 4P2 − P3)t² + (3P1 − P0 − 3P2 + P3)t³),
// with P1 the entry at the delay rounded down to a half sample.
TEST(DoubleRateDelay, CubicIsCatmullRomBetweenHalfSamples)
{
    auto line = makeLine();
    for (int written = 1; written < 300; ++written) {
        line.write(ramp(written * 7), float(std::sin(written * 0.37)));
        if (written < 80)
            continue;
        for (float d : {0.f, 0.1f, 0.25f, 1.4f, 9.9f, 16.75f}) {
            const float base = std::floor(d * 2.f) / 2.f;
            const float t = (d - base) * 2.f;
            float p[4];
            for (int k = 0; k < 4; ++k)
                p[k] = line.readNearest(0.f, base - 0.5f + 0.5f * float(k)).right;
            const float expected = 0.5f * (2 * p[1] + (p[2] - p[0]) * t + (2 * p[0] - 5 * p[1] + 4 * p[2] - p[3]) * t * t +
                                           (3 * p[1] - p[0] - 3 * p[2] + p[3]) * t * t * t);
            ASSERT_NEAR(line.readCubic(0.f, d).right, expected, 1e-5f) << written << " " << d;
        }
    }
}

// A sine read through both interpolators: the error is at most the half-sample
// gain's deviation plus the Catmull-Rom error for a sine of ω/2 per entry,
// |Σ w_k(t)·e^(jθ(k−1−t)) − 1|, both computed here for the chosen frequency.
TEST(DoubleRateDelay, CubicReadOfASineStaysWithinTheInterpolationError)
{
    const double w = 0.2, theta = w / 2;
    double bound = 0.0;
    for (double t = 0.0; t <= 1.0; t += 1.0 / 64) {
        const double weights[4] = {-0.5 * t + t * t - 0.5 * t * t * t, 1 - 2.5 * t * t + 1.5 * t * t * t,
                                   0.5 * t + 2 * t * t - 1.5 * t * t * t, -0.5 * t * t + 0.5 * t * t * t};
        std::complex<double> r = 0.0;
        for (int k = 0; k < 4; ++k)
            r += weights[k] * std::exp(std::complex<double>(0.0, theta * (k - 1 - t)));
        bound = std::max(bound, std::abs(r - 1.0));
    }
    bound += 1.25 * std::fabs(halfSampleGain(w) - 1.0) + 1e-5;
    auto line = makeLine(0.5f, 100.f);
    const int written = 300;
    for (int n = 0; n < written; ++n)
        line.write(float(std::sin(w * n)), 0.f);
    for (double d = 0.0; d < 30.0; d += 0.37) {
        const double expected = std::sin(w * (written - 1 - 16.0 - d));
        EXPECT_NEAR(line.readCubic(0.f, float(d)).left, expected, bound) << d;
    }
}

TEST(DoubleRateDelay, ResetSilencesTheLine)
{
    auto line = makeLine();
    for (int n = 0; n < 50; ++n)
        line.write(1.f, 1.f);
    line.reset();
    for (float d : {0.f, 3.5f, 10.f}) {
        EXPECT_EQ(line.readNearest(0.f, d).left, 0.f);
        EXPECT_EQ(line.readCubic(0.f, d).right, 0.f);
    }
    line.write(0.f, 0.f); // the interpolator's history is empty too
    EXPECT_EQ(line.readNearest(0.f, -0.5f).left, 0.f);
}

TEST(DoubleRateDelay, OutOfRangeReadsStayInsideTheBuffer)
{
    auto line = makeLine();
    for (int n = 0; n < 50; ++n)
        line.write(ramp(n), ramp(n));
    // Every entry the line holds, read at in-range delays (half-sample steps cover them all).
    std::set<float> held;
    for (int half = -2; half <= 2 * 64; ++half)
        held.insert(line.readNearest(0.f, 0.5f * float(half)).left);
    const float largest = std::max(-*held.begin(), *held.rbegin());
    for (float d : {-5.f, 1e6f, -1e12f, 1e30f, INFINITY, -INFINITY, NAN}) {
        SCOPED_TRACE(d);
        EXPECT_EQ(held.count(line.readNearest(0.f, d).left), 1u);
        EXPECT_EQ(held.count(line.readNearest(d, 0.f).right), 1u);
        if (std::isfinite(d)) {
            // Interpolated between held entries: the weights' sizes add up to at most 1.25.
            for (const StereoFrame frame : {line.readCubic(0.f, d), line.readCubic(d, 0.f)}) {
                EXPECT_TRUE(std::isfinite(frame.left) && std::isfinite(frame.right));
                EXPECT_LE(std::fabs(frame.left), 1.25f * largest);
                EXPECT_LE(std::fabs(frame.right), 1.25f * largest);
            }
        } else {
            line.readCubic(0.f, d); // a delay without a position: any value, but no stray read
        }
    }
}

// Blocks written through stageWrites/writeStaged leave the line, between any two frames, as
// frame-by-frame writes do; block sizes that straddle the interpolator's history and its 64-frame batch.
TEST(DoubleRateDelay, StagedBlockWritesMatchSingleWrites)
{
    auto single = makeLine(0.05f, 1000.f);
    auto staged = makeLine(0.05f, 1000.f);
    int written = 0;
    for (int n : {1, 3, 64, 17, 2, 64, 40, 31}) {
        float left[OversampledDelayLine::kStagedFrames], right[OversampledDelayLine::kStagedFrames];
        for (int j = 0; j < n; ++j) {
            left[j] = std::sin(0.37f * float(written + j)) + ramp(written + j);
            right[j] = -std::cos(0.11f * float(written + j));
        }
        staged.stageWrites(left, right, n);
        for (int j = 0; j < n; ++j, ++written) {
            single.write(left[j], right[j]);
            staged.writeStaged(j);
            for (float d : {-0.5f, 0.f, 0.25f, 7.5f, 30.f}) {
                const StereoFrame a = single.readNearest(0.f, d), b = staged.readNearest(0.f, d);
                const StereoFrame c = single.readCubic(0.f, d), e = staged.readCubic(0.f, d);
                ASSERT_EQ(a.left, b.left) << written << ' ' << d;
                ASSERT_EQ(a.right, b.right) << written << ' ' << d;
                ASSERT_EQ(c.left, e.left) << written << ' ' << d;
                ASSERT_EQ(c.right, e.right) << written << ' ' << d;
            }
        }
    }
}

// Lane k of the four-lane read is the single read of that delay, bit for bit, in range or not.
TEST(DoubleRateDelay, FourLaneCubicReadIsFourSingleReads)
{
    auto line = makeLine(0.05f, 1000.f);
    for (int n = 0; n < 90; ++n)
        line.write(std::sin(0.3f * float(n)) - ramp(n), ramp(n));
    const FloatLanes cases[] = {
        {0.f, 0.25f, 0.5f, 1.75f},
        {3.1f, 17.5f, 44.96f, 0.0001f},
        {-0.f, -3.f, 1e6f, 63.99f},
        {NAN, INFINITY, -INFINITY, 25.3f},
    };
    for (const FloatLanes& delays : cases) {
        FloatLanes left, right;
        line.readCubic4(delays, left, right);
        for (int k = 0; k < 4; ++k) {
            const StereoFrame one = line.readCubic(0.f, delays[k]);
            EXPECT_EQ(std::bit_cast<uint32_t>(left[k]), std::bit_cast<uint32_t>(one.left)) << delays[k];
            EXPECT_EQ(std::bit_cast<uint32_t>(right[k]), std::bit_cast<uint32_t>(one.right)) << delays[k];
        }
    }
    // A line that never had a rate reads silence in every lane.
    OversampledDelayLine empty(0.01f);
    FloatLanes left{1.f, 1.f, 1.f, 1.f}, right = left;
    empty.readCubic4(cases[1], left, right);
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(left[k] == 0.f && right[k] == 0.f);
}

TEST(DoubleRateDelay, ProcessingAllocatesNothing)
{
    auto line = makeLine(0.05f, 48000.f);
    test::AllocationCounter counter;
    for (int n = 0; n < 1000; ++n) {
        line.write(float(n), float(-n));
        line.readNearest(0.001f, 2.f);
        line.readCubic(0.01f, 0.3f);
    }
    float block[OversampledDelayLine::kStagedFrames] = {};
    FloatLanes left, right;
    for (int n = 0; n < 100; ++n) {
        line.stageWrites(block, block, OversampledDelayLine::kStagedFrames);
        for (int j = 0; j < OversampledDelayLine::kStagedFrames; ++j)
            line.writeStaged(j);
        line.readCubic4(FloatLanes{1.f, 2.f, 3.f, 4.f}, left, right);
    }
    EXPECT_EQ(counter.allocations(), 0u);
}

TEST(DoubleRateDelay, HugeMaximumDelayIsCapped)
{
    OversampledDelayLine line(1e9f);
    line.setSampleRate(48000.f);
    line.reset();
    line.write(1.f, 1.f);
    EXPECT_EQ(line.readNearest(0.f, 0.f).left, 0.f);
}

namespace {

// Hands out zeroed buffers until its budget runs out, then fails.
int allocationsLeft = 0;

float* allocateWithinBudget(std::size_t count)
{
    if (allocationsLeft <= 0)
        return nullptr;
    --allocationsLeft;
    return new float[count]();
}

} // namespace

TEST(DoubleRateDelay, FailedResizeKeepsTheOldBuffers)
{
    // Both buffers failing, and only the second one.
    for (const int budget : {0, 1}) {
        SCOPED_TRACE(budget);
        allocationsLeft = 2;
        OversampledDelayLine line(0.01f, allocateWithinBudget);
        ASSERT_TRUE(line.setSampleRate(1000.f));
        line.reset();
        for (int n = 0; n < 50; ++n)
            line.write(ramp(n), -ramp(n));
        allocationsLeft = budget;
        EXPECT_FALSE(line.setSampleRate(48000.f));
        // Still the 1000 Hz line: a delay in seconds counts its samples, and writes and reads
        // land in the old buffers (ASan checks every one).
        for (int n = 50; n < 200; ++n) {
            line.write(ramp(n), -ramp(n));
            ASSERT_EQ(line.readNearest(0.005f, 0.f).left, ramp(n - 16 - 5)) << n;
            ASSERT_EQ(line.readCubic(0.f, 30.f).right, -ramp(n - 16 - 30)) << n;
        }
        // A later resize that succeeds takes the new rate.
        allocationsLeft = 2;
        EXPECT_TRUE(line.setSampleRate(48000.f));
        line.reset();
        line.write(1.f, 1.f);
        EXPECT_EQ(line.readNearest(0.f, 0.f).left, 0.f);
    }
}

} // namespace corvid::doubleratedelay
