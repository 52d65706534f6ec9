/*
 * Sizes and places components in a tree, where each parent lays out its children inside its own
 * padding. Setters store a rule and mark this component's or its parent's layout as out of date. A
 * layout pass then measures the children, works out the space they share and gives each a position
 * and an offered size. The child's own rules settle the final size through computeSize, so an
 * offer can be overruled. Stored sizes and positions change in applySize and setPosition, which
 * repaint the old and new areas and run handlers that may alter the tree, hence the trackers and
 * copied child lists.
 */
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cmath>

namespace corvid {

namespace {

// Changes of this much or less are no changes.
constexpr float geometryEpsilon = 0.01f;
// Sizes and positions stay within this many units, far beyond any screen, so that a
// runaway rule never hands the drawing layer a size it cannot take.
constexpr float maxExtent = 1.0e6f;

// A NaN difference compares false and so counts as no change; this also covers infinity set again,
// since infinity minus infinity is NaN.
bool moved(float a, float b) { return std::fabs(a - b) > geometryEpsilon; }

// max and min that ignore a NaN operand.
float maxOf(float a, float b)
{
    if (std::isnan(a))
        return b;
    if (std::isnan(b))
        return a;
    return std::max(a, b);
}

float minOf(float a, float b)
{
    if (std::isnan(a))
        return b;
    if (std::isnan(b))
        return a;
    return std::min(a, b);
}

// Negative and NaN extents are 0; huge ones are capped.
float clampExtent(float v) { return v >= 0 ? std::min(v, maxExtent) : 0.0f; }

// NaN is tested first because std::clamp would pass it straight through.
float clampCoordinate(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, -maxExtent, maxExtent); }

// Gives one axis its size, before the cap in computeSize. Without clipping, content wins even over
// the maximum: content 120, available 50, maximum 100 gives 120. With clipping the maximum holds,
// and the same numbers give 100.
float measureAxis(float fixed, float paddingSum, float minimum, float maximum, float content, float available,
                  bool clip, bool stretched)
{
    // A fixed size of 0 or more bypasses padding, minimum and maximum; a negative or NaN one means
    // the axis is measured.
    if (fixed >= 0)
        return fixed;
    const float floor = maxOf(paddingSum, minimum);
    float a = available;
    if (clip) {
        // A clipping component that is stretched takes just the space offered and ignores its
        // content, which may then be larger than what is shown.
        if (!stretched)
            a = maxOf(content, a);
        return maxOf(floor, minOf(a, maximum));
    }
    return maxOf(content, maxOf(floor, minOf(a, maximum)));
}

} // namespace

// ---- setters ----

void UIComponent::invalidateParentLayout()
{
    // The parent's layout reads this component's size, margins and alignment, so a change to them
    // has to reach the parent. A root has no parent and nothing happens.
    if (auto p = parent_.lock())
        p->invalidate(DirtyFlags::layout);
}

void UIComponent::setFixedSize(float width, float height)
{
    if (!moved(width, fixedSize_.width) && !moved(height, fixedSize_.height))
        return;
    auto keep = tracker(); // a resize handler may remove this component
    fixedSize_ = {width, height};
    // The present size is offered again under the new rule. The calls below are still needed when
    // it comes out the same: fixing a width of 100 on a component already 100 wide changes how it
    // measures later.
    applySize(size_.width, size_.height);
    invalidate(DirtyFlags::layout);
    invalidateParentLayout();
}

void UIComponent::setMinSize(float width, float height)
{
    if (!moved(width, minSize_.width) && !moved(height, minSize_.height))
        return;
    auto keep = tracker(); // a resize handler may remove this component
    minSize_ = {width, height};
    invalidateParentLayout();
    // Raising the minimum takes effect at once: a width of 50 with a new minimum of 80 becomes 80.
    // Lowering it leaves the size alone here, as the present size is what is offered, until a
    // layout offers less.
    applySize(size_.width, size_.height);
}

void UIComponent::setMaxSize(float width, float height)
{
    if (!moved(width, maxSize_.width) && !moved(height, maxSize_.height))
        return;
    auto keep = tracker(); // a resize handler may remove this component
    maxSize_ = {width, height};
    invalidate(&maxSize_);
    invalidateParentLayout();
    applySize(size_.width, size_.height);
}

