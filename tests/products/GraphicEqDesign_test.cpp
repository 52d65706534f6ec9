// The graphic equaliser's filter-bank design against a reference written here from the
// formulas: the matched peaking section in long double, responses by direct complex
// evaluation and the interaction matrix inverted by Gauss–Jordan elimination.
#include "products/graphiceq/GraphicEqDesign.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace corvid::graphiceq {
namespace {

using Real = long double;
using Complex = std::complex<Real>;

// Checks the filter bank against an independent calculation in long double. The reference designs
// a peaking section, measures it by evaluating its transfer function on the unit circle, and
// inverts the matrix of how strongly each band acts at every centre. The design under test runs in
// a fixed order: prepare for a rate, correct the target gains with that inverse, then turn the
// corrected gains into sections. The later tests cover the end result, measured as the sum of all
// sections in decibels, and the cache that holds the matrix.
struct Section
{
    Real b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// Matches the poles to those of the analogue filter, then chooses the zeros so that the squared
// magnitude is 1 at zero frequency, equals the wanted gain at f and has its peak there.
Section referencePeak(Real fs, Real f, Real q, Real gainDb)
{
    const Real A = std::pow(Real(10), gainDb / 40);
    // The squared linear gain: at 40 dB A is 10 and G2 is 10000, the square of a gain of 100.
    const Real G2 = A * A * A * A;
    const Real zeta = 1 / (2 * q * A);
    const Real w0 = 2 * std::acos(Real(-1)) * f / fs;
    Section s;
    // Below 1 the poles are a complex pair; from 1 upwards, for low q * A as in deep cuts, they
    // are two real ones and the cosine form no longer applies.
    if (zeta < 1) {
        s.a1 = -2 * std::exp(-zeta * w0) * std::cos(std::sqrt(1 - zeta * zeta) * w0);
        s.a2 = std::exp(-2 * zeta * w0);
    } else {
        const Real r = std::sqrt(zeta * zeta - 1);
        s.a1 = -(std::exp((-zeta + r) * w0) + std::exp((-zeta - r) * w0));
        s.a2 = std::exp(-2 * zeta * w0);
    }
    const Real phi1 = std::pow(std::sin(w0 / 2), 2), phi0 = 1 - phi1;
    // A0 and A1 are the squared denominator at zero frequency and at half the rate. With A2 they
    // give it at any frequency as A0 * phi0 + A1 * phi1 + A2 * 4 * phi0 * phi1.
    const Real A0 = std::pow(1 + s.a1 + s.a2, 2), A1 = std::pow(1 - s.a1 + s.a2, 2), A2 = -4 * s.a2;
    const Real R1 = (A0 * phi0 + A1 * phi1 + A2 * 4 * phi0 * phi1) * G2;
    // The derivative of that expression by phi1, times the gain. Giving the numerator the same
    // slope makes the response level at f, so the peak sits exactly there.
    const Real R2 = (A1 - A0 + 4 * (phi0 - phi1) * A2) * G2;
    const Real B0 = A0;
    // Solves the two conditions, value R1 and slope R2 at f, for the numerator's terms once B0 is
    // fixed.
    const Real B2 = (R1 - R2 * phi1 - B0) / (4 * phi1 * phi1);
    const Real B1 = R2 + B0 + 4 * (phi1 - phi0) * B2;
    // The roots of B0 and B1 are b0 + b1 + b2 and b0 - b1 + b2, so W is b0 + b2. The limits at
    // zero keep a negative value from turning into a NaN.
    const Real W = (std::sqrt(B0) + std::sqrt(std::max(B1, Real(0)))) / 2;
    s.b0 = (W + std::sqrt(std::max(W * W + B2, Real(0)))) / 2;
    s.b1 = (std::sqrt(B0) - std::sqrt(std::max(B1, Real(0)))) / 2;
    s.b2 = -B2 / (4 * s.b0);
    return s;
}

// A template, so that the reference section and the product's coefficients go through the same
// measurement. Numerator and denominator are both multiplied by z squared, which leaves their
// ratio unchanged, and the leading denominator coefficient is taken as 1.
template <typename S>
Real responseDb(const S& s, Real f, Real fs)
{
    const Real w = 2 * std::acos(Real(-1)) * f / fs;
    const Complex z1 = std::polar(Real(1), w), z2 = std::polar(Real(1), 2 * w);
    const Complex n = Real(s.b0) * z2 + Real(s.b1) * z1 + Real(s.b2);
    const Complex d = z2 + Real(s.a1) * z1 + Real(s.a2);
    return 20 * std::log10(std::abs(n / d));
}

// The designed cascade of one channel measured at every band centre below the band count.
std::vector<Real> cascadeAtCentres(const std::array<BiquadCoefficients, kBands>& sections, int bands, float fs)
{
    std::vector<Real> out;
    for (int j = 0; j < bands; ++j) {
        Real sum = 0;
        // Sections in series multiply their magnitudes, so their decibels add.
        for (int k = 0; k < bands; ++k)
            sum += responseDb(sections[static_cast<size_t>(k)], graphicEqBandFrequency(j), fs);
        out.push_back(sum);
    }
    return out;
}

// Reduces a row-major n by n matrix to the identity and applies the same row operations to an
// identity matrix, which ends as the inverse. The input must be invertible. It is taken by value,
// since the reduction overwrites it.
std::vector<Real> gaussJordanInverse(std::vector<Real> a, int n)
{
    std::vector<Real> inv(static_cast<size_t>(n * n), 0);
    for (int i = 0; i < n; ++i)
        inv[static_cast<size_t>(i * n + i)] = 1;
    for (int c = 0; c < n; ++c) {
        // Picks the largest remaining entry of the column as pivot, which avoids dividing by zero
        // or by a tiny number and limits rounding errors.
        int pivot = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(a[static_cast<size_t>(r * n + c)]) > std::fabs(a[static_cast<size_t>(pivot * n + c)]))
                pivot = r;
        for (int k = 0; k < n; ++k) {
            std::swap(a[static_cast<size_t>(c * n + k)], a[static_cast<size_t>(pivot * n + k)]);
            std::swap(inv[static_cast<size_t>(c * n + k)], inv[static_cast<size_t>(pivot * n + k)]);
        }
        // Copied first, because the loop overwrites this entry at k == c while later columns still
        // need the divisor. The factor m below is held for the same reason.
        const Real p = a[static_cast<size_t>(c * n + c)];
        for (int k = 0; k < n; ++k) {
            a[static_cast<size_t>(c * n + k)] /= p;
            inv[static_cast<size_t>(c * n + k)] /= p;
        }
        for (int r = 0; r < n; ++r) {
            if (r == c)
                continue;
            const Real m = a[static_cast<size_t>(r * n + c)];
            for (int k = 0; k < n; ++k) {
                a[static_cast<size_t>(r * n + k)] -= m * a[static_cast<size_t>(c * n + k)];
                inv[static_cast<size_t>(r * n + k)] -= m * inv[static_cast<size_t>(c * n + k)];
            }
        }
    }
    return inv;
}

// Row j is the centre measured, column i the band that acts there. Each band is probed at 40 dB
// and its response divided by 40, so the diagonal is 1 and the entries are decibels heard per
// decibel set. The inverse turns wanted decibels into the gains to set.
std::vector<Real> referenceInverse(int n, float fs)
{
    std::vector<Real> m(static_cast<size_t>(n * n));
    for (int i = 0; i < n; ++i) {
        const Section s = referencePeak(fs, graphicEqBandFrequency(i), kBandQ, 40);
        for (int j = 0; j < n; ++j)
            m[static_cast<size_t>(j * n + i)] = responseDb(s, graphicEqBandFrequency(j), fs) / 40;
    }
    return gaussJordanInverse(m, n);
}

struct Designed
{
    std::array<double, kBands> corrected{};
    std::array<BiquadCoefficients, kBands> sections{};
};

// Correction needs the matrix from prepare, and the sections are built from the corrected gains,
// not from the targets.
Designed design(float fs, const std::array<float, kBands>& targets)
{
    GraphicEqFilterDesign d;
    d.prepare(fs);
    Designed out;
    d.correctGains(out.corrected.data(), targets.data());
    d.designSections(out.sections.data(), out.corrected.data(), 1.0);
    return out;
}

TEST(GraphicEqDesign, BandCentres)
{
    struct Case
    {
        int band;
        float hz;
    };
    // Centres are 1000 * 2^((band - 17) / 3) Hz, so band 26 is three octaves up at 8000.
    for (const Case c : {Case{0, 19.686262f}, Case{17, 999.99988f}, Case{26, 8000.0f}, Case{29, 16000.0f},
                         Case{30, 20158.738f}}) {
        SCOPED_TRACE(c.band);
        EXPECT_FLOAT_EQ(graphicEqBandFrequency(c.band), c.hz);
    }
    for (int band = 0; band < kBands; ++band)
        EXPECT_NEAR(frequencyToBandPosition(graphicEqBandFrequency(band)), static_cast<float>(band), 2e-5f) << band;
    EXPECT_FLOAT_EQ(bandPositionToFrequency(17.5f), 1000.0f * std::exp2(0.5f / 3.0f));
}

TEST(GraphicEqDesign, BandCountFollowsHalfTheRate)
{
    struct Case
    {
        float rate;
        int bands;
    };
    // A band counts only if its centre lies below half the rate. At 32000 band 29 sits exactly on
    // 16000 and drops out, leaving 29; at 16000 band 26 falls on 8000, leaving 26. Rates of zero
    // or less give no bands and a design that is not ready.
    for (const Case c : {Case{96000, 31}, Case{48000, 31}, Case{44100, 31}, Case{32000, 29}, Case{24000, 28},
                         Case{22050, 28}, Case{16000, 26}, Case{11025, 25}, Case{8000, 23}, Case{0, 0}, Case{-1, 0}}) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(graphicEqBandCount(c.rate), c.bands);
        GraphicEqFilterDesign d;
        d.prepare(c.rate);
        EXPECT_EQ(d.getBandCount(), c.bands);
        EXPECT_EQ(d.isReady(), c.bands > 0);
    }
}

