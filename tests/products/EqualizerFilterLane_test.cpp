// The filter lane: panels for the active sections in Sort Order, one rebuild per validation
// pass, the scroll position kept, selection by a press and dimming, the reveal's blink and
// scroll, and the toggle.
#include "products/EqualizerFilterLaneTestSupport.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace corvid::equalizer {
namespace {

using S = FilterSectionConstants;

class FilterLaneTest : public test::LaneFixture
{
protected:
    // Sections 0..count-1 active with Sort Orders count..1 (so the list runs backwards).
    void addBackwards(int count)
    {
        for (int s = 0; s < count; ++s) {
            add(s, test::Section{});
            setSortOrder(s, count - s);
        }
        frame();
    }
    std::vector<bool> litStates() const
    {
        std::vector<bool> lit;
        for (const auto& p : lane->panels())
            lit.push_back(p->isLit());
        return lit;
    }
};

TEST_F(FilterLaneTest, WithoutActiveSectionsTheColumnIsEmptyAndTheHeadingShowsWhenExpanded)
{
    EXPECT_TRUE(lane->panels().empty());
    EXPECT_TRUE(lane->sectionsList()->children().empty());
    EXPECT_FALSE(lane->heading()->isShowing());
    EXPECT_EQ(lane->toggleButton()->text(), L"\u00AB");
    expand();
    EXPECT_TRUE(lane->heading()->isShowing());
    EXPECT_TRUE(lane->scroller()->isShowing());
    EXPECT_EQ(lane->scroller()->size().width, FilterLane::scrollerWidth);
    EXPECT_EQ(lane->toggleButton()->text(), L"\u00BB");
    // A press on the heading row reaches the toggle, which closes the lane; one on the closed
    // lane's title opens it again.
    press(centreOf(*lane->heading()), 0);
    for (int i = 0; i < 20; ++i)
        frame();
    EXPECT_FALSE(lane->isExpanded());
    EXPECT_EQ(lane->toggleButton()->text(), L"\u00AB");
    EXPECT_FALSE(lane->heading()->isShowing());
    EXPECT_EQ(lane->size().width, 20.0f);
    press(centreOf(*lane->collapsedTitle()), 0);
    for (int i = 0; i < 20; ++i)
        frame();
    EXPECT_TRUE(lane->isExpanded());
    EXPECT_EQ(lane->toggleButton()->text(), L"\u00BB");
}

TEST_F(FilterLaneTest, AllThirtyTwoSectionsInSortOrderFromOneRebuild)
{
    expand();
    const int64_t rebuilds = lane->rebuildCount();
    std::vector<int32_t> orders(32);
    for (int s = 0; s < 32; ++s) {
        orders[size_t(s)] = 1 + (s * 7) % 32; // a permutation of 1..32
        add(s, test::Section{});
        setSortOrder(s, orders[size_t(s)]);
    }
    frame();
    EXPECT_EQ(lane->rebuildCount(), rebuilds + 1);
    ASSERT_EQ(lane->panels().size(), 32u);
    std::vector<int> expected(32);
    std::iota(expected.begin(), expected.end(), 0);
    std::sort(expected.begin(), expected.end(), [&](int a, int b) { return orders[size_t(a)] < orders[size_t(b)]; });
    EXPECT_EQ(panelOrder(), expected);
    for (const auto& p : lane->panels())
        EXPECT_EQ(p->fixedSize().width, UIFilterSection::width);
}

// A window opened with the lane closed pays for no panels: section changes wait until the lane
// opens, and the opening's first frame already has them.
TEST_F(FilterLaneTest, AClosedLaneBuildsItsPanelsWhenItOpens)
{
    frame();
    const int64_t rebuilds = lane->rebuildCount();
    addBackwards(3); // list order: 2, 1, 0
    add(7, test::Section{});
    setSortOrder(7, 10);
    frame();
    EXPECT_EQ(lane->rebuildCount(), rebuilds);
    EXPECT_TRUE(lane->panels().empty());
    EXPECT_TRUE(lane->sectionsList()->children().empty());
    lane->setExpanded(true);
    frame();
    EXPECT_LT(lane->expandContainer()->progress(), 1.0f);
    EXPECT_EQ(lane->rebuildCount(), rebuilds + 1);
    EXPECT_EQ(panelOrder(), (std::vector<int>{2, 1, 0, 7}));
    for (int i = 0; i < 20; ++i)
        frame();
    const auto kept = panelOf(0);
    auto setOpen = [&](bool open) {
        lane->setExpanded(open);
        for (int i = 0; i < 20; ++i)
            frame();
    };
    // Closed again, a change leaves the panels as they were until the next opening.
    setOpen(false);
    section(1).active.setRawValue(false, ParameterSource::user);
    frame();
    EXPECT_EQ(lane->rebuildCount(), rebuilds + 1);
    EXPECT_EQ(panelOrder(), (std::vector<int>{2, 1, 0, 7}));
    setOpen(true);
    EXPECT_EQ(lane->rebuildCount(), rebuilds + 2);
    EXPECT_EQ(panelOrder(), (std::vector<int>{2, 0, 7}));
    // An opening after no change builds nothing.
    setOpen(false);
    setOpen(true);
    EXPECT_EQ(lane->rebuildCount(), rebuilds + 2);
    EXPECT_EQ(panelOf(0), kept);
}

TEST_F(FilterLaneTest, EqualSortOrdersKeepSectionOrderAcrossRebuilds)
{
    expand();
    for (int s : {9, 3, 20, 5}) {
        add(s, test::Section{});
        setSortOrder(s, 100);
    }
    add(7, test::Section{});
    setSortOrder(7, 1);
    frame();
    const std::vector<int> expected{7, 3, 5, 9, 20};
    EXPECT_EQ(panelOrder(), expected);
    for (int round = 0; round < 5; ++round) {
        setSortOrder(7, 1 + round % 2);
        frame();
        EXPECT_EQ(panelOrder(), expected) << round;
    }
}

TEST_F(FilterLaneTest, ActivatingRemovingAndReorderingKeepTheScrollPosition)
{
    expand();
    addBackwards(12);
    lane->scroller()->scrollTo(false, -300);
    frame();
    const float offset = lane->scroller()->scrollOffset();
    ASSERT_LT(offset, -100.0f);
    const int64_t rebuilds = lane->rebuildCount();
    const auto kept = panelOf(0);
    const int64_t builds = kept->buildCount();
    add(20, test::Section{});
    frame();
    EXPECT_EQ(lane->scroller()->scrollOffset(), offset);
    section(20).active.setRawValue(false, ParameterSource::user);
    frame();
    EXPECT_EQ(lane->scroller()->scrollOffset(), offset);
    setSortOrder(0, 3);
    setSortOrder(11, 40);
    frame();
    EXPECT_EQ(lane->scroller()->scrollOffset(), offset);
    EXPECT_EQ(lane->rebuildCount(), rebuilds + 3);
    // The panels of sections that stayed active were kept, in their new places.
    EXPECT_EQ(panelOf(0), kept);
    EXPECT_EQ(kept->buildCount(), builds);
    EXPECT_EQ(panelOrder().back(), 11);
    EXPECT_EQ(lane->sectionsList()->children().size(), 12u);
}

TEST_F(FilterLaneTest, APressSelectsItsSectionAloneAndDimsTheOthers)
{
    expand();
    addBackwards(3); // list order: 2, 1, 0
    view->addToSelection(0);
    view->addToSelection(2);
    for (int i = 0; i < 60; ++i)
        frame(); // past the first second's blink
    const int64_t rebuilds = lane->rebuildCount();
    const int64_t builds = panelOf(0)->buildCount();
    struct Case
    {
        int section;
        bool onKnob;
        int button;
        std::set<int32_t> selection;
    };
    for (const Case& c : {Case{1, false, 0, {1}}, Case{0, true, 1, {0}}, Case{2, true, 0, {2}}, Case{1, false, 2, {2}},
                         Case{0, true, 3, {2}}}) {
        auto panel = panelOf(c.section);
        press(c.onKnob ? centreOf(*panel->gainKnob()) : centreOf(*panel->strip()), c.button);
        EXPECT_EQ(view->getSelection(), c.selection) << c.section << " " << c.button;
        for (const auto& p : lane->panels()) {
            const bool selected = c.selection.count(p->tag) != 0;
            EXPECT_EQ(p->isLit(), selected) << p->tag;
            EXPECT_EQ(p->hasLayerPaint(), !selected);
            if (!selected)
                EXPECT_EQ(p->layerPaint().alpha(), 128);
        }
    }
    view->clearSelection();
    frame();
    EXPECT_EQ(litStates(), (std::vector<bool>{true, true, true}));
    // Selection only switches layer paints: nothing was built again.
    EXPECT_EQ(lane->rebuildCount(), rebuilds);
    EXPECT_EQ(panelOf(0)->buildCount(), builds);
    // A selected section without a panel dims nothing.
    view->addToSelection(25);
    frame();
    EXPECT_EQ(litStates(), (std::vector<bool>{true, true, true}));
}

TEST_F(FilterLaneTest, ARevealExpandsScrollsAndBlinksTheSelectedPanel)
{
    addBackwards(12); // section 0 is last in the list
    for (int i = 0; i < 60; ++i)
        frame();
    view->addToSelection(0);
    lane->setExpanded(true);
    lane->revealSelection();
    const uint32_t start = clock.now;
    auto at = [&](uint32_t ms) {
        clock.now = start + ms;
        ui->validate();
    };
    at(100);
    EXPECT_GT(lane->expandContainer()->progress(), 0.0f);
    EXPECT_LT(lane->expandContainer()->progress(), 1.0f);
    at(199);
    EXPECT_TRUE(panelOf(0)->isLit());
    at(220);
    EXPECT_EQ(lane->expandContainer()->progress(), 1.0f);
    struct Phase
    {
        uint32_t ms;
        bool lit;
    };
    // The phase is sampled on the UI's ticks: the samples lie more than a tick apart.
    for (const Phase p : {Phase{250, false}, Phase{390, false}, Phase{420, true}, Phase{590, true}, Phase{620, false},
                          Phase{790, false}, Phase{820, true}, Phase{990, true}, Phase{1100, true}}) {
        at(p.ms);
        EXPECT_EQ(panelOf(0)->isLit(), p.lit) << p.ms;
        EXPECT_FALSE(panelOf(1)->isLit());
    }
    // Scrolled into view, and the blink's updates stop after the first second.
    const Rect panel = panelOf(0)->boundsInWindow();
    const Rect viewport = lane->scroller()->boundsInWindow();
    EXPECT_GE(panel.top, viewport.top);
    EXPECT_LE(panel.bottom, viewport.bottom);
    EXPECT_LT(lane->scroller()->scrollOffset(), 0.0f);
    at(1200);
    EXPECT_FALSE(lane->isUpdatePending());
}

TEST_F(FilterLaneTest, NothingScrollsWhileOneSelectedPanelShowsWhole)
{
    expand();
    addBackwards(12); // list order 11 .. 0; 11 at the top, 0 far below
    view->addToSelection(11);
    view->addToSelection(0);
    lane->revealSelection();
    for (int i = 0; i < 60; ++i)
        frame();
    EXPECT_EQ(lane->scroller()->scrollOffset(), 0.0f);
    EXPECT_EQ(lane->scroller()->targetOffset(), 0.0f);
    // Alone, the far one is brought into view.
    view->clearSelection();
    view->addToSelection(0);
    for (int i = 0; i < 10; ++i)
        frame();
    EXPECT_LT(lane->scroller()->scrollOffset(), 0.0f);
}

TEST_F(FilterLaneTest, ALaneBuiltWithASelectionBlinksInItsFirstSecond)
{
    add(4, test::Section{});
    view->addToSelection(4);
    auto second = std::make_shared<FilterLane>(view, model);
    second->setExpanded(true);
    second->setFixedHeight(400);
    ui->root()->addChild(second);
    const uint32_t start = clock.now;
    std::vector<bool> seen;
    for (uint32_t ms : {50u, 300u, 500u, 700u, 1100u}) {
        clock.now = start + ms;
        ui->validate();
        ASSERT_EQ(second->panels().size(), 1u);
        seen.push_back(second->panels()[0]->isLit());
    }
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true, false, true}));
}

