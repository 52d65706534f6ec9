#pragma once

// Helpers for the module control tests: colour comparison with a tolerance for
// anti-aliasing and gradients, and a pixel on a ring at an angle.

#include "engine/gfx/Surface.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <sstream>
#include <string>

namespace corvid::test {

inline int colourDistance(uint32_t a, uint32_t b)
{
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8)
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

inline std::string hexColour(uint32_t c)
{
    std::ostringstream out;
    out << std::hex << c;
    return out.str();
}

// The pixel at `radius` from the centre, at `degrees` clockwise from the positive x axis,
// with the surface `scale` pixels per unit.
inline uint32_t pixelAtAngle(const Surface& surface, float cx, float cy, float radius, float degrees, float scale = 1)
{
    const float a = degrees * std::numbers::pi_v<float> / 180;
    return surface.pixel(int32_t(std::floor((cx + radius * std::cos(a)) * scale)),
                         int32_t(std::floor((cy + radius * std::sin(a)) * scale)));
}

} // namespace corvid::test
