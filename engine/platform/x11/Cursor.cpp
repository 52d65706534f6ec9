/*
 * Turns toolkit cursor kinds into X font cursors. Picking a cursor only selects a static shape
 * object, so it needs no display; the X cursor behind a shape is made the first time it is shown
 * in a window. Later uses take the id from a cache that is emptied when the display has been
 * opened anew.
 */
#include "engine/platform/x11/Cursor.h"

#include "engine/platform/x11/Display.h"

#include <X11/cursorfont.h>

#include <map>

namespace corvid {

namespace {

// One object per shape for the whole process; handles never own them.
const NativeCursor arrowShape{XC_left_ptr};
const NativeCursor pointingHandShape{XC_hand2};
const NativeCursor iBeamShape{XC_xterm};
const NativeCursor crosshairShape{XC_crosshair};
const NativeCursor openHandShape{XC_fleur};
const NativeCursor resizeLeftRightShape{XC_sb_h_double_arrow};
const NativeCursor resizeUpDownShape{XC_sb_v_double_arrow};

const NativeCursor& shapeFor(SystemMouseCursor kind)
{
    switch (kind) {
    case SystemMouseCursor::PointingHand: return pointingHandShape;
    case SystemMouseCursor::IBeam: return iBeamShape;
    case SystemMouseCursor::Crosshair: return crosshairShape;
    case SystemMouseCursor::OpenHand: return openHandShape;
    case SystemMouseCursor::ResizeLeftRight: return resizeLeftRightShape;
    case SystemMouseCursor::ResizeUpDown: return resizeUpDownShape;
    case SystemMouseCursor::Arrow:
    default: return arrowShape;
    }
}

// Ids keyed by font glyph. Generation 0 never matches an open connection, because opening one
// raises the display's counter to at least 1.
struct CursorCache {
    std::uint64_t generation = 0;
    std::map<unsigned int, ::Cursor> cursors;
};

} // namespace

unsigned long NativeCursor::xCursor() const
{
    static CursorCache cache;
    // display() has to run before generation() is read: it may open a connection, which changes
    // the number compared below.
    X11Display& shared = X11Display::shared();
    ::Display* display = shared.display();
    if (!display)
        return None;
    if (cache.generation != shared.generation()) {
        // Made on an earlier connection: those ids mean nothing now.
        cache.cursors.clear();
        cache.generation = shared.generation();
    }
    auto found = cache.cursors.find(fontShape_);
    if (found != cache.cursors.end())
        return found->second;
    ::Cursor cursor = XCreateFontCursor(display, fontShape_);
    cache.cursors.emplace(fontShape_, cursor);
    return cursor;
}

MouseCursor MouseCursor::getSystemCursor(SystemMouseCursor kind)
{
    const NativeCursor& shape = shapeFor(kind);
    // A count of its own with no deleter: the shape outlives every handle.
    return MouseCursor(std::shared_ptr<const NativeCursor>(&shape, [](const NativeCursor*) {}));
}

bool showCursorInWindow(unsigned long window, const MouseCursor& cursor)
{
    X11Display& shared = X11Display::shared();
    ::Display* display = shared.display();
    if (!display)
        return false;
    // Tested after the display, so an empty handle still reports false when there is no
    // connection.
    if (!cursor)
        return true;
    ::Cursor x = cursor.getHandle()->xCursor();
    if (x == None || window == None)
        return false;
    // Xlib only buffers this request; the flush makes the pointer change without waiting for later
    // traffic.
    XDefineCursor(display, window, x);
    shared.flush();
    return true;
}

} // namespace corvid
