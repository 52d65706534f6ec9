// Expand containers on an injected frame clock: opening and closing sizes along the
// curve, reversals, skipping, the signals, and the axis that is not animated.
#include "ToolkitTestSupport.h"

#include "engine/ui/toolkit/ExpandContainer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace corvid {
namespace {

using test::place;

// Collects the four signals of a container in one log, in the order they arrive, and counts time
// from a common start. closed() sets that start and at() measures from it, so calling closed() a
// second time also starts the time count anew.
class Expanders : public test::UIFixture<>
{
protected:
    Expanders() : UIFixture(300, 300) {}

    std::vector<std::string> log;
    std::shared_ptr<int> token = std::make_shared<int>(0);
    uint32_t start = 0;

    // A closed container around content of the given size.
    std::shared_ptr<ExpandContainer> closed(ExpandContainer::Direction direction, float w = 80, float h = 100)
    {
        // Collapsed before it is attached and before anybody listens, so that a test begins with a
        // closed container and an empty log.
        auto e = std::make_shared<ExpandContainer>(direction);
        e->setExpanded(false, true);
        place(e, 0, 0, w, h);
        ui->root()->addChild(e);
        e->onExpanding.connect(token, [this] { log.push_back("expanding"); });
        e->onExpanded.connect(token, [this] { log.push_back("expanded"); });
        e->onCollapsing.connect(token, [this] { log.push_back("collapsing"); });
        e->onCollapsed.connect(token, [this] { log.push_back("collapsed"); });
        frame(1); // the clock moves on, but no tick is due
        log.clear();
        start = clock.now;
        return e;
    }
    // Takes the time since the start, not a step: at(50) followed by at(100) moves the clock by 50
    // ms.
    void at(uint32_t ms)
    {
        clock.now = start + ms;
        ui->validate();
    }
};

TEST_F(Expanders, CollapsedAtOnceAfterConstructionItIsHiddenAndEmpty)
{
    auto e = std::make_shared<ExpandContainer>(ExpandContainer::Vertical);
    // Here the listeners come before the call, which shows that an immediate collapse still sends
    // both signals, one after the other.
    e->onCollapsing.connect(token, [this] { log.push_back("collapsing"); });
    e->onCollapsed.connect(token, [this] { log.push_back("collapsed"); });
    e->setExpanded(false, true);
    EXPECT_EQ(log, (std::vector<std::string>{"collapsing", "collapsed"}));
    EXPECT_EQ(e->visibility(), UIComponent::Hidden);
    EXPECT_EQ(e->fixedSize().height, 0);
    EXPECT_FALSE(e->isExpanded());
}

TEST_F(Expanders, OpeningGrowsAlongTheCurveInWholeUnits)
{
    auto e = closed(ExpandContainer::Vertical);
    EXPECT_EQ(e->size().height, 0);
    e->setExpanded(true, false);
    EXPECT_EQ(log, (std::vector<std::string>{"expanding"}));
    at(50);
    EXPECT_EQ(e->size().height, 68) << "1 - 0.75^4 = 0.684 of 100";
    EXPECT_EQ(e->visibility(), UIComponent::Visible);
    EXPECT_TRUE(e->clipChildren());
    at(100);
    // Half of the 200 ms gives 1 - 0.5^4 = 0.9375, so 93.75 of 100, rounded to the nearest whole
    // unit. The 68.36 at 50 ms went down in the same way.
    EXPECT_EQ(e->size().height, 94);
    EXPECT_EQ(e->size().width, 80) << "the other axis follows the content";
    EXPECT_EQ(log.size(), 1u);
    at(200);
    EXPECT_EQ(e->size().height, 100);
    EXPECT_FALSE(e->clipChildren()) << "open, it does not clip";
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.back(), "expanded") << "the last step and the layout it caused both say so";
    EXPECT_EQ(std::count(log.begin(), log.end(), "expanding"), 1);
    EXPECT_FALSE(e->isUpdatePending());
    const size_t said = log.size();
    at(300);
    EXPECT_EQ(log.size(), said) << "nothing runs once it is open";
}

