/*
 * Keeps a retained tree of elements consistent while it is edited, attached to a UI, restyled and
 * validated. Adding or removing a child goes through setParent, which on adding merges the
 * parent's style values into the child; setUI then carries the UI down the subtree. Changes are
 * recorded as keys by invalidate, which also marks the ancestors, so that validateProperties can
 * commit them later and run layout only when its key is present. Signals fire in the middle of
 * these steps and handlers may edit the tree, so walks that emit use copies of the child list.
 */
#include "engine/ui/toolkit/UIComponent.h"

#include "engine/ui/toolkit/KeptBackdrop.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"

#include <algorithm>
#include <stdexcept>

namespace corvid {

// The self reference aliases a control block of its own: made from `this` directly it
// would claim enable_shared_from_this, and owners could never hand out owning references.
UIComponent::UIComponent() : self_(std::shared_ptr<void>(nullptr, [](void*) {}), this) {}

UIComponent::~UIComponent()
{
    // Children may have other owners and outlive this component, so they are detached here and not
    // left with a UI but no parent.
    removeAllChildren();
    // Weak copies of the self reference expire now, before the fields go.
    self_.reset();
}

std::shared_ptr<UIComponent> UIComponent::tracker() const
{
    // Empty inside a constructor and expired inside the destructor; the self reference below then
    // stands in, but it keeps nothing alive.
    if (auto owned = weak_from_this().lock())
        return std::const_pointer_cast<UIComponent>(owned);
    // True once the destructor has reset self_; throwing, as shared_from_this does, spares callers
    // a null reference.
    if (!self_)
        throw std::bad_weak_ptr();
    return self_;
}

// ---- tree ----

void UIComponent::addChild(const std::shared_ptr<UIComponent>& child)
{
    insertChild(int(children_.size()), child);
}

void UIComponent::insertChild(int index, const std::shared_ptr<UIComponent>& child)
{
    if (!child)
        return;
    // Holds this component, if it has an owner, while handlers run inside setParent.
    auto self = tracker();
    // With three children, 9 becomes 3 and appends, and -1 becomes 0.
    index = std::clamp(index, 0, int(children_.size()));
    children_.insert(children_.begin() + index, child);
    child->setParent(self);
    forgetVisualBounds();
    // A subtree built before insertion brings its own move watches, so the ancestors it gains here
    // need the mark too.
    if (child->movesWatched_ || child->movesWatchedBelow_)
        markMovesWatchedBelow();
    child->repaint(false);
    invalidate(DirtyFlags::layout);
}

void UIComponent::removeChild(const std::shared_ptr<UIComponent>& child)
{
    if (!child)
        return;
    // Must precede the detachment, because setParent clears the parent and the UI through which
    // the area is located and reported.
    child->repaint(false);
    auto found = std::find(children_.begin(), children_.end(), child);
    if (found != children_.end()) {
        const int index = int(found - children_.begin());
        children_.erase(found);
        child->setParent({});
        forgetVisualBounds();
        // The child has already left the list and lost its parent, so the old index is passed
        // along: removing B from A, B, C reports 1.
        onChildRemoved_.emit(*this, index, child, -1);
    }
    invalidate(DirtyFlags::layout);
}

// Emits no onChildRemoved, unlike removeChild; attached children still get their detaching and
// detached signals through setParent.
void UIComponent::removeAllChildren()
{
    repaint(false);
    // Detached first, released after: handlers may look at the list meanwhile.
    std::vector<std::shared_ptr<UIComponent>> old = children_;
    for (const auto& child : old) {
        child->repaint(false);
        child->setParent({});
    }
    children_.clear();
    forgetVisualBounds();
    // Children without another owner are destroyed here, when children_ is already empty.
    old.clear();
    invalidate(DirtyFlags::layout);
}

void UIComponent::removeFromParent()
{
    if (auto p = parent()) {
        auto self = tracker(); // the parent may hold the only other reference
        p->removeChild(self);
    }
}

void UIComponent::moveChild(const std::shared_ptr<UIComponent>& child, int index)
{
    auto found = std::find(children_.begin(), children_.end(), child);
    if (found == children_.end())
        return;
    auto keep = *found;
    children_.erase(found);
    // Clamped after the erase, so index counts the other children: moving A in A, B, C to 3 gives
    // 2 and the order B, C, A. bringToFront relies on this.
    index = std::clamp(index, 0, int(children_.size()));
    children_.insert(children_.begin() + index, std::move(keep));
    // A new paint order without a repaint: what lay under a kept backdrop may now lie above.
    if (auto attached = liveUI())
        dropBackdrops(*attached);
    invalidate(DirtyFlags::layout);
}

void UIComponent::bringToFront()
{
    if (auto p = parent())
        p->moveChild(tracker(), int(p->children_.size()));
}

int UIComponent::indexOfChild(const UIComponent* child) const
{
    for (size_t i = 0; i < children_.size(); ++i)
        if (children_[i].get() == child)
            return int(i);
    return -1;
}

int UIComponent::indexInParent() const
{
    auto p = parent();
    return p ? p->indexOfChild(this) : -1;
}

bool UIComponent::isDescendantOf(const UIComponent* ancestor, bool inclusive) const
{
    if (!ancestor)
        return false;
    if (inclusive && ancestor == this)
        return true;
    for (auto p = parent(); p; p = p->parent())
        if (p.get() == ancestor)
            return true;
    return false;
}

bool UIComponent::isAncestorOf(const UIComponent* other, bool inclusive) const
{
    return other && other->isDescendantOf(this, inclusive);
}

std::shared_ptr<UIComponent> UIComponent::parent() const
{
    // A child added in its parent's constructor holds the parent's non-owning self reference, and
    // locking that alone would not keep the parent alive.
    auto p = parent_.lock();
    // Hand out an owning reference when the parent has an owner, so that callers keep it alive.
    if (p)
        if (auto owned = p->weak_from_this().lock())
            return owned;
    return p;
}

// ---- attachment ----

void UIComponent::setParent(const std::shared_ptr<UIComponent>& newParent)
{
    if (!newParent) {
        // Runs while the parent and UI are still set, so onDetaching handlers can walk up the
        // tree; onDetached follows from setUI, after both are gone. Inherited style values stay in
        // styles_.
        notifyDetaching();
        parent_.reset();
        setUI({});
        return;
    }
    parent_ = newParent;
    // The parent's values become inherited values.
    bool changed = false;
    for (const auto& [key, value] : newParent->styles_.entries()) {
        if (styles_.inheritEntry(*value)) {
            invalidate(key);
            changed = true;
        }
    }
    if (changed) {
        // The signal below fires at once, and this key makes the next validation propagate and
        // emit again.
        invalidate(&styles_);
        propagateStyles();
        onStylesChanged_.emit(*this, -1);
    }
    // Comes after the style merge, so onAttached handlers already see the inherited values.
    setUI(newParent->ui_.lock());
    applySize(size_.width, size_.height);
    invalidate(DirtyFlags::layout);
}

void UIComponent::setUI(const std::shared_ptr<UI>& newUI)
{
    auto oldUI = ui_.lock();
    if (oldUI == newUI)
        return;
    ui_ = newUI;
    auto self = tracker();
    if (oldUI)
        onDetached_.emit(*this, oldUI, -1);
    // requestUpdate returns early while updatePending_ is set, so a request made while detached
    // reaches the UI only by being passed on here.
    if (newUI) {
        onAttached_.emit(*this, newUI, -1);
        if (updatePending_)
            newUI->requestUpdate(self);
    }
    // Handlers may remove children during the walk: the copy keeps the iteration valid, and the
    // parent check skips those that have left.
    const std::vector<std::shared_ptr<UIComponent>> copy = children_;
    for (const auto& child : copy)
        if (child->parent_.lock().get() == this)
            child->setUI(newUI);
    if (oldUI) {
        if (oldUI->focused().get() == this)
            oldUI->setFocus({});
        oldUI->componentDetached(*this);
    }
}

void UIComponent::notifyDetaching()
{
    auto attached = ui_.lock();
    if (!attached)
        return;
    onDetaching_.emit(*this, attached, -1);
    const std::vector<std::shared_ptr<UIComponent>> copy = children_;
    for (const auto& child : copy)
        if (child->parent_.lock().get() == this)
            child->notifyDetaching();
}

// ---- visibility ----

void UIComponent::setVisibility(Visibility visibility)
{
    if (visibility == visibility_)
        return;
    auto keep = tracker();
    visibility_ = visibility;
    // Forced, because a component just hidden no longer counts as showing and its old area would
    // stay on screen.
    repaint(true);
    invalidateParentLayout();
    notifyVisibilityChanged();
}

void UIComponent::setVisible(bool visible, bool collapse)
{
    setVisibility(visible ? Visible : collapse ? Gone : Hidden);
}

// Tells the whole subtree, including descendants whose own visibility_ is unchanged, since
// isShowing may now answer differently for them.
void UIComponent::notifyVisibilityChanged()
{
    onVisibilityChanged_.emit(*this, -1);
    const std::vector<std::shared_ptr<UIComponent>> copy = children_;
    for (const auto& child : copy)
        child->notifyVisibilityChanged();
}

bool UIComponent::isShowing() const
{
    if (visibility_ != Visible)
        return false;
    auto p = parent_.lock();
    return !p || p->isShowing();
}

void UIComponent::focus()
{
    if (auto attached = liveUI())
        attached->setFocus(tracker());
}

bool UIComponent::hasFocus() const
{
    auto attached = liveUI();
    return attached && attached->focused().get() == this;
}

// ---- coordinates ----

Rect UIComponent::bounds() const
{
    return {position_.x, position_.y, position_.x + size_.width, position_.y + size_.height};
}

void UIComponent::setTransform(const Matrix& transform)
{
    transform_ = transform;
    forgetVisualBounds();
    repaint(false);
}

// Works upwards, applying each component's transform first and its position second. For example, a
// 10×10 component at (4, 0), in a parent at (20, 0) that scales by 2, below the root, spans 4 to
// 14, then 8 to 28, then 28 to 48 horizontally.
Rect UIComponent::boundsInWindow() const
{
    const Rect local = Rect::makeWH(size_.width, size_.height);
    Matrix accumulated;
    bool onlyTranslations = true;
    const UIComponent* c = this;
    std::shared_ptr<UIComponent> holder;
    while (c) {
        auto p = c->parent_.lock();
        if (!p)
            break; // the root's own position and transform are never applied
        if (!c->transform_.isIdentity()) {
            accumulated = c->transform_ * accumulated;
            onlyTranslations = false;
        }
        accumulated = Matrix::makeTranslate(c->position_.x, c->position_.y) * accumulated;
        // Keeps the ancestor alive while c points at it.
        holder = std::move(p);
        c = holder.get();
    }
    if (onlyTranslations)
        return local.offset(accumulated.transX, accumulated.transY);
    return accumulated.mapRect(local);
}

Point UIComponent::localToWindow(Point local) const
{
    const Rect r = boundsInWindow();
    return {local.x + r.left, local.y + r.top};
}

Point UIComponent::windowToLocal(Point window) const
{
    const Rect r = boundsInWindow();
    return {window.x - r.left, window.y - r.top};
}

Rect UIComponent::hitRect() const
{
    // A rectangle set explicitly no longer follows the component's size.
    return hasHitRect_ ? hitRect_ : Rect::makeWH(size_.width, size_.height);
}

void UIComponent::setHitRect(const Rect& r)
{
    hitRect_ = r;
    hasHitRect_ = true;
}

float UIComponent::pixelScale() const
{
    auto attached = liveUI();
    return attached ? attached->pixelScale() : 1.0f;
}

// ---- invalidation and validation ----

void UIComponent::invalidate(const void* key)
{
    dirtyFlags_.add(key);
    // Up to the first ancestor already marked: its own ancestors are marked too, or the
    // running pass is on its way down through them.
    for (auto p = parent_.lock(); p && !p->descendantDirty_; p = p->parent_.lock())
        p->descendantDirty_ = true;
    // While detached, only keys and marks are kept; setParent invalidates after setUI, which asks
    // the new UI for a pass.
    if (auto attached = liveUI())
        attached->invalidateProperties();
}

void UIComponent::validateProperties()
{
    // Cleared before committing: keys that the commit sets below land in this pass's walk.
    descendantDirty_ = false;
    if (!dirtyFlags_.any())
        return;
    // Keys invalidated from here on land in the cleared set, for a later pass.
    DirtyFlags flags = dirtyFlags_;
    dirtyFlags_.clear();
    commitProperties(flags);
    if (flags.contains(DirtyFlags::layout)) {
        applySize(size_.width, size_.height);
        layout();
        // Measured after layout, because the result depends on the placed children. A stretched
        // axis keeps its current size: 300×40 measured as 120×24 with only the horizontal axis
        // stretched requests 300×24.
        SizeF measured = computeSize(0, 0);
        if (horizontalAlignment_ == Stretch)
            measured.width = size_.width;
        if (verticalAlignment_ == Stretch)
            measured.height = size_.height;
        applySize(measured.width, measured.height);
        // Without a parent nothing else places this component, so its margins give the position.
        if (!hasLiveParent())
            setPosition(margins_.left, margins_.top);
    }
}

void UIComponent::commitProperties(const DirtyFlags& flags)
{
    for (auto& watcher : propertyWatchers_) {
        for (const void* key : watcher.keys) {
            if (flags.contains(key)) {
                watcher.signal->emit(*this, -1);
                // One emission per watcher, however many of its keys are dirty.
                break;
            }
        }
    }
    for (const std::type_info* key : {&typeid(styles::TextWeight), &typeid(styles::TextUnderline),
                                      &typeid(styles::TextColor), &typeid(styles::TextSize),
                                      &typeid(styles::TextItalic), &typeid(styles::TextTypeFace)}) {
        if (flags.contains(key)) {
            textPaintDirty_ = true;
            fontDirty_ = true;
            break;
        }
    }
    if (flags.contains(&styles_)) {
        // Before the signal, so its handlers find the children's values already updated.
        propagateStyles();
        onStylesChanged_.emit(*this, -1);
    }
}

EventSlot<UIComponent&>& UIComponent::onPropertiesChanged(std::vector<const void*> keys)
{
    // Sorting makes {a, b} and {b, a} share one signal; std::less gives unrelated pointers a total
    // order, which plain < does not guarantee.
    std::sort(keys.begin(), keys.end(), std::less<const void*>());
    for (auto& watcher : propertyWatchers_)
        if (watcher.keys == keys)
            return *watcher.signal;
    // The signal has its own allocation, so returned references survive growth of the vector.
    propertyWatchers_.push_back({std::move(keys), std::make_unique<EventSlot<UIComponent&>>()});
    return *propertyWatchers_.back().signal;
}

// ---- updates ----

void UIComponent::requestUpdate()
{
    if (updatePending_)
        return;
    updatePending_ = true;
    if (auto attached = liveUI())
        attached->requestUpdate(tracker());
}

void UIComponent::runUpdate()
{
    // Cleared first, so that update can request another run.
    updatePending_ = false;
    update();
}

void UIComponent::update() { onUpdate_.emit(*this, -1); }

// ---- signals ----

EventSlot<MouseEvent&>& UIComponent::mouseEventSlot(int type, int phase)
{
    // Two slots per type: type 3, phase 1 is slot 7. The phase must be 0 or 1, as 2 would select
    // the next type's slot; an index past the end throws.
    return mouseSlots_.at(size_t(type) * 2 + size_t(phase));
}

EventSlot<KeyEvent&>& UIComponent::keyEventSlot(int type, int phase)
{
    return keySlots_.at(size_t(type) * 2 + size_t(phase));
}

EventSlot<FocusEvent&>& UIComponent::focusEventSlot(int type, int phase)
{
    return focusSlots_.at(size_t(type) * 2 + size_t(phase));
}

// ---- styles ----

void UIComponent::setStyles(const StyleCollection& sheet)
{
    if (!styles_.merge(sheet))
        return;
    // Invalidates every key of the sheet, even those whose value did not change.
    for (const auto& entry : sheet.entries())
        invalidate(entry.first);
    invalidate(&styles_);
}

void UIComponent::clearStyle(const std::type_info& key)
{
    auto* value = styles_.find(key);
    if (!value || !value->isSet)
        return;
    // The entry itself stays, so its inherited value can take over; children follow when the
    // styles key is committed.
    value->isSet = false;
    invalidate(&key);
    invalidate(&styles_);
}

void UIComponent::propagateStyles()
{
    if (children_.empty() || styles_.empty())
        return;
    const std::vector<std::shared_ptr<UIComponent>> copy = children_;
    for (const auto& child : copy) {
        bool changed = false;
        for (const auto& [key, value] : styles_.entries()) {
            if (child->styles_.inheritEntry(*value)) {
                child->invalidate(key);
                changed = true;
            }
        }
        // The descent ends at a child where no value changed.
        if (changed) {
            child->invalidate(&child->styles_);
            child->propagateStyles();
        }
    }
}

} // namespace corvid
