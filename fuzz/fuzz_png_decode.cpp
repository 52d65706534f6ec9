// Arbitrary bytes into the PNG decoder: it must refuse bad data and oversized
// headers (Image::maxDimension, Image::maxBytes) without crashing.
#include "engine/gfx/Image.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string error;
    auto image = corvid::Image::decodePng(data, size, &error);
    if (image)
    {
        if (image->width() <= 0 || image->height() <= 0 || image->width() > corvid::Image::maxDimension ||
            image->height() > corvid::Image::maxDimension ||
            size_t(image->width()) * size_t(image->height()) * 4 > corvid::Image::maxBytes)
            std::abort();
        // Touch every pixel so a short buffer would be caught.
        uint32_t sum = 0;
        for (int32_t i = 0; i < image->width() * image->height(); ++i)
            sum += image->pixels()[i];
        volatile uint32_t sink = sum;
        (void)sink;
    }
    else if (error.empty())
        std::abort(); // a refusal always says why
    return 0;
}
