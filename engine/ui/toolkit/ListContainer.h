#pragma once

#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>

namespace corvid {

// A row (orientation 0) or column (1) of its children, one after another with a fixed
// gap. Children that stretch along the main axis share the free space equally when the
// container's own length is fixed or stretched; nothing shrinks, so children larger than
// the container overflow it. The content size it reports is what its children need.
class ListContainer : public UIComponent
{
public:
    enum Orientation : int32_t { Row = 0, Column = 1 };

    explicit ListContainer(int32_t orientation);

    int32_t orientation() const { return orientation_; }
    float spacing() const { return spacing_; }
    // Each lays the children out again at the next validation pass.
    void setOrientation(int32_t orientation);
    // Gap between two neighbours in UI units; none before a child of no length that
    // does not stretch.
    void setSpacing(float spacing);

    void layout() override;
    void commitProperties(const DirtyFlags& flags) override;

private:
    int32_t orientation_;
    float spacing_ = 0;
};

class HListContainer : public ListContainer
{
public:
    HListContainer() : ListContainer(Row) {}
};

class VListContainer : public ListContainer
{
public:
    VListContainer() : ListContainer(Column) {}
};

} // namespace corvid
