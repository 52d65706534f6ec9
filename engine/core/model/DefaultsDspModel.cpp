/*
 * Sets up five on/off settings, each with its own mapper, and hands out their states by position.
 */
#include "engine/core/model/DefaultsDspModel.h"

namespace corvid {

DefaultsDspModel::DefaultsDspModel()
{
    // The order must match getState's cases, since both decide which state a position means.
    DspParameterState* states[] = {&enabled, &minimized, &lowPrecisionWorkaround, &heldState, &locked};
    for (int i = 0; i < parameterCount; ++i)
        states[i]->mapper = &mappers[i];
    enabled.raw = toRawData(int32_t{1});
    enabled.modulated = true;
}

DspParameterState* DefaultsDspModel::getState(int i) noexcept
{
    switch (i) {
    case 0: return &enabled;
    case 1: return &minimized;
    case 2: return &lowPrecisionWorkaround;
    case 3: return &heldState;
    case 4: return &locked;
    default: return nullptr;
    }
}

} // namespace corvid
