// Rows and columns: gaps, shares of the free space with their rounding, content size,
// gone and hidden children, re-layout on a change.
#include "ToolkitTestSupport.h"

#include "engine/ui/toolkit/ListContainer.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvid {
namespace {


// Checks how row and column containers place their children along the main axis and across it.
// Each test creates a list under the root with list(), fills it with item(), runs frame() to lay
// out, and then compares positions and sizes exactly. Later property changes need another frame()
// before they show in the results. The helpers lefts() and widths() collect one number per child,
// so a whole row can be compared in one check.
class Lists : public test::UIFixture<>
{
protected:
    Lists() : UIFixture(400, 300) {}

    template <typename List>
    std::shared_ptr<List> list()
    {
        auto l = std::make_shared<List>();
        ui->root()->addChild(l);
        return l;
    }
    // A child of a fixed size; a negative length stretches along that axis.
    std::shared_ptr<UIComponent> item(const std::shared_ptr<UIComponent>& parent, float w, float h)
    {
        // Sets either a fixed length or stretching on each axis, never both, because a fixed
        // length would win. A length of 0 counts as fixed.
        auto c = std::make_shared<UIComponent>();
        if (w >= 0)
            c->setFixedWidth(w);
        else
            c->setHorizontalAlignment(UIComponent::Stretch);
        if (h >= 0)
            c->setFixedHeight(h);
        else
            c->setVerticalAlignment(UIComponent::Stretch);
        parent->addChild(c);
        return c;
    }
    static std::vector<float> lefts(const std::vector<std::shared_ptr<UIComponent>>& items)
    {
        std::vector<float> out;
        for (const auto& c : items)
            out.push_back(c->position().x);
        return out;
    }
    static std::vector<float> widths(const std::vector<std::shared_ptr<UIComponent>>& items)
    {
        std::vector<float> out;
        for (const auto& c : items)
            out.push_back(c->size().width);
        return out;
    }
};

// The first gap is skipped because b has no length: b starts at 1 + 10 = 11, and c at 11 + 0 + 5 =
// 16. The content is therefore 10 + 5 + 10 = 25 wide plus the left and right paddings.
TEST_F(Lists, AChildOfNoLengthGetsNoGapBeforeIt)
{
    auto row = list<HListContainer>();
    row->setSpacing(5);
    row->setPadding(2, 3, 4, 1);
    auto a = item(row, 10, 8), b = item(row, 0, 8), c = item(row, 10, 12);
    frame();
    EXPECT_EQ(lefts({a, b, c}), (std::vector<float>{1, 11, 16}));
    EXPECT_EQ(row->contentSize(), (SizeF{1 + 25 + 3, 2 + 12 + 4}));
    EXPECT_EQ(row->size(), (SizeF{29, 18}));
}

TEST_F(Lists, AnEmptyListIsItsPadding)
{
    auto column = list<VListContainer>();
    // The order is top, right, bottom, left, so the width is 3 + 5 = 8 and the height 2 + 4 = 6.
    column->setPadding(2, 3, 4, 5);
    frame();
    EXPECT_EQ(column->contentSize(), (SizeF{8, 6}));
}

// A width of 100 for three children gives 33, 33 and 34, which fills the row exactly. A width of 7
// for four is 1.75 each, rounded to 2; the last child is not cut down, so the row's children end
// at 8.
TEST_F(Lists, StretchingChildrenShareTheFreeLengthInWholeUnits)
{
    struct Case
    {
        float width;
        int children;
        std::vector<float> sizes;
        std::vector<float> offsets;
    };
    const Case cases[] = {
        {100, 2, {50, 50}, {0, 50}},
        {100, 3, {33, 33, 34}, {0, 33, 66}},
        {7, 4, {2, 2, 2, 2}, {0, 2, 4, 6}}, // the shares add up to one more than the free length
    };
    for (const Case& c : cases) {
        auto row = list<HListContainer>();
        row->setFixedWidth(c.width);
        std::vector<std::shared_ptr<UIComponent>> items;
        for (int i = 0; i < c.children; ++i)
            items.push_back(item(row, -1, 10));
        frame();
        EXPECT_EQ(widths(items), c.sizes) << c.children;
        EXPECT_EQ(lefts(items), c.offsets) << c.children;
        // The UI lives through all cases, so the finished row is taken out before the next one is
        // added.
        row->removeFromParent();
    }
}

TEST_F(Lists, StretchingChildrenKeepTheirOwnLengthPlusTheirShare)
{
    auto column = list<VListContainer>();
    column->setFixedHeight(100);
    column->setSpacing(4);
    auto fixed = item(column, 20, 30);
    auto grows = item(column, 20, -1);
    // With no fixed height, this minimum is the child's own length. It is taken off before
    // sharing: 100 - 30 - 4 - 10 = 56 is free.
    grows->setMinHeight(10);
    frame();
    EXPECT_EQ(fixed->position().y, 0);
    EXPECT_EQ(grows->position().y, 34);
    EXPECT_EQ(grows->size().height, 66) << "its own 10 and the free 56";
}

// The row takes its width from its children here, so there is nothing left over to share: 30 + 12
// = 42.
TEST_F(Lists, WithoutAFixedOrStretchedLengthStretchingChildrenGetTheirOwnLength)
{
    auto row = list<HListContainer>();
    auto a = item(row, 30, 10);
    auto b = item(row, -1, 10);
    b->setMinWidth(12);
    frame();
    EXPECT_EQ(widths({a, b}), (std::vector<float>{30, 12}));
    EXPECT_EQ(row->size().width, 42);
}

// Margins count towards the extent, so the tall child makes the row 3 + 40 + 2 = 45 high, and the
// stretched child fills all of it. The centred one would start at (45 - 10) / 2 = 17.5 and is
// placed at the whole unit 18.
TEST_F(Lists, AcrossTheMainAxisChildrenTakeTheLargestExtent)
{
    auto row = list<HListContainer>();
    auto tall = item(row, 10, 40);
    tall->setMarginsVertical(3, 2);
    auto filler = item(row, 10, -1);
    auto centred = item(row, 10, 10);
    centred->setVerticalAlignment(UIComponent::Center);
    frame();
    EXPECT_EQ(row->size().height, 45);
    EXPECT_EQ(tall->position().y, 3);
    EXPECT_EQ(filler->size().height, 45);
    EXPECT_EQ(centred->position().y, 18);
}

// Fixed children are not shrunk to fit. They take 50 of the 30 units, and the stretching child
// still gets its place after them, at 50, with a width of 0 and not a negative one.
TEST_F(Lists, ChildrenLargerThanTheListOverflowIt)
{
    auto row = list<HListContainer>();
    row->setFixedWidth(30);
    auto a = item(row, 25, 10), b = item(row, 25, 10), c = item(row, -1, 10);
    frame();
    EXPECT_EQ(lefts({a, b, c}), (std::vector<float>{0, 25, 50}));
    EXPECT_EQ(c->size().width, 0) << "no free length to share";
}

// A gone child loses its gap too, so c starts at 10 + 6 = 16. Once hidden, b counts again with its
// length and gap, and c moves to 10 + 6 + 10 + 6 = 32.
TEST_F(Lists, GoneChildrenTakeNoSpaceAndHiddenOnesKeepIt)
{
    auto row = list<HListContainer>();
    row->setSpacing(6);
    auto a = item(row, 10, 10), b = item(row, 10, 10), c = item(row, 10, 10);
    b->setVisibility(UIComponent::Gone);
    frame();
    EXPECT_EQ(c->position().x, 16);
    EXPECT_EQ(row->size().width, 26);
    b->setVisibility(UIComponent::Hidden);
    frame();
    EXPECT_EQ(c->position().x, 32);
    EXPECT_EQ(row->size().width, 42);
}

// The setters themselves have to request the new layout, since the test only runs the next frame.
TEST_F(Lists, ChangingTheSpacingOrOrientationLaysOutAgain)
{
    auto l = list<HListContainer>();
    auto a = item(l, 10, 20), b = item(l, 10, 20);
    frame();
    EXPECT_EQ(b->position().x, 10);
    l->setSpacing(7);
    frame();
    EXPECT_EQ(b->position().x, 17);
    // The orientation can change on a list created as a row. The spacing carries over to the new
    // axis, so b moves to y = 20 + 7 = 27 and the height becomes 47.
    l->setOrientation(ListContainer::Column);
    frame();
    EXPECT_EQ(b->position().x, 0);
    EXPECT_EQ(b->position().y, 27);
    EXPECT_EQ(l->size(), (SizeF{10, 47}));
}

} // namespace
} // namespace corvid
