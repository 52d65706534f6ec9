/*
 * Pins down arithmetic on packed 32-bit colours with four 8-bit channels: blending, saturating
 * addition and scaling to full brightness. Results are compared as exact words, so the direction
 * of rounding and any carry between channels show up.
 */
#include "engine/platform/Colour.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

using namespace corvid;

TEST(Colour, BlendEndpointsReturnTheInputs)
{
    // Over the loop each channel of both inputs takes all 256 values, and the differing patterns
    // in b expose swapped channels.
    for (uint32_t v = 0; v < 256; ++v) {
        const uint32_t a = v * 0x01010101u;
        const uint32_t b = (255 - v) << 24 | v << 16 | (255 - v) << 8 | (v ^ 0x5A);
        EXPECT_EQ(blendColors(a, b, 0.0f), a);
        EXPECT_EQ(blendColors(a, b, 1.0f), b);
    }
}

TEST(Colour, BlendTruncatesEachChannel)
{
    // Fractions are cut off: 255 * 0.5 = 127.5 gives 0x7F, and 255 * 0.9 = 229.5 gives 0xE5.
    const std::vector<std::tuple<uint32_t, uint32_t, float, uint32_t>> cases = {
        {0x00000000u, 0xFFFFFFFFu, 0.5f, 0x7F7F7F7Fu},
        {0xFF000000u, 0x00FF0000u, 0.25f, 0xBF3F0000u},
        {0x10203040u, 0x10203040u, 0.3f, 0x10203040u},
        {0x000000FFu, 0x00000000u, 0.1f, 0x000000E5u},
    };
    for (const auto& [a, b, t, expected] : cases)
        EXPECT_EQ(blendColors(a, b, t), expected) << std::hex << a << " " << b << " " << t;
}

TEST(Colour, BlendOutsideTheUnitRangeStaysInChannels)
{
    // No caller does this; the result only has to stay a valid colour word.
    EXPECT_EQ(blendColors(0x00000000u, 0xFFFFFFFFu, 2.0f), 0xFFFFFFFFu);
    EXPECT_EQ(blendColors(0x00000000u, 0xFFFFFFFFu, -1.0f), 0x00000000u);
}

TEST(Colour, AddSaturatesPerChannel)
{
    // 0x80 + 0x80 stops at 0xFF, and 0x01 + 0xFF does so without carrying into its neighbour.
    const std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> cases = {
        {0xFF808080u, 0xFF808080u, 0xFFFFFFFFu},
        {0x01020304u, 0x10203040u, 0x11223344u},
        {0x00FF0001u, 0x000100FFu, 0x00FF00FFu},
    };
    for (const auto& [a, b, expected] : cases)
        EXPECT_EQ(addColors(a, b), expected);
}

TEST(Colour, MaximizeBrightness)
{
    // The largest of the lower three channels becomes 255 and the others scale with it: 0x20
    // beside 0x40 gives 32 * 255 / 64 = 127.5, cut to 0x7F. The top byte is kept, and black stays
    // black.
    const std::vector<std::pair<uint32_t, uint32_t>> cases = {
        {0x80402010u, 0x80FF7F3Fu},
        {0x80000000u, 0x80000000u},
        {0x00000000u, 0x00000000u},
        {0x12FFFFFFu, 0x12FFFFFFu},
        {0xFF000001u, 0xFF0000FFu},
        {0x7F030201u, 0x7FFFAA55u},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(maximizeBrightness(input), expected) << std::hex << input;
}
