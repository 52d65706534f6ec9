#pragma once

#include "engine/gfx/Geometry.h"
#include "engine/platform/x11/KeyCodes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace corvid {

class MetaModePayload;
class ParameterBase;
class UI;
class UIComponent;

// Dispatch phases: every component has one input signal per event type and phase.
namespace EventPhase {
constexpr int Bubble = 0;
constexpr int Capture = 1;
} // namespace EventPhase

// The header of every event record. Events are made on the stack of the operation that
// dispatches them and passed to handlers by reference; a handler ends their travel with
// stopPropagation, and a stopped event counts as handled.
class UIEvent
{
public:
    void stopPropagation()
    {
        if (cancelable)
            stopped_ = true;
    }
    bool isStopped() const { return stopped_; }
    // The component the event was dispatched to, and the one whose handlers run now
    // (empty while the window-wide slots of the UI run).
    const std::shared_ptr<UIComponent>& target() const { return target_; }
    const std::shared_ptr<UIComponent>& currentTarget() const { return currentTarget_; }

    // Whether stopPropagation has any effect; every event of the toolkit starts with it set.
    bool cancelable = true;

private:
    friend class UI;
    bool stopped_ = false;
    std::shared_ptr<UIComponent> target_;
    std::shared_ptr<UIComponent> currentTarget_;
};

// Modifier states: shift (0), command (1), option (2).
using ModifierStates = std::array<bool, 3>;

class MouseEvent : public UIEvent
{
public:
    enum Type : int32_t {
        Move = 0,
        Down = 1,
        Up = 2,
        DoubleClick = 3,
        Enter = 4,
        Leave = 5,
        CaptureLost = 6,
        Wheel = 7,
    };
    static constexpr int32_t typeCount = 8;
    // The button of events that have none (move, enter, leave, capture lost, wheel).
    static constexpr int32_t noButton = 5;

    // `modifiers` points at the three states (copied); `payload` must outlive the event
    // (null: the empty payload).
    MouseEvent(int32_t type, int32_t isPenInput, int32_t button, const bool* modifiers,
               const MetaModePayload* payload, bool isDirectionInverted, float x, float y, float dx, float dy);

    int32_t type() const { return type_; }
    int32_t isPenInput() const { return isPenInput_; }
    // 0 left, 1 right, noButton for events without one.
    int32_t button() const { return button_; }
    // False only for a leave event.
    bool pointerInside() const { return pointerInside_; }
    // UI units: in the window, and in the coordinates of the current target.
    Point position() const { return position_; }
    Point localPosition() const { return localPosition_; }
    // Moves: the movement in UI units. Wheel: the scroll amounts as the platform gave them.
    Point delta() const { return delta_; }
    bool isModifierDown(int modifier) const;
    bool isDirectionInverted() const { return isDirectionInverted_; }
    // The active meta mode's payload, or the empty payload; never null.
    const MetaModePayload& payload() const { return *payload_; }

private:
    friend class UI;
    int32_t type_;
    int32_t isPenInput_;
    int32_t button_;
    bool pointerInside_;
    Point position_;
    Point localPosition_;
    Point delta_;
    ModifierStates modifiers_{};
    bool isDirectionInverted_;
    const MetaModePayload* payload_;
};

class KeyEvent : public UIEvent
{
public:
    enum Type : int32_t { ModifiersChanged = 0, KeyDown = 1, KeyUp = 2, Character = 3 };
    static constexpr int32_t typeCount = 4;

    // Modifiers changed.
    KeyEvent(int32_t type, const bool* modifiers);
    // A key went down or up (a code of KeyCodes).
    KeyEvent(const bool* modifiers, int32_t keyCode, bool down);
    // A typed character (UTF-32).
    KeyEvent(const bool* modifiers, char32_t character);

    int32_t type() const { return type_; }
    int32_t keyCode() const { return keyCode_; }
    int32_t character() const { return character_; }
    bool isModifierDown(int modifier) const;

private:
    int32_t type_;
    int32_t keyCode_ = 0;
    int32_t character_ = 0;
    ModifierStates modifiers_{};
};

class FocusEvent : public UIEvent
{
public:
    enum Type : int32_t { Gained = 0, Lost = 1 };
    static constexpr int32_t typeCount = 2;

    explicit FocusEvent(int32_t type) : type_(type) {}
    int32_t type() const { return type_; }

private:
    int32_t type_;
};

// Sent up the tree by parameter controls (on a right click) to ask for a context popup.
class ParameterContextEvent : public UIEvent
{
public:
    ParameterContextEvent(const std::vector<std::shared_ptr<ParameterBase>>& parameters,
                          const std::shared_ptr<void>& context);
    ParameterContextEvent(const std::shared_ptr<ParameterBase>& parameter, const std::shared_ptr<void>& context);

    std::vector<std::shared_ptr<ParameterBase>>& parameters() { return parameters_; }
    // An object of the sender's; the popup's subject when there are no parameters.
    std::shared_ptr<void> context() const { return context_; }

private:
    std::vector<std::shared_ptr<ParameterBase>> parameters_;
    std::shared_ptr<void> context_;
};

} // namespace corvid
