/*
 * Implements a drop-down whose row opens a popup list and shows the chosen entry. A click runs
 * open, which lets listeners refill the entries, builds a new menu and connects its signals. A
 * choice in the menu and a call from the program both end in select, which closes the list, asks
 * for permission, stores the entry and then announces it. popup_ refers weakly to the open menu,
 * and dropPopup cuts the menu's signals before removing it. Title, handle, icon visibility and
 * colours are applied later, in commitProperties.
 */
#include "engine/ui/modules/TipletDropDown.h"

#include "engine/gfx/Canvas.h"
#include "engine/platform/Resources.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/Label.h"

namespace corvid {

void TipletDropDownHandle::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    Paint paint;
    paint.setAntiAlias(true);
    const auto* color = styles().find<styles::TextColor>();
    paint.setColor(color ? color->value() : 0xFFFFFFFFu);
    Path triangle;
    triangle.moveTo(0, 0).lineTo(8, 0).lineTo(4, 5).close();
    canvas.drawPath(triangle, paint);
}

TipletDropDown::TipletDropDown()
    : caption_(std::make_shared<Label>()), valueLabel_(std::make_shared<Label>()),
      row_(std::make_shared<HListContainer>()), icon_(std::make_shared<VectorDrawing>()),
      handle_(std::make_shared<TipletDropDownHandle>())
{
    caption_->setMarginLeft(6);
    caption_->setMarginRight(6);
    caption_->setTextAlignment(Label::Left);

    row_->setPadding(1, 6, 0, 6);
    row_->setHorizontalAlignment(Stretch);
    row_->setMarginBottom(0);
    row_->setFixedHeight(16);
    // The icon, the text and the triangle take no pointer events of their own, so a click anywhere
    // on the row reaches the handler attached to it.
    row_->setMouseChildren(false);
    row_->setStyle<styles::MouseCursor>(MouseCursor::getSystemCursor(SystemMouseCursor::PointingHand));
    row_->setStyles(textStyles::normal);
    row_->setStyle<styles::TextCase>(1);

    icon_->setVerticalAlignment(Center);
    icon_->setVisibility(Gone);
    icon_->setScale(0.5f);
    icon_->setOverrideColor(true);
    row_->addChild(icon_);

    valueLabel_->setVerticalAlignment(Center);
    valueLabel_->setHorizontalAlignment(Stretch);
    valueLabel_->setTextAlignment(Label::Left);
    valueLabel_->setWrapMode(Label::Ellipsis);
    // Entry names come from products and the host, never markup.
    valueLabel_->setMarkup(false);
    row_->addChild(valueLabel_);

    handle_->setFixedSize(8, 8);
    handle_->setMarginTop(2);
    handle_->setVerticalAlignment(Center);
    row_->addChild(handle_);

    addChild(row_);
    auto self = tracker();
    clickHandler_.attach(row_);
    clickHandler_.onClick.connect(self, [this](UIComponent&, MouseEvent&) { open(); });
    setCacheRendering(true);
}

TipletDropDown::~TipletDropDown() = default;

void TipletDropDown::setItems(const std::vector<PopupMenuItem>& items)
{
    // items() hands out a reference to this same list, so a caller may pass it back; then only the
    // numbering is renewed.
    if (&items != &items_)
        items_ = items;
    for (size_t i = 0; i < items_.size(); ++i)
        items_[i].setIndex(int32_t(i));
}

void TipletDropDown::setSelectedItem(const PopupMenuItem& item) { select(item, ByProgram); }

void TipletDropDown::dropPopup()
{
    // The strong reference keeps the menu alive through its removal, while popup_ is already empty
    // for anyone who asks.
    auto open = popup_.lock();
    popup_.reset();
    if (!open)
        return;
    // A menu taken out of the tree cancels itself; that is no dismissal of ours.
    auto self = tracker();
    open->onItemChosen.disconnect(self);
    open->onCurrentItemChanged.disconnect(self);
    open->onCancelled.disconnect(self);
    open->removeFromParent();
}

