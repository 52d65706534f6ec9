#pragma once

#include "engine/gfx/Region.h"
#include "engine/ui/toolkit/PaintCache.h"
#include "engine/platform/EventSlot.h"
#include "engine/platform/x11/UIWindow.h"
#include "engine/ui/toolkit/MetaMode.h"
#include "engine/ui/toolkit/UIComponent.h"
#include "engine/ui/toolkit/UIEvents.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace corvid {

class Canvas;
class UI;

// The root component of a UI's tree: the window's size in UI units is its fixed size.
// It counts as attached from its construction on.
class UIRoot : public UIComponent, public platform::UIComponent
{
public:
    explicit UIRoot(const std::shared_ptr<UI>& ui);

    // The platform's view of the root.
    Rect bounds() const override { return corvid::UIComponent::bounds(); }
    const SizeF& size() const override { return corvid::UIComponent::size(); }
    const SizeF& fixedSize() const override { return corvid::UIComponent::fixedSize(); }
    void setFixedSize(float width, float height) override { corvid::UIComponent::setFixedSize(width, height); }
    const SizeF& minSize() const override { return corvid::UIComponent::minSize(); }
    const SizeF& maxSize() const override { return corvid::UIComponent::maxSize(); }
};

// A visitor of UI::traverse. Each operation gets the component and its rectangle in UI
// coordinates (untransformed, offset by the ancestors' positions). Lives on the stack
// of the walk that uses it.
class Traverser
{
public:
    // False skips the component and its subtree.
    virtual bool enter(const std::shared_ptr<UIComponent>& component, const Rect& rect) = 0;
    // True stops the whole walk.
    virtual bool visit(const std::shared_ptr<UIComponent>& component, const Rect& rect) = 0;
    // After the children; true stops the whole walk.
    virtual bool leave(const std::shared_ptr<UIComponent>& component, const Rect& rect) = 0;
    // True when the walk changes no list of children: they are then walked in place, and
    // only those entered are held, instead of a copy of every list.
    virtual bool leavesTreeAlone() const { return false; }

protected:
    ~Traverser() = default;
};

// The root controller of one window: owns the component tree, collects the pixels to
// repaint, runs the validation passes that commit properties and layouts, ticks the
// components that asked for an update, paints the dirty region and turns the window's
// input into events that travel through the tree (hover, capture, focus, Tab order,
// meta modes).
//
// The platform window drives it: validate on every pass of its loop and after every
// input event, render with the pixels gathered from onDirtyRegion. Positions of input
// are pixels; components work in UI units (pixels ÷ uiScale ÷ backingScale).
//
// A UI may be owned any way; its components hold it through weak references taken
// from selfReference(), which expire when its destructor runs. Main thread only.
class UI : public platform::UI
{
public:
    // Validation passes one validate runs at most; the rest waits for the next call.
    static constexpr int maxValidationPasses = 150;
    // Ticks are at least this many milliseconds apart (one more than this).
    static constexpr uint32_t tickInterval = 16;

    using Clock = std::function<uint32_t()>;

    // A 100 x 100 root, validated once (which ticks and announces the pixel size).
    UI();
    ~UI() override;
    UI(const UI&) = delete;
    UI& operator=(const UI&) = delete;

    std::shared_ptr<UI> selfReference() const { return self_; }

    const std::shared_ptr<UIRoot>& root() const { return root_; }
    std::shared_ptr<platform::UIComponent> rootComponent() const override { return root_; }

    // ---- scale and size ----

    float uiScale() const override { return uiScale_; }
    float backingScale() const override { return backingScale_; }
    float pixelScale() const { return uiScale_ * backingScale_; }
    // Changes of 1e-10 or less do nothing; a change takes effect at the next validate.
    void setUIScale(float scale);
    void setBackingScale(float scale) override;
    // The root's size in pixels (brought up to date first), and the same rounded.
    const SizeF& pixelSize() override;
    const ISize& pixelSizeRounded() override;
    void updatePixelSize();

    // ---- invalidation and validation ----

    // An area in UI units, in pixels rounded outwards, to repaint at the next validate.
    void invalidateRect(const Rect& uiRect) override;
    void invalidatePixelRect(const IRect& pixelRect) override;
    void invalidateProperties();
    // Emits onNeedsValidation unless a validation is running.
    void requestValidation();
    // The component's update runs on the next tick.
    void requestUpdate(const std::shared_ptr<UIComponent>& component);
    // The frame step: a tick when due, validation passes, the pixel size, the dirty region.
    // Does nothing when called while it runs.
    void validate() override;
    bool isValidating() const { return validating_; }
    // Pixels gathered since the last validate.
    const Region& dirtyRegion() const { return dirtyRegion_; }

