#include "engine/ui/parameters/ParameterValueLabel.h"

#include "engine/core/Parameter.h"
#include "engine/ui/toolkit/DirtyFlags.h"

#include <algorithm>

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

void ParameterValueLabel::forgetKeptTextsIfStale()
{
    // Any other redraw may have changed the look the kept pictures were drawn with.
    if (redrawCount() != ownRedraws_)
        kept_.clear();
}

void ParameterValueLabel::refresh()
{
    std::wstring next = parameter_ ? parameter_->getText() : std::wstring();
    if (next == text())
        return;
    forgetKeptTextsIfStale();
    // The cache still shows the laid-out text, which the commit of the new one replaces.
    if (CachePicture picture = takeCachePicture(); picture.surface) {
        std::erase_if(kept_, [&](const KeptText& k) { return k.text == displayText(); });
        kept_.push_back({displayText(), std::move(picture)});
        if (kept_.size() > keptTexts)
            kept_.erase(kept_.begin());
    }
    setText(next);
    ownRedraws_ = redrawCount();
}

void ParameterValueLabel::commitProperties(const DirtyFlags& flags)
{
    forgetKeptTextsIfStale();
    const uint64_t before = redrawCount();
    Label::commitProperties(flags);
    if (redrawCount() == before)
        return;
    // Only a commit whose one redraw was the new text's may show a kept picture of it; any
    // other redraw may have changed the look.
    if (!flags.contains(&text()) || redrawCount() != before + 1) {
        kept_.clear();
        return;
    }
    ownRedraws_ = redrawCount();
    const auto found =
        std::find_if(kept_.begin(), kept_.end(), [&](const KeptText& k) { return k.text == displayText(); });
    if (found != kept_.end()) {
        restoreCachePicture(std::move(found->picture));
        kept_.erase(found);
    }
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
