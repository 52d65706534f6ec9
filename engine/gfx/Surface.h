#pragma once

#include "engine/gfx/Image.h"

#include <cstdint>
#include <memory>

namespace corvid {

class Canvas;

// An off-screen raster target: premultiplied 32-bit ARGB pixels (0xAARRGGBB
// words in native byte order) that a canvas draws into and a view presents.
class Surface
{
public:
    static constexpr int32_t maxDimension = 16384;

    // A surface cleared to transparent; empty when a side is not positive or
    // above maxDimension, or the pixels cannot be allocated.
    static std::shared_ptr<Surface> make(int32_t width, int32_t height);

    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    int32_t width() const { return w; }
    int32_t height() const { return h; }
    // Bytes from one row to the next.
    int32_t stride() const;
    // Pending drawing is finished before the pixels are handed out.
    uint32_t* pixels();
    const uint32_t* pixels() const;
    uint32_t pixel(int32_t x, int32_t y) const;
    // Call after writing pixels directly, before drawing again.
    void notifyPixelsChanged();

    // The canvas drawing into this surface, one canvas unit per pixel at first.
    Canvas& canvas();
    // A copy of the current pixels as an image.
    std::shared_ptr<const Image> makeImageSnapshot() const;

private:
    friend class Canvas;
    Surface() = default;
    void* handle = nullptr; // the back end's image surface
    int32_t w = 0;
    int32_t h = 0;
    std::unique_ptr<Canvas> drawCanvas;
};

} // namespace corvid
