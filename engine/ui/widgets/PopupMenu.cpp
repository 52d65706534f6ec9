/*
 * Shows items as a menu in one or more columns, with optional search, submenus and keyboard
 * control. layoutItems makes one row button per item, and rows report back by index: hovering
 * highlights, a longer rest makes the item current and opens its submenu, a click chooses. A
 * submenu is another PopupMenu added beside this one in the same parent, and its choice or
 * cancellation is passed outward level by level. closed_ is set before either outcome is emitted,
 * so the removal that follows is not reported as a cancellation too.
 */
#include "engine/ui/widgets/PopupMenu.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Matrix.h"
#include "engine/gfx/Paint.h"
#include "engine/gfx/Path.h"
#include "engine/platform/Resources.h"
#include "engine/platform/TextUtils.h"
#include "engine/platform/x11/Cursor.h"
#include "engine/platform/x11/KeyCodes.h"
#include "engine/ui/toolkit/Scroller.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/EditBox.h"
#include "engine/ui/widgets/Label.h"

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <limits>
#include <utility>

namespace corvid {

namespace {

// Rows per column before the automatic layout opens another column.
constexpr int32_t popupMenuRowsPerColumn = 15;
// Seconds the pointer rests on a row before its submenu opens.
constexpr float popupMenuHoverHoldSeconds = 0.25f;

// The menu's columns side by side, all as wide as the widest, together at least as wide as
// the grid's minimum width (a fixed-width menu, or a search row wider than the rows).
class PopupMenuColumnGrid : public HListContainer
{
public:
    // Works in two passes: the first finds the widest column that takes space, the second gives
    // all of those that minimum width. This must precede the base layout, which places the columns
    // by it.
    void layout() override
    {
        float widest = 0;
        int32_t count = 0;
        for (const auto& column : children()) {
            if (!column->takesSpace())
                continue;
            widest = std::max(widest, column->contentSize().width);
            ++count;
        }
        if (count > 0) {
            // The minimum width is shared out among the columns. With a minimum of 200, no side
            // padding and 3 columns, fill is 66.7, so each column gets at least 67 after rounding
            // up. The count check above keeps this from dividing by zero.
            const float fill = (minSize().width - padding().left - padding().right) / float(count);
            widest = std::ceil(std::max(widest, fill));
            for (const auto& column : children())
                if (column->takesSpace())
                    column->setMinWidth(widest);
        }
        HListContainer::layout();
    }
};

// Used as a layer paint, the filter acts on a row's icon and text together, so neither needs a
// disabled colour of its own.
Paint popupMenuDisabledPaint(const UIComponent& c)
{
    Paint paint;
    paint.setColorFilter(c.getStyle<styles::DisabledColorMatrix>());
    return paint;
}

} // namespace

// ---- PopupMenuItem ----

bool operator==(const PopupMenuItem& a, const PopupMenuItem& b)
{
    // Children are compared in depth. The index takes part, so equal entries at different places
    // in a menu differ; the column and the search state do not.
    return a.label_ == b.label_ && a.disabled_ == b.disabled_ && a.active_ == b.active_ && a.id_ == b.id_
           && a.index_ == b.index_ && a.children_ == b.children_;
}

// ---- PopupMenuItemButton ----

void PopupMenuItemButton::Arrow::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    Paint paint;
    paint.setAntiAlias(true);
    paint.setColor(getStyle<styles::TextColor>());
    Path triangle;
    triangle.moveTo(0, 0).lineTo(8, 0).lineTo(4, 5).close();
    canvas.drawPath(triangle, paint);
}

