#pragma once

#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <memory>

namespace corvid {
template <typename T, bool isEnum>
class Parameter;
}

namespace corvid::stereo {

// A thin strip showing the output balance as a full-height marker and the channel
// correlation as a bar around it, whose half-width grows as the correlation falls; the part
// beyond a quarter of the width from the marker (correlation below zero) is drawn in the
// alert colour. Follows its two meter parameters and its own width. Main thread only.
class TipletStereoMeter : public UIComponent
{
public:
    static constexpr float height = 10;
    static constexpr float inset = 3; // pixels left free at each end

    TipletStereoMeter(std::shared_ptr<Parameter<float, false>> panPosition,
                      std::shared_ptr<Parameter<float, false>> correlation);
    ~TipletStereoMeter() override;

    void paint(Canvas& canvas) override;

    // Recomputes the columns from the current width and readings; repaints when they moved.
    void updateGeometry();

    std::shared_ptr<Parameter<float, false>> panPosition;
    std::shared_ptr<Parameter<float, false>> correlation;
    int32_t columns = 0;
    int32_t balanceColumn = 0;
    int32_t spread = 0;
    int32_t inPhaseHalfWidth = 0;
};

} // namespace corvid::stereo
