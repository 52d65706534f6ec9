#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/ui/modules/UILaneModel.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace corvid {

class DashEffect;
class EditorModel;
class MasterTipletList;
class TipletInstance;
class TipletList;
class TipletRegistry;
namespace detail {
template <typename T>
class ParameterImpl;
}

// What the lane model needs of the component that shows a module in a lane (the module's
// proxy panel): the dimmed look of a switched-off lane, and the module's requests to be
// dragged (from its header) and removed.
class TipletLaneItem
{
public:
    virtual ~TipletLaneItem() = default;
    virtual bool isActive() const = 0;
    // An inactive item draws dimmed.
    virtual void setActive(bool active) = 0;
    virtual std::shared_ptr<TipletInstance> laneInstance() const = 0;
    virtual EventSlot<float, float>& laneDragRequested() = 0;
    virtual EventSlot<>& laneRemoveRequested() = 0;
};

// The lane model of one module chain of a modular host (a MasterTipletList): items are
// the list's instances; adding, moving, duplicating and removing modules are undo steps of
// the host's history and keep its modulation table consistent. Main thread only.
class UITipletLaneModel : public UILaneModel
{
public:
    // Makes a module's lane component (a TipletLaneItem); the module's UITipletProxy unless
    // replaced.
    using ItemFactory = std::function<std::shared_ptr<UIComponent>(const std::shared_ptr<TipletInstance>&,
                                                                   const std::shared_ptr<EditorModel>&)>;
    // Makes the module selector: a popup placed with its top-left corner at `position` (UI
    // units) that calls `chosen` with the module id the user picks. The module picker
    // (TipletSelector::install) unless replaced; without one a click on an add icon opens
    // nothing.
    using SelectorFactory = std::function<std::shared_ptr<UIComponent>(
        const std::shared_ptr<TipletRegistry>&, Point position, std::function<void(int32_t moduleId)> chosen)>;
    static ItemFactory& itemFactory();
    static SelectorFactory& selectorFactory();
    static std::shared_ptr<UIComponent> makeDefaultItem(const std::shared_ptr<TipletInstance>& instance,
                                                        const std::shared_ptr<EditorModel>& editorModel);

    UITipletLaneModel(std::shared_ptr<EditorModel> editorModel, std::shared_ptr<MasterTipletList> list,
                      std::shared_ptr<detail::ParameterImpl<int32_t>> laneEnabled);
    // Connects the list's and the switch's events; call once the model is owned.
    static std::shared_ptr<UITipletLaneModel> make(std::shared_ptr<EditorModel> editorModel,
                                                   std::shared_ptr<MasterTipletList> list,
                                                   std::shared_ptr<detail::ParameterImpl<int32_t>> laneEnabled);

    int getItemCount() override;
    std::shared_ptr<void> getItem(int index) override;
    std::shared_ptr<UIComponent> createSelector(int index, MouseEvent& event) override;
    std::shared_ptr<UIComponent> createAddIcon(bool between) override;
    std::shared_ptr<UIComponent> createItemComponent(std::shared_ptr<void> item, bool dragging) override;
    void updateItemComponent(std::shared_ptr<UIComponent> component) override;
    void moveItem(std::shared_ptr<UILaneModel> source, std::shared_ptr<void> item, int index) override;
    void duplicateItem(std::shared_ptr<UILaneModel> source, std::shared_ptr<void> item, int index) override;
    const wchar_t* itemTypeName() override;
    Insets addIconMargins() override;

    void addTipletAt(int32_t moduleId, int index);
    void removeTipletAt(int index);
    int indexOf(const std::shared_ptr<void>& item) const;

    const std::shared_ptr<MasterTipletList>& list() const { return list_; }
    bool isLaneEnabled() const;

private:
    void connectSources();
    // Inserts into this lane's list; a full list keeps what it had.
    void insertInstance(const std::shared_ptr<TipletInstance>& instance, int index);

    std::shared_ptr<EditorModel> editorModel_;
    std::shared_ptr<MasterTipletList> list_;
    std::shared_ptr<detail::ParameterImpl<int32_t>> laneEnabled_;
};

// The content of a module lane's add icon: a dashed tile with the sketch of a module
// panel.
class AddTipletIcon : public UIComponent
{
public:
    AddTipletIcon();
    void paint(Canvas& canvas) override;

private:
    std::shared_ptr<const DashEffect> dash_;
};

} // namespace corvid
