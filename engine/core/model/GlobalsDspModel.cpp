/*
 * Sets up the processing-side states of the global modulation settings and turns a flat global
 * index into one of them. The constructors point states at mappers, and getState hands out
 * addresses inside the same object, so such a pointer is valid only as long as the object lives.
 */
#include "engine/core/model/GlobalsDspModel.h"

namespace corvid {

const LinearMapper<float> ModulationSlotDspModel::amountMapper{-1.0f, 1.0f};
const LinearMapper<float> ModulationSlotDspModel::multiplierMapper{0.0f, 100.0f};

ModulationSlotDspModel::ModulationSlotDspModel()
{
    amount.mapper = &amountMapper;
    amount.ramped = true;
    amount.modulated = true;
    multiplier.mapper = &multiplierMapper;
    multiplier.ramped = true;
    multiplier.raw = toRawData(1.0f);
}

GlobalsDspModel::GlobalsDspModel() { modulationSourceMaxedOut.mapper = &maxedOutMapper; }

DspParameterState* GlobalsDspModel::getState(int globalIndex) noexcept
{
    switch (globalIndex) {
    case 0: return &modulationConfigurationVersion;
    case 1: return &activeModulations;
    case 2: return &selectedModulationSource;
    case 3: return &highlightedModulationSource;
    case 4: return &highlightedModulationTarget;
    case 5: return &modulationSourceMaxedOut;
    default: break;
    }
    if (globalIndex < 6 || globalIndex >= parameterCount)
        return nullptr;
    // Index 11 leaves 5 after the six globals: slot 1, remainder 1, its target. The last index,
    // 405, is slot 99's multiplier.
    ModulationSlotDspModel& slot = slots[(globalIndex - 6) / 4];
    switch ((globalIndex - 6) % 4) {
    case 0: return &slot.source;
    case 1: return &slot.target;
    case 2: return &slot.amount;
    default: return &slot.multiplier;
    }
}

} // namespace corvid
