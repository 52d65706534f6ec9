#pragma once

#include "engine/ui/plot/Axis.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <vector>

namespace corvid {

// Grid lines of a plot: vertical lines at the x ticks, horizontal ones at the y ticks, as
// hairlines (one device pixel at any scale) without antialiasing. With a major colour set,
// lines at 0 and at multiples of the major step are drawn in it, over the minor ones.
// Main thread only.
class Grid : public UIComponent
{
public:
    Grid() = default;

    void setXTicks(const std::vector<AxisTick>& ticks);
    void setYTicks(const std::vector<AxisTick>& ticks);
    // 0: major lines are not told apart.
    void setMajorColor(uint32_t argb);
    // 0: the panel colour blended three quarters of the way towards the main background.
    void setMinorColor(uint32_t argb);
    // 0 or less: only the line at 0 is major.
    void setMajorStepY(double step);

    uint32_t majorColor() const { return majorColor_; }
    uint32_t minorColor() const { return minorColor_; }
    double majorStepX() const { return majorStepX_; }
    double majorStepY() const { return majorStepY_; }
    const std::vector<AxisTick>& xTicks() const { return xTicks_; }
    const std::vector<AxisTick>& yTicks() const { return yTicks_; }

    void paint(Canvas& canvas) override;
    void commitProperties(const DirtyFlags& flags) override;

private:
    bool isMajor(const AxisTick& tick, double majorStep) const;

    uint32_t majorColor_ = 0;
    uint32_t minorColor_ = 0;
    double majorStepX_ = -1;
    double majorStepY_ = -1;
    std::vector<AxisTick> xTicks_;
    std::vector<AxisTick> yTicks_;
};

} // namespace corvid
