// The grid container: which cell each child gets for both flows, how measured columns
// and rows share extra space, gone children, odd column counts and the minimum size.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/ui/widgets/GridContainer.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace corvid {
namespace {

// A child measured as (w, h) that fills its whole cell, so its bounds are the cell.
std::shared_ptr<UIComponent> gridCellProbe(float w, float h)
{
    // The minimum size is what the grid measures, and Stretch on both axes makes the laid-out
    // bounds follow the cell. In a cell smaller than the minimum the child keeps its minimum, so
    // there the bounds show the child and not the cell.
    auto c = std::make_shared<UIComponent>();
    c->setMinSize(w, h);
    c->setHorizontalAlignment(UIComponent::Stretch);
    c->setVerticalAlignment(UIComponent::Stretch);
    return c;
}

// One table row: the children become probes in order, setUp configures the filled grid, and after
// one frame the bounds and the minimum size are compared.
struct GridCase
{
    const char* what;
    // 1 fills a row before starting the next; 0 fills a column first.
    int32_t flow;
    std::vector<SizeF> children;
    // Null when the defaults will do: two columns, no spacing and no padding.
    std::function<void(GridContainer&)> setUp;
    // Left, top, right, bottom, in the order the children were added and not in reading order.
    std::vector<Rect> cells;
    // Includes padding and gaps but ignores a fixed size: a grid fixed at 160 wide over columns of
    // 100 and 20 still reports 120.
    SizeF minimum;
    // Margins of the first child.
    Insets firstMargins{};
};

class Grids : public test::UIFixture<>
{
protected:
    Grids() : UIFixture(400, 300) {}

