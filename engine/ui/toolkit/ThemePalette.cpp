/*
 * Holds the one shared palette and derives from it the colour matrix that tints disabled controls.
 */
#include "engine/ui/toolkit/ThemePalette.h"

#include <cstddef>

namespace corvid {

ThemePalette& themePalette()
{
    static ThemePalette palette;
    return palette;
}

ColorMatrix makeDisabledColorMatrix(const ThemePalette& palette)
{
    auto channel = [](uint32_t argb, int shift) { return float((argb >> shift) & 0xff); };
    constexpr float red = 0.2126f / 256, green = 0.7152f / 256, blue = 0.0722f / 256, half = 0.5f / 256;
    ColorMatrix matrix;
    for (int row = 0; row < 3; ++row) {
        const int shift = 16 - 8 * row; // red, green, blue
        const float t = channel(palette.disabled_tint, shift);
        const float m = channel(palette.main_background, shift);
        float* r = &matrix.m[std::size_t(row) * 5];
        // With the compiled-in tint, 0x88 in each channel, 136 * 0.2126 / 256 gives about 0.113
        // here in all three rows.
        r[0] = t * red;
        r[1] = t * green;
        r[2] = t * blue;
        r[3] = m * half;
        r[4] = 0;
    }
    return matrix;
}

ColorMatrix& disabledColorMatrix()
{
    // Built once, on the first call: later palette changes do not alter it by themselves.
    static ColorMatrix matrix = makeDisabledColorMatrix(themePalette());
    return matrix;
}

} // namespace corvid
