#include "engine/ui/modules/TipletWaveDisplay.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Path.h"
#include "engine/ui/toolkit/Styles.h"

namespace corvid {

TipletWaveDisplay::TipletWaveDisplay() { setClipChildren(true); }

void TipletWaveDisplay::setData(const float* data, int32_t count)
{
    if (data == samples && count == sampleCount)
        return;
    samples = data;
    sampleCount = count;
    redraw();
}

void TipletWaveDisplay::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (stylesDirty(flags)) {
        setBackgroundColor(getStyle<styles::PanelBackgroundColor>());
        redraw();
    }
    if (flags.contains(&minValue) || flags.contains(&maxValue) || flags.contains(&margin) ||
        flags.contains(&showZeroLine) || flags.contains(&showFill) || flags.contains(&showOutline))
        redraw();
}

void TipletWaveDisplay::paint(Canvas& canvas)
{
    onBeforePaint.emit(*this);
    const float w = size().width;
    const float h = size().height;
    const float bottom = h - margin;
    const float top = margin;
    const float span = maxValue - minValue;
    const auto y = [&](float v) { return bottom + (v - minValue) * (top - bottom) / span; };
    const float y0 = y(0);
    const uint32_t active = getStyle<styles::ActiveColor>();

    if (showZeroLine) {
        Paint line;
        line.setAntiAlias(true);
        line.setStyle(Paint::Style::Stroke);
        line.setStrokeWidth(1);
        line.setColor(getStyle<styles::MainBackgroundColor>());
        canvas.drawLine(-1, y0, w + 1, y0, line);
    }
    // A curve needs two samples: one has no place on the x axis.
    if (!samples || sampleCount < 2 || !(span != 0))
        return;
    Path curve;
    curve.moveTo(-1, y0);
    for (int32_t i = 0; i < sampleCount; ++i)
        curve.lineTo((w + 2) * float(i) / float(sampleCount - 1) - 1, y(samples[i]));
    curve.lineTo(w + 1, y0);
    if (showFill) {
        Paint fill;
        fill.setAntiAlias(true);
        fill.setColor((active & 0x00FFFFFFu) | 0x40000000u);
        canvas.drawPath(curve, fill);
    }
    if (showOutline) {
        Paint outline;
        outline.setAntiAlias(true);
        outline.setStyle(Paint::Style::Stroke);
        outline.setStrokeWidth(1.01f);
        outline.setStrokeJoin(Paint::Join::Round);
        outline.setColor(active);
        canvas.drawPath(curve, outline);
    }
}

} // namespace corvid
