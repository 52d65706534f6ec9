#pragma once

#include "engine/gfx/Geometry.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvid {

// An immutable raster image: premultiplied 32-bit ARGB pixels, rows packed
// (stride = width × 4). Shared between users through std::shared_ptr.
class Image
{
public:
    // Images larger than this are refused, so a hostile file cannot demand a
    // huge allocation: at most 32768 pixels a side (a one-column film strip of 128
    // frames of 256 pixels) and 64 MiB of pixels. Only a sub-rectangle of an image
    // taller than a drawing surface can be drawn.
    static constexpr int32_t maxDimension = 32768;
    static constexpr size_t maxBytes = size_t(64) << 20;

    // Empty when a side is not positive, the size exceeds the caps, or the
    // pixel count does not match.
    static std::shared_ptr<const Image> makeFromPixels(int32_t width, int32_t height,
                                                       std::vector<uint32_t> premultipliedPixels);
    // Decodes a PNG. Empty for anything that is not a complete, valid PNG
    // within the caps; error (when given) then receives the reason.
    static std::shared_ptr<const Image> decodePng(const void* data, size_t size, std::string* error = nullptr);

    int32_t width() const { return w; }
    int32_t height() const { return h; }
    int32_t stride() const { return w * 4; }
    IRect bounds() const { return IRect::makeWH(w, h); }
    const uint32_t* pixels() const { return data.data(); }
    // Premultiplied pixel; 0 outside the image.
    uint32_t pixel(int32_t x, int32_t y) const
    {
        return (x >= 0 && y >= 0 && x < w && y < h) ? data[size_t(y) * size_t(w) + size_t(x)] : 0;
    }

    // A PNG of the image (8-bit RGBA, unpremultiplied); empty on failure.
    std::vector<uint8_t> encodePng() const;

private:
    friend class Surface;
    Image(int32_t width, int32_t height, std::vector<uint32_t> pixels)
        : w(width), h(height), data(std::move(pixels)) {}
    int32_t w;
    int32_t h;
    std::vector<uint32_t> data;
};

} // namespace corvid