    // Appends to `items` and gives the margins to items[0], so the caller must pass an empty
    // vector. The grid stays on the root until the caller removes it.
    std::shared_ptr<GridContainer> build(const GridCase& c, std::vector<std::shared_ptr<UIComponent>>& items)
    {
        auto grid = std::make_shared<GridContainer>(c.flow);
        for (SizeF s : c.children) {
            items.push_back(gridCellProbe(s.width, s.height));
            grid->addChild(items.back());
        }
        // Insets run top, right, bottom, left. {1, 2, 3, 4} around a 10 by 10 child makes a cell 4
        // + 10 + 2 = 16 wide and 1 + 10 + 3 = 14 high, with the child at (4, 1).
        if (!items.empty())
            items[0]->setMargins(c.firstMargins);
        if (c.setUp)
            c.setUp(*grid);
        ui->root()->addChild(grid);
        frame();
        return grid;
    }
};

const SizeF cell10{10, 10};

TEST_F(Grids, LayoutsGiveTheseCells)
{
    // Five children in the default two columns need three rows. Column by column, the first column
    // therefore takes three children and the second the remaining two.
    const std::vector<GridCase> cases = {
        {"five children row by row", 1, {cell10, cell10, cell10, cell10, cell10}, nullptr,
         {{0, 0, 10, 10}, {10, 0, 20, 10}, {0, 10, 10, 20}, {10, 10, 20, 20}, {0, 20, 10, 30}}, {20, 30}},
        {"five children column by column", 0, {cell10, cell10, cell10, cell10, cell10}, nullptr,
         {{0, 0, 10, 10}, {0, 10, 10, 20}, {0, 20, 10, 30}, {10, 0, 20, 10}, {10, 10, 20, 20}}, {20, 30}},
        {"columns and rows take their largest child", 1, {{30, 5}, {10, 20}, {5, 8}, {40, 3}}, nullptr,
         {{0, 0, 30, 20}, {30, 0, 70, 20}, {0, 20, 30, 28}, {30, 20, 70, 28}}, {70, 28}},
        {"spacing and padding", 1, {cell10, cell10, cell10},
         [](GridContainer& g) {
             // The gap between columns comes first, then the one between rows: the second column
             // starts at 7 + 10 + 5 = 22 and the second row at 1 + 10 + 3 = 14.
             g.setSpacing(5, 3);
             g.setPadding(1, 2, 4, 7);
         },
         {{7, 1, 17, 11}, {22, 1, 32, 11}, {7, 14, 17, 24}}, {7 + 25 + 2, 1 + 23 + 4}},
        {"spacing column by column", 0, {cell10, cell10, cell10},
         [](GridContainer& g) { g.setSpacing(5, 3); },
         {{0, 0, 10, 10}, {0, 13, 10, 23}, {15, 0, 25, 10}}, {25, 23}},
        {"uniform column widths", 1, {{30, 5}, {10, 5}},
         [](GridContainer& g) { g.setUniformColumnWidths(true); }, {{0, 0, 30, 5}, {30, 0, 60, 5}}, {60, 5}},
        {"uniform row heights", 0, {{5, 30}, {5, 10}},
         [](GridContainer& g) {
             // With two columns both children would share one row, leaving no second row to even
             // out.
             g.setColumnCount(1);
             g.setUniformRowHeights(true);
         }, {{0, 0, 5, 30}, {0, 30, 5, 60}}, {5, 60}},
        {"margins count in the measure and place the child inside its cell", 1, {cell10, cell10}, nullptr,
         {{4, 1, 14, 11}, {16, 0, 26, 14}}, {26, 14}, Insets{1, 2, 3, 4}},
        {"extra width shared in proportion", 1, {{100, 10}, {20, 10}},
         [](GridContainer& g) { g.setFixedSize(160, 10); }, {{0, 0, 133, 10}, {133, 0, 159, 10}}, {120, 10}},
        {"extra width making equal columns", 1, {{100, 10}, {20, 10}},
         [](GridContainer& g) {
             g.setFixedSize(160, 10);
             // The whole width is now divided evenly, 160 / 2 = 80, whatever the columns measured.
             g.setProportionalStretch(false);
         },
         // The first cell is 80 wide; its child keeps its measured width and overflows it.
         {{0, 0, 100, 10}, {80, 0, 160, 10}}, {120, 10}},
        {"extra width to the stretch column", 1, {{100, 10}, {20, 10}},
         [](GridContainer& g) {
             g.setFixedSize(160, 10);
             // Columns count from 0, so the second one takes the whole surplus: 20 + (160 - 120) =
             // 60.
             g.setStretchColumn(1);
         },
         {{0, 0, 100, 10}, {100, 0, 160, 10}}, {120, 10}},
        {"a stretch column out of range shares in proportion", 1, {{100, 10}, {20, 10}},
         [](GridContainer& g) {
             g.setFixedSize(160, 10);
             // Two columns have the indices 0 and 1. The shares are cut to whole units, 100 * 160
             // / 120 to 133 and 20 * 160 / 120 to 26, which is why the cells end at 159.
             g.setStretchColumn(2);
         },
         {{0, 0, 133, 10}, {133, 0, 159, 10}}, {120, 10}},
        {"equal columns without extra width", 1, {{100, 10}, {20, 10}},
         [](GridContainer& g) { g.setProportionalStretch(false); }, {{0, 0, 100, 10}, {60, 0, 120, 10}},
         {120, 10}},
        {"extra height shared in proportion", 0, {{10, 30}, {10, 10}},
         [](GridContainer& g) {
             g.setColumnCount(1);
             // 60 over a measured 40 scales the rows by 1.5: 30 becomes 45 and 10 becomes 15.
             g.setFixedSize(10, 60);
         },
         {{0, 0, 10, 45}, {0, 45, 10, 60}}, {10, 40}},
        {"extra height making equal rows", 1, {{10, 30}, {10, 10}},
         [](GridContainer& g) {
             g.setColumnCount(1);
             g.setFixedSize(10, 60);
             g.setProportionalStretch(false);
         },
         {{0, 0, 10, 30}, {0, 30, 10, 60}}, {10, 40}},
        {"a stretched grid fills its parent", 1, {{100, 10}, {20, 10}},
         [](GridContainer& g) {
             // Margins set on both opposite sides stretch the grid to the 400 by 300 root, and the
             // columns become 333 and 66 wide.
             g.setMarginsHorizontal(0, 0);
             g.setMarginsVertical(0, 0);
         },
         {{0, 0, 333, 300}, {333, 0, 399, 300}}, {120, 10}},
        {"a column count of 0 is one column", 1, {cell10, cell10},
         [](GridContainer& g) { g.setColumnCount(0); }, {{0, 0, 10, 10}, {0, 10, 10, 20}}, {10, 20}},
        {"a negative column count is one column", 0, {cell10, cell10},
         [](GridContainer& g) { g.setColumnCount(-3); }, {{0, 0, 10, 10}, {0, 10, 10, 20}}, {10, 20}},
        {"no children", 1, {},
         [](GridContainer& g) {
             // The column gaps count even without children, two gaps of 4 for three columns. Rows
             // come from the children, so there are none here and the row spacing of 9 adds
             // nothing.
             g.setColumnCount(3);
             g.setSpacing(4, 9);
             g.setPadding(1, 2, 3, 4);
         },
         {}, {4 + 8 + 2, 1 + 0 + 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::shared_ptr<UIComponent>> items;
        auto grid = build(c, items);
        // A table row with too few cells must stop here, before the loop indexes past its end.
        ASSERT_EQ(items.size(), c.cells.size());
        for (size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(items[i]->bounds(), c.cells[i]) << "child " << i;
        EXPECT_EQ(grid->minSize(), c.minimum);
        grid->removeFromParent();
    }
}

TEST_F(Grids, AGoneChildTakesNoCellButCountsForTheRows)
{
    // The expected cells and minimum stay empty because build() does not read them.
    GridCase c{"", 1, {cell10, cell10, cell10, cell10}, nullptr, {}, {}};
    std::vector<std::shared_ptr<UIComponent>> items;
    auto grid = build(c, items);
    grid->setSpacing(0, 7);
    // The two children left fill the first row, but the row count still comes from all four: 10 +
    // 7 + 0 = 17 high.
    items[0]->setVisibility(UIComponent::Gone);
    items[2]->setVisibility(UIComponent::Gone);
    frame();
    EXPECT_EQ(items[1]->bounds(), (Rect{0, 0, 10, 10}));
    EXPECT_EQ(items[3]->bounds(), (Rect{10, 0, 20, 10}));
    // Two rows, the second empty: the gap below the first still counts.
    EXPECT_EQ(grid->minSize(), (SizeF{20, 17}));

    // A hidden child keeps its cell.
    items[0]->setVisibility(UIComponent::Hidden);
    frame();
    EXPECT_EQ(items[1]->bounds(), (Rect{10, 0, 20, 10}));
    // items[0] holds the first cell again, so items[3] is the third child placed and starts the
    // second row at 10 + 7.
    EXPECT_EQ(items[3]->bounds(), (Rect{0, 17, 10, 27}));
}

TEST_F(Grids, ChildrenArePlacedInTheirCellsByTheirAlignment)
{
    auto grid = std::make_shared<GridContainer>(1);
    // The 40 by 40 child sets the size of every cell through the uniform flags; otherwise the
    // second column would be only 10 wide.
    grid->setUniformColumnWidths(true);
    grid->setUniformRowHeights(true);
    auto big = gridCellProbe(40, 40);
    auto centred = std::make_shared<UIComponent>();
    centred->setFixedSize(10, 10);
    centred->setHorizontalAlignment(UIComponent::Center);
    centred->setVerticalAlignment(UIComponent::Center);
    auto cornered = std::make_shared<UIComponent>();
    cornered->setFixedSize(10, 10);
    // Right and bottom margins anchor the child to that corner of its cell (0, 40, 40, 80), so it
    // ends at 40 - 2 = 38 and 80 - 3 = 77.
    cornered->setMarginsRightBottom(2, 3);
    grid->addChild(big);
    grid->addChild(centred);
    grid->addChild(cornered);
    ui->root()->addChild(grid);
    frame();
    // The cell spans 40 to 80 across and 0 to 40 down, which leaves (40 - 10) / 2 = 15 on each
    // side.
    EXPECT_EQ(centred->bounds(), (Rect{55, 15, 65, 25}));
    EXPECT_EQ(cornered->bounds(), (Rect{28, 67, 38, 77}));
}

TEST_F(Grids, ASetterLaysTheGridOutAgainOnlyWhenItChangesSomething)
{
    GridCase c{"", 1, {cell10, cell10, cell10}, nullptr, {}, {}};
    std::vector<std::shared_ptr<UIComponent>> items;
    auto grid = build(c, items);
    EXPECT_EQ(items[2]->bounds(), (Rect{0, 10, 10, 20}));

    // Two is the count already in force, so the flags cleared by the frame in build() stay clear.
    grid->setColumnCount(2);
    EXPECT_FALSE(grid->hasDirtyFlags());
    grid->setColumnCount(3);
    EXPECT_TRUE(grid->hasDirtyFlags());
    // Nothing moves before the validation pass.
    EXPECT_EQ(items[2]->bounds(), (Rect{0, 10, 10, 20}));
    frame();
    EXPECT_EQ(items[2]->bounds(), (Rect{20, 0, 30, 10}));

    // Adding and removing children lays the grid out again.
    auto extra = gridCellProbe(10, 10);
    // Inserting in front makes items[2] the fourth child, which starts the second row of three
    // columns.
    grid->insertChild(0, extra);
    frame();
    EXPECT_EQ(items[2]->bounds(), (Rect{0, 10, 10, 20}));
    grid->removeChild(extra);
    frame();
    EXPECT_EQ(items[2]->bounds(), (Rect{20, 0, 30, 10}));
}

} // namespace
} // namespace corvid
