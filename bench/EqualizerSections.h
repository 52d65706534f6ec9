#pragma once

// The parametric EQ benches' sections: the first `count` active, with types, slopes, cutoffs,
// gains and stereo modes spread over their ranges.
#include "engine/core/Parameter.h"
#include "products/equalizer/EqualizerEditorModel.h"

#include <cmath>

namespace bench {

inline void activateSections(corvid::equalizer::EqualizerEditorModel& model, int count)
{
    using S = corvid::equalizer::FilterSectionConstants;
    for (int s = 0; s < count; ++s) {
        auto& p = model.sections[size_t(s)];
        p.type.setRawValue(static_cast<S::Type>(s % S::typeCount), corvid::ParameterSource::user);
        p.rollOff.setRawValue(static_cast<S::Order>(s % S::orderCount), corvid::ParameterSource::user);
        p.cutoff.setRawValue(25.0f * std::exp2(float(s) * 0.3f), corvid::ParameterSource::user);
        p.gain.setRawValue(float(s % 9) - 4.0f, corvid::ParameterSource::user);
        p.stereo.setRawValue(static_cast<S::StereoMode>(s % 3), corvid::ParameterSource::user);
        p.active.setRawValue(true, corvid::ParameterSource::user);
    }
}

} // namespace bench
