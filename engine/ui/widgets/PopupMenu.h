#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvid {

class EditBox;
class Label;
class Scroller;
class VectorDrawing;

// One entry of a menu or drop-down, copied by value into every menu and row showing it.
class PopupMenuItem
{
public:
    PopupMenuItem() = default;

    void setLabel(const std::wstring& text) { label_ = text; }
    const std::wstring& label() const { return label_; }
    // Icon name: the row shows the bundle resource "icons/" + name + ".vec".
    void setIcon(const std::wstring& name) { icon_ = name; }
    const std::wstring& icon() const { return icon_; }
    void setDisabled(bool on) { disabled_ = on; }
    bool disabled() const { return disabled_; }
    // A passive item is drawn in the passive colour and ranks lower in a search.
    void setActive(bool on) { active_ = on; }
    bool active() const { return active_; }
    // Written by the menu's search.
    void setFilteredOut(bool on) { filteredOut_ = on; }
    bool filteredOut() const { return filteredOut_; }
    // No choice: a line (empty label) or an italic heading.
    void setSeparator(bool on) { separator_ = on; }
    bool separator() const { return separator_; }
    // The client's key; the menu never reads it.
    void setId(uint64_t id) { id_ = id; }
    uint64_t id() const { return id_; }
    void setChildren(const std::vector<PopupMenuItem>& children)
    {
        if (&children != &children_)
            children_ = children;
    }
    const std::vector<PopupMenuItem>& children() const { return children_; }
    void setIndex(int32_t index) { index_ = index; }
    int32_t index() const { return index_; }
    void setColumn(int32_t column) { column_ = column; }
    int32_t column() const { return column_; }

    // Neither disabled, filtered out nor a separator.
    bool selectable() const { return !disabled_ && !filteredOut_ && !separator_; }

    // Label, disabled, active, id, index and children; the rest is presentation.
    friend bool operator==(const PopupMenuItem& a, const PopupMenuItem& b);
    friend bool operator!=(const PopupMenuItem& a, const PopupMenuItem& b) { return !(a == b); }

private:
    std::wstring label_;
    std::wstring icon_;
    bool disabled_ = false;
    bool active_ = true;
    bool filteredOut_ = false;
    bool separator_ = false;
    uint64_t id_ = 0;
    std::vector<PopupMenuItem> children_;
    int32_t index_ = 0;
    int32_t column_ = 0;
};

// One row of a menu: optional icon, label and, for an item with children, an arrow.
// Hovering highlights at once and reports a held hover after 0.25 s, once per entry.
class PopupMenuItemButton : public UIComponent
{
public:
    // The submenu arrow at the right end of a row.
    class Arrow : public UIComponent
    {
    public:
        void paint(Canvas& canvas) override;
    };

    PopupMenuItemButton();

    void setItem(const PopupMenuItem& item);
    const PopupMenuItem& item() const { return item_; }
    // Fixed: the label fills the row and ends long text with an ellipsis; else the label
    // takes the width of its text, so the menu grows to its widest row.
    void setFixedWidthMode(bool fixed);
    void setIndent(bool on) { setProperty(indent_, on); }
    bool indent() const { return indent_; }
    void setHighlighted(bool on) { highlighted_ = on; }
    bool highlighted() const { return highlighted_; }
    void updateAppearance();

    float hoverTime() const { return hoverTime_; }
    const std::shared_ptr<HListContainer>& row() const { return row_; }
    const std::shared_ptr<VectorDrawing>& icon() const { return icon_; }
    const std::shared_ptr<Label>& label() const { return label_; }
    const std::shared_ptr<Arrow>& arrow() const { return arrow_; }
    const ClickHandler& clickHandler() const { return clickHandler_; }

    EventSlot<PopupMenuItemButton&, MouseEvent&> onClicked;
    EventSlot<PopupMenuItemButton&> onHovered;
    EventSlot<PopupMenuItemButton&> onHoverHeld;

    void paint(Canvas& canvas) override;
    void update() override;
    void commitProperties(const DirtyFlags& flags) override;

private:
    void onHoverChange();

    bool indent_ = false;
    PopupMenuItem item_;
    std::shared_ptr<HListContainer> row_;
    std::shared_ptr<VectorDrawing> icon_;
    std::shared_ptr<Label> label_;
    std::shared_ptr<Arrow> arrow_;
    ClickHandler clickHandler_;
    bool highlighted_ = false;
    float hoverTime_ = 0;
};

