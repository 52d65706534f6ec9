#pragma once

#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/dsp/FilterDesign.h"
#include "engine/core/dsp/HilbertPair.h"
#include "engine/core/dsp/Oversampler.h"
#include "engine/core/process/TipletDsp.h"
#include "products/phasedistortion/PhaseDistortionModels.h"

#include <cstdint>

namespace corvid::phasedistortion {

// Turns each channel into an analytic signal (a 90° all-pass pair) and rotates it by an angle
// that follows a control signal: the input itself, or the chosen key input. The control is
// optionally normalised to a unit envelope, low-passed ("Tone"), scaled by Drive² and added
// to a constant angle per channel (Bias, pulled apart by Spread); the real part of the
// rotated signal is the wet signal. All of it runs oversampled to at least 300 kHz, then a
// 30 Hz high-pass and the dry/wet mix. Audio thread; allocates and locks nothing.
class PhaseDistortionDsp : public TipletDsp<PhaseDistortionDspModel>
{
public:
    static constexpr int maxFrames = 64;
    // Angles beyond this many radians are held to it: the quadrant reduction of the sine is
    // exact up to there (a control signal some 45 dB over full scale gets there).
    static constexpr float maxAngle = 8192.0f;

    PhaseDistortionDsp(PhaseDistortionDspModel* model, HostContext context, int index);
    ~PhaseDistortionDsp() override;

    void prepare(float sampleRate) override;
    void updateParameters(ProcessContext& ctx) override;
    // Asleep, every state stays as it was, so waking resumes from it.
    void processSilence(ProcessContext&) override {}
    void process(ProcessContext& ctx) override;
    void clearState() override;

    // The wet signal of `count` oversampled frames, in place; `control` holds the key input's
    // oversampled frames, or is null when the input controls itself.
    void wetFrames(StereoFrame* frames, const StereoFrame* control, int32_t count) noexcept;

    float sampleRate = 1.0f;
    HilbertPair mainSplitter;
    HilbertPair controlSplitter;
    Oversampler mainOversampler{300000.0f, 22500.0, 22500.0, 60.0f};
    // Only its upsampling runs.
    Oversampler keyOversampler{300000.0f, 22500.0, 22500.0, 60.0f};
    // The control signal's low-pass (direct form I), designed each block at the raised rate.
    BiquadCoefficients tone;
    double toneX1[2] = {0.0, 0.0};
    double toneX2[2] = {0.0, 0.0};
    double toneY1[2] = {0.0, 0.0};
    double toneY2[2] = {0.0, 0.0};
    // The 30 Hz high-pass after downsampling (direct form II).
    BiquadCoefficients highPass;
    double highPassW1[2] = {0.0, 0.0};
    double highPassW2[2] = {0.0, 0.0};
    // Ramps per oversampled frame: the drive 4π·Drive², the constant angles {left, right,
    // left, right} and Normalize; the mix per host frame.
    BlockRamp drive;
    LinearRamp<FloatLanes, false> offset;
    BlockRamp normalize;
    BlockRamp mix;
};

// sin of four angles in radians, |x| ≤ PhaseDistortionDsp::maxAngle, within 2 ulp of 1 plus
// the float rounding of x; the same bits in every build.
FloatLanes phaseSines(FloatLanes x) noexcept;

// 1/√x of four positive values, correctly rounded square root and division (no estimate, so
// every processor gives the same bits).
FloatLanes phaseReciprocalRoots(FloatLanes x) noexcept;

} // namespace corvid::phasedistortion