PopupMenuItemButton::PopupMenuItemButton()
    : row_(std::make_shared<HListContainer>()), icon_(std::make_shared<VectorDrawing>()),
      label_(std::make_shared<Label>()), arrow_(std::make_shared<Arrow>())
{
    setHorizontalAlignment(Stretch);
    setStyle<styles::MouseCursor>(MouseCursor::getSystemCursor(SystemMouseCursor::PointingHand));

    row_->setMargins(0, 0, 0, 0);
    row_->setPadding(3, 6, 3, 6);
    row_->setSpacing(5);
    row_->setMouseChildren(false);
    addChild(row_);

    icon_->setScale(0.5f);
    icon_->setOverrideColor(true);
    icon_->setVerticalAlignment(Center);
    icon_->setMarginTop(1);
    icon_->setVisibility(Gone);
    row_->addChild(icon_);

    label_->setHorizontalAlignment(Start);
    label_->setVerticalAlignment(Center);
    setFixedWidthMode(false);
    row_->addChild(label_);

    arrow_->setMarginRight(0);
    arrow_->setVisibility(Gone);
    arrow_->setVerticalAlignment(Center);
    arrow_->setFixedSize(8, 8);
    arrow_->setMouseEnabled(false);
    // The triangle is drawn pointing down. The quarter turn makes it point right but moves it
    // above the origin, and the shift by 7 brings it back: its corners land at (0, 7), (0, -1) and
    // (5, 3).
    arrow_->setTransform(Matrix::makeTranslate(0, 7) * Matrix::makeRotate(-90));
    row_->addChild(arrow_);

    auto self = tracker();
    clickHandler_.acceptChildTargets = true;
    clickHandler_.attach(row_);
    clickHandler_.onClick.connect(self, [this](UIComponent&, MouseEvent& e) {
        auto keep = tracker(); // a choice removes the menu and its rows
        onClicked.emit(*this, e);
    });
    clickHandler_.onHoverChanged.connect(self, [this](UIComponent&, MouseEvent&) { onHoverChange(); });
}

// The row keeps its own copy of the item, so a change to the menu's items shows only once it is
// set here again, as reapplyItems does after a search.
void PopupMenuItemButton::setItem(const PopupMenuItem& item)
{
    item_ = item;
    if (!item_.icon().empty()) {
        icon_->setVisibility(Visible);
        icon_->load(Resource::get(L"icons/" + item_.icon() + L".vec")->bytes);
    } else {
        icon_->setVisibility(Gone);
    }
    // Each search keystroke sends every row through here, so the label is left alone when its text
    // is the same.
    if (label_->text() != item_.label())
        label_->setText(item_.label());
    // An active item has no text colour of its own and takes the row's, which updateAppearance
    // changes with the highlight. Inactive items and headings keep the passive colour, highlighted
    // or not.
    if (item_.active() && !item_.separator())
        label_->clearStyle<styles::TextColor>();
    else
        label_->setStyle<styles::TextColor>(getStyle<styles::PassiveColor>());
    label_->setStyle<styles::TextItalic>(item_.separator());
    // The icon does not follow the text colour by itself, so it is set after the label's style has
    // been settled.
    icon_->setColor(label_->getStyle<styles::TextColor>());
    arrow_->setVisibility(item_.children().empty() ? Gone : Visible);

    // Inert rows get no mouse events, so they can be neither hovered nor clicked. Separators are
    // inert too but are not drawn as disabled.
    const bool inert = item_.disabled() || item_.filteredOut() || item_.separator();
    setMouseEnabled(!inert);
    setMouseChildren(!inert);
    if (inert && !item_.separator()) {
        row_->setLayerPaint(popupMenuDisabledPaint(*this));
        arrow_->setLayerPaint(popupMenuDisabledPaint(*this));
    } else {
        row_->clearLayerPaint();
        arrow_->clearLayerPaint();
    }
    redraw();
}

// In a menu of fixed width the label fills the row and cuts long text with an ellipsis; otherwise
// it takes its size from the text, and the row's width follows from it.
void PopupMenuItemButton::setFixedWidthMode(bool fixed)
{
    if (fixed) {
        label_->setTextAlignment(Label::Left);
        label_->setWrapMode(Label::Ellipsis);
        label_->setHorizontalAlignment(Stretch);
        label_->clearFixedWidth();
    } else {
        label_->setTextAlignment(Label::SizeToText);
        label_->setHorizontalAlignment(Start);
    }
}

// The highlight swaps colours: the background becomes the active colour and the text takes the
// control background's. The icon comes last because it reads the colour the label ends up with.
void PopupMenuItemButton::updateAppearance()
{
    if (highlighted_) {
        setBackgroundColor(getStyle<styles::ActiveColor>());
        setStyle<styles::TextColor>(getStyle<styles::ControlBackgroundColor>());
    } else {
        setBackgroundColor(getStyle<styles::ControlBackgroundColor>());
        clearStyle<styles::TextColor>();
    }
    icon_->setColor(label_->getStyle<styles::TextColor>());
}

void PopupMenuItemButton::onHoverChange()
{
    // The time restarts on entering and on leaving, so separate short visits never add up to a
    // hold.
    hoverTime_ = 0;
    if (clickHandler_.isHovered()) {
        // A listener may remove this row, which is still used below.
        auto keep = tracker();
        onHovered.emit(*this);
        requestUpdate();
    }
    updateAppearance();
}

