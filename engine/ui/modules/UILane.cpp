/*
 * Shows a model's items in a row or column with add icons among them, and lets an item be dragged
 * to a new place, into another lane with the same tag, or duplicated. Model signals only mark
 * dirty keys; commitProperties then rebuilds the containers or refreshes their states. A drag runs
 * through beginItemDrag, onItemDrag and onItemDragEnd of the source lane, which holds the floating
 * copy and asks the lane under the pointer to show a suggestion and take the drop. Items are
 * matched by address, and a drop changes the model, not the lane's own list.
 */
#include "engine/ui/modules/UILane.h"

#include "engine/ui/modulation/ModulationEvents.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"

#include <string>
#include <unordered_map>

namespace corvid {

namespace {

// Arguments for isModifierDown. The first, while held, reveals the add icon at the pointer's
// insertion place; the second turns a drag into a duplication.
constexpr int laneCommandKey = 1;
constexpr int laneOptionKey = 2;

} // namespace

void UILaneContainer::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (!flags.contains(&dimmed_))
        return;
    if (dimmed_) {
        // The alpha sits on the layer, so the container and its content fade as one picture, to
        // about half (128 of 255).
        Paint layer;
        layer.setAlpha(128);
        setLayerPaint(layer);
    } else {
        clearLayerPaint();
    }
}

UILaneAddIcon::UILaneAddIcon()
{
    clickHandler.attach(tracker());
}

UILaneAddIcon::~UILaneAddIcon()
{
    clickHandler.detach();
}

SuggestionMarker::SuggestionMarker() : dash_(DashEffect::make({7.92f, 3.96f}, 2.5f))
{
    setCacheRendering(true);
}

void paintLaneDashedTile(Canvas& canvas, const Rect& rect, const UIComponent& source,
                         const std::shared_ptr<const DashEffect>& dash)
{
    Paint fill(source.getStyle<styles::PanelBackgroundColor>());
    // Two thirds of the style's own alpha, so a translucent panel colour stays proportionally
    // lighter: 255 becomes 170.
    fill.setAlphaf(fill.alpha() / 255.0f * 0.6666667f);
    fill.setAntiAlias(true);
    canvas.drawRoundRect(rect, 3, 3, fill);
    Paint stroke(source.getStyle<styles::MainBackgroundColor>());
    stroke.setStyle(Paint::Style::Stroke);
    stroke.setStrokeWidth(2);
    stroke.setAntiAlias(true);
    stroke.setDash(dash);
    canvas.drawRoundRect(rect, 3, 3, stroke);
}

void SuggestionMarker::paint(Canvas& canvas)
{
    // The 2-unit stroke is centred on the rectangle's edge and reaches 1 unit outward, so the
    // inset of 1 at the sides keeps it within the marker's bounds.
    paintLaneDashedTile(canvas, Rect{1, 3, size().width - 1, size().height - 3}, *this, dash_);
}

UILane::UILane(int32_t orientation) : orientation_(orientation)
{
    marker_ = std::make_shared<SuggestionMarker>();
    marker_->setMouseEnabled(false);
    marker_->setMouseChildren(false);
    marker_->setVisibility(Gone);
    marker_->setHorizontalAlignment(isColumn() ? Stretch : Start);
    marker_->setVerticalAlignment(isColumn() ? Start : Stretch);
    addChild(marker_);

    list_ = std::make_shared<ListContainer>(orientation);
    list_->setSpacing(0);
    list_->setMouseEnabled(true);
    list_->setPadding(3);
    if (isColumn())
        list_->setHorizontalAlignment(Stretch);
    else
        list_->setVerticalAlignment(Stretch);
    addChild(list_);

    // Extends the hit area far past the right and bottom edges, so the empty space after the last
    // item still belongs to the lane.
    setHitRect(Rect{0, 0, 1e9f, 1e9f});
    setMetaModeFiltered(false);
    hoverHandler_.attach(tracker());
    // No button is listed here: beginItemDrag starts the drag through this handler when the model
    // asks for one.
    dragHandler_.acceptedButtons.clear();
    dragHandler_.attach(tracker());
    dragHandler_.onDrag.connect(tracker(), [this](DragHandler&, MouseEvent& e) { onItemDrag(e); });
    dragHandler_.onDragEnd.connect(tracker(), [this](DragHandler&, MouseEvent& e) { onItemDragEnd(e); });
    onAttached().connect(tracker(), [this](UIComponent&, std::shared_ptr<UI> ui) { connectUI(ui); });
    onDetached().connect(tracker(), [this](UIComponent&, std::shared_ptr<UI> ui) { disconnectUI(ui); });
    mouseEventSlot(MouseEvent::Move, EventPhase::Bubble).connect(tracker(), [this] { updateAddIconVisibility(); });
    hoverHandler_.onHoverChanged.connect(tracker(), [this] {
        updateAddIconVisibility();
        updateAddIconOpacity();
    });
    // Announcements and their updates pass on to the editor untouched.
    eventSlot<ModulationAreaEvent>().connect(tracker(), [this](ModulationAreaEvent& e) {
        if (answersModulationAreaQuery_ && e.kind == ModulationAreaEvent::RequestPopup)
            e.popupParent = tracker();
    });
}

