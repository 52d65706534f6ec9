/*
 * Scrolls a content component inside a clipped viewport and shows the position on a draggable bar.
 * The offset is stored as the content's top or left margin, zero at the start and negative further
 * on. Wheel steps, drags and requests to show an item go through scrollTo(), which jumps or starts
 * an animation that update() advances and renews until the target or an end is reached. The
 * Scrollbar keeps no position of its own: it redraws its thumb when the content moves or resizes,
 * and drags scroll the content in turn.
 */
#include "engine/ui/toolkit/Scroller.h"

#include "engine/ui/toolkit/AnimationClock.h"
#include "engine/ui/toolkit/Styles.h"

#include <algorithm>
#include <cmath>

namespace corvid {

// ---- Scroller ----

Scroller::Scroller(int32_t vertical) : content_(std::make_shared<UIComponent>()), vertical_(vertical)
{
    content_->setMouseEnabled(false);
    addChild(content_);
    auto self = tracker();
    content_->onResized().connect(self, [this] { onContentResized(); });
    onResized().connect(self, [this] { update(); });
    mouseEventSlot(MouseEvent::Wheel, EventPhase::Bubble).connect(self, [this](MouseEvent& e) { onWheel(e); });
    // Moves the start time along with the clock so the elapsed time holds. A negative shift works
    // through unsigned wrap-around: 1000 with a shift of -200 becomes 800.
    followAnimationClock(*this, [this](int32_t shift) { animationStartTime_ += uint32_t(shift); });
    setMetaModeFiltered(false);
    setClipChildren(true);
}

float Scroller::lengthOf(const UIComponent& c) const { return vertical_ ? c.size().height : c.size().width; }

float Scroller::scrollOffset() const { return vertical_ ? content_->margins().top : content_->margins().left; }

// Clamps the offset, rounds it to whole device pixels and returns true if the request lay past an
// end. With content 1000 and viewport 300, -800 is applied as -700 and 50 as 0, both returning
// true; -700 itself returns false. Content shorter than the viewport stays at 0 and returns true.
bool Scroller::setScrollOffset(float offset)
{
    const float contentLength = lengthOf(*content_);
    const float viewportLength = lengthOf(*this);
    // The content's end is pinned to the viewport's end.
    const float c = contentLength + offset >= viewportLength ? offset : viewportLength - contentLength;
    const float s = pixelScale();
    // At a pixel scale of 1.5, -10.3 becomes -15.45 pixels, rounds to -15 and is applied as -10.
    const float applied = std::floor(std::min(c, 0.0f) * s + 0.5f) / s;
    Insets margins = content_->margins();
    (vertical_ ? margins.top : margins.left) = applied;
    content_->setMargins(margins);
    return contentLength + offset < viewportLength || c > 0;
}

void Scroller::update()
{
    // Unsigned: an idle scroller whose last animation lies far back reads as done.
    const uint32_t elapsed = animationTimeMillis(*this) - animationStartTime_;
    // Progress is linear: 50 ms into 0.2 s gives 0.25, so a run from 0 to -400 stands at -100. A
    // duration of zero counts as finished.
    const float t = animationDuration > 0 ? float(elapsed) * 0.001f / animationDuration : 1.0f;
    if (t >= 1) {
        setScrollOffset(targetOffset_);
    } else if (!setScrollOffset(animationStartOffset_ + (targetOffset_ - animationStartOffset_) * t)) {
        requestUpdate();
        return;
    }
    // Later wheel steps add to where the content really is; an end reached stops there.
    targetOffset_ = scrollOffset();
}

void Scroller::scrollTo(bool animated, float offset)
{
    // Brings a running animation up to the present, so the new one starts where the content is
    // now. It may overwrite targetOffset_, so the new target is stored afterwards.
    update();
    animationStartOffset_ = scrollOffset();
    targetOffset_ = offset;
    if (animated && animationDuration > 0) {
        animationStartTime_ = animationTimeMillis(*this);
        requestUpdate();
    } else {
        setScrollOffset(offset);
        // Start and target both take the clamped offset, so an update() that still falls within an
        // older animation's time moves nothing.
        animationStartOffset_ = targetOffset_ = scrollOffset();
    }
}

// The position is measured from the content's start and tested against where the scroller is
// heading, not where it is. With viewport 300 and target -100, 100 to 400 will be in view:
// position 50 scrolls to -50 and 450 to -150.
void Scroller::ensureVisible(bool animated, float position)
{
    const float viewport = lengthOf(*this);
    if (targetOffset_ + position < 0)
        scrollTo(animated, -position);
    else if (targetOffset_ + position > viewport)
        scrollTo(animated, viewport - position);
}

void Scroller::ensureComponentVisible(const std::shared_ptr<UIComponent>& component, bool animated)
{
    if (!component)
        return;
    const Rect item = component->boundsInWindow();
    const Rect area = content_->boundsInWindow();
    const float end = vertical_ ? item.bottom - area.top : item.right - area.left;
    const float start = vertical_ ? item.top - area.top : item.left - area.left;
    // The end goes first so that the start wins for an item longer than the viewport. With
    // viewport 100 and an item from 200 to 350, the end asks for -250, then the start corrects
    // that to -200.
    ensureVisible(animated, end);
    ensureVisible(animated, start);
}

void Scroller::onWheel(MouseEvent& event)
{
    // Returns without stopping the event, so a scroller further out can still take it.
    if (!wheelEnabled_)
        return;
    // Adds to the target, so quick steps accumulate: with a wheelStep of 40, two steps of -1 from
    // 0 aim at -80 even if the first is still moving. The vertical wheel delta drives horizontal
    // scrollers too.
    scrollTo(true, targetOffset_ + event.delta().y * wheelStep);
    event.stopPropagation();
}

void Scroller::setWheelEnabled(bool on) { setProperty(wheelEnabled_, on); }
void Scroller::setFitWidthToContent(bool on) { setProperty(fitWidthToContent_, on); }
void Scroller::setFitHeightToContent(bool on) { setProperty(fitHeightToContent_, on); }

void Scroller::updateSize()
{
    const SizeF c = content_->size();
    // The maximum is applied last and wins over the minimum: content 500 with limits 100 and 300
    // gives 300.
    if (fitWidthToContent_)
        setFixedWidth(std::min(maxSize().width, std::max(c.width, minSize().width)));
    if (fitHeightToContent_)
        setFixedHeight(std::min(maxSize().height, std::max(c.height, minSize().height)));
}

void Scroller::onContentResized()
{
    updateSize();
    requestUpdate(); // the offset is clamped again
}

// Dirty flags are looked up by the address of the property's field, so the setters and these tests
// must name the same member.
void Scroller::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(DirtyFlags::bounds))
        requestUpdate();
    // A new maximum applies to a fitted size at once.
    if (flags.contains(&fitHeightToContent_) || flags.contains(&fitWidthToContent_) || flags.contains(&maxSize()))
        updateSize();
}

