#include "engine/gfx/Surface.h"

#include "engine/gfx/Canvas.h"
#include "engine/platform/LargeBuffer.h"

#include <cairo.h>

#include <cstring>
#include <memory>

namespace corvid {

namespace {

cairo_surface_t* S(void* h) { return static_cast<cairo_surface_t*>(h); }

// From this size on (a window's pixels) a surface's pixels are memory straight from the system,
// on huge pages where it allows them: first painting megabytes of fresh pixels page by page is
// much of an editor's first opening. Zeroed as the back end's own are.
constexpr size_t largeSurface = size_t(2) << 20;
const cairo_user_data_key_t ownPixelsKey{};

cairo_surface_t* surfaceOnLargeMemory(int32_t width, int32_t height)
{
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    if (stride <= 0 || size_t(stride) * size_t(height) < largeSurface)
        return nullptr;
    auto memory = std::make_unique<LargeBuffer>(size_t(stride) * size_t(height));
    if (!*memory)
        return nullptr;
    cairo_surface_t* s = cairo_image_surface_create_for_data(memory->data(), CAIRO_FORMAT_ARGB32, width, height, stride);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    // The surface frees its memory when the back end lets it go.
    if (cairo_surface_set_user_data(s, &ownPixelsKey, memory.get(),
                                    [](void* p) { delete static_cast<LargeBuffer*>(p); }) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    memory.release();
    return s;
}

} // namespace

std::shared_ptr<Surface> Surface::make(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0 || width > maxDimension || height > maxDimension)
        return nullptr;
    cairo_surface_t* s = surfaceOnLargeMemory(width, height);
    if (!s)
        s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS)
    {
        cairo_surface_destroy(s);
        return nullptr;
    }
    std::shared_ptr<Surface> surface(new Surface());
    surface->handle = s;
    surface->w = width;
    surface->h = height;
    surface->drawCanvas.reset(new Canvas(s));
    return surface;
}

Surface::~Surface()
{
    drawCanvas.reset(); // the canvas finishes its layers while the pixels still exist
    if (handle)
        cairo_surface_destroy(S(handle));
}

int32_t Surface::stride() const { return cairo_image_surface_get_stride(S(handle)); }

uint32_t* Surface::pixels()
{
    cairo_surface_flush(S(handle));
    return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(S(handle)));
}

const uint32_t* Surface::pixels() const { return const_cast<Surface*>(this)->pixels(); }

uint32_t Surface::pixel(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= w || y >= h)
        return 0;
    const auto* base = reinterpret_cast<const uint8_t*>(pixels());
    return reinterpret_cast<const uint32_t*>(base + size_t(y) * size_t(stride()))[x];
}

void Surface::notifyPixelsChanged() { cairo_surface_mark_dirty(S(handle)); }

Canvas& Surface::canvas() { return *drawCanvas; }

std::shared_ptr<const Image> Surface::makeImageSnapshot() const
{
    const auto* base = reinterpret_cast<const uint8_t*>(pixels());
    std::vector<uint32_t> copy(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(copy.data() + size_t(y) * size_t(w), base + size_t(y) * size_t(stride()), size_t(w) * 4);
    return std::shared_ptr<const Image>(new Image(w, h, std::move(copy)));
}

} // namespace corvid