TEST_F(Expanders, AReversalContinuesFromTheMirroredTimePoint)
{
    auto e = closed(ExpandContainer::Vertical);
    e->setExpanded(true, false);
    at(50);
    e->setExpanded(false, false);
    EXPECT_EQ(log, (std::vector<std::string>{"expanding", "collapsing"}));
    e->runUpdate(); // same time: the closing stands at its own 150 ms mark
    ui->validate();
    // The closing takes over the time, not the size. After 50 ms of opening it stands at 150 of
    // 200 ms, where the curve has reached 0.996 and 0.004 is left. Of a height of 100 that is
    // 0.39, rounded to 0, and the remaining 50 ms end at the 100 ms mark.
    EXPECT_NEAR(e->progress(), 1 - (1 - 0.25 * 0.25 * 0.25 * 0.25), 1e-6);
    EXPECT_EQ(e->visibility(), UIComponent::Visible) << "above 0 it is visible, though 0 high";
    EXPECT_EQ(e->size().height, 0);
    at(100);
    EXPECT_EQ(e->visibility(), UIComponent::Hidden);
    EXPECT_EQ(log.back(), "collapsed");
}

TEST_F(Expanders, ImmediateFinishesTheRunningAnimation)
{
    auto e = closed(ExpandContainer::Vertical);
    e->setExpanded(true, false);
    at(50);
    e->setExpanded(true, true);
    // The progress and the signal are there before any frame has run; the size follows with the
    // next layout.
    EXPECT_EQ(e->progress(), 1.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"expanding", "expanded"}));
    at(60);
    EXPECT_EQ(e->size().height, 100);
}

TEST_F(Expanders, AnOpenContainerFollowsItsContentAndReportsItselfOpenOnEveryLayout)
{
    auto e = closed(ExpandContainer::Vertical);
    e->setExpanded(true, true);
    frame(1);
    log.clear();
    // The container is open and at rest, so the new height is taken over in the next layout and
    // not animated.
    e->children().front()->setFixedHeight(140);
    frame(1);
    EXPECT_EQ(e->size().height, 140);
    EXPECT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "expanded");
}

TEST_F(Expanders, HorizontalAnimatesTheWidthAndBothAnimateBoth)
{
    auto h = closed(ExpandContainer::Horizontal, 80, 100);
    EXPECT_EQ(h->size(), (SizeF{0, 100}));
    h->setExpanded(true, false);
    at(50);
    EXPECT_EQ(h->size(), (SizeF{55, 100})); // 0.684 of 80
    // From here on times count from the second container's start. At 100 ms both axes stand at
    // 0.9375: 75 of 80 and 93.75, rounded to 94, of 100.
    auto both = closed(ExpandContainer::Both, 80, 100);
    both->setExpanded(true, false);
    at(100);
    EXPECT_EQ(both->size(), (SizeF{75, 94}));
}

TEST_F(Expanders, ContentOfNoSizeLeavesAVisibleEmptyContainer)
{
    // Visibility goes by the progress and not by the resulting size, which is 0 throughout.
    auto e = closed(ExpandContainer::Vertical, 0, 0);
    e->setExpanded(true, false);
    at(50);
    EXPECT_EQ(e->visibility(), UIComponent::Visible);
    EXPECT_EQ(e->size().height, 0);
}

TEST_F(Expanders, ChildrenKeepTheirSizeAndAreClipped)
{
    auto e = closed(ExpandContainer::Vertical, 40, 100);
    e->children().front()->setBackgroundColor(0xFFFFFFFFu);
    e->setExpanded(true, false);
    at(50);
    EXPECT_EQ(e->children().front()->size().height, 100);
    auto surface = test::renderAll(*ui);
    // Both samples lie within the child, which keeps its full height of 100; only the first lies
    // within the 68 units that the container has reached.
    EXPECT_EQ(surface->pixel(10, 60), 0xFFFFFFFFu);
    EXPECT_EQ(surface->pixel(10, 75) >> 24, 0u) << "below the container's 68 nothing shows";
}

} // namespace
} // namespace corvid
