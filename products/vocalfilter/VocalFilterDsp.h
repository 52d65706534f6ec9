#pragma once

#include "engine/core/dsp/FilterDesign.h"
#include "engine/core/process/TipletDsp.h"
#include "products/vocalfilter/VocalFilterKernels.h"
#include "products/vocalfilter/VocalFilterModels.h"

namespace corvid::vocalfilter {

// Two second-order sections in series: the first at the lower of "X" and "Y" (peaking, or a
// resonant high-pass with "Lows" off), the second at the higher (peaking, or a resonant
// low-pass with "Highs" off); "Q" sets both sections' quality and a peak's linear height.
// Audio thread; allocates and locks nothing.
class VocalFilterDsp : public TipletDsp<VocalFilterDspModel>
{
public:
    VocalFilterDsp(VocalFilterDspModel* model, HostContext context, int index);
    ~VocalFilterDsp() override;

    void prepare(float sampleRate) override;
    int getTailLength(double beatsPerSecond) override;
    void processSilence(ProcessContext& ctx) override;
    void process(ProcessContext& ctx) override;
    void clearState() override;

    // The two sections as the model's current values set them, at `rate`.
    static void design(const VocalFilterDspModel& model, float rate, BiquadCoefficients& low,
                       BiquadCoefficients& high) noexcept;

    float sampleRate = 1.0f;
    SectionHistory lowSection;
    SectionHistory highSection;
};

} // namespace corvid::vocalfilter
