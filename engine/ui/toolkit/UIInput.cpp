/*
 * Turns pointer and key input into events for the component tree, and keeps the state behind them:
 * pointer position, modifiers, and the hovered, captured and focused components. Moves, buttons
 * and the wheel refresh the hover first, then go to the captured component, else the hovered one,
 * else the window-wide slots. Keys go to the captured component, else the focused one. Dispatch
 * walks from the root down to the target and back up, and a stopped event is reported to the
 * caller as handled. Handlers can change hover, capture, focus or the meta mode while an event
 * travels, so the order of state changes and signals matters throughout.
 */
#include "engine/platform/x11/DragPayload.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"

#include <boost/container/small_vector.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace corvid {

// Brackets one input entry point with onInputBegin and onInputEnd; the end is emitted
// also when the entry point is left by an exception.
class UI::InputScope
{
public:
    // The number of exceptions in flight at entry is kept so that the destructor can tell an
    // exception thrown inside this scope from one that was already unwinding when the scope was
    // opened.
    explicit InputScope(UI& ui) : ui(ui), exceptions(std::uncaught_exceptions()) { ui.onInputBegin.emit(ui, -1); }
    // Destructors are noexcept by default; without noexcept(false), an exception from an
    // onInputEnd handler would terminate the program instead of reaching the caller.
    ~InputScope() noexcept(false)
    {
        if (std::uncaught_exceptions() > exceptions) {
            try {
                ui.onInputEnd.emit(ui, -1);
            } catch (...) {
                // The exception already on its way wins.
            }
            return;
        }
        ui.onInputEnd.emit(ui, -1);
    }
    InputScope(const InputScope&) = delete;
    InputScope& operator=(const InputScope&) = delete;

private:
    UI& ui;
    int exceptions;
};

namespace {

// Returns a copy because an event only points at its payload. A handler may end the meta mode
// during dispatch, and the caller's local copy then still outlives the event.
MetaModePayload payloadCopy(const std::shared_ptr<MetaModePayload>& mode)
{
    return mode ? *mode : MetaModePayload::empty();
}

// Finds the deepest, topmost component under a point.
class FindHovered final : public Traverser
{
public:
    FindHovered(float x, float y, std::shared_ptr<UIComponent>* result, bool mouseOnly)
        : x(x), y(y), result(result), mouseOnly(mouseOnly)
    {
    }

    bool enter(const std::shared_ptr<UIComponent>& c, const Rect& rect) override
    {
        if (!c->isVisible())
            return false;
        // A parent that has mouseChildren off shuts out its children but can still be hit itself.
        if (mouseOnly)
            if (auto p = c->parent(); p && !p->mouseChildren())
                return false;
        const Rect hit = c->hitRect().offset(rect.left, rect.top);
        // Left and top edges are inside, right and bottom edges outside, so with components at 0
        // to 100 and 100 to 200, x = 100 hits just the second.
        return hit.left <= x && x < hit.right && hit.top <= y && y < hit.bottom;
    }
    bool visit(const std::shared_ptr<UIComponent>&, const Rect&) override { return false; }
    bool leave(const std::shared_ptr<UIComponent>& c, const Rect&) override
    {
        // A component with its own mouse input off is not recorded. Its children remain
        // candidates, since enter does not test this flag.
        if (mouseOnly && !c->isMouseEnabled())
            return false;
        *result = c;
        return true;
    }

private:
    float x, y;
    std::shared_ptr<UIComponent>* result;
    bool mouseOnly;
};

// Gathers the tab stops in the order of the walk; focusNext relies on that order to rank items
// with equal tab indexes.
class CollectTabItems final : public Traverser
{
public:
    explicit CollectTabItems(std::vector<std::shared_ptr<UIComponent>>* items) : items(items) {}
    bool enter(const std::shared_ptr<UIComponent>&, const Rect&) override { return true; }
    bool visit(const std::shared_ptr<UIComponent>& c, const Rect&) override
    {
        // A tab index of -1 keeps a component out of the tab cycle although it can still take
        // focus by a click.
        if (c->isFocusable() && c->tabIndex() != -1)
            items->push_back(c);
        return false;
    }
    bool leave(const std::shared_ptr<UIComponent>&, const Rect&) override { return false; }

private:
    std::vector<std::shared_ptr<UIComponent>>* items;
};

} // namespace