    // The milliseconds the ticks are timed by (a wrapping 32-bit count); replaceable.
    void setClock(Clock clock);
    uint32_t currentTimeMillis() const { return clock_(); }
    // Seconds between the last two ticks.
    float tickDelta() const { return tickDelta_; }

    // ---- painting ----

    // Paints a pixel region of the whole tree (one canvas unit per pixel).
    void render(Canvas& canvas, const Region& pixelRegion) override;
    // Pictures of the controls' unchanging parts, kept for this view's renders.
    PaintCache& paintCache() { return paintCache_; }
    // Walks a subtree, parents before children, children in order or (reverse) from the
    // last. The root keeps (0, 0, width, height) whatever the origin.
    static bool traverse(const std::shared_ptr<UIComponent>& component, Traverser& traverser, bool reverse,
                         float originX, float originY);

private:
    // The rest of traverse once the component was entered.
    static bool walkEntered(const std::shared_ptr<UIComponent>& component, Traverser& traverser, bool reverse,
                            const Rect& rect);

public:

    // ---- window ----

    void setWindow(const std::shared_ptr<UIWindow>& window) override;
    std::shared_ptr<UIWindow> window() const override { return window_.lock(); }

    // ---- input (positions in pixels of the view; results: a handler stopped the event) ----

    bool mouseMove(float x, float y, float dx, float dy) override;
    bool mouseMoveTo(float x, float y) override;
    bool mouseDown(int button) override;
    bool mouseUp(int button) override;
    // The second press of a double click; mouseDown follows only when this answers false.
    bool mouseDoubleClick(int button) override;
    bool mouseWheel(bool inverted, float dx, float dy) override;
    bool modifierDown(int modifier) override;
    bool modifierUp(int modifier) override;
    void mouseLeave() override;
    bool keyDown(int keyCode) override;
    bool keyUp(int keyCode) override;
    bool textInput(int character) override;
    void setPenInput(bool pen) override { penInput_ = pen ? 1 : 0; }
    void viewFocusGained() override;
    void viewFocusLost() override;

    // The deepest, topmost component under a point in UI units (mouse-enabled ones only
    // with mouseOnly), empty when none.
    std::shared_ptr<UIComponent> hoveredComponentAt(bool mouseOnly, float x, float y);
    void updateHover();
    // The next tick re-sends the last pointer position.
    void invalidateHover() { hoverInvalid_ = true; }
    void updateCursor(UIComponent& component);

    // Later mouse events go to this component until released; lockCursor hides the
    // pointer and keeps it in place (not for pens).
    void captureMouse(const std::shared_ptr<UIComponent>& component, bool lockCursor);
    void releaseMouseCapture();

    void setFocus(const std::shared_ptr<UIComponent>& component);
    // Moves the focus along the Tab order of the nearest tab group; the chosen component.
    std::shared_ptr<UIComponent> focusNext(bool forward);

    void dispatchMouseEvent(const std::shared_ptr<UIComponent>& target, MouseEvent& event);
    void dispatchKeyEvent(const std::shared_ptr<UIComponent>& target, KeyEvent& event);
    void dispatchFocusEvent(const std::shared_ptr<UIComponent>& target, FocusEvent& event);
    // A typed event from a component up through its ancestors, until a handler stops it.
    template <typename E>
    void sendEvent(const std::shared_ptr<UIComponent>& from, E& event);

    Point mousePosition() const { return mousePosition_; }
    const ModifierStates& modifiers() const { return modifiers_; }
    bool isModifierDown(int modifier) const;
    bool penInput() const { return penInput_ != 0; }
    std::shared_ptr<UIComponent> hovered() const { return hovered_.lock(); }
    std::shared_ptr<UIComponent> captured() const { return captured_.lock(); }
    std::shared_ptr<UIComponent> focused() const { return focused_.lock(); }
    bool isCursorLocked() const { return cursorLocked_; }

    // ---- meta modes ----

    // Ends a running mode first.
    void beginMetaMode(const MetaModePayload& payload);
    template <typename P>
    void beginMetaMode(const std::shared_ptr<P>& payload)
    {
        beginMetaMode(MetaModePayload(payload));
    }
    void beginMetaMode(const std::shared_ptr<FileDragDropMetaModePayload>& files) override;
    void endMetaMode() override;
    // The active payload, empty outside a mode.
    const std::shared_ptr<MetaModePayload>& metaMode() const { return metaMode_; }

