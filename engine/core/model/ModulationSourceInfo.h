#pragma once

#include "engine/platform/EventSlot.h"

#include <cstdint>
#include <string>

namespace corvid {

// Describes one modulation source of an editor model: its display name, its index among the
// model's sources (the index of its ModulationSourceId {0xFFFF, index}) and how many targets
// it may drive. The owning model fills `index` and `maxTargets`.
class ModulationSourceInfo
{
public:
    static constexpr int32_t defaultMaxTargets = 14;

    ModulationSourceInfo() = default;
    ModulationSourceInfo(const ModulationSourceInfo&) = delete;
    ModulationSourceInfo& operator=(const ModulationSourceInfo&) = delete;

    const std::wstring& getName() const { return name; }
    // Always fires, also when the name is unchanged, so listeners can re-publish it.
    void setName(const std::wstring& newName)
    {
        name = newName;
        nameChangedSlot.emit(*this, -1);
    }

    EventSlot<ModulationSourceInfo&>& nameChanged() { return nameChangedSlot; }

    int32_t getIndex() const { return index; }
    int32_t getMaxTargets() const { return maxTargets; }

private:
    std::wstring name;
    EventSlot<ModulationSourceInfo&> nameChangedSlot;

public:
    int32_t index = -1;
    int32_t maxTargets = defaultMaxTargets;
};

} // namespace corvid