bool UI::isModifierDown(int modifier) const
{
    return modifier >= 0 && modifier < int(modifiers_.size()) && modifiers_[size_t(modifier)];
}

// ---- entry points ----

bool UI::mouseMove(float x, float y, float dx, float dy)
{
    InputScope scope(*this);
    // Positions and deltas arrive in device pixels and are stored in UI units: at scale 2, pixel
    // 300 becomes 150.
    const float s = pixelScale();
    const Point moved{x / s, y / s};
    auto win = window_.lock();
    // With native pointer lock the reported position is taken as it comes. Otherwise the pointer
    // is pushed back: held at 100 units with scale 2, x = 200.4 is ignored, while x = 201 warps it
    // back to 200.
    if (cursorLocked_ && win) {
        if (win->supportsPointerLock()) {
            mousePosition_ = moved;
        } else if (std::fabs(x - mousePosition_.x * s) >= 0.5f || std::fabs(y - mousePosition_.y * s) >= 0.5f) {
            // The pointer stays where the capture began; only the deltas move. Less than half a
            // pixel off is the warp's own move seen through the scale's rounding: warping again
            // would bring another such move, and so on for ever.
            float wx = mousePosition_.x * s, wy = mousePosition_.y * s;
            win->warpPointer(wx, wy);
            // wx and wy are read again after the warp, so the stored position follows whatever
            // values the call left in them.
            mousePosition_ = {wx / s, wy / s};
        }
    } else {
        mousePosition_ = moved;
    }
    // Must come before routing, so that the leave and enter events precede the move and the move
    // goes to the component now under the pointer.
    updateHover();
    const MetaModePayload payload = payloadCopy(metaMode_);
    MouseEvent event(MouseEvent::Move, penInput_, MouseEvent::noButton, modifiers_.data(), &payload, false,
                     mousePosition_.x, mousePosition_.y, dx / s, dy / s);
    routeMouseEvent(event);
    return event.isStopped();
}

// For callers that know just the absolute pixel position. With scale 2 and a stored x of 50, x =
// 110 gives a delta of 10 pixels, which mouseMove turns into 5 units.
bool UI::mouseMoveTo(float x, float y)
{
    const float s = pixelScale();
    return mouseMove(x, y, x - mousePosition_.x * s, y - mousePosition_.y * s);
}

bool UI::mouseButton(int type, int button)
{
    InputScope scope(*this);
    // The tree may have changed since the last move, so the target is looked up afresh.
    updateHover();
    const MetaModePayload payload = payloadCopy(metaMode_);
    MouseEvent event(type, penInput_, button, modifiers_.data(), &payload, false, mousePosition_.x,
                     mousePosition_.y, 0, 0);
    routeMouseEvent(event);
    return event.isStopped();
}

bool UI::mouseDown(int button) { return mouseButton(MouseEvent::Down, button); }
bool UI::mouseUp(int button) { return mouseButton(MouseEvent::Up, button); }
bool UI::mouseDoubleClick(int button) { return mouseButton(MouseEvent::DoubleClick, button); }

bool UI::mouseWheel(bool inverted, float dx, float dy)
{
    InputScope scope(*this);
    updateHover();
    const MetaModePayload payload = payloadCopy(metaMode_);
    MouseEvent event(MouseEvent::Wheel, penInput_, MouseEvent::noButton, modifiers_.data(), &payload, inverted,
                     mousePosition_.x, mousePosition_.y, dx, dy);
    routeMouseEvent(event);
    return event.isStopped();
}

// Capture comes before hover, so a drag keeps receiving events after the pointer has left its
// component. With neither, the event reaches the window-wide slot without a target.
void UI::routeMouseEvent(MouseEvent& event)
{
    if (auto c = captured())
        dispatchMouseEvent(c, event);
    else if (auto h = hovered())
        dispatchMouseEvent(h, event);
    else
        mouseSlots[size_t(event.type())].emit(event, -1);
}

