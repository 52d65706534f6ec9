#pragma once

#include "engine/gfx/Geometry.h"
#include "engine/platform/LargeBuffer.h"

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
    // within the caps; error (when given) then receives the reason. A PNG written in bands
    // (encodePng with bandRows) is decoded a band at a time when rows of it are first read:
    // a film strip's frames cost nothing until shown. Should a band then fail to inflate,
    // the whole image is decoded in one go instead, and left transparent if that fails too
    // (logged).
    static std::shared_ptr<const Image> decodePng(const void* data, size_t size, std::string* error = nullptr);
    // The same from a file's bytes, which an image decoded in bands keeps instead of a copy.
    static std::shared_ptr<const Image> decodePng(std::shared_ptr<const LargeBuffer> file, std::string* error = nullptr);

    ~Image();

    int32_t width() const { return w; }
    int32_t height() const { return h; }
    int32_t stride() const { return w * 4; }
    IRect bounds() const { return IRect::makeWH(w, h); }
    const uint32_t* pixels() const { return bands ? rows(0, h) : data.data(); }
    // The pixels with at least rows top to bottom (exclusive) decoded: other rows of an image
    // decoded in bands may not be yet.
    const uint32_t* rows(int32_t top, int32_t bottom) const;
    // Premultiplied pixel; 0 outside the image.
    uint32_t pixel(int32_t x, int32_t y) const
    {
        return (x >= 0 && y >= 0 && x < w && y < h) ? rows(y, y + 1)[size_t(y) * size_t(w) + size_t(x)] : 0;
    }
    // How many rows are decoded so far (all but for an image decoded in bands).
    int32_t decodedRows() const;

    // A PNG of the image (8-bit RGBA, unpremultiplied); empty on failure. With bandRows > 0
    // its compressed data starts afresh every bandRows rows, and a chunk of its own lists
    // where, so that decodePng can decode each band alone; other readers see a plain PNG of
    // the same pixels.
    std::vector<uint8_t> encodePng(int32_t bandRows = 0) const;

private:
    friend class Surface;
    struct Bands;
    static std::unique_ptr<Bands> readBands(const uint8_t* data, size_t size, int32_t& width, int32_t& height);
    std::vector<uint8_t> encodeBands(int32_t bandRows) const;
    Image(int32_t width, int32_t height, std::vector<uint32_t> pixels);
    Image(int32_t width, int32_t height, std::unique_ptr<Bands> bands);
    int32_t w;
    int32_t h;
    std::vector<uint32_t> data;
    // Only for an image decoded in bands: its pixels and what is decoded of them.
    std::unique_ptr<Bands> bands;
};

} // namespace corvid
