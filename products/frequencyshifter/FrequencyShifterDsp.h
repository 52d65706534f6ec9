#pragma once

#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/dsp/FilterDesign.h"
#include "engine/core/dsp/HilbertPair.h"
#include "engine/core/process/TipletDsp.h"
#include "products/frequencyshifter/FrequencyShifterKernels.h"
#include "products/frequencyshifter/FrequencyShifterModels.h"

namespace corvid::frequencyshifter {

// A single-sideband shifter: every component of the input moves by "Shift" Hz. A 12th-order
// inverse-Chebyshev high-pass first removes what a downward shift would fold through 0 Hz
// (and everything below 20 Hz); a Hilbert pair then splits the signal into two parts 90°
// apart, which a quadrature oscillator mixes into the shifted output. Both channels run as
// one pair with one oscillator. No latency. Audio thread: allocates and locks nothing.
class FrequencyShifterDsp : public TipletDsp<FrequencyShifterDspModel>
{
public:
    static constexpr int highPassSections = kHighPassSections;
    static constexpr float stopbandDb = 55.0f;
    static constexpr int maxFrames = kMaxKernelFrames;

    FrequencyShifterDsp(FrequencyShifterDspModel* model, HostContext context, int index);
    ~FrequencyShifterDsp() override;

    void prepare(float sampleRate) override;
    void process(ProcessContext& ctx) override;
    void clearState() override;
    void onWake() override;

    // The high-pass's stop-band edge for a shift: 95 % of a downward shift, never below 20 Hz.
    static float highPassCutoff(float shift) noexcept;

    float sampleRate = 1.0f;
    // The rate and cut-off the sections were designed for; −1 designs again at the next block.
    float designRate = -1.0f;
    float designCutoff = -1.0f;
    BiquadCoefficients design[highPassSections] = {};
    // Set once a block has begun with the sections already on the design (no glide to run).
    bool highPassHeld = false;
    HighPassSection highPass[highPassSections];
    HilbertPair hilbert;
    // The oscillator's advance, in cycles per sample, ramped across a block.
    LinearRamp<double> increment;
    // In cycles; its whole part is dropped once a block.
    double phase = 0.0;

private:
    void processPiece(float* left, float* right, int n) noexcept;
};

} // namespace corvid::frequencyshifter