TEST_F(FilterLaneTest, ModulationPopupsOfPanelsOpenOverTheScrolledColumn)
{
    expand();
    add(0, test::Section{});
    frame();
    ModulationAreaEvent request;
    request.kind = ModulationAreaEvent::RequestPopup;
    panelOf(0)->cutoffKnob()->sendEvent(request);
    EXPECT_EQ(request.popupParent, lane->scroller()->content());
    ModulationAreaEvent other;
    other.kind = ModulationAreaEvent::Register;
    panelOf(0)->cutoffKnob()->sendEvent(other);
    EXPECT_FALSE(other.popupParent);
}

} // namespace
} // namespace corvid::equalizer

namespace corvid::equalizer {
namespace {

// Blinking and scrolling repaint the lane alone, never the graph beside it.
TEST_F(FilterLaneTest, BlinkAndScrollRepaintOnlyTheLane)
{
    expand();
    addBackwards(12);
    view->addToSelection(5);
    for (int i = 0; i < 60; ++i)
        frame();
    Region dirty;
    auto token = std::make_shared<int>(0);
    ui->onDirtyRegion.connect(token, [&](const Region& r) { dirty.op(r, Region::Op::Union); });
    const Rect lr = lane->boundsInWindow();
    const float s = ui->pixelScale();
    const IRect laneArea{int32_t(std::floor(lr.left * s)), int32_t(std::floor(lr.top * s)),
                         int32_t(std::ceil(lr.right * s)), int32_t(std::ceil(lr.bottom * s))};
    lane->revealSelection();
    for (int i = 0; i < 60; ++i)
        frame();
    EXPECT_FALSE(dirty.isEmpty());
    EXPECT_TRUE(Region(laneArea).contains(dirty.bounds())) << dirty.bounds().left;
    dirty = Region();
    const Point centre = centreOf(*lane->scroller());
    ui->mouseMoveTo(centre.x, centre.y);
    frame();
    dirty = Region();
    ui->mouseWheel(false, 0, -2);
    for (int i = 0; i < 10; ++i)
        frame();
    EXPECT_FALSE(dirty.isEmpty());
    EXPECT_TRUE(Region(laneArea).contains(dirty.bounds()));
}

} // namespace
} // namespace corvid::equalizer
