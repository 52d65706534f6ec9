#pragma once

#include "engine/ui/toolkit/Scroller.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <memory>
#include <string>

namespace corvid {

class Gradient;
class Image;
template <typename T, bool isEnum>
class Parameter;

// Soft-edged diagonal stripes that repeat every 17 units along each axis from `origin`:
// `edge` at 0, `middle` from 0.1 to 0.5, `edge` again from 0.6 of each period.
std::shared_ptr<const Gradient> makeDiagonalStripes(Point origin, uint32_t edge, uint32_t middle);

// The backdrop of one lane of a modular host: the panel colour while the lane is on,
// diagonal stripes while it is off (offset 5 units per lane index, so neighbours differ),
// and over either the theme's optional picture ("<prefix>_backdrop", opacity
// "<prefix>_backdrop_alpha"), scaled to the root's width and centred on it, so the
// pictures of all lanes line up as one. Main thread only.
class UILaneBackground : public UIComponent
{
public:
    // enabled may be empty (always on); an empty prefix reads no picture.
    UILaneBackground(std::shared_ptr<Parameter<bool, false>> enabled, int32_t laneIndex,
                     const std::wstring& themePrefix);
    ~UILaneBackground() override;
    void paint(Canvas& canvas) override;

    const std::shared_ptr<const Image>& backdrop() const { return backdrop_; }
    float backdropAlpha() const { return backdropAlpha_; }
    // The alpha the picture is drawn with, 0..255.
    static int32_t backdropAlphaByte(float alpha);
    // A theme alpha text as a number; 1 when it is none.
    static float parseBackdropAlpha(const std::wstring& text);

private:
    void fillStripes(Canvas& canvas) const;
    bool fillStripesFromBand(Canvas& canvas, uint32_t edge, uint32_t middle) const;

    std::shared_ptr<Parameter<bool, false>> enabled_;
    int32_t laneIndex_;
    std::shared_ptr<const Image> backdrop_;
    float backdropAlpha_ = 1.0f;
    // One period's height of the stripes, as wide as the lane, in device pixels; and what
    // it was painted for.
    mutable std::shared_ptr<Surface> stripeBand_;
    mutable float bandScale_ = 0;
    mutable uint32_t bandEdge_ = 0, bandMiddle_ = 0;
};

// A Scroller with an optional scroll bar along its right (vertical) or bottom edge and
// the option to stretch its content to at least the viewport's length.
class TipletScroller : public Scroller
{
public:
    enum ScrollbarMode : int32_t { FilledThumb = 0, HiddenThumb = 1, NoScrollbar = 2 };

    TipletScroller(int32_t orientation, int32_t scrollbarMode);
    void commitProperties(const DirtyFlags& flags) override;

    const std::shared_ptr<Scrollbar>& scrollbar() const { return scrollbar_; }

    // Set, then invalidate the field's key.
    bool fillViewport = false;
    bool redrawOnLayout = false;

private:
    void applyFillViewport();

    std::shared_ptr<Scrollbar> scrollbar_;
};

} // namespace corvid
