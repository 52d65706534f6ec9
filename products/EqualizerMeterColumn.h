#pragma once

#include "engine/ui/toolkit/ListContainer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace corvid {

class AxisLabels;
class LinearAxis;
class TipletKnob;
class TipletLevelMeter;
template <typename T, bool isEnum>
class Parameter;
template <typename T>
class TransformingParameter;

// The equalisers' output column beside their graphs, 45 wide: two level meters (mean square
// with the peak as a mark) on a −60..+10 dB scale with its tick labels, then the product's
// global knobs. The meters show decibel views of the linear readings; a reading of 0 or a
// non-finite one shows −60. The ticks are recomputed when the column's layout or the axis
// changes, never on a paint. Main thread only.
class EqualizerMeterColumn : public VListContainer
{
public:
    static constexpr float minimumDb = -60;
    static constexpr float maximumDb = 10;
    static constexpr float width = 45;

    // The linear readings of one output channel.
    struct Channel
    {
        std::shared_ptr<Parameter<float, false>> meanSquare;
        std::shared_ptr<Parameter<float, false>> peak;
    };

    struct Knob
    {
        std::shared_ptr<Parameter<float, false>> parameter;
        float marginLeft = 0;  // 0: none
        float arcOrigin = 0;   // 0.5 grows the value arc from the top centre
        int32_t sizeVariant = 0; // 0 large, 1 medium
    };

    // `activeColor`: the meters' bar colour (the workspace's active colour at construction).
    EqualizerMeterColumn(const Channel& left, const Channel& right, const std::vector<Knob>& knobs,
                         uint32_t activeColor);
    ~EqualizerMeterColumn() override;

    // 10·log10 of a mean square, 20·log10 of a peak; anything non-finite gives −∞ (shown as −60).
    static float meanSquareToDb(float meanSquare);
    static float peakToDb(float peak);
    // The fraction of the strip's height 40 pixels are, clamped to 0..1 (height 0 gives 1).
    static double tickSpacing(float stripHeight);

    const std::shared_ptr<LinearAxis>& meterAxis() const { return meterAxis_; }
    const std::shared_ptr<AxisLabels>& meterScale() const { return meterScale_; }
    const std::shared_ptr<TipletLevelMeter>& meter(int channel) const { return meters_[channel]; }
    const std::shared_ptr<TransformingParameter<float>>& level(int channel) const { return levels_[channel]; }
    const std::shared_ptr<TransformingParameter<float>>& peak(int channel) const { return peaks_[channel]; }
    const std::vector<std::shared_ptr<TipletKnob>>& knobs() const { return knobs_; }

    void refreshScale();
    void commitProperties(const DirtyFlags& flags) override;

private:
    void onMeterAxisChanged();

    std::shared_ptr<LinearAxis> meterAxis_;
    std::shared_ptr<AxisLabels> meterScale_;
    std::shared_ptr<TipletLevelMeter> meters_[2];
    std::shared_ptr<TransformingParameter<float>> levels_[2];
    std::shared_ptr<TransformingParameter<float>> peaks_[2];
    std::vector<std::shared_ptr<TipletKnob>> knobs_;
    // Invalidated when the axis changes: the ticks are recomputed in the next pass.
    int32_t axisVersion_ = 0;
};

} // namespace corvid
