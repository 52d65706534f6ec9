#pragma once

#include "engine/gfx/Surface.h"

#include <cstddef>
#include <cstdint>

namespace corvid::test {

// Row y of a surface's pixels, its drawing finished. Loops over whole surfaces read rows:
// Surface::pixel() finishes the drawing and asks for the pixels' address and stride at every
// pixel, which was most of a picture comparison's time in the sanitizer build.
inline const uint32_t* pixelRow(const Surface& surface, int32_t y)
{
    return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(surface.pixels())
                                             + size_t(y) * size_t(surface.stride()));
}

} // namespace corvid::test
