#pragma once

#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <memory>
#include <string>

namespace corvid {

class Label;

// The value shown beside an axis under the crosshair, on a plate of the control colour
// fading out over 10 units at both ends along the axis (narrow plates fade evenly from both
// ends and have no solid part). Orientation 0 runs along a horizontal axis, any other value
// beside a vertical one. Not hit by the mouse. Main thread only.
class CrosshairLabel : public UIComponent
{
public:
    explicit CrosshairLabel(int32_t orientation);

    int32_t orientation() const { return orientation_; }
    // The text the label shows.
    void setText(const std::wstring& text);
    const std::shared_ptr<Label>& label() const { return label_; }

    void paint(Canvas& canvas) override;

private:
    int32_t orientation_;
    std::shared_ptr<Label> label_;
};

} // namespace corvid