TEST(GraphicEqDesign, SectionsAreTheMatchedPeakOfTheFormulas)
{
    struct Case
    {
        double fs, f, gain;
    };
    for (const Case c : {Case{44100, 1000, 12}, Case{48000, 19.686262, -16}, Case{44100, 20158.738, 16},
                         Case{96000, 8000, 40}, Case{32000, 100, -30.5}, Case{8000, 3000, 3}}) {
        SCOPED_TRACE(testing::Message() << c.fs << " " << c.f << " " << c.gain);
        const BiquadCoefficients ours = graphicEqSection(c.fs, c.f, c.gain);
        const Section ref = referencePeak(c.fs, c.f, kBandQ, c.gain);
        EXPECT_NEAR(ours.a1, static_cast<double>(ref.a1), 1e-12);
        EXPECT_NEAR(ours.a2, static_cast<double>(ref.a2), 1e-12);
        // The tolerance grows with the coefficient, because a 40 dB boost makes the numerator
        // large; for b1 and b2 it never falls below 1e-9.
        EXPECT_NEAR(ours.b0, static_cast<double>(ref.b0), 1e-9 * std::fabs(static_cast<double>(ref.b0)));
        EXPECT_NEAR(ours.b1, static_cast<double>(ref.b1), 1e-9 * std::max(1.0, std::fabs(static_cast<double>(ref.b1))));
        EXPECT_NEAR(ours.b2, static_cast<double>(ref.b2), 1e-9 * std::max(1.0, std::fabs(static_cast<double>(ref.b2))));
        EXPECT_NEAR(static_cast<double>(responseDb(ours, c.f, c.fs)), c.gain, 1e-6);
    }
    // Zero gain has to give an exact pass-through. The general formulas would leave poles and
    // zeros that merely cancel, so equality is tested here without a tolerance.
    const BiquadCoefficients unity = graphicEqSection(44100, 1000, 0);
    EXPECT_EQ(unity.b0, 1.0);
    EXPECT_EQ(unity.b1, 0.0);
    EXPECT_EQ(unity.b2, 0.0);
    EXPECT_EQ(unity.a1, 0.0);
    EXPECT_EQ(unity.a2, 0.0);
}

