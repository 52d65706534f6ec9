/*
 * Checks filter design functions against closed formulas worked out independently of them. A test
 * picks a sample rate, frequency, Q and gain, lets a design function produce one or more
 * BiquadCoefficients, and evaluates these with biquadResponse at probe frequencies. The expected
 * value comes from an analog transfer function evaluated at the frequency that warped() returns.
 * Since most tests lean on biquadResponse, one test checks that function itself by running a sine
 * through the difference equation. Other tests cover clamping, degenerate arguments, extreme
 * coefficients and calls that ask for no sections.
 */
#include "engine/core/dsp/FilterDesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using namespace corvid;
using Complex = std::complex<double>;

namespace {

constexpr double kPi = 3.141592653589793;

// The designs are the bilinear transforms of analog prototypes, so the digital
// response at f equals the prototype's at s = jΩ with Ω = tan(πf/fs)/tan(πf0/fs)
// exactly; what remains is double rounding amplified by the pole radius (poles
// at most ~1e-3 from the unit circle here), far below this bound.
constexpr double kTolerance = 1e-9;

// Maps a digital frequency to the analog one normalised to f0: 0 at DC, 1 at f0, and growing
// without bound towards fs/2. With fs = 48000 and f0 = 12000, f = 6000 gives tan(π/8)/tan(π/4) ≈
// 0.414.
double warped(double f, double f0, double fs)
{
    return std::tan(kPi * f / fs) / std::tan(kPi * f0 / fs);
}

// Sections run in series, so their complex responses multiply; a count of 0 gives 1, a plain wire.
Complex cascadeResponse(const BiquadCoefficients* sections, int count, double f, double fs)
{
    Complex h = 1.0;
    for (int i = 0; i < count; ++i)
        h *= biquadResponse(sections[i], f, fs);
    return h;
}

// The roots of z² + a1·z + a2 lie strictly inside the unit circle exactly when both conditions
// hold. A double pole at 0.9 has a1 = -1.8 and a2 = 0.81, and passes narrowly with 1.8 < 1.81. NaN
// coefficients fail, because comparisons with NaN are false.
bool isStable(const BiquadCoefficients& c)
{
    return std::fabs(c.a2) < 1.0 && std::fabs(c.a1) < 1.0 + c.a2;
}

// Compares exactly, without a tolerance, so it suits cases where both sides must come from the
// same effective inputs or be fixed constants.
void expectSameSection(const BiquadCoefficients& a, const BiquadCoefficients& b)
{
    EXPECT_EQ(a.b0, b.b0);
    EXPECT_EQ(a.b1, b.b1);
    EXPECT_EQ(a.b2, b.b2);
    EXPECT_EQ(a.a1, b.a1);
    EXPECT_EQ(a.a2, b.a2);
}

// Analog prototypes of the eight section types (s normalised to the centre or corner).
Complex prototype(int type, Complex s, double q, double gainDb)
{
    // This is the square root of the linear gain, hence 40 and not 20. At the peak's centre s = j,
    // so s² + 1 vanishes and (a/q)/(1/(a·q)) = a² is left: for 6 dB, a ≈ 1.41 and a² ≈ 2.0.
    const double a = std::pow(10.0, gainDb / 40.0);
    const double ra = std::sqrt(a);
    const Complex den = s * s + s / q + 1.0;
    switch (type) {
    case kLowPass: return 1.0 / den;
    case kBandPass: return s / den;
    case kHighPass: return s * s / den;
    case kNotch: return (s * s + 1.0) / den;
    case kLowShelf: return a * (s * s + ra / q * s + a) / (a * s * s + ra / q * s + 1.0);
    case kPeak: return (s * s + s * a / q + 1.0) / (s * s + s / (a * q) + 1.0);
    case kHighShelf: return a * (a * s * s + ra / q * s + 1.0) / (s * s + ra / q * s + a);
    case kAllPass: return (s * s - s / q + 1.0) / den;
    }
    return 1.0;
}

struct BiquadCase
{
    double fs, f0, q, gainDb;
};

// The last case puts f0 at about 0.454 of the rate, close to the clamp at 0.49 but still below it,
// so the prototype comparison remains valid.
const BiquadCase kBiquadCases[] = {
    {48000, 1000, 0.7071, 6}, {44100, 100, 4.0, -12}, {96000, 15000, 0.3, 18}, {44100, 20000, 1.2, -3},
};
// The highest probe stays below 22050, half of the lowest rate used with this list; beyond that
// point the tangent in warped() changes sign.
const double kProbeFrequencies[] = {10, 90, 100, 700, 1000, 1400, 5000, 15000, 20000, 21000};

} // namespace

