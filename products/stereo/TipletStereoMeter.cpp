/*
 * Turns a balance and a correlation reading into whole pixel columns and draws them as a marker
 * with a bar around it. A change of either reading or of the width leads to updateGeometry, which
 * stores four integers and asks for a repaint if one of them changed. paint works from those
 * integers alone and never reads the parameters.
 */
#include "products/stereo/TipletStereoMeter.h"

#include "engine/core/Parameter.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/ui/toolkit/Styles.h"

#include <algorithm>
#include <cmath>

namespace corvid::stereo {

TipletStereoMeter::TipletStereoMeter(std::shared_ptr<Parameter<float, false>> panPositionParameter,
                                     std::shared_ptr<Parameter<float, false>> correlationParameter)
    : panPosition(std::move(panPositionParameter)), correlation(std::move(correlationParameter))
{
    setFixedHeight(height);
    setBackgroundColor(getStyle<styles::PanelBackgroundColor>());
    updateGeometry();
    // Either parameter may be null; its reading then counts as 0.
    if (panPosition)
        panPosition->onValueChanged.then(tracker(), this, &TipletStereoMeter::updateGeometry);
    if (correlation)
        correlation->onValueChanged.then(tracker(), this, &TipletStereoMeter::updateGeometry);
    // A new width moves every column; without this the meter would keep the columns of the
    // width it had when the last reading arrived (none at all before the first layout).
    onResized().then(tracker(), this, &TipletStereoMeter::updateGeometry);
}

TipletStereoMeter::~TipletStereoMeter() = default;

void TipletStereoMeter::updateGeometry()
{
    const float w = size().width;
    const float pan = panPosition ? panPosition->value : 0.0f;
    const float corr = correlation ? correlation->value : 0.0f;
    // Cut to whole pixels: a width of 145 less 3 at each end gives 139 columns.
    const auto usable = static_cast<float>(static_cast<int32_t>(w - 2 * inset));
    const auto nextColumns = static_cast<int32_t>(usable);
    // Maps 0..1 to the first..last column, rounded to nearest: with 139 columns, 0.5 gives 0.5·138
    // + 0.5 = 69.5, so column 69.
    const auto nextBalance = static_cast<int32_t>(std::fma(pan, static_cast<float>(nextColumns - 1), 0.5f));
    // Half-width of the bar: 0 at correlation 1, a quarter of the width at 0, half at −1. For 139
    // columns that is 0, 35 and 70.
    const auto nextSpread = static_cast<int32_t>(usable * 0.5f * (0.5f - 0.5f * corr) + 0.5f);
    // Equals the spread at correlation 0, so the bar leaves this zone only when the correlation is
    // negative.
    const auto nextZone = static_cast<int32_t>(usable * 0.25f + 0.5f);
    // Readings that move less than a column cause no repaint.
    if (nextColumns == columns && nextBalance == balanceColumn && nextSpread == spread && nextZone == inPhaseHalfWidth)
        return;
    columns = nextColumns;
    balanceColumn = nextBalance;
    spread = nextSpread;
    inPhaseHalfWidth = nextZone;
    repaint();
}

void TipletStereoMeter::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    // Clipped to the strip at both ends. With a width below 7 there are no columns, hi is negative
    // and the loop draws nothing.
    const int32_t lo = std::max(balanceColumn - spread, 0);
    const int32_t hi = std::min(balanceColumn + spread, columns - 1);
    const int32_t zoneLo = std::max(balanceColumn - inPhaseHalfWidth, 0);
    const int32_t zoneHi = std::min(balanceColumn + inPhaseHalfWidth, columns - 1);
    Paint paint;
    paint.setAntiAlias(false);
    for (int32_t i = lo; i <= hi; ++i) {
        const float x = static_cast<float>(i) + inset;
        if (i == balanceColumn) {
            paint.setColor(getStyle<styles::ActiveColor>());
            canvas.drawRect(Rect{x, 0, x + 1, height}, paint);
        } else {
            paint.setColor(i < zoneLo || i > zoneHi ? getStyle<styles::AlertColor>()
                                                    : getStyle<styles::ForegroundColor>());
            canvas.drawRect(Rect{x, 3, x + 1, 7}, paint);
        }
    }
}

} // namespace corvid::stereo