// ---- Scrollbar ----

Scrollbar::Scrollbar(const std::shared_ptr<Scroller>& scroller, int32_t vertical)
    : scroller_(scroller), vertical_(vertical), thumb_(std::make_shared<UIComponent>()),
      thumbFill_(std::make_shared<UIComponent>())
{
    auto self = tracker();
    // Without a scroller nothing is connected here, and updateThumb() returns early.
    if (scroller) {
        scroller->content()->onMoved().connect(self, [this] { updateThumb(); });
        scroller->content()->onResized().connect(self, [this] { updateThumb(); });
        scroller->onResized().connect(self, [this] { updateThumb(); });
    }
    setClipChildren(true);
    if (vertical_)
        setFixedWidth(11);
    else
        setFixedHeight(11);
    thumbFill_->setMouseEnabled(false);
    if (vertical_)
        thumbFill_->setMargins(1, 3, 1, 3);
    else
        thumbFill_->setMargins(3, 1, 3, 1);
    thumb_->addChild(thumbFill_);
    addChild(thumb_);
    // Attached to the thumb and not to the bar, so a press on the track beside it starts no drag.
    dragHandler_.attach(thumb_);
    dragHandler_.onDragStart.connect(self, [this](DragHandler&, MouseEvent& e) { onDragStarted(e); });
    dragHandler_.onDrag.connect(self, [this](DragHandler&, MouseEvent& e) { onDragged(e); });
    dragHandler_.onEnter.connect(self, [this] { updateThumb(); });
    dragHandler_.onLeave.connect(self, [this] { updateThumb(); });
    dragHandler_.onDragEnd.connect(self, [this] { updateThumb(); });
    onResized().connect(self, [this] { updateThumb(); });
    updateThumb();
}

