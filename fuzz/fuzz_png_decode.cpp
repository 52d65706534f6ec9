// Arbitrary bytes into the PNG decoder: it must refuse bad data and oversized
// headers (Image::maxDimension, Image::maxBytes) without crashing.
#include "engine/gfx/Image.h"
#include "fuzz/FuzzSeeds.h"

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// Hands the input to Image::decodePng and holds the result to its contract: either an image within
// the size limits whose whole pixel block can be read, or no image and an error text. A broken
// rule calls std::abort, which the fuzzer records as a crash. The starting inputs come from
// seeds(), which builds small PNGs in memory, through makePng and libpng's writer or through the
// engine's own encoder.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string error;
    auto image = corvid::Image::decodePng(data, size, &error);
    if (image)
    {
        // The signs are tested before the casts, since a negative side would turn into a huge
        // size_t. The product is taken in size_t at four bytes a pixel, so a 3 x 2 image counts as
        // 24 bytes.
        if (image->width() <= 0 || image->height() <= 0 || image->width() > corvid::Image::maxDimension ||
            image->height() > corvid::Image::maxDimension ||
            size_t(image->width()) * size_t(image->height()) * 4 > corvid::Image::maxBytes)
            std::abort();
        // A middle row first: a file written in bands decodes that band alone.
        uint32_t sum = image->pixel(image->width() / 2, image->height() / 2);
        // Touch every pixel so a short buffer would be caught.
        for (int32_t i = 0; i < image->width() * image->height(); ++i)
            sum += image->pixels()[i];
        // Storing the sum in a volatile keeps the compiler from dropping the pixel reads above as
        // unused.
        volatile uint32_t sink = sum;
        (void)sink;
    }
    else if (error.empty())
        std::abort(); // a refusal always says why
    return 0;
}

namespace {

// A small PNG of our own through libpng's writer: every colour type and bit depth the
// decoder converts, interlaced or not.
std::string makePng(int width, int height, int colourType, int bitDepth, bool interlaced)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::string bytes;
    // setjmp returns 0 on the direct call. A libpng error in a later call jumps back here with a
    // nonzero value, and the seed becomes an empty string.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &bytes,
        [](png_structp p, png_bytep data, png_size_t length) {
            // The address of bytes travels as libpng's io pointer, because a lambda passed as a C
            // callback cannot capture it.
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), length);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), bitDepth, colourType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Both chunks must be set before png_write_info, which writes them out. Four colours cover
    // every 2-bit index; the two alpha values make entry 0 transparent and entry 1 half
    // transparent, and the entries without one stay opaque.
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {40, 80, 200}};
        png_set_PLTE(png, info, palette, 4);
        png_byte alpha[2] = {0, 128};
        png_set_tRNS(png, info, alpha, 2, nullptr);
    }
    png_write_info(png, info);
    // Packed rows round up to whole bytes: nine 1-bit pixels take 2 bytes, five 16-bit RGB pixels
    // take 30.
    const png_size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<png_byte> row(rowBytes);
    // This gives 7 for Adam7 and 1 otherwise. Each pass must be given every full row again, and
    // libpng picks the pixels it needs, so the row content may depend on y but not on the pass.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y) {
            // Below 8 bits the mask 0x55 clears the upper bit of each 2-bit pixel, so palette
            // indices stay at 0 or 1, the entries with an alpha value. For i = 1, y = 0, 37 is
            // 0x25 and becomes 0x05: indices 0, 0, 1, 1.
            for (png_size_t i = 0; i < rowBytes; ++i)
                row[i] = png_byte((i * 37 + png_size_t(y) * 11) & (bitDepth < 8 ? 0x55 : 0xff));
            png_write_row(png, row.data());
        }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

} // namespace

std::vector<corvid::fuzz::Seed> corvid::fuzz::seeds()
{
    return {
        {"rgba-8", makePng(3, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, false)},
        {"rgb-16-interlaced", makePng(5, 4, PNG_COLOR_TYPE_RGB, 16, true)},
        {"grey-1", makePng(9, 2, PNG_COLOR_TYPE_GRAY, 1, false)},
        {"grey-alpha-8", makePng(2, 3, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false)},
        {"palette-2-transparent", makePng(4, 4, PNG_COLOR_TYPE_PALETTE, 2, false)},
        {"rgba-8-bands", [] {
             std::vector<uint32_t> pixels(3 * 7);
             // The last product, for i = 20, is 0xCA1F70, so it never reaches the top byte, which
             // stays 0xFF.
             for (size_t i = 0; i < pixels.size(); ++i)
                 pixels[i] = uint32_t(0xFF000000u | (i * 0x0A1B2Cu));
             const std::vector<uint8_t> png = corvid::Image::makeFromPixels(3, 7, pixels)->encodePng(2);
             return std::string(png.begin(), png.end());
         }()},
    };
}
