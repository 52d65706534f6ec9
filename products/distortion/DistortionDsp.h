#pragma once

#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/dsp/FilterDesign.h"
#include "engine/core/dsp/Oversampler.h"
#include "engine/core/process/TipletDsp.h"
#include "products/distortion/DistortionKernels.h"
#include "products/distortion/DistortionModels.h"

#include <cstdint>

namespace corvid::distortion {

// A waveshaper of six types run oversampled (about 150 kHz), its drive optionally normalised
// by the signal's own envelope ("Dynamics"), a bias per channel ("Bias" ± "Spread") whose
// offset is taken back out, a dry/wet mix at the raised rate and a 30 Hz high-pass on the
// output. Control values ramp across each sub-block. Audio thread; allocates and locks
// nothing.
class DistortionDsp : public TipletDsp<DistortionDspModel>
{
public:
    static constexpr int maxFrames = 64;
    static constexpr int fixedLatency = 3;
    // Inputs beyond ±2^20 (+120 dBFS) are held there, so that no product of the drive, the
    // envelope or the shapers leaves the finite range and no filter state is lost.
    static constexpr float inputLimit = 1048576.0f;

    DistortionDsp(DistortionDspModel* model, HostContext context, int index);
    ~DistortionDsp() override;

    void prepare(float sampleRate) override;
    void process(ProcessContext& ctx) override;
    void clearState() override;
    void onWake() override;

    float sampleRate = 1.0f;
    float envelopeRate = 0.0f;
    float attackTime = 0.004f;
    float releaseTime = 0.1f;
    ShaperState shaper{};
    Oversampler oversampler{150000.0f, 25000.0, 25000.0, 55.0f};
    BiquadCoefficients highPass;
    double highPassState[2][2] = {{0.0, 0.0}, {0.0, 0.0}}; // w1, w2 per channel
    ScalarRamp drive;
    PairRamp bias;
    PairRamp offset;
    ScalarRamp dynamics;
    ScalarRamp mix;

private:
    void runPiece(float* left, float* right, int32_t count) noexcept;
    void markRampsFirst() noexcept;
};

} // namespace corvid::distortion
