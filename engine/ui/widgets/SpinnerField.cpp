/*
 * Draws the arrow buttons, lays out the compact field, and binds it to a parameter. Field's
 * setters only store flags, and commitProperties later creates or removes the buttons and moves
 * the labels. A click on an arrow goes through the virtual increment or decrement to
 * SpinnerField::step, which writes the parameter; its change signal then brings refreshValue, so
 * step does not touch the label. The drag handler holds the binding that the other SpinnerField
 * methods read.
 */
#include "engine/ui/widgets/SpinnerField.h"

#include "engine/core/Parameter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Path.h"
#include "engine/ui/toolkit/Styles.h"

#include <cmath>
#include <cstdint>

namespace corvid {

// ---- SpinButton ----

SpinButton::SpinButton(bool up) : up_(up) {}

// The tip lies 3.5 units from the centre and the base 2.5 on the other side, 9 wide. In a 13 x 11
// button pointing up, the centre is (6.5, 5.5), the tip is at y = 2 and the base runs from x = 2
// to 11 at y = 8.
void SpinButton::paint(Canvas& canvas)
{
    const float cx = size().width * 0.5f, cy = size().height * 0.5f;
    Path triangle;
    if (up_)
        triangle.moveTo(cx, cy - 3.5f).lineTo(cx + 4.5f, cy + 2.5f).lineTo(cx - 4.5f, cy + 2.5f).close();
    else
        triangle.moveTo(cx, cy + 3.5f).lineTo(cx - 4.5f, cy - 2.5f).lineTo(cx + 4.5f, cy - 2.5f).close();
    Paint paint(getStyle<styles::ForegroundColor>());
    paint.setAntiAlias(true);
    canvas.drawPath(triangle, paint);
}

// ---- Field ----

Field::Field()
{
    setFixedHeight(22);

    valueLabel_ = std::make_shared<Label>();
    valueLabel_->setMarginRight(15);
    valueLabel_->setMarginLeft(0);
    valueLabel_->setMarginBottom(-2);
    valueLabel_->setVerticalAlignment(Center);
    valueLabel_->setTextAlignment(Label::Right);
    valueLabel_->setStyles(textStyles::huge);
    addChild(valueLabel_);

    captionLabel_ = std::make_shared<Label>();
    captionLabel_->setMarginTop(0);
    captionLabel_->setMarginLeft(0);
    captionLabel_->setMarginRight(0);
    captionLabel_->setTextAlignment(Label::Left);
    addChild(captionLabel_);

    hover.attach(tracker());
    setCacheRendering(true);
}

Field::~Field() { hover.detach(); }

void Field::setSpinButtonsVisible(bool on) { setProperty(spinButtonsVisible_, on); }
void Field::setValueVisible(bool on) { setProperty(valueVisible_, on); }
void Field::setCaptionVisible(bool on) { setProperty(captionVisible_, on); }

void Field::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    // Either colour marks both as due, and both are read again from the styles.
    if (flags.contains(&typeid(styles::PanelBackgroundColor)) || flags.contains(&typeid(styles::ForegroundColor))) {
        setBackgroundColor(getStyle<styles::PanelBackgroundColor>());
        valueLabel_->setStyle<styles::TextColor>(getStyle<styles::ForegroundColor>());
    }
    if (flags.contains(&spinButtonsVisible_)) {
        // The buttons exist only while they are shown. Testing the pointer as well as the flag
        // keeps a repeated pass from adding a second pair or removing a missing one.
        if (spinButtonsVisible_ && !upButton_) {
            auto self = tracker();
            upButton_ = std::make_shared<SpinButton>(true);
            upButton_->clickHandler.onClick.connect(self, [this] { increment(); });
            upButton_->setFixedSize(13, 11);
            upButton_->setMarginRight(0);
            // Two buttons of 11 units fill the field's height of 22: this margin lifts the up
            // button exactly onto the down button.
            upButton_->setMarginBottom(11);
            downButton_ = std::make_shared<SpinButton>(false);
            downButton_->clickHandler.onClick.connect(self, [this] { decrement(); });
            downButton_->setFixedSize(13, 11);
            downButton_->setMarginRight(0);
            downButton_->setMarginBottom(0);
            addChild(upButton_);
            addChild(downButton_);
        } else if (!spinButtonsVisible_ && upButton_) {
            // Held until both are out: removing one may run handlers.
            auto up = std::move(upButton_);
            auto down = std::move(downButton_);
            removeChild(up);
            removeChild(down);
        }
        // The 13 units of the buttons plus a gap of 2; without buttons the value runs to the right
        // edge.
        valueLabel_->setMarginRight(spinButtonsVisible_ ? 15 : 0);
    }
    if (flags.contains(&valueVisible_))
        valueLabel_->setVisibility(valueVisible_ ? Visible : Hidden);
    if (flags.contains(&captionVisible_)) {
        valueLabel_->setMarginTop(captionVisible_ ? 15 : 0);
        captionLabel_->setVisibility(captionVisible_ ? Visible : Hidden);
    }
}

