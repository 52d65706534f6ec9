#include "engine/gfx/Image.h"

#include "engine/gfx/PixelUtils.h"

#include <png.h>

#include <cstring>

namespace corvid {

namespace {

bool withinCaps(int64_t width, int64_t height)
{
    return width > 0 && height > 0 && width <= Image::maxDimension && height <= Image::maxDimension &&
           uint64_t(width) * uint64_t(height) * 4u <= Image::maxBytes;
}

void setError(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
}

} // namespace

std::shared_ptr<const Image> Image::makeFromPixels(int32_t width, int32_t height,
                                                   std::vector<uint32_t> premultipliedPixels)
{
    if (!withinCaps(width, height) || premultipliedPixels.size() != size_t(width) * size_t(height))
        return nullptr;
    return std::shared_ptr<const Image>(new Image(width, height, std::move(premultipliedPixels)));
}

std::shared_ptr<const Image> Image::decodePng(const void* data, size_t size, std::string* error)
{
    if (!data || size == 0)
    {
        setError(error, "no PNG data");
        return nullptr;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size))
    {
        setError(error, std::string("not a PNG: ") + image.message);
        png_image_free(&image);
        return nullptr;
    }
    // Checked before anything is allocated for the pixels.
    if (!withinCaps(image.width, image.height))
    {
        setError(error, "PNG of " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                            " exceeds the image size limit");
        png_image_free(&image);
        return nullptr;
    }
    // Little-endian 32-bit ARGB words are B, G, R, A in memory.
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint32_t> pixels;
    try
    {
        pixels.resize(size_t(image.width) * size_t(image.height));
    }
    catch (const std::bad_alloc&)
    {
        setError(error, "out of memory for PNG pixels");
        png_image_free(&image);
        return nullptr;
    }
    if (!png_image_finish_read(&image, nullptr, pixels.data(), png_int_32(image.width * 4), nullptr))
    {
        setError(error, std::string("bad PNG: ") + image.message);
        png_image_free(&image);
        return nullptr;
    }
    for (uint32_t& p : pixels)
        p = premultiply(p);
    const int32_t w = int32_t(image.width), h = int32_t(image.height);
    png_image_free(&image);
    return std::shared_ptr<const Image>(new Image(w, h, std::move(pixels)));
}

std::vector<uint8_t> Image::encodePng() const
{
    std::vector<uint32_t> straight(data.size());
    for (size_t i = 0; i < data.size(); ++i)
        straight[i] = unpremultiply(data[i]);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(w);
    image.height = png_uint_32(h);
    image.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, straight.data(), png_int_32(stride()), nullptr))
        return {};
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, straight.data(), png_int_32(stride()), nullptr))
        return {};
    out.resize(size);
    return out;
}

} // namespace corvid
