#pragma once

#include "engine/ui/modules/TipletLevelMeter.h"
#include "engine/ui/parameters/ParameterDragHandler.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

namespace corvid {

template <typename T>
class ParameterFormatter;
template <typename T>
class ParameterMapper;
template <typename T>
class TransformingParameter;

// A decibel view of a linear parameter for the dynamics meters: named after `source`, never
// stored, not modulatable, following it through 20 × log10(x) on `mapper`'s scale.
std::shared_ptr<TransformingParameter<float>> makeDecibelView(
    const std::shared_ptr<Parameter<float, false>>& source, std::shared_ptr<ParameterMapper<float>> mapper,
    std::shared_ptr<ParameterFormatter<float>> formatter);

// Edits made on `view` set `target` to 10^(dB / 20) as editor edits inside the target's own
// gesture, so hosts and the undo history see one edit of the target per drag. Installed
// after the view is bound, so binding writes nothing back.
void writeDecibelViewBack(const std::shared_ptr<TransformingParameter<float>>& view,
                          const std::shared_ptr<Parameter<float, false>>& target);

// One scale label of a meter column: its text and its top margin in the column.
struct MeterScaleMark
{
    const wchar_t* text;
    float top;
};

// The meter column of the dynamics panels: the small text styles, `help` as its help text
// (none when empty), children clipped; `meter` spans its height, the labels sit 12 points in.
std::shared_ptr<UIComponent> makeMeterColumn(const std::shared_ptr<TipletLevelMeter>& meter, const std::wstring& help,
                                             std::initializer_list<MeterScaleMark> marks);

// The level meter of the compressor and the limiter: the bar and peak of the base, the gain
// reduction as a box hanging from the 0 dB row, and the threshold as a line the user drags
// up and down. The threshold and attenuation parameters are decibel views on one scale.
// Repaints only when a row moves. Main thread only.
class CompressorLevelMeter : public TipletLevelMeter
{
public:
    CompressorLevelMeter();
    ~CompressorLevelMeter() override;

    // A meter on decibel views (`minimumDb` to `maximumDb`) of the level, peak, threshold and
    // attenuation; its drags edit `threshold`.
    static std::shared_ptr<CompressorLevelMeter> makeOnDecibels(
        float minimumDb, float maximumDb, const std::shared_ptr<Parameter<float, false>>& level,
        const std::shared_ptr<Parameter<float, false>>& peak, const std::shared_ptr<Parameter<float, false>>& threshold,
        const std::shared_ptr<Parameter<float, false>>& attenuation);

    // An empty pointer unbinds.
    void setThresholdParameter(const std::shared_ptr<Parameter<float, false>>& parameter);
    void setAttenuationParameter(const std::shared_ptr<Parameter<float, false>>& parameter);

    // -1: none.
    int32_t thresholdRow() const { return thresholdRow_; }
    int32_t zeroRow() const { return zeroRow_; }
    int32_t attenuationRow() const { return attenuationRow_; }

    void paint(Canvas& canvas) override;
    void commitProperties(const DirtyFlags& flags) override;
    void refresh() override;

    ParameterDragHandler dragHandler;

protected:
    const std::shared_ptr<Parameter<float, false>>& thresholdParameter() const { return thresholdParameter_; }
    // The row of a normalised position on the meter's scale (floor(n × L + 0.5)).
    int32_t rowOf(double normalised) const;
    // Stores `row` and repaints when it differs.
    void updateRow(int32_t& stored, int32_t row);
    // Fills the row rectangle from..to, across the whole meter, when it is not empty.
    void fillRows(Canvas& canvas, int32_t from, int32_t to, const Paint& paint) const;

private:
    std::shared_ptr<Parameter<float, false>> thresholdParameter_;
    std::shared_ptr<Parameter<float, false>> attenuationParameter_;
    int32_t thresholdRow_ = -1;
    int32_t zeroRow_ = -1;
    int32_t attenuationRow_ = -1;
};

} // namespace corvid
