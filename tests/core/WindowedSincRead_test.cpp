#include "engine/core/dsp/WindowedSincRead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

using namespace corvid;

namespace {

// The kernel as written, tap by tap in the read's own precision: the reference the fast form
// must stay within 1e-6 of.
template <typename Read, typename Real> double literalWeight(Real fraction, int k)
{
    const Real p = static_cast<Real>(3.1415927410125732);
    const Real x = fraction + static_cast<Real>(k);
    const Real a = x * p;
    const Real sinc = a == Real(0) ? Real(1) : std::sin(a) / a;
    Real angle = x * p / Real(7);
    if (Read::taps == 16)
        angle = std::clamp(angle, -p, p);
    return static_cast<double>(sinc * (Real(0.5) + Real(0.5) * std::cos(angle)));
}

const std::vector<double> fractions = {0.0, 0.25, 0.5, 0.999};

// Every check for one read form and one fraction.
template <typename Read, typename Real> void checkFraction(Real fraction, const std::string& where)
{
    SCOPED_TRACE(where + ", fraction " + std::to_string(fraction));
    constexpr int first = -7;
    Real w[Read::taps];
    Read::weights(fraction, w);
    Real literal[Read::taps];
    Read::literalWeights(fraction, literal);
    for (int i = 0; i < Read::taps; ++i) {
        const double reference = literalWeight<Read>(fraction, i + first);
        EXPECT_NEAR(double(w[i]), reference, 1e-6) << "tap " << i + first;
        EXPECT_NEAR(double(literal[i]), reference, 1e-7) << "tap " << i + first << " of the literal form";
    }
    if (Read::taps == 16) {
        EXPECT_EQ(w[14], Real(0)) << "tap 7";
        EXPECT_EQ(w[15], Real(0)) << "tap 8";
    }

    // A ring of 256 that wraps under the taps, holding distinct samples.
    std::vector<float> ring(256);
    for (size_t i = 0; i < ring.size(); ++i)
        ring[i] = std::sin(0.37f * float(i)) + 0.01f * float(i % 7);
    const uint32_t mask = 255, newest = 3;
    if (fraction == Real(0))
        for (uint32_t whole : {0u, 5u, 12u, 200u})
            EXPECT_EQ(Read::read(ring.data(), mask, newest, static_cast<Real>(whole)), ring[(newest - whole) & mask])
                << "whole delay " << whole;

    // A sine comes back at the fractional delay; the window's ripple grows towards half the
    // rate (about 1.3e-3 at 0.2 of it, 0.04 at 0.4).
    for (const auto& [cycles, tolerance] : {std::pair{0.02, 1e-3}, {0.1, 1e-3}, {0.15, 1e-3}, {0.4, 0.05}}) {
        const double phase = 0.3;
        for (size_t i = 0; i < ring.size(); ++i)
            ring[i] = float(std::sin(2.0 * std::numbers::pi * cycles * double(i) + phase));
        const uint32_t at = 200;
        for (double whole : {9.0, 40.0}) {
            const double delay = whole + double(fraction);
            const double expected = std::sin(2.0 * std::numbers::pi * cycles * (double(at) - delay) + phase);
            EXPECT_NEAR(Read::read(ring.data(), mask, at, static_cast<Real>(delay)), expected, tolerance)
                << cycles << " of the rate, delay " << delay;
            float l = 0, r = 0;
            Read::read(ring.data(), ring.data(), mask, at, static_cast<Real>(delay), l, r);
            EXPECT_EQ(l, Read::read(ring.data(), mask, at, static_cast<Real>(delay))) << "pair read";
            EXPECT_EQ(l, r);
        }
    }
}

TEST(WindowedSincRead, FractionsInBothTapForms)
{
    for (double f : fractions) {
        checkFraction<EchoSincRead>(double(f), "14 taps");
        checkFraction<HeadSincRead>(float(f), "16 taps");
    }
}

// Positions no caller should ask for still read inside a ring of exactly its size: NaN and
// negative as 0, anything past the ring as its oldest sample (ASan sees any stray tap).
template <typename Read, typename Real> void checkOutsidePositions(const std::string& where)
{
    constexpr uint32_t size = 64;
    std::vector<float> ring(size);
    for (uint32_t i = 0; i < size; ++i)
        ring[i] = float(i + 1);
    const uint32_t newest = 10;
    const struct
    {
        Real delay;
        Real sameAs;
    } cases[] = {
        {Real(-5), Real(0)},
        {std::numeric_limits<Real>::quiet_NaN(), Real(0)},
        {-std::numeric_limits<Real>::infinity(), Real(0)},
        {Real(10 * size), Real(size - 1)},
        {std::numeric_limits<Real>::infinity(), Real(size - 1)},
        {Real(size - 1) + Real(0.5), Real(size - 1)},
    };
    for (const auto& c : cases) {
        const float got = Read::read(ring.data(), size - 1, newest, c.delay);
        EXPECT_EQ(got, Read::read(ring.data(), size - 1, newest, c.sameAs)) << where << ", delay " << c.delay;
        EXPECT_TRUE(std::isfinite(got)) << where << ", delay " << c.delay;
    }
}

TEST(WindowedSincRead, PositionsOutsideTheRingReadInsideIt)
{
    checkOutsidePositions<EchoSincRead, double>("14 taps");
    checkOutsidePositions<HeadSincRead, float>("16 taps");
}

} // namespace
