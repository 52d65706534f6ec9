#pragma once

#include "engine/core/ParameterMapper.h"
#include "engine/core/model/DspModel.h"

#include <array>

namespace corvid {

// The processing-side states of one modulation slot, with the slot's own mappers.
struct ModulationSlotDspModel
{
    ModulationSlotDspModel();
    ModulationSlotDspModel(const ModulationSlotDspModel&) = delete;
    ModulationSlotDspModel& operator=(const ModulationSlotDspModel&) = delete;

    DspParameterState source;
    DspParameterState target;
    DspParameterState amount;
    DspParameterState multiplier;
    // Immutable and alike in every slot of every instance.
    static const LinearMapper<float> amountMapper;
    static const LinearMapper<float> multiplierMapper;
};

// Processing-side mirror of the global modulation model: the 100 slots, then the six
// global parameters. The product's registration fills the indexes and wiring.
class GlobalsDspModel
{
public:
    static constexpr int slotCount = DspModel::modulationSlotCount;
    // The six globals, then per slot source, target, amount and multiplier: the order of the
    // editor side's global indexes.
    static constexpr int parameterCount = 6 + 4 * slotCount;

    GlobalsDspModel();
    GlobalsDspModel(const GlobalsDspModel&) = delete;
    GlobalsDspModel& operator=(const GlobalsDspModel&) = delete;

    // The state with the given global index (0..parameterCount − 1), or null outside it.
    DspParameterState* getState(int globalIndex) noexcept;

    std::array<ModulationSlotDspModel, slotCount> slots;
    DspParameterState modulationConfigurationVersion;
    DspParameterState activeModulations;
    DspParameterState selectedModulationSource;
    DspParameterState highlightedModulationSource;
    DspParameterState highlightedModulationTarget;
    DspParameterState modulationSourceMaxedOut;
    BoolMapper maxedOutMapper;
};

} // namespace corvid
