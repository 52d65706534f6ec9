#pragma once

#include "engine/core/dsp/StereoMatrix.h"

#include <cstdint>
#include <memory>

namespace corvid {

// A stereo delay line that stores the signal at twice the sample rate (every
// input sample plus a half-sample value from a 32-tap interpolator) and reads
// it at fractional delays. The stored signal lags the input by a fixed 16
// samples: a read of delay d returns the input 16 + d samples before the newest.
// Owned by one processor; write and the reads run on its audio thread and
// allocate nothing (only setSampleRate sizes the buffers).
class OversampledDelayLine
{
public:
    explicit OversampledDelayLine(float maxDelay);

    // Sizes the buffers for maxDelay at this rate; call reset afterwards.
    void setSampleRate(float rate);
    void reset() noexcept;

    void write(float left, float right) noexcept;
    // Delay = seconds × rate + samples, rounded to the nearest half sample.
    StereoFrame readNearest(float seconds, float samples) const noexcept;
    // Delay = seconds × rate + samples, Catmull-Rom interpolated between half samples.
    StereoFrame readCubic(float seconds, float samples) noexcept;

private:
    static constexpr int kTapCount = 32;
    // Spare entries past the end so that a cubic read needs no index test.
    static constexpr int kSpare = 16;

    float history[4 * kTapCount] = {};
    float taps[kTapCount];
    int32_t historyPos = 0;
    std::unique_ptr<float[]> bufferLeft;
    std::unique_ptr<float[]> bufferRight;
    float maxDelay;
    float sampleRate = 0.f;
    int32_t writePos = 0;
    int32_t size = 0;
    int32_t mask = 0;
};

} // namespace corvid