void PopupMenuItemButton::update()
{
    UIComponent::update();
    if (!clickHandler_.isHovered())
        return;
    auto attached = ui();
    const float before = hoverTime_;
    hoverTime_ += attached ? attached->tickDelta() : 0.0f;
    // Tests for the tick that crosses the limit, so the hold is reported once per visit. A tick
    // from 0.20 to 0.30 s emits; the next, from 0.30 to 0.40, does not.
    if (before <= popupMenuHoverHoldSeconds && hoverTime_ > popupMenuHoverHoldSeconds) {
        auto keep = tracker();
        onHoverHeld.emit(*this);
    }
    // Each update asks for the next one while the pointer stays; leaving the row ends the chain.
    requestUpdate();
}

void PopupMenuItemButton::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    // A separator without a label is a rule across the row. One with a label is a heading, drawn
    // by the label in italics.
    if (!item_.separator() || !item_.label().empty())
        return;
    Paint paint;
    paint.setStyle(Paint::Style::Stroke);
    paint.setStrokeWidth(1);
    paint.setAntiAlias(false);
    paint.setColor(getStyle<styles::TextColor>());
    const float y = size().height / 2;
    canvas.drawLine(5, y, size().width - 5, y, paint);
}

void PopupMenuItemButton::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (stylesDirty(flags))
        updateAppearance();
    if (flags.contains(&indent_))
        row_->setPaddingLeft(indent_ ? 16 : 6);
}

// ---- PopupMenu ----

PopupMenu::PopupMenu()
    : body_(std::make_shared<VListContainer>()), searchRow_(std::make_shared<HListContainer>()),
      searchFrame_(std::make_shared<HListContainer>()),
      searchIcon_(std::make_shared<VectorDrawing>(std::string_view(Resource::get(L"icons/zoom.vec")->bytes))),
      searchField_(std::make_shared<EditBox>()), line_(std::make_shared<UIComponent>()),
      verticalScroller_(std::make_shared<Scroller>(1)), scroller_(std::make_shared<Scroller>(0)),
      grid_(std::make_shared<PopupMenuColumnGrid>())
{
    setShadowSize(6);
    setRenderMargin(3);
    setPadding(1);
    setFocusable(true);

    body_->setSpacing(0);
    body_->setHorizontalAlignment(Stretch);
    addChild(body_);

    searchRow_->setPadding(4);
    searchRow_->setSpacing(5);
    searchRow_->setHorizontalAlignment(Stretch);
    body_->addChild(searchRow_);
    searchFrame_->setFixedWidth(200);
    searchFrame_->setBackgroundColor(themePalette().panel_background);
    searchFrame_->setCornerRadius(40);
    searchFrame_->setSpacing(2);
    searchRow_->addChild(searchFrame_);
    searchIcon_->setScale(0.8f);
    searchIcon_->setOverrideColor(true);
    searchIcon_->setVerticalAlignment(Center);
    searchIcon_->setMarginLeft(6);
    searchIcon_->setMarginTop(2);
    searchFrame_->addChild(searchIcon_);
    searchField_->setMultiLine(false);
    searchField_->setMarginsHorizontal(6, 6);
    searchField_->setVerticalAlignment(Center);
    searchField_->setBackgroundColor(0);
    searchField_->setStyle<styles::TextColor>(themePalette().selection_foreground);
    searchField_->setSelectAllOnFocus(true);
    // These keys are left to the menu, so onKeyDown can move the highlight, choose or cancel while
    // the search field keeps the focus.
    searchField_->setPassKeys(EditBox::PassEnter | EditBox::PassEscape | EditBox::PassUpDown
                              | EditBox::PassLeftRight);
    searchFrame_->addChild(searchField_);

    line_->setHorizontalAlignment(Stretch);
    line_->setFixedHeight(1);
    body_->addChild(line_);

    // Up and down scrolling holds the left and right scroller, so a menu larger than its
    // parent either way stays inside it.
    verticalScroller_->setHorizontalAlignment(Stretch);
    verticalScroller_->setFitWidthToContent(true);
    verticalScroller_->setFitHeightToContent(true);
    // Both scrollers ignore the wheel because onWheel decides for the whole menu which of them
    // moves.
    verticalScroller_->setWheelEnabled(false);
    body_->addChild(verticalScroller_);
    scroller_->setFitWidthToContent(true);
    scroller_->setWheelEnabled(false);
    verticalScroller_->content()->addChild(scroller_);
    grid_->setPadding(1, 0, 1, 0);
    scroller_->content()->addChild(grid_);

    auto self = tracker();
    searchField_->onTextChanged.connect(self, [this](EditBox&) { runSearch(); });
    keyEventSlot(KeyEvent::KeyDown, EventPhase::Bubble).then(self, this, &PopupMenu::onKeyDown);
    mouseEventSlot(MouseEvent::Wheel, EventPhase::Bubble).then(self, this, &PopupMenu::onWheel);
    onDetaching().connect(self, [this](UIComponent&, std::shared_ptr<UI>) { onDetachingFromTree(); });
    onAttached().connect(self, [this](UIComponent&, std::shared_ptr<UI>) {
        // A parent that changes size changes the room the menu has.
        if (auto p = parent()) {
            // Disconnecting first keeps a menu that is attached to the same parent again from
            // being connected twice.
            p->onResized().disconnect(parentToken_);
            p->onResized().connect(parentToken_, [this] { invalidate(DirtyFlags::layout); });
        }
    });
}

