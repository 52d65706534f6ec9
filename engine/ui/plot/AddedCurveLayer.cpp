/*
 * Draws a group of curves as one summed picture, or one by one when a picture cannot be had.
 * addCurve() makes each curve a child and render() does the drawing for them all.
 */
#include "engine/ui/plot/AddedCurveLayer.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/toolkit/AdditivePicture.h"

namespace corvid {

AddedCurveLayer::AddedCurveLayer()
{
    setMargins(0, 0, 0, 0);
    setMouseEnabled(false);
}

AddedCurveLayer::~AddedCurveLayer() = default;

void AddedCurveLayer::addCurve(const std::shared_ptr<AddedCurve>& curve)
{
    curve->laidByLayer_ = true;
    curves_.push_back(curve);
    // Room for one picture per curve, so filling the list in render() does not allocate.
    pictures_.reserve(curves_.size());
    addChild(curve);
}

void AddedCurveLayer::render(Canvas& canvas, float scale)
{
    UIComponent::render(canvas, scale);
    pictures_.clear();
    bool prepared = true;
    for (const auto& curve : curves_) {
        if (!curve->isVisible())
            continue;
        AdditivePicture* picture = curve->preparePicture(canvas, scale);
        if (!picture) {
            // One missing picture sends all curves down the fallback; nothing has been drawn yet,
            // so none appears twice.
            prepared = false;
            break;
        }
        pictures_.push_back(picture);
    }
    if (prepared) {
        AdditivePicture::addOver(canvas, pictures_.data(), pictures_.size(), sum_);
        return;
    }
    const Rect own = Rect::makeWH(size().width, size().height);
    canvas.saveLayer(&own, nullptr);
    for (const auto& curve : curves_)
        if (curve->isVisible())
            curve->BodePlot::render(canvas, scale);
    canvas.restore();
}

} // namespace corvid
