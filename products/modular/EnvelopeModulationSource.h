#pragma once

#include "engine/core/AudioBuffers.h"
#include "engine/core/dsp/AdsrEnvelope.h"
#include "products/modular/GateDetector.h"
#include "products/modular/ModulationRecords.h"

#include <cstdint>

namespace corvid::modular {

struct EnvelopeModulationSourceConstants
{
    enum RetriggerMode : int32_t { peak, rms, adsr };
};

// The peaks of a block's inputs as the envelopes that follow them take them: bit k of `taken`
// says values[k] holds input k's. Envelopes on one input then share one pass over it.
struct InputPeaks
{
    static constexpr int capacity = 32;
    uint32_t taken = 0;
    float values[capacity];
};

// One envelope source: a peak or RMS follower of its input at the block rate, or an ADSR
// started by notes or by its input crossing a gate level.
class EnvelopeModulationSource
{
public:
    explicit EnvelopeModulationSource(EnvelopeParameters& record) noexcept : record(record) {}

    void reset() noexcept;
    void setSampleRate(float rate) noexcept;

    void noteOn() noexcept;
    // Only when the last held note was released.
    void noteOff() noexcept;
    // Once per sub-block: `seconds` is the block's length.
    void update(bool publish, float seconds) noexcept;
    float getOutput() const noexcept { return output; }
    // After the block's audio: measures the selected one of `count` inputs. A peak follower
    // takes its input's peak from `peaks` when there, and leaves it there otherwise.
    void detect(const StereoBuffer* sources, int count, int frames, bool publish,
                InputPeaks* peaks = nullptr) noexcept;

    EnvelopeParameters& record;
    float output = 0.0f;
    float plotTimer = 0.0f;
    GateDetector gate;
    AdsrStepper adsr;
    float rmsHalfLife = 0.05f;
    float rmsCoefficient = 1.0f;
    float meanSquare = 0.0f;
    float coefficientRate = 0.0f;
    float attackTime = 0.002f;
    float releaseTime = 0.05f;
    float attackCoefficient = 1.0f;
    float releaseCoefficient = 1.0f;
    float floor = 0.0f;
    float follower = 0.01f;
    float sampleRate = 1.0f;
    float level = 0.0f;
    // 1 / the last sub-block's length (bits), worked out when the length changes.
    uint32_t rateSeconds = 0;
    float blockRate = 0.0f;

private:
    void trigger() noexcept;
    // Out of the follower's usual block: the ADSR's step, the followers' coefficients for a
    // moved rate or times, and the plot's points.
    [[gnu::noinline]] float advanceAdsr(const EnvelopeParameters& p, float seconds) noexcept;
    [[gnu::noinline]] void updateCoefficients(bool rateMoved, float rate) noexcept;
    [[gnu::noinline]] void writePlot(const EnvelopeParameters& p, int64_t ticks) noexcept;
    void addMeanSquare(const float* left, const float* right, int n) noexcept;

    static constexpr int chunkLength = 64;
    // The RMS detector's per-sample weights of one chunk and what a chunk leaves of the
    // old mean square, made for the coefficient and chunk length in use.
    float weights[chunkLength] = {};
    float chunkDecay = 1.0f;
    float weightsCoefficient = -1.0f;
    int weightsLength = 0;
};

} // namespace corvid::modular
