#pragma once

#include "engine/ui/modules/UILaneModel.h"
#include "engine/ui/toolkit/FadeContainer.h"
#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace corvid {

class DashEffect;
class ListContainer;
class UI;

// Holds the component of one lane item (and the floating copy during a drag); dimmed
// while its item is dragged away.
class UILaneContainer : public UIComponent
{
public:
    void setItem(std::shared_ptr<void> item) { setProperty(item_, item); }
    const std::shared_ptr<void>& item() const { return item_; }
    void setDimmed(bool dimmed) { setProperty(dimmed_, dimmed); }
    bool isDimmed() const { return dimmed_; }
    void commitProperties(const DirtyFlags& flags) override;

private:
    std::shared_ptr<void> item_;
    bool dimmed_ = false;
};

// One add icon of a lane: the insertion index it stands for and its clicks.
class UILaneAddIcon : public FadeContainer
{
public:
    UILaneAddIcon();
    ~UILaneAddIcon() override;
    int32_t index = -1;
    ClickHandler clickHandler;
};

// The lanes' dashed tile: the panel colour at two thirds opacity, outlined 2 units wide with
// a dashed line in the main background colour (both from the component's styles).
void paintLaneDashedTile(Canvas& canvas, const Rect& rect, const UIComponent& source,
                         const std::shared_ptr<const DashEffect>& dash);

// The dashed box that marks where a dragged item would land.
class SuggestionMarker : public UIComponent
{
public:
    SuggestionMarker();
    void paint(Canvas& canvas) override;

private:
    std::shared_ptr<const DashEffect> dash_;
};

// A column (orientation 1) or row (0) of the items of a UILaneModel, with add icons
// before the items and after the last, and the drag and drop that reorders items, moves
// them to other lanes of the same group (UIComponent::tag) and duplicates them (option
// key). Main thread only.
class UILane : public UIComponent
{
public:
    static constexpr char itemListKey[] = "item_list";
    static constexpr char itemStateKey[] = "item_state";
    static constexpr int32_t dragSuggestionSize = 30;

    explicit UILane(int32_t orientation);
    ~UILane() override;

    void setModel(std::shared_ptr<UILaneModel> model);
    const std::shared_ptr<UILaneModel>& model() const { return model_; }
    // On from construction: the modulation popups of the controls inside the lane open in
    // the lane (it answers their ModulationAreaEvent popup requests with itself).
    void setAnswersModulationAreaQuery(bool on) { answersModulationAreaQuery_ = on; }
    bool answersModulationAreaQuery() const { return answersModulationAreaQuery_; }
    void commitProperties(const DirtyFlags& flags) override;

    void onAddIconClicked(UIComponent& icon, MouseEvent& event);
    // Drags begin on the lane that holds the item.
    void beginItemDrag(std::shared_ptr<void> item, MouseEvent& event);
    void onItemDrag(MouseEvent& event);
    void onItemDragEnd(MouseEvent& event);
    // On the lane under the pointer: (x, y) is the dragged copy's top-left corner in this
    // lane's coordinates.
    void showDropSuggestion(const std::shared_ptr<void>& item, int32_t size, bool duplicate, float x, float y);
    void dropItem(const std::shared_ptr<UILaneModel>& source, const std::shared_ptr<void>& item, bool duplicate,
                  float x, float y);

    // The number of items whose middle lies before the point (lane coordinates), counting
    // only items that begin before it.
    int insertionIndexAt(float x, float y) const;
    // The insertion index moved on to the first place the model accepts the item.
    int dropIndexAt(const std::shared_ptr<void>& item, float x, float y) const;
    // The lane of this one's group under a point in UI coordinates, or empty.
    std::shared_ptr<UILane> laneAt(float x, float y) const;

    int32_t orientation() const { return orientation_; }
    bool isColumn() const { return orientation_ == 1; }
    bool isSelectorOpen() const { return selectorOpen_; }
    bool isDuplicating() const { return duplicate_; }
    const std::vector<std::shared_ptr<UILaneContainer>>& items() const { return items_; }
    const std::vector<std::shared_ptr<UILaneAddIcon>>& addIcons() const { return addIcons_; }
    const std::shared_ptr<ListContainer>& list() const { return list_; }
    const std::shared_ptr<SuggestionMarker>& marker() const { return marker_; }
    const std::shared_ptr<UILaneContainer>& dragged() const { return dragged_; }
    const HoverHandler& hoverHandler() const { return hoverHandler_; }

private:
    void rebuild();
    void makeAddIcon(int index, bool between);
    void refreshItemStates();
    void updateAddIconVisibility();
    void updateAddIconOpacity();
    void updateDimming();
    void clearSuggestion();
    void hideMarker();
    void setSelectorOpen(bool open);
    void setDuplicate(bool duplicate);
    void onModifiersChanged();
    void connectUI(const std::shared_ptr<UI>& ui);
    void disconnectUI(const std::shared_ptr<UI>& ui);
    int indexOfItem(const std::shared_ptr<void>& item) const;

    bool selectorOpen_ = false;
    bool answersModulationAreaQuery_ = true;
    int32_t orientation_;
    HoverHandler hoverHandler_;
    DragHandler dragHandler_;
    std::shared_ptr<UILaneModel> model_;
    std::vector<std::shared_ptr<UILaneContainer>> items_;
    std::vector<std::shared_ptr<UILaneAddIcon>> addIcons_;
    std::shared_ptr<ListContainer> list_;
    std::shared_ptr<SuggestionMarker> marker_;
    std::shared_ptr<UILane> dropTarget_;
    std::shared_ptr<UILaneContainer> dragged_;
    int32_t suggestionSize_ = dragSuggestionSize;
    Point grabOffset_;
    bool duplicate_ = false;
    // Track the connections to the model and to the UI's signals, each dropped alone.
    std::shared_ptr<int> modelToken_ = std::make_shared<int>(0);
    std::shared_ptr<int> uiToken_ = std::make_shared<int>(0);
};

} // namespace corvid
