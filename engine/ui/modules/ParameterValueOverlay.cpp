/*
 * Draws a small rounded box behind a child label and hands the parameter and text straight to that
 * label, keeping no copy of either.
 */
#include "engine/ui/modules/ParameterValueOverlay.h"

#include "engine/gfx/Canvas.h"
#include "engine/ui/parameters/ParameterValueLabel.h"
#include "engine/ui/toolkit/Styles.h"

namespace corvid {

ParameterValueOverlay::ParameterValueOverlay() : label_(std::make_shared<ParameterValueLabel>())
{
    setMouseEnabled(false);
    setPadding(1, 3, 1, 3);
    label_->setStyles(textStyles::small);
    addChild(label_);
}

void ParameterValueOverlay::setParameter(const std::shared_ptr<ParameterBase>& parameter)
{
    label_->setParameter(parameter);
}

std::shared_ptr<ParameterBase> ParameterValueOverlay::parameter() const { return label_->parameter(); }

void ParameterValueOverlay::setText(const std::wstring& text)
{
    // An unchanged text leaves the label alone; the keyboard, for one, sets the same name again
    // each time the bubble's size changes.
    if (text != label_->text())
        label_->setText(text);
}

void ParameterValueOverlay::paint(Canvas& canvas)
{
    Paint paint;
    paint.setAntiAlias(true);
    paint.setColor(getStyle<styles::ControlBackgroundColor>());
    canvas.drawRoundRect(Rect{0, 0, size().width, size().height}, 2, 2, paint);
}

} // namespace corvid
