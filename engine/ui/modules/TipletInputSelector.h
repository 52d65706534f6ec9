#pragma once

#include "engine/ui/toolkit/UIComponent.h"

#include <memory>

namespace corvid {

class PopupMenuItem;
class SidechainSelector;
class TipletDropDown;

// Shows a key-input selector as a drop-down: one entry per offered input, the current one
// selected; the user's choice is written back to the selector. Changes of the selector
// from elsewhere (state load, undo, the host's buses) move the selection and rebuild the
// list without writing back. Main thread only.
class TipletInputSelector : public UIComponent
{
public:
    TipletInputSelector();
    ~TipletInputSelector() override;

    // May be empty: then no entries and an empty selection.
    void setSelector(std::shared_ptr<SidechainSelector> selector);
    const std::shared_ptr<SidechainSelector>& selector() const { return selector_; }
    // Off: the control and its subtree are drawn dimmed; the list still opens.
    void setEnabled(bool on) { setProperty(enabled_, on); }
    bool enabled() const { return enabled_; }

    const std::shared_ptr<TipletDropDown>& dropDown() const { return dropDown_; }

    void commitProperties(const DirtyFlags& flags) override;

private:
    void refreshSelection();
    void rebuildEntries();
    void writeBack(const PopupMenuItem& item);

    bool enabled_ = true;
    std::shared_ptr<SidechainSelector> selector_;
    std::shared_ptr<TipletDropDown> dropDown_;
};

} // namespace corvid
