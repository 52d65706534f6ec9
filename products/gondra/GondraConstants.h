#pragma once

#include "products/modular/EnvelopeModulationSource.h"
#include "products/modular/LfoModulationSource.h"

#include <cstdint>

namespace corvid::gondra {

using modular::EnvelopeModulationSourceConstants;
using modular::LfoModulationSourceConstants;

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
inline constexpr int kMacroCount = 8;
inline constexpr int kLfoCount = 2;
inline constexpr int kEnvelopeCount = 2;
inline constexpr int kMidiSourceCount = 9; // note, velocity, pressure, six learnable
inline constexpr int kLearnableCount = 6;
inline constexpr int kMidiOutputCount = 3;
inline constexpr int kSourceCount = 24;
inline constexpr int kSelectableSourceCount = 5; // LFO 1, LFO 2, envelope 1, envelope 2, pitch
inline constexpr int kQueueCount = kLaneCount + 1;
inline constexpr int kLaneQueue = 7;
// The processor's input sources: External, Main, Band 1 to 5.
inline constexpr int kInputSourceCount = 2 + kBandCount;

// Modulation source numbers (the index of a source identifier owned by the instance).
namespace SourceNumber {
inline constexpr int32_t firstMacro = 0;
inline constexpr int32_t firstLfo = 8;
inline constexpr int32_t firstEnvelope = 10;
inline constexpr int32_t pitch = 12;
inline constexpr int32_t modWheel = 13;
inline constexpr int32_t pitchWheel = 14;
inline constexpr int32_t note = 15;
inline constexpr int32_t velocity = 16;
inline constexpr int32_t pressure = 17;
inline constexpr int32_t firstLearnable = 18;
} // namespace SourceNumber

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

// A lane's parameters in their order.
namespace LaneParameter {
inline constexpr int32_t enabled = 0, gain = 1, pan = 2, mix = 3, post = 4, mute = 5, solo = 6, vuLevel = 7;
inline constexpr int32_t count = 8;
} // namespace LaneParameter

namespace LfoParameter {
inline constexpr int32_t rate = 0, rateNumerator = 1, rateDenominator = 2, syncMode = 3, depth = 4, shape = 5,
                         phase = 6, threshold = 7, retrigger = 8, inputLevel = 9;
inline constexpr int32_t count = 10;
} // namespace LfoParameter

namespace EnvelopeParameter {
inline constexpr int32_t attack = 0, decay = 1, sustain = 2, release = 3, depth = 4, threshold = 5, linear = 6,
                         legato = 7, mode = 8, inputLevel = 9;
inline constexpr int32_t count = 10;
} // namespace EnvelopeParameter

namespace PitchParameter {
inline constexpr int32_t lowestNote = 0, highestNote = 1, sensitivity = 2, root = 3, threshold = 4, inputLevel = 5,
                         visible = 6;
inline constexpr int32_t count = 7;
} // namespace PitchParameter

constexpr int32_t laneIndex(int lane, int32_t parameter) { return GondraIndex::firstLane + GondraIndex::laneStride * lane + parameter; }

} // namespace corvid::gondra