PopupMenu::~PopupMenu() = default;

// The rows are rebuilt first, so that clearing the highlight acts on the new buttons. Clearing the
// current item also closes a submenu that belonged to the old items.
void PopupMenu::setItems(const std::vector<PopupMenuItem>& items)
{
    if (&items != &items_)
        items_ = items;
    layoutItems();
    setHighlightedItem(-1);
    setCurrentItem(-1);
}

// Only records the title; it is shown when layoutItems next builds the columns, so set titles
// before setItems. An empty text removes a title.
void PopupMenu::setColumnTitle(int32_t column, const std::wstring& text)
{
    if (text.empty())
        columnTitles_.erase(column);
    else
        columnTitles_[column] = text;
}

// Rebuilds everything derived from items_: each item's column and index, the row buttons and
// columns_. buttons_ stays in item order whatever the column, so buttons_[i] shows items_[i];
// columns_ lists item indices by column for the arrow keys.
void PopupMenu::layoutItems()
{
    const int32_t n = int32_t(items_.size());
    int32_t columnCount = 1;
    if (multiColumn_) {
        columnCount = n / popupMenuRowsPerColumn + 1;
        // This is n / columnCount rounded up, because n / popupMenuRowsPerColumn equals
        // columnCount - 1. For 32 items there are 3 columns and (32 + 2) / 3 = 11 rows, giving
        // columns of 11, 11 and 10. No item can land beyond the last column.
        const int32_t rows = (n + n / popupMenuRowsPerColumn) / columnCount;
        for (int32_t i = 0; i < n; ++i)
            items_[size_t(i)].setColumn(i / rows);
    } else {
        for (auto& item : items_) {
            // Clients give columns; a negative one would index nothing.
            item.setColumn(std::max(item.column(), 0));
            columnCount = std::max(columnCount, item.column() + 1);
        }
    }

    grid_->removeAllChildren();
    buttons_.clear();
    columns_.assign(size_t(columnCount), {});
    std::vector<std::shared_ptr<VListContainer>> containers;
    for (int32_t c = 0; c < columnCount; ++c) {
        auto column = std::make_shared<VListContainer>();
        column->setHorizontalAlignment(Stretch);
        // Once one column has a title, every column gets a title label, empty where none was set,
        // so that all of them start with the same kind of child.
        if (!columnTitles_.empty()) {
            auto title = std::make_shared<Label>();
            title->setPadding(3, 6, 3, 6);
            title->setStyle<styles::TextItalic>(true);
            title->setStyle<styles::TextColor>(themePalette().passive);
            auto found = columnTitles_.find(c);
            title->setText(found != columnTitles_.end() ? found->second : std::wstring());
            column->addChild(title);
        }
        grid_->addChild(column);
        containers.push_back(column);
    }

    auto self = tracker();
    for (int32_t i = 0; i < n; ++i) {
        PopupMenuItem& item = items_[size_t(i)];
        columns_[size_t(item.column())].push_back(i);
        // The index must be set before the button copies the item, since setHighlightedItem finds
        // the row by the copy's index.
        item.setIndex(i);
        auto button = std::make_shared<PopupMenuItemButton>();
        button->setItem(item);
        button->setHorizontalAlignment(Stretch);
        button->onHovered.connect(self, [this, i](PopupMenuItemButton&) { setHighlightedItem(i); });
        button->onHoverHeld.connect(self, [this, i](PopupMenuItemButton&) { setCurrentItem(i); });
        button->onClicked.connect(self, [this, i](PopupMenuItemButton&, MouseEvent&) { onRowClicked(i); });
        button->setIndent(indent_);
        button->setHighlighted(i == highlightedItem_);
        button->updateAppearance();
        buttons_.push_back(button);
        containers[size_t(item.column())]->addChild(button);
    }
}

