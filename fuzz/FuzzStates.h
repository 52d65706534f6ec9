#pragma once

// A controller's saved state, and putting back one the target saved itself, for targets that
// start every input from the same settings.

#include "engine/control/Controller.h"

#include <sstream>
#include <string>
#include <utility>

namespace corvid::fuzz {

inline std::string savedState(Controller& controller)
{
    std::ostringstream out;
    controller.saveState(out);
    return std::move(out).str();
}

// A state the target saved itself must load back: anything else is a fault.
inline void restoreState(Controller& controller, const std::string& state)
{
    std::istringstream in(state);
    if (controller.loadState(in, 0) != LoadResult::accepted)
        __builtin_trap();
}

} // namespace corvid::fuzz