TEST(FilterDesign, BiquadMatchesAnalogPrototypeForEveryType)
{
    for (int type = 0; type <= 7; ++type) {
        for (const auto& c : kBiquadCases) {
            const auto section = designBiquad(type, c.fs, c.f0, c.q, c.gainDb);
            EXPECT_TRUE(isStable(section)) << type;
            for (double f : kProbeFrequencies) {
                const Complex expected = prototype(type, Complex(0.0, warped(f, c.f0, c.fs)), c.q, c.gainDb);
                const Complex got = biquadResponse(section, f, c.fs);
                // The bound is relative for responses above 1 and absolute below. An 18 dB peak
                // reaches about 7.9 and gets 7.9e-9, while the near-zero values in a notch or stop
                // band are not held to a relative error they cannot meet.
                EXPECT_LT(std::abs(got - expected), kTolerance * std::max(1.0, std::abs(expected)))
                    << "type " << type << " f0 " << c.f0 << " f " << f;
            }
        }
    }
}

// The limit here is 23520 Hz. At 24000 Hz the tangent of the bilinear transform reaches its pole,
// so requests above the limit must give bit-identical coefficients to the limit itself.
TEST(FilterDesign, BiquadFrequencyIsClampedToFortyNinePercentOfTheRate)
{
    for (int type = 0; type <= 7; ++type) {
        const auto atLimit = designBiquad(type, 48000, 0.49 * 48000, 1.0, 6);
        expectSameSection(designBiquad(type, 48000, 0.49 * 48000 + 1, 1.0, 6), atLimit);
        expectSameSection(designBiquad(type, 48000, 24000, 1.0, 6), atLimit);
        expectSameSection(designBiquad(type, 48000, 1e9, 1.0, 6), atLimit);
    }
}

// -1 and 8 sit directly outside the valid range 0 to 7, so an off-by-one in the range check would
// show.
TEST(FilterDesign, UnknownTypeGivesIdentitySection)
{
    for (int type : {-1, 8, 1000}) {
        const auto s = designBiquad(type, 48000, 1000, 1.0, 6);
        expectSameSection(s, BiquadCoefficients{1, 0, 0, 0, 0});
    }
}

// Zero or negative Q and frequency must still yield usable poles, while a NaN frequency or a zero
// rate falls back to the default section. isStable also rejects NaN, so a division by zero that
// reaches the denominator coefficients is caught.
TEST(FilterDesign, DegenerateArgumentsStillGiveStableSections)
{
    const double qs[] = {0.0, -1.0};
    const double fs[] = {0.0, -100.0};
    for (int type = 0; type <= 7; ++type) {
        for (double q : qs)
            EXPECT_TRUE(isStable(designBiquad(type, 48000, 1000, q, 6))) << type << " q " << q;
        for (double f : fs)
            EXPECT_TRUE(isStable(designBiquad(type, 48000, f, 1.0, 6))) << type << " f " << f;
        expectSameSection(designBiquad(type, 48000, NAN, 1.0, 6), BiquadCoefficients{});
        expectSameSection(designBiquad(type, 0.0, 1000, 1.0, 6), BiquadCoefficients{});
    }
}

