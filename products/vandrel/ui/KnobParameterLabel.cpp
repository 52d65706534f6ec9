/*
 * Switches a knob's read-out between a value label and a text field bound to the same parameter. A
 * press on the read-out arms clickPending_, a drag disarms it, and the release stamps the time
 * that update() compares with the animation clock, frame by frame, until it opens the field. Which
 * child is visible is the editing state itself; there is no separate flag to keep in step.
 * TrimFormatter turns float values into short text and back.
 */
#include "products/vandrel/ui/KnobParameterLabel.h"

#include "engine/core/NumberText.h"
#include "engine/core/Parameter.h"
#include "engine/ui/toolkit/AnimationClock.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"
#include "products/vandrel/ui/CorvidKnob.h"

#include <locale>
#include <sstream>

namespace corvid::vandrel {

KnobParameterLabel::KnobParameterLabel(const std::shared_ptr<CorvidKnob>& knob)
{
    auto self = tracker();
    valueLabel_ = std::make_shared<ParameterValueLabel>();
    valueLabel_->setPadding(2, 5, 2, 5);
    addChild(valueLabel_);

    editBox_ = std::make_shared<ParameterEditBox>();
    editBox_->setHorizontalAlignment(Center);
    editBox_->setVisible(false, true);
    editBox_->setMaxLength(4);
    editBox_->setPadding(2, 5, 2, 5);
    editBox_->setBackgroundColor(0xFF8697ADu);
    editBox_->setStyle<styles::TextColor>(0xFFFFFFFFu);
    editBox_->setStyle<styles::SelectionBackgroundColor>(0x40FFFFFFu);
    // Keys end editing with the gone field still focused: the label takes the focus, so the
    // next opening focuses the field afresh and selects its text.
    auto endByKey = [this] {
        // Hiding comes first. If the focus then moves to the label, the field's Lost handler runs
        // endEditing() again, which just sets the same visibilities once more.
        endEditing();
        if (editBox_->hasFocus())
            focus();
    };
    editBox_->onEnterKey.connect(self, endByKey);
    editBox_->onEscapeKey.connect(self, endByKey);
    editBox_->focusEventSlot(FocusEvent::Lost, EventPhase::Bubble).connect(self, [this] { endEditing(); });
    addChild(editBox_);

    // Without a knob no press is tracked, and a double-click is the user's remaining way into the
    // field.
    if (knob) {
        knob->dragHandler.onDragStart.connect(self, [this](DragHandler&, MouseEvent& e) { onKnobDragStart(e); });
        knob->dragHandler.onDrag.connect(self, [this](DragHandler&, MouseEvent&) { onKnobDrag(); });
        knob->dragHandler.onDragEnd.connect(self, [this](DragHandler&, MouseEvent&) { onKnobDragEnd(); });
    }
    mouseEventSlot(MouseEvent::DoubleClick, EventPhase::Bubble).connect(self, [this](MouseEvent& e) { onDoubleClick(e); });
    // The focus signal belongs to the UI, not to this label, so it is connected under a token of
    // its own that detaching and the destructor can disconnect.
    onAttached().connect(self, [this](UIComponent&, std::shared_ptr<UI> ui) {
        if (ui)
            ui->onViewFocusLost.connect(viewFocusToken_, [this] { onWindowFocusLost(); });
    });
    onDetached().connect(self, [this](UIComponent&, std::shared_ptr<UI> ui) {
        if (ui)
            ui->onViewFocusLost.disconnect(viewFocusToken_);
    });
}

KnobParameterLabel::~KnobParameterLabel()
{
    if (auto attached = ui())
        attached->onViewFocusLost.disconnect(viewFocusToken_);
}

void KnobParameterLabel::setParameter(const std::shared_ptr<ParameterBase>& parameter)
{
    parameter_ = parameter;
    valueLabel_->setParameter(parameter);
    editBox_->setParameter(parameter);
}

void KnobParameterLabel::setMaxTextLength(int32_t length) { editBox_->setMaxLength(length); }

void KnobParameterLabel::beginEditing()
{
    valueLabel_->setVisible(false);
    editBox_->setVisible(true);
    editBox_->focus();
}

void KnobParameterLabel::endEditing()
{
    valueLabel_->setVisible(true);
    editBox_->setVisible(false, true);
}

void KnobParameterLabel::onKnobDragStart(MouseEvent& event)
{
    // The press lands on the read-out's text or on the label itself.
    const auto& target = event.target();
    if (target && (target.get() == this || target->isDescendantOf(valueLabel_.get(), true)))
        clickPending_ = true;
}

void KnobParameterLabel::onKnobDrag() { clickPending_ = false; }

void KnobParameterLabel::onKnobDragEnd()
{
    if (!clickPending_)
        return;
    // update() subtracts this stamp as unsigned 32-bit, so the wait survives a clock wrap:
    // released at 0xFFFFFFF0 and checked at 0x30 gives 64 ms, still under the 100 ms delay.
    releaseTime_ = animationTimeMillis(*this);
    requestUpdate();
}

void KnobParameterLabel::update()
{
    UIComponent::update();
    if (!clickPending_)
        return;
    // A double-click may still follow: wait before turning into a field.
    if (int32_t(animationTimeMillis(*this) - releaseTime_) < int32_t(clickDelayMs)) {
        // The wait goes on through this request; without it no further frame would be asked for
        // here.
        requestUpdate();
        return;
    }
    clickPending_ = false;
    beginEditing();
}

void KnobParameterLabel::onDoubleClick(MouseEvent& event)
{
    clickPending_ = false;
    // The knob resets on a double-click; this one is the read-out's.
    event.stopPropagation();
    beginEditing();
}

void KnobParameterLabel::onWindowFocusLost()
{
    // Taking the focus from the field raises its Lost event, and that handler ends the editing.
    if (editBox_->isVisible())
        focus();
}

// Examples: 3.04 becomes "3.0" and then "3"; -11.5 stays "-11.5"; -0.04 becomes "-0.0", then "-0",
// and ends as " 0".
std::wstring TrimFormatter::format(float value) const
{
    std::wostringstream out;
    // The ".0" test below needs a point as the decimal sign, which the classic locale gives
    // whatever the global locale is.
    out.imbue(std::locale::classic());
    out.setf(std::ios::fixed);
    out.precision(1);
    out << value;
    std::wstring text = out.str();
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, L".0") == 0)
        text.resize(text.size() - 2);
    if (text == L"-0" || text == L"0")
        return L" 0";
    return text;
}

float TrimFormatter::parse(const std::wstring& text) const { return parseNumber<float>(text); }

} // namespace corvid::vandrel
