#pragma once

#include "engine/core/ParameterMapper.h"
#include "engine/core/model/DspModel.h"

#include <array>

namespace corvid {

// Processing-side mirror of the per-instance settings, in the editor side's order.
class DefaultsDspModel
{
public:
    static constexpr int parameterCount = 5;

    DefaultsDspModel();
    DefaultsDspModel(const DefaultsDspModel&) = delete;
    DefaultsDspModel& operator=(const DefaultsDspModel&) = delete;

    // The state at position i (0..4), or null outside it.
    DspParameterState* getState(int i) noexcept;

    DspParameterState enabled;
    DspParameterState minimized;
    DspParameterState lowPrecisionWorkaround;
    DspParameterState heldState; // the first "Locked": set while a newer version's state is kept
    DspParameterState locked;    // the second "Locked"
    std::array<BoolMapper, parameterCount> mappers;
};

} // namespace corvid