void Scrollbar::setHideWhenNotNeeded(bool on) { setProperty(hideWhenNotNeeded_, on); }
void Scrollbar::setThumbCornerRadius(float radius) { setProperty(thumbCornerRadius_, radius); }

void Scrollbar::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    // The thumb's colours are read from styles in updateThumb(), so a style change has to run it
    // again.
    if (stylesDirty(flags) || flags.contains(&hideWhenNotNeeded_))
        updateThumb();
    if (flags.contains(&thumbCornerRadius_))
        thumbFill_->setCornerRadius(thumbCornerRadius_);
}

void Scrollbar::updateThumb()
{
    auto scroller = scroller_.lock();
    if (!scroller)
        return;
    const SizeF viewport = scroller->size();
    const SizeF content = scroller->content()->size();
    const Point position = scroller->content()->position();
    const bool active = dragHandler_.dragging || dragHandler_.hovered;
    thumbFill_->setBackgroundColor(active ? getStyle<styles::EncoderColor>() : getStyle<styles::MainBackgroundColor>());

    const SizeF bar = size();
    const bool needed = vertical_ ? content.height > viewport.height : content.width > viewport.width;
    if (needed) {
        thumb_->setVisibility(Visible);
        const float contentLength = vertical_ ? content.height : content.width;
        const float viewportLength = vertical_ ? viewport.height : viewport.width;
        float start = 0, length = 1;
        // Start and length are fractions of the bar. Content 1000, viewport 250 and position -500
        // give 0.5 and 0.25, so on a bar of 200 the thumb starts at 100 and is 50 long. Empty
        // lengths skip the division and keep a full thumb.
        if (viewportLength > 0 && contentLength > 0) {
            start = -(vertical_ ? position.y : position.x) / contentLength;
            length = std::min(viewportLength / contentLength, 1.0f);
        }
        if (vertical_) {
            thumb_->setMarginsLeftTop(0, start * bar.height);
            thumb_->setFixedSize(bar.width, length * bar.height);
        } else {
            thumb_->setMarginsLeftTop(start * bar.width, 0);
            thumb_->setFixedSize(length * bar.width, bar.height);
        }
    } else if (hideWhenNotNeeded_) {
        thumb_->setVisibility(Gone);
    } else {
        thumb_->setVisibility(Visible);
        thumb_->setMarginsLeftTop(0, 0);
        thumb_->setFixedSize(bar.width, bar.height);
    }
    redraw();
}

void Scrollbar::onDragStarted(MouseEvent& event)
{
    auto scroller = scroller_.lock();
    if (!scroller)
        return;
    // Later drag events are measured from this pair, so clamping and pixel rounding do not add up
    // during the drag.
    dragStartOffset_ = scroller->targetOffset();
    dragStartPosition_ = vertical_ ? event.position().y : event.position().x;
}

void Scrollbar::onDragged(MouseEvent& event)
{
    auto scroller = scroller_.lock();
    if (!scroller)
        return;
    const float viewport = vertical_ ? scroller->size().height : scroller->size().width;
    const float content = vertical_ ? scroller->content()->size().height : scroller->content()->size().width;
    const float bar = vertical_ ? size().height : size().width;
    const float mouse = vertical_ ? event.position().y : event.position().x;
    // The thumb's free travel; none when it fills the bar, and then there is nothing to scroll.
    const float travel = content > 0 ? bar - bar * viewport / content : 0;
    // Scales mouse travel to content travel, without animation so the thumb keeps up. With
    // viewport 250, content 1000 and bar 200, the thumb has 150 to move for 750 of content, so
    // dragging 15 forward lowers the offset by 75.
    if (viewport > 0 && bar > 0 && travel > 0)
        scroller->scrollTo(false, dragStartOffset_ + (dragStartPosition_ - mouse) * (content - viewport) / travel);
    updateThumb();
}

} // namespace corvid
