#pragma once

// Shared pieces of the dynamics panel tests: real product instances, blending and the ink
// centre of a pixel column.

#include "ui/modules/ModuleControlsTestSupport.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/gfx/Surface.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/PluginInstance.h"
#include "engine/registry/ProductTable.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace corvid::test {

inline PluginInstance makeDynamicsInstance(const char (&id)[5], int32_t hostKind = 1)
{
    return ModuleRegistry::create(productId(id), HostContext{hostKind, 1, nullptr});
}

// a drawn over b at alpha/255 (both opaque).
inline uint32_t blendOver(uint32_t a, uint32_t b, float alpha)
{
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const float ca = float((a >> shift) & 0xFF), cb = float((b >> shift) & 0xFF);
        out |= uint32_t(std::lround(cb + (ca - cb) * alpha / 255.0f)) << shift;
    }
    return out;
}

// The ink-weighted centre (in pixel rows, +0.5 for the pixel centre) of column x between
// rows top and bottom (exclusive), ink being the distance from `background`; -1 when the
// column holds no ink.
inline float inkCentre(const Surface& surface, int32_t x, int32_t top, int32_t bottom, uint32_t background)
{
    double sum = 0, weight = 0;
    for (int32_t y = top; y < bottom; ++y) {
        const int d = colourDistance(surface.pixel(x, y), background);
        if (d < 8)
            continue;
        sum += double(d) * (y + 0.5);
        weight += d;
    }
    return weight > 0 ? float(sum / weight) : -1.0f;
}

} // namespace corvid::test
