/*
 * Paints a filled disc and then a ring of the same radius, both centred in the component's fixed
 * square.
 */
#include "products/equalizer/editor/PreviewFilterHandle.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/ui/toolkit/Styles.h"

namespace corvid::equalizer {

PreviewFilterHandle::PreviewFilterHandle() { setFixedSize(extent, extent); }

PreviewFilterHandle::~PreviewFilterHandle() = default;

void PreviewFilterHandle::paint(Canvas& canvas)
{
    const float cx = size().width * 0.5f;
    const float cy = size().height * 0.5f;
    Paint fill(getStyle<styles::ControlBackgroundColor>());
    fill.setStyle(Paint::Style::Fill);
    fill.setAntiAlias(true);
    fill.setBlendMode(BlendMode::Plus);
    canvas.drawCircle(cx, cy, radius, fill);
    // The stroke straddles the disc's edge, from 2.975 to 4.025 units off the centre. Plus
    // blending adds colours, so its inner half brightens the fill.
    Paint ring(getStyle<styles::ActiveColor>());
    ring.setStyle(Paint::Style::Stroke);
    ring.setStrokeWidth(ringWidth);
    ring.setAntiAlias(true);
    ring.setBlendMode(BlendMode::Plus);
    canvas.drawCircle(cx, cy, radius, ring);
}

} // namespace corvid::equalizer