void UIComponent::setContentSize(float width, float height)
{
    if (!moved(width, contentSize_.width) && !moved(height, contentSize_.height))
        return;
    auto keep = tracker(); // a resize handler may remove this component
    contentSize_ = {width, height};
    invalidateParentLayout();
    applySize(size_.width, size_.height);
}

void UIComponent::setPadding(float top, float right, float bottom, float left)
{
    if (!moved(top, padding_.top) && !moved(right, padding_.right) && !moved(bottom, padding_.bottom)
        && !moved(left, padding_.left))
        return;
    padding_ = {top, right, bottom, left};
    invalidate(DirtyFlags::layout);
    invalidateParentLayout();
}

void UIComponent::setMargins(const Insets& m)
{
    if (!moved(m.top, margins_.top) && !moved(m.right, margins_.right) && !moved(m.bottom, margins_.bottom)
        && !moved(m.left, margins_.left))
        return;
    margins_ = m;
    // Margins are applied by the parent when it places this component, so with a live parent it is
    // the parent's layout that goes out of date.
    if (hasLiveParent())
        invalidateParentLayout();
    else
        invalidate(DirtyFlags::layout);
}

void UIComponent::setMarginSide(bool& sideSet, const Insets& margins)
{
    // The flag must be set before the alignment is derived, because updateAlignmentFromMargins
    // reads it.
    sideSet = true;
    updateAlignmentFromMargins();
    setMargins(margins);
}

void UIComponent::setMargins(float top, float right, float bottom, float left)
{
    // Setting all four sides makes both axes stretch, except where an alignment was chosen
    // explicitly.
    topMarginSet_ = rightMarginSet_ = bottomMarginSet_ = leftMarginSet_ = true;
    updateAlignmentFromMargins();
    setMargins(Insets{top, right, bottom, left});
}

void UIComponent::setHorizontalAlignment(Alignment alignment)
{
    // From here on margins no longer decide the horizontal alignment.
    horizontalAlignmentSet_ = true;
    horizontalAlignment_ = alignment;
    invalidate(&horizontalAlignment_);
    invalidateParentLayout();
}

void UIComponent::setVerticalAlignment(Alignment alignment)
{
    verticalAlignmentSet_ = true;
    verticalAlignment_ = alignment;
    invalidate(&verticalAlignment_);
    invalidateParentLayout();
}

void UIComponent::setCenterOffset(float x, float y)
{
    if (!moved(x, centerOffset_.x) && !moved(y, centerOffset_.y))
        return;
    centerOffset_ = {x, y};
    invalidateParentLayout();
}

void UIComponent::setClampChildren(bool on)
{
    if (on == clampChildren_)
        return;
    clampChildren_ = on;
    invalidate(DirtyFlags::layout);
}

void UIComponent::updateAlignmentFromMargins()
{
    if (!horizontalAlignmentSet_) {
        // Both sides set means Stretch, the right alone End, and the left alone or neither Start.
        const Alignment a = leftMarginSet_ && rightMarginSet_ ? Stretch : rightMarginSet_ ? End : Start;
        if (a != horizontalAlignment_) {
            horizontalAlignment_ = a;
            invalidateParentLayout();
        }
    }
    if (!verticalAlignmentSet_) {
        const Alignment a = topMarginSet_ && bottomMarginSet_ ? Stretch : bottomMarginSet_ ? End : Start;
        if (a != verticalAlignment_) {
            verticalAlignment_ = a;
            invalidateParentLayout();
        }
    }
}

// ---- measuring and placing ----

SizeF UIComponent::computeSize(float availableWidth, float availableHeight) const
{
    const float w = measureAxis(fixedSize_.width, padding_.left + padding_.right, minSize_.width, maxSize_.width,
                                contentSize_.width, availableWidth, clipChildren_, horizontalAlignment_ == Stretch);
    const float h = measureAxis(fixedSize_.height, padding_.top + padding_.bottom, minSize_.height,
                                maxSize_.height, contentSize_.height, availableHeight, clipChildren_,
                                verticalAlignment_ == Stretch);
    // The cap applies to fixed sizes too, so no result is negative, NaN or above maxExtent.
    return {clampExtent(w), clampExtent(h)};
}