// The complex response must describe what the difference equation does: after
// the transient has died away (pole radius ≤ 0.95 here, so 0.95^2000 ≈ 1e-45)
// a sine comes out scaled and shifted by exactly that value.
TEST(FilterDesign, ResponseMatchesTheDifferenceEquation)
{
    const double fs = 48000;
    const struct
    {
        int type;
        double f0, q, gainDb, probe;
    } cases[] = {{kLowPass, 2000, 0.8, 0, 3000}, {kPeak, 1000, 2.0, 9, 1200}, {kHighShelf, 5000, 0.7, -6, 9600}};
    for (const auto& c : cases) {
        const auto s = designBiquad(c.type, fs, c.f0, c.q, c.gainDb);
        const double w = 2.0 * kPi * c.probe / fs;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        Complex measured = 0.0;
        // Despite its name, periods counts samples: four cycles, for example 4 · 16 = 64 at 3000
        // Hz. The probes divide the rate evenly, which makes the cycles whole; otherwise the
        // double-frequency term in the sum below would not cancel.
        const int settle = 2000, periods = 4 * int(fs / c.probe); // a whole number of cycles
        for (int n = 0; n < settle + periods; ++n) {
            const double x = std::cos(w * n);
            const double y = s.b0 * x + s.b1 * x1 + s.b2 * x2 - s.a1 * y1 - s.a2 * y2;
            // The order matters: the older sample must take the previous value before that one is
            // overwritten.
            x2 = x1, x1 = x, y2 = y1, y1 = y;
            if (n >= settle)
                measured += y * std::exp(Complex(0.0, -w * n));
        }
        // The output is |H|·cos(wn + φ). Multiplied by e^(-jwn) and averaged over whole cycles it
        // leaves H/2, so dividing by the sample count needs the extra factor 2.
        measured *= 2.0 / periods;
        EXPECT_LT(std::abs(measured - biquadResponse(s, c.probe, fs)), 1e-9) << c.type;
    }
}

// Squaring a denominator of this size would give 1e600, beyond the range of double, although the
// quotient is moderate. The huge factors cancel and leave roughly (z² + z + 1)/(z + 1). The
// reference is the same fraction multiplied through by z² and evaluated in long double.
TEST(FilterDesign, ResponseDoesNotOverflowWithHugeCoefficients)
{
    const BiquadCoefficients s{1e300, 1e300, 1e300, 1e300, 1e300};
    for (double f : {100.0, 5000.0, 20000.0}) {
        const long double w = 2.0L * 3.14159265358979323846L * f / 48000.0L;
        const std::complex<long double> z(std::cos(w), std::sin(w));
        const std::complex<long double> big = 1e300L;
        const auto expected = big * (z * z + z + 1.0L) / (z * z + big * z + big);
        const Complex got = biquadResponse(s, f, 48000);
        ASSERT_TRUE(std::isfinite(got.real()) && std::isfinite(got.imag()));
        // The tolerance is scaled by the magnitude of the whole value, since the real or imaginary
        // part alone may be close to zero.
        EXPECT_NEAR(got.real(), double(expected.real()), 1e-12 * std::abs(Complex(expected.real(), expected.imag())));
        EXPECT_NEAR(got.imag(), double(expected.imag()), 1e-12 * std::abs(Complex(expected.real(), expected.imag())));
    }
}

// The plain gains of 1e-200 and 1e200 have squares outside the range of double: the first must
// come out as 0 and the second as infinity, just as std::norm gives them.
TEST(FilterDesign, PowerAtAnAngleIsTheSquaredMagnitudeOfTheResponse)
{
    const std::vector<BiquadCoefficients> sections = {
        designBiquad(kPeak, 48000, 1000, 2, 9),
        designBiquad(kNotch, 48000, 1000, 30, 0),
        designBiquad(kHighPass, 48000, 3000, 0.707, 0),
        {1e300, 1e300, 1e300, 1e300, 1e300},
        {1e-200, 0, 0, 0, 0},
        {1e200, 0, 0, 0, 0},
        {0, 0, 0, 0, 0},
    };
    for (const auto& s : sections) {
        for (double f : {20.0, 999.0, 1000.0, 5000.0, 20000.0}) {
            const double w = 2.0 * kPi * f / 48000.0;
            const double expected = std::norm(biquadResponse(s, f, 48000));
            const double got = biquadPowerAt(s, std::cos(w), std::sin(w));
            // Finiteness is compared first, because the difference of two infinities is NaN and
            // could not pass the check below. For an expected 0 the relative tolerance is also 0,
            // so the match must then be exact.
            EXPECT_EQ(std::isfinite(got), std::isfinite(expected)) << f;
            if (std::isfinite(expected))
                EXPECT_NEAR(got, expected, 1e-12 * expected) << f;
        }
    }
}

