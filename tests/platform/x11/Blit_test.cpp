/*
 * Tests the off-screen picture of a view: how it is allocated, filled by the UI, carried over to a
 * new size and copied to an X drawable. A RecordingUI stands in for the real interface; it notes
 * the regions it was asked to render and paints them in one fill colour. Most tests read the
 * target's pixels directly, while the last one copies to a pixmap and reads that back from the X
 * server.
 */
#include <gtest/gtest.h>

#include "ViewTestSupport.h"

#include "engine/platform/x11/Blit.h"

#include <X11/Xutil.h>

namespace corvid {
namespace {

using testsupport::RecordingUI;

TEST(BlitTest, ANewTargetStartsTransparent)
{
    ViewBlitter blitter(8, 4, nullptr);
    ASSERT_TRUE(blitter.isValid());
    EXPECT_EQ(blitter.target()->pixel(0, 0), 0u);
    EXPECT_EQ(blitter.target()->pixel(7, 3), 0u);
}

TEST(BlitTest, ThePreviousPictureIsCarriedOverAtTheTopLeft)
{
    RecordingUI ui;
    ViewBlitter small(10, 10, nullptr);
    small.update(ui, Region(IRect::makeWH(10, 10)));

    ViewBlitter larger(20, 15, &small);
    // The last pixel of the old 10 by 10 picture; the next two lie one step outside it and must
    // still be transparent.
    EXPECT_EQ(larger.target()->pixel(9, 9), ui.fill);
    EXPECT_EQ(larger.target()->pixel(10, 9), 0u);
    EXPECT_EQ(larger.target()->pixel(9, 10), 0u);

    ViewBlitter smaller(5, 5, &larger); // cut off
    EXPECT_EQ(smaller.target()->pixel(4, 4), ui.fill);
}

TEST(BlitTest, UpdateRendersOnlyTheGivenRegion)
{
    RecordingUI ui;
    ViewBlitter blitter(10, 10, nullptr);
    blitter.update(ui, Region(IRect::makeXYWH(2, 2, 3, 3)));
    ASSERT_EQ(ui.renders.size(), 1u);
    // The region covers columns and rows 2 to 4, so (3, 3) is painted below and (6, 6) is not.
    EXPECT_EQ(ui.renders[0], Region(IRect::makeXYWH(2, 2, 3, 3)));
    EXPECT_EQ(blitter.target()->pixel(3, 3), ui.fill);
    EXPECT_EQ(blitter.target()->pixel(6, 6), 0u);
}

TEST(BlitTest, SizesThatCannotBeAllocatedGiveAnInvalidBlitterThatDoesNothing)
{
    RecordingUI ui;
    ViewBlitter blitter(0, 10, nullptr);
    EXPECT_FALSE(blitter.isValid());
    blitter.update(ui, Region(IRect::makeWH(10, 10)));
    EXPECT_TRUE(ui.renders.empty());
    // An invalid predecessor has no picture to carry over, but must not spoil the new blitter.
    ViewBlitter fromInvalid(4, 4, &blitter);
    EXPECT_TRUE(fromInvalid.isValid());
}

TEST(BlitTest, BlitShowsThePixelsOpaqueAndClipsToTheTarget)
{
    X11Display& shared = X11Display::shared();
    ::Display* display = shared.display();
    ASSERT_NE(display, nullptr);
    ::Pixmap pixmap = XCreatePixmap(display, shared.rootWindow(), 16, 16, unsigned(shared.depth()));
    ::GC gc = XCreateGC(display, pixmap, 0, nullptr);
    // A new pixmap has undefined contents, so it is cleared to black before pixels outside the
    // blit are compared.
    XSetForeground(display, gc, 0x000000);
    XFillRectangle(display, pixmap, gc, 0, 0, 16, 16);

    RecordingUI ui;
    ui.fill = 0x80402010u; // half transparent: stored premultiplied as 0x80201008
    ViewBlitter blitter(8, 8, nullptr);
    blitter.update(ui, Region(IRect::makeWH(8, 8)));
    // The area is given in the coordinates of the target, not as an offset for it. The target ends
    // at 7, so of this area only pixels 4 to 7 in each direction are drawn.
    blitter.blit(display, pixmap, gc, IRect::makeXYWH(4, 4, 100, 100));

    XImage* image = XGetImage(display, pixmap, 0, 0, 16, 16, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(XGetPixel(image, 3, 3) & 0xffffff, 0u);        // outside the area
    // The mask drops the bits above the three colour bytes, which carry no colour here.
    EXPECT_EQ(XGetPixel(image, 4, 4) & 0xffffff, 0x201008u); // colour bytes as they are
    EXPECT_EQ(XGetPixel(image, 7, 7) & 0xffffff, 0x201008u);
    EXPECT_EQ(XGetPixel(image, 8, 8) & 0xffffff, 0u); // beyond the target
    XDestroyImage(image);
    XFreeGC(display, gc);
    XFreePixmap(display, pixmap);
}

} // namespace
} // namespace corvid
