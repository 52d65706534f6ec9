#pragma once

#include "engine/core/dsp/Followers.h"
#include "engine/core/process/TipletDsp.h"
#include "products/transientshaper/TransientShaperModels.h"

namespace corvid::transientshaper {

// A one-pole follower of the detector's square; its time is a half-life.
struct MeanSquareFollower
{
    float rate = 0.0f;
    float time = 0.1f;
    float coefficient = 0.0f;
    float state = 0.0f;

    void prepare(float sampleRate) noexcept;
    // Takes `seconds` as the half-life when it moved by more than 2^−20.
    void setTime(float seconds) noexcept;
};

// Finds transients where a fast mean-square follower runs ahead of a slow one, turns that
// into a transient envelope (instant rise, fall over 0.025 s / Speed) and a sustain envelope
// (four times slower), and scales the main signal by three factors that Attack, Pump and
// Sustain control; Clip then bends everything above 0.9 softly towards full scale.
// Audio thread; allocates and locks nothing.
class TransientShaperDsp : public TipletDsp<TransientShaperDspModel>
{
public:
    static constexpr float ratioFloor = 4.76837158203125e-06f; // 5 × 2^−20
    static constexpr float envelopeFloor = 0.01f;
    static constexpr float slowTime = 0.005f;
    static constexpr float fastTime = 0.001f;
    static constexpr float transientFallAtSpeedOne = 0.025f;

    // Trace numbers and their colours (ARGB).
    static constexpr int transientTrace = 0;
    static constexpr int sustainTrace = 1;
    static constexpr int multiplierTrace = 2;
    static constexpr int pumpTrace = 3;

    TransientShaperDsp(TransientShaperDspModel* model, HostContext context, int index);
    ~TransientShaperDsp() override;

    void prepare(float sampleRate) override;
    void updateParameters(ProcessContext& ctx) override;
    void process(ProcessContext& ctx) override;
    void processSilence(ProcessContext& ctx) override;
    void clearState() override;
    bool isInputSilent(ProcessContext& ctx) override;

    // Full scale approached softly: magnitudes up to 0.9 pass, larger ones stay below 1.
    static float softClip(float x) noexcept;
    // The transient measure of the two followers: a smoothstep of 1.5·√(fast/slow) − 2.
    static float transientMeasure(float fast, float slow) noexcept;

    MeanSquareFollower slow;
    MeanSquareFollower fast;
    HalfLifeFollower transient{0.002f, 0.05f, envelopeFloor};
    HalfLifeFollower sustain{0.002f, 0.05f, envelopeFloor};
    float sampleRate = 1.0f;

private:
    void publishOutputs() noexcept;
};

} // namespace corvid::transientshaper