UILane::~UILane()
{
    dragHandler_.detach();
    hoverHandler_.detach();
}

// These connections use uiToken_ and not tracker(), so disconnectUI can drop exactly them when the
// lane leaves this UI, while the lane's other connections stay.
void UILane::connectUI(const std::shared_ptr<UI>& ui)
{
    if (!ui)
        return;
    ui->onMetaModeBegin.connect(uiToken_, [this] { updateAddIconOpacity(); });
    ui->onMetaModeEnd.connect(uiToken_, [this] { updateAddIconOpacity(); });
    ui->onModifiersChanged.connect(uiToken_, [this] { onModifiersChanged(); });
}

void UILane::disconnectUI(const std::shared_ptr<UI>& ui)
{
    if (!ui)
        return;
    ui->onMetaModeBegin.disconnect(uiToken_);
    ui->onMetaModeEnd.disconnect(uiToken_);
    ui->onModifiersChanged.disconnect(uiToken_);
}

// Items and icons are dropped before the switch, so the rebuild that follows finds no old
// containers and carries no component over to the new model. The old model's signals are
// disconnected while model_ still points to it. A null model leaves an empty lane without help
// text.
void UILane::setModel(std::shared_ptr<UILaneModel> model)
{
    list_->removeAllChildren();
    items_.clear();
    addIcons_.clear();
    setStyle<styles::DocTag>(std::wstring());
    if (model_) {
        model_->onItemDragRequested().disconnect(modelToken_);
        model_->onItemListChanged().disconnect(modelToken_);
        model_->onItemStateChanged().disconnect(modelToken_);
    }
    model_ = std::move(model);
    if (model_) {
        model_->onItemDragRequested().connect(
            modelToken_, [this](std::shared_ptr<void> item, MouseEvent& event) { beginItemDrag(item, event); });
        // Only marks the key; several changes before the next commit cost one rebuild.
        model_->onItemListChanged().connect(modelToken_, [this] { invalidate(itemListKey); });
        model_->onItemStateChanged().connect(modelToken_, [this] { invalidate(itemStateKey); });
        // A null type name becomes an empty word. A name is used in the singular and with an added
        // s: "clip" gives "Click to add new clips".
        const std::wstring word = model_->itemTypeName() ? model_->itemTypeName() : L"";
        setStyle<styles::DocTag>(L"Click to add new " + word + L"s. Hold CMD to add " + word
                                 + L"s between existing ones. Hold ALT when dragging a " + word
                                 + L" to duplicate it.");
    }
    invalidate(itemListKey);
}

void UILane::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&selectorOpen_))
        updateAddIconOpacity();
    // A rebuild ends by refreshing the item states itself, so a pending state key needs no second
    // pass.
    if (flags.contains(itemListKey)) {
        rebuild();
        return;
    }
    if (flags.contains(itemStateKey))
        refreshItemStates();
}

// Containers are kept for items that stay, so their components survive a reorder. An item gets a
// new container if it is new, if its old one holds no component, or if the model refuses to reuse
// that component. The list is then refilled from nothing, which puts kept and new containers in
// model order.
void UILane::rebuild()
{
    std::unordered_map<void*, std::shared_ptr<UILaneContainer>> old;
    for (auto& c : items_)
        old[c->item().get()] = c;
    items_.clear();
    const int count = model_ ? model_->getItemCount() : 0;
    for (int i = 0; i < count; ++i) {
        std::shared_ptr<void> item = model_->getItem(i);
        std::shared_ptr<UILaneContainer> container;
        auto found = old.find(item.get());
        if (found != old.end() && !found->second->children().empty()
            && model_->canReuseItemComponent(found->second->children().front())) {
            container = found->second;
            old.erase(found);
        } else {
            container = std::make_shared<UILaneContainer>();
            container->setItem(item);
            if (auto component = model_->createItemComponent(item, false))
                container->addChild(component);
        }
        items_.push_back(container);
    }
    // What is left in the map belongs to items that are gone or were given a new container.
    for (auto& [key, container] : old)
        container->removeFromParent();

    list_->removeAllChildren();
    addIcons_.clear();
    // An icon's index is the place a new item would take, so icon i goes before item i and the
    // last one, at count, after them all. With two items and every icon present: icon 0, item 0,
    // icon 1, item 1, icon 2.
    for (int i = 0; i < count; ++i) {
        if (model_->hasAddIcon(i))
            makeAddIcon(i, true);
        list_->addChild(items_[size_t(i)]);
    }
    if (model_ && model_->hasAddIcon(count))
        makeAddIcon(count, false);
    updateAddIconOpacity();
    updateAddIconVisibility();
    refreshItemStates();
}