TEST(FilterDesign, FirstOrderSectionsMatchTheirPrototypes)
{
    const double fs = 44100, f0 = 800, gain = 3.0;
    // k is the prewarped bilinear factor in s = k·(1 - z⁻¹)/(1 + z⁻¹). On the unit circle this
    // turns into j·warped(f, f0, fs), the argument handed to the prototypes below.
    const double k = 1.0 / std::tan(kPi * f0 / fs);
    const double root = std::sqrt(gain);
    // Gain is linear here, not in dB. The low shelf gives r/(1/r) = r² = 3 at s = 0 and 1 at
    // infinity, and the high shelf the reverse, so the prototypes need the square root.
    const struct
    {
        int type;
        Complex (*h)(Complex, double);
    } cases[] = {
        {kLowPass, [](Complex s, double) { return 1.0 / (s + 1.0); }},
        {kHighPass, [](Complex s, double) { return s / (s + 1.0); }},
        {kLowShelf, [](Complex s, double r) { return (s + r) / (s + 1.0 / r); }},
        {kHighShelf, [](Complex s, double r) { return r * r * (s + 1.0 / r) / (s + r); }},
    };
    for (const auto& c : cases) {
        BiquadCoefficients s;
        designFirstOrder(s, c.type, k, gain);
        EXPECT_EQ(s.b2, 0.0);
        EXPECT_EQ(s.a2, 0.0);
        for (double f : kProbeFrequencies) {
            const Complex expected = c.h(Complex(0.0, warped(f, f0, fs)), root);
            EXPECT_LT(std::abs(biquadResponse(s, f, fs) - expected), kTolerance * std::max(1.0, std::abs(expected)))
                << c.type << " " << f;
        }
    }
    // These types have no first-order form. The section is filled with 2 to 6 beforehand, so a
    // field the function left unwritten would differ from the default.
    for (int type : {int(kBandPass), int(kNotch), int(kPeak), int(kAllPass), 9}) {
        BiquadCoefficients s{2, 3, 4, 5, 6};
        designFirstOrder(s, type, k, gain);
        expectSameSection(s, BiquadCoefficients{});
    }
}

TEST(FilterDesign, ButterworthCascadesHaveTheButterworthMagnitude)
{
    const double fs = 48000, f0 = 2500;
    BiquadCoefficients s[8];
    for (int order = 1; order <= 9; ++order) {
        for (int type : {int(kLowPass), int(kHighPass)}) {
            // An odd order needs one first-order section besides its biquads, so order 5 takes 3
            // sections and order 9 takes 5. The Q passed is 1/√2 because order 2 uses the given Q,
            // and only this value makes that order a Butterworth filter.
            const int n = designFilterCascade(type, order, s, fs, f0, 0.7071067811865476, 0);
            EXPECT_EQ(n, (order + 1) / 2);
            for (double f : kProbeFrequencies) {
                const double w2n = std::pow(warped(f, f0, fs), 2 * order);
                const double expected = type == kLowPass ? 1.0 / (1.0 + w2n) : w2n / (1.0 + w2n);
                EXPECT_NEAR(std::norm(cascadeResponse(s, n, f, fs)), expected, kTolerance)
                    << "order " << order << " type " << type << " f " << f;
            }
        }
    }
}

TEST(FilterDesign, SecondOrderCascadeUsesTheGivenQ)
{
    BiquadCoefficients s[2];
    for (double q : {0.5, 0.7071, 3.0}) {
        ASSERT_EQ(designFilterCascade(kLowPass, 2, s, 48000, 1000, q, 0), 1);
        const auto direct = designBiquad(kLowPass, 48000, 1000, q, 0);
        // The bound of 1e-15 leaves room for rounding in the last places only, so a Q replaced by
        // the Butterworth value would fail for 0.5 and 3.0.
        EXPECT_NEAR(s[0].b0, direct.b0, 1e-15);
        EXPECT_NEAR(s[0].a1, direct.a1, 1e-15);
        EXPECT_NEAR(s[0].a2, direct.a2, 1e-15);
    }
}

// Every shelf section shares the corner, so the cascade reaches the whole gain at
// one end, none at the other and exactly half (in dB) at the corner.
TEST(FilterDesign, ShelfCascadesSplitTheGainAcrossSections)
{
    const double fs = 48000, f0 = 600, gainDb = 9;
    BiquadCoefficients s[8];
    for (int order = 1; order <= 7; ++order) {
        for (int type : {int(kLowShelf), int(kHighShelf)}) {
            const int n = designFilterCascade(type, order, s, fs, f0, 0.7071067811865476, gainDb);
            const double low = 20 * std::log10(std::abs(cascadeResponse(s, n, 0.0, fs)));
            const double high = 20 * std::log10(std::abs(cascadeResponse(s, n, fs / 2, fs)));
            // At s = j a shelf prototype has numerator and denominator brackets of equal
            // magnitude, leaving the square root of its gain whatever the Q. Sections with a
            // common corner therefore add up to half the total dB: 4.5 of 9.
            const double corner = 20 * std::log10(std::abs(cascadeResponse(s, n, f0, fs)));
            EXPECT_NEAR(type == kLowShelf ? low : high, gainDb, 1e-9) << order;
            EXPECT_NEAR(type == kLowShelf ? high : low, 0.0, 1e-9) << order;
            EXPECT_NEAR(corner, gainDb / 2, 1e-9) << order;
        }
    }
}

