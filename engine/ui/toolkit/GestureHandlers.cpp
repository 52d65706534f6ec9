/*
 * Turns the bubble-phase mouse events of one component into drags, clicks and hover changes. A
 * press that passes the button and target checks starts a drag, moves feed it, and it ends at the
 * release of the same button, at a lost capture or at a detach. ClickHandler builds on this by
 * listening to its own base's drag signals and deriving press state and clicks from them.
 * Listeners may destroy a handler while it is emitting, so code that touches members after an emit
 * first checks a flag copied beforehand.
 */
#include "engine/ui/toolkit/GestureHandlers.h"

#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <algorithm>

namespace corvid {

namespace {

// The types DragHandler::attach connects. Detaching walks this list, so a type missing here would
// still reach the handler after a detach.
constexpr int dragTypes[] = {MouseEvent::Move,  MouseEvent::Down,  MouseEvent::Up,
                             MouseEvent::Enter, MouseEvent::Leave, MouseEvent::CaptureLost};

} // namespace

// ---- DragHandler ----

template <typename Hook>
bool DragHandler::announce(EventSlot<DragHandler&, MouseEvent&>& signal, MouseEvent& event, Hook hook)
{
    // The copy keeps the flag itself alive, so it can be read even after a listener has destroyed
    // this object.
    auto alive = alive_;
    signal.emit(*this, event, -1);
    if (!*alive)
        return false;
    hook();
    // The hook can run subclass code that destroys the handler too; callers touch members again
    // only on true.
    if (!*alive)
        return false;
    event.stopPropagation();
    return true;
}

DragHandler::DragHandler() = default;

DragHandler::~DragHandler()
{
    // Comes before the flag is cleared and while the signals still exist, so a running drag is
    // still reported as ended.
    detachDragHandler();
    *alive_ = false;
}

bool DragHandler::isAccepted(int32_t button) const
{
    return std::find(acceptedButtons.begin(), acceptedButtons.end(), button) != acceptedButtons.end();
}

bool DragHandler::targetAccepted(const MouseEvent& event, const UIComponent& component) const
{
    return acceptChildTargets || event.target().get() == &component;
}

void DragHandler::attach(const std::shared_ptr<UIComponent>& component)
{
    detach();
    if (!component)
        return;
    component_ = component;
    auto slot = [&](int type) -> EventSlot<MouseEvent&>& {
        return component->mouseEventSlot(type, EventPhase::Bubble);
    };
    slot(MouseEvent::Move).connect(token_, [this](MouseEvent& e) { move(e); });
    slot(MouseEvent::Down).connect(token_, [this](MouseEvent& e) { down(e); });
    slot(MouseEvent::Up).connect(token_, [this](MouseEvent& e) { up(e); });
    slot(MouseEvent::Enter).connect(token_, [this](MouseEvent& e) { enterOrLeave(e); });
    slot(MouseEvent::Leave).connect(token_, [this](MouseEvent& e) { enterOrLeave(e); });
    slot(MouseEvent::CaptureLost).connect(token_, [this](MouseEvent& e) { captureLost(e); });
}

void DragHandler::detach() { detachDragHandler(); }

void DragHandler::detachDragHandler()
{
    // The drag ends while component_ is still set, because endDrag needs it to release the
    // capture.
    if (dragging) {
        MouseEvent cancel(MouseEvent::CaptureLost, 0, MouseEvent::noButton, nullptr, nullptr, false, 0, 0, 0, 0);
        auto alive = alive_;
        endDrag(cancel);
        // A listener destroyed the handler, and its destructor has already disconnected
        // everything.
        if (!*alive)
            return;
    }
    if (auto c = component_.lock())
        for (int type : dragTypes)
            c->mouseEventSlot(type, EventPhase::Bubble).disconnect(token_);
    component_.reset();
}

void DragHandler::down(MouseEvent& event)
{
    auto c = component_.lock();
    // A press already stopped, as announce does when a handler takes one, starts no second drag
    // here.
    if (!c || event.isStopped() || !targetAccepted(event, *c))
        return;
    if (isAccepted(event.button()))
        beginDrag(event, true);
}

void DragHandler::beginDrag(MouseEvent& event, bool capture)
{
    auto c = component_.lock();
    auto ui = c ? c->ui() : nullptr;
    if (!ui)
        return;
    if (capture)
        ui->captureMouse(c, lockCursor);
    // Set before the signal goes out, so listeners already see the new drag and its button.
    dragging = true;
    dragButton = event.button();
    if (announce(onDragStart, event, [this] { onDragStarted(); }) && redrawOnDrag)
        c->redraw();
}

void DragHandler::move(MouseEvent& event)
{
    auto c = component_.lock();
    if (!c)
        return;
    if (acceptChildTargets || event.target() == c)
        dragMove(event);
}

void DragHandler::dragMove(MouseEvent& event)
{
    // Moves without a running drag return here and never reach announce, so they keep propagating
    // to other listeners.
    auto c = component_.lock();
    if (!c || !c->ui() || !dragging)
        return;
    announce(onDrag, event, [this, &event] { onDragged(event); });
}

void DragHandler::up(MouseEvent& event)
{
    auto c = component_.lock();
    if (!c || !targetAccepted(event, *c))
        return;
    // With accepted buttons 0 and 2, a drag begun by 0 goes on when 2 is released.
    if (event.button() == dragButton)
        endDrag(event);
}

void DragHandler::endDrag(MouseEvent& event)
{
    if (!dragging)
        return;
    // Cleared before anything is called, so an endDrag from within a listener returns at the check
    // above and the end is reported once.
    dragging = false;
    auto c = component_.lock();
    if (c)
        if (auto ui = c->ui())
            // Its capture-lost event finds the drag over already.
            ui->releaseMouseCapture();
    if (!announce(onDragEnd, event, [this] { onDragEnded(); }))
        return;
    if (c && redrawOnDrag)
        c->redraw();
    // Reset last, so onDragEnd listeners can still read which button the drag used.
    dragButton = MouseEvent::noButton;
}

void DragHandler::enterOrLeave(MouseEvent& event)
{
    auto c = component_.lock();
    // Unlike a press or release, this has no target check, so acceptChildTargets does not affect
    // it.
    hovered = event.type() == MouseEvent::Enter;
    auto alive = alive_;
    (hovered ? onEnter : onLeave).emit(*this, event, -1);
    if (*alive && redrawOnHover && c)
        c->redraw();
}

void DragHandler::captureLost(MouseEvent& event)
{
    auto c = component_.lock();
    if (!c || !targetAccepted(event, *c) || !c->ui() || !dragging)
        return;
    // The capture is gone already: nothing to release, nothing to redraw.
    dragging = false;
    if (announce(onDragEnd, event, [this] { onDragEnded(); }))
        dragButton = MouseEvent::noButton;
}

// ---- ClickHandler ----

ClickHandler::ClickHandler()
{
    // These slots sit on the handler's own signals, not on the component, so they are connected
    // once and stay through every attach and detach.
    onDragStart.connect(token_, [this](DragHandler&, MouseEvent& event) {
        pressed = true;
        auto c = component();
        if (!c)
            return;
        auto alive = alive_;
        onPressedChanged.emit(*c, event, -1);
        if (*alive)
            c->redraw();
    });
    onDragEnd.connect(token_, [this](DragHandler&, MouseEvent& event) {
        pressed = false;
        auto c = component();
        if (!c)
            return;
        auto alive = alive_;
        // Reported before the click, so an onClick listener already finds pressed false.
        onPressedChanged.emit(*c, event, -1);
        // A press released with the pointer elsewhere is no click.
        if (*alive && hovered)
            onClick.emit(*c, event, -1);
        if (*alive)
            c->redraw();
    });
    auto hoverChanged = [this](DragHandler&, MouseEvent& event) {
        if (auto c = component())
            onHoverChanged.emit(*c, event, -1);
    };
    onEnter.connect(token_, hoverChanged);
    onLeave.connect(token_, hoverChanged);
}

// Detaching here ends a running drag while this class's signals still exist: the onDragEnd slot
// emits onPressedChanged, which would be gone by the time the base destructor runs.
ClickHandler::~ClickHandler() { detachClickHandler(); }

void ClickHandler::attach(const std::shared_ptr<UIComponent>& component)
{
    detach();
    DragHandler::attach(component);
    if (component)
        component->mouseEventSlot(MouseEvent::DoubleClick, EventPhase::Bubble)
            .connect(token_, [this](MouseEvent& e) { doubleClick(e); });
}

void ClickHandler::detach() { detachClickHandler(); }

void ClickHandler::detachClickHandler()
{
    // Must come before the base detach, which resets component_ and would leave nothing to
    // disconnect from.
    if (auto c = component())
        c->mouseEventSlot(MouseEvent::DoubleClick, EventPhase::Bubble).disconnect(token_);
    DragHandler::detach();
}

void ClickHandler::doubleClick(MouseEvent& event)
{
    auto c = component();
    if (!c || !targetAccepted(event, *c))
        return;
    if (isAccepted(event.button()))
        onDoubleClick.emit(*c, event, -1);
}

// ---- HoverHandler ----

HoverHandler::~HoverHandler() { HoverHandler::detach(); }

void HoverHandler::attach(const std::shared_ptr<UIComponent>& component)
{
    detach();
    if (!component)
        return;
    component_ = component;
    component->mouseEventSlot(MouseEvent::Enter, EventPhase::Bubble)
        .connect(token_, [this](MouseEvent& e) { enterOrLeave(e); });
    component->mouseEventSlot(MouseEvent::Leave, EventPhase::Bubble)
        .connect(token_, [this](MouseEvent& e) { enterOrLeave(e); });
}

void HoverHandler::detach()
{
    if (auto c = component_.lock()) {
        c->mouseEventSlot(MouseEvent::Enter, EventPhase::Bubble).disconnect(token_);
        c->mouseEventSlot(MouseEvent::Leave, EventPhase::Bubble).disconnect(token_);
    }
    // Lets the first Enter after a new attach count as a change.
    hovered = false;
    component_.reset();
}

void HoverHandler::enterOrLeave(MouseEvent& event)
{
    auto c = component_.lock();
    if (!c || (!acceptChildTargets && event.target() != c))
        return;
    const bool now = event.type() == MouseEvent::Enter;
    // A second Enter without a Leave in between neither emits nor redraws.
    if (now == hovered)
        return;
    hovered = now;
    // The component is held above: a handler may drop this one, not the component.
    onHoverChanged.emit(*c, event, -1);
    c->redraw();
}

} // namespace corvid