void PopupMenu::takeFocus()
{
    auto attached = ui();
    if (!attached)
        return;
    auto focused = attached->focused();
    // Focus already inside the menu stays where it is; otherwise a highlight set during a search
    // would take the keyboard from the search field.
    if (focused && focused.get() != this && focused->isDescendantOf(this, false))
        return;
    focus();
}

// The highlight is the row the pointer or the arrow keys are on; the current item, set apart from
// it, is the one reported to listeners and whose submenu opens. An index out of range clears the
// highlight. Setting it also takes the focus, which is how the keyboard moves between a menu and
// its submenu.
void PopupMenu::setHighlightedItem(int32_t index)
{
    takeFocus();
    highlightedItem_ = index >= 0 && index < int32_t(items_.size()) ? index : -1;
    for (const auto& button : buttons_) {
        button->setHighlighted(button->item().index() == highlightedItem_);
        button->updateAppearance();
    }
    showInView(highlightedItem_);
}

void PopupMenu::showInView(int32_t index)
{
    if (index < 0 || index >= int32_t(buttons_.size()))
        return;
    // The scrollers are nested, one for each axis, so both have to bring the row into view.
    verticalScroller_->ensureComponentVisible(buttons_[size_t(index)], false);
    scroller_->ensureComponentVisible(buttons_[size_t(index)], false);
}

// Makes an item current: closes the submenu of another row, opens this one's if it has children,
// then reports the change. An index out of range closes the submenu and clears both highlight and
// current item without reporting anything.
void PopupMenu::setCurrentItem(int32_t index)
{
    auto keep = tracker();
    takeFocus();
    if (index < 0 || index >= int32_t(items_.size())) {
        closeSubmenu();
        setHighlightedItem(-1);
        currentItem_ = -1;
        return;
    }
    setHighlightedItem(index);
    const PopupMenuItem& item = items_[size_t(index)];
    if (item.children().empty()) {
        closeSubmenu();
    } else {
        if (openSubmenu_ && currentItem_ != index)
            closeSubmenu();
        // The submenu becomes a child of this menu's parent, so it is not cut to this menu's area.
        // A menu without a parent opens none.
        auto p = parent();
        if (!openSubmenu_ && p) {
            auto submenu = std::make_shared<PopupMenu>();
            const auto& button = buttons_[size_t(index)];
            // The submenu overlaps the row by 3 at its right edge and starts 2 above it, in the
            // parent's coordinates. A row 100 wide at (10, 40) in an unscaled parent puts it at
            // (107, 38).
            const Point at = p->windowToLocal(button->localToWindow({button->size().width - 3, -2}));
            submenu->setMarginsLeftTop(at.x, at.y);
            // As a sibling the submenu inherits nothing from this menu, so the styles are copied.
            submenu->setStyles(styles());
            submenu->items_ = item.children();
            submenu->layoutItems();
            // These calls come before the submenu is added: it has no UI yet, so takeFocus does
            // nothing and the keyboard stays with this menu.
            submenu->setHighlightedItem(-1);
            submenu->setCurrentItem(-1);
            auto self = tracker();
            // Cancellation has a token of its own so that closeSubmenu can drop just this
            // connection before it removes the submenu.
            submenuCancelToken_ = std::make_shared<int>(0);
            submenu->onBack.connect(self, [this](PopupMenu&) {
                closeSubmenu();
                focus();
            });
            submenu->onCancelled.connect(submenuCancelToken_, [this](PopupMenu&) {
                if (closed_)
                    return;
                auto hold = tracker();
                closed_ = true;
                closeSubmenu();
                onCancelled.emit(*this);
                removeFromParent();
            });
            // The submenu closes itself after this handler. Each level emits the choice as its
            // own, so a listener on the outermost menu hears of choices made at any depth.
            submenu->onItemChosen.connect(self, [this](PopupMenu&, const PopupMenuItem& chosen) {
                auto hold = tracker();
                closed_ = true;
                onItemChosen.emit(*this, chosen);
                removeFromParent();
            });
            submenu->onCurrentItemChanged.connect(self, [this](PopupMenu&, const PopupMenuItem& changed) {
                onCurrentItemChanged.emit(*this, changed);
            });
            submenu->setIndent(indent_);
            openSubmenu_ = submenu;
            p->addChild(submenu);
        }
    }
    // Only a change is reported. Opening the same row's submenu again, after Left has closed it,
    // emits nothing.
    if (index != currentItem_) {
        currentItem_ = index;
        const PopupMenuItem changed = items_[size_t(index)]; // a listener may replace the items
        onCurrentItemChanged.emit(*this, changed);
    }
}