bool UI::modifierDown(int modifier)
{
    InputScope scope(*this);
    // A modifier that is already down changes nothing and sends nothing, so a repeated press
    // yields one event.
    if (modifier < 0 || modifier >= int(modifiers_.size()) || modifiers_[size_t(modifier)])
        return false;
    modifiers_[size_t(modifier)] = true;
    onModifiersChanged.emit(modifiers_.data(), -1);
    KeyEvent event(KeyEvent::ModifiersChanged, modifiers_.data());
    auto c = captured();
    // With neither capture nor focus the target is null; the path is then empty and just the
    // window-wide key slots run.
    dispatchKeyEvent(c ? c : focused(), event);
    return event.isStopped();
}

bool UI::modifierUp(int modifier)
{
    InputScope scope(*this);
    if (modifier < 0 || modifier >= int(modifiers_.size()) || !modifiers_[size_t(modifier)])
        return false;
    modifiers_[size_t(modifier)] = false;
    onModifiersChanged.emit(modifiers_.data(), -1);
    KeyEvent event(KeyEvent::ModifiersChanged, modifiers_.data());
    auto c = captured();
    dispatchKeyEvent(c ? c : focused(), event);
    return event.isStopped();
}

void UI::mouseLeave()
{
    InputScope scope(*this);
    if (auto h = hovered()) {
        // Cleared before the leave event goes out, so its handlers already find nothing hovered; h
        // keeps the component alive meanwhile.
        hovered_.reset();
        h->onStylesChanged().disconnect(cursorTracker_);
        const MetaModePayload payload = payloadCopy(metaMode_);
        sendHoverEvent(h, MouseEvent::Leave, &payload);
        onHoverChanged.emit(nullptr, -1);
    }
    // During a capture the last position is kept, as a locked cursor is held there. Otherwise the
    // next hover lookup uses -1, -1 instead of a stale point inside the window.
    if (!captured())
        mousePosition_ = {-1, -1};
}

// The result tells whether a capture took the event, not whether it was handled; keyDown uses it
// to leave out Tab navigation during a capture.
bool UI::routeKeyEvent(KeyEvent& event)
{
    if (auto c = captured()) {
        dispatchKeyEvent(c, event);
        return true;
    }
    dispatchKeyEvent(focused(), event);
    return false;
}

bool UI::keyDown(int keyCode)
{
    InputScope scope(*this);
    KeyEvent event(modifiers_.data(), keyCode, true);
    if (routeKeyEvent(event))
        return event.isStopped();
    // Tab moves the focus only if no handler stopped the key; Shift reverses the direction. If
    // focus has nowhere to go, the key is reported as unhandled.
    if (!event.isStopped() && keyCode == KeyCodes::Tab)
        if (focusNext(!event.isModifierDown(Modifiers::Shift)))
            return true;
    return event.isStopped();
}

bool UI::keyUp(int keyCode)
{
    InputScope scope(*this);
    KeyEvent event(modifiers_.data(), keyCode, false);
    routeKeyEvent(event);
    return event.isStopped();
}

bool UI::textInput(int character)
{
    InputScope scope(*this);
    KeyEvent event(modifiers_.data(), char32_t(character));
    routeKeyEvent(event);
    return event.isStopped();
}

void UI::viewFocusGained() { onViewFocusGained.emit(*this, -1); }
void UI::viewFocusLost() { onViewFocusLost.emit(*this, -1); }

// ---- hover ----

std::shared_ptr<UIComponent> UI::hoveredComponentAt(bool mouseOnly, float x, float y)
{
    std::shared_ptr<UIComponent> result;
    FindHovered walk(x, y, &result, mouseOnly);
    traverse(root_, walk, true, 0, 0);
    return result;
}

void UI::sendHoverEvent(const std::shared_ptr<UIComponent>& target, int type, const MetaModePayload* payload)
{
    MouseEvent event(type, penInput_, MouseEvent::noButton, modifiers_.data(), payload, false, mousePosition_.x,
                     mousePosition_.y, 0, 0);
    dispatchMouseEvent(target, event);
}

void UI::updateHover()
{
    std::shared_ptr<UIComponent> h = hoveredComponentAt(true, mousePosition_.x, mousePosition_.y);
    // While the mouse is captured, no component but the captured one can be hovered. A pointer
    // over one of its descendants counts as over it, and a pointer elsewhere as over nothing.
    if (auto c = captured())
        h = h && h->isDescendantOf(c.get(), true) ? c : nullptr;
    setHovered(h);
    hoverInvalid_ = false;
}