void TipletDropDown::open()
{
    auto keep = tracker(); // a listener may drop this control
    // A click while the list is open reports the old one as dismissed, drops it and then goes on
    // to open a fresh one.
    if (!popup_.expired()) {
        onDismissed.emit(*this);
        dropPopup();
    }
    onOpening.emit(*this);
    // Tested only after onOpening, because a listener may fill the list there with setItems.
    if (items_.empty()) {
        onDismissed.emit(*this);
        return;
    }
    if (!ui())
        return;

    auto menu = std::make_shared<PopupMenu>();
    menu->setMultiColumn(multiColumn_);
    if (!popupInOwnWindow_) {
        // Starts one unit left of the row. With the default width of the control plus 2, the list
        // overhangs by one unit on each side: for a width of 100 it runs from -1 to 101.
        const Point at = row_->localToWindow(Point{-1, -4});
        menu->setMarginsLeftTop(at.x, at.y);
    }
    menu->setFixedWidth(popupWidth_ == -1 ? bounds().width() + 2 : popupWidth_);
    menu->setIndent(false);
    if (popupTakesStyles_ != 0) {
        menu->setStyles(styles());
        menu->setStyles(row_->styles());
        // The row carries the pointing hand set in the constructor, which would otherwise come
        // along with its styles.
        menu->clearStyle<styles::MouseCursor>();
    }
    menu->setItems(items_);
    menu->onItemChosen.connect(keep, [this](PopupMenu&, const PopupMenuItem& item) { select(item, ByUser); });
    menu->onCurrentItemChanged.connect(
        keep, [this](PopupMenu&, const PopupMenuItem& item) { onCurrentItemChanged.emit(*this, item); });
    menu->onCancelled.connect(keep, [this](PopupMenu&) {
        // Cleared before the signal goes out, so a listener that calls popup() or open() finds no
        // list open.
        popup_.reset();
        onDismissed.emit(*this);
    });
    menu->setShadowSize(0);
    for (const auto& [column, text] : columnTitles_)
        menu->setColumnTitle(column, text);
    // popup_ is weak, so the local menu is what keeps the object alive until it has been shown.
    popup_ = menu;

    constexpr unsigned dropDownPopupFlags = PopupHost::CloseOnClickOutside | PopupHost::CloseOnFocusLoss;
    // A window of its own goes under the row, or above it where the screen has no room below.
    if (popupInOwnWindow_)
        showPopupWindowBelow(keep, menu, dropDownPopupFlags, 0, 0, row_->bounds());
    else
        showPopupAt(ui()->root(), menu, dropDownPopupFlags, 0);
    // The list answers the keys (arrows, Enter, Escape) from the moment it opens.
    if (menu->ui())
        menu->focus();
}

void TipletDropDown::select(const PopupMenuItem& item, int32_t source)
{
    auto keep = tracker();
    const PopupMenuItem entry = item; // the list holding it may go with the popup
    // The list closes in any case, also when the same entry is chosen again or a listener vetoes
    // the change.
    dropPopup();
    // Choosing the current entry again sends neither of the two selection signals.
    if (entry == selectedItem_)
        return;
    bool allow = true;
    onSelectionChanging.emit(*this, entry, source, allow);
    // A veto leaves the stored entry, the text and the icon as they were.
    if (!allow)
        return;
    // Stored before the announcement, so a listener reading selectedItem() gets the new entry. The
    // row's text and icon are still the old ones at that moment.
    selectedItem_ = entry;
    onSelectionChanged.emit(*this, entry, source);
    redraw();
    const std::wstring text = showSelectedText_ ? entry.label() : std::wstring();
    if (valueLabel_->text() != text)
        valueLabel_->setText(text);
    if (!entry.icon().empty())
        icon_->load(Resource::get(L"icons/" + entry.icon() + L".vec")->bytes);
    else
        icon_->setDrawing(VectorImage{});
}

void TipletDropDown::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&title_) && caption_->text() != title_)
        caption_->setText(title_);
    if (flags.contains(&showTitle_) || flags.contains(&titleHeight_)) {
        const float rowHeight = row_->fixedSize().height;
        // With the default title height of 17 and the row's 16 this gives 17 + 1 + 16 = 34, and 16
        // without the title.
        setFixedHeight(showTitle_ ? titleHeight_ + 1 + rowHeight : rowHeight);
        if (showTitle_) {
            // The caption is a child only while the title shows. A change of titleHeight_ alone
            // also comes through here, so the check avoids adding it twice.
            if (!caption_->parent())
                addChild(caption_);
        } else {
            caption_->removeFromParent();
        }
    }
    if (flags.contains(&showHandle_))
        handle_->setVisibility(showHandle_ ? Visible : Gone);
    // From here on the steps run at every commit, whatever the flags say, because the colours come
    // from the row's styles and no flag for those is tested here.
    icon_->setVisibility(showIcon_ ? Visible : Gone);
    row_->setBackgroundColor(row_->getStyle<styles::ControlBackgroundColor>());
    const auto* textColor = row_->styles().find<styles::TextColor>();
    const uint32_t iconColor = textColor ? textColor->value() : 0xFFFFFFFFu;
    if (icon_->color() != iconColor)
        icon_->setColor(iconColor);
}

} // namespace corvid