void UILane::makeAddIcon(int index, bool between)
{
    auto icon = std::make_shared<UILaneAddIcon>();
    icon->setHorizontalAlignment(isColumn() ? Stretch : Start);
    icon->setVerticalAlignment(isColumn() ? Start : Stretch);
    icon->setMargins(model_->addIconMargins());
    icon->setMouseChildren(false);
    icon->index = index;
    icon->setStyle<styles::MouseCursor>(MouseCursor::getSystemCursor(SystemMouseCursor::PointingHand));
    icon->clickHandler.onClick.connect(tracker(),
                                       [this](UIComponent& c, MouseEvent& event) { onAddIconClicked(c, event); });
    icon->clickHandler.onHoverChanged.connect(tracker(), [this] { updateAddIconOpacity(); });
    if (auto content = model_->createAddIcon(between))
        icon->addChild(content);
    list_->addChild(icon);
    addIcons_.push_back(icon);
}

void UILane::refreshItemStates()
{
    if (model_)
        for (auto& c : items_)
            if (!c->children().empty())
                model_->updateItemComponent(c->children().front());
    updateDimming();
}

// The icon after the last item always shows, as do those the model wants shown; another shows only
// while the command key is held and the pointer is at its insertion place. With the selector open
// nothing changes, so the clicked icon keeps its place.
void UILane::updateAddIconVisibility()
{
    auto attached = ui();
    if (selectorOpen_ || !attached || !model_)
        return;
    int idx = -1;
    if (hoverHandler_.hovered && attached->isModifierDown(laneCommandKey)) {
        const Point p = windowToLocal(attached->mousePosition());
        idx = insertionIndexAt(p.x, p.y);
    }
    const int count = int(items_.size());
    for (auto& icon : addIcons_) {
        bool visible = icon->index >= count || model_->alwaysShowAddIcon(icon->index);
        if (icon->index == idx)
            visible = true;
        icon->setVisibility(visible ? Visible : Gone);
    }
}

// Meta mode fades every icon out. Otherwise a hovered icon goes to full opacity and the rest to
// none; with no icon hovered, all go to half while the lane is hovered and to none when it isn't.
// An open selector freezes this, and commitProperties calls it again once the selector closes.
void UILane::updateAddIconOpacity()
{
    if (selectorOpen_)
        return;
    auto attached = ui();
    if (attached && attached->metaMode()) {
        for (auto& icon : addIcons_)
            icon->fadeTo(0, false);
        return;
    }
    std::shared_ptr<UILaneAddIcon> hoveredIcon;
    for (auto& icon : addIcons_)
        if (icon->clickHandler.isHovered())
            hoveredIcon = icon;
    for (auto& icon : addIcons_) {
        float target = hoverHandler_.hovered ? 0.5f : 0.0f;
        if (hoveredIcon)
            target = icon == hoveredIcon ? 1.0f : 0.0f;
        icon->fadeTo(target, false);
    }
}

void UILane::setSelectorOpen(bool open)
{
    if (setProperty(selectorOpen_, open))
        repaint();
}

void UILane::onAddIconClicked(UIComponent& icon, MouseEvent& event)
{
    auto* addIcon = dynamic_cast<UILaneAddIcon*>(&icon);
    auto attached = ui();
    if (!addIcon || !model_ || !attached)
        return;
    // The model may return no selector; then no popup opens and the icons go on updating.
    auto popup = model_->createSelector(addIcon->index, event);
    if (!popup)
        return;
    // Connected before the popup is shown, so that its closing, however it comes about, releases
    // the icons.
    popup->onDetached().connect(tracker(), [this] { setSelectorOpen(false); });
    showPopupAt(attached->root(), popup, PopupHost::CloseOnClickOutside, 0x00000000u);
    setSelectorOpen(true);
}

