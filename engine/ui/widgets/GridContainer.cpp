/*
 * Places children in a grid with a fixed number of columns, filled row by row or column by column.
 * A layout pass measures the children to size columns and rows, works out the space left over,
 * hands it out, and then places each child in its cell. Property changes reach it through
 * commitProperties, which requests a new layout. The minimum size it reports comes from the
 * measured content alone.
 */
#include "engine/ui/widgets/GridContainer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvid {

GridContainer::GridContainer(int32_t flow) : flow_(flow) {}

void GridContainer::setSpacing(float horizontal, float vertical)
{
    setProperty(horizontalSpacing_, horizontal);
    setProperty(verticalSpacing_, vertical);
}

void GridContainer::setStretchColumn(int32_t column) { setProperty(stretchColumn_, column); }
void GridContainer::setColumnCount(int32_t count) { setProperty(columnCount_, count); }
void GridContainer::setProportionalStretch(bool on) { setProperty(proportionalStretch_, on); }
void GridContainer::setUniformColumnWidths(bool on) { setProperty(uniformColumnWidths_, on); }
void GridContainer::setUniformRowHeights(bool on) { setProperty(uniformRowHeights_, on); }

void GridContainer::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    // The addresses of the fields serve as their change keys.
    const void* keys[] = {&flow_,          &horizontalSpacing_,   &verticalSpacing_,     &stretchColumn_,
                          &columnCount_,   &proportionalStretch_, &uniformColumnWidths_, &uniformRowHeights_};
    if (std::any_of(std::begin(keys), std::end(keys), [&flags](const void* key) { return flags.contains(key); })) {
        if (columnCount_ <= 0)
            columnCount_ = 1;
        invalidate(DirtyFlags::layout);
    }
}

void GridContainer::layout()
{
    const bool byRows = flow_ == 1;
    // Also guarded here: a layout may run before the count was committed.
    const int32_t columns = std::max(columnCount_, 1);
    const int32_t count = int32_t(children().size());
    // Rounded up, so every child has a cell: 5 children in 2 columns need (2 + 5 - 1) / 2 = 3
    // rows. Without children it is 0.
    const int32_t rows = (columns + count - 1) / columns;
    // A child's cell: row and column from its number among the children that take space.
    auto cellOf = [byRows, columns, rows](int32_t k) {
        // With 2 columns and 3 rows, child 3 lands in row 1, column 1 when filling by rows, but in
        // row 0, column 1 when filling by columns.
        return byRows ? std::pair{k / columns, k % columns} : std::pair{k % rows, k / rows};
    };

    std::vector<float> widths(size_t(columns), 0.0f);
    std::vector<float> heights(size_t(rows), 0.0f);
    std::vector<std::shared_ptr<UIComponent>> placed;
    for (const auto& child : children()) {
        if (!child->takesSpace())
            continue;
        const auto [row, column] = cellOf(int32_t(placed.size()));
        const SizeF s = child->preferredSize(true);
        const Insets& m = child->margins();
        // Margins belong to the cell: a child 50 wide with margins of 10 on both sides needs 70.
        widths[size_t(column)] = std::max(widths[size_t(column)], m.left + s.width + m.right);
        heights[size_t(row)] = std::max(heights[size_t(row)], m.top + s.height + m.bottom);
        placed.push_back(child);
    }
    // There is at least one column, so the maximum exists; rows can be 0 and need the check below.
    if (uniformColumnWidths_)
        std::fill(widths.begin(), widths.end(), *std::max_element(widths.begin(), widths.end()));
    if (uniformRowHeights_ && rows > 0)
        std::fill(heights.begin(), heights.end(), *std::max_element(heights.begin(), heights.end()));

    float sumWidths = 0, sumHeights = 0;
    for (float w : widths)
        sumWidths += w;
    for (float h : heights)
        sumHeights += h;
    const float contentWidth = sumWidths + horizontalSpacing_ * float(std::max(columns - 1, 0));
    const float contentHeight = sumHeights + verticalSpacing_ * float(std::max(rows - 1, 0));

    const Insets& pad = padding();
    // Only a stretched or fixed dimension has space to hand out. A width of 300 with 240 of
    // content and 20 of padding leaves 40; too small a size leaves 0, never a negative amount.
    const bool widthDefinite = horizontalAlignment() == Stretch || fixedSize().width >= 0;
    const bool heightDefinite = verticalAlignment() == Stretch || fixedSize().height >= 0;
    const float extraWidth =
        widthDefinite ? std::max(size().width - (contentWidth + pad.left + pad.right), 0.0f) : 0.0f;
    const float extraHeight =
        heightDefinite ? std::max(size().height - (contentHeight + pad.top + pad.bottom), 0.0f) : 0.0f;

    // A valid stretch column takes all the extra width. Otherwise, for widths 60 and 40 with 50
    // extra, proportional stretch adds 30 and 20, while the even split aims at 75 each and adds 15
    // and 35. Rounding down keeps the sum within the extra width.
    auto columnExtra = [&](int32_t column) {
        if (stretchColumn_ >= 0 && stretchColumn_ < columns)
            return column == stretchColumn_ ? extraWidth : 0.0f;
        const float w = widths[size_t(column)];
        if (proportionalStretch_ && sumWidths > 0)
            return std::floor(w * extraWidth / sumWidths);
        return std::floor((sumWidths + extraWidth) / float(columns) - w);
    };
    // Rows share height by the same two rules, but no single row can be chosen to take it all. The
    // check for a zero sum avoids dividing by it.
    auto rowExtra = [&](int32_t row) {
        const float h = heights[size_t(row)];
        if (proportionalStretch_ && sumHeights > 0)
            return std::floor(h * extraHeight / sumHeights);
        return std::floor((sumHeights + extraHeight) / float(rows) - h);
    };

    // x and y run along with the fill direction: one advances with each child and restarts at the
    // start of a line, the other advances only after a line's last cell.
    float x = pad.left, y = pad.top;
    for (int32_t k = 0; k < int32_t(placed.size()); ++k) {
        const auto [row, column] = cellOf(k);
        if (byRows && column == 0)
            x = pad.left;
        if (!byRows && row == 0)
            y = pad.top;
        const float right = x + widths[size_t(column)] + columnExtra(column);
        const float bottom = y + heights[size_t(row)] + rowExtra(row);
        layoutChild(placed[size_t(k)], x, y, right, bottom);
        if (byRows) {
            x = right + horizontalSpacing_;
            if (column == columns - 1)
                y = bottom + verticalSpacing_;
        } else {
            y = bottom + verticalSpacing_;
            if (row == rows - 1)
                x = right + horizontalSpacing_;
        }
    }
    // The handed-out extra is left out; otherwise a grid that was once stretched would report that
    // size as its minimum.
    setMinSize(pad.left + contentWidth + pad.right, pad.top + contentHeight + pad.bottom);
}

} // namespace corvid
