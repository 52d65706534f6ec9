/*
 * Keeps a drop-down list and an integer parameter in step, using the parameter's values as item
 * ids. commitProperties() moves the listeners to a new parameter, rebuilds the items and then
 * selects the current value. Opening the list saves the value, highlighting may preview another,
 * and the list closes either through commitChoice() or through restore(). Previews carry their own
 * source bit, which the value listener masks out, so the selection stays on the committed entry
 * meanwhile.
 */
#include "engine/ui/modules/TipletParameterDropDown.h"

#include "engine/core/Parameter.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/ui/modules/TipletControlSupport.h"

#include <algorithm>
#include <vector>

namespace corvid {

TipletParameterDropDown::TipletParameterDropDown()
{
    auto self = tracker();
    onSelectionChanged.connect(self, [this](TipletDropDown&, const PopupMenuItem&, int32_t) { commitChoice(); });
    onCurrentItemChanged.connect(self, [this](TipletDropDown&, const PopupMenuItem& item) { previewItem(item); });
    onDismissed.connect(self, [this](TipletDropDown&) { restore(); });
    onOpening.connect(self, [this](TipletDropDown&) { startPreview(); });
}

TipletParameterDropDown::~TipletParameterDropDown()
{
    // watched_ is the parameter that holds the connections; parameter_ may already be a newer one
    // that no commit has reached.
    if (watched_) {
        watched_->onValueChanged.disconnect(static_cast<const UIComponent*>(this));
        watched_->onNameChanged.disconnect(static_cast<const UIComponent*>(this));
    }
}

void TipletParameterDropDown::startPreview()
{
    if (!parameter_)
        return;
    previewing_ = true;
    savedValue_ = parameter_->value;
}

void TipletParameterDropDown::previewItem(const PopupMenuItem& item)
{
    if (!previewOnHighlight_ || !parameter_)
        return;
    // Keep the parameter while a listener of the change may rebind the control.
    const auto parameter = parameter_;
    parameter->setRawValue(static_cast<int32_t>(item.id()), previewSource);
}

void TipletParameterDropDown::restore()
{
    if (!parameter_ || !previewing_)
        return;
    const auto parameter = parameter_;
    parameter->setRawValue(savedValue_, previewSource);
    previewing_ = false;
}

void TipletParameterDropDown::commitChoice()
{
    // followParameter() selects items itself, and that must not be written back as a user's edit.
    if (updating_ || !parameter_)
        return;
    // Cleared first, so that a dismissal following the choice does not restore the saved value
    // over it.
    previewing_ = false;
    // The copy also makes sure that the gesture ends on the parameter it began on, even if a
    // listener rebinds the control in between.
    const auto parameter = parameter_;
    parameter->beginGesture();
    // Forced, so every listener hears the choice even when a preview already set the value.
    parameter->setRawValue(static_cast<int32_t>(selectedItem().id()), ParameterSource::user | ParameterSource::force);
    parameter->endGesture();
}

void TipletParameterDropDown::followParameter()
{
    if (!parameter_)
        return;
    updating_ = true;
    try {
        for (const PopupMenuItem& item : items()) {
            // A value without an entry, such as one beyond maxItems, leaves the selection as it
            // is.
            if (static_cast<int32_t>(item.id()) == parameter_->value) {
                setSelectedItem(item);
                break;
            }
        }
    } catch (...) {
        // If the flag stayed set after an exception, commitChoice() would ignore later choices.
        updating_ = false;
        throw;
    }
    updating_ = false;
}

void TipletParameterDropDown::rebuildItems()
{
    std::vector<PopupMenuItem> list;
    if (parameter_) {
        auto self = tracker();
        parameter_->onValueChanged.connect(self, [this] { followParameter(); }, ~previewSource);
        parameter_->onNameChanged.connect(self, [this] { refreshTitle(); });
        const auto formatter = formatterOverride_ ? formatterOverride_ : parameter_->formatter;
        if (parameter_->mapper) {
            const int64_t first = parameter_->mapper->min;
            // Computed in 64 bits so that the sum cannot overflow near the top of the int32_t
            // range. A range of 0 to 10000 stops at 4095.
            const int64_t last = std::min<int64_t>(parameter_->mapper->max, first + maxItems - 1);
            for (int64_t v = first; v <= last; ++v) {
                PopupMenuItem item;
                item.setLabel(formatter ? formatter->format(static_cast<int32_t>(v)) : std::to_wstring(v));
                // Negative values survive the round trip: -1 is stored as 64 one bits, and casting
                // the id back to int32_t gives -1 again.
                item.setId(static_cast<uint64_t>(static_cast<int32_t>(v)));
                list.push_back(std::move(item));
            }
        }
    }
    setItems(list);
}

void TipletParameterDropDown::refreshTitle()
{
    const std::wstring next = !text_.empty() ? text_ : parameterNameText(parameter_.get());
    if (next != title())
        setTitle(next);
}

void TipletParameterDropDown::commitProperties(const DirtyFlags& flags)
{
    if (flags.contains(&parameter_) || flags.contains(&formatterOverride_)) {
        // rebuildItems() connects anew each time, so without this a change of formatter alone
        // would leave the parameter connected twice.
        if (watched_) {
            watched_->onValueChanged.disconnect(static_cast<const UIComponent*>(this));
            watched_->onNameChanged.disconnect(static_cast<const UIComponent*>(this));
        }
        watched_ = parameter_;
        rebuildItems();
        showParameterHelpText(*this, parameter_.get());
        followParameter();
    }
    if (flags.contains(&text_) || flags.contains(&parameter_))
        refreshTitle();
    TipletDropDown::commitProperties(flags);
}

} // namespace corvid
