#pragma once

// What the two equalisers' graphs share: note texts and ticks under the frequency axis, the
// stepped gain-axis ticks, and a spectrum display that can hold a stored reference.

#include "engine/ui/plot/Axis.h"
#include "engine/ui/plot/AxisFormatter.h"
#include "engine/ui/widgets/AnalyserView.h"

#include <memory>
#include <string>
#include <vector>

namespace corvid {

// The note nearest a frequency ("A4"), optionally with the distance in cents ("A4 +20",
// "A4 -20"). Octaves are counted downwards below C-1 too ("B-2" one semitone below it).
// Frequencies that are not positive and finite read as note 0 ("C-1").
std::wstring formatNote(float frequency, bool withCents);

// Note labels without cents; the step is not used.
class NoteAxisFormatter : public AxisFormatter
{
public:
    std::wstring format(double value, double step) override;
};

// Note ticks over the frequency axis's visible range for a strip `width` pixels wide:
// every semitone, every fourth, sixth or twelfth by the room per semitone; the upper end
// excluded. Nothing for a width that is not positive and finite.
std::vector<AxisTick> noteTicks(const Axis& frequencyAxis, double width, const std::shared_ptr<AxisFormatter>& formatter);

// A gain axis in dB over ±limit that keeps 0 dB in view, zooms down to a twentieth of its
// span and labels steps of 0.25, 0.5, 1, 3, 6 or 12 dB with a plus sign. Each product's axis
// says how it resets.
class SteppedGainAxis : public LinearAxis
{
public:
    explicit SteppedGainAxis(double limit);
    std::vector<AxisTick> ticks(double minSpacing) const override;
};

// A spectrum display that can also be given a held spectrum (a stored reference).
class ReferenceSpectrumView : public SpectrumView2<13>
{
public:
    // Every bin to the floor: an empty spectrum, drawn below the plot.
    void clearHeld();
    // Each bin becomes max(bin, value, floor), as an analysis merges without decay.
    void mergeHeld(const float* values);
};

} // namespace corvid
