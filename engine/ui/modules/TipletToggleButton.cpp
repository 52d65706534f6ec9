/*
 * Shows whether an integer parameter equals one chosen value and switches it on a click. A click
 * edits the parameter and does not repaint; the repaint comes back through the parameter's value
 * signal, so changes from elsewhere show in the same way. Setters and rebinding mark members
 * dirty, and commitProperties then updates the label, the layout and the look.
 */
#include "engine/ui/modules/TipletToggleButton.h"

#include "engine/core/Parameter.h"
#include "engine/gfx/Canvas.h"
#include "engine/platform/Colour.h"
#include "engine/ui/modules/TipletControlSupport.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/Label.h"

#include <cmath>

namespace corvid {

TipletToggleButton::TipletToggleButton() : label_(std::make_shared<Label>())
{
    auto self = tracker();
    clickHandler.attach(self);
    clickHandler.onClick.connect(self, [this] { onClicked(); });
    setStyle<styles::MouseCursor>(MouseCursor::getSystemCursor(SystemMouseCursor::PointingHand));
    setMinSize(boxSize, boxSize);
    label_->setVerticalAlignment(Center);
    addChild(label_);
    setRenderMargin(1);
    setCacheRendering(true);
}

TipletToggleButton::~TipletToggleButton() { clickHandler.detach(); }

// The old parameter is disconnected before the new one is stored, so it no longer repaints this
// control, and binding the same parameter twice does not connect it twice. The invalidate at the
// end brings the new label and colour through commitProperties.
void TipletToggleButton::setParameter(const std::shared_ptr<detail::ParameterImpl<int32_t>>& parameter)
{
    if (parameter_) {
        parameter_->onValueChanged.disconnect(this, &TipletToggleButton::onParameterValueChanged);
        parameter_->onNameChanged.disconnect(this, &TipletToggleButton::onParameterRenamed);
    }
    parameter_ = parameter;
    if (parameter_) {
        auto self = tracker();
        parameter_->onValueChanged.then(self, this, &TipletToggleButton::onParameterValueChanged);
        parameter_->onNameChanged.then(self, this, &TipletToggleButton::onParameterRenamed);
    }
    showParameterHelpText(*this, parameter_.get());
    invalidate(&parameter_);
}

// Anything but onValue counts as off: with onValue 2, a value of 1 is off just as 0 is. Unbound is
// off too.
bool TipletToggleButton::isOn() const { return parameter_ && parameter_->value == onValue; }

// A repaint is enough, because the label does not depend on the current value; even option mode
// formats onValue.
void TipletToggleButton::onParameterValueChanged() { redraw(); }

void TipletToggleButton::onParameterRenamed() { refreshLabel(); }

void TipletToggleButton::onClicked()
{
    if (!parameter_)
        return;
    // Keep the parameter while a listener of the edit may rebind the control.
    const auto parameter = parameter_;
    parameter->beginGesture();
    // With onValue 3, a value of 0 or 1 becomes 3. A value of 3 goes back to 0, or stays in option
    // mode, where the gesture opens and closes without an edit.
    if (parameter->value != onValue)
        parameter->setRawValue(onValue, ParameterSource::user);
    else if (!optionMode)
        parameter->setRawValue(0, ParameterSource::user);
    parameter->endGesture();
}

// The first source that applies wins: the explicit text, nothing when unbound, the formatted
// onValue in option mode, then the parameter's name.
void TipletToggleButton::refreshLabel()
{
    std::wstring next;
    if (!text.empty())
        next = text;
    else if (!parameter_)
        next.clear();
    else if (optionMode)
        next = parameter_->formatter ? parameter_->formatter->format(onValue) : std::wstring();
    else
        next = parameter_->name.str();
    setLabelTextWhenChanged(*label_, next);
}

void TipletToggleButton::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&labelVisible))
        label_->setVisibility(labelVisible ? Visible : Gone);
    if (flags.contains(&fillMode)) {
        if (fillMode) {
            label_->setMarginTop(0);
            label_->setTextAlignment(Label::Center);
            label_->setHorizontalAlignment(Stretch);
        } else {
            label_->setMarginTop(1);
            // 13 + 5 = 18 units, so the label starts 5 units to the right of the box.
            label_->setMarginLeft(boxSize + 5);
            label_->setTextAlignment(Label::SizeToText);
            label_->setHorizontalAlignment(Start);
        }
    }
    if (flags.contains(&parameter_) || flags.contains(&optionMode) || flags.contains(&onValue) ||
        flags.contains(&text)) {
        refreshLabel();
        redraw();
    }
    if (flags.contains(&enabled))
        applyEnabledLook(*this, enabled);
}

void TipletToggleButton::paint(Canvas& canvas)
{
    const uint32_t colour = isOn() ? getStyle<styles::ActiveColor>() : getStyle<styles::PassiveColor>();
    Rect box{0, 0, size().width, size().height};
    if (!fillMode) {
        // Rounded down so the box starts on a whole unit: a height of 20 gives 4, and the minimum
        // height of 13 gives floor(0.5) = 0, where the box just fits.
        const float top = std::floor(size().height * 0.5f - 6);
        box = Rect{0, top, boxSize, top + boxSize};
    }
    Paint paint;
    paint.setAntiAlias(true);
    paint.setGradient(Gradient::makeLinear(Point{0, box.top}, Point{0, box.bottom},
                                           {blendColors(colour, 0xFFFFFFFF, 0.05f), colour}));
    canvas.drawRoundRect(box, 2, 2, paint);
}

} // namespace corvid
