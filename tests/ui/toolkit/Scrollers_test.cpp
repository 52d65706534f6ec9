// Scrollers and scroll bars on an injected frame clock: clamping and pixel snapping,
// wheel animation, scrolling into view, sizing to the content, the thumb and its drag.
#include "ToolkitTestSupport.h"

#include "engine/ui/toolkit/Scroller.h"
#include "engine/ui/toolkit/Styles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace corvid {
namespace {

using test::place;

// Offsets here are zero or negative: the content moves up by them, from 0 down to viewport minus
// content. A page 300 high in the viewport of 100 can scroll to −200.
class Scrolling : public test::UIFixture<>
{
protected:
    Scrolling() : UIFixture(300, 300) {}

    std::shared_ptr<Scroller> scroller = std::make_shared<Scroller>(1);
    std::shared_ptr<test::Probe> page;

    // A scroller 100 × 100 at (10, 10) over a page 100 wide and `height` high.
    void build(float height = 300)
    {
        scroller->setFixedSize(100, 100);
        scroller->setMarginsLeftTop(10, 10);
        ui->root()->addChild(scroller);
        page = place(scroller->content(), 0, 0, 100, height);
        frame();
    }
    // This is the offset that shows now; during a wheel animation it lags behind targetOffset().
    float offset() const { return scroller->scrollOffset(); }
    // The wheel turned over the scroller.
    bool wheel(float dy)
    {
        // (50, 50) is inside the scroller at (10, 10) to (110, 110). The result of mouseWheel
        // tells whether a component took the turn.
        ui->mouseMoveTo(50, 50);
        return ui->mouseWheel(false, 0, dy);
    }
};

TEST_F(Scrolling, OffsetsStayBetweenZeroAndTheContentsEnd)
{
    build(300);
    struct Case
    {
        float asked, applied;
    };
    // The end is 100 − 300 = −200, so −250 stops there and 40 stops at 0. The −0.4 lies within the
    // range but rounds to whole pixel 0 at scale 1.
    for (const Case& c : {Case{-120, -120}, Case{-250, -200}, Case{40, 0}, Case{-200, -200}, Case{-0.4f, 0}}) {
        scroller->scrollTo(false, c.asked);
        EXPECT_EQ(offset(), c.applied) << c.asked;
        EXPECT_EQ(scroller->targetOffset(), c.applied) << c.asked;
        // The offset applies at once, but the page's bounds follow only with the next layout: for
        // −120 its top comes to 10 − 120 = −110.
        frame();
        EXPECT_EQ(page->boundsInWindow().top, 10 + c.applied) << "the content moves by its margin";
    }
}

TEST_F(Scrolling, ContentShorterThanTheViewportNeverMoves)
{
    // A page of 80 in a viewport of 100 leaves no range at all, so a direct scroll and a wheel
    // turn both have to end at 0.
    build(80);
    scroller->scrollTo(false, -30);
    EXPECT_EQ(offset(), 0);
    wheel(-1);
    frame(100);
    EXPECT_EQ(offset(), 0);
}

TEST_F(Scrolling, TheWheelAnimatesLinearlyAndStepsAddUp)
{
    build(300);
    EXPECT_TRUE(wheel(-1)) << "the wheel is taken";
    // One wheel step is 50 units. The target moves at once, while the offset waits for frames.
    EXPECT_EQ(scroller->targetOffset(), -50);
    EXPECT_EQ(offset(), 0);
    frame(17); // 17 of 37.5 ms
    // At 17 ms the exact value is −22.67; adding a half and rounding down gives −23, the nearest
    // whole pixel.
    EXPECT_EQ(offset(), std::floor(-50 * 17 / 37.5f + 0.5f));
    // −23 shows at this moment, but the target is −50, so the second step aims at −100 and not at
    // −73.
    wheel(-1);
    EXPECT_EQ(scroller->targetOffset(), -100) << "a second turn adds to the target, not to what shows";
    frame(40);
    EXPECT_EQ(offset(), -100);
    // Once it has arrived the scroller must stop asking for updates, or an idle editor would keep
    // working on every frame.
    EXPECT_FALSE(scroller->isUpdatePending());
    wheel(-3);
    frame(17);
    frame(40);
    EXPECT_EQ(offset(), -200) << "it stops at the end";
    EXPECT_EQ(scroller->targetOffset(), -200) << "and the target with it";
    // Three steps from −100 ask for −250. Had the target stayed there, this turn back would only
    // reach −200 and seem to do nothing; clamped to −200, it gives −150.
    wheel(1);
    frame(40);
    EXPECT_EQ(offset(), -150);
}

TEST_F(Scrolling, WithoutTheWheelItsEventsPassOn)
{
    build(300);
    scroller->setWheelEnabled(false);
    int seen = 0;
    auto token = std::make_shared<int>(0);
    ui->root()->mouseEventSlot(MouseEvent::Wheel, EventPhase::Bubble).connect(token, [&seen] { ++seen; });
    EXPECT_FALSE(wheel(-1));
    // The untaken event bubbles up from below the mouse to the root, where the slot sees it
    // exactly once.
    EXPECT_EQ(seen, 1);
    frame(100);
    EXPECT_EQ(offset(), 0);
}

TEST_F(Scrolling, OffsetsAreWholeDevicePixels)
{
    ui->setUIScale(2);
    build(300);
    scroller->scrollTo(false, -10.3f);
    // At scale 2 a device pixel is half a unit: −10.3 is −20.6 pixels, rounded to −21 and so −10.5
    // units, while −10.2 is −20.4 pixels and becomes −10.
    EXPECT_EQ(offset(), -10.5f);
    scroller->scrollTo(false, -10.2f);
    EXPECT_EQ(offset(), -10.0f);
}

TEST_F(Scrolling, ShrinkingContentScrollsBackIntoRange)
{
    build(300);
    scroller->scrollTo(false, -200);
    page->setFixedHeight(150);
    // The first frame lays the page out at 150, and by the second the scroller has settled at its
    // new end, 100 − 150 = −50.
    frame();
    frame();
    EXPECT_EQ(offset(), -50);
}

TEST_F(Scrolling, PositionsAndComponentsAreBroughtIntoView)
{
    build(300);
    // The item spans 150 to 170 of the page. The tall one spans 210 to 360 and hangs over the
    // page's end at 300, which does not extend the scroll range.
    auto item = place(page, 0, 150, 100, 20);
    auto tall = place(page, 0, 210, 100, 150);
    frame();
    scroller->ensureVisible(false, 50);
    EXPECT_EQ(offset(), 0) << "already showing";
    // The view moves no further than needed: 130 is reached by 100 − 130 = −30, which shows 30 to
    // 130. Position 10 is then above the view and needs −10.
    scroller->ensureVisible(false, 130);
    EXPECT_EQ(offset(), -30) << "to the viewport's end";
    scroller->ensureVisible(false, 10);
    EXPECT_EQ(offset(), -10) << "to the viewport's start";
    frame();
    scroller->ensureComponentVisible(item, false);
    // The item's bottom at 170 minus the viewport's 100 gives −70.
    EXPECT_EQ(offset(), -70) << "its bottom at the viewport's bottom";
    frame();
    scroller->ensureComponentVisible(tall, false);
    EXPECT_EQ(offset(), -200) << "longer than the viewport: clamped towards its top";
    // Showing the tall component's top needs −210, but a page of 300 ends at −200. With 400 the
    // end moves to −300 and −210 becomes possible.
    page->setFixedHeight(400);
    frame();
    scroller->ensureComponentVisible(tall, false);
    EXPECT_EQ(offset(), -210) << "its top shows";
}

TEST_F(Scrolling, ItFitsItsHeightToTheContentUpToItsMaximum)
{
    // The test does not use build(), whose fixed height of 100 would leave nothing to fit.
    scroller->setFitHeightToContent(true);
    scroller->setMaxHeight(300);
    scroller->setFixedWidth(100);
    ui->root()->addChild(scroller);
    page = place(scroller->content(), 0, 0, 100, 100);
    frame();
    EXPECT_EQ(scroller->size().height, 100);
    page->setFixedHeight(500);
    frame();
    frame();
    EXPECT_EQ(scroller->size().height, 300);
    // Capped at 300 with a page of 500, the scroller has 200 left to scroll, so −500 is clamped to
    // −200.
    scroller->scrollTo(false, -500);
    EXPECT_EQ(offset(), -200) << "beyond its maximum it scrolls";
}

TEST_F(Scrolling, ANewMaximumAppliesToTheFittedSizeAtOnce)
{
    scroller->setFitHeightToContent(true);
    scroller->setMaxHeight(300);
    scroller->setFixedWidth(100);
    ui->root()->addChild(scroller);
    page = place(scroller->content(), 0, 0, 100, 250);
    frame();
    EXPECT_EQ(scroller->size().height, 250);
    // The order matters: 120 cuts the fitted 250 down, and 280 must then let it grow back, but
    // only to the content's 250. One frame has to do for each.
    for (float maximum : {120.0f, 280.0f}) {
        scroller->setMaxHeight(maximum);
        frame();
        EXPECT_EQ(scroller->size().height, std::min(maximum, 250.0f)) << maximum;
    }
}

class ScrollBars : public Scrolling
{
protected:
    std::shared_ptr<VScrollbar> bar;

