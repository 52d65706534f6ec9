#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/dsp/WindowedSincRead.h"
#include "products/combfilter/CombFilterDsp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace corvid::combfilter {

namespace {

using Sinc = HeadSincRead;
using Float8 = float __attribute__((vector_size(32)));
using Float8Unaligned = float __attribute__((vector_size(32), aligned(4)));
using FramePairUnaligned = float __attribute__((vector_size(16), aligned(4)));

// The read's taps −7..8 in two vectors of eight. Taps 7 and 8 always weigh 0 (the clamped
// window's zeros) and are never summed.
constexpr int usedTaps = 14;

// Per tap: the tap, cos and sin of tap·π/7 (π the float value, from the helper's tables),
// (−1)^tap and the float π's excess times the tap; 0 past the used taps.
struct TapTables
{
    std::array<float, 16> tap{};
    std::array<float, 16> cosStep{};
    std::array<float, 16> sinStep{};
    std::array<float, 16> sign{};
    std::array<float, 16> excess{};
};

constexpr TapTables tapTables = [] {
    TapTables t;
    for (int i = 0; i < 16; ++i) {
        const bool used = i < usedTaps;
        t.tap[size_t(i)] = static_cast<float>(sinc_detail::tap[i]);
        t.cosStep[size_t(i)] = static_cast<float>(sinc_detail::stepCos[i]);
        t.sinStep[size_t(i)] = static_cast<float>(sinc_detail::stepSin[i]);
        t.sign[size_t(i)] = used ? static_cast<float>(sinc_detail::sign[i]) : 0.0f;
        t.excess[size_t(i)] = static_cast<float>(sinc_detail::excess * sinc_detail::tap[i]);
    }
    return t;
}();

CORVID_KERNEL void load8(Float8& x, const float* p) noexcept { std::memcpy(&x, p, sizeof x); }

// What one frame's read needs of its fraction f: sin and cos of πf, and of θ = πf/7, the
// window's step (π the float value throughout).
struct FractionTrig
{
    float sinPi, cosPi, sinTheta, cosTheta;
};

// By polynomials in float, within about 1e-7: sin(πf) and cos(πf) reflected onto [0, ½],
// θ < π/7 by short series. Branch-free, so a loop of frames vectorises.
CORVID_KERNEL void fractionTrig(float f, float& sinPi, float& cosPi, float& sinTheta, float& cosTheta) noexcept
{
    constexpr float pi = static_cast<float>(Sinc::pi);
    const bool upper = f > 0.5f;
    const float g = upper ? 1.0f - f : f; // exact: f ≥ ½ there
    const float a = pi * g, a2 = a * a;
    const float sinA =
        a * (1.0f + a2 * (-1.0f / 6 + a2 * (1.0f / 120 + a2 * (-1.0f / 5040 + a2 * (1.0f / 362880 +
                                                                               a2 * (-1.0f / 39916800))))));
    const float cosA = 1.0f + a2 * (-0.5f + a2 * (1.0f / 24 + a2 * (-1.0f / 720 + a2 * (1.0f / 40320 +
                                                                                       a2 * (-1.0f / 3628800 + a2 * (1.0f / 479001600))))));
    const float t = f * (pi / 7.0f), t2 = t * t;
    sinTheta = t * (1.0f + t2 * (-1.0f / 6 + t2 * (1.0f / 120 + t2 * (-1.0f / 5040 + t2 * (1.0f / 362880)))));
    cosTheta = 1.0f + t2 * (-0.5f + t2 * (1.0f / 24 + t2 * (-1.0f / 720 + t2 * (1.0f / 40320))));
    // Reflected, πf is π + ε − a (ε the float π's excess): its sine and cosine move by ε.
    constexpr auto excess = static_cast<float>(sinc_detail::excess);
    sinPi = upper ? sinA - cosA * excess : sinA;
    cosPi = upper ? -cosA - sinA * excess : cosA;
}

CORVID_KERNEL FractionTrig fractionTrig(float f) noexcept
{
    FractionTrig q;
    fractionTrig(f, q.sinPi, q.cosPi, q.sinTheta, q.cosTheta);
    return q;
}

// The same for eight fractions at once, lane for lane the same operations.
CORVID_KERNEL void fractionTrig8(const float* fractions, float* sinPi, float* cosPi, float* sinTheta,
                                 float* cosTheta) noexcept
{
    constexpr float pi = static_cast<float>(Sinc::pi);
    constexpr auto excess = static_cast<float>(sinc_detail::excess);
    Float8 f;
    load8(f, fractions);
    const auto upper = f > 0.5f;
    const Float8 g = upper ? 1.0f - f : f;
    const Float8 a = pi * g, a2 = a * a;
    const Float8 sinA =
        a * (1.0f + a2 * (-1.0f / 6 + a2 * (1.0f / 120 + a2 * (-1.0f / 5040 + a2 * (1.0f / 362880 +
                                                                               a2 * (-1.0f / 39916800))))));
    const Float8 cosA = 1.0f + a2 * (-0.5f + a2 * (1.0f / 24 + a2 * (-1.0f / 720 + a2 * (1.0f / 40320 +
                                                                                        a2 * (-1.0f / 3628800 + a2 * (1.0f / 479001600))))));
    const Float8 t = f * (pi / 7.0f), t2 = t * t;
    const Float8 st = t * (1.0f + t2 * (-1.0f / 6 + t2 * (1.0f / 120 + t2 * (-1.0f / 5040 + t2 * (1.0f / 362880)))));
    const Float8 ct = 1.0f + t2 * (-0.5f + t2 * (1.0f / 24 + t2 * (-1.0f / 720 + t2 * (1.0f / 40320))));
    const Float8 sp = upper ? sinA - cosA * excess : sinA;
    const Float8 cp = upper ? -cosA - sinA * excess : cosA;
    std::memcpy(sinPi, &sp, sizeof sp);
    std::memcpy(cosPi, &cp, sizeof cp);
    std::memcpy(sinTheta, &st, sizeof st);
    std::memcpy(cosTheta, &ct, sizeof ct);
}

// The sixteen weights of one fraction f > 0: sinc(f + k)·window(f + k) by the helper's
// rotation form, sin π(f + k) = (−1)^k (sin πf + cos πf·εk) and the window angle θ + kπ/7.
// Within 1e-6 of the kernel as written.
CORVID_KERNEL void tapWeights(float f, const FractionTrig& q, Float8& low, Float8& high) noexcept
{
    constexpr float pi = static_cast<float>(Sinc::pi);
    const TapTables& t = tapTables;
    for (int h = 0; h < 2; ++h) {
        Float8 tap, cosStep, sinStep, sign, excess;
        load8(tap, t.tap.data() + 8 * h);
        load8(cosStep, t.cosStep.data() + 8 * h);
        load8(sinStep, t.sinStep.data() + 8 * h);
        load8(sign, t.sign.data() + 8 * h);
        load8(excess, t.excess.data() + 8 * h);
        const Float8 window = 0.5f + 0.5f * (q.cosTheta * cosStep - q.sinTheta * sinStep);
        const Float8 numerator = sign * (q.sinPi + q.cosPi * excess);
        const Float8 w = numerator * window / ((f + tap) * pi);
        (h == 0 ? low : high) = w;
    }
}

// Each weight twice, to meet the ring's interleaved frames: taps 0–3, 4–7, 8–11, 12–13.
CORVID_KERNEL void pairUp(const Float8& low, const Float8& high, Float8 (&w)[4]) noexcept
{
    w[0] = __builtin_shufflevector(low, low, 0, 0, 1, 1, 2, 2, 3, 3);
    w[1] = __builtin_shufflevector(low, low, 4, 4, 5, 5, 6, 6, 7, 7);
    w[2] = __builtin_shufflevector(high, high, 0, 0, 1, 1, 2, 2, 3, 3);
    w[3] = __builtin_shufflevector(high, high, 4, 4, 5, 5, 6, 6, 7, 7);
}

// A whole length: the stored sample itself, the sinc's zeros exact.
CORVID_KERNEL void unitWeights(Float8 (&w)[4]) noexcept
{
    for (Float8& v : w)
        v = Float8{} + 0.0f;
    // Tap 0 is the eighth weight: vector 1, lanes 6 and 7.
    w[1][6] = 1.0f;
    w[1][7] = 1.0f;
}

CORVID_KERNEL void pairedWeights(float f, const FractionTrig& q, Float8 (&w)[4]) noexcept
{
    if (!(f > 0.0f)) {
        unitWeights(w);
        return;
    }
    Float8 low, high;
    tapWeights(f, q, low, high);
    pairUp(low, high, w);
}

// The weighted sum of the fourteen frames from `first` on: left and right. Frames 14 and 15
// (taps 7 and 8) are not read, so a NaN there stays out of the sum.
CORVID_KERNEL void sumTaps(const float* first, const Float8 (&w)[4], float& left, float& right) noexcept
{
    Float8Unaligned a, b, c;
    FramePairUnaligned d;
    std::memcpy(&a, first, sizeof a);
    std::memcpy(&b, first + 8, sizeof b);
    std::memcpy(&c, first + 16, sizeof c);
    std::memcpy(&d, first + 24, sizeof d);
    const Float8 s = (Float8(a) * w[0] + Float8(b) * w[1]) + Float8(c) * w[2];
    const FloatLanes last = FloatLanes(d) * __builtin_shufflevector(w[3], w[3], 0, 1, 2, 3);
    const FloatLanes q = (__builtin_shufflevector(s, s, 0, 1, 2, 3) + __builtin_shufflevector(s, s, 4, 5, 6, 7)) + last;
    left = q[0] + q[2];
    right = q[1] + q[3];
}

constexpr int chunkFrames = 64;

CORVID_KERNEL void combFramesBody(CombFrames& c, float* l, float* r, int n) noexcept
{
    float* const ring = c.ring;
    const uint32_t mask = c.mask;
    const uint32_t frames = mask + 1;
    uint32_t newest = c.newest;
    LinearRamp<float>& delay = *c.delay;
    CombGainRamp& gains = *c.gains;
    const bool held = delay.step == 0.0f;
    const FloatLanes one{1.0f, 1.0f, 1.0f, 1.0f};
    constexpr auto latency = static_cast<float>(CombFilterDsp::latencyFrames);

    Float8 w[4];
    if (held) {
        // One length all block: one set of weights, kept while the fraction holds.
        const float position = std::max(delay.target, 0.0f) + latency;
        const float fraction = position - static_cast<float>(static_cast<uint32_t>(position));
        if (fraction != *c.heldFraction) {
            pairedWeights(fraction, fractionTrig(fraction), w);
            std::memcpy(c.heldWeights, w, sizeof w);
            *c.heldFraction = fraction;
        } else {
            std::memcpy(w, c.heldWeights, sizeof w);
        }
    }

    // While the length moves: each frame's position, the sines of its fraction and its
    // weights first, a chunk of frames at a time (loops without a chain from frame to frame),
    // then the frames.
    uint32_t wholes[chunkFrames];
    alignas(32) float fractions[chunkFrames], sinPi[chunkFrames], cosPi[chunkFrames], sinTheta[chunkFrames],
            cosTheta[chunkFrames];
    Float8 low[chunkFrames], high[chunkFrames];
    for (int from = 0; from < n; from += chunkFrames) {
        const int m = std::min(chunkFrames, n - from);
        if (!held) {
            for (int k = 0; k < m; ++k) {
                const float position = std::max(delay.at(from + k), 0.0f) + latency;
                const auto whole = static_cast<uint32_t>(position);
                wholes[k] = whole;
                fractions[k] = position - static_cast<float>(whole);
            }
            // Whole vectors: the lanes past the chunk take a harmless fraction.
            for (int k = m; k < ((m + 7) & ~7); ++k)
                fractions[k] = 0.5f;
            for (int k = 0; k < m; k += 8)
                fractionTrig8(fractions + k, sinPi + k, cosPi + k, sinTheta + k, cosTheta + k);
            for (int k = 0; k < m; ++k) {
                if (fractions[k] > 0.0f) {
                    tapWeights(fractions[k], FractionTrig{sinPi[k], cosPi[k], sinTheta[k], cosTheta[k]}, low[k], high[k]);
                } else {
                    // A whole length: the stored sample itself, the sinc's zeros exact.
                    low[k] = Float8{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
                    high[k] = Float8{} + 0.0f;
                }
            }
        }
        for (int k = 0; k < m; ++k) {
            const int frame = from + k;
            const float d = delay.next();
            const float share = std::fma(gains.counter, gains.step, gains.step);
            gains.counter += 1.0f;
            gains.current = gains.end * share + gains.start * (one - share);

            newest = (newest + 1) & mask;
            float* const at = ring + 2 * newest;
            at[0] = l[frame];
            at[1] = r[frame];
            // The first frames again past the end, so every read runs on without a wrap.
            if (newest < CombFilterDsp::mirrored) {
                at[2 * frames] = l[frame];
                at[2 * frames + 1] = r[frame];
            }
            const float* const dry = ring + 2 * ((newest - CombFilterDsp::latencyFrames) & mask);

            uint32_t whole;
            if (held) {
                whole = static_cast<uint32_t>(std::max(d, 0.0f) + latency);
            } else {
                whole = wholes[k];
                pairUp(low[k], high[k], w);
            }
            const uint32_t first = (newest - whole - 7u) & mask;
            float wetLeft, wetRight;
            sumTaps(ring + 2 * first, w, wetLeft, wetRight);
            l[frame] = std::fma(wetLeft, gains.current[0], dry[0]);
            r[frame] = std::fma(wetRight, gains.current[1], dry[1]);
        }
    }
    c.newest = newest;
}

void combFramesBaseline(CombFrames& c, float* l, float* r, int n) noexcept { combFramesBody(c, l, r, n); }
CORVID_TARGET_FMA void combFramesFma(CombFrames& c, float* l, float* r, int n) noexcept
{
    combFramesBody(c, l, r, n);
}

} // namespace

void runCombFrames(CombFrames& c, float* l, float* r, int n) noexcept
{
    dsp::pick(combFramesBaseline, combFramesFma)(c, l, r, n);
}

} // namespace corvid::combfilter
