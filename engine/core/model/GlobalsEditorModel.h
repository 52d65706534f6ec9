#pragma once

#include "engine/core/ModulationIds.h"
#include "engine/core/Parameter.h"
#include "engine/core/model/EditorModelComponent.h"
#include "engine/core/model/ModulationEditorModel.h"

#include <array>
#include <memory>

namespace corvid {

// The global modulation settings of an instance: six parameters and the 100 modulation
// slots (child i is slot i, component index i).
class GlobalsEditorModel : public EditorModelComponent
{
public:
    static constexpr int parameterCount = 6;
    static constexpr int slotCount = 100;
    // Six globals plus four per slot: every instance's global parameter list.
    static constexpr int globalParameterCount = parameterCount + 4 * slotCount;

    GlobalsEditorModel();

    std::shared_ptr<ParameterBase> getParameter(int i) final;
    int getParameterCount() override { return parameterCount; }
    int getChildCount() override { return slotCount; }
    std::shared_ptr<EditorModelComponent> getChild(int i) final;

    // Slot i, or null outside 0..99.
    ModulationEditorModel* getSlot(int i);
    // Entry i of the global list (the six, then per slot source, target, amount, multiplier);
    // null outside 0..405.
    ParameterBase* globalParameter(int i) noexcept
    {
        if (i < 0 || i >= globalParameterCount)
            return nullptr;
        if (i < parameterCount)
            return parameters[static_cast<size_t>(i)];
        const int slotEntry = i - parameterCount;
        ModulationEditorModel& slot = slots[static_cast<size_t>(slotEntry / 4)];
        switch (slotEntry % 4) {
        case 0: return &slot.source;
        case 1: return &slot.target;
        case 2: return &slot.amount;
        default: return &slot.multiplier;
        }
    }
    // The slot that holds `parameter`, or −1 when no slot does.
    int slotOf(const ParameterBase& parameter) const noexcept;

private:
    // The slots are most of an instance's model: kept in a block of their own, small enough
    // for the heap to reuse its memory rather than map fresh pages for every instance.
    std::unique_ptr<std::array<ModulationEditorModel, slotCount>> slotStorage;

public:
    std::array<ModulationEditorModel, slotCount>& slots;
    Parameter<int32_t, false> modulationConfigurationVersion; // "Modulation configuration version"
    Parameter<int32_t, false> activeModulations;              // "Active modulations"
    Parameter<ModulationSourceId, false> selectedSource;      // "Selected modulation source"
    Parameter<ModulationSourceId, false> highlightedSource;   // "Highlighted modulation source"
    Parameter<ModulationTargetId, false> highlightedTarget;   // "Highlighted modulation target"
    Parameter<bool, false> sourceMaxedOut;                    // "Modulation Source Maxed Out"

protected:
    ParameterBase* parameterAt(int i) final;
    EditorModelComponent* childAt(int i) final { return getSlot(i); }

private:
    std::array<ParameterBase*, parameterCount> parameters;
};

} // namespace corvid
