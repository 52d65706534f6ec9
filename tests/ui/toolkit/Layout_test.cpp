// Size rules, alignment and placement of the base layout, and what happens to sizes
// that are not numbers.
#include "ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvid {
namespace {

using test::ManualClock;
using test::makeUI;
using Align = UIComponent::Alignment;

// Checks, with exact numbers, how a component resolves its size and where a parent puts its
// children. The first test asks a lone component for its size; the tree tests share one box under
// the root of a UI, change properties on it or its children, and call settle() to run layout
// before they read positions and sizes. The tables label their cases, and the label is printed
// when a check fails. The two constants here feed not-a-number and infinite values into the
// setters.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Needs no UI or parent, because computeSize() gets the available space as arguments. Both axes
// receive the same numbers, so a rule that works on one axis only fails its width or height check.
TEST(Layout, ComputeSizeFollowsFixedMinimumMaximumPaddingAndContent)
{
    struct Case
    {
        const char* what;
        // A fixed value of -1 means automatic, while 0 is a real length. Padding applies to both
        // sides: 30 gives a floor of 60, which beats a content of 10.
        float fixed, minimum, maximum, padding, content, available;
        // Clipping decides whether content may exceed the maximum: content 300 with maximum 200
        // gives 300 unclipped and 200 clipped.
        bool clip;
        Align align;
        // Compared exactly, so the result has to be the very number, including the 1.0e6 cap that
        // replaces an infinite fixed size.
        float expected;
    } cases[] = {
        {"fixed wins", 30, 50, 10, 5, 100, 70, false, Align::Start, 30},
        {"fixed 0 is a real size", 0, 50, 100, 5, 100, 70, false, Align::Start, 0},
        {"content", -1, 0, 1000, 0, 40, 0, false, Align::Start, 40},
        {"available over content", -1, 0, 1000, 0, 40, 70, false, Align::Start, 70},
        {"minimum", -1, 50, 1000, 0, 40, 0, false, Align::Start, 50},
        {"paddings are a floor", -1, 0, 1000, 30, 10, 0, false, Align::Start, 60},
        {"content beats the maximum", -1, 0, 200, 0, 300, 0, false, Align::Start, 300},
        {"clipping caps the content", -1, 0, 200, 0, 300, 0, true, Align::Start, 200},
        {"clipped and stretched ignores content", -1, 0, 200, 0, 300, 50, true, Align::Stretch, 50},
        {"maximum caps the available size", -1, 0, 60, 0, 10, 90, false, Align::Start, 60},
        {"NaN minimum is ignored", -1, nan, 1000, 0, 40, 0, false, Align::Start, 40},
        {"NaN content is ignored", -1, 0, 1000, 0, nan, 25, false, Align::Start, 25},
        {"NaN fixed is automatic", nan, 0, 1000, 0, 40, 0, false, Align::Start, 40},
        {"infinite fixed is capped", inf, 0, 1000, 0, 40, 0, false, Align::Start, 1.0e6f},
        {"negative padding is no size", -1, -50, 1000, -10, -5, -5, false, Align::Start, 0},
    };
    for (const Case& c : cases) {
        UIComponent comp;
        comp.setFixedSize(c.fixed, c.fixed);
        comp.setMinSize(c.minimum, c.minimum);
        comp.setMaxSize(c.maximum, c.maximum);
        comp.setPadding(c.padding);
        comp.setContentSize(c.content, c.content);
        comp.setClipChildren(c.clip);
        comp.setHorizontalAlignment(c.align);
        comp.setVerticalAlignment(c.align);
        const SizeF s = comp.computeSize(c.available, c.available);
        EXPECT_EQ(s.width, c.expected) << c.what;
        EXPECT_EQ(s.height, c.expected) << c.what;
        // The size held by the component is checked apart from the returned one; it has to stay
        // finite and not negative even after NaN or infinite input.
        EXPECT_TRUE(std::isfinite(comp.size().width) && comp.size().width >= 0) << c.what;
    }
}

// Fixture with a fresh UI and box for each test. Tests change the tree, call settle(), then read
// the results; child() alone does not lay anything out.
class LayoutTree : public ::testing::Test
{
protected:
    // Declared before ui, since members are initialised in declaration order and makeUI() takes
    // this clock.
    ManualClock clock;
    std::shared_ptr<UI> ui = makeUI(clock, 400, 300);
    std::shared_ptr<UIComponent> box = std::make_shared<UIComponent>();