// ---- SpinnerField ----

SpinnerField::SpinnerField()
{
    auto self = tracker();
    // Vertical positions grow downwards, so the vertical step is negative to make an upward drag
    // raise the value.
    dragHandler.setPixelSteps(pixelStep, -pixelStep);
    dragHandler.attach(self);
    // The pointer stays put and hidden while the value is dragged.
    dragHandler.lockCursor = true;
    dragHandler.setDoubleClickResets(false);
    contextHandler.attach(self);
    setSpinButtonsVisible(true);
}

SpinnerField::~SpinnerField()
{
    // Handlers first: ending a running drag closes its parameter gesture.
    contextHandler.detach();
    dragHandler.detach();
}

void SpinnerField::setParameter(const std::shared_ptr<ParameterBase>& parameter)
{
    // The old parameter is reachable only through the drag handler, so its signal has to be
    // disconnected before the handler is given the new one.
    if (const auto& old = dragHandler.getParameter())
        old->onValueChanged.disconnect(this, &SpinnerField::refreshValue);
    dragHandler.setParameter(parameter);
    contextHandler.setParameter(parameter, nullptr);
    // The handler's address serves as the dirty key for the whole binding: commitProperties finds
    // it and fills in both value and caption, also when the field has just been unbound.
    invalidate(&dragHandler);
    if (parameter)
        parameter->onValueChanged.then(tracker(), this, &SpinnerField::refreshValue);
    const std::wstring help = parameter ? parameter->helpText.str() : std::wstring();
    if (!help.empty())
        setStyle<styles::DocTag>(help);
    else
        clearStyle<styles::DocTag>();
}

void SpinnerField::refreshValue()
{
    const auto& bound = dragHandler.getParameter();
    valueLabel()->setText(bound ? bound->getText() : std::wstring());
}

void SpinnerField::commitProperties(const DirtyFlags& flags)
{
    Field::commitProperties(flags);
    if (flags.contains(&dragHandler)) {
        refreshValue();
        const auto& bound = dragHandler.getParameter();
        captionLabel()->setText(bound ? bound->name.str() : std::wstring());
    }
}

// Only int32 parameters with a mapper are stepped; for others the arrows do nothing. With a range
// of 0 to 7, a step up from 7 gives 8, which becomes 8 + 0 - 7 - 1 = 0; a step down from 0 gives
// -1, which becomes -1 + 7 - 0 + 1 = 7.
void SpinnerField::step(int delta)
{
    // Held: a listener of the change may rebind the field.
    const std::shared_ptr<ParameterBase> bound = dragHandler.getParameter();
    if (!bound || !bound->isOfType(typeid(int32_t)))
        return;
    const auto mapper = bound->getMapper();
    if (!mapper)
        return;
    const int64_t low = int64_t(std::llround(mapper->getMin()));
    const int64_t high = int64_t(std::llround(mapper->getMax()));
    // 64 bits wide, so that a step from the largest int32 value cannot overflow before the wrap is
    // applied.
    int64_t v = int64_t(fromRawData<int32_t>(bound->getRaw())) + delta;
    if (v > high)
        v = v + low - high - 1;
    else if (v < low)
        v = v + high - low + 1;
    // The wrap is applied once and relies on the mapper's bounds; a result that still does not fit
    // is dropped instead of being cut down by the cast below.
    if (v < INT32_MIN || v > INT32_MAX)
        return;
    bound->setRaw(toRawData(int32_t(v)), ParameterSource::user);
}

} // namespace corvid
