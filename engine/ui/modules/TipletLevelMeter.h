#pragma once

#include "engine/gfx/Geometry.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <limits>
#include <memory>

namespace corvid {

template <typename T, bool isEnum>
class Parameter;

// The bar meter of the product panels: the normalised value of a level parameter drawn as
// whole pixels, in the foreground colour up to a reference level and the alert colour above
// it, with an optional one-pixel peak mark from a second parameter. Ballistics are the
// parameters' own; the meter repaints only when a pixel count changes. Main thread only.
class TipletLevelMeter : public UIComponent
{
public:
    enum Orientation : int32_t { Automatic = 0, BottomToTop = 1, TopToBottom = 2, RightToLeft = 3, LeftToRight = 4 };

    TipletLevelMeter();
    ~TipletLevelMeter() override;

    // An empty pointer unbinds.
    void setParameter(const std::shared_ptr<Parameter<float, false>>& parameter);
    void setSecondaryParameter(const std::shared_ptr<Parameter<float, false>>& parameter);
    // 0 automatic, 1 bottom to top, 2 top to bottom, 3 right to left, 4 left to right.
    void setOrientation(int32_t orientation);
    // A raw value of the primary parameter; NaN: none.
    void setReferenceLevel(float rawLevel);

    int32_t orientation() const { return orientation_; }
    float referenceLevel() const { return referenceLevel_; }
    // The resolved direction (1-4), 0 before the first validation.
    int32_t direction() const { return direction_; }
    int32_t litPixels() const { return litPixels_; }
    int32_t overPixels() const { return overPixels_; }
    int32_t peakPixel() const { return peakPixel_; }
    int32_t pixelCount() const { return pixelCount_; }
    Point origin() const { return origin_; }
    Point step() const { return step_; }
    Point across() const { return across_; }

    // Pixels from..to along the bar (each clamped to 0..pixelCount); without inset the
    // rectangle reaches across to the component's edges.
    Rect segmentRect(int32_t from, int32_t to, bool inset) const;

    void paint(Canvas& canvas) override;
    void commitProperties(const DirtyFlags& flags) override;
    // Maps the parameters onto pixels; repaints when a count changed.
    virtual void refresh();

protected:
    const std::shared_ptr<Parameter<float, false>>& parameter() const { return parameter_; }
    const std::shared_ptr<Parameter<float, false>>& secondaryParameter() const { return secondaryParameter_; }

private:
    int32_t orientation_ = Automatic;
    float referenceLevel_ = std::numeric_limits<float>::quiet_NaN();
    std::shared_ptr<Parameter<float, false>> parameter_;
    std::shared_ptr<Parameter<float, false>> secondaryParameter_;
    int32_t direction_ = 0;
    int32_t litPixels_ = 0;
    int32_t overPixels_ = 0;
    int32_t peakPixel_ = -1;
    int32_t pixelCount_ = 0;
    Point origin_{0, 0};
    Point step_{0, 0};
    Point across_{0, 0};
};

} // namespace corvid
