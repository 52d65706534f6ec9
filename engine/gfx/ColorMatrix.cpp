#include "engine/gfx/ColorMatrix.h"

#include "engine/gfx/PixelUtils.h"

#include <algorithm>
#include <cmath>

namespace corvid {

namespace {

uint8_t toByte(float v)
{
    v = std::clamp(v, 0.0f, 1.0f);
    return uint8_t(std::lround(v * 255.0f));
}

} // namespace

uint32_t ColorMatrix::apply(uint32_t argb) const
{
    const float in[4] = {float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
                         float(argb & 0xFF) / 255.0f, float(argb >> 24) / 255.0f};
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
    for (int32_t y = 0; y < height; ++y)
    {
        auto* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + size_t(y) * size_t(strideBytes));
        uint32_t lastIn = 0;
        uint32_t lastOut = premultiply(apply(0));
        for (int32_t x = 0; x < width; ++x)
        {
            // Runs of equal pixels are common (flat fills), so reuse the last result.
            const uint32_t p = row[x];
            if (p != lastIn)
            {
                lastIn = p;
                lastOut = premultiply(apply(unpremultiply(p)));
            }
            row[x] = lastOut;
        }
    }
}

} // namespace corvid
