#pragma once

#include "engine/core/model/TipletFactory.h"
#include "engine/platform/EventSlot.h"
#include "engine/ui/widgets/PopupMenu.h"

#include <memory>

namespace corvid {

class TipletRegistry;

// The popup from which the user picks a module to add to a lane of a modular host: every
// module of the process-wide catalogue by name, in catalogue order, with a search field.
// An item's id is its entry's position in TipletFactory::entries, so a filtered list still
// reports the right module. Main thread only.
class TipletSelector : public PopupMenu
{
public:
    // Keeps the lane's registry (and so its owner) alive while the popup exists.
    explicit TipletSelector(std::shared_ptr<TipletRegistry> registry);
    ~TipletSelector() override;

    // Where the popup's top-left corner sits inside the popup host (UIComponent::position
    // is where layout put it).
    void setPlacement(Point placement) { setProperty(placement_, placement); }
    Point placement() const { return placement_; }
    const std::shared_ptr<TipletRegistry>& registry() const { return registry_; }

    // Fired once with the chosen module; never on a dismissal.
    EventSlot<const TipletFactoryEntry&> onEntryChosen;

    void commitProperties(const DirtyFlags& flags) override;

    // Makes this the module lanes' selector (UITipletLaneModel::selectorFactory).
    static void install();

private:
    void entryChosen(const PopupMenuItem& item);

    Point placement_{0, 0};
    std::shared_ptr<TipletRegistry> registry_;
};

} // namespace corvid
