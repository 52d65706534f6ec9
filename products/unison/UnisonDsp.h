#pragma once

#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/dsp/FilterDesign.h"
#include "engine/core/dsp/OversampledDelayLine.h"
#include "engine/core/process/TipletDsp.h"
#include "products/unison/UnisonModels.h"
#include "products/unison/UnisonMotion.h"

#include <cstdint>

namespace corvid::unison {

// Up to sixteen voices, each reading the input from a double-rate delay line at a time that
// moves along its motion table, through an all-pass whose centre moves along a second
// table, then panned to its own place; the dry input, delayed as the voices' centre is, is
// mixed in by 1 − "Mix". Latency D0 + 16 samples (D0 = 16 ms). Audio thread: allocates and
// locks nothing; without a line (no successful prepare) it gives silence.
class UnisonDsp : public TipletDsp<UnisonDspModel>
{
public:
    static constexpr int32_t maxVoices = 16;

    // `allocate` is for tests that make the line's allocation fail; null takes the heap.
    UnisonDsp(UnisonDspModel* model, HostContext context, int index, OversampledDelayLine::Allocate allocate = nullptr);
    ~UnisonDsp() override;

    void prepare(float sampleRate) override;
    void process(ProcessContext& ctx) override;
    void clearState() override;

    // The base delay: ceil(fs × 16 ms) in single precision, from the float just below 0.016.
    static int32_t baseDelay(float sampleRate) noexcept;

    float sampleRate = 1.0f;
    int32_t d0 = 0;
    float depth = 0.0f;       // P: the delay swing each side of D0, in samples
    double delayPhase = 0.0;  // 0..1, a pass of the delay tables
    double filterPhase = 0.0; // 0..1, a pass of the centre tables
    int32_t previousVoices = 0;

    // The frame loop's state, public for its two builds (baseline and fused multiply-add).
    const MotionTableBank& tables;
    OversampledDelayLine line;
    LinearRamp<double> rateRamp;
    BlockRamp dryRamp;
    // (left gain, right gain, 0, 0); restarted every block, however small the change.
    LinearRamp<FloatLanes, false> gainRamps[maxVoices];
    BlockRamp centreRamps[maxVoices];
    // The voices' all-pass states, voice by voice, so that four neighbours load as one vector.
    struct FilterStates
    {
        alignas(32) double s1Left[maxVoices];
        alignas(32) double s1Right[maxVoices];
        alignas(32) double s2Left[maxVoices];
        alignas(32) double s2Right[maxVoices];
    };
    FilterStates filters{};
};

} // namespace corvid::unison
