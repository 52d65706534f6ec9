/*
 * Turns filter settings into coefficients for second-order sections, evaluates a section's
 * response, and converts sections to state-variable form. The public designers reject non-finite
 * input, and most then clamp the frequency and raise Q before any trigonometry. Cascades place
 * analog poles and zeros, carry them to the unit circle with a bilinear transform and scale each
 * numerator to unit gain at DC or Nyquist. Nothing is kept between calls: results are returned or
 * written to arrays the caller owns, which must hold the sections requested. For playback,
 * svfFromBiquad converts a finished section and svfHeld folds that into a fixed state update.
 */
#include "engine/core/dsp/FilterDesign.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvid {

namespace {

using Complex = std::complex<double>;

constexpr double kTwoPi = 6.283185307179586;
// gainDb × this is log2 of 10^(gainDb/40).
constexpr double kQuarterDbToLog2 = 0.08304820237218406;
// gainDb × this is log2 of 10^(gainDb/20).
constexpr double kHalfDbToLog2 = 0.16609640474436813;
// Stays below Nyquist, where tan(π·f/fs) runs to infinity; at 0.49 it is still about 31.8.
constexpr double kMaxFrequencyRatio = 0.49;
// Zero or negative frequencies would put poles on or outside the unit circle.
constexpr double kMinFrequencyRatio = 1e-5;
// A Q at or below zero makes α infinite or negative (an unstable section).
constexpr double kMinQ = 1e-3;

bool allFinite(std::initializer_list<double> values)
{
    for (double v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

// The sample rate must be positive, or the bounds would swap and std::clamp would have no valid
// range; callers test that first. At 48000 Hz the result lies between 0.48 and 23520 Hz.
double clampFrequency(double frequency, double sampleRate)
{
    return std::clamp(frequency, kMinFrequencyRatio * sampleRate, kMaxFrequencyRatio * sampleRate);
}

double safeQ(double q)
{
    return q > kMinQ ? q : kMinQ;
}

// Complex division with both operands brought near 1 by powers of two first, so
// that neither |d|² nor the products overflow or underflow on the way.
Complex divideScaled(Complex n, Complex d)
{
    // The larger component stands in for the magnitude, because computing the magnitude itself
    // could already overflow.
    const double dm = std::max(std::fabs(d.real()), std::fabs(d.imag()));
    const double nm = std::max(std::fabs(n.real()), std::fabs(n.imag()));
    // Zero and non-finite values have no usable exponent for ilogb, so plain division decides
    // their result.
    if (dm == 0.0 || nm == 0.0 || !std::isfinite(dm) || !std::isfinite(nm))
        return n / d;
    // For 6 / 3 the exponents are ne = 2 and de = 1, both operands become 1.5, their quotient is
    // 1, and scaling by 2^(2 − 1) restores 2.
    const int de = std::ilogb(dm);
    const int ne = std::ilogb(nm);
    const double dr = std::scalbn(d.real(), -de), di = std::scalbn(d.imag(), -de);
    const double nr = std::scalbn(n.real(), -ne), ni = std::scalbn(n.imag(), -ne);
    // The larger component of the scaled divisor lies in [1, 2), so this sum lies in [1, 8) and
    // can neither vanish nor overflow.
    const double den = dr * dr + di * di;
    return {std::scalbn((nr * dr + ni * di) / den, ne - de), std::scalbn((ni * dr - nr * di) / den, ne - de)};
}

// Numerator and denominator of a section times z² at z = c + j·s on the unit circle.
void biquadTerms(const BiquadCoefficients& f, double c, double s, Complex& num, Complex& den)
{
    // Double-angle formulas give cos 2ω and sin 2ω, the parts of z², without further trigonometry.
    // The factor z² is common to both terms and cancels in the quotient.
    const double c2 = c * c - s * s, s2 = 2.0 * s * c;
    num = Complex(f.b0 * c2 + f.b1 * c + f.b2, f.b0 * s2 + f.b1 * s);
    den = Complex(c2 + f.a1 * c + f.a2, s2 + f.a1 * s);
}

// Prewarped bilinear transform: s = v·(1 − z⁻¹)/(1 + z⁻¹).
Complex bilinear(Complex s, double v)
{
    // With v = 1/tan(π·f/fs), the analog point s = j lands exactly on the angle 2π·f/fs. Points
    // with a negative real part land inside the unit circle, so stable analog poles stay stable.
    return divideScaled(1.0 + s / v, 1.0 - s / v);
}

// Denominator of a section from its two (real or conjugate) poles in z.
void setPoles(BiquadCoefficients& out, Complex p1, Complex p2)
{
    // Expands (1 − p1·z⁻¹)(1 − p2·z⁻¹). For a real or conjugate pair the imaginary parts cancel,
    // so taking the real part loses nothing: poles 0.5 ± 0.5j give a1 = −1 and a2 = 0.5.
    out.a1 = -(p1 + p2).real();
    out.a2 = (p1 * p2).real();
}

// Numerator {n0, n1, n2} scaled so that the section's gain at z = ν (±1) is 1.
void setScaledNumerator(BiquadCoefficients& out, double n0, double n1, double n2, double nu)
{
    // Reads a1 and a2, so the poles must be set before this is called. As ν is ±1, ν² is 1 and the
    // last terms need no factor.
    const double scale = (1.0 + out.a1 * nu + out.a2) / (n0 + n1 * nu + n2);
    out.b0 = n0 * scale;
    out.b1 = n1 * scale;
    out.b2 = n2 * scale;
}

// Both roots of s² + βs + 1.
void quadraticRoots(double beta, Complex& r1, Complex& r2)
{
    // The complex square root covers both cases: β = 2.5 gives the real roots −0.5 and −2, while β
    // = 1 gives the conjugate pair −0.5 ± 0.866j. The product of the roots is 1 either way.
    const Complex root = std::sqrt(Complex(beta * beta - 4.0, 0.0));
    r1 = (-beta + root) * 0.5;
    r2 = (-beta - root) * 0.5;
}

// Two quadratics in z⁻¹, constant term first and not normalised. They are not the two halves of
// one section: designPeakCascade divides n of one stage by n of another, and d by d.
struct PeakStage
{
    double n[3];
    double d[3];
};

// One stage S(x) of the higher-order peak, x being γ or 1/γ.
PeakStage peakStage(double x, double q, double bandwidth, double c, double s)
{
    const double sx = std::sqrt(x);
    // The sign tells whether the prototype's roots are real (q below 0.5) or a complex pair; q =
    // 0.5 gives zero and takes the second branch.
    const double xp = x * (1.0 - 4.0 * q * q);
    const double d = bandwidth / 4.0;
    // h and l are the centre frequency, relative to the peak's, and the quality of the quadratic
    // in n; m and g are the same for d.
    double m, h, g, l;
    if (xp > 0.0) {
        m = h = 1.0;
        const double sxp = std::sqrt(xp);
        g = q / (2.0 * (sx - sxp) * d);
        l = q / (2.0 * (sxp + sx) * d);
    } else {
        const double t = std::sqrt(-xp);
        const double b2 = bandwidth * bandwidth / 4.0;
        const double u = sx * b2;
        // Each prototype root p becomes two roots of s² − p·B·s + 1. The code finds one of them, a
        // plus an imaginary part, whose magnitude is h. The other is its reciprocal, hence m = 1/h
        // and one shared quality.
        const Complex root = std::sqrt(Complex(u * sx - b2 * t * t - 4.0 * q * q, -sx * bandwidth * bandwidth * t / 2.0));
        const double a = root.real() / (2.0 * q) - bandwidth / (4.0 * q) * sx;
        h = std::abs(Complex(a, root.imag() / (2.0 * q) + t * bandwidth / (4.0 * q)));
        g = l = -h / (2.0 * a);
        m = 1.0 / h;
    }
    // Below, s² + (h/l)·s + h² is carried to z by the bilinear transform and multiplied by 1 − cos
    // ω0, which turns the tangents into 1 + c, s and 1 − c. That common factor cancels when two
    // stages are divided.
    const double r = 1.0 + c;
    const double oneMinusC = 1.0 - c;
    PeakStage stage;
    stage.n[0] = h * s / l + r + oneMinusC * h * h;
    stage.n[1] = 2.0 * oneMinusC * h * h - 2.0 * r;
    stage.n[2] = r - h * s / l + oneMinusC * h * h;
    stage.d[0] = m * s / g + r + oneMinusC * m * m;
    stage.d[1] = 2.0 * oneMinusC * m * m - 2.0 * r;
    stage.d[2] = r - m * s / g + oneMinusC * m * m;
    return stage;
}

// Dividing by den[0] normalises a0 to 1. The divisor comes from peakStage, where it is a sum of
// positive terms as long as ω0 lies strictly between 0 and π.
BiquadCoefficients ratioSection(const double* num, const double* den)
{
    BiquadCoefficients out;
    out.b0 = num[0] / den[0];
    out.b1 = num[1] / den[0];
    out.b2 = num[2] / den[0];
    out.a1 = den[1] / den[0];
    out.a2 = den[2] / den[0];
    return out;
}

// Bandwidth B = (2/ln 2)·asinh(1/(2√2·q)) of the higher-order notch and peak.
double cascadeBandwidth(double q)
{
    // A q of 0.7071 gives asinh(0.5) · 2.885, about 1.39; a larger q gives a narrower band. The
    // callers' q has been through safeQ, so it is never zero.
    return std::asinh(0.35355339059327373 / q) * 2.8853900817779268;
}

// For k below order/2 the angle lies between π/2 and π, so its cosine is negative and −0.5/cos is
// a positive Q. Order 4 gives 112.5° and 157.5°, hence Q values of about 1.307 and 0.541.
double butterworthAngle(int order, int k)
{
    return (order + 1 + 2 * k) * std::numbers::pi / (2.0 * order);
}

// Writes exactly `order` sections: two for each conjugate prototype pair and one more for the real
// pole of an odd order. The frequency and q must already be clamped, and v must be
// 1/tan(π·frequency/sampleRate).
int designPeakCascade(int order, BiquadCoefficients* out, double sampleRate, double frequency, double q,
                      double gainDb, double v)
{
    const int w = order / 2;
    const bool odd = (order & 1) != 0;
    const double bandwidth = cascadeBandwidth(q);
    // The order-th root of the linear gain, since a pair of sections contributes γ² at the centre
    // and an odd last section γ. With 12 dB and order 4, γ is about 1.41 and γ⁴ about 3.98.
    const double gamma = std::pow(10.0, gainDb / (20.0 * order));
    const double w0 = kTwoPi * frequency / sampleRate;
    const double c = std::cos(w0), s = std::sin(w0);
    for (int k = 0; k < w; ++k) {
        const double sectionQ = -0.5 / std::cos(butterworthAngle(order, k));
        const PeakStage up = peakStage(gamma, sectionQ, bandwidth, c, s);
        // The reciprocal stage supplies the denominators, so boost and cut mirror each other. At 0
        // dB both stages are equal and the sections pass the signal unchanged.
        const PeakStage down = peakStage(1.0 / gamma, sectionQ, bandwidth, c, s);
        out[2 * k] = ratioSection(up.n, down.n);
        out[2 * k + 1] = ratioSection(up.d, down.d);
    }
    if (!odd)
        return 2 * w;
    const double sqrtE = std::sqrt(gamma);
    Complex z1, z2, p1, p2;
    quadraticRoots(bandwidth * sqrtE, z1, z2);
    quadraticRoots(bandwidth / sqrtE, p1, p2);
    BiquadCoefficients& last = out[2 * w];
    const Complex zz1 = bilinear(z1, v), zz2 = bilinear(z2, v);
    setPoles(last, bilinear(p1, v), bilinear(p2, v));
    // Unit gain is fixed at Nyquist (ν = −1), which a peak leaves untouched; the boost or cut then
    // follows from the distance between zeros and poles.
    setScaledNumerator(last, 1.0, -(zz1 + zz2).real(), (zz1 * zz2).real(), -1.0);
    return 2 * w + 1;
}

int designNotchCascade(int order, BiquadCoefficients* out, double sampleRate, double frequency, double q, double v)
{
    const int w = order / 2;
    const bool odd = (order & 1) != 0;
    const double bandwidth = cascadeBandwidth(q);
    // Sum of the zeros e^(±jω0). The sections share these zeros exactly on the unit circle, so the
    // response is nil at the notch frequency, and only the poles differ.
    const double zeroSum = 2.0 * std::cos(kTwoPi * frequency / sampleRate);
    auto writeSection = [&](BiquadCoefficients& section, Complex p1, Complex p2) {
        setPoles(section, bilinear(p1, v), bilinear(p2, v));
        setScaledNumerator(section, 1.0, -zeroSum, 1.0, -1.0);
    };
    for (int k = 0; k < w; ++k) {
        const double theta = butterworthAngle(order, k);
        const Complex prototype(std::cos(theta), std::fabs(std::sin(theta)));
        // Low-pass to band-stop: each prototype pole p yields the roots of s² − (B/p)·s + 1, which
        // are half ± root. The two are not conjugates of each other, so each is paired with its
        // own conjugate to keep the coefficients real.
        const Complex half = bandwidth / (2.0 * prototype);
        const Complex root = std::sqrt(half * half - 1.0);
        const Complex s1 = half + root, s2 = half - root;
        writeSection(out[2 * k], s1, std::conj(s1));
        writeSection(out[2 * k + 1], s2, std::conj(s2));
    }
    if (!odd)
        return 2 * w;
    Complex p1, p2;
    // The real prototype pole at −1 turns the same equation into s² + B·s + 1.
    quadraticRoots(bandwidth, p1, p2);
    writeSection(out[2 * w], p1, p2);
    return 2 * w + 1;
}

// Inverse Chebyshev sections for a stop-band edge whose prewarped factor is k,
// mapped by z = (1 + s)/(1 − s); reflect turns the low-pass into a high-pass
// (z → −z), which also moves the unity-gain point from DC to Nyquist.
double designInverseChebyshev(int count, BiquadCoefficients* out, double k, double attenuationDb, bool reflect)
{
    const int n = 2 * count;
    // The absolute value lets attenuation be given with either sign: 40 and −40 dB both give
    // asinh(99.995), about 5.30.
    const double mu = std::asinh(std::sqrt(std::pow(10.0, std::fabs(attenuationDb) / 10.0) - 1.0));
    const double shrink = std::sinh(mu / n), stretch = std::cosh(mu / n);
    const double sign = reflect ? -1.0 : 1.0;
    for (int i = 0; i < count; ++i) {
        // The angles stay below π/2, so the cosine that the zeros divide by is never zero.
        const double phi = (std::numbers::pi / 2.0 + i * std::numbers::pi) / n;
        const Complex chebyshevPole(-std::sin(phi) * shrink, -std::cos(phi) * stretch);
        // Poles are the reciprocals of Chebyshev poles scaled by k. The zeros lie on the imaginary
        // axis at k/cos φ, which is beyond the edge k and so inside the stop band.
        const Complex pole = k * divideScaled(1.0, chebyshevPole);
        const Complex zero = k * Complex(0.0, 1.0 / std::cos(phi));
        const Complex zp = divideScaled(1.0 + pole, 1.0 - pole);
        const Complex zz = divideScaled(1.0 + zero, 1.0 - zero);
        BiquadCoefficients& section = out[i];
        // Replacing z by −z flips just the z⁻¹ coefficient, so sign appears here and in the middle
        // numerator term but not in a2.
        section.a1 = -2.0 * zp.real() * sign;
        section.a2 = std::norm(zp);
        setScaledNumerator(section, 1.0, -2.0 * zz.real() * sign, std::norm(zz), sign);
    }
    return out[count - 1].b0;
}

double inverseChebyshev(int count, BiquadCoefficients* out, float sampleRate, float frequency, float attenuationDb,
                        bool highPass)
{
    const double fs = sampleRate;
    const bool valid = allFinite({fs, double(frequency), double(attenuationDb)}) && fs > 0.0;
    // This is tan(π·f/fs), the reciprocal of the factor the other designers use. Invalid input
    // gives 0, which is seen by the caller only when count is not positive.
    const double k = valid ? std::tan(std::numbers::pi * clampFrequency(frequency, fs) / fs) : 0.0;
    if (count <= 0)
        return k;
    if (!valid) {
        for (int i = 0; i < count; ++i)
            out[i] = BiquadCoefficients{};
        return 1.0;
    }
    // Reflection exchanges f and fs/2 − f, and the tangent of the mirrored angle is 1/k; designing
    // there and reflecting puts the high-pass edge back at f.
    return designInverseChebyshev(count, out, highPass ? 1.0 / k : k, attenuationDb, highPass);
}

} // namespace

// Each case fills unnormalised coefficients and the return divides them by a0. An unknown type or
// unusable input gives the identity section.
BiquadCoefficients designBiquad(int type, double sampleRate, double frequency, double q, double gainDb) noexcept
{
    if (!allFinite({sampleRate, frequency, q, gainDb}) || sampleRate <= 0.0)
        return {};
    const double w = kTwoPi * clampFrequency(frequency, sampleRate) / sampleRate;
    const double c = std::cos(w), s = std::sin(w);
    const double alpha = s / (2.0 * safeQ(q));
    // The square root of the linear gain: shelves and peak reach g² at full effect, so 12 dB gives
    // g of about 1.995 and a gain of about 3.98.
    const double g = std::exp2(gainDb * kQuarterDbToLog2);
    const double sqrtGAlpha2 = 2.0 * std::sqrt(g) * alpha;
    double b0, b1, b2, a0, a1, a2;
    switch (type) {
    case kLowPass:
        b0 = (1.0 - c) / 2.0, b1 = 1.0 - c, b2 = (1.0 - c) / 2.0;
        a0 = 1.0 + alpha, a1 = -2.0 * c, a2 = 1.0 - alpha;
        break;
    case kBandPass:
        // The gain at the centre is (s/2)/alpha, which equals Q rather than 1: a Q of 2 peaks at
        // about 6 dB.
        b0 = s / 2.0, b1 = 0.0, b2 = -s / 2.0;
        a0 = 1.0 + alpha, a1 = -2.0 * c, a2 = 1.0 - alpha;
        break;
    case kHighPass:
        b0 = (1.0 + c) / 2.0, b1 = -(1.0 + c), b2 = (1.0 + c) / 2.0;
        a0 = 1.0 + alpha, a1 = -2.0 * c, a2 = 1.0 - alpha;
        break;
    case kNotch:
        b0 = 1.0, b1 = -2.0 * c, b2 = 1.0;
        a0 = 1.0 + alpha, a1 = -2.0 * c, a2 = 1.0 - alpha;
        break;
    case kLowShelf:
        b0 = g * ((g + 1.0) - (g - 1.0) * c + sqrtGAlpha2);
        b1 = 2.0 * g * ((g - 1.0) - (g + 1.0) * c);
        b2 = g * ((g + 1.0) - (g - 1.0) * c - sqrtGAlpha2);
        a0 = (g + 1.0) + (g - 1.0) * c + sqrtGAlpha2;
        a1 = -2.0 * ((g - 1.0) + (g + 1.0) * c);
        a2 = (g + 1.0) + (g - 1.0) * c - sqrtGAlpha2;
        break;
    case kPeak:
        b0 = 1.0 + alpha * g, b1 = -2.0 * c, b2 = 1.0 - alpha * g;
        a0 = 1.0 + alpha / g, a1 = -2.0 * c, a2 = 1.0 - alpha / g;
        break;
    case kHighShelf:
        // The low shelf mirrored about fs/4: c changes sign, and so do b1 and a1 as a whole.
        b0 = g * ((g + 1.0) + (g - 1.0) * c + sqrtGAlpha2);
        b1 = -2.0 * g * ((g - 1.0) + (g + 1.0) * c);
        b2 = g * ((g + 1.0) + (g - 1.0) * c - sqrtGAlpha2);
        a0 = (g + 1.0) - (g - 1.0) * c + sqrtGAlpha2;
        a1 = 2.0 * ((g - 1.0) - (g + 1.0) * c);
        a2 = (g + 1.0) - (g - 1.0) * c - sqrtGAlpha2;
        break;
    case kAllPass:
        // The numerator is the denominator in reverse order, which keeps the magnitude at 1 and
        // changes only the phase.
        b0 = 1.0 - alpha, b1 = -2.0 * c, b2 = 1.0 + alpha;
        a0 = 1.0 + alpha, a1 = -2.0 * c, a2 = 1.0 - alpha;
        break;
    default:
        return {};
    }
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

void designFirstOrder(BiquadCoefficients& out, int type, double k, double gain) noexcept
{
    // Reset first, so rejected input and types without a case below leave a pass-through, and b2
    // and a2 stay zero.
    out = BiquadCoefficients{};
    if (!allFinite({k, gain}) || k <= 0.0 || gain <= 0.0)
        return;
    // Splitting the gain evenly moves pole and zero to opposite sides of k. Once one end of the
    // spectrum is fixed at 1, the shelf's other end has the gain k1/k2, which is exactly `gain`.
    const double root = std::sqrt(gain);
    const double k1 = k * root, k2 = k / root;
    const double p = (k - 1.0) / (k + 1.0);
    const double p1 = (k1 - 1.0) / (k1 + 1.0);
    const double p2 = (k2 - 1.0) / (k2 + 1.0);
    double pole, zero, nu;
    switch (type) {
    case kLowPass: pole = p, zero = -1.0, nu = 1.0; break;
    case kHighPass: pole = p, zero = 1.0, nu = -1.0; break;
    case kLowShelf: pole = p1, zero = p2, nu = -1.0; break;
    case kHighShelf: pole = p2, zero = p1, nu = 1.0; break;
    default: return;
    }
    const double gainAtNu = (nu - zero) / (nu - pole);
    out.b0 = 1.0 / gainAtNu;
    out.b1 = -zero / gainAtNu;
    out.a1 = -pole;
}

int designFilterCascade(int type, int order, BiquadCoefficients* out, double sampleRate, double frequency, double q,
                        double gainDb) noexcept
{
    if (order <= 0)
        return 0;
    if (!allFinite({sampleRate, frequency, q, gainDb}) || sampleRate <= 0.0) {
        out[0] = BiquadCoefficients{};
        return 1;
    }
    frequency = clampFrequency(frequency, sampleRate);
    q = safeQ(q);
    const double v = 1.0 / std::tan(std::numbers::pi * frequency / sampleRate);
    if (type == kPeak)
        return designPeakCascade(order, out, sampleRate, frequency, q, gainDb, v);
    if (type == kNotch)
        return designNotchCascade(order, out, sampleRate, frequency, q, v);
    if (order == 1) {
        designFirstOrder(out[0], type, v, std::exp2(gainDb * kHalfDbToLog2));
        return 1;
    }
    const int w = order / 2;
    const bool odd = (order & 1) != 0;
    // An odd order's first-order section takes half a share. With 9 dB and order 3 the share is 6
    // dB, so the biquad gives 6 and the last section 3.
    const double share = gainDb / (odd ? w + 0.5 : double(w));
    for (int k = 0; k < w; ++k) {
        const double cosine = std::cos(butterworthAngle(order, k));
        // Only the first section, the most resonant, carries the caller's q. At q = 0.7071 its
        // factor becomes −0.5/cos, the plain Butterworth value; at order 2 its Q is simply q.
        const double sectionQ = k == 0 ? -0.7071067811865476 * q / cosine : -0.5 / cosine;
        out[k] = designBiquad(type, sampleRate, frequency, sectionQ, share);
    }
    if (!odd)
        return w;
    designFirstOrder(out[w], type, v, std::exp2(share * kQuarterDbToLog2));
    return w + 1;
}

std::complex<double> biquadResponse(const BiquadCoefficients& f, double frequency, double sampleRate) noexcept
{
    const double w = kTwoPi * frequency / sampleRate;
    return biquadResponseAt(f, std::cos(w), std::sin(w));
}

std::complex<double> biquadResponseAt(const BiquadCoefficients& f, double c, double s) noexcept
{
    Complex num, den;
    biquadTerms(f, c, s, num, den);
    return divideScaled(num, den);
}

double biquadPowerAt(const BiquadCoefficients& f, double c, double s) noexcept
{
    Complex num, den;
    biquadTerms(f, c, s, num, den);
    // Squared magnitudes avoid a complex division and a square root. A numerator of exactly zero
    // stays on this quick path and gives 0 if the denominator is in range.
    const double n = std::norm(num), d = std::norm(den);
    // Squares out of range: the scaled division keeps what can be kept.
    if (!(d > 0.0) || !std::isfinite(n) || !std::isfinite(d) || (n > 0.0 && n < 1e-290) || d < 1e-290)
        return std::norm(divideScaled(num, den));
    return n / d;
}

// Places the poles by mapping analog ones through e^(s·ω0), then solves the numerator so that the
// gain is 1 at DC and, at ω0, the power and its slope match a peak of gainDb. At 0 dB the
// numerator comes out equal to the denominator.
BiquadCoefficients designMatchedPeak(double sampleRate, double frequency, double q, double gainDb) noexcept
{
    if (!allFinite({sampleRate, frequency, q, gainDb}) || sampleRate <= 0.0)
        return {};
    const double g = std::pow(10.0, gainDb / 40.0);
    const double w0 = kTwoPi * clampFrequency(frequency, sampleRate) / sampleRate;
    const double sigma = -1.0 / (2.0 * g * safeQ(q));
    const double delta = sigma * sigma - 1.0;
    BiquadCoefficients out;
    // A negative delta means a conjugate pair. Otherwise the poles are real, as with g·q = 0.5,
    // where sigma is −1 and both sit at e^(−ω0). Sigma is negative, so the poles stay inside the
    // unit circle.
    if (delta < 0.0) {
        const Complex z = std::exp(Complex(sigma, std::sqrt(-delta)) * w0);
        setPoles(out, z, std::conj(z));
    } else {
        setPoles(out, std::exp((sigma + std::sqrt(delta)) * w0), std::exp((sigma - std::sqrt(delta)) * w0));
    }
    const double a1 = out.a1, a2 = out.a2;
    const double sh = std::sin(w0 / 2.0);
    // With t = sin²(ω/2), squared magnitudes become quadratics in t: A0 is the denominator's at
    // DC, A1 at Nyquist and X at ω0. C is the slope in t that the numerator must have there.
    const double t = sh * sh;
    const double a0sum = 1.0 + a1 + a2;
    const double A0 = a0sum * a0sum;
    const double A1 = (1.0 - a1 + a2) * (1.0 - a1 + a2);
    const double g4 = g * g * g * g;
    const double X = t * A1 + (1.0 - t) * (A0 - 16.0 * t * a2);
    const double C = g4 * (A1 - A0 - 16.0 * a2 * (1.0 - 2.0 * t));
    const double B1 = (g4 * X - A0 - C * t) / (4.0 * t * t);
    // W is the numerator's magnitude at Nyquist. Together with its DC value it gives b0 + b2 and
    // b1, and B1 = −4·b0·b2 then separates b0 from b2. The lower bounds of zero keep the square
    // roots real.
    const double W = std::sqrt(std::max(0.0, C + A0 + 4.0 * (2.0 * t - 1.0) * B1));
    const double P = (W + std::fabs(a0sum)) / 2.0;
    const double R = P + std::sqrt(std::max(0.0, P * P + B1));
    out.b0 = R / 2.0;
    out.b1 = (std::fabs(a0sum) - W) / 2.0;
    out.b2 = -B1 / (2.0 * R);
    return out;
}

double designInverseChebyshevLowPass(int count, BiquadCoefficients* out, float sampleRate, float frequency,
                                     float attenuationDb) noexcept
{
    return inverseChebyshev(count, out, sampleRate, frequency, attenuationDb, false);
}

double designInverseChebyshevHighPass(int count, BiquadCoefficients* out, float sampleRate, float frequency,
                                      float attenuationDb) noexcept
{
    return inverseChebyshev(count, out, sampleRate, frequency, attenuationDb, true);
}

void designBandShelves(BiquadCoefficients& lowShelf, BiquadCoefficients& highShelf, float lowSplit, float highSplit,
                       float low, float mid, float high, float sampleRate) noexcept
{
    constexpr float q = 0.6f;
    // The differences are taken in single precision, as the controls hold their values.
    lowShelf = designBiquad(kLowShelf, sampleRate, lowSplit, q, low - mid);
    highShelf = designBiquad(kHighShelf, sampleRate, highSplit, q, high - mid);
    // 10^(mid/40) as 2^(mid·log2(10)/40), all in single precision.
    const double m = std::exp2(mid * 0.0830482f);
    // Each numerator takes m once, so the two shelves in series give m²: a mid of 6 dB makes m
    // about 1.41 and the total about 2. The poles are untouched.
    for (BiquadCoefficients* s : {&lowShelf, &highShelf}) {
        s->b0 *= m;
        s->b1 *= m;
        s->b2 *= m;
    }
}

SvfCoefficients svfFromBiquad(const BiquadCoefficients& s) noexcept
{
    // p = √(−(1 + a1 + a2)) and q = √(a1 − 1 − a2) as complex roots of real numbers: each
    // is real or imaginary, so the complex products reduce to one real operation each. The
    // complex form also holds sections whose poles are real.
    const double pArgument = -(1.0 + s.a1 + s.a2);
    // For a stable section both arguments are negative, so p and q are both imaginary. The
    // identity section gives p = q = 1, w = −1, g = 1, R = 1 and weights 1, 2, 1, the defaults of
    // SvfCoefficients.
    const double qArgument = s.a1 - 1.0 - s.a2;
    const bool pReal = pArgument >= 0.0, qReal = qArgument >= 0.0;
    const double p = std::sqrt(std::fabs(pArgument));
    const double q = std::sqrt(std::fabs(qArgument));
    // Re(p·q): i·i = −1; a real times an imaginary has no real part.
    const double w = pReal == qReal ? (pReal ? p * q : -p * q) : 0.0;
    // Re(p / q): both real or both imaginary give p/q; mixed ones are purely imaginary.
    const double g = pReal == qReal ? p / q : 0.0;
    SvfCoefficients c;
    c.g = g;
    c.R = (s.a2 - 1.0) / w;
    c.cHP = (s.b0 - s.b1 + s.b2) / (1.0 - s.a1 + s.a2);
    c.cBP = -2.0 * (s.b0 - s.b2) / w;
    c.cLP = (s.b0 + s.b1 + s.b2) / (1.0 + s.a1 + s.a2);
    // Mixed real and imaginary roots leave w at 0, so R is not finite and the result falls back to
    // the pass-through.
    if (!(std::isfinite(c.g) && std::isfinite(c.R) && std::isfinite(c.cHP) && std::isfinite(c.cBP) &&
          std::isfinite(c.cLP)))
        return {};
    return c;
}

SvfHeldCoefficients svfHeld(const SvfCoefficients& c) noexcept
{
    // The same damping and divisor as in svfStepOn, computed once; these rows must stay in step
    // with that function or held and gliding blocks would filter differently.
    const double damping = 2.0 * c.R + c.g;
    const double d = 1.0 / (1.0 + c.g * damping);
    const double gd = c.g * d;
    const double ggd = c.g * gd;
    // hp = d (x − damping s1 − s2), bp = s1 + g hp, lp = s2 + g bp, written out in s1, s2, x
    // (1 − g damping d is d).
    SvfHeldCoefficients h;
    h.s1s1 = 2.0 * d - 1.0;
    h.s1s2 = -2.0 * gd;
    h.s1x = 2.0 * gd;
    h.s2s1 = 2.0 * gd;
    h.s2s2 = 1.0 - 2.0 * ggd;
    h.s2x = 2.0 * ggd;
    // The defaults make a quick check: damping is 3 and d is 0.25, so ys1 and ys2 come to 0 and yx
    // to 1, leaving y = x.
    h.ys1 = c.cLP * gd + c.cBP * d - c.cHP * damping * d;
    h.ys2 = c.cLP * (1.0 - ggd) - c.cBP * gd - c.cHP * d;
    h.yx = c.cLP * ggd + c.cBP * gd + c.cHP * d;
    return h;
}

} // namespace corvid