    void SetUp() override
    {
        // These numbers are the basis for most expected positions below; a test that needs an
        // automatic size clears them first.
        box->setFixedSize(100, 80);
        ui->root()->addChild(box);
        settle();
    }
    void settle()
    {
        // Time moves forward before each validation, so every pass runs at a later moment than the
        // one before.
        clock.now += 20;
        ui->validate();
    }
    std::shared_ptr<UIComponent> child(float w, float h)
    {
        auto c = std::make_shared<UIComponent>();
        c->setFixedSize(w, h);
        box->addChild(c);
        return c;
    }
};

// Places a child 30 wide in a box 100 wide. Centred it lands at (100 - 30) / 2 = 35, and a centre
// offset of 5 is subtracted, giving 30. Margins of 10 and 20 leave 70 units, so the child sits at
// 10 + (70 - 30) / 2 = 30. At the end with a right margin of 4 it starts at 100 - 4 - 30 = 66.
TEST_F(LayoutTree, AlignmentsPlaceChildrenInTheContentBox)
{
    struct Case
    {
        const char* what;
        Align h;
        float marginLeft, marginRight, centerX, padding;
        // Expected results: left edge and width. Stretching takes what margins and padding leave,
        // so 100 - 10 - 10 = 80, or 100 - 6 - 6 = 88.
        float x, width;
    } cases[] = {
        {"start", Align::Start, 0, 0, 0, 0, 0, 30},
        {"start with margin and padding", Align::Start, 7, 0, 0, 5, 12, 30},
        {"centre", Align::Center, 0, 0, 0, 0, 35, 30},
        {"centre with offset", Align::Center, 0, 0, 5, 0, 30, 30},
        {"centre with margins", Align::Center, 10, 20, 0, 0, 30, 30},
        {"end", Align::End, 0, 4, 0, 0, 66, 30},
        {"stretch between margins", Align::Stretch, 10, 10, 0, 0, 10, 80},
        {"stretch inside padding", Align::Stretch, 0, 0, 0, 6, 6, 88},
    };
    for (const Case& c : cases) {
        // The box is reused for all cases, so the child of the previous case has to go first.
        box->removeAllChildren();
        box->setPadding(c.padding);
        auto kid = child(30, 20);
        if (c.h == Align::Stretch)
            kid->clearFixedWidth(); // a fixed width would win over stretching
        // Insets run top, right, bottom, left. This overload does not derive an alignment from the
        // margins, and the alignment under test is set explicitly on the next line.
        kid->setMargins(Insets{0, c.marginRight, 0, c.marginLeft});
        kid->setHorizontalAlignment(c.h);
        kid->setCenterOffset(c.centerX, 0);
        settle();
        EXPECT_EQ(kid->position().x, c.x) << c.what;
        EXPECT_EQ(kid->size().width, c.width) << c.what;
    }
}

// Setting a side anchors the child to it: right alone means End, left and right together mean
// Stretch. The call counts, not the value, so a right margin of 0 still anchors. No layout pass is
// needed, as the alignment getters answer right after the setters.
TEST_F(LayoutTree, MarginSettersDeriveAlignmentsUntilOneIsSetExplicitly)
{
    struct Case
    {
        const char* what;
        std::function<void(UIComponent&)> steps;
        Align h, v;
    } cases[] = {
        {"fresh", [](UIComponent&) {}, Align::Start, Align::Start},
        {"right margin 0 alone", [](UIComponent& c) { c.setMarginRight(0); }, Align::End, Align::Start},
        {"left then right", [](UIComponent& c) { c.setMarginLeft(1), c.setMarginRight(1); }, Align::Stretch,
         Align::Start},
        {"right bottom corner", [](UIComponent& c) { c.setMarginsRightBottom(3, 4); }, Align::End, Align::End},
        {"one value for all", [](UIComponent& c) { c.setMargins(2); }, Align::Stretch, Align::Stretch},
        {"four values", [](UIComponent& c) { c.setMargins(1, 2, 3, 4); }, Align::Stretch, Align::Stretch},
        {"explicit wins and stays",
         [](UIComponent& c) {
             c.setMarginLeft(1);
             // From here on margins no longer change the horizontal alignment; without this line
             // the left and right margins would end up as Stretch.
             c.setHorizontalAlignment(Align::Center);
             c.setMarginRight(1);
         },
         Align::Center, Align::Start},
        {"plain insets set no side", [](UIComponent& c) { c.setMargins(Insets{1, 2, 3, 4}); }, Align::Start,
         Align::Start},
    };
    for (const Case& c : cases) {
        UIComponent comp;
        c.steps(comp);
        EXPECT_EQ(comp.horizontalAlignment(), c.h) << c.what;
        EXPECT_EQ(comp.verticalAlignment(), c.v) << c.what;
    }
}

// The corner follows from the margins alone: x is 100 - 20 - 5 = 75 and y is 80 - 10 - 6 = 64.
TEST_F(LayoutTree, AnchoredChildSitsInTheBottomRightCorner)
{
    auto kid = child(20, 10);
    kid->setMarginsRightBottom(5, 6);
    settle();
    EXPECT_EQ(kid->bounds(), Rect::makeXYWH(75, 64, 20, 10));
    auto filler = child(1, 1);
    // A fixed size wins over stretching, so it has to be cleared before the margins can span the
    // child over the box. With 10 on every side, 80 by 60 remains, regardless of the first child:
    // children of the base layout overlap.
    filler->clearFixedSize();
    filler->setMargins(10);
    settle();
    EXPECT_EQ(filler->bounds(), Rect::makeXYWH(10, 10, 80, 60));
}

TEST_F(LayoutTree, GoneChildrenTakeNoSpaceHiddenOnesDo)
{
    // With an automatic size the box is measured by its children. They overlap, so the content is
    // the largest extent on each axis, 60 by 10, and not a sum.
    box->clearFixedSize();
    auto shown = child(30, 10);
    auto hidden = child(60, 10);
    auto gone = child(90, 10);
    hidden->setVisibility(UIComponent::Hidden);
    gone->setVisibility(UIComponent::Gone);
    settle();
    EXPECT_EQ(box->size().width, 60) << "measured by the hidden child, not the gone one";
    EXPECT_EQ(box->contentSize(), (SizeF{60, 10}));
    EXPECT_EQ(hidden->size().width, 60) << "hidden children are placed and sized";
}

TEST_F(LayoutTree, ContentOverTheMaximumDependsOnClipping)
{
    box->clearFixedSize();
    box->setMaxSize(200, 1000);
    auto wide = child(300, 10);
    settle();
    EXPECT_EQ(box->size().width, 300);
    box->setClipChildren(true);
    // The test asks for the new layout itself, so it does not depend on the clipping setter doing
    // so.
    box->invalidate(DirtyFlags::layout);
    settle();
    EXPECT_EQ(box->size().width, 200);
}

// A left margin of 90 would end the child at 120, so it is pulled back to 100 - 30 = 70; likewise
// 80 - 20 = 60 vertically. A child 150 wide would need x = -50 to fit its right edge, and there
// the lower limit of 0 wins.
TEST_F(LayoutTree, ClampingKeepsAChildInsideButNeverLeftOfZero)
{
    box->setClampChildren(true);
    auto kid = child(30, 20);
    kid->setMarginsLeftTop(90, 70);
    settle();
    EXPECT_EQ(kid->position(), (Point{70, 60}));
    auto huge = child(150, 100);
    huge->setMarginsLeftTop(10, 10);
    settle();
    EXPECT_EQ(huge->position(), (Point{0, 0}));
}

TEST_F(LayoutTree, AComponentWithoutChildrenKeepsNoContent)
{
    settle();
    EXPECT_EQ(box->contentSize(), (SizeF{0, 0}));
    EXPECT_EQ(box->size(), (SizeF{100, 80}));
}

// Differences of 0.01 and below are dropped without a signal, and a tiny padding is not even
// stored. A move of 0.5 is reported at once from setPosition(), with no layout pass in between.
TEST_F(LayoutTree, SmallChangesAreNoChanges)
{
    auto kid = child(30, 20);
    settle();
    int moves = 0, resizes = 0;
    kid->onMoved().connect([&] { ++moves; });
    kid->onResized().connect([&] { ++resizes; });
    kid->setPosition(kid->position().x + 0.01f, kid->position().y);
    kid->applySize(30.005f, 20);
    kid->setPadding(0.005f);
    settle();
    EXPECT_EQ(moves, 0);
    EXPECT_EQ(resizes, 0);
    EXPECT_EQ(kid->padding(), Insets{});
    kid->setPosition(kid->position().x + 0.5f, kid->position().y);
    EXPECT_EQ(moves, 1);
}

// Only the box is moved, yet the signal reaches the whole subtree, parents before their children.
// The vector comparison checks that order and that each component is told exactly once.
TEST_F(LayoutTree, MovingAParentTellsEveryDescendant)
{
    auto kid = child(30, 20);
    auto grandkid = std::make_shared<UIComponent>();
    kid->addChild(grandkid);
    settle();
    std::vector<UIComponent*> moved;
    for (auto* c : {box.get(), kid.get(), grandkid.get()})
        c->onMoved().connect([&moved](UIComponent& m) { moved.push_back(&m); });
    box->setPosition(40, 40);
    EXPECT_EQ(moved, (std::vector<UIComponent*>{box.get(), kid.get(), grandkid.get()}));
}

// The root has no parent to place it, so layout takes its position from its own margins: left 3
// becomes x and top 7 becomes y.
TEST_F(LayoutTree, ARootSitsAtItsMarginsAfterLayout)
{
    ui->root()->setMargins(Insets{7, 0, 0, 3});
    settle();
    EXPECT_EQ(ui->root()->position(), (Point{3, 7}));
}

// Each case has to leave the child with a size from 0 to 1.0e6 and a position within 1.0e6 of zero
// in either direction.
TEST_F(LayoutTree, SizesThatAreNotNumbersNeverReachTheComponent)
{
    auto kid = child(30, 20);
    settle();
    struct Case
    {
        const char* what;
        std::function<void(UIComponent&)> apply;
    } cases[] = {
        {"NaN fixed size", [](UIComponent& c) { c.setFixedSize(nan, nan); }},
        {"infinite fixed size", [](UIComponent& c) { c.setFixedSize(inf, inf); }},
        {"negative fixed and minimum", [](UIComponent& c) {
             c.setFixedSize(-1, -1);
             c.setMinSize(-40, -40);
             c.setPadding(-20);
         }},
        {"NaN margins", [](UIComponent& c) { c.setMargins(nan); }},
        {"infinite margins", [](UIComponent& c) { c.setMarginsLeftTop(inf, -inf); }},
        {"NaN centre offset", [](UIComponent& c) {
             c.setHorizontalAlignment(Align::Center);
             c.setCenterOffset(nan, nan);
         }},
    };
    for (const Case& c : cases) {
        // The same child goes through all cases without a reset, so later cases also run on top of
        // values left by earlier ones.
        c.apply(*kid);
        settle();
        for (float v : {kid->size().width, kid->size().height})
            EXPECT_TRUE(std::isfinite(v) && v >= 0 && v <= 1.0e6f) << c.what << ": " << v;
        for (float v : {kid->position().x, kid->position().y})
            EXPECT_TRUE(std::isfinite(v) && std::fabs(v) <= 1.0e6f) << c.what << ": " << v;
    }
}

} // namespace
} // namespace corvid
