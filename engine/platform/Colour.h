#pragma once

#include <cstdint>

namespace corvid {

// Colours are 32-bit ARGB words: alpha in bits 24-31, red 16-23, green 8-15, blue 0-7.

// Per channel (1 - t) * a + t * b, truncated; t in [0, 1].
uint32_t blendColors(uint32_t a, uint32_t b, float t);
// Per channel a + b, saturating at 255.
uint32_t addColors(uint32_t a, uint32_t b);
// Scales red, green and blue so the largest becomes 255; alpha unchanged.
uint32_t maximizeBrightness(uint32_t x);

} // namespace corvid
