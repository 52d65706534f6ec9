#pragma once

#include "products/modular/HostConstants.h"

#include <cstdint>

namespace corvid::quenta {

// The sources and the lane and source parameter orders are those of every modular host.
using namespace modular::common;

inline constexpr int kLaneCount = 4;
inline constexpr int kSwitchCount = kLaneCount - 1; // switch k joins lane k and lane k + 1
// What sources and modules can listen to: External (the key input) and Main (the input copy).
inline constexpr int kInputSourceCount = 2;
// The longest latency a processor compensates, over all groups and within a lane.
inline constexpr int32_t kLatencyLimit = 10112;

// Positions in the complete parameter list, which are also the processing model's indexes.
namespace QuentaIndex {
inline constexpr int32_t dspLatency = 0;
inline constexpr int32_t firstSwitch = 1; // "Routing 1-2", "Routing 2-3", "Routing 3-4"
inline constexpr int32_t modulationConfigurationVersion = 4;
inline constexpr int32_t activeModulations = 5;
inline constexpr int32_t firstSlotTriple = 9;
inline constexpr int32_t enabled = 309;
inline constexpr int32_t unusedDefault = 310; // empty on both sides
inline constexpr int32_t firstLane = 311;     // lane k at firstLane + laneStride * k
inline constexpr int32_t laneStride = 8;
inline constexpr int32_t firstMacro = 343;
inline constexpr int32_t firstLfo = 351; // LFO k at firstLfo + sourceStride * k
inline constexpr int32_t firstEnvelope = 371;
inline constexpr int32_t sourceStride = 10;
inline constexpr int32_t modWheel = 391;
inline constexpr int32_t pitchWheel = 392;
inline constexpr int32_t firstMidiSource = 393;
inline constexpr int32_t firstSlotMultiplier = 402;
inline constexpr int32_t firstPitch = 502; // Lowest Note .. Input Level; Visible at pitchVisible
inline constexpr int32_t minimized = 508;
inline constexpr int32_t lowPrecisionWorkaround = 509;
inline constexpr int32_t heldState = 510;
inline constexpr int32_t sourceMaxedOut = 511;
inline constexpr int32_t locked = 512;
inline constexpr int32_t pitchVisible = 513;
inline constexpr int32_t firstMidiOutput = 514;
inline constexpr int32_t count = 517;
inline constexpr int32_t hostCount = 88;
} // namespace QuentaIndex

constexpr int32_t laneIndex(int lane, int32_t parameter)
{
    return QuentaIndex::firstLane + QuentaIndex::laneStride * lane + parameter;
}
constexpr int32_t switchIndex(int k) { return QuentaIndex::firstSwitch + k; } // k = 0 joins lanes 1 and 2

} // namespace corvid::quenta
