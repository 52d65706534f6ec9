/*
 * Checks the conversion of biquad sections to state-variable form in three ways. Designed sections
 * run in both forms on a unit impulse and are compared sample by sample, all-pass sections have
 * their converted coefficients compared with closed formulas, and two sections that cannot be
 * converted must let the signal through. svfStep carries its state from sample to sample, so each
 * section starts with a fresh SvfState.
 */
#include "engine/core/dsp/FilterDesign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

using namespace corvid;

namespace {

constexpr double kRate = 48000.0;

struct Design
{
    std::string name;
    BiquadCoefficients section;
};

// The cookbook designs of every type over the band and a spread of Q, and the
// frequency shifter's inverse-Chebyshev high-pass sections.
std::vector<Design> designs()
{
    std::vector<Design> out;
    // Relies on the type constants being consecutive; those from kLowShelf to kHighShelf get a
    // gain of -9, the others 0.
    for (int type = kLowPass; type <= kAllPass; ++type)
        for (const double f : {20.0, 150.0, 1000.0, 7000.0, 0.45 * kRate})
            for (const double q : {0.3, 0.7071067690849304, 2.0, 10.0})
                out.push_back({"type " + std::to_string(type) + ", " + std::to_string(f) + " Hz, Q " + std::to_string(q),
                               designBiquad(type, kRate, f, q, type >= kLowShelf && type <= kHighShelf ? -9.0 : 0.0)});
    for (const float cutoff : {20.0f, 950.0f, 5000.0f}) {
        BiquadCoefficients sections[6];
        designInverseChebyshevHighPass(6, sections, float(kRate), cutoff, 55.0f);
        for (int k = 0; k < 6; ++k)
            out.push_back({"high-pass at " + std::to_string(cutoff) + " Hz, section " + std::to_string(k), sections[k]});
    }
    return out;
}

// Evaluates the difference equation on the last two inputs and outputs, with a0 taken as 1: y[0]
// is b0 and y[1] is b1 - a1 * b0.
std::vector<double> directFormImpulse(const BiquadCoefficients& c, int n)
{
    std::vector<double> y(static_cast<size_t>(n));
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (int i = 0; i < n; ++i) {
        const double x = i == 0 ? 1.0 : 0.0;
        const double out = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        // The older values move first, or x2 and y2 would take the newest sample.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = out;
        y[size_t(i)] = out;
    }
    return y;
}

} // namespace

TEST(StateVariableSection, FiltersAsTheBiquadItWasConvertedFrom)
{
    constexpr int n = 4096;
    for (const Design& d : designs()) {
        const std::vector<double> expected = directFormImpulse(d.section, n);
        double peak = 0.0;
        for (const double v : expected)
            peak = std::max(peak, std::fabs(v));
        const SvfCoefficients c = svfFromBiquad(d.section);
        SvfState state;
        double worst = 0.0;
        for (int i = 0; i < n; ++i)
            worst = std::max(worst, std::fabs(svfStep(c, state, i == 0 ? 1.0 : 0.0) - expected[size_t(i)]));
        // The bound scales with the peak because a low-pass at 20 Hz answers an impulse far more
        // weakly than a high-pass does.
        EXPECT_LE(worst, 1e-9 * peak) << d.name;
    }
}

TEST(StateVariableSection, AllPassConvertsToItsPrewarpedGainDampingAndWeights)
{
    for (const double f : {20.0, 440.0, 5000.0, 0.45 * kRate})
        for (const double q : {0.3, 0.7071067690849304, 1.0, 10.0}) {
            const BiquadCoefficients design = designBiquad(kAllPass, kRate, f, q, 0.0);
            const SvfCoefficients c = svfFromBiquad(design);
            const double R = 1.0 / (2.0 * q);
            // 1 + a1 + a2 is about g²: at low frequencies the design's own rounding of a1 and
            // a2 (an ulp each) is that much larger relative to it, and R and cBP carry it.
            const double tolerance = std::max(1e-12, 4.0 * std::numeric_limits<double>::epsilon() /
                                                         (1.0 + design.a1 + design.a2));
            EXPECT_NEAR(c.g, std::tan(std::numbers::pi * f / kRate), 1e-12) << f << " " << q;
            EXPECT_NEAR(c.R, R, tolerance) << f << " " << q;
            EXPECT_NEAR(c.cHP, 1.0, 1e-12) << f << " " << q;
            // An error in R arrives doubled here. For Q 0.3, R is about 1.667 and cBP about
            // -3.333.
            EXPECT_NEAR(c.cBP, -2.0 * R, 2.0 * tolerance) << f << " " << q;
            EXPECT_NEAR(c.cLP, 1.0, 1e-12) << f << " " << q;
        }
}

TEST(StateVariableSection, SectionsTheFormCannotHoldPassTheSignal)
{
    // A pole at exactly 0 Hz: 1 + a1 + a2 = 0.
    BiquadCoefficients atZero;
    // The denominator z² - 1.5z + 0.5 is (z - 1)(z - 0.5), and both coefficients are exact in
    // binary, so the sum is exactly 0.
    atZero.a1 = -1.5;
    atZero.a2 = 0.5;
    BiquadCoefficients notFinite;
    notFinite.b0 = NAN;
    for (const BiquadCoefficients& section : {atZero, notFinite}) {
        const SvfCoefficients c = svfFromBiquad(section);
        SvfState state;
        // The closing 0.0 shows that no earlier sample lingers in the output; a NaN result would
        // fail too.
        for (const double x : {1.0, -0.5, 0.25, 0.0})
            EXPECT_NEAR(svfStep(c, state, x), x, 1e-15);
    }
}
