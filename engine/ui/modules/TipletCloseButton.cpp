/*
 * Draws a small cross over the ordinary button painting, with a stroke width that is worked out
 * from the hover state at each paint.
 */
#include "engine/ui/modules/TipletCloseButton.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/ui/toolkit/Styles.h"

namespace corvid {

TipletCloseButton::TipletCloseButton() { setFixedSize(13, 13); }

TipletCloseButton::~TipletCloseButton() = default;

float TipletCloseButton::strokeWidth() const { return clickHandler.isHovered() ? 1.5f : 1.06f; }

void TipletCloseButton::paint(Canvas& canvas)
{
    Button::paint(canvas);
    Paint paint;
    paint.setAntiAlias(true);
    paint.setStyle(Paint::Style::Stroke);
    paint.setStrokeCap(Paint::Cap::Round);
    // Unset anywhere in the tree, the text colour's default is opaque white.
    paint.setColor(getStyle<styles::TextColor>());
    paint.setStrokeWidth(strokeWidth());
    // At 13 units the strokes run from 2.45 to 10.55. The round caps add half the stroke width, at
    // most 0.75, so the hovered cross still ends inside the bounds.
    constexpr float inset = 2.45f;
    const float w = size().width, h = size().height;
    canvas.drawLine(inset, inset, w - inset, h - inset, paint);
    canvas.drawLine(inset, h - inset, w - inset, inset, paint);
}

} // namespace corvid