void PopupMenu::closeSubmenu()
{
    if (!openSubmenu_)
        return;
    // The member is emptied before the submenu is removed, so a call that comes back here during
    // the removal finds nothing to close.
    std::shared_ptr<PopupMenu> submenu = std::move(openSubmenu_);
    openSubmenu_.reset();
    // Removing it is no cancellation of this menu.
    submenuCancelToken_.reset();
    submenu->closeSubmenu();
    submenu->removeFromParent();
}

void PopupMenu::onRowClicked(int32_t index)
{
    if (index < 0 || index >= int32_t(items_.size()))
        return;
    // A row with children opens its submenu and is not itself a choice.
    if (!items_[size_t(index)].children().empty()) {
        setCurrentItem(index);
        return;
    }
    choose(buttons_[size_t(index)]->item());
}

void PopupMenu::choose(const PopupMenuItem& item)
{
    if (closed_)
        return;
    auto keep = tracker();
    const PopupMenuItem chosen = item; // the rows go with the menu
    closed_ = true;
    onItemChosen.emit(*this, chosen);
    removeFromParent();
}

void PopupMenu::cancel()
{
    if (closed_)
        return;
    auto keep = tracker();
    closed_ = true;
    onCancelled.emit(*this);
    removeFromParent();
}

// Reached when the menu is taken out of the tree by something other than its own closing, for
// example by its parent going away. That counts as a cancellation; no removeFromParent is needed,
// as the removal is under way.
void PopupMenu::onDetachingFromTree()
{
    if (closed_)
        return;
    auto keep = tracker();
    closed_ = true;
    closeSubmenu();
    onCancelled.emit(*this);
}

