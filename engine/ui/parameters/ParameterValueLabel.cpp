#include "engine/ui/parameters/ParameterValueLabel.h"

#include "engine/core/Parameter.h"

namespace corvid {

// ---- ParameterValueLabel ----

ParameterValueLabel::ParameterValueLabel() { setMarkup(false); }

ParameterValueLabel::~ParameterValueLabel() = default;

void ParameterValueLabel::setParameter(const std::shared_ptr<ParameterBase>& parameter)
{
    if (parameter_)
        parameter_->onValueChanged.disconnect(this, &ParameterValueLabel::refresh);
    parameter_ = parameter;
    if (parameter_)
        parameter_->onValueChanged.then(tracker(), this, &ParameterValueLabel::refresh);
    refresh();
}

void ParameterValueLabel::refresh()
{
    std::wstring next = parameter_ ? parameter_->getText() : std::wstring();
    if (next != text())
        setText(next);
}

// ---- ParameterEditBox ----

ParameterEditBox::ParameterEditBox()
{
    setSelectAllOnFocus(true);
    setMultiLine(false);
    setAutoWidth(true);
    auto self = tracker();
    onEnterKey.connect(self, [this] { commit(); });
    onEscapeKey.connect(self, [this] { revert(); });
    onTextChanged.connect(self, [this] { edited = true; });
    focusEventSlot(FocusEvent::Lost, EventPhase::Bubble).connect(self, [this] {
        if (edited)
            commit();
    });
}

ParameterEditBox::~ParameterEditBox() = default;

void ParameterEditBox::showParameterText()
{
    setText(parameter_ ? parameter_->getText() : std::wstring());
    edited = false;
}

void ParameterEditBox::setParameter(const std::shared_ptr<ParameterBase>& parameter)
{
    if (parameter_)
        parameter_->onValueChanged.disconnect(this, &ParameterEditBox::refresh);
    parameter_ = parameter;
    // Modulation display updates leave what the user types alone.
    if (parameter_)
        parameter_->onValueChanged.then(tracker(), this, &ParameterEditBox::refresh, ~ParameterSource::modulation);
    showParameterText();
}

void ParameterEditBox::commit()
{
    if (!parameter_)
        return;
    // Held: a listener of the change may rebind the box.
    auto parameter = parameter_;
    parameter->setFromText(text());
    showParameterText();
}

void ParameterEditBox::revert() { showParameterText(); }

void ParameterEditBox::refresh() { showParameterText(); }

} // namespace corvid
