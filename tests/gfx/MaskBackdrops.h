#pragma once

// Backdrops and comparisons for the row-wise mask composite tests, which draw the same mask
// through our own rows and through the back end and compare the surfaces.
#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <random>

namespace corvid::gfxdetail::test {

// What a mask is drawn over: premultiplied pixels of every kind, transparent to opaque; or one
// pixel everywhere but for strays (as under a fill).
enum class Under { mixed, plainOpaque, plainTranslucent };

inline cairo_surface_t* maskBackdrop(int width, int height, uint32_t seed, Under under = Under::mixed)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    std::mt19937 random(seed);
    auto* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t a = (x + y) % 7 == 0 ? 0 : (x % 3 == 0 ? 255 : random() % 256);
            uint32_t p = a << 24;
            for (int shift : {0, 8, 16})
                p |= (a == 0 ? 0 : random() % (a + 1)) << shift;
            if (under != Under::mixed && (7 * x + 3 * y) % 53 != 0)
                p = under == Under::plainOpaque ? 0xFF30405Au : 0x80182010u;
            std::memcpy(data + size_t(y) * size_t(stride) + size_t(x) * 4, &p, 4);
        }
    cairo_surface_mark_dirty(s);
    return s;
}

// Pixels that differ between two surfaces of one size.
inline int differingPixels(cairo_surface_t* a, cairo_surface_t* b)
{
    cairo_surface_flush(a);
    cairo_surface_flush(b);
    const int width = cairo_image_surface_get_width(a), height = cairo_image_surface_get_height(a);
    const size_t stride = size_t(cairo_image_surface_get_stride(a));
    int n = 0;
    for (int y = 0; y < height; ++y) {
        const unsigned char* ra = cairo_image_surface_get_data(a) + size_t(y) * stride;
        const unsigned char* rb = cairo_image_surface_get_data(b) + size_t(y) * stride;
        if (std::memcmp(ra, rb, size_t(width) * 4) == 0)
            continue;
        for (int x = 0; x < width; ++x)
            n += std::memcmp(ra + size_t(x) * 4, rb + size_t(x) * 4, 4) != 0;
    }
    return n;
}

} // namespace corvid::gfxdetail::test
