#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/ui/toolkit/UIEvents.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace corvid {

class UIComponent;

// Turns press, move and release of an accepted button on one component into drag
// start, drag and drag end, with optional mouse capture, and tracks hovering. A drag
// begins at the press itself; there are no thresholds. Not a component: a plain object,
// usually a member of the widget it serves, attached to one component at a time through
// that component's bubble-phase mouse signals. Destroying it detaches it. Main thread.
class DragHandler
{
public:
    DragHandler();
    virtual ~DragHandler();
    DragHandler(const DragHandler&) = delete;
    DragHandler& operator=(const DragHandler&) = delete;

    // Detaches first; a null component leaves the handler detached.
    virtual void attach(const std::shared_ptr<UIComponent>& component);
    // Cancels a running drag (its end is reported with a capture-lost event), then
    // removes exactly this handler's connections.
    virtual void detach();

    // The steps a press, a release and a move run; widgets also start drags from other
    // gestures with beginDrag. Each does nothing while the component is not in a UI.
    void beginDrag(MouseEvent& event, bool capture);
    void endDrag(MouseEvent& event);
    void dragMove(MouseEvent& event);

    std::shared_ptr<UIComponent> component() const { return component_.lock(); }

    // Settings, set by the owner after construction.
    bool redrawOnDrag = false;
    bool redrawOnHover = false;
    // Events aimed at descendants count too (else only those aimed at the component).
    bool acceptChildTargets = false;
    // The capture of a drag hides the pointer and keeps it in place.
    bool lockCursor = false;
    std::vector<int32_t> acceptedButtons{0};

    bool dragging = false;
    bool hovered = false;
    // The button of the running drag; MouseEvent::noButton when none.
    int32_t dragButton = MouseEvent::noButton;

    EventSlot<DragHandler&, MouseEvent&> onEnter;
    EventSlot<DragHandler&, MouseEvent&> onLeave;
    EventSlot<DragHandler&, MouseEvent&> onDragStart;
    EventSlot<DragHandler&, MouseEvent&> onDragEnd;
    EventSlot<DragHandler&, MouseEvent&> onDrag;

protected:
    // Hooks for subclasses, after the matching signal.
    virtual void onDragStarted() {}
    virtual void onDragEnded() {}
    virtual void onDragged(MouseEvent& event) {}

    bool isAccepted(int32_t button) const;
    // The target check: events aimed elsewhere than the component are ignored unless
    // acceptChildTargets is set.
    bool targetAccepted(const MouseEvent& event, const UIComponent& component) const;

    // Tracks this handler's connections; expires with it.
    std::shared_ptr<int> token_ = std::make_shared<int>(0);
    // False once the handler is destroyed: a signal handler may destroy it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

private:
    // Emits the signal, runs the subclass hook and takes the event; false when a listener
    // destroyed the handler on the way.
    template <typename Hook>
    bool announce(EventSlot<DragHandler&, MouseEvent&>& signal, MouseEvent& event, Hook hook);
    void detachDragHandler();
    void down(MouseEvent& event);
    void move(MouseEvent& event);
    void up(MouseEvent& event);
    void enterOrLeave(MouseEvent& event);
    void captureLost(MouseEvent& event);

    std::weak_ptr<UIComponent> component_;
};

// A DragHandler that also reports clicks (an accepted press released while the pointer
// is over the component), double clicks, press-state and hover changes.
class ClickHandler : public DragHandler
{
public:
    ClickHandler();
    ~ClickHandler() override;

    void attach(const std::shared_ptr<UIComponent>& component) override;
    void detach() override;

    bool isHovered() const { return hovered; }
    bool isPressed() const { return pressed; }

    EventSlot<UIComponent&, MouseEvent&> onClick;
    EventSlot<UIComponent&, MouseEvent&> onDoubleClick;
    EventSlot<UIComponent&, MouseEvent&> onPressedChanged;
    EventSlot<UIComponent&, MouseEvent&> onHoverChanged;

    bool pressed = false;

private:
    void detachClickHandler();
    void doubleClick(MouseEvent& event);
};

// Reports only entering and leaving of one component (with its descendants unless
// acceptChildTargets is cleared); emits and redraws only on a change.
class HoverHandler
{
public:
    HoverHandler() = default;
    virtual ~HoverHandler();
    HoverHandler(const HoverHandler&) = delete;
    HoverHandler& operator=(const HoverHandler&) = delete;

    virtual void attach(const std::shared_ptr<UIComponent>& component);
    // Clears hovered without emitting anything.
    virtual void detach();

    std::shared_ptr<UIComponent> component() const { return component_.lock(); }

    bool hovered = false;
    bool acceptChildTargets = true;
    EventSlot<UIComponent&, MouseEvent&> onHoverChanged;

private:
    void enterOrLeave(MouseEvent& event);

    std::weak_ptr<UIComponent> component_;
    std::shared_ptr<int> token_ = std::make_shared<int>(0);
};

} // namespace corvid