// The higher-order peak: |H|² = (1 + G²·u^2N)/(1 + u^2N) with
// u = B·Ω/((1 − Ω²)·G^(1/2N)), G the linear gain and B the bandwidth from q.
TEST(FilterDesign, HigherOrderPeakHasTheClosedFormMagnitude)
{
    const double fs = 48000, f0 = 1000;
    BiquadCoefficients s[20];
    for (int order = 1; order <= 8; ++order) {
        for (double gainDb : {12.0, -9.0, 3.0}) {
            for (double q : {0.3, 0.7071, 2.0}) {
                const int n = designFilterCascade(kPeak, order, s, fs, f0, q, gainDb);
                // The band transform doubles the degree of the prototype, so order N fills N
                // biquads, unlike the low-pass and shelf cascades with about half as many.
                ASSERT_EQ(n, order);
                // Q is converted to a bandwidth through asinh. For q = 0.7071 the argument is 0.5,
                // asinh gives 0.4812, and multiplying by 2/ln 2 gives about 1.388.
                const double bandwidth = std::asinh(1.0 / (2.0 * std::sqrt(2.0) * q)) * 2.0 / std::log(2.0);
                const double g = std::pow(10.0, gainDb / 20.0);
                for (double f : {30.0, 300.0, 700.0, 990.0, 1000.0, 1010.0, 1500.0, 4000.0, 20000.0}) {
                    const double w = warped(f, f0, fs);
                    const double u = bandwidth * w / ((1.0 - w * w) * std::pow(g, 1.0 / (2 * order)));
                    const double u2n = std::pow(u * u, order);
                    // At f = f0, w is exactly 1 and u divides by zero. The infinite power would
                    // make the fraction inf/inf, so its limit g is used. Above the centre u is
                    // negative, which squaring removes.
                    const double expected = std::isinf(u2n) ? g : std::sqrt((1.0 + g * g * u2n) / (1.0 + u2n));
                    EXPECT_NEAR(std::abs(cascadeResponse(s, n, f, fs)), expected, kTolerance * expected)
                        << "order " << order << " gain " << gainDb << " q " << q << " f " << f;
                }
            }
        }
    }
}

// At 0 dB the zeros must fall on the poles in every section, not merely cancel across the cascade;
// with b0 = 1 the section then passes its input unchanged.
TEST(FilterDesign, FlatPeakCascadeHasEqualNumeratorAndDenominator)
{
    BiquadCoefficients s[9];
    for (int order : {2, 3, 6, 9}) {
        const int n = designFilterCascade(kPeak, order, s, 44100, 3000, 1.5, 0.0);
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(s[i].b0, 1.0, 1e-12);
            EXPECT_NEAR(s[i].b1, s[i].a1, 1e-12);
            EXPECT_NEAR(s[i].b2, s[i].a2, 1e-12);
        }
    }
}

// Band-stop transform of a Butterworth prototype: |H|² = 1/(1 + (BΩ/(1 − Ω²))^2N).
TEST(FilterDesign, HigherOrderNotchHasTheBandStopButterworthMagnitude)
{
    const double fs = 48000;
    BiquadCoefficients s[20];
    for (int order = 1; order <= 8; ++order) {
        for (double q : {0.2, 0.7071, 4.0}) {
            for (double f0 : {150.0, 1000.0, 12000.0}) {
                const int n = designFilterCascade(kNotch, order, s, fs, f0, q, 0);
                ASSERT_EQ(n, order);
                const double bandwidth = std::asinh(1.0 / (2.0 * std::sqrt(2.0) * q)) * 2.0 / std::log(2.0);
                for (int i = 0; i < n; ++i)
                    EXPECT_TRUE(isStable(s[i]));
                for (double f : kProbeFrequencies) {
                    const double w = warped(f, f0, fs);
                    const double x = bandwidth * w / (1.0 - w * w);
                    // No special case is needed at the centre: x is infinite there, and since it
                    // appears only in the denominator the expected power becomes 0.
                    const double expected = 1.0 / (1.0 + std::pow(x * x, order));
                    EXPECT_NEAR(std::norm(cascadeResponse(s, n, f, fs)), expected, kTolerance)
                        << "order " << order << " q " << q << " f0 " << f0 << " f " << f;
                }
                // Checked separately because the probe list holds neither 150 nor 12000, so for
                // those centres the loop above does not sample the null itself.
                EXPECT_LT(std::abs(cascadeResponse(s, n, f0, fs)), 1e-6);
            }
        }
    }
}