SizeF UIComponent::preferredSize(bool raw) const
{
    // With nothing offered, this is the least the component settles for. A stretched axis depends
    // on the space it is given, so unless raw is asked for, its present size is reported instead.
    SizeF s = computeSize(0, 0);
    if (!raw) {
        if (horizontalAlignment_ == Stretch)
            s.width = size_.width;
        if (verticalAlignment_ == Stretch)
            s.height = size_.height;
    }
    return s;
}

// Takes the size as an offer, lets computeSize settle it, and does nothing more if the result is
// within geometryEpsilon of the present size.
void UIComponent::applySize(float width, float height)
{
    const SizeF s = computeSize(width, height);
    if (!moved(s.width, size_.width) && !moved(s.height, size_.height))
        return;
    auto keep = tracker();
    // repaint works from size_, so the old area has to be marked before the new size is stored,
    // and the new area after.
    repaint(false);
    size_ = s;
    forgetVisualBounds();
    repaint(false);
    invalidate(DirtyFlags::bounds);
    invalidate(DirtyFlags::layout);
    invalidateParentLayout();
    const std::vector<std::shared_ptr<UIComponent>> copy = children_;
    for (const auto& child : copy)
        if (child->horizontalAlignment_ == Stretch || child->verticalAlignment_ == Stretch)
            child->invalidate(DirtyFlags::layout);
    // Handlers run once the new size is stored. The UI is looked up afterwards because a handler
    // may have detached this component.
    onResized_.emit(*this, -1);
    if (auto attached = liveUI())
        attached->invalidateHover();
}

void UIComponent::setPosition(float x, float y)
{
    x = clampCoordinate(x);
    y = clampCoordinate(y);
    // Compared with the stored position, so small steps add up: from 10, a move to 10.006 is
    // dropped, but a following one to 10.012 is taken.
    if (!moved(x, position_.x) && !moved(y, position_.y))
        return;
    auto keep = tracker();
    repaint(false);
    position_ = {x, y};
    forgetVisualBounds();
    repaint(false);
    invalidate(DirtyFlags::bounds);
    invalidateParentLayout();
    notifyMoved();
    if (auto attached = liveUI())
        attached->invalidateHover();
}

void UIComponent::notifyMoved()
{
    // A move carries everything below along, so watching descendants are told as well, after this
    // component's own handlers. Branches with no watcher are skipped by their marks.
    if (movesWatched_)
        onMoved_.emit(*this, -1);
    if (!movesWatchedBelow_)
        return;
    // By index, each child held while it is told: a handler may change the list.
    for (size_t i = 0; i < children_.size(); ++i) {
        if (!children_[i]->movesWatched_ && !children_[i]->movesWatchedBelow_)
            continue;
        const std::shared_ptr<UIComponent> child = children_[i];
        child->notifyMoved();
    }
}

void UIComponent::watchMoves()
{
    if (movesWatched_)
        return;
    movesWatched_ = true;
    if (auto p = parent_.lock())
        p->markMovesWatchedBelow();
}

void UIComponent::markMovesWatchedBelow()
{
    // Up to the first that is marked: the marks are never cleared, so its ancestors
    // were marked when it was.
    std::shared_ptr<UIComponent> holder;
    for (UIComponent* c = this; c && !c->movesWatchedBelow_;) {
        c->movesWatchedBelow_ = true;
        // lock() runs before the assignment releases the old holder, so c is still alive while its
        // parent_ is read.
        holder = c->parent_.lock();
        c = holder.get();
    }
}