void UI::setHovered(const std::shared_ptr<UIComponent>& h)
{
    auto old = hovered();
    if (old.get() == h.get())
        return;
    // Copied once, before any handler runs, so that the leave and the enter event carry the same
    // payload even if a leave handler ends the meta mode.
    const MetaModePayload payload = payloadCopy(metaMode_);
    if (old) {
        // One tracker serves whichever component is hovered, so it is cut from the old one before
        // it is connected to the new one; the cursor would otherwise go on following the old
        // component's styles.
        old->onStylesChanged().disconnect(cursorTracker_);
        sendHoverEvent(old, MouseEvent::Leave, &payload);
    }
    hovered_ = h;
    if (h) {
        sendHoverEvent(h, MouseEvent::Enter, &payload);
        h->onStylesChanged().connect(cursorTracker_, [this](UIComponent& c) { updateCursor(c); });
        updateCursor(*h);
    }
    onHoverChanged.emit(h.get(), -1);
}

void UI::updateCursor(UIComponent& component)
{
    const MouseCursor cursor =
        metaMode_ ? component.getStyle<styles::MetaModeMouseCursor>() : component.getStyle<styles::MouseCursor>();
    onCursorChanged.emit(cursor, -1);
}

void UI::componentDetached(UIComponent& component)
{
    if (hovered().get() == &component) {
        // Held here so that the leave event still has a target once hovered_ is cleared.
        auto left = component.tracker();
        hovered_.reset();
        component.onStylesChanged().disconnect(cursorTracker_);
        const MetaModePayload payload = payloadCopy(metaMode_);
        sendHoverEvent(left, MouseEvent::Leave, &payload);
        onHoverChanged.emit(nullptr, -1);
        invalidateHover(); // what lies under the pointer now is found on the next tick
    }
    if (captured().get() == &component)
        releaseMouseCapture();
}

// ---- capture ----

void UI::captureMouse(const std::shared_ptr<UIComponent>& component, bool lockCursor)
{
    // An earlier capture ends first, so its holder gets its capture lost event before the new
    // holder is stored.
    if (captured())
        releaseMouseCapture();
    captured_ = component;
    // Pen input does not lock the cursor, even when the caller asks for it.
    cursorLocked_ = lockCursor && !penInput_;
    onCaptureChanged.emit(component.get(), cursorLocked_, -1);
    if (auto win = window_.lock(); cursorLocked_ && win) {
        win->hideCursor();
        // Without native lock support the cursor is merely hidden here, and mouseMove keeps it in
        // place by warping.
        if (win->supportsPointerLock())
            win->setPointerLocked(true);
    }
}

void UI::releaseMouseCapture()
{
    // Remembered because the flag is cleared before the signal that reports it.
    const bool wasLocked = cursorLocked_;
    if (auto win = window_.lock(); cursorLocked_ && win) {
        win->showCursor();
        if (win->supportsPointerLock())
            win->setPointerLocked(false);
    }
    cursorLocked_ = false;
    if (auto c = captured()) {
        // Cleared before the event is sent, so a handler that calls releaseMouseCapture again does
        // not cause a second capture lost event.
        captured_.reset();
        MouseEvent event(MouseEvent::CaptureLost, penInput_, MouseEvent::noButton, modifiers_.data(),
                         &MetaModePayload::empty(), false, mousePosition_.x, mousePosition_.y, 0, 0);
        dispatchMouseEvent(c, event);
    }
    // Emitted even when nothing was captured.
    onCaptureChanged.emit(nullptr, wasLocked, -1);
}

// ---- focus ----

void UI::setFocus(const std::shared_ptr<UIComponent>& component)
{
    auto old = focused();
    if (old.get() == component.get())
        return;
    if (old) {
        FocusEvent lost(FocusEvent::Lost);
        dispatchFocusEvent(old, lost);
    }
    // The switch lies between the two events: Lost handlers still see the old component as
    // focused, Gained handlers see the new one. A null component just clears the focus.
    focused_ = component;
    if (component) {
        FocusEvent gained(FocusEvent::Gained);
        dispatchFocusEvent(component, gained);
    }
    onFocusChanged.emit(component.get(), -1);
}