// A list of choices shown in a popup: rows in columns (15 rows at most each unless the
// client assigns columns), headings, separators, submenus and an optional search field.
// The client places it (setMarginsLeftTop) and shows it through a popup host; the menu
// places only its submenus, as siblings in its own parent. It never grows past its parent:
// what does not fit scrolls. It removes itself from its parent once it has reported a
// choice or a cancellation.
class PopupMenu : public UIComponent
{
public:
    PopupMenu();
    ~PopupMenu() override;

    void setItems(const std::vector<PopupMenuItem>& items);
    const std::vector<PopupMenuItem>& items() const { return items_; }
    // Effective at the next layoutItems; an empty text removes the title.
    void setColumnTitle(int32_t column, const std::wstring& text);

    void setIndent(bool on) { setProperty(indent_, on); }
    void setSearchable(bool on) { setProperty(searchable_, on); }
    void setFocusSearch(bool on) { setProperty(focusSearch_, on); }
    void setMultiColumn(bool on) { setProperty(multiColumn_, on); }
    bool indent() const { return indent_; }
    bool searchable() const { return searchable_; }
    bool focusSearch() const { return focusSearch_; }
    bool multiColumn() const { return multiColumn_; }

    void layoutItems();
    void setHighlightedItem(int32_t index);
    void setCurrentItem(int32_t index);
    void closeSubmenu();

    int32_t highlightedItem() const { return highlightedItem_; }
    int32_t currentItem() const { return currentItem_; }
    bool closed() const { return closed_; }
    const std::vector<std::vector<int32_t>>& columns() const { return columns_; }
    const std::vector<std::shared_ptr<PopupMenuItemButton>>& buttons() const { return buttons_; }
    const std::shared_ptr<PopupMenu>& openSubmenu() const { return openSubmenu_; }
    const std::shared_ptr<EditBox>& searchField() const { return searchField_; }
    const std::shared_ptr<HListContainer>& searchRow() const { return searchRow_; }
    // The two viewports: up and down (a menu taller than its parent), left and right.
    const std::shared_ptr<Scroller>& verticalScroller() const { return verticalScroller_; }
    const std::shared_ptr<Scroller>& scroller() const { return scroller_; }
    const std::shared_ptr<UIComponent>& grid() const { return grid_; }

    EventSlot<PopupMenu&, const PopupMenuItem&> onItemChosen;
    EventSlot<PopupMenu&, const PopupMenuItem&> onCurrentItemChanged;
    EventSlot<PopupMenu&> onCancelled;
    EventSlot<PopupMenu&> onBack;

    void commitProperties(const DirtyFlags& flags) override;
    void layout() override;

private:
    void takeFocus();
    void onKeyDown(KeyEvent& event);
    void onWheel(MouseEvent& event);
    // Moves the keyboard into the open submenu, onto its first row; false when none is open.
    bool enterSubmenu();
    void onDetachingFromTree();
    void onRowClicked(int32_t index);
    void choose(const PopupMenuItem& item);
    void cancel();
    void runSearch();
    void reapplyItems();
    void updateSizeLimits();
    void showInView(int32_t index);

    bool indent_ = true;
    bool searchable_ = false;
    bool focusSearch_ = false;
    bool multiColumn_ = true;
    std::vector<PopupMenuItem> items_;
    std::vector<std::vector<int32_t>> columns_;
    std::vector<std::shared_ptr<PopupMenuItemButton>> buttons_;
    std::shared_ptr<VListContainer> body_;
    std::shared_ptr<HListContainer> searchRow_;
    std::shared_ptr<HListContainer> searchFrame_;
    std::shared_ptr<VectorDrawing> searchIcon_;
    std::shared_ptr<EditBox> searchField_;
    std::shared_ptr<UIComponent> line_;
    std::shared_ptr<Scroller> verticalScroller_;
    std::shared_ptr<Scroller> scroller_;
    std::shared_ptr<UIComponent> grid_;
    std::shared_ptr<PopupMenu> openSubmenu_;
    int32_t currentItem_ = -1;
    int32_t highlightedItem_ = -1;
    bool closed_ = false;
    std::map<int32_t, std::wstring> columnTitles_;
    // Tracks the connections to the open submenu's cancellation, dropped on closing it.
    std::shared_ptr<int> submenuCancelToken_;
    std::shared_ptr<int> parentToken_ = std::make_shared<int>(0);
};

} // namespace corvid
