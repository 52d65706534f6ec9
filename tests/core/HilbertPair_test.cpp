/*
 * Checks two filter chains, a and b, that should pass the audio band at unit gain while staying 90
 * degrees apart. pairResponse() feeds an impulse through process() and sums the outputs into a
 * complex response, from which the first test reads gain and phase. The parameterised suite then
 * compares processBlock() with process() bit by bit, with fused multiply-add switched off and on.
 * That switch outlives a test, so the fixture sets it before and after.
 */
#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/dsp/HilbertPair.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <complex>
#include <numbers>
#include <vector>

using namespace corvid;

namespace {

// The response of a chain fed an impulse, at frequency w (radians per sample), from a
// transient long enough for the slowest pole (radius √0.9975) to die out.
struct Responses
{
    std::complex<double> a, b;
};

Responses pairResponse(double w)
{
    // The slowest pole shrinks to 0.9975^32768, about 1e-36, over 65536 frames, so cutting the sum
    // here costs nothing against the 1e-9 tolerance on the gain.
    constexpr int length = 1 << 16;
    HilbertPair pair;
    Responses r;
    for (int n = 0; n < length; ++n) {
        double aLeft, aRight, bLeft, bRight;
        pair.process(n == 0 ? 1.0 : 0.0, n == 0 ? -1.0 : 0.0, aLeft, aRight, bLeft, bRight);
        // Weighting frame n by e^(-iwn) and summing gives the Fourier transform of the impulse
        // response at the single frequency w.
        const std::complex<double> e = std::polar(1.0, -w * n);
        r.a += aLeft * e;
        r.b += bLeft * e;
        // The right channel runs the same chains on its own states.
        EXPECT_EQ(aRight, -aLeft);
        EXPECT_EQ(bRight, -bLeft);
    }
    return r;
}

} // namespace

TEST(HilbertPair, OutputsAreNinetyDegreesApartOverTheBandWithUnitMagnitude)
{
    const struct
    {
        // The pair is not told the rate, so a given frequency falls at a different w for each
        // rate, and each rate has its own phase tolerance in degrees.
        double rate, tolerance;
    } rates[] = {{44100.0, 0.75}, {48000.0, 1.7}};
    for (const auto& rate : rates)
        for (double f = 20.0; f <= 20000.0; f *= 1.25) {
            const double w = 2.0 * std::numbers::pi * f / rate.rate;
            const Responses r = pairResponse(w);
            EXPECT_NEAR(std::abs(r.a), 1.0, 1e-9) << f;
            EXPECT_NEAR(std::abs(r.b), 1.0, 1e-9) << f;
            // Dividing the responses leaves the difference of their phases. fabs() below accepts
            // +90 and -90 alike, so the test does not fix which chain leads.
            const double degrees = std::remainder(std::arg(r.a / r.b) * 180.0 / std::numbers::pi, 360.0);
            EXPECT_NEAR(std::fabs(degrees), 90.0, rate.tolerance) << f << " Hz at " << rate.rate;
        }
}


// Each build of the block loop gives the bits of process() frame by frame.
class HilbertPairBuilds : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        // The skip returns before useFma(), so the fused build is not selected on a CPU that
        // cannot run it.
        if (GetParam() && !dsp::cpuHasFma())
            GTEST_SKIP() << "this CPU has no fused multiply-add";
        dsp::useFma(GetParam());
    }
    // Later tests in the same process start with the switch on, whichever build ran last.
    void TearDown() override { dsp::useFma(true); }
};

TEST_P(HilbertPairBuilds, BlockGivesTheBitsOfFrameByFrame)
{
    // Besides ordinary noise within ±0.5, the inputs reach values where two builds could easily
    // part: huge jumps, NaN and infinity, and numbers below the smallest normal float of about
    // 1.18e-38.
    const struct
    {
        const char* name;
        float (*input)(int);
    } inputs[] = {
        {"random", [](int n) { return float(std::remainder(std::sin(n * 12.9898) * 43758.5453, 1.0)); }},
        {"silent", [](int) { return 0.f; }},
        {"spiky", [](int n) { return n % 97 == 0 ? 1e30f : 0.f; }},
        {"non-finite", [](int n) { return n == 5 ? NAN : n == 9 ? INFINITY : 0.25f; }},
        {"denormal", [](int n) { return n % 2 ? 1e-40f : -1e-42f; }},
    };
    for (const auto& input : inputs)
        for (const int n : {1, 64, 4096}) {
            std::vector<float> left(static_cast<size_t>(n)), right(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) {
                left[size_t(i)] = input.input(i);
                // The right channel runs three frames ahead of the left, so a mix-up of channels
                // shows wherever the signal varies.
                right[size_t(i)] = input.input(i + 3);
            }
            HilbertPair block, frames;
            std::vector<float> out[4];
            for (auto& o : out)
                o.resize(size_t(n));
            block.processBlock(left.data(), right.data(), out[0].data(), out[1].data(), out[2].data(),
                               out[3].data(), n);
            for (int i = 0; i < n; ++i) {
                double a0, a1, b0, b1;
                frames.process(left[size_t(i)], right[size_t(i)], a0, a1, b0, b1);
                const float expected[4] = {float(a0), float(a1), float(b0), float(b1)};
                // A NaN never equals itself, so the bits are compared; this also tells 0 from -0.
                for (int k = 0; k < 4; ++k)
                    ASSERT_EQ(std::bit_cast<uint32_t>(out[k][size_t(i)]), std::bit_cast<uint32_t>(expected[k]))
                        << input.name << ", " << n << " frames, frame " << i << ", output " << k;
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Builds, HilbertPairBuilds, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Fused" : "Baseline"; });
