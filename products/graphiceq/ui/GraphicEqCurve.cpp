/*
 * Draws the added curves as one summed picture, adding the prepared picture of each visible curve
 * onto the canvas in one pass, or, when one of them cannot be prepared, drawing the visible curves
 * one by one inside a layer.
 */
#include "products/graphiceq/ui/GraphicEqCurve.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/toolkit/AdditivePicture.h"

namespace corvid::graphiceq {

GraphicEqCurveLayer::GraphicEqCurveLayer()
{
    setMargins(0, 0, 0, 0);
    setMouseEnabled(false);
}

GraphicEqCurveLayer::~GraphicEqCurveLayer() = default;

void GraphicEqCurveLayer::addCurve(const std::shared_ptr<GraphicEqCurve>& curve)
{
    curve->laidByLayer_ = true;
    curves_.push_back(curve);
    pictures_.reserve(curves_.size());
    addChild(curve);
}

void GraphicEqCurveLayer::render(Canvas& canvas, float scale)
{
    UIComponent::render(canvas, scale);
    pictures_.clear();
    bool prepared = true;
    for (const auto& curve : curves_) {
        if (!curve->isVisible())
            continue;
        AdditivePicture* picture = curve->preparePicture(canvas, scale);
        // One missing picture gives up the sum for the whole set: nothing has been added to the
        // canvas yet, so the fallback can draw every visible curve.
        if (!picture) {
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

} // namespace corvid::graphiceq
