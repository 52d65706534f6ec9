#pragma once

#include "engine/core/dsp/Followers.h"
#include "engine/core/process/TipletDsp.h"
#include "products/gate/GateModels.h"

#include <cstdint>
#include <memory>

namespace corvid::gate {

// A delay line of one channel: a power of two long, so positions wrap with a mask.
struct GateRing
{
    int32_t size = 0;
    int32_t mask = 0;
    int32_t writePosition = 0;
    // Zeros written one after another since the last sample of signal; from `size` on the
    // whole ring is silent and writing more only moves the write position.
    int32_t zerosWritten = 0;
    std::unique_ptr<float[]> samples;

    void clear() noexcept;
    // Writes n zeros after the newest sample.
    void writeZeros(int n) noexcept;
};

// Range moved linearly across a sub-block: sample i gets start + i·step·(target − start),
// so the block after a change begins at the old value.
struct RangeRamp
{
    float counter = 0.0f;
    float step = 0.0f;
    float start = 0.0f;
    float target = 0.0f;
    float current = 0.0f;
    bool first = true;

    void begin(float range, int n) noexcept;
    void advance() noexcept
    {
        counter += 1.0f;
        current = start + counter * step * (target - start);
    }
};

// Opens while the key (the main input or the chosen key input) reaches Threshold, stays
// open while it stays above Threshold / Tolerance and for Hold + 5 ms after, moves its
// envelope linearly over Attack and Release, shapes it with a smoothstep and removes the
// Range share of the (optionally 5 ms delayed) signal while closed; Flip reverses it.
// Audio thread; allocates and locks nothing outside prepare.
class GateDsp : public TipletDsp<GateDspModel>
{
public:
    static constexpr float maxDelaySeconds = 0.2f;
    static constexpr float lookAheadSeconds = 0.005f;
    static constexpr float extraHold = 0.005f;
    static constexpr float meterReset = 0.0001f;
    static constexpr float restingEnvelope = 0.0001f;
    static constexpr int32_t maxRingSize = 1 << 22; // 0.2 s up to about 20 MHz

    GateDsp(GateDspModel* model, HostContext context, int index);
    ~GateDsp() override;

    void prepare(float sampleRate) override;
    int getTailLength(double beatsPerSecond) override;
    void updateParameters(ProcessContext& ctx) override;
    void process(ProcessContext& ctx) override;
    void processSilence(ProcessContext& ctx) override;
    void clearState() override;
    void onWake() override;
    bool isInputSilent(ProcessContext& ctx) override;

    // The ring length for a sample rate: the power of two at or above 0.2 s + 5 samples.
    static int32_t ringSizeFor(float sampleRate) noexcept;
    // The look-ahead delay Look-ahead asks for at this rate, or 0.
    int32_t wantedLatency() const noexcept;

    GateRing rings[2];
    RangeRamp rangeRamp;
    HalfLifeFollower levelFollower{0.0f, 0.01f, meterReset};
    PeakHoldMeter peakMeter{0.05f, meterReset};
    float sampleRate = 1.0f;
    float envelope = 0.0f;
    float holdTime = 0.0f;
    bool open = false;

private:
    void updateLatency() noexcept;
};

} // namespace corvid::gate
