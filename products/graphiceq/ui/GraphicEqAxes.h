#pragma once

#include "engine/ui/plot/Axis.h"
#include "engine/ui/plot/AxisFormatter.h"
#include "products/EqualizerGraph.h"

#include <memory>
#include <string>
#include <vector>

namespace corvid::graphiceq {

class GraphicEqEditorModel;

// Nominal band texts: the short form labels the frequency axis ("3.15k"), the long one the
// handles' help texts ("3.15 kHz"). Empty outside bands 0..30.
std::wstring bandShortText(int band);
std::wstring bandLongText(int band);

// The note nearest a frequency, as both equalisers write it.
inline std::wstring noteName(float frequency, bool withCents) { return formatNote(frequency, withCents); }

// Band labels: the short nominal text of band (int)step; the value is not used.
class FrequencyFormatter : public AxisFormatter
{
public:
    std::wstring format(double value, double step) override;
};

using corvid::NoteAxisFormatter;
using corvid::noteTicks;

// The curve view's x axis: the 31 bands a third of an octave apart plus a quarter band on
// both sides; its ticks sit on the band centres whatever the zoom.
class FrequencyAxis : public LogarithmicAxis
{
public:
    FrequencyAxis();
    ~FrequencyAxis() override;
    // Every band, or every second one when the spacing is above 0.1.
    std::vector<AxisTick> ticks(double minSpacing) const override;
};

// The curve view's y axis in dB: ±31.5 at most, 0 dB always visible; its reset fits the
// bands of the bound model (at least ±8.5 dB).
class GainAxis : public SteppedGainAxis
{
public:
    GainAxis();
    ~GainAxis() override;
    void setModel(std::shared_ptr<GraphicEqEditorModel> model);
    // Reads the band values once; the range does not follow later band changes.
    void resetToDefault() override;

private:
    std::shared_ptr<GraphicEqEditorModel> model_;
};

} // namespace corvid::graphiceq
