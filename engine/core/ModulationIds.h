#pragma once

#include <cstdint>

namespace corvid {

// Identifies a modulation source: which instance owns it (0 = none, 0xFFFF = this
// instance, other values name the hosting or a hosted instance) and its number there.
struct ModulationSourceId
{
    uint16_t owner = 0;
    uint16_t index = 0;

    friend bool operator==(const ModulationSourceId&, const ModulationSourceId&) = default;
};

// Identifies what modulation drives: owner as above (0xFFFD = a modulation slot's amount),
// index = the parameter's position in its owner's complete list (or the slot).
struct ModulationTargetId
{
    uint16_t owner = 0;
    uint16_t index = 0;

    friend bool operator==(const ModulationTargetId&, const ModulationTargetId&) = default;
};

} // namespace corvid