// Gives the place, 0 to the item count, where an item dropped at this point would go: before the
// item under it in its first half, after it in its second. With items at 0 to 20 and 20 to 40, 8
// gives 0, 12 gives 1 and 33 gives 2. A point in a gap keeps the result of the item before it; an
// empty lane gives 0.
int UILane::insertionIndexAt(float x, float y) const
{
    const float at = isColumn() ? y : x;
    int result = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
        const auto& c = items_[i];
        const float p = isColumn() ? c->position().y : c->position().x;
        const float s = isColumn() ? c->size().height : c->size().width;
        if (at < p)
            break;
        result = at > p + s * 0.5f ? int(i) + 1 : int(i);
    }
    return result;
}

// Moves on from the pointer's place to the first one the model accepts, never backwards. If none
// accepts, the result is one past the last valid place (4 for three items), which callers must
// check before using it as an index.
int UILane::dropIndexAt(const std::shared_ptr<void>& item, float x, float y) const
{
    int idx = insertionIndexAt(x, y);
    if (item && model_)
        while (idx <= int(items_.size()) && !model_->canInsertAt(item, idx))
            ++idx;
    return idx;
}

// Climbs from the component under the point to the nearest lane with this lane's tag, passing over
// lanes with another tag. The result can be this lane itself, or empty.
std::shared_ptr<UILane> UILane::laneAt(float x, float y) const
{
    auto attached = ui();
    if (!attached)
        return {};
    for (auto c = attached->hoveredComponentAt(true, x, y); c; c = c->parent())
        if (auto lane = std::dynamic_pointer_cast<UILane>(c); lane && lane->tag == tag)
            return lane;
    return {};
}

int UILane::indexOfItem(const std::shared_ptr<void>& item) const
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->item().get() == item.get())
            return int(i);
    return -1;
}

// Does nothing unless the item is in this lane. The copy hangs on the UI root, placed by its
// margins in window coordinates, so it can leave the lane's bounds; the original stays in the list
// and is only dimmed.
void UILane::beginItemDrag(std::shared_ptr<void> item, MouseEvent& event)
{
    auto attached = ui();
    const int index = indexOfItem(item);
    if (!attached || index < 0 || !model_)
        return;
    const Point topLeft = items_[size_t(index)]->localToWindow({0, 0});
    suggestionSize_ = dragSuggestionSize;
    dragged_ = std::make_shared<UILaneContainer>();
    dragged_->setItem(item);
    if (auto copy = model_->createItemComponent(item, true))
        dragged_->addChild(copy);
    dragged_->setMarginLeft(topLeft.x);
    dragged_->setMarginTop(topLeft.y);
    dragged_->setMouseEnabled(false);
    dragged_->setMouseChildren(false);
    dragged_->setRenderMargin(6);
    attached->root()->addChild(dragged_);
    // Keeps the copy under the same spot of the pointer: a corner at (100, 50) grabbed at (110,
    // 65) gives (10, 15), so a pointer at (210, 95) puts the corner at (200, 80).
    grabOffset_ = {event.position().x - topLeft.x, event.position().y - topLeft.y};
    setDuplicate(attached->isModifierDown(laneOptionKey));
    dragHandler_.beginDrag(event, true);
    // Needed even after setDuplicate, which returns early when the flag hasn't changed.
    updateDimming();
}

void UILane::setDuplicate(bool duplicate)
{
    if (duplicate_ == duplicate)
        return;
    duplicate_ = duplicate;
    updateDimming();
}

void UILane::hideMarker()
{
    marker_->setVisibility(Gone);
    marker_->clearFixedSize();
    marker_->setMarginLeft(0);
    marker_->setMarginTop(0);
}

void UILane::clearSuggestion()
{
    hideMarker();
    for (auto& c : items_) {
        c->setMarginLeft(0);
        c->setMarginTop(0);
    }
}

void UILane::onItemDrag(MouseEvent& event)
{
    if (!dragged_)
        return;
    event.stopPropagation();
    setDuplicate(event.isModifierDown(laneOptionKey));
    const Point copyAt{event.position().x - grabOffset_.x, event.position().y - grabOffset_.y};
    dragged_->setMarginLeft(copyAt.x);
    dragged_->setMarginTop(copyAt.y);
    // Old suggestions go first, here and in the last target, so a lane the pointer has left keeps
    // no gap. The new target is remembered for the next move or the drop to clear.
    clearSuggestion();
    if (dropTarget_) {
        dropTarget_->clearSuggestion();
        dropTarget_.reset();
    }
    if (auto target = laneAt(event.position().x, event.position().y)) {
        const Point local = target->windowToLocal(copyAt);
        target->showDropSuggestion(dragged_->item(), suggestionSize_, duplicate_, local.x, local.y);
        dropTarget_ = target;
    }
}

