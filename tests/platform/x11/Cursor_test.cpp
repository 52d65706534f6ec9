/*
 * Checks which cursor kinds get a shape of their own, how handles compare, and what remains of a
 * shape once its handles are gone. The first three tests look at handles alone. The last one
 * requires a display, because it reads the X id behind a handle and sets the cursor on a real
 * window.
 */
#include <gtest/gtest.h>

#include "engine/platform/x11/Cursor.h"
#include "engine/platform/x11/Display.h"
#include "support/DisplayRequirement.h"

namespace corvid {
namespace {

TEST(CursorTest, KindsWithoutAShapeOfTheirOwnGiveTheArrow)
{
    const MouseCursor arrow = MouseCursor::getSystemCursor(SystemMouseCursor::Arrow);
    // The integers are cast straight to the enum, so values outside its named kinds, such as -1
    // and 1000, must fall back to the arrow too.
    for (int kind : {5, 6, 9, -1, 1000})
        EXPECT_FALSE(MouseCursor::getSystemCursor(SystemMouseCursor(kind)) != arrow) << kind;
    for (auto kind : {SystemMouseCursor::PointingHand, SystemMouseCursor::IBeam, SystemMouseCursor::Crosshair,
                      SystemMouseCursor::OpenHand, SystemMouseCursor::ResizeLeftRight, SystemMouseCursor::ResizeUpDown})
        EXPECT_TRUE(MouseCursor::getSystemCursor(kind) != arrow) << int(kind);
}

TEST(CursorTest, HandlesToOneShapeCompareEqualWithoutSharingACount)
{
    const MouseCursor a = MouseCursor::getSystemCursor(SystemMouseCursor::IBeam);
    const MouseCursor b = MouseCursor::getSystemCursor(SystemMouseCursor::IBeam);
    EXPECT_FALSE(a != b);
    EXPECT_EQ(a.getHandle().use_count(), 2); // a's count and the copy just made, not b's
}

TEST(CursorTest, AnEmptyHandleIsFalseAndDiffersFromEveryShape)
{
    const MouseCursor none;
    EXPECT_FALSE(bool(none));
    EXPECT_TRUE(bool(MouseCursor::getSystemCursor(SystemMouseCursor::Arrow)));
    EXPECT_TRUE(none != MouseCursor::getSystemCursor(SystemMouseCursor::Arrow));
    EXPECT_FALSE(none != MouseCursor());
}

TEST(CursorTest, AShapeStaysUsableAfterItsLastHandleIsGone)
{
    X11Display& shared = X11Display::shared();
    CORVID_REQUIRE_DISPLAY(shared.display());
    ::Cursor first = None;
    {
        MouseCursor hand = MouseCursor::getSystemCursor(SystemMouseCursor::PointingHand);
        // The id is kept as a plain number, so it holds no reference and the inner block's end
        // really drops the handle.
        first = hand.getHandle()->xCursor();
        ASSERT_NE(first, None);
    }
    MouseCursor again = MouseCursor::getSystemCursor(SystemMouseCursor::PointingHand);
    EXPECT_EQ(again.getHandle()->xCursor(), first);

    ::Window window = XCreateSimpleWindow(shared.display(), shared.rootWindow(), 0, 0, 10, 10, 0, 0, 0);
    // X errors arrive asynchronously, so the trap is opened before the first request it should
    // cover and asked before the window is destroyed.
    X11Display::ErrorTrap trap;
    EXPECT_TRUE(showCursorInWindow(window, again));
    EXPECT_TRUE(showCursorInWindow(window, MouseCursor())); // changes nothing
    EXPECT_FALSE(trap.failed());
    XDestroyWindow(shared.display(), window);
}

} // namespace
} // namespace corvid
