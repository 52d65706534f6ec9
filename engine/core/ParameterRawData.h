#pragma once

#include "engine/core/ModulationIds.h"

#include <bit>
#include <cstdint>

namespace corvid {

// The 32-bit form of any parameter value: what hosts see, what saved state holds and
// what travels to the processor without allocation.
using ParameterRawData = uint32_t;

inline ParameterRawData toRawData(float value) { return std::bit_cast<ParameterRawData>(value); }
inline ParameterRawData toRawData(int32_t value) { return static_cast<ParameterRawData>(value); }
// Identifiers: owner in the low half, index in the high half.
inline ParameterRawData toRawData(ModulationSourceId id)
{
    return static_cast<ParameterRawData>(id.owner) | (static_cast<ParameterRawData>(id.index) << 16);
}
inline ParameterRawData toRawData(ModulationTargetId id)
{
    return static_cast<ParameterRawData>(id.owner) | (static_cast<ParameterRawData>(id.index) << 16);
}

template <typename T>
T fromRawData(ParameterRawData raw);

template <>
inline float fromRawData<float>(ParameterRawData raw) { return std::bit_cast<float>(raw); }
template <>
inline int32_t fromRawData<int32_t>(ParameterRawData raw) { return static_cast<int32_t>(raw); }
template <>
inline ModulationSourceId fromRawData<ModulationSourceId>(ParameterRawData raw)
{
    return {static_cast<uint16_t>(raw & 0xFFFFu), static_cast<uint16_t>(raw >> 16)};
}
template <>
inline ModulationTargetId fromRawData<ModulationTargetId>(ParameterRawData raw)
{
    return {static_cast<uint16_t>(raw & 0xFFFFu), static_cast<uint16_t>(raw >> 16)};
}

} // namespace corvid
