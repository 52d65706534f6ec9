#include "products/frequencyshifter/FrequencyShifterKernels.h"

#include "engine/core/dsp/CpuDispatch.h"

#include <cstdint>
#include <cstring>

namespace corvid::frequencyshifter {

namespace {

// Four doubles side by side: one 256-bit register in the fused build, two halves in the baseline
// one. Every lane takes the same separate multiplies and adds as the one-value form would.
using Quad = double __attribute__((vector_size(32)));
using QuadBits = std::int64_t __attribute__((vector_size(32)));
using FloatQuad = float __attribute__((vector_size(16)));

// Helpers take and give 256-bit values by reference only: by value they would change the
// calling convention between the two builds.

// Where the mask is set, target takes value's lanes, bit for bit.
CORVID_KERNEL void assignWhere(Quad& target, const QuadBits& mask, const Quad& value) noexcept
{
    target = reinterpret_cast<Quad>((reinterpret_cast<QuadBits>(value) & mask) |
                                    (reinterpret_cast<QuadBits>(target) & ~mask));
}

// ---- The oscillator's cosine and sine ----

CORVID_KERNEL void cosSinQuad(const Quad& phase, Quad& cosine, Quad& sine) noexcept
{
    constexpr double twoPi = 6.283185307179586;
    // The nearest quarter cycle q and the rest, within ±1/8 cycle (exact: q/4 is near phase).
    // Adding and taking away 1.5·2^52 rounds to the nearest whole number, in every build; the
    // sum's lowest mantissa bits then hold q modulo 4.
    constexpr double round = 6755399441055744.0;
    const Quad shifted = 4.0 * phase + round;
    const Quad q = shifted - round;
    const Quad t = twoPi * (phase - 0.25 * q);
    const Quad t2 = t * t;
    const Quad minusT2 = -t2;
    // Taylor series to t^15 and t^16: the first term left out is below 2e-17 at π/4.
    constexpr double sLast = 1.0 / 1307674368000.0, cLast = 1.0 / 20922789888000.0;
    Quad s = {sLast, sLast, sLast, sLast};
    s = s * minusT2 + 1.0 / 6227020800.0;
    s = s * minusT2 + 1.0 / 39916800.0;
    s = s * minusT2 + 1.0 / 362880.0;
    s = s * minusT2 + 1.0 / 5040.0;
    s = s * minusT2 + 1.0 / 120.0;
    s = s * minusT2 + 1.0 / 6.0;
    s = t - t * t2 * s;
    Quad c = {cLast, cLast, cLast, cLast};
    c = c * minusT2 + 1.0 / 87178291200.0;
    c = c * minusT2 + 1.0 / 479001600.0;
    c = c * minusT2 + 1.0 / 3628800.0;
    c = c * minusT2 + 1.0 / 40320.0;
    c = c * minusT2 + 1.0 / 720.0;
    c = c * minusT2 + 1.0 / 24.0;
    c = c * t2 - 0.5;
    c = 1.0 + t2 * c;
    // Turn by q quarters: 0 (c, s), 1 (−s, c), 2 (−c, −s), 3 (s, −c), without branches.
    const QuadBits zero = {0, 0, 0, 0}, oneBit = {1, 1, 1, 1}, twoBit = {2, 2, 2, 2};
    const QuadBits k = reinterpret_cast<QuadBits>(shifted) & (oneBit | twoBit);
    const Quad one = {1.0, 1.0, 1.0, 1.0};
    const QuadBits oneBits = reinterpret_cast<QuadBits>(one);
    const QuadBits signBit = reinterpret_cast<QuadBits>(-0.0 * one);
    // 1.0 or +0.0, and ±1.0.
    const Quad swap = reinterpret_cast<Quad>(oneBits & ((k & oneBit) != zero));
    const Quad keep = 1.0 - swap;
    const Quad signCos = reinterpret_cast<Quad>(oneBits | (signBit & ((k == oneBit) | (k == twoBit))));
    const Quad signSin = reinterpret_cast<Quad>(oneBits | (signBit & ((k & twoBit) != zero)));
    cosine = signCos * (keep * c + swap * s);
    sine = signSin * (keep * s + swap * c);
}

CORVID_KERNEL void cosSinBody(const double* phase, double* cosine, double* sine, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        Quad p, c, s;
        std::memcpy(&p, phase + i, sizeof p);
        cosSinQuad(p, c, s);
        std::memcpy(cosine + i, &c, sizeof c);
        std::memcpy(sine + i, &s, sizeof s);
    }
    if (i < n) {
        Quad p = {}, c, s;
        std::memcpy(&p, phase + i, sizeof(double) * static_cast<size_t>(n - i));
        cosSinQuad(p, c, s);
        std::memcpy(cosine + i, &c, sizeof(double) * static_cast<size_t>(n - i));
        std::memcpy(sine + i, &s, sizeof(double) * static_cast<size_t>(n - i));
    }
}

void cosSinBaseline(const double* phase, double* cosine, double* sine, int n) noexcept
{
    cosSinBody(phase, cosine, sine, n);
}

CORVID_TARGET_FMA void cosSinFma(const double* phase, double* cosine, double* sine, int n) noexcept
{
    cosSinBody(phase, cosine, sine, n);
}

// ---- The high-pass ----

// Sections 2j and 2j + 1 side by side: lanes {2j left, 2j right, 2j+1 left, 2j+1 right}.
constexpr int kQuads = kHighPassSections / 2;
// A frame enters section 0 at step t and leaves section 5 at step t + kDelay.
constexpr int kDelay = kHighPassSections - 1;

struct QuadCoefficients
{
    Quad g, R, cHP, cBP, cLP;
};

struct QuadStates
{
    Quad s1, s2;
};

struct Cascade
{
    QuadCoefficients current[kQuads];
    QuadCoefficients increment[kQuads];
    QuadStates state[kQuads];
    // Held: the coefficients' damping and the divisor, which a held block computes once.
    Quad damping[kQuads];
    Quad divisor[kQuads];
    // Each section's last output, rounded to float: the next section's input at the next step.
    Quad out[kQuads];
};

// Sections a and b side by side.
CORVID_KERNEL void putSide(QuadCoefficients& quad, const SvfCoefficients& a, const SvfCoefficients& b) noexcept
{
    quad.g = Quad{a.g, a.g, b.g, b.g};
    quad.R = Quad{a.R, a.R, b.R, b.R};
    quad.cHP = Quad{a.cHP, a.cHP, b.cHP, b.cHP};
    quad.cBP = Quad{a.cBP, a.cBP, b.cBP, b.cBP};
    quad.cLP = Quad{a.cLP, a.cLP, b.cLP, b.cLP};
}

CORVID_KERNEL void advance(QuadCoefficients& c, const QuadCoefficients& d) noexcept
{
    c.g += d.g;
    c.R += d.R;
    c.cHP += d.cHP;
    c.cBP += d.cBP;
    c.cLP += d.cLP;
}

CORVID_KERNEL void advance(QuadCoefficients& c, const QuadCoefficients& d, const QuadBits& mask) noexcept
{
    assignWhere(c.g, mask, c.g + d.g);
    assignWhere(c.R, mask, c.R + d.R);
    assignWhere(c.cHP, mask, c.cHP + d.cHP);
    assignWhere(c.cBP, mask, c.cBP + d.cBP);
    assignWhere(c.cLP, mask, c.cLP + d.cLP);
}

// One step: every section on its frame (section k on frame t − k). Masked steps are the first
// and last kDelay, where some sections have no frame: theirs keep states and coefficients.
// Held blocks leave the coefficients alone (adding zero would not change them).
template <bool Held, bool Masked>
CORVID_KERNEL void cascadeStep(Cascade& cascade, float* left, float* right, int t, int n) noexcept
{
    const Quad* y = cascade.out;
    const bool frameIn = !Masked || t < n;
    const Quad x = {frameIn ? left[t] : 0.0f, frameIn ? right[t] : 0.0f, 0.0, 0.0};
    // Section k's input is section k − 1's output of the step before.
    const Quad in[kQuads] = {
        __builtin_shufflevector(x, y[0], 0, 1, 4, 5),
        __builtin_shufflevector(y[0], y[1], 2, 3, 4, 5),
        __builtin_shufflevector(y[1], y[2], 2, 3, 4, 5),
    };
    for (int j = 0; j < kQuads; ++j) {
        const QuadCoefficients& c = cascade.current[j];
        QuadStates& s = cascade.state[j];
        Quad damping, divisor;
        if constexpr (Held) {
            damping = cascade.damping[j];
            divisor = cascade.divisor[j];
        } else {
            damping = 2.0 * c.R + c.g;
            divisor = 1.0 + c.g * damping;
        }
        // svfStep's operations, in its order.
        const Quad hp = (in[j] - damping * s.s1 - s.s2) / divisor;
        const Quad bp = s.s1 + c.g * hp;
        const Quad lp = s.s2 + c.g * bp;
        const Quad s1 = 2.0 * bp - s.s1;
        const Quad s2 = 2.0 * lp - s.s2;
        const Quad output = c.cLP * lp + c.cHP * hp + c.cBP * bp;
        if constexpr (Masked) {
            const QuadBits section = QuadBits{2 * j, 2 * j, 2 * j + 1, 2 * j + 1};
            const QuadBits frame = std::int64_t{t} - section;
            const QuadBits active = (frame >= std::int64_t{0}) & (frame < std::int64_t{n});
            assignWhere(s.s1, active, s1);
            assignWhere(s.s2, active, s2);
            if constexpr (!Held)
                advance(cascade.current[j], cascade.increment[j], active);
        } else {
            s.s1 = s1;
            s.s2 = s2;
            if constexpr (!Held)
                advance(cascade.current[j], cascade.increment[j]);
        }
        // Held as a float between sections. Through a float vector: g++ 12 at -O2 folds a double
        // vector rebuilt from float casts of its own lanes back into the vector, rounding nothing.
        cascade.out[j] = __builtin_convertvector(__builtin_convertvector(output, FloatQuad), Quad);
    }
    if (t >= kDelay) {
        left[t - kDelay] = static_cast<float>(cascade.out[kQuads - 1][2]);
        right[t - kDelay] = static_cast<float>(cascade.out[kQuads - 1][3]);
    }
}

template <bool Held> CORVID_KERNEL void runCascade(Cascade& cascade, float* left, float* right, int n) noexcept
{
    int t = 0;
    for (; t < kDelay; ++t)
        cascadeStep<Held, true>(cascade, left, right, t, n);
    for (; t < n; ++t)
        cascadeStep<Held, false>(cascade, left, right, t, n);
    for (; t < n + kDelay; ++t)
        cascadeStep<Held, true>(cascade, left, right, t, n);
}

CORVID_KERNEL bool holds(const SvfCoefficients& c, const SvfCoefficients& d) noexcept
{
    // A zero coefficient could change its sign when zero is added.
    return d.g == 0.0 && d.R == 0.0 && d.cHP == 0.0 && d.cBP == 0.0 && d.cLP == 0.0 && c.g != 0.0 &&
           c.R != 0.0 && c.cHP != 0.0 && c.cBP != 0.0 && c.cLP != 0.0;
}

CORVID_KERNEL void highPassBody(HighPassSection* sections, float* left, float* right, int n) noexcept
{
    Cascade cascade;
    bool held = true;
    for (int j = 0; j < kQuads; ++j) {
        const HighPassSection& a = sections[2 * j];
        const HighPassSection& b = sections[2 * j + 1];
        putSide(cascade.current[j], a.ramp.current, b.ramp.current);
        putSide(cascade.increment[j], a.ramp.increment, b.ramp.increment);
        cascade.state[j].s1 = Quad{a.state.s1[0], a.state.s1[1], b.state.s1[0], b.state.s1[1]};
        cascade.state[j].s2 = Quad{a.state.s2[0], a.state.s2[1], b.state.s2[0], b.state.s2[1]};
        cascade.out[j] = Quad{};
        held = held && holds(a.ramp.current, a.ramp.increment) && holds(b.ramp.current, b.ramp.increment);
    }
    if (held) {
        for (int j = 0; j < kQuads; ++j) {
            const QuadCoefficients& c = cascade.current[j];
            cascade.damping[j] = 2.0 * c.R + c.g;
            cascade.divisor[j] = 1.0 + c.g * cascade.damping[j];
        }
        runCascade<true>(cascade, left, right, n);
    } else {
        runCascade<false>(cascade, left, right, n);
    }
    for (int j = 0; j < kQuads; ++j) {
        const QuadCoefficients& c = cascade.current[j];
        const QuadStates& s = cascade.state[j];
        for (int half = 0; half < 2; ++half) {
            HighPassSection& section = sections[2 * j + half];
            const int lane = 2 * half;
            section.state.s1 = SvfPair{s.s1[lane], s.s1[lane + 1]};
            section.state.s2 = SvfPair{s.s2[lane], s.s2[lane + 1]};
            section.ramp.current = {c.g[lane], c.R[lane], c.cHP[lane], c.cBP[lane], c.cLP[lane]};
        }
    }
}

void highPassBaseline(HighPassSection* sections, float* left, float* right, int n) noexcept
{
    highPassBody(sections, left, right, n);
}

CORVID_TARGET_FMA void highPassFma(HighPassSection* sections, float* left, float* right, int n) noexcept
{
    highPassBody(sections, left, right, n);
}

// ---- The oscillator and the mix ----

CORVID_KERNEL void mixBody(HilbertPair& hilbert, LinearRamp<double>& increment, double& phase, float* left,
                           float* right, int n) noexcept
{
    double phases[kMaxKernelFrames], cosines[kMaxKernelFrames], sines[kMaxKernelFrames];
    double p = phase;
    for (int i = 0; i < n; ++i) {
        p += increment.next();
        phases[i] = p;
    }
    phase = p;
    cosSinBody(phases, cosines, sines, n);
    for (int i = 0; i < n; ++i) {
        double aLeft, aRight, bLeft, bRight;
        hilbert.process(left[i], right[i], aLeft, aRight, bLeft, bRight);
        left[i] = static_cast<float>(bLeft * cosines[i] - aLeft * sines[i]);
        right[i] = static_cast<float>(bRight * cosines[i] - aRight * sines[i]);
    }
}

void mixBaseline(HilbertPair& hilbert, LinearRamp<double>& increment, double& phase, float* left, float* right,
                 int n) noexcept
{
    mixBody(hilbert, increment, phase, left, right, n);
}

CORVID_TARGET_FMA void mixFma(HilbertPair& hilbert, LinearRamp<double>& increment, double& phase, float* left,
                              float* right, int n) noexcept
{
    mixBody(hilbert, increment, phase, left, right, n);
}

} // namespace

void cosSinOfCycles(const double* phase, double* cosine, double* sine, int n) noexcept
{
    dsp::pick(cosSinBaseline, cosSinFma)(phase, cosine, sine, n);
}

void highPassCascade(HighPassSection* sections, float* left, float* right, int n) noexcept
{
    dsp::pick(highPassBaseline, highPassFma)(sections, left, right, n);
}

void mixWithOscillator(HilbertPair& hilbert, LinearRamp<double>& increment, double& phase, float* left,
                       float* right, int n) noexcept
{
    dsp::pick(mixBaseline, mixFma)(hilbert, increment, phase, left, right, n);
}

} // namespace corvid::frequencyshifter
