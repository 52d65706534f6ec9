/*
 * Does arithmetic on colours packed as four 8-bit channels in one word: blending, saturating
 * addition and brightening. Each function splits the word by shifts, works per channel and packs
 * the result again.
 */
#include "engine/platform/Colour.h"

#include <algorithm>
#include <cmath>

namespace corvid {

namespace {

float channel(uint32_t colour, int shift)
{
    return static_cast<float>((colour >> shift) & 0xFFu);
}

// Truncates toward zero; out-of-range or NaN values (t outside [0, 1]) are
// clamped so the conversion stays defined.
uint32_t toChannel(float v, int shift)
{
    // The negated test also catches NaN, which fails every comparison.
    if (!(v > 0.0f))
        return 0;
    return static_cast<uint32_t>(std::min(v, 255.0f)) << shift;
}

} // namespace

uint32_t blendColors(uint32_t a, uint32_t b, float t)
{
    const float oneMinusT = 1.0f - t;
    uint32_t result = 0;
    // The two channel pairs round differently, and truncation can turn a last-bit difference into
    // a whole step, so the formulas are not interchangeable.
    for (int shift : {24, 0}) {
        const float ca = channel(a, shift);
        const float cb = channel(b, shift);
        result |= toChannel(std::fma(cb, t, std::fma(-t, ca, ca)), shift);
    }
    for (int shift : {16, 8}) {
        const float ca = channel(a, shift);
        const float cb = channel(b, shift);
        result |= toChannel(std::fma(cb, t, ca * oneMinusT), shift);
    }
    return result;
}

uint32_t addColors(uint32_t a, uint32_t b)
{
    uint32_t result = 0;
    for (int shift : {24, 16, 8, 0}) {
        const uint32_t sum = ((a >> shift) & 0xFFu) + ((b >> shift) & 0xFFu);
        // 200 + 100 stores 255, so nothing carries into the next channel.
        result |= std::min(sum, 255u) << shift;
    }
    return result;
}

uint32_t maximizeBrightness(uint32_t x)
{
    const uint32_t red = (x >> 16) & 0xFFu;
    const uint32_t green = (x >> 8) & 0xFFu;
    const uint32_t blue = x & 0xFFu;
    const uint32_t m = std::max({red, green, blue});
    if (m == 0)
        return x & 0xFF000000u;
    // Scales the largest channel to 255 and keeps the top byte: 0x80402010 becomes 0x80FF7F3F.
    return (x & 0xFF000000u) | ((red * 255u / m) << 16) | ((green * 255u / m) << 8) | (blue * 255u / m);
}

} // namespace corvid
