/*
 * Turns an unused section of the equalizer model into a new filter. One scan finds the first
 * inactive slot and the highest sort order in use; then gestures open on that section, its values
 * are written, and it is switched on last. Values from the caller win over the type's defaults,
 * and when no slot is free the function returns before any gesture or write.
 */
#include "products/equalizer/editor/AddFilterSection.h"

#include "engine/core/model/EditorModel.h"
#include "engine/core/model/ParameterTree.h"
#include "products/equalizer/EqualizerEditorModel.h"
#include "products/equalizer/EqualizerSections.h"

#include <algorithm>
#include <cmath>

namespace corvid::equalizer {

namespace {

using S = FilterSectionConstants;

// Where between 20 Hz and 20480 Hz (logarithmically) a new filter of each type starts.
constexpr float startPosition[S::typeCount] = {0.9f, 0.1f, 0.5f, 0.25f, 0.5f, 0.75f};

} // namespace

float defaultSectionQ(int32_t type)
{
    return type == S::notch || type == S::peak ? 1.0f : 0.70710677f;
}

int32_t addFilterSection(const std::shared_ptr<EqualizerEditorModel>& model, int32_t type,
                         const NewFilterValues& values)
{
    // The range check also guards the index into startPosition below.
    if (!model || type < 0 || type >= S::typeCount)
        return -1;
    auto& m = *model;
    AtomicBlock block(m);

    int32_t index = -1;
    int32_t lastOrder = 0;
    for (int32_t s = 0; s < static_cast<int32_t>(m.sections.size()); ++s) {
        const auto& section = m.sections[static_cast<size_t>(s)];
        if (!section.active.value) {
            if (index < 0)
                index = s;
        } else {
            // Only active sections count: with orders 1, 4 and 2 in use the new filter asks for 5,
            // and the first filter asks for 1.
            lastOrder = std::max(lastOrder, section.sortOrder.value);
        }
    }
    if (index < 0)
        return -1;

    auto& section = m.sections[static_cast<size_t>(index)];
    for (const auto& parameter : collectParameters(section, ParameterSelection{}))
        parameter->beginGesture(); // does nothing for a running one
    // No reset before the writes below: a value reset and then set back to what it was would
    // reach the host as an edit of a parameter that did not change.
    section.enabled.resetToDefault(ParameterSource::user);
    const double low = std::log(static_cast<double>(S::cutoffMin));
    const double high = std::log(static_cast<double>(S::cutoffMax));
    const bool shelfOrPeak = type == S::lowShelf || type == S::peak || type == S::highShelf;
    section.type.setRawValue(static_cast<S::Type>(type), ParameterSource::user);
    section.sortOrder.setRawValue(lastOrder + 1, ParameterSource::user);
    // A caller's Q is already a position in the type's range, while the default is a real Q and
    // goes through qNorm.
    section.q.setRawValue(values.q.value_or(qNorm(type, defaultSectionQ(type))), ParameterSource::user);
    // Interpolating the logarithms gives equal steps per octave: between 20 and 20480 Hz, 0.5
    // starts at 640 Hz and 0.1 at 40 Hz.
    section.cutoff.setRawValue(
        values.cutoff.value_or(static_cast<float>(std::exp(low + startPosition[type] * (high - low)))),
        ParameterSource::user);
    section.gain.setRawValue(values.gain.value_or(shelfOrPeak ? 2.0f : 0.0f), ParameterSource::user);
    const int32_t rollOff = values.rollOff.value_or(type == S::notch || type == S::peak ? S::slope6 : S::slope12);
    section.rollOff.setRawValue(static_cast<S::Order>(rollOff), ParameterSource::user);
    if (values.stereo)
        section.stereo.setRawValue(static_cast<S::StereoMode>(*values.stereo), ParameterSource::user);
    else
        section.stereo.resetToDefault(ParameterSource::user);
    // Written after the rest, so a listener to this change finds the type, order and values in
    // place.
    section.active.setRawValue(true, ParameterSource::user);
    return index;
}

} // namespace corvid::equalizer
