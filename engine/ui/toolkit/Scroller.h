#pragma once

#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <memory>

namespace corvid {

// A viewport over one content component that may be longer than it along one axis.
// Scrolling moves the content: the scroll offset is the content's top (vertical) or left
// margin, 0 or negative, kept so that the content's end never comes above the viewport's
// end, and snapped to whole device pixels. The wheel scrolls with a short linear
// animation whose steps add up; code scrolls to offsets or brings positions and
// components into view. It can size itself to its content, up to its maximum size.
class Scroller : public UIComponent
{
public:
    // vertical: 1 scrolls up and down, 0 left and right.
    explicit Scroller(int32_t vertical);

    // The only child; what is scrolled goes into it.
    const std::shared_ptr<UIComponent>& content() const { return content_; }
    bool isVertical() const { return vertical_ != 0; }

    // Brings a running animation up to date, then scrolls there, animated when asked and
    // animationDuration is positive.
    void scrollTo(bool animated, float offset);
    // A position in content coordinates along the axis: scrolled to the viewport's start
    // when before it, to its end when beyond it; nothing when it shows.
    void ensureVisible(bool animated, float position);
    // Brings the component's far edge into view, then its near edge: a component longer
    // than the viewport shows its start.
    void ensureComponentVisible(const std::shared_ptr<UIComponent>& component, bool animated);
    // Scrolls by the wheel's vertical delta times wheelStep and takes the event.
    virtual void onWheel(MouseEvent& event);

    void setWheelEnabled(bool on);
    void setFitWidthToContent(bool on);
    void setFitHeightToContent(bool on);
    bool isWheelEnabled() const { return wheelEnabled_; }

    // The offset the scroller is heading for, and the one applied now.
    float targetOffset() const { return targetOffset_; }
    float scrollOffset() const;

    // The animation step: each frame while an animation runs, on every resize and at the
    // start of every scrollTo.
    void update() override;
    void commitProperties(const DirtyFlags& flags) override;

    // UI units per unit of wheel delta.
    float wheelStep = 50;
    // Seconds an animated scroll takes.
    float animationDuration = 0.0375f;

private:
    // Applies the offset within its limits; true when an end was reached.
    bool setScrollOffset(float offset);
    void onContentResized();
    void updateSize();
    float lengthOf(const UIComponent& c) const;

    bool wheelEnabled_ = true;
    bool fitWidthToContent_ = false;
    bool fitHeightToContent_ = false;
    std::shared_ptr<UIComponent> content_;
    int32_t vertical_;
    float animationStartOffset_ = 0;
    float targetOffset_ = 0;
    uint32_t animationStartTime_ = 0;
};

// A thin bar showing which part of a scroller's content is visible, as a thumb the
// user can drag (the content moves by the drag times the scrollable distance over the
// thumb's free travel). No paging, no arrows. It holds its scroller weakly and stays as
// it was once the scroller is gone.
class Scrollbar : public UIComponent
{
public:
    Scrollbar(const std::shared_ptr<Scroller>& scroller, int32_t vertical);

    // With it (the default) the thumb is Gone while the content fits; without it the
    // thumb then fills the bar.
    void setHideWhenNotNeeded(bool on);
    void setThumbCornerRadius(float radius);
    bool hideWhenNotNeeded() const { return hideWhenNotNeeded_; }
    float thumbCornerRadius() const { return thumbCornerRadius_; }

    // The draggable box and its visible part (5 units thick, inset 1 at its ends).
    const std::shared_ptr<UIComponent>& thumb() const { return thumb_; }
    const std::shared_ptr<UIComponent>& thumbFill() const { return thumbFill_; }
    const DragHandler& dragHandler() const { return dragHandler_; }

    // Places and colours the thumb from the scroller's state.
    void updateThumb();

    void commitProperties(const DirtyFlags& flags) override;

private:
    void onDragStarted(MouseEvent& event);
    void onDragged(MouseEvent& event);

    bool hideWhenNotNeeded_ = true;
    float thumbCornerRadius_ = 0;
    std::weak_ptr<Scroller> scroller_;
    int32_t vertical_;
    std::shared_ptr<UIComponent> thumb_;
    std::shared_ptr<UIComponent> thumbFill_;
    DragHandler dragHandler_;
    float dragStartPosition_ = 0;
    float dragStartOffset_ = 0;
};

class VScrollbar : public Scrollbar
{
public:
    explicit VScrollbar(const std::shared_ptr<Scroller>& scroller) : Scrollbar(scroller, 1) {}
};

} // namespace corvid