// Return enters a submenu or chooses, Escape cancels, and the arrows move the highlight over
// selectable rows. Other keys are not stopped and go on to the parents.
void PopupMenu::onKeyDown(KeyEvent& event)
{
    auto keep = tracker();
    const int32_t key = event.keyCode();
    if (key == KeyCodes::Return) {
        event.stopPropagation();
        if (highlightedItem_ < 0)
            return;
        const PopupMenuItem& item = items_[size_t(highlightedItem_)];
        // A search may leave the highlight on a heading, a disabled or a dimmed row: none
        // of them is a choice.
        if (!item.selectable())
            return;
        if (!item.children().empty()) {
            setCurrentItem(highlightedItem_);
            enterSubmenu();
        } else {
            choose(item);
        }
        return;
    }
    if (key == KeyCodes::Escape) {
        event.stopPropagation();
        // Cancelling a submenu cancels the menus it was opened from as well, whereas Left goes
        // back just one level.
        cancel();
        return;
    }
    if (columns_.empty())
        return;
    if (key != KeyCodes::Left && key != KeyCodes::Right && key != KeyCodes::Up && key != KeyCodes::Down)
        return;
    event.stopPropagation();

    int32_t column = 0, position = 0;
    if (highlightedItem_ >= 0)
        for (size_t c = 0; c < columns_.size(); ++c)
            for (size_t p = 0; p < columns_[c].size(); ++p)
                if (columns_[c][p] == highlightedItem_) {
                    column = int32_t(c);
                    position = int32_t(p);
                }

    struct Spot
    {
        int32_t column = -1;
        int32_t position = -1;
    };
    auto selectableAt = [this](int32_t c, int32_t p) {
        return items_[size_t(columns_[size_t(c)][size_t(p)])].selectable();
    };
    // Searches upward from p, first brought down to the column's last row, as columns can differ
    // in length. A negative p finds nothing, which Up relies on at the top of a column.
    auto backFrom = [&](int32_t c, int32_t p) {
        const int32_t length = int32_t(columns_[size_t(c)].size());
        for (int32_t q = std::min(p, length - 1); q >= 0; --q)
            if (selectableAt(c, q))
                return Spot{c, q};
        return Spot{};
    };
    // Searches downward from p. A p past the end finds nothing, which sends Down on to the next
    // column.
    auto forwardFrom = [&](int32_t c, int32_t p) {
        const int32_t length = int32_t(columns_[size_t(c)].size());
        for (int32_t q = std::max(p, 0); q < length; ++q)
            if (selectableAt(c, q))
                return Spot{c, q};
        return Spot{};
    };
    auto hasSelectable = [&](int32_t c) { return forwardFrom(c, 0).column >= 0; };
    auto previousColumn = [&](int32_t c) {
        for (int32_t k = c - 1; k >= 0; --k)
            if (hasSelectable(k))
                return k;
        return -1;
    };
    auto nextColumn = [&](int32_t c) {
        for (int32_t k = c + 1; k < int32_t(columns_.size()); ++k)
            if (hasSelectable(k))
                return k;
        return -1;
    };

    Spot target;
    switch (key) {
    case KeyCodes::Left: {
        const int32_t c = previousColumn(column);
        // With no selectable column further left, Left leaves the menu: the menu that opened this
        // one closes it and takes the focus back.
        if (c < 0) {
            if (!closed_)
                onBack.emit(*this);
            return;
        }
        // Keeps the position where it can. From position 7 into a column of 5 rows the search
        // starts at 4 and goes up; only when nothing above is selectable does it look further
        // down.
        target = backFrom(c, position);
        if (target.column < 0)
            target = forwardFrom(c, position);
        break;
    }
    case KeyCodes::Right: {
        // A submenu has precedence over the next column: the highlighted row is made current,
        // which opens its submenu if it has one, and the keyboard then moves there.
        setCurrentItem(highlightedItem_);
        if (enterSubmenu())
            return;
        const int32_t c = nextColumn(column);
        if (c < 0)
            return;
        target = forwardFrom(c, position);
        if (target.column < 0)
            target = backFrom(c, position);
        break;
    }
    case KeyCodes::Up:
        target = backFrom(column, position - 1);
        if (target.column < 0)
            if (const int32_t c = previousColumn(column); c >= 0)
                target = backFrom(c, int32_t(columns_[size_t(c)].size()) - 1);
        break;
    default: // Down
        target = forwardFrom(column, position + 1);
        if (target.column < 0)
            if (const int32_t c = nextColumn(column); c >= 0)
                target = forwardFrom(c, 0);
        break;
    }
    if (target.column < 0 || (target.column == column && target.position == position))
        return;
    const int32_t index = columns_[size_t(target.column)][size_t(target.position)];
    setHighlightedItem(index);
    closeSubmenu();
    // A row with children is only highlighted, so moving past it with the arrows opens no submenu;
    // Right or Return does that.
    if (items_[size_t(index)].children().empty())
        setCurrentItem(index);
}

// Returns whether a submenu was open to enter, so that Right knows whether to go on to the next
// column.
bool PopupMenu::enterSubmenu()
{
    auto submenu = openSubmenu_;
    if (!submenu)
        return false;
    // Highlighting takes the keyboard into the submenu.
    submenu->setHighlightedItem(0);
    // A first row with children is not made current, since that would open a further submenu at
    // once.
    if (!submenu->items_.empty() && submenu->items_[0].children().empty())
        submenu->setCurrentItem(0);
    return true;
}

void PopupMenu::onWheel(MouseEvent& event)
{
    for (const auto& s : {verticalScroller_, scroller_}) {
        const bool vertical = s->isVertical();
        const float content = vertical ? s->content()->size().height : s->content()->size().width;
        const float viewport = vertical ? s->size().height : s->size().width;
        // Half a unit of slack keeps rounding from counting as overflow: content of 300.3 in a
        // viewport of 300 does not scroll. Up and down scrolling is tried first, and only one
        // scroller moves per event. When all fits, the event goes on to the parents.
        if (content > viewport + 0.5f) {
            s->scrollTo(true, s->targetOffset() + event.delta().y * s->wheelStep);
            event.stopPropagation();
            return;
        }
    }
}

