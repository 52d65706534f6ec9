#pragma once

#include <array>
#include <cstdint>

namespace corvid {

// 4x5 colour matrix, row-major: rows produce R, G, B, A; the first four
// columns multiply the input R, G, B, A and the fifth is an offset. Colour
// components are in 0..1 and not premultiplied.
struct ColorMatrix
{
    std::array<float, 20> m{1, 0, 0, 0, 0, //
                            0, 1, 0, 0, 0, //
                            0, 0, 1, 0, 0, //
                            0, 0, 0, 1, 0};

    // Maps one unpremultiplied 0xAARRGGBB colour; results are clamped to 0..1
    // and rounded to the nearest 8-bit value.
    uint32_t apply(uint32_t argb) const;
    // Maps premultiplied 32-bit pixels in place (unpremultiply, map, premultiply).
    void applyPremultiplied(uint32_t* pixels, int32_t width, int32_t height, int32_t strideBytes) const;

    friend bool operator==(const ColorMatrix&, const ColorMatrix&) = default;
};

} // namespace corvid
