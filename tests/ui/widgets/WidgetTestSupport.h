#pragma once

// Keyboard input for the widget tests.

#include "engine/ui/toolkit/UI.h"

#include <vector>

namespace corvid::test {

// A key pressed and released with modifiers held (shift 0, command 1, option 2); whether a
// handler took the press.
inline bool pressKey(UI& ui, int code, const std::vector<int>& modifiers = {})
{
    for (int m : modifiers)
        ui.modifierDown(m);
    const bool handled = ui.keyDown(code);
    ui.keyUp(code);
    for (int m : modifiers)
        ui.modifierUp(m);
    return handled;
}

} // namespace corvid::test
