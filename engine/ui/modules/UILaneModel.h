#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <memory>

namespace corvid {

class MouseEvent;

// What a lane view (UILane) shows and edits: an ordered list of opaque items, compared
// by address only, and the components that show them and the add icons. Indices of
// insertion count positions before the operation: 0 before the first item, the item
// count after the last. Implementations emit onItemListChanged after every change of
// membership or order, wherever it came from. Always owned by a std::shared_ptr made for
// the concrete type. Main thread only.
class UILaneModel : public std::enable_shared_from_this<UILaneModel>
{
public:
    virtual ~UILaneModel() = default;
    UILaneModel(const UILaneModel&) = delete;
    UILaneModel& operator=(const UILaneModel&) = delete;

    virtual int getItemCount() = 0;
    virtual std::shared_ptr<void> getItem(int index) = 0;
    // A popup that chooses what to add at the index; its onDetached fires when it closes.
    virtual std::shared_ptr<UIComponent> createSelector(int index, MouseEvent& event) = 0;
    // The content of one add icon: before an item (between) or after the last one.
    virtual std::shared_ptr<UIComponent> createAddIcon(bool between) = 0;
    // A new component on every call; dragging: the floating copy that follows the pointer.
    virtual std::shared_ptr<UIComponent> createItemComponent(std::shared_ptr<void> item, bool dragging) = 0;
    virtual bool canReuseItemComponent(std::shared_ptr<UIComponent> component);
    virtual void updateItemComponent(std::shared_ptr<UIComponent> component);
    // Takes the item out of the source's list and inserts it here. Within one model the
    // index counts the item at its old place.
    virtual void moveItem(std::shared_ptr<UILaneModel> source, std::shared_ptr<void> item, int index) = 0;
    virtual void duplicateItem(std::shared_ptr<UILaneModel> source, std::shared_ptr<void> item, int index) = 0;
    virtual bool canInsertAt(std::shared_ptr<void> item, int index);
    // An in-between add icon shows even when the user does not ask for one.
    virtual bool alwaysShowAddIcon(int index);
    // index 0..count (count: after the last item).
    virtual bool hasAddIcon(int index);
    // The singular word for an item, used in the lane's help text.
    virtual const wchar_t* itemTypeName() = 0;
    // Margins of every add icon and of the gap a drop opens.
    virtual Insets addIconMargins();

    EventSlot<UILaneModel&>& onItemListChanged() { return onItemListChanged_; }
    EventSlot<UILaneModel&>& onItemStateChanged() { return onItemStateChanged_; }
    // A component asks for its item to be dragged; the event is a button press at the
    // pointer's position in UI coordinates with the current modifiers.
    EventSlot<std::shared_ptr<void>, MouseEvent&>& onItemDragRequested() { return onItemDragRequested_; }

protected:
    UILaneModel() = default;

private:
    EventSlot<UILaneModel&> onItemListChanged_;
    EventSlot<UILaneModel&> onItemStateChanged_;
    EventSlot<std::shared_ptr<void>, MouseEvent&> onItemDragRequested_;
};

} // namespace corvid
