/*
 * Offers the entries of TipletFactory as a searchable popup menu and reports the one chosen. Item
 * ids are positions in that list, which entryChosen() turns back into entries. install() registers
 * a function with UITipletLaneModel that builds a selector at a given position and passes on the
 * chosen entry's own id.
 */
#include "engine/ui/modules/TipletSelector.h"

#include "engine/core/model/TipletRegistry.h"
#include "engine/ui/modules/UITipletLaneModel.h"

#include <utility>
#include <vector>

namespace corvid {

TipletSelector::TipletSelector(std::shared_ptr<TipletRegistry> registry) : registry_(std::move(registry))
{
    setSearchable(true);
    const auto& entries = TipletFactory::entries();
    std::vector<PopupMenuItem> items;
    items.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        PopupMenuItem item;
        item.setId(i);
        item.setLabel(entries[i].name);
        items.push_back(std::move(item));
    }
    setItems(items);
    onItemChosen.connect(tracker(), [this](PopupMenu&, const PopupMenuItem& item) { entryChosen(item); });
}

TipletSelector::~TipletSelector() = default;

void TipletSelector::entryChosen(const PopupMenuItem& item)
{
    const auto& entries = TipletFactory::entries();
    const auto index = static_cast<uint32_t>(item.id());
    // An id past the end of the list is dropped without an event.
    if (index < entries.size())
        onEntryChosen.emit(entries[index]);
}

void TipletSelector::commitProperties(const DirtyFlags& flags)
{
    PopupMenu::commitProperties(flags);
    // setPlacement() takes effect here, as the left and top margins of the menu.
    if (flags.contains(&placement_))
        setMarginsLeftTop(placement_.x, placement_.y);
}

void TipletSelector::install()
{
    // Needs to run before the lane model asks for a selector; a second call merely assigns an
    // equivalent function.
    UITipletLaneModel::selectorFactory() = [](const std::shared_ptr<TipletRegistry>& registry, Point position,
                                              std::function<void(int32_t)> chosen) -> std::shared_ptr<UIComponent> {
        auto selector = std::make_shared<TipletSelector>(registry);
        selector->setPlacement(position);
        selector->onEntryChosen.connect([chosen = std::move(chosen)](const TipletFactoryEntry& entry) {
            // An empty callback is allowed, since calling an empty std::function would throw.
            if (chosen)
                chosen(entry.id);
        });
        return selector;
    };
}

} // namespace corvid