// The 9s act as a marker: with an order of zero or below, the return value is 0 and the caller's
// buffer must keep its content.
TEST(FilterDesign, CascadeWithoutOrderWritesNothing)
{
    BiquadCoefficients s[1] = {{9, 9, 9, 9, 9}};
    EXPECT_EQ(designFilterCascade(kLowPass, 0, s, 48000, 1000, 0.7, 0), 0);
    EXPECT_EQ(designFilterCascade(kPeak, -3, s, 48000, 1000, 0.7, 0), 0);
    EXPECT_EQ(s[0].b0, 9.0);
}

TEST(FilterDesign, MatchedPeakHitsUnityAtDcAndTheGainAtItsCentre)
{
    const double fs = 48000;
    for (double f0 : {100.0, 5000.0, 18000.0}) {
        for (double q : {0.4, 1.0, 5.0}) {
            for (double gainDb : {12.0, -9.0, 1.0}) {
                const auto s = designMatchedPeak(fs, f0, q, gainDb);
                EXPECT_TRUE(isStable(s));
                // Poles are the analog ones mapped by z = e^(s·ω0).
                const double w0 = 2 * kPi * f0 / fs;
                const double g = std::pow(10.0, gainDb / 40.0);
                const double sigma = -1.0 / (2.0 * g * q);
                // The pole formulas hold only for a complex pair, that is |sigma| < 1. With q =
                // 0.4 and -9 dB, g ≈ 0.596 and sigma ≈ -2.1: the poles are real, the square root
                // below would be NaN, and only the response checks apply.
                if (sigma * sigma < 1.0) {
                    EXPECT_NEAR(s.a2, std::exp(2.0 * sigma * w0), 1e-12);
                    EXPECT_NEAR(s.a1, -2.0 * std::exp(sigma * w0) * std::cos(std::sqrt(1.0 - sigma * sigma) * w0),
                                1e-12);
                }
                EXPECT_NEAR(std::abs(biquadResponse(s, 0.0, fs)), 1.0, 1e-9);
                const double centre = std::abs(biquadResponse(s, f0, fs));
                EXPECT_NEAR(centre, g * g, 1e-9 * g * g);
                // The extremum of the magnitude sits at the centre.
                const double near = std::abs(biquadResponse(s, f0 * 1.01, fs));
                const double below = std::abs(biquadResponse(s, f0 * 0.99, fs));
                // A boost has its maximum at the centre and a cut its minimum, so the neighbours
                // 1% to either side must lie below or above it accordingly.
                if (gainDb > 0)
                    EXPECT_TRUE(near < centre && below < centre);
                else
                    EXPECT_TRUE(near > centre && below > centre);
            }
        }
    }
}

// With unit gain sigma is -1/(2q), so these Q values cover real poles (0.3), a double pole (0.5)
// and complex pairs (1 and 8).
TEST(FilterDesign, MatchedPeakAtZeroDecibelsIsFlat)
{
    for (double q : {0.3, 0.5, 1.0, 8.0}) {
        const auto s = designMatchedPeak(44100, 2500, q, 0.0);
        EXPECT_NEAR(s.b0, 1.0, 1e-12);
        EXPECT_NEAR(s.b1, s.a1, 1e-12);
        EXPECT_NEAR(s.b2, s.a2, 1e-12);
    }
}

