#include "engine/ui/modules/TipletWaveDisplay.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Path.h"
#include "engine/ui/toolkit/Styles.h"

#include <algorithm>
#include <cmath>

namespace corvid {

namespace {

// The fewest points the drawing layer covers a column at a time.
constexpr double denseGraphPoints = 512.0;

} // namespace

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
    // Where the samples come close to two a device column, each edge is cut into collinear
    // pieces: the same shape, which the drawing layer then covers a device column at a time
    // rather than paying its general rasterizer and stroker for every short edge.
    const double columns = double(w + 2) * std::fabs(double(canvas.getTotalMatrix().scaleX));
    const int32_t edges = sampleCount - 1;
    int32_t pieces = 1;
    if (2.0 * double(edges) >= columns) {
        const double needed = std::max(2.0 * columns, double(denseGraphPoints));
        pieces = std::clamp(int32_t(std::ceil(needed / double(edges))), int32_t(1), int32_t(8));
    }
    const auto at = [&](int32_t i) { return (w + 2) * float(i) / float(edges) - 1; };
    Path curve;
    curve.moveTo(-1, y0);
    curve.lineTo(at(0), y(samples[0]));
    for (int32_t i = 1; i < sampleCount; ++i) {
        const float x0 = at(i - 1), v0 = y(samples[i - 1]);
        const float x1 = at(i), v1 = y(samples[i]);
        for (int32_t k = 1; k < pieces; ++k) {
            const float t = float(k) / float(pieces);
            curve.lineTo(x0 + (x1 - x0) * t, v0 + (v1 - v0) * t);
        }
        curve.lineTo(x1, v1);
    }
    curve.lineTo(w + 1, y0);
    if (showFill) {
        Paint fill;
        fill.setAntiAlias(true);
        fill.setColor((active & 0x00FFFFFFu) | 0x40000000u);
        // Closed along the zero line, as a fill closes it anyway.
        Path area = curve;
        area.close();
        canvas.drawPath(area, fill);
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
