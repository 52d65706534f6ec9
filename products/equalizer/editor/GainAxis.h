#pragma once

#include "products/EqualizerGraph.h"

#include <memory>

namespace corvid::equalizer {

class EqualizerEditorModel;

using corvid::formatNote;
using corvid::NoteAxisFormatter;

// The graph's gain axis in dB: ±31.5 at most, 0 dB always in view. Its reset fits the
// handles of the bound model's active sections with 10 % headroom, never less than ±8.5 dB.
class GainAxis : public SteppedGainAxis
{
public:
    static constexpr double limit = 31.5;
    static constexpr float minimumReach = 8.5f;

    GainAxis();
    ~GainAxis() override;
    void setModel(std::shared_ptr<EqualizerEditorModel> model);
    // Reads the sections once; the range does not follow later changes.
    void resetToDefault() override;

private:
    std::shared_ptr<EqualizerEditorModel> model_;
};

} // namespace corvid::equalizer
