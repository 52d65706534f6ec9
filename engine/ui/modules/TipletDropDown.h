#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/UIComponent.h"
#include "engine/ui/widgets/PopupMenu.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvid {

class HListContainer;
class Label;
class VectorDrawing;

// The triangle at the right end of a drop-down's row.
class TipletDropDownHandle : public UIComponent
{
public:
    void paint(Canvas& canvas) override;
};

// The compact choice control of the module panels: an optional caption over a one-line row
// showing the chosen entry (icon, text, triangle). A click on the row opens a PopupMenu
// with the entries; choosing one selects it. A change is offered first (vetoable through
// onSelectionChanging) and then announced. Main thread only.
class TipletDropDown : public UIComponent
{
public:
    // Who set the selection.
    enum Source : int32_t { ByProgram = 0, ByUser = 1 };

    TipletDropDown();
    ~TipletDropDown() override;

    // Copies the entries and numbers them by position.
    void setItems(const std::vector<PopupMenuItem>& items);
    const std::vector<PopupMenuItem>& items() const { return items_; }
    // select() with source ByProgram.
    void setSelectedItem(const PopupMenuItem& item);
    void select(const PopupMenuItem& item, int32_t source);
    const PopupMenuItem& selectedItem() const { return selectedItem_; }

    void setTitle(const std::wstring& text) { setProperty(title_, text); }
    const std::wstring& title() const { return title_; }
    void setShowTitle(bool on) { setProperty(showTitle_, on); }
    bool showTitle() const { return showTitle_; }
    void setShowHandle(bool on) { setProperty(showHandle_, on); }
    bool showHandle() const { return showHandle_; }
    void setTitleHeight(float height) { setProperty(titleHeight_, height); }
    float titleHeight() const { return titleHeight_; }
    // -1: the drop-down's own width + 2.
    void setPopupWidth(float width) { setProperty(popupWidth_, width); }
    float popupWidth() const { return popupWidth_; }
    // Any value but 0: the popup takes the drop-down's and the row's styles.
    void setPopupTakesStyles(float flag) { setProperty(popupTakesStyles_, flag); }
    float popupTakesStyles() const { return popupTakesStyles_; }
    void setMultiColumn(bool on) { setProperty(multiColumn_, on); }
    bool multiColumn() const { return multiColumn_; }
    void setShowIcon(bool on) { setProperty(showIcon_, on); }
    bool showIcon() const { return showIcon_; }
    // Off: the row shows no text, though the selection still changes.
    void setShowSelectedText(bool on) { setProperty(showSelectedText_, on); }
    bool showSelectedText() const { return showSelectedText_; }
    // On: the list opens in a window of its own and may reach beyond the editor's.
    void setPopupInOwnWindow(bool on) { setProperty(popupInOwnWindow_, on); }
    bool popupInOwnWindow() const { return popupInOwnWindow_; }
    void setColumnTitles(const std::map<int32_t, std::wstring>& titles) { columnTitles_ = titles; }
    const std::map<int32_t, std::wstring>& columnTitles() const { return columnTitles_; }

    // Every click on the row, before a list is made.
    EventSlot<TipletDropDown&> onOpening;
    // The list closed without a choice, the row was clicked while it was open, or there
    // was nothing to list.
    EventSlot<TipletDropDown&> onDismissed;
    // A different entry is about to become the selection; clearing the flag vetoes it.
    EventSlot<TipletDropDown&, const PopupMenuItem&, int32_t, bool&> onSelectionChanging;
    EventSlot<TipletDropDown&, const PopupMenuItem&, int32_t> onSelectionChanged;
    // The open list's current (highlighted and opened) entry changed.
    EventSlot<TipletDropDown&, const PopupMenuItem&> onCurrentItemChanged;

    // The open list, if any.
    std::shared_ptr<PopupMenu> popup() const { return popup_.lock(); }
    const std::shared_ptr<Label>& caption() const { return caption_; }
    const std::shared_ptr<Label>& valueLabel() const { return valueLabel_; }
    const std::shared_ptr<HListContainer>& row() const { return row_; }
    const std::shared_ptr<VectorDrawing>& icon() const { return icon_; }
    const std::shared_ptr<TipletDropDownHandle>& handle() const { return handle_; }

    // Opens the list, as a click on the row does.
    void open();

    void commitProperties(const DirtyFlags& flags) override;

private:
    void dropPopup();

    std::wstring title_;
    bool showTitle_ = true;
    bool showHandle_ = true;
    float titleHeight_ = 17;
    float popupWidth_ = -1;
    float popupTakesStyles_ = 1;
    bool multiColumn_ = true;
    bool showIcon_ = false;
    bool showSelectedText_ = true;
    bool popupInOwnWindow_ = false;
    PopupMenuItem selectedItem_;
    std::vector<PopupMenuItem> items_;
    std::shared_ptr<Label> caption_;
    std::shared_ptr<Label> valueLabel_;
    std::shared_ptr<HListContainer> row_;
    std::shared_ptr<VectorDrawing> icon_;
    std::shared_ptr<TipletDropDownHandle> handle_;
    std::weak_ptr<PopupMenu> popup_;
    std::map<int32_t, std::wstring> columnTitles_;
    ClickHandler clickHandler_;
};

} // namespace corvid