void PopupMenu::runSearch()
{
    closeSubmenu();
    const std::wstring query = toLower(searchField_->text());
    int32_t best = -1;
    int32_t bestScore = 0;
    for (auto& item : items_) {
        if (query.empty()) {
            item.setFilteredOut(false);
            continue;
        }
        const std::wstring label = toLower(item.label());
        const size_t at = label.find(query);
        int32_t score = 0;
        // A match at the start of the label gives 3, one after a space 2, one inside a word 1. For
        // "ba", "Bass" gets 3, "Sub bass" 2 and "Cuba" 1. The 4 added for active items puts any
        // active match above every inactive one.
        if (at != std::wstring::npos)
            score = at == 0 ? 3 : std::iswspace(label[at - 1]) ? 2 : 1;
        if (item.active())
            score += 4;
        // Only a match counts; the active bonus alone is no match.
        if (at == std::wstring::npos)
            score = 0;
        item.setFilteredOut(score == 0);
        // Headings and disabled rows match for display but are never the one taken.
        if (score > bestScore && !item.disabled() && !item.separator()) {
            best = item.index();
            bestScore = score;
        }
    }
    // Without a match, or with an empty query, the highlight stays where it was.
    if (best >= 0)
        setHighlightedItem(best);
    reapplyItems();
}

void PopupMenu::reapplyItems()
{
    for (size_t i = 0; i < buttons_.size() && i < items_.size(); ++i) {
        buttons_[i]->setItem(items_[i]);
        buttons_[i]->setIndent(indent_);
    }
}

void PopupMenu::updateSizeLimits()
{
    auto p = parent();
    if (!p)
        return;
    // Fixed-width menus and search rows wider than the rows: the rows fill the width.
    float fill = 0;
    // A negative fixed width means that none is set.
    if (fixedSize().width >= 0)
        fill = fixedSize().width - padding().left - padding().right;
    if (searchable_)
        fill = std::max(fill, searchRow_->preferredSize(true).width);
    grid_->setMinWidth(fill);
    // A parent that takes its size from its content (the root of a popup window of its
    // own, kept on the screen by its window) gives no limit on that axis.
    constexpr float unlimited = std::numeric_limits<float>::max();
    const bool widthGiven = p->fixedSize().width >= 0 || p->horizontalAlignment() == Stretch;
    const bool heightGiven = p->fixedSize().height >= 0 || p->verticalAlignment() == Stretch;
    // The 2 is the menu's padding of 1 on either side. The clamp keeps a very small parent from
    // giving a negative limit.
    const float width = widthGiven ? std::max(p->size().width - 2, 0.0f) : unlimited;
    scroller_->setMaxWidth(width);
    verticalScroller_->setMaxWidth(width);
    // The search row and the line stay; the rows scroll below them.
    float above = padding().top + padding().bottom;
    if (searchable_)
        above += searchRow_->size().height + line_->size().height;
    verticalScroller_->setMaxHeight(heightGiven ? std::max(p->size().height - above, 0.0f) : unlimited);
}

void PopupMenu::layout()
{
    // The limits depend on the parent's size and the search row's height, which can change after
    // the last commit, so they are worked out again before the children are placed.
    updateSizeLimits();
    UIComponent::layout();
}

void PopupMenu::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&searchable_)) {
        searchRow_->setVisibility(searchable_ ? Visible : Gone);
        line_->setVisibility(searchable_ ? Visible : Gone);
        // The search row has just been made visible above, so the field is shown by the time it
        // takes the focus.
        if (searchable_ && focusSearch_)
            searchField_->focus();
    }
    if (flags.contains(&indent_)) {
        searchRow_->setPaddingLeft(indent_ ? 15 : 5);
        reapplyItems();
    }
    if (stylesDirty(flags)) {
        searchIcon_->setColor(getStyle<styles::TextColor>());
        setBackgroundColor(getStyle<styles::ControlBackgroundColor>());
        setBorderColor(getStyle<styles::PassiveColor>());
        line_->setBackgroundColor(getStyle<styles::PassiveColor>());
    }
    // This comes before the step below because new rows start in the mode that sizes to the text
    // and must still be switched when the width is fixed.
    if (flags.contains(&multiColumn_))
        layoutItems();
    if (flags.contains(DirtyFlags::layout))
        for (const auto& button : buttons_)
            button->setFixedWidthMode(fixedSize().width >= 0);
    updateSizeLimits();
}

} // namespace corvid