TEST(GraphicEqDesign, MatrixIsTheInverseOfTheInteraction)
{
    // These rates use 31, 29 and 23 bands, so smaller matrices are covered as well as the full
    // one.
    for (float fs : {44100.0f, 32000.0f, 8000.0f}) {
        SCOPED_TRACE(fs);
        const int n = graphicEqBandCount(fs);
        const std::vector<double> ours = buildCorrectionMatrix(n, fs);
        const std::vector<Real> ref = referenceInverse(n, fs);
        ASSERT_EQ(ours.size(), ref.size());
        for (size_t i = 0; i < ours.size(); ++i)
            ASSERT_NEAR(ours[i], static_cast<double>(ref[i]), 1e-6 * (1.0 + std::fabs(static_cast<double>(ref[i]))))
                << i;
    }
}

TEST(GraphicEqDesign, OneBandMeetsItsTargetAtEveryCentre)
{
    std::array<float, kBands> targets{};
    targets[15] = 12.0f;
    const Designed d = design(48000.0f, targets);
    const std::vector<Real> measured = cascadeAtCentres(d.sections, kBands, 48000.0f);
    for (int j = 0; j < kBands; ++j)
        EXPECT_NEAR(static_cast<double>(measured[static_cast<size_t>(j)]), targets[static_cast<size_t>(j)], 0.01) << j;
    // Neighbouring bands overlap, so band 15 is set well above its 12 dB while bands 14 and 16 are
    // cut to bring their own centres back to 0.
    EXPECT_NEAR(d.corrected[15], 20.49, 0.05);
    EXPECT_NEAR(d.corrected[14], -8.37, 0.05);
    EXPECT_NEAR(d.corrected[16], -8.37, 0.05);
}

