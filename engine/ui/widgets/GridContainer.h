#pragma once

#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>

namespace corvid {

// Lays its children out in a table of columns and rows, in the order of the child list:
// row by row (flow 1) or column by column (any other flow). Columns are as wide as their
// widest child and rows as tall as their tallest (margins included); when the grid is
// stretched or of fixed size, the extra space goes to one stretch column, or is shared in
// proportion to the measured sizes, or makes all columns and rows equal. Gone children
// take no cell but still count for the number of rows. Paints nothing of its own; its
// minimum size is what the table needs. Main thread only.
class GridContainer : public UIComponent
{
public:
    explicit GridContainer(int32_t flow);

    // Each stores a different value and lays the grid out again at the next validation.
    void setSpacing(float horizontal, float vertical);
    // A column number in 0 .. count - 1 takes all extra width; any other value: none.
    void setStretchColumn(int32_t column);
    // 0 or less is laid out as one column.
    void setColumnCount(int32_t count);
    void setProportionalStretch(bool on);
    void setUniformColumnWidths(bool on);
    void setUniformRowHeights(bool on);

    int32_t flow() const { return flow_; }
    float horizontalSpacing() const { return horizontalSpacing_; }
    float verticalSpacing() const { return verticalSpacing_; }
    int32_t stretchColumn() const { return stretchColumn_; }
    int32_t columnCount() const { return columnCount_; }
    bool proportionalStretch() const { return proportionalStretch_; }
    bool uniformColumnWidths() const { return uniformColumnWidths_; }
    bool uniformRowHeights() const { return uniformRowHeights_; }

    void layout() override;
    void commitProperties(const DirtyFlags& flags) override;

private:
    int32_t flow_;
    float horizontalSpacing_ = 0;
    float verticalSpacing_ = 0;
    int32_t stretchColumn_ = -1;
    int32_t columnCount_ = 2;
    bool proportionalStretch_ = true;
    bool uniformColumnWidths_ = false;
    bool uniformRowHeights_ = false;
};

} // namespace corvid
