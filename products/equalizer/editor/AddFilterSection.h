#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace corvid::equalizer {

class EqualizerEditorModel;

// The Q a new filter of `type` starts with: 1/√2 for cuts and shelves, 1 for notch and peak.
float defaultSectionQ(int32_t type);

// Values a new filter starts with instead of its type's: stored values (q is the position
// 0..1 in the type's range, rollOff and stereo the choice).
struct NewFilterValues
{
    std::optional<float> cutoff;
    std::optional<float> q;
    std::optional<float> gain;
    std::optional<int32_t> rollOff;
    std::optional<int32_t> stereo;
};

// Brings the lowest free section into use as a new filter of `type` (0..5), last in the sort
// order, with `values` and otherwise the type's start values; returns its index, or −1 when
// all 32 are in use (then nothing changes) or the type is unknown. Each parameter is written
// once, with its final value, so a host hears a change only of a parameter that ends changed.
// Runs inside one atomic block of the model, which nests into a block the caller holds open.
// The gestures of every parameter of the section stay open, so the caller's next edits (a
// drag) join them; the caller ends them. Main thread.
int32_t addFilterSection(const std::shared_ptr<EqualizerEditorModel>& model, int32_t type,
                         const NewFilterValues& values = {});

} // namespace corvid::equalizer
