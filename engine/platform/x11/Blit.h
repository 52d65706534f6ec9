#pragma once

#include "engine/gfx/Geometry.h"
#include "engine/gfx/Region.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace corvid {

class Canvas;
class Surface;
namespace platform {
class UI;
}

// The pixels a view shows: the UI's render target, kept from frame to frame, and the
// X image that presents it. XPutImage copies the pixels into the request, so the
// target can be repainted right after a blit; no snapshot copies are needed.
class ViewBlitter {
public:
    // A w x h target. With `previous`, its picture is carried over at the top left
    // (cut off where the new target is smaller); otherwise it starts transparent.
    // isValid() is false when the pixels cannot be allocated.
    ViewBlitter(int32_t width, int32_t height, const ViewBlitter* previous);
    ~ViewBlitter();
    ViewBlitter(const ViewBlitter&) = delete;
    ViewBlitter& operator=(const ViewBlitter&) = delete;

    bool isValid() const noexcept { return target_ != nullptr; }
    int32_t width() const noexcept { return width_; }
    int32_t height() const noexcept { return height_; }
    Surface* target() const noexcept { return target_.get(); }

    // Lets the UI repaint `region` of the target.
    void update(platform::UI& ui, const Region& region);
    // Sends the part `area` of the target to `drawable` at the same place. Pixels are
    // shown opaque (the alpha byte is ignored).
    void blit(::Display* display, ::Drawable drawable, ::GC gc, const IRect& area);

private:
    bool prepareImage(::Display* display);

    int32_t width_ = 0;
    int32_t height_ = 0;
    std::shared_ptr<Surface> target_;
    XImage* image_ = nullptr;          // wraps the target's pixels, or a converted copy
    std::vector<char> converted_;      // for visuals that are not 24-bit RGB in 32-bit pixels
    bool direct_ = false;
    ::Display* imageDisplay_ = nullptr;
};

} // namespace corvid
