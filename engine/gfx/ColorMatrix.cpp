#include "engine/gfx/ColorMatrix.h"

#include "engine/gfx/PixelUtils.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace corvid {

namespace {

// The 8-bit components as 0..1, the values float(i) / 255.0f gives, looked up instead of divided.
constexpr std::array<float, 256> unitComponents = [] {
    std::array<float, 256> t{};
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = float(i) / 255.0f;
    return t;
}();

uint8_t toByte(float v)
{
    if (!(v > 0.0f)) // NaN too
        return 0;
    if (v >= 1.0f)
        return 255;
    // At most 255 here: in double the half is added exactly, so truncating rounds half away
    // from zero, as std::lround does, without its call per component.
    return uint8_t(int(double(v * 255.0f) + 0.5));
}

} // namespace

uint32_t ColorMatrix::apply(uint32_t argb) const
{
    const std::array<float, 256>& unit = unitComponents;
    const float in[4] = {unit[(argb >> 16) & 0xFF], unit[(argb >> 8) & 0xFF], unit[argb & 0xFF], unit[argb >> 24]};
    float out[4];
    for (int row = 0; row < 4; ++row)
    {
        const float* r = &m[size_t(row) * 5];
        out[row] = r[0] * in[0] + r[1] * in[1] + r[2] * in[2] + r[3] * in[3] + r[4];
    }
    return (uint32_t(toByte(out[3])) << 24) | (uint32_t(toByte(out[0])) << 16) | (uint32_t(toByte(out[1])) << 8) |
           uint32_t(toByte(out[2]));
}

void ColorMatrix::applyPremultiplied(uint32_t* pixels, int32_t width, int32_t height, int32_t strideBytes) const
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    // Runs of equal pixels are common (flat fills), so the last result is reused; antialiased
    // edges and gradients repeat their colours row after row, so results are also kept in a
    // small table indexed by a hash of the pixel.
    struct Kept
    {
        uint32_t in;
        uint32_t out;
    };
    const uint32_t outOfZero = premultiply(apply(0));
    std::array<Kept, 256> kept;
    kept.fill({0, outOfZero});
    for (int32_t y = 0; y < height; ++y)
    {
        auto* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + size_t(y) * size_t(strideBytes));
        uint32_t lastIn = 0;
        uint32_t lastOut = outOfZero;
        for (int32_t x = 0; x < width; ++x)
        {
            const uint32_t p = row[x];
            if (p != lastIn)
            {
                Kept& k = kept[(p * 0x9E3779B1u) >> 24];
                if (k.in != p)
                    k = {p, premultiply(apply(unpremultiply(p)))};
                lastIn = p;
                lastOut = k.out;
            }
            row[x] = lastOut;
        }
    }
}

} // namespace corvid
