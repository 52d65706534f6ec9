/*
 * Sizes a range symmetric about zero from the sections' handle levels. Binding a model does not
 * refit the range, so call resetToDefault after setModel.
 */
#include "products/equalizer/editor/GainAxis.h"

#include "products/equalizer/EqualizerEditorModel.h"

#include <algorithm>
#include <cmath>

namespace corvid::equalizer {

// No model is bound yet, so the axis starts at ±8.5.
GainAxis::GainAxis() : SteppedGainAxis(limit) { resetToDefault(); }

GainAxis::~GainAxis() = default;

void GainAxis::setModel(std::shared_ptr<EqualizerEditorModel> model) { model_ = std::move(model); }

void GainAxis::resetToDefault()
{
    using S = FilterSectionConstants;
    float reach = minimumReach;
    if (model_) {
        for (const auto& section : model_->sections) {
            const int32_t type = section.type.value;
            if (!section.active.value || type == S::notch)
                continue;
            // Cut handles stand at their Q, the others at their gain.
            const float level =
                type == S::highCut || type == S::lowCut ? section.q.value * 60.0f - 30.0f : section.gain.value;
            // A gain of 12 gives a reach of 13.2; a non-finite level is skipped so it cannot spoil
            // the range.
            if (std::isfinite(level))
                reach = std::max(reach, std::fabs(level * 1.1f));
        }
    }
    setVisibleRange(-reach, reach);
}

} // namespace corvid::equalizer