    // The bar stands beside the scroller, not inside it, at x 120 with the same top and height. It
    // needs the built scroller, so build() comes first.
    void withBar(float contentHeight)
    {
        build(contentHeight);
        bar = std::make_shared<VScrollbar>(scroller);
        bar->setFixedHeight(100);
        bar->setMarginsLeftTop(120, 10);
        ui->root()->addChild(bar);
        frame();
    }
};

TEST_F(ScrollBars, TheThumbShowsTheVisiblePart)
{
    withBar(400);
    EXPECT_EQ(bar->size(), (SizeF{11, 100}));
    EXPECT_EQ(bar->thumb()->visibility(), UIComponent::Visible);
    // The thumb's share of the bar is the viewport's share of the content: 100 × 100 / 400 = 25.
    EXPECT_EQ(bar->thumb()->size(), (SizeF{11, 25}));
    EXPECT_EQ(bar->thumb()->position().y, 0);
    EXPECT_EQ(bar->thumbFill()->size(), (SizeF{5, 23}));
    EXPECT_EQ(bar->thumbFill()->backgroundColor(), ThemePalette().main_background);
    scroller->scrollTo(false, -150);
    frame();
    // Of 300 units of range 150 are scrolled, so the thumb is halfway along its free 75 units; its
    // position is not rounded to a whole pixel.
    EXPECT_EQ(bar->thumb()->position().y, 37.5f);
}

TEST_F(ScrollBars, WhenTheContentFitsTheThumbGoesOrFillsTheBar)
{
    withBar(80);
    EXPECT_EQ(bar->thumb()->visibility(), UIComponent::Gone);
    bar->setHideWhenNotNeeded(false);
    frame();
    EXPECT_EQ(bar->thumb()->visibility(), UIComponent::Visible);
    // 100 / 80 would make the thumb longer than the bar, so it is held to the bar's 100.
    EXPECT_EQ(bar->thumb()->size(), (SizeF{11, 100}));
}

TEST_F(ScrollBars, DraggingTheThumbByItsFreeTravelScrollsToTheEnd)
{
    withBar(400);
    // This is inside the bar at x 120 and 10 units down the thumb, which covers window y 10 to 35.
    // The drag counts from this press point.
    ui->mouseMoveTo(125, 20);
    EXPECT_EQ(bar->thumbFill()->backgroundColor(), ThemePalette().encoder) << "lit while hovered";
    ui->mouseDown(0);
    ASSERT_TRUE(bar->dragHandler().dragging);
    ui->mouseMoveTo(125, 50);
    // 30 units of thumb travel scroll 30 × 300 / 75 = 120 units of content.
    EXPECT_EQ(offset(), -120);
    ui->mouseMoveTo(125, 95); // 75 units: the thumb's whole travel
    EXPECT_EQ(offset(), -300);
    // Far below the bar the drag still holds, and the offset stays at the content's end.
    ui->mouseMoveTo(125, 200);
    EXPECT_EQ(offset(), -300);
    ui->mouseUp(0);
    frame();
    EXPECT_EQ(bar->thumb()->position().y, 75);
    ui->mouseMoveTo(200, 200);
    EXPECT_EQ(bar->thumbFill()->backgroundColor(), ThemePalette().main_background);
}

TEST_F(ScrollBars, TheBarTakesItsColoursFromItsStylesAndCorners)
{
    withBar(400);
    bar->setStyle<styles::MainBackgroundColor>(0xFF123456u);
    bar->setThumbCornerRadius(2.5f);
    frame();
    EXPECT_EQ(bar->thumbFill()->backgroundColor(), 0xFF123456u);
    EXPECT_EQ(bar->thumbFill()->cornerRadii()[0], 2.5f);
}

TEST_F(ScrollBars, ABarOutlivingItsScrollerStaysAsItWas)
{
    withBar(400);
    // The tree and the fixture both hold the scroller, so it has to leave both to die. The
    // explicit update then finds it gone and must keep the thumb at its last 25 units.
    ui->root()->removeChild(scroller);
    scroller.reset();
    bar->updateThumb();
    frame();
    EXPECT_EQ(bar->thumb()->size(), (SizeF{11, 25}));
}

} // namespace
} // namespace corvid
