/*
 * Builds the event records that the dispatcher sends through the component tree. The constructors
 * take their own copy of the modifier states, so a later key press does not alter an event already
 * under way.
 */
#include "engine/ui/toolkit/UIEvents.h"

#include "engine/ui/toolkit/MetaMode.h"

#include <algorithm>

namespace corvid {

namespace {

// Null gives all modifiers as released; otherwise the pointer must lead to at least three readable
// bools.
ModifierStates copyModifiers(const bool* modifiers)
{
    ModifierStates states{};
    if (modifiers)
        std::copy(modifiers, modifiers + states.size(), states.begin());
    return states;
}

// An index outside the table, such as -1 or 3, counts as not held.
bool held(const ModifierStates& states, int modifier)
{
    return modifier >= 0 && modifier < int(states.size()) && states[size_t(modifier)];
}

} // namespace

// The local position is not set here: the dispatcher fills it in for each component before that
// component's handlers run.
MouseEvent::MouseEvent(int32_t type, int32_t isPenInput, int32_t button, const bool* modifiers,
                       const MetaModePayload* payload, bool isDirectionInverted, float x, float y, float dx,
                       float dy)
    : type_(type), isPenInput_(isPenInput), button_(button), pointerInside_(type != Leave), position_{x, y},
      delta_{dx, dy}, modifiers_(copyModifiers(modifiers)), isDirectionInverted_(isDirectionInverted),
      payload_(payload ? payload : &MetaModePayload::empty())
{
}

bool MouseEvent::isModifierDown(int modifier) const { return held(modifiers_, modifier); }

KeyEvent::KeyEvent(int32_t type, const bool* modifiers) : type_(type), modifiers_(copyModifiers(modifiers)) {}

KeyEvent::KeyEvent(const bool* modifiers, int32_t keyCode, bool down)
    : type_(down ? KeyDown : KeyUp), keyCode_(keyCode), modifiers_(copyModifiers(modifiers))
{
}

KeyEvent::KeyEvent(const bool* modifiers, char32_t character)
    : type_(Character), character_(int32_t(character)), modifiers_(copyModifiers(modifiers))
{
}

bool KeyEvent::isModifierDown(int modifier) const { return held(modifiers_, modifier); }

ParameterContextEvent::ParameterContextEvent(const std::vector<std::shared_ptr<ParameterBase>>& parameters,
                                             const std::shared_ptr<void>& context)
    : parameters_(parameters), context_(context)
{
}

// The list gets exactly one element even when the pointer is null, so it is not empty in that
// case.
ParameterContextEvent::ParameterContextEvent(const std::shared_ptr<ParameterBase>& parameter,
                                             const std::shared_ptr<void>& context)
    : parameters_{parameter}, context_(context)
{
}

} // namespace corvid
