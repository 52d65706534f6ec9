/*
 * Holds a view's picture in a surface and sends parts of it to an X drawable. update lets the UI
 * draw into the surface, and blit clips the requested area, prepares an XImage if needed and sends
 * the pixels. On a matching visual the image wraps the surface's own memory; on others blit first
 * converts the area into a separate buffer. The size is fixed at construction, so a resize means a
 * new ViewBlitter that takes over the old picture.
 */
#include "engine/platform/x11/Blit.h"

#include "engine/gfx/Surface.h"
#include "engine/platform/Logger.h"
#include "engine/platform/x11/UIWindow.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>

namespace corvid {

namespace {

bool hostIsLittleEndian()
{
    const uint16_t probe = 1;
    return *reinterpret_cast<const uint8_t*>(&probe) == 1;
}

// Position of the lowest set bit: 0xf800 gives 11. A zero mask gives 0 instead of looping for
// ever.
int maskShift(unsigned long mask)
{
    int shift = 0;
    while (mask && !(mask & 1u)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Counts the set bits, which is the channel's width for a contiguous mask: 0xf800 gives 5.
int maskBits(unsigned long mask)
{
    int bits = 0;
    for (; mask; mask >>= 1)
        bits += int(mask & 1u);
    return bits;
}

} // namespace

ViewBlitter::ViewBlitter(int32_t width, int32_t height, const ViewBlitter* previous)
    : width_(width), height_(height)
{
    target_ = Surface::make(width, height); // cleared to transparent black
    if (!target_) {
        logWarning(L"Cannot allocate the view's pixels (" + std::to_wstring(width) + L" x " +
                   std::to_wstring(height) + L")");
        // A zero size goes with the missing target, and update and blit then return at once.
        width_ = height_ = 0;
        return;
    }
    if (previous && previous->target_) {
        // Rows copied as they are: the same as drawing the old picture over a cleared target.
        const Surface& old = *previous->target_;
        const int32_t rows = std::min(height, old.height());
        // Four bytes per pixel. Rows are copied one at a time because the two surfaces may have
        // different strides.
        const size_t rowBytes = size_t(std::min(width, old.width())) * 4;
        auto* to = reinterpret_cast<uint8_t*>(target_->pixels());
        const auto* from = reinterpret_cast<const uint8_t*>(old.pixels());
        for (int32_t y = 0; y < rows; ++y)
            std::memcpy(to + size_t(y) * size_t(target_->stride()), from + size_t(y) * size_t(old.stride()),
                        rowBytes);
        // The rows were written straight to memory and not through the canvas, so the surface has
        // to be told.
        target_->notifyPixelsChanged();
    }
}

ViewBlitter::~ViewBlitter()
{
    if (image_) {
        // XDestroyImage frees the data pointer along with the image, so it is cleared first.
        image_->data = nullptr; // the pixels belong to the surface or to converted_
        XDestroyImage(image_);
    }
}

void ViewBlitter::update(platform::UI& ui, const Region& region)
{
    if (!target_)
        return;
    // render gets its own copy, so the caller's region stays as it was.
    Region copy(region);
    ui.render(target_->canvas(), copy);
}

// Builds the image once per display and reuses it, which works because the target and its size do
// not change after construction. On failure image_ stays null and the next blit tries again.
bool ViewBlitter::prepareImage(::Display* display)
{
    if (image_ && imageDisplay_ == display)
        return true;
    if (image_) {
        image_->data = nullptr;
        XDestroyImage(image_);
        image_ = nullptr;
    }
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    // The target's words are 0x00RRGGBB for the server when the visual is 24-bit RGB.
    direct_ = (depth == 24 || depth == 32) && visual->red_mask == 0xff0000 && visual->green_mask == 0xff00 &&
              visual->blue_mask == 0xff;
    char* data = nullptr;
    int bitsPerPixel = 32;
    int bytesPerLine = 0;
    if (direct_) {
        // The image keeps this address, so the target's pixels must not move while the image
        // exists.
        data = reinterpret_cast<char*>(target_->pixels());
        bytesPerLine = target_->stride();
    } else {
        int count = 0;
        XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
        for (int i = 0; formats && i < count; ++i)
            if (formats[i].depth == depth)
                bitsPerPixel = formats[i].bits_per_pixel;
        if (formats)
            XFree(formats);
        // Rounds each row up to a multiple of 32 bits, matching the pad given to XCreateImage: 101
        // pixels of 16 bits need 202 bytes and get 204.
        bytesPerLine = ((width_ * bitsPerPixel + 31) / 32) * 4;
        converted_.assign(size_t(bytesPerLine) * size_t(height_), 0);
        data = converted_.data();
    }
    image_ = XCreateImage(display, visual, unsigned(depth), ZPixmap, 0, data, unsigned(width_), unsigned(height_),
                          32, bytesPerLine);
    if (!image_) {
        logWarning(L"Cannot create the view's image");
        return false;
    }
    if (direct_) {
        // The surface's words are in host order, whatever the server uses; declaring that lets
        // Xlib swap bytes if they differ. The converted image keeps the order XCreateImage chose,
        // which XPutPixel follows.
        image_->byte_order = hostIsLittleEndian() ? LSBFirst : MSBFirst;
        image_->bitmap_bit_order = image_->byte_order;
    }
    imageDisplay_ = display;
    return true;
}

// The image has the default visual's depth, so drawable and gc must have that depth too. Areas
// outside the target are cut off, and an empty remainder sends nothing.
void ViewBlitter::blit(::Display* display, ::Drawable drawable, ::GC gc, const IRect& area)
{
    if (!target_ || !display || drawable == None)
        return;
    IRect clipped = area.intersected(IRect::makeWH(width_, height_));
    if (clipped.isEmpty() || !prepareImage(display))
        return;
    // Needed on the direct path as well, where XPutImage reads this same memory.
    const uint32_t* pixels = target_->pixels(); // finishes pending drawing
    if (!direct_) {
        // Other visuals: convert the area through the visual's masks.
        Visual* visual = DefaultVisual(display, DefaultScreen(display));
        const unsigned long masks[3] = {visual->red_mask, visual->green_mask, visual->blue_mask};
        int shifts[3], bits[3];
        for (int c = 0; c < 3; ++c) {
            shifts[c] = maskShift(masks[c]);
            bits[c] = maskBits(masks[c]);
        }
        const int32_t stride = target_->stride() / 4;
        for (int32_t y = clipped.top; y < clipped.bottom; ++y)
            for (int32_t x = clipped.left; x < clipped.right; ++x) {
                const uint32_t p = pixels[size_t(y) * size_t(stride) + size_t(x)];
                const uint32_t channel[3] = {(p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff};
                unsigned long value = 0;
                // Each channel drops its surplus low bits and moves to its mask. With masks
                // 0xf800, 0x7e0 and 0x1f, 0xff8040 becomes 31 << 11, 32 << 5 and 8, together
                // 0xfc08.
                for (int c = 0; c < 3; ++c)
                    if (bits[c] > 0)
                        value |= ((channel[c] >> std::max(0, 8 - bits[c])) << shifts[c]) & masks[c];
                XPutPixel(image_, x, y, value);
            }
    }
    // Only the clipped part of a converted image is current, and only that part is sent.
    XPutImage(display, drawable, gc, image_, clipped.left, clipped.top, clipped.left, clipped.top,
              unsigned(clipped.width()), unsigned(clipped.height()));
}

} // namespace corvid
