/*
 * Checks a stereo resampler whose up() turns one frame into an even and an odd one and whose
 * down() joins two frames into one. roundTrip() chains both on one object, and the tests measure
 * gain at zero hertz, delay and symmetry of an impulse, and the error on a sine. The filters
 * remember earlier frames, so start-up frames are skipped or zeros are fed after the impulse.
 */
#include "engine/core/dsp/HalfBandResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace corvid;

namespace {

std::vector<StereoFrame> roundTrip(const std::vector<StereoFrame>& in)
{
    HalfBandResampler resampler;
    std::vector<StereoFrame> out;
    for (const StereoFrame x : in) {
        StereoFrame even, odd;
        resampler.up(x, even, odd);
        out.push_back(resampler.down(even, odd));
    }
    return out;
}

} // namespace

TEST(HalfBandResampler, UnityAtZeroHertzEachWay)
{
    HalfBandResampler resampler;
    StereoFrame even{}, odd{};
    for (int n = 0; n < 32; ++n) {
        resampler.up({1.f, -2.f}, even, odd);
        const StereoFrame y = resampler.down({1.f, -2.f}, {1.f, -2.f});
        // Until then the filters still hold zeros from before the first frame.
        if (n >= 16) {
            EXPECT_NEAR(even.left, 1.f, 1e-6);
            EXPECT_NEAR(odd.left, 1.f, 1e-6);
            EXPECT_NEAR(odd.right, -2.f, 2e-6);
            EXPECT_NEAR(y.left, 1.f, 1e-6);
            EXPECT_NEAR(y.right, -2.f, 2e-6);
        }
    }
}

TEST(HalfBandResampler, ImpulseComesOutSevenFramesLate)
{
    std::vector<StereoFrame> in(32, StereoFrame{0.f, 0.f});
    in[3] = {1.f, 0.5f};
    const std::vector<StereoFrame> out = roundTrip(in);
    int loudest = 0;
    // The strict comparison keeps the earliest of equal peaks. With the impulse at 3 the peak is
    // at 10, so the symmetry check reads frames 3 to 17, inside the 32.
    for (int n = 0; n < 32; ++n)
        if (std::fabs(out[size_t(n)].left) > std::fabs(out[size_t(loudest)].left))
            loudest = n;
    EXPECT_EQ(loudest, 3 + HalfBandResampler::kLatency);
    // Symmetric about it: the kernel is linear phase.
    for (int k = 1; k < 8; ++k)
        EXPECT_NEAR(out[size_t(loudest - k)].right, out[size_t(loudest + k)].right, 1e-7) << k;
}

TEST(HalfBandResampler, OneKilohertzReturnsWithinAHundredthOfADecibel)
{
    const double w = 2.0 * std::numbers::pi * 1000.0 / 48000.0;
    std::vector<StereoFrame> in;
    for (int n = 0; n < 4800; ++n)
        in.push_back({float(std::sin(w * n)), float(std::cos(w * n))});
    const std::vector<StereoFrame> out = roundTrip(in);
    double worst = 0.0;
    for (int n = 100; n < 4800; ++n) {
        // Output frame n belongs to input frame n - kLatency, so the reference sine is taken
        // there.
        const double t = n - HalfBandResampler::kLatency;
        worst = std::max(worst, std::fabs(out[size_t(n)].left - std::sin(w * t)));
        worst = std::max(worst, std::fabs(out[size_t(n)].right - std::cos(w * t)));
    }
    // 0.01 dB of a unit sine.
    EXPECT_LE(worst, std::pow(10.0, 0.01 / 20.0) - 1.0);
}

