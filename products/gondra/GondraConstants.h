#pragma once

#include "products/modular/EnvelopeModulationSource.h"
#include "products/modular/HostConstants.h"
#include "products/modular/LfoModulationSource.h"

#include <cstdint>

namespace corvid::gondra {

using modular::EnvelopeModulationSourceConstants;
using modular::LfoModulationSourceConstants;

// The sources and the lane and source parameter orders are those of every modular host.
using namespace modular::common;

struct GondraConstants
{
    // Where the bands go: mixed to the main output, also to one auxiliary pair each, or only there.
    enum OutputMode : int32_t { main, mainAndAux, auxOnly };
};

// The fixed structure of the product, alike on the processing and the editor side.
inline constexpr int kLaneCount = 7;   // lanes 0 to 4 the bands (low to high), 5 Pre FX, 6 Post FX
inline constexpr int kBandCount = 5;
inline constexpr int kPreLane = 5;
inline constexpr int kPostLane = 6;
inline constexpr int kSplitCount = 4;
inline constexpr int kQueueCount = kLaneCount + 1;
inline constexpr int kLaneQueue = 7;
// The processor's input sources: External, Main, Band 1 to 5.
inline constexpr int kInputSourceCount = 2 + kBandCount;

// Positions in the complete parameter list, which are also the processing model's indexes.
namespace GondraIndex {
inline constexpr int32_t firstSplit = 0;
inline constexpr int32_t dspLatency = 4;
inline constexpr int32_t speed = 5;
inline constexpr int32_t firstLane = 6; // lane k at firstLane + laneStride * k
inline constexpr int32_t laneStride = 8;
inline constexpr int32_t lastLaneParameter = firstLane + laneStride * kLaneCount - 1; // 61
inline constexpr int32_t firstMacro = 62;
inline constexpr int32_t firstLfo = 70; // LFO k at firstLfo + 10k
inline constexpr int32_t firstEnvelope = 90;
inline constexpr int32_t sourceStride = 10;
inline constexpr int32_t modWheel = 110;
inline constexpr int32_t pitchWheel = 111;
inline constexpr int32_t firstMidiSource = 112;
inline constexpr int32_t activeModulations = 121;
inline constexpr int32_t firstSlotTriple = 125;
inline constexpr int32_t unusedDefault = 425; // empty on the processing side
inline constexpr int32_t modulationConfigurationVersion = 426;
inline constexpr int32_t enabled = 427;
inline constexpr int32_t outputMode = 428;
inline constexpr int32_t firstSlotMultiplier = 429;
inline constexpr int32_t firstPitch = 529; // Lowest Note .. Input Level; Visible at pitchVisible
inline constexpr int32_t minimized = 535;
inline constexpr int32_t lowPrecisionWorkaround = 536;
inline constexpr int32_t heldState = 537;
inline constexpr int32_t sourceMaxedOut = 538;
inline constexpr int32_t locked = 539;
inline constexpr int32_t pitchVisible = 540;
inline constexpr int32_t firstMidiOutput = 541;
inline constexpr int32_t count = 544;
} // namespace GondraIndex

constexpr int32_t laneIndex(int lane, int32_t parameter) { return GondraIndex::firstLane + GondraIndex::laneStride * lane + parameter; }

} // namespace corvid::gondra
