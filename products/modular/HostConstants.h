#pragma once

#include <cstdint>

namespace corvid::modular {

// The sources both modular hosts own, and the parameter orders of their lanes and sources:
// the hosts differ in their lanes and own parameters, not here. A host's namespace takes
// them in with one using-directive.
inline namespace common {

inline constexpr int kMacroCount = 8;
inline constexpr int kLfoCount = 2;
inline constexpr int kEnvelopeCount = 2;
inline constexpr int kMidiSourceCount = 9; // note, velocity, pressure, six learnable
inline constexpr int kLearnableCount = 6;
inline constexpr int kMidiOutputCount = 3;
inline constexpr int kSourceCount = 24;
inline constexpr int kSelectableSourceCount = 5; // LFO 1, LFO 2, envelope 1, envelope 2, pitch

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

} // namespace common
} // namespace corvid::modular
