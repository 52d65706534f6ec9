/*
 * Turns the time since a stamped start into an eased progress and sizes the container from it. A
 * step runs through update, which computes the progress, then applyProgress, which sets
 * visibility, clipping and size and either requests the next update or emits the end event. layout
 * runs applyProgress too, so the size follows the content, while setExpanded swaps the end points
 * and moves the start stamp.
 */
#include "engine/ui/toolkit/ExpandContainer.h"

#include "engine/ui/toolkit/AnimationClock.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvid {

ExpandContainer::ExpandContainer(Direction direction) : direction_(direction)
{
    setClipChildren(true);
    followAnimationClock(*this, [this](int32_t shift) { startTime_ += uint32_t(shift); });
    startTime_ = animationTimeMillis(*this);
    update();
}

int32_t ExpandContainer::elapsedMs() const { return int32_t(animationTimeMillis(*this) - startTime_); }

void ExpandContainer::setExpanded(bool expanded, bool immediate)
{
    if (expanded != expanded_) {
        std::swap(from_, to_);
        const int32_t durationMs = int32_t(duration_ * 1000);
        const int32_t elapsed = elapsedMs();
        // A reversal is credited with the time not yet run: 50 ms into a 200 ms run the start
        // lands 150 ms back, leaving 50 ms. A finished run counts as 200, so the new one takes its
        // full length.
        startTime_ = animationTimeMillis(*this) - uint32_t(durationMs) + uint32_t(std::min(elapsed, durationMs));
        requestUpdate();
        expanded_ = expanded;
        (expanded ? onExpanding : onCollapsing).emit(*this, -1);
    }
    if (immediate) {
        // One millisecond past the duration, so that applyProgress finds the run over and emits
        // the end event within this call.
        startTime_ = animationTimeMillis(*this) - uint32_t(int32_t(duration_ * 1000 + 1));
        update();
    }
}

void ExpandContainer::update()
{
    float t = 1;
    if (duration_ > 0)
        t = std::min(float(elapsedMs()) * 0.001f / duration_, 1.0f);
    const float u = 1 - t;
    // A clock that stepped back gives a negative t and so u above 1; the clamp holds that at 0.
    const float eased = std::clamp(1 - u * u * u * u, 0.0f, 1.0f);
    progress_ = from_ + (to_ - from_) * eased;
    applyProgress();
}

void ExpandContainer::layout()
{
    UIComponent::layout();
    applyProgress();
}

void ExpandContainer::applyProgress()
{
    auto keep = tracker(); // a completion handler may drop the container
    setVisibility(progress_ == 0 ? Hidden : Visible);
    const bool clip = progress_ != 1;
    if (clip != clipChildren()) {
        setClipChildren(clip);
        redraw();
    }
    const SizeF content = contentSize();
    const float width = std::floor(progress_ * content.width + 0.5f);
    const float height = std::floor(progress_ * content.height + 0.5f);
    switch (direction_) {
    case Horizontal: setFixedWidth(width); break;
    case Both: setFixedSize(width, height); break;
    default: setFixedHeight(height); break;
    }
    if (float(elapsedMs()) * 0.001f < duration_) {
        requestUpdate();
        return;
    }
    (expanded_ ? onExpanded : onCollapsed).emit(*this, -1);
}

} // namespace corvid