// Moves the focus to the next tab stop within the nearest enclosing tab group. The result is
// empty, and the focus stays, when nothing is focused, no group encloses it or the group has no
// tab stops.
std::shared_ptr<UIComponent> UI::focusNext(bool forward)
{
    auto current = focused();
    if (!current)
        return {};
    std::shared_ptr<UIComponent> anchor, group;
    int32_t index = -1;
    for (auto p = current; p; p = p->parent()) {
        if (p->isTabGroup()) {
            group = p;
            break;
        }
        // The anchor is the nearest tab stop at or above the focused component, below the group.
        // Without one, index stays -1.
        if (!anchor && p->isFocusable() && p->tabIndex() != -1) {
            anchor = p;
            index = p->tabIndex();
        }
    }
    if (!group)
        return {};
    std::vector<std::shared_ptr<UIComponent>> items;
    CollectTabItems walk(&items);
    traverse(group, walk, false, 0, 0);
    if (items.empty())
        return {};
    if (forward) {
        std::stable_sort(items.begin(), items.end(),
                         [](const auto& a, const auto& b) { return a->tabIndex() < b->tabIndex(); });
    } else {
        // Reversing before the stable sort makes items with equal indexes run backwards too;
        // sorting alone would leave them in forward order.
        std::reverse(items.begin(), items.end());
        std::stable_sort(items.begin(), items.end(),
                         [](const auto& a, const auto& b) { return a->tabIndex() > b->tabIndex(); });
    }
    std::shared_ptr<UIComponent> next = items.front(); // the cycle wraps around
    // Picks the first item with an index past the anchor's, or the one right after the anchor
    // among equals. For A, B, C with indexes 1, 1, 2, going forward from A gives B, from B gives
    // C, and from C nothing matches, so A stays chosen.
    for (size_t i = 0; i < items.size(); ++i) {
        const int32_t t = items[i]->tabIndex();
        const bool beyond = forward ? t > index : t < index;
        const bool afterAnchor = t == index && i > 0 && items[i - 1] == anchor;
        if (beyond || afterAnchor) {
            next = items[i];
            break;
        }
    }
    setFocus(next);
    return next;
}

// ---- dispatch ----

void UI::dispatchMouseEvent(const std::shared_ptr<UIComponent>& target, MouseEvent& event)
{
    event.target_ = target;
    const Rect inWindow = target->boundsInWindow();
    Point local{event.position_.x - inWindow.left, event.position_.y - inWindow.top};
    const MetaModePayload::FilterTester* tester = event.payload().tester.get();

    // Built before any handler runs; it keeps its components alive to the end. Trees are
    // rarely deeper than its inline room, so pointer moves do not allocate.
    boost::container::small_vector<std::pair<std::shared_ptr<UIComponent>, Point>, 24> path;
    for (auto p = target; p; p = p->parent()) {
        // A filtered component that fails the meta mode's test gets no handlers, but its ancestors
        // stay on the path and its offset still counts below.
        if (!(p->isMetaModeFiltered() && tester && !tester->test(p->styles())))
            path.emplace_back(p, local);
        // Converts to the parent's coordinates: x = 5 in a child placed at 30 is x = 35 in the
        // parent.
        local = {local.x + p->position().x, local.y + p->position().y};
    }

    const int type = event.type();
    for (size_t i = path.size(); i-- > 0;) {
        event.localPosition_ = path[i].second;
        event.currentTarget_ = path[i].first;
        path[i].first->mouseEventSlot(type, EventPhase::Capture).emit(event, -1);
        if (event.isStopped())
            break;
    }
    // Stopped on the way down, a press never reaches the search for a component to focus, so the
    // focus goes to the root.
    if (event.isStopped()) {
        if (type == MouseEvent::Down)
            setFocus(root_);
        return;
    }

    bool chosen = false;
    // A stopped event silences further handlers, yet the climb goes on until the focus question is
    // settled. Each component's handlers run before it can take the focus.
    for (const auto& [component, position] : path) {
        if (!event.isStopped()) {
            event.localPosition_ = position;
            event.currentTarget_ = component;
            component->mouseEventSlot(type, EventPhase::Bubble).emit(event, -1);
        }
        if (!chosen) {
            // Such a component ends the search and leaves the focus where it is, so a press on it
            // does not take the focus from, say, a text field.
            if (component->keepsFocusOnClick()) {
                chosen = true;
            } else if (type == MouseEvent::Down && component->isFocusable() && component->isMouseEnabled()) {
                chosen = true;
                setFocus(component);
            }
        }
        if (event.isStopped() && chosen)
            break;
    }
    if (!event.isStopped()) {
        event.currentTarget_.reset();
        mouseSlots[size_t(type)].emit(event, -1);
    }
    // A press that no component on the path claimed takes the focus away from its holder and gives
    // it to the root.
    if (!chosen && type == MouseEvent::Down)
        setFocus(root_);
}

