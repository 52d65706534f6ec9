#pragma once

#include <cstdint>
#include <memory>

namespace corvid::equalizer {

class EqualizerEditorModel;

// The Q a new filter of `type` starts with: 1/√2 for cuts and shelves, 1 for notch and peak.
float defaultSectionQ(int32_t type);

// Brings the lowest free section into use as a new filter of `type` (0..5), last in the sort
// order, with the type's start values; returns its index, or −1 when all 32 are in use (then
// nothing changes) or the type is unknown. Runs inside one atomic block of the model, which
// nests into a block the caller holds open. The gestures of every parameter of the section
// stay open, so the caller's next edits (pointer position, channel) join them; the caller
// ends them. Main thread.
int32_t addFilterSection(const std::shared_ptr<EqualizerEditorModel>& model, int32_t type);

} // namespace corvid::equalizer