namespace {

// Uses the cosine form inside [-1, 1] and the hyperbolic form outside, where acos is undefined.
// Taking |x| loses the sign for odd n, which the square makes irrelevant. For n = 2 and x = 2, T
// is 2·4 - 1 = 7 and the result 49.
double chebyshevSquared(int n, double x)
{
    const double t = std::fabs(x) <= 1.0 ? std::cos(n * std::acos(x)) : std::cosh(n * std::acosh(std::fabs(x)));
    return t * t;
}

// Inverse Chebyshev: |H|² = ε²T²(1/Ω)/(1 + ε²T²(1/Ω)), 1/ε² = 10^(A/10) − 1,
// with Ω = 1 at the stop-band edge.
double inverseChebyshevSquared(int n, double omega, double attenuationDb)
{
    // At omega = 1 the polynomial is 1, so the power is eps2/(1 + eps2) = 10^(-A/10), or 1e-6 for
    // 60 dB. An omega of 0 would end in inf/inf, so DC cannot be checked through this function.
    const double eps2 = 1.0 / (std::pow(10.0, attenuationDb / 10.0) - 1.0);
    const double t2 = eps2 * chebyshevSquared(n, 1.0 / omega);
    return t2 / (1.0 + t2);
}

} // namespace

TEST(FilterDesign, InverseChebyshevMatchesItsClosedForm)
{
    BiquadCoefficients s[6];
    const float fs = 192000.f;
    for (int count = 1; count <= 5; ++count) {
        for (float edge : {22500.f, 60000.f}) {
            for (float attenuation : {45.f, 60.f}) {
                const double stopLevel = std::pow(10.0, -attenuation / 20.0);
                for (bool highPass : {false, true}) {
                    const double last = highPass ? designInverseChebyshevHighPass(count, s, fs, edge, attenuation)
                                                 : designInverseChebyshevLowPass(count, s, fs, edge, attenuation);
                    // The design functions also return the b0 of the last section, so the returned
                    // number and the stored one must agree exactly.
                    EXPECT_EQ(last, s[count - 1].b0);
                    for (int i = 0; i < count; ++i)
                        EXPECT_TRUE(isStable(s[i]));
                    EXPECT_NEAR(std::abs(cascadeResponse(s, count, highPass ? fs / 2 : 0.0, fs)), 1.0, 1e-9);
                    for (double f : {100.0, 10000.0, 22000.0, 22500.0, 30000.0, 59000.0, 60000.0, 61000.0, 90000.0}) {
                        const double k = std::tan(kPi * double(edge) / fs), t = std::tan(kPi * f / fs);
                        // The high-pass mirrors the low-pass by inverting the frequency ratio, so
                        // omega below 1 means the pass band for both. The order passed on is 2 ·
                        // count, two poles per section.
                        const double omega = highPass ? k / t : t / k;
                        const double expected = inverseChebyshevSquared(2 * count, omega, attenuation);
                        const double got = std::norm(cascadeResponse(s, count, f, fs));
                        EXPECT_NEAR(got, expected, kTolerance) << count << " hp " << highPass << " f " << f;
                        // From the edge outwards the ripple may touch the stop level but not
                        // exceed it: about 0.0056 for 45 dB.
                        if (omega >= 1.0) {
                            EXPECT_LE(std::sqrt(got), stopLevel * (1 + 1e-9));
                        }
                    }
                }
            }
        }
    }
}

// With a count of zero or less there is no b0 to return, and the result is tan(π · 6000/48000) ≈
// 0.4142. Passing a null array shows that nothing is written.
TEST(FilterDesign, InverseChebyshevWithoutSectionsReturnsThePrewarpedFactor)
{
    EXPECT_NEAR(designInverseChebyshevLowPass(0, nullptr, 48000.f, 6000.f, 50.f), std::tan(kPi / 8), 1e-7);
    EXPECT_NEAR(designInverseChebyshevHighPass(-1, nullptr, 48000.f, 6000.f, 50.f), std::tan(kPi / 8), 1e-7);
}

// 24000 Hz is half the rate, and beyond it the tangent turns negative. Both edges must end at the
// same limit, so the two designs have to be identical as well as stable.
TEST(FilterDesign, InverseChebyshevEdgeAtOrAboveNyquistIsClamped)
{
    BiquadCoefficients a[5], b[5];
    designInverseChebyshevLowPass(5, a, 48000.f, 30000.f, 60.f);
    designInverseChebyshevLowPass(5, b, 48000.f, 24000.f, 60.f);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(isStable(a[i]));
        expectSameSection(a[i], b[i]);
    }
}
