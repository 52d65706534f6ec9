#pragma once

#include "engine/ui/plot/Axis.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <vector>

namespace corvid {

// A strip of tick labels beside a plot: one Label per tick, centred on the tick's
// position (0 at the left or bottom, 1 at the right or top) and kept inside the strip.
// Labels take their font and colour from the strip's styles. The labels are rebuilt in the
// validation pass after the ticks or a setting changed, at the strip's size of that moment.
// Not hit by the mouse. Main thread only.
class AxisLabels : public UIComponent
{
public:
    AxisLabels();

    // The strip's own list changes nothing; any other (an equal one too) rebuilds.
    void setTicks(const std::vector<AxisTick>& ticks);
    // false: under or over a horizontal axis; true: beside a vertical one.
    void setVertical(bool vertical);
    // Alignment (UIComponent::Alignment) of labels across a vertical strip; End at first.
    void setLabelHorizontalAlignment(int32_t alignment);
    // Alignment of labels across a horizontal strip; Start at first.
    void setLabelVerticalAlignment(int32_t alignment);

    bool isVertical() const { return vertical_; }
    int32_t labelHorizontalAlignment() const { return labelHorizontalAlignment_; }
    int32_t labelVerticalAlignment() const { return labelVerticalAlignment_; }
    const std::vector<AxisTick>& ticks() const { return ticks_; }

    void paint(Canvas& canvas) override;
    void commitProperties(const DirtyFlags& flags) override;

private:
    void rebuildLabels();

    bool vertical_ = false;
    int32_t labelHorizontalAlignment_ = End;
    int32_t labelVerticalAlignment_ = Start;
    std::vector<AxisTick> ticks_;
};

} // namespace corvid