    // ---- signals (onDirtyRegion, onPixelSizeChanged, onCursorChanged and onMetaModeEnd
    // are the platform's) ----

    EventSlot<std::shared_ptr<MetaModePayload>> onMetaModeBegin;
    // The component that took the capture (null when released) and the cursor lock.
    EventSlot<UIComponent*, bool> onCaptureChanged;
    EventSlot<UIComponent*> onHoverChanged;
    EventSlot<UI&> onViewFocusGained;
    EventSlot<UI&> onViewFocusLost;
    // Every tick, after the component updates.
    EventSlot<UI&> onTick;
    // Something asks for a validation pass while none runs.
    EventSlot<UI&> onNeedsValidation;
    EventSlot<UI&> onUIScaleChanged;
    EventSlot<UI&> onBackingScaleChanged;
    EventSlot<UI&> onScaleChanged;
    // A mouse event that found no target or bubbled past the root unstopped, per type.
    std::array<EventSlot<MouseEvent&>, MouseEvent::typeCount> mouseSlots;
    // A key event that bubbled past the root unstopped, per type.
    std::array<EventSlot<KeyEvent&>, KeyEvent::typeCount> keySlots;
    EventSlot<UIComponent*> onFocusChanged;
    // The three modifier states.
    EventSlot<const bool*> onModifiersChanged;
    EventSlot<UI&, std::shared_ptr<UIWindow>> onWindowChanged;
    // Bracket every input entry point (the end also when it is left by an exception).
    EventSlot<UI&> onInputBegin;
    EventSlot<UI&> onInputEnd;

private:
    friend class UIComponent;
    class InputScope;

    void tick();
    // Capture phase from the root down to the target, then bubble phase back up; true when
    // a handler stopped the event. No meta-mode filter: for key and focus events.
    template <typename Event, typename Slot>
    bool dispatchTwoPhases(const std::shared_ptr<UIComponent>& target, Event& event, Slot slot);
    // A scale setter: the pointer keeps its pixel position.
    void changeScale(float& field, float scale, EventSlot<UI&>& specific);
    void routeMouseEvent(MouseEvent& event);
    bool mouseButton(int type, int button);
    bool routeKeyEvent(KeyEvent& event);
    // The hover target of re-sent leave and enter events around meta modes.
    std::shared_ptr<UIComponent> metaModeHoverTarget() const;
    void sendHoverEvent(const std::shared_ptr<UIComponent>& target, int type, const MetaModePayload* payload);
    void setHovered(const std::shared_ptr<UIComponent>& component);
    // A component left this UI: it loses hover and capture (focus is dropped by setUI).
    void componentDetached(UIComponent& component);
    void reportEndlessValidation();

    // Declared first: weak copies of it stay lockable until the destructor runs.
    std::shared_ptr<UI> self_;

    SizeF pixelSize_{-1, -1};
    ISize pixelSizeRounded_{-1, -1};
    std::weak_ptr<UIWindow> window_;
    Region dirtyRegion_;
    int32_t penInput_ = 0;
    Point mousePosition_{-1, -1};
    ModifierStates modifiers_{};
    bool hoverInvalid_ = false;
    uint32_t lastTickTime_ = 0xFFFFFFFFu;
    float tickDelta_ = 0;
    std::shared_ptr<UIRoot> root_;
    std::weak_ptr<UIComponent> hovered_;
    std::weak_ptr<UIComponent> captured_;
    std::weak_ptr<UIComponent> focused_;
    std::shared_ptr<MetaModePayload> metaMode_;
    bool validating_ = false;
    bool cursorLocked_ = false;
    float uiScale_ = 1;
    float backingScale_ = 1;
    bool invalid_ = true;
    std::vector<std::weak_ptr<UIComponent>> updateList_;
    Clock clock_;
    // Tracks the cursor connection to the hovered component's style changes.
    std::shared_ptr<int> cursorTracker_;
    bool endlessValidationReported_ = false;
    PaintCache paintCache_;
};

template <typename E>
void UI::sendEvent(const std::shared_ptr<UIComponent>& from, E& event)
{
    event.target_ = from;
    for (std::shared_ptr<UIComponent> p = from; p; p = p->parent()) {
        event.currentTarget_ = p;
        p->template eventSlot<E>().emit(event, -1);
        if (event.isStopped())
            return;
    }
    requestValidation();
}

template <typename E>
void UIComponent::sendEvent(E& event)
{
    if (auto attached = liveUI())
        attached->sendEvent(tracker(), event);
}

} // namespace corvid
