/*
 * Mirrors a selector's choices and current input in a drop-down and passes the user's pick back.
 * The selector holds the state: its signals run refreshSelection and rebuildEntries, while a pick
 * in the drop-down goes through writeBack to select. Choices travel as menu item ids in both
 * directions. Binding another selector only reconnects and marks the property dirty;
 * commitProperties then fills in title, entries and selection.
 */
#include "engine/ui/modules/TipletInputSelector.h"

#include "engine/core/model/SidechainSelector.h"
#include "engine/ui/modules/TipletControlSupport.h"
#include "engine/ui/modules/TipletDropDown.h"

#include <vector>

namespace corvid {

TipletInputSelector::TipletInputSelector() : dropDown_(std::make_shared<TipletDropDown>())
{
    dropDown_->setMarginLeft(0);
    dropDown_->setMarginRight(0);
    dropDown_->setPopupInOwnWindow(true);
    addChild(dropDown_);
    dropDown_->onSelectionChanged.connect(tracker(), [this](TipletDropDown&, const PopupMenuItem& item, int32_t) {
        writeBack(item);
    });
    refreshSelection();
    rebuildEntries();
}

// The connections on the selector are tracked by this control and die with it.
TipletInputSelector::~TipletInputSelector() = default;

void TipletInputSelector::setSelector(std::shared_ptr<SidechainSelector> selector)
{
    // The old selector is disconnected before the pointer is replaced, so it can no longer refresh
    // this control, and setting the same selector twice does not double the connections.
    if (selector_) {
        selector_->onSelectionChanged.disconnect(this, &TipletInputSelector::refreshSelection);
        selector_->onChoicesChanged.disconnect(this, &TipletInputSelector::rebuildEntries);
    }
    selector_ = std::move(selector);
    if (selector_) {
        auto self = tracker();
        selector_->onSelectionChanged.then(self, this, &TipletInputSelector::refreshSelection);
        selector_->onChoicesChanged.then(self, this, &TipletInputSelector::rebuildEntries);
    }
    invalidate(&selector_);
}

void TipletInputSelector::rebuildEntries()
{
    std::vector<PopupMenuItem> entries;
    if (selector_ && selector_->getChoices()) {
        for (const InputConfigEntry& choice : selector_->getChoices()->getEntries()) {
            PopupMenuItem entry;
            entry.setLabel(choice.name);
            // Widening through int64_t keeps the sign: an id of -1 becomes the uint64_t with all
            // bits set, and writeBack's casts turn that into -1 again.
            entry.setId(uint64_t(int64_t(choice.id)));
            entries.push_back(std::move(entry));
        }
    }
    dropDown_->setItems(entries);
}

void TipletInputSelector::refreshSelection()
{
    // Built from the selector's current entry, not looked up in the list, so it does not depend on
    // rebuildEntries having run.
    PopupMenuItem current;
    if (selector_) {
        const InputConfigEntry& choice = selector_->getCurrent();
        current.setLabel(choice.name);
        current.setId(uint64_t(int64_t(choice.id)));
        current.setActive(choice.enabled);
    } else {
        current.setActive(false);
    }
    dropDown_->setSelectedItem(current);
}

void TipletInputSelector::writeBack(const PopupMenuItem& item)
{
    if (selector_) {
        auto selector = selector_; // a listener may rebind this control
        selector->select(int32_t(int64_t(item.id())));
    }
    redraw();
}

void TipletInputSelector::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&selector_)) {
        const std::wstring name = selector_ ? selector_->getName() : std::wstring();
        if (dropDown_->title() != name)
            dropDown_->setTitle(name);
        rebuildEntries();
        refreshSelection();
    }
    if (flags.contains(&enabled_))
        applyEnabledLook(*this, enabled_);
}

} // namespace corvid
