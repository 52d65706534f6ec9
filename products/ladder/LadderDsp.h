#pragma once

#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/dsp/FilterDesign.h"
#include "engine/core/dsp/Oversampler.h"
#include "engine/core/process/TipletDsp.h"
#include "products/ladder/LadderModels.h"

#include <cstdint>

namespace corvid::ladder {

// A four-pole low-pass ladder, transistor or diode. "Saturate" off: the linear zero-delay
// forms. On: saturating stages solved by a fixed count of iterations at about 220 kHz, then a
// 15 Hz high-pass against the offset the bias leaves. A change of topology or saturation
// crossfades the block from the old filter into the new one started from rest. Left and
// right share every coefficient and run side by side, with all four stages of each.
// Audio thread; allocates and locks nothing.
class LadderDsp : public TipletDsp<LadderDspModel>
{
public:
    static constexpr int maxFrames = 64;
    // Cached switch values before the model's have been taken.
    static constexpr int32_t unknown = 2;

    LadderDsp(LadderDspModel* model, HostContext context, int index);
    ~LadderDsp() override;

    void prepare(float sampleRate) override;
    void processSilence(ProcessContext& ctx) override;
    void process(ProcessContext& ctx) override;
    void clearState() override;

    // The kernel with the cached switches: `count` (1 .. maxFrames) frames {left, right, 0, 0};
    // `in` and `out` may be the same.
    void filterBlock(const FloatLanes* in, FloatLanes* out, int32_t count) noexcept;

    float sampleRate = 1.0f;
    Oversampler oversampler{220000.0f, 25000.0, 25000.0, 50.0f};
    // Drive, input gain, feedback, stage coefficient and bias.
    BlockRamp drive;
    BlockRamp inputGain;
    BlockRamp feedback;
    BlockRamp stage;
    BlockRamp bias;
    int32_t cachedSaturate = unknown;
    int32_t cachedTopology = unknown;
    // Linear stages.
    FloatLanes z1{}, z2{}, z3{}, z4{};
    // Saturating stages: {s1 L, s1 R, s2 L, s2 R} and {s3 L, s3 R, s4 L, s4 R}.
    FloatLanes p{}, q{};
    // High-pass history (direct form II) and coefficients, left and right.
    double w1[2] = {0.0, 0.0};
    double w2[2] = {0.0, 0.0};
    BiquadCoefficients dcBlocker;

    // The linear ladder as one step on the four stage states, made in double from the plain stage
    // equations for a topology, cutoff and rate, and kept until one of them moves. `exact` and
    // `column` are the step less the identity, column by column; `exactFeedback` and `feedback`
    // the part that scales with the feedback, `input` the states' share of the first stage's
    // input. `steady` and `steadyInput` are the whole step for a steady input gain and feedback.
    struct LinearStep
    {
        bool made = false;
        bool steadyMade = false;
        int32_t topology = 0;
        float cutoff = 0.0f;
        float rate = 0.0f;
        float steadyA = 0.0f;
        float steadyB = 0.0f;
        double exact[4][4] = {};
        double exactFeedback[4][4] = {};
        double exactInput[4] = {};
        double exactLoopGain = 0.0;
        double exactScale = 0.0;
        float column[4][4] = {};
        float feedback[4][4] = {};
        float input[4] = {};
        float loopGain = 0.0f;
        float scale = 0.0f;
        float steady[4][4] = {};
        float steadyInput[4] = {};
    };

private:
    void linear(const FloatLanes* in, FloatLanes* out, int32_t count, float fc) noexcept;
    void saturating(const FloatLanes* in, FloatLanes* out, int32_t count, float fc) noexcept;
    void runPiece(float* left, float* right, int32_t count) noexcept;

    LinearStep linearStep;
};

} // namespace corvid::ladder
