#pragma once

#include <bit>
#include <cfloat>
#include <cstdint>
#include <limits>

namespace corvid::dsp {

// log2 and exp2 for per-sample level work, inlined so loops around them can vectorise.
// Plain multiplies and adds only (no fused operations), so every build gives the same bits.
// Both stay within a few units in the last place of the C library's results.

// log2(x) for x ≥ 0, denormals included; −inf at 0, +inf at +inf.
inline float fastLog2(float x) noexcept
{
    float bias = 0.0f;
    if (x < FLT_MIN) { // denormal or 0: lift into the normal range first
        if (!(x > 0.0f))
            return -std::numeric_limits<float>::infinity();
        x *= 0x1p24f;
        bias = -24.0f;
    }
    if (x > FLT_MAX)
        return x;
    // x = m·2^k with m in [√½, √2): log2(m) = 2·atanh(s)/ln 2, s = (m − 1)/(m + 1), |s| ≤ 0.1716.
    const int32_t bits = std::bit_cast<int32_t>(x);
    const int32_t k = (bits - 0x3f3504f3) >> 23;
    const float m = std::bit_cast<float>(bits - (k << 23));
    const float s = (m - 1.0f) / (m + 1.0f);
    const float s2 = s * s;
    // 2/ln 2 · (1 + s²/3 + s⁴/5 + s⁶/7 + s⁸/9): the next term is below 2^−40.
    const float p = 2.8853900818f +
                    s2 * (0.9617966939f + s2 * (0.5770780164f + s2 * (0.4121985831f + s2 * 0.3205988980f)));
    return static_cast<float>(k) + bias + s * p;
}

// 2^y for y already within [−151, 128] (2^128 overflows to +inf, 2^−151 rounds to 0). No
// branches, so loops around it vectorise.
inline float fastExp2InRange(float y) noexcept
{
    // y = n + f, n whole, |f| ≤ ½: 2^f from its series, 2^n in two halves so both stay normal.
    const float n = (y + 12582912.0f) - 12582912.0f; // rounds to the nearest whole number
    const float f = y - n;
    const float p =
        1.0f +
        f * (0.6931471806f +
             f * (0.2402265070f +
                  f * (0.0555041087f +
                       f * (0.0096181291f + f * (0.0013333558f + f * (0.0001540353f + f * 0.0000152527f))))));
    const int32_t whole = static_cast<int32_t>(n);
    const int32_t half = whole >> 1;
    const float a = std::bit_cast<float>((half + 127) << 23);
    const float b = std::bit_cast<float>((whole - half + 127) << 23);
    return p * a * b;
}

// Clamps y into what fastExp2InRange takes.
inline float fastExp2Clamp(float y) noexcept
{
    y = y < -151.0f ? -151.0f : y;
    return y > 128.0f ? 128.0f : y;
}

// 2^y: +inf from 128 up, 0 below −150, denormal results where the C library gives them.
inline float fastExp2(float y) noexcept { return fastExp2InRange(fastExp2Clamp(y)); }

} // namespace corvid::dsp