// Runs in the lane under the pointer, which may not be the one the drag began in. It opens a gap
// by giving the item at the drop place a leading margin, and lays the marker in it.
void UILane::showDropSuggestion(const std::shared_ptr<void>& item, int32_t size, bool duplicate, float x, float y)
{
    if (!model_)
        return;
    const Insets m = model_->addIconMargins();
    // The gap holds the marker and the add icon's margins on both sides: a size of 30 with margins
    // of 2 and 2 gives 34.
    const float gap = isColumn() ? m.top + float(size) + m.bottom : m.left + float(size) + m.right;
    const Insets pad = list_->padding();
    float edge = isColumn() ? pad.top : pad.left;
    if (!items_.empty()) {
        const int idx = dropIndexAt(item, x, y);
        const int own = indexOfItem(item);
        // Moving an item to just before or just after itself changes nothing, so no gap opens: for
        // item 2 those are places 2 and 3. A duplicate is welcome there.
        const bool open = duplicate || !(own >= 0 && (own == idx - 1 || own == idx));
        for (size_t i = 0; i < items_.size(); ++i) {
            const float offset = open && int(i) == idx ? gap : 0;
            if (isColumn())
                items_[i]->setMarginTop(offset);
            else
                items_[i]->setMarginLeft(offset);
        }
        if (!open) {
            hideMarker();
            return;
        }
        // The marker starts where the item before the drop place ends; at place 0 it starts at the
        // list's padding.
        if (idx > 0 && idx - 1 < int(items_.size())) {
            const auto& before = items_[size_t(idx - 1)];
            edge = isColumn() ? before->position().y + before->size().height
                              : before->position().x + before->size().width;
        }
    }
    marker_->setVisibility(Visible);
    if (isColumn()) {
        marker_->setFixedHeight(float(size));
        marker_->setMarginLeft(pad.left + m.left);
        marker_->setMarginRight(pad.right + m.right);
        marker_->setMarginTop(m.top + edge);
    } else {
        marker_->setFixedWidth(float(size));
        marker_->setMarginTop(pad.top + m.top);
        marker_->setMarginBottom(pad.bottom + m.bottom);
        marker_->setMarginLeft(m.left + edge);
    }
}

void UILane::onItemDragEnd(MouseEvent& event)
{
    if (!dragged_)
        return;
    const int own = indexOfItem(dragged_->item());
    if (own >= 0)
        items_[size_t(own)]->setVisibility(Visible);
    if (dropTarget_) {
        dropTarget_->clearSuggestion();
        dropTarget_.reset();
    }
    // A second reference, so the copy and its item outlive the drop even if a model's signal
    // handler touches dragged_.
    auto copy = dragged_;
    if (auto target = laneAt(event.position().x, event.position().y)) {
        const Point local =
            target->windowToLocal({event.position().x - grabOffset_.x, event.position().y - grabOffset_.y});
        target->dropItem(model_, copy->item(), duplicate_, local.x, local.y);
    }
    copy->removeFromParent();
    dragged_.reset();
    updateDimming();
}

// Called on the receiving lane with the source lane's model, which is its own when the item stays
// in the lane. The index counts the items as they stand before the move, the moved one included:
// taking item 0 to just after item 1 passes 2.
void UILane::dropItem(const std::shared_ptr<UILaneModel>& source, const std::shared_ptr<void>& item, bool duplicate,
                      float x, float y)
{
    if (!model_)
        return;
    const int idx = dropIndexAt(item, x, y);
    // No accepted place from the pointer's index to the end: nothing lands.
    if (idx > int(items_.size()))
        return;
    if (duplicate) {
        model_->duplicateItem(source, item, idx);
        return;
    }
    // An item from another lane has no index here (-1), so it always goes on to moveItem.
    const int own = indexOfItem(item);
    if (own >= 0 && (own == idx - 1 || own == idx))
        return;
    model_->moveItem(source, item, idx);
}

// Dims the original only during a plain move; when duplicating it stays at full strength, as it
// will remain. With no drag under way every item is undimmed.
void UILane::updateDimming()
{
    for (auto& c : items_)
        c->setDimmed(dragged_ && c->item().get() == dragged_->item().get() && !duplicate_);
}

// Lets a key pressed or released with the pointer at rest switch between move and duplicate, and
// show or hide the icon between items.
void UILane::onModifiersChanged()
{
    if (auto attached = ui())
        setDuplicate(attached->isModifierDown(laneOptionKey));
    updateAddIconVisibility();
}

} // namespace corvid
