/*
 * Shows a text in a child label over a plate that paint() fills with one linear gradient, running
 * along x for orientation 0 and along y otherwise.
 */
#include "engine/ui/plot/CrosshairLabel.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/Label.h"

#include <algorithm>

namespace corvid {

namespace {

// The fade at each end of a crosshair plate, in units.
constexpr float kPlateFade = 10.0f;

} // namespace

CrosshairLabel::CrosshairLabel(int32_t orientation) : orientation_(orientation), label_(std::make_shared<Label>())
{
    setMouseEnabled(false);
    if (orientation == 0)
        setPadding(0, 10, 0, 10);
    else
        setPadding(10, 0, 10, 3);
    addChild(label_);
}

void CrosshairLabel::setText(const std::wstring& text) { label_->setText(text); }

void CrosshairLabel::paint(Canvas& canvas)
{
    const uint32_t solid = getStyle<styles::ControlBackgroundColor>();
    // Same RGB with alpha 0, so the ends fade in opacity without shifting towards black.
    const uint32_t clear = solid & 0x00FFFFFFu;
    const float w = size().width;
    const float h = size().height;
    const bool alongX = orientation_ == 0;
    const float length = alongX ? w : h;
    // Plates shorter than both fades together fade evenly from both ends.
    const float f = length > 0 ? std::min(kPlateFade / length, 0.5f) : 0.5f;
    // A length of 80 gives f = 0.125 and stops 0, 0.125, 0.875, 1; a length of 12 caps f at 0.5,
    // so the middle stops meet and never cross.
    auto gradient = Gradient::makeLinear({0, 0}, alongX ? Point{w, 0} : Point{0, h}, {clear, solid, solid, clear},
                                         {0.0f, f, 1.0f - f, 1.0f});
    // Full alpha leaves the gradient's own opacity unscaled.
    Paint fill(0xFF000000u);
    fill.setGradient(std::move(gradient));
    fill.setAntiAlias(false);
    canvas.drawRect(Rect::makeWH(w, h), fill);
}

} // namespace corvid