TEST(GraphicEqDesign, CurvesAreMetWithinTheirTolerance)
{
    // The matrix treats a band's effect on its neighbours as proportional to its gain, as measured
    // at 40 dB. Real sections follow that only approximately, so the curves are met within a
    // tolerance and the alternating one, with its 32 dB steps, is allowed the most.
    struct Case
    {
        const char* name;
        float rate;
        double tolerance;
        std::array<float, kBands> targets;
    };
    std::vector<Case> cases;
    Case flat{"all +16", 44100.0f, 0.02, {}};
    flat.targets.fill(16.0f);
    cases.push_back(flat);
    Case alternating{"alternating", 48000.0f, 0.2, {}};
    for (int i = 0; i < kBands; ++i)
        alternating.targets[static_cast<size_t>(i)] = i % 2 == 0 ? 16.0f : -16.0f;
    cases.push_back(alternating);
    // The fixed seed repeats the same generator sequence in every run.
    std::mt19937 random(121);
    std::uniform_real_distribution<float> gain(-16.0f, 16.0f);
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        Case r{"random", rate, 0.01, {}};
        for (float& t : r.targets)
            t = gain(random);
        cases.push_back(r);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " at " << c.rate);
        const Designed d = design(c.rate, c.targets);
        const std::vector<Real> measured = cascadeAtCentres(d.sections, kBands, c.rate);
        for (int j = 0; j < kBands; ++j)
            EXPECT_NEAR(static_cast<double>(measured[static_cast<size_t>(j)]), c.targets[static_cast<size_t>(j)],
                        c.tolerance)
                << j;
    }
}

TEST(GraphicEqDesign, BandsAboveTheCountStayFlat)
{
    std::array<float, kBands> targets{};
    targets.fill(6.0f);
    const Designed d = design(32000.0f, targets);
    // At 32000 Hz the count is 29, so indices 29 and 30 are beyond it and must be exactly zero
    // although their targets are 6 dB.
    EXPECT_EQ(d.corrected[29], 0.0);
    EXPECT_EQ(d.corrected[30], 0.0);
    EXPECT_NE(d.corrected[28], 0.0);
    const std::vector<Real> measured = cascadeAtCentres(d.sections, 29, 32000.0f);
    for (int j = 0; j < 29; ++j)
        EXPECT_NEAR(static_cast<double>(measured[static_cast<size_t>(j)]), 6.0, 0.02) << j;

    GraphicEqFilterDesign unprepared;
    std::array<double, kBands> corrected{};
    // Filled with ones so that the zeros found below must have been written by correctGains, which
    // clears all 31 entries when no rate is prepared.
    corrected.fill(1.0);
    unprepared.correctGains(corrected.data(), targets.data());
    for (double g : corrected)
        EXPECT_EQ(g, 0.0);
}

TEST(GraphicEqDesign, CacheBuildsOncePerRateChangeAndMatchesAFreshBuild)
{
    // A rate no other test asks for first, so the count below is this test's own.
    const int64_t before = correctionMatrixBuilds();
    GraphicEqFilterDesign a, b, c, d;
    a.prepare(44100.0f);
    b.prepare(44100.0f);
    // The cache holds one rate at a time: 48000 replaces 44100, so the next line has to build
    // 44100 again, while b above could reuse it.
    c.prepare(48000.0f);
    d.prepare(44100.0f);
    // Taken before the direct builds below, so that they cannot affect the number.
    const int64_t builds = correctionMatrixBuilds() - before;
    EXPECT_LE(builds, 3);
    EXPECT_GE(builds, 2); // the first may find 44.1 kHz cached by an earlier test
    EXPECT_EQ(getCorrectionMatrix(31, 44100.0f), buildCorrectionMatrix(31, 44100.0f));
    EXPECT_EQ(getCorrectionMatrix(31, 48000.0f), buildCorrectionMatrix(31, 48000.0f));

    std::array<float, kBands> targets{};
    targets[3] = -7.5f;
    targets[20] = 9.0f;
    std::array<double, kBands> fromA{}, fromD{};
    a.correctGains(fromA.data(), targets.data());
    d.correctGains(fromD.data(), targets.data());
    // Design a was prepared before 48000 replaced its matrix in the cache, yet it must still
    // correct exactly like the newly prepared d.
    EXPECT_EQ(fromA, fromD);
}

TEST(GraphicEqDesign, CacheCountsEveryRateChange)
{
    GraphicEqFilterDesign d;
    // Puts a different rate in the cache first, so that 44100 is certain to be missing when the
    // count starts.
    d.prepare(22050.0f);
    const int64_t before = correctionMatrixBuilds();
    d.prepare(44100.0f);
    d.prepare(48000.0f);
    d.prepare(44100.0f);
    // Returning to 44100 costs a third build; a cache that kept both rates would count 2.
    EXPECT_EQ(correctionMatrixBuilds() - before, 3);
}

} // namespace
} // namespace corvid::graphiceq