// Shared by key and focus events; slot is the member function that yields a component's signal for
// a type and phase. Unlike mouse dispatch, it applies no meta mode filter and ends at once when
// stopped. The result is true if a handler stopped the event.
template <typename Event, typename Slot>
bool UI::dispatchTwoPhases(const std::shared_ptr<UIComponent>& target, Event& event, Slot slot)
{
    event.target_ = target;
    std::vector<std::shared_ptr<UIComponent>> path;
    for (auto p = target; p; p = p->parent())
        path.push_back(p);
    const int type = event.type();
    for (size_t i = path.size(); i-- > 0;) {
        event.currentTarget_ = path[i];
        ((*path[i]).*slot)(type, EventPhase::Capture).emit(event, -1);
        if (event.isStopped())
            return true;
    }
    for (const auto& component : path) {
        event.currentTarget_ = component;
        ((*component).*slot)(type, EventPhase::Bubble).emit(event, -1);
        if (event.isStopped())
            return true;
    }
    return false;
}

void UI::dispatchKeyEvent(const std::shared_ptr<UIComponent>& target, KeyEvent& event)
{
    if (dispatchTwoPhases(target, event, &UIComponent::keyEventSlot))
        return;
    event.currentTarget_.reset();
    keySlots[size_t(event.type())].emit(event, -1);
}

void UI::dispatchFocusEvent(const std::shared_ptr<UIComponent>& target, FocusEvent& event)
{
    // The result is dropped, as focus events have no window-wide slots to fall back on.
    dispatchTwoPhases(target, event, &UIComponent::focusEventSlot);
}

// ---- meta modes ----

std::shared_ptr<UIComponent> UI::metaModeHoverTarget() const
{
    auto h = hovered();
    auto c = captured();
    // When a capture is held and its component is not the hovered one, no component is told about
    // the mode change.
    if (c && c != h)
        return {};
    return h;
}

void UI::beginMetaMode(const MetaModePayload& payload)
{
    // A running mode is ended first, so its end signal precedes the new begin signal.
    if (metaMode_)
        endMetaMode();
    metaMode_ = std::make_shared<MetaModePayload>(payload);
    onMetaModeBegin.emit(metaMode_, -1);
    if (auto h = metaModeHoverTarget()) {
        // For ordinary handlers a meta mode looks as if the pointer had left: the event carries
        // the empty payload, and endMetaMode sends the matching enter.
        sendHoverEvent(h, MouseEvent::Leave, &MetaModePayload::empty());
        updateCursor(*h);
    }
}

void UI::beginMetaMode(const std::shared_ptr<FileDragDropMetaModePayload>& files)
{
    beginMetaMode(MetaModePayload(files));
}

void UI::endMetaMode()
{
    if (!metaMode_)
        return;
    auto h = metaModeHoverTarget();
    if (h)
        sendHoverEvent(h, MouseEvent::Enter, &MetaModePayload::empty());
    // Keeps the payload alive for the end signal while metaMode_ is already empty. The cursor
    // update has to follow this step, since it would otherwise still pick the meta mode's cursor.
    std::shared_ptr<MetaModePayload> ended = std::move(metaMode_);
    metaMode_.reset();
    if (h)
        updateCursor(*h);
    onMetaModeEnd.emit(ended, -1);
}

} // namespace corvid
