#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>

namespace corvid {

// Opens and closes its content by animating its own height, width or both between 0
// and the content's size over 0.2 s on the ease-out curve 1 − (1 − t)⁴; the children keep
// their full size and are clipped meanwhile, so they seem to slide out from under an
// edge. Reversible at any moment, and skippable. While closed it is Hidden; while open
// it follows its content's size. A new container starts opening at once: creators that
// want it closed call setExpanded(false, true) straight away.
class ExpandContainer : public UIComponent
{
public:
    enum Direction : int32_t { Vertical = 0, Horizontal = 1, Both = 2 };

    explicit ExpandContainer(Direction direction);

    // A change of state reverses the running animation from the mirrored time point;
    // immediate ends the animation at once (also without a change) and reports it.
    void setExpanded(bool expanded, bool immediate);
    bool isExpanded() const { return expanded_; }
    // 0 closed to 1 open, eased.
    float progress() const { return progress_; }
    Direction direction() const { return direction_; }

    // The animation step.
    void update() override;
    // The base layout, then the current progress applied to the measured content.
    void layout() override;

    EventSlot<ExpandContainer&> onExpanding;
    // Emitted whenever an open container is brought up to date (each layout too): it
    // says the container is open, not that an animation has just ended.
    EventSlot<ExpandContainer&> onExpanded;
    EventSlot<ExpandContainer&> onCollapsing;
    EventSlot<ExpandContainer&> onCollapsed;

private:
    void applyProgress();
    int32_t elapsedMs() const;

    float from_ = 0;
    float to_ = 1;
    float duration_ = 0.2f;
    uint32_t startTime_ = 0; // differences are taken in wrapping 32-bit arithmetic
    float progress_ = 0;
    bool expanded_ = true;
    Direction direction_;
};

} // namespace corvid
