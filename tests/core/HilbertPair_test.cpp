#include "engine/core/dsp/HilbertPair.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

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
    constexpr int length = 1 << 16;
    HilbertPair pair;
    Responses r;
    for (int n = 0; n < length; ++n) {
        double aLeft, aRight, bLeft, bRight;
        pair.process(n == 0 ? 1.0 : 0.0, n == 0 ? -1.0 : 0.0, aLeft, aRight, bLeft, bRight);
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
        double rate, tolerance;
    } rates[] = {{44100.0, 0.75}, {48000.0, 1.7}};
    for (const auto& rate : rates)
        for (double f = 20.0; f <= 20000.0; f *= 1.25) {
            const double w = 2.0 * std::numbers::pi * f / rate.rate;
            const Responses r = pairResponse(w);
            EXPECT_NEAR(std::abs(r.a), 1.0, 1e-9) << f;
            EXPECT_NEAR(std::abs(r.b), 1.0, 1e-9) << f;
            const double degrees = std::remainder(std::arg(r.a / r.b) * 180.0 / std::numbers::pi, 360.0);
            EXPECT_NEAR(std::fabs(degrees), 90.0, rate.tolerance) << f << " Hz at " << rate.rate;
        }
}

