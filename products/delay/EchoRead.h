#pragma once

#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/dsp/WindowedSincRead.h"

#include <cstdint>
#include <cstring>

namespace corvid::delay {

// The echo line's read between samples: the 14-tap windowed sinc (Hann window over ±7
// samples, π the float value) worked in float, the taps of one read side by side in two
// 8-wide vectors. The block kernels form the sines of eight reads at once and each read's
// weights and sum on their own; `read` is the same arithmetic for one read, which a read
// frame by frame can call and get the same bits.
//
// The read is taken around the nearest sample, not the one below: the fraction g lies in
// [−0.5, 0.5], so sin(πg) is never a small difference of large values (in float a fraction
// just below 1 would lose most of its digits there). Lane j stands for tap m = j − 7 of that
// sample, −7..8; the window's 14 taps are −7..6 around the sample below, which is −7..6
// around the nearest for g ≥ 0 and −6..7 for g < 0. The other lanes weigh exactly 0.
namespace echo_read {

using Floats8 = float __attribute__((vector_size(32)));

inline constexpr float pi = 3.14159274f;
inline constexpr float piOverSeven = static_cast<float>(EchoSincRead::pi / 7.0);

template <int Half> struct Lanes
{
    static constexpr int at(int j) { return 8 * Half + j; }
    static constexpr float tap(int j) { return static_cast<float>(at(j) - 7); }
    static constexpr Floats8 taps = {tap(0), tap(1), tap(2), tap(3), tap(4), tap(5), tap(6), tap(7)};
    // Halved: 0.5·(c·cos − s·sin) is (c·cos/2) − (s·sin/2) to the bit.
    static constexpr float cosOf(int j) { return static_cast<float>(sinc_detail::stepCos[at(j)]) * 0.5f; }
    static constexpr Floats8 halfCosines = {cosOf(0), cosOf(1), cosOf(2), cosOf(3),
                                            cosOf(4), cosOf(5), cosOf(6), cosOf(7)};
    static constexpr float sinOf(int j) { return static_cast<float>(sinc_detail::stepSin[at(j)]) * 0.5f; }
    static constexpr Floats8 halfSines = {sinOf(0), sinOf(1), sinOf(2), sinOf(3),
                                          sinOf(4), sinOf(5), sinOf(6), sinOf(7)};
    // The tap's sign, 0 outside the window: for g ≥ 0 the taps −7..6, for g < 0 −6..7.
    static constexpr float above(int j) { return at(j) - 7 <= 6 ? static_cast<float>(sinc_detail::sign[at(j)]) : 0.0f; }
    static constexpr float below(int j)
    {
        return at(j) - 7 >= -6 && at(j) - 7 <= 7 ? static_cast<float>(sinc_detail::sign[at(j)]) : 0.0f;
    }
    static constexpr Floats8 signsAbove = {above(0), above(1), above(2), above(3),
                                           above(4), above(5), above(6), above(7)};
    static constexpr Floats8 signsBelow = {below(0), below(1), below(2), below(3),
                                           below(4), below(5), below(6), below(7)};
    // sin(πx) with the float π is (−1)^m (sin(πg) + cos(πg)·m·excess) to first order.
    static constexpr float excessOf(int j) { return static_cast<float>(sinc_detail::excess * (at(j) - 7)); }
    static constexpr Floats8 excesses = {excessOf(0), excessOf(1), excessOf(2), excessOf(3),
                                         excessOf(4), excessOf(5), excessOf(6), excessOf(7)};
};

// Where a read stands: `whole` samples behind the newest (the nearest sample, held to the
// ring) and g, what the delay exceeds it by.
struct Position
{
    uint32_t whole = 0;
    float g = 0.0f;
};

// d ≥ 0 and finite; both steps are exact below 2^22 samples.
CORVID_KERNEL Position position(float d, uint32_t mask) noexcept
{
    if (!(d < static_cast<float>(mask)))
        return {mask, 0.0f};
    const auto whole = static_cast<uint32_t>(d + 0.5f);
    return {whole, d - static_cast<float>(whole)};
}

// sin and cos of θ = πg/7 by short series, then of πg = 7θ from (c + is)^7: for one read
// (float) or eight (Floats8), lane by lane the same operations.
template <typename V> struct Turn
{
    V s, c, sinPi, cosPi;
};

template <typename V> CORVID_KERNEL void turn(const V& g, Turn<V>& out) noexcept
{
    const V t = g * piOverSeven, t2 = t * t;
    const V s = t * (1.0f + t2 * (-1.0f / 6 + t2 * (1.0f / 120 - t2 * (1.0f / 5040))));
    const V c = 1.0f + t2 * (-0.5f + t2 * (1.0f / 24 + t2 * (-1.0f / 720 + t2 * (1.0f / 40320))));
    const V c2 = c * c - s * s, s2 = 2.0f * c * s;
    const V c4 = c2 * c2 - s2 * s2, s4 = 2.0f * c2 * s2;
    const V c3 = c2 * c - s2 * s, s3 = c2 * s + s2 * c;
    out = {s, c, s4 * c3 + c4 * s3, c4 * c3 - s4 * s3};
}

// Both halves' weights. 1/x comes from one division for the two halves: 1/(x0·x1) times the
// other half's x.
CORVID_KERNEL void weights(float g, float s, float c, float sinPi, float cosPi, Floats8& w0, Floats8& w1) noexcept
{
    using L0 = Lanes<0>;
    using L1 = Lanes<1>;
    const bool below = g < 0.0f;
    const Floats8 x0 = g + L0::taps, x1 = g + L1::taps;
    const Floats8 r = 1.0f / (x0 * x1 * pi);
    const Floats8 window0 = 0.5f + (c * L0::halfCosines - s * L0::halfSines);
    const Floats8 window1 = 0.5f + (c * L1::halfCosines - s * L1::halfSines);
    const Floats8 numerator0 = (below ? L0::signsBelow : L0::signsAbove) * (sinPi + cosPi * L0::excesses);
    const Floats8 numerator1 = (below ? L1::signsBelow : L1::signsAbove) * (sinPi + cosPi * L1::excesses);
    w0 = numerator0 * (x1 * r) * window0;
    w1 = numerator1 * (x0 * r) * window1;
}

// The sum of one line's 16 samples from `first` on (the ring's, wrapping) under the weights.
CORVID_KERNEL void gather(const float* line, uint32_t mask, uint32_t first, Floats8& a, Floats8& b) noexcept
{
    if (first <= mask - 15u) {
        std::memcpy(&a, line + first, sizeof a);
        std::memcpy(&b, line + first + 8, sizeof b);
    } else {
        for (int j = 0; j < 8; ++j) {
            a[j] = line[(first + static_cast<uint32_t>(j)) & mask];
            b[j] = line[(first + static_cast<uint32_t>(j + 8)) & mask];
        }
    }
}

// One read of both lines at a position with g ≠ 0 whose sines `turn` gave.
CORVID_KERNEL void readBetween(const float* lineL, const float* lineR, uint32_t mask, uint32_t newest, Position at,
                               float s, float c, float sinPi, float cosPi, float& outL, float& outR) noexcept
{
    Floats8 w0, w1;
    weights(at.g, s, c, sinPi, cosPi, w0, w1);
    const uint32_t first = (newest - at.whole - 7u) & mask;
    Floats8 l0, l1, r0, r1;
    gather(lineL, mask, first, l0, l1);
    gather(lineR, mask, first, r0, r1);
    const Floats8 sumL = l0 * w0 + l1 * w1;
    const Floats8 sumR = r0 * w0 + r1 * w1;
    // Lanes folded in halves: left and right side by side.
    const Floats8 h = __builtin_shufflevector(sumL, sumR, 0, 1, 2, 3, 8, 9, 10, 11) +
                      __builtin_shufflevector(sumL, sumR, 4, 5, 6, 7, 12, 13, 14, 15);
    const Floats8 q = h + __builtin_shufflevector(h, h, 2, 3, 0, 1, 6, 7, 4, 5);
    outL = q[0] + q[1];
    outR = q[4] + q[5];
}

// One read of both lines `d` samples behind the newest (d ≥ 0, finite). A whole delay
// returns the stored samples exactly.
CORVID_KERNEL void read(const float* lineL, const float* lineR, uint32_t mask, uint32_t newest, float d, float& outL,
                        float& outR) noexcept
{
    const Position at = position(d, mask);
    if (at.g == 0.0f) {
        outL = lineL[(newest - at.whole) & mask];
        outR = lineR[(newest - at.whole) & mask];
        return;
    }
    Turn<float> t;
    turn(at.g, t);
    readBetween(lineL, lineR, mask, newest, at, t.s, t.c, t.sinPi, t.cosPi, outL, outR);
}

} // namespace echo_read
} // namespace corvid::delay
