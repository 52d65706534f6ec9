#pragma once

#include <cstdint>
#include <memory>

namespace corvid {

// Pointer shapes the toolkit names. 5 and 6 have no shape of their own (arrow).
enum class SystemMouseCursor : int32_t {
    Arrow = 0,
    PointingHand = 1,
    IBeam = 2,
    Crosshair = 3,
    OpenHand = 4,
    ResizeLeftRight = 7,
    ResizeUpDown = 8,
};

// One of the server's shared cursor shapes. These objects live for the whole process;
// the X cursor behind one is made on the shared display when first shown.
class NativeCursor {
public:
    explicit constexpr NativeCursor(unsigned int fontShape) : fontShape_(fontShape) {}
    NativeCursor(const NativeCursor&) = delete;
    NativeCursor& operator=(const NativeCursor&) = delete;

    unsigned int fontShape() const noexcept { return fontShape_; }
    // The X cursor (an XID) on the shared display; 0 (None) when the display cannot be
    // opened. Main thread only. Kept free of Xlib so toolkit headers can name cursors.
    unsigned long xCursor() const;

private:
    unsigned int fontShape_;
};

// A handle to a pointer shape, or to nothing. Copies share the reference; handles may
// be copied and dropped on any thread.
class MouseCursor {
public:
    MouseCursor() = default;

    // Never empty; unknown kinds give the arrow.
    static MouseCursor getSystemCursor(SystemMouseCursor kind);

    // Different shape objects (an empty handle holds none).
    bool operator!=(const MouseCursor& other) const noexcept { return handle_.get() != other.handle_.get(); }
    bool operator==(const MouseCursor& other) const noexcept { return handle_.get() == other.handle_.get(); }
    explicit operator bool() const noexcept { return handle_ != nullptr; }

    std::shared_ptr<const NativeCursor> getHandle() const { return handle_; }

private:
    explicit MouseCursor(std::shared_ptr<const NativeCursor> handle) : handle_(std::move(handle)) {}
    std::shared_ptr<const NativeCursor> handle_;
};

// Makes `cursor` the pointer shape over the X window `window` (main thread). An empty
// handle changes nothing. False when the display is not available.
bool showCursorInWindow(unsigned long window, const MouseCursor& cursor);

} // namespace corvid