void UIComponent::layout()
{
    // Cleared before anything is measured; otherwise computeSize below would count the old content
    // and the component could never shrink.
    contentSize_ = {0, 0};
    float needW = 0, needH = 0;
    // Children decide the extent just where it is not fixed, clipped or stretched. They overlap
    // rather than queue, so the largest need counts, not the sum.
    const bool measureW = fixedSize_.width < 0 && !clipChildren_ && horizontalAlignment_ != Stretch;
    const bool measureH = fixedSize_.height < 0 && !clipChildren_ && verticalAlignment_ != Stretch;
    for (const auto& child : children_) {
        if (!child->takesSpace())
            continue;
        const SizeF cs = child->computeSize(0, 0);
        const Insets& m = child->margins_;
        if (measureW)
            needW = maxOf(needW, m.right + cs.width + m.left);
        if (measureH)
            needH = maxOf(needH, m.top + cs.height + m.bottom);
    }
    const SizeF own = computeSize(0, 0);
    if (children_.empty())
        return;
    // Right edge of the children's space. With padding 10 on both sides, a widest child of 80
    // without margins and a minimum width of 50, it is max(100, 50) - 10 = 90, so children lie
    // between 10 and 90.
    const float right =
        maxOf(padding_.left + needW + padding_.right, horizontalAlignment_ == Stretch ? size_.width : own.width)
        - padding_.right;
    const float bottom =
        maxOf(padding_.top + needH + padding_.bottom, verticalAlignment_ == Stretch ? size_.height : own.height)
        - padding_.bottom;
    const float left = padding_.left, top = padding_.top;
    // Placing a child runs move and resize handlers that may change children_, so a copy is walked
    // and takesSpace is asked again for each child.
    const std::vector<std::shared_ptr<UIComponent>> copy = children_;
    for (const auto& child : copy) {
        if (!child->takesSpace())
            continue;
        layoutChild(child, left, top, right, bottom);
        const SizeF cs = child->computeSize(0, 0);
        if (clampChildren_) {
            contentSize_ = cs;
        } else {
            const Insets& m = child->margins_;
            // Padding is included because computeSize compares content with the whole extent. The
            // value is only stored here; size_ follows at the next applySize, such as the one from
            // the parent's layoutChild.
            contentSize_.width =
                maxOf(contentSize_.width, m.left + cs.width + m.right + padding_.left + padding_.right);
            contentSize_.height =
                maxOf(contentSize_.height, m.top + cs.height + m.bottom + padding_.top + padding_.bottom);
        }
    }
}

void UIComponent::layoutChild(const std::shared_ptr<UIComponent>& child, float L, float T, float R, float B)
{
    const SizeF cs = child->computeSize(0, 0);
    const Insets& m = child->margins_;
    float w = child->horizontalAlignment_ == Stretch ? child->size_.width : cs.width;
    float h = child->verticalAlignment_ == Stretch ? child->size_.height : cs.height;
    float x, y;
    switch (child->horizontalAlignment_) {
    case Center:
        // Rounds to a whole unit: a width of 41 between 0 and 100 without margins gives floor(0.5
        // + 29.5) = 30. The offset is subtracted, so a positive one moves the child left, here 5
        // gives 25.
        x = std::floor(L + m.left + 0.5f + 0.5f * (R - (L + w + m.right + m.left)) - child->centerOffset_.x);
        break;
    case End: x = R - (w + m.right); break;
    case Stretch:
        x = L + m.left;
        // May be negative when the margins exceed the space; computeSize brings the result back to
        // at least 0.
        w = R - (L + m.right + m.left);
        break;
    default: x = L + m.left; break;
    }
    switch (child->verticalAlignment_) {
    case Center:
        y = std::floor(T + m.top + 0.5f + 0.5f * (B - (T + h + m.bottom + m.top)) - child->centerOffset_.y);
        break;
    case End: y = B - (h + m.bottom); break;
    case Stretch:
        y = T + m.top;
        h = B - (T + m.bottom + m.top);
        break;
    default: y = T + m.top; break;
    }
    if (clampChildren_) {
        // The far edge is corrected first and the near edge last, so a child too large to fit
        // keeps its left and top in view: width 120 at 10 inside 100 goes to -20, then 0.
        if (x + w > size_.width)
            x = size_.width - w;
        if (y + h > size_.height)
            y = size_.height - h;
        x = std::max(x, 0.0f);
        if (y < 0)
            y = 0;
    }
    child->setPosition(x, y);
    // The child may settle on another size than the one used for placing, for instance when its
    // content is wider than a stretched w.
    child->applySize(w, h);
}

} // namespace corvid
