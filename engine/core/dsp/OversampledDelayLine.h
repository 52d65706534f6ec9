#pragma once

#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/dsp/HalfSampleInterpolator.h"
#include "engine/core/dsp/SampleBuffers.h"
#include "engine/core/dsp/StereoMatrix.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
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
    using Allocate = SampleBufferAllocator;

    // `allocate` is for tests that make allocation fail; null takes the heap.
    explicit OversampledDelayLine(float maxDelay, Allocate allocate = nullptr);

    // Sizes the buffers for maxDelay at this rate; call reset afterwards. When the buffers
    // cannot be had, the line keeps its old ones and its old rate and this returns false.
    bool setSampleRate(float rate) noexcept;
    void reset() noexcept;

    void write(float left, float right) noexcept;
    // Delays (seconds × rate + samples) are clamped to what the buffers hold; NaN reads as 0.
    // Rounded to the nearest half sample; from −0.5, the newest (interpolated) entry.
    StereoFrame readNearest(float seconds, float samples) const noexcept;
    // Catmull-Rom interpolated between half samples; from 0, whose curve starts at −0.5.
    // Inline, so that a caller's loop built for fused multiply-add reads with it too.
    CORVID_KERNEL StereoFrame readCubic(float seconds, float samples) const noexcept
    {
        if (size == 0)
            return {0.f, 0.f};
        const float p = clampedDelay(std::fma(sampleRate, seconds, samples), 0.f) * 2.f;
        const float whole = std::floor(p);
        const float f = p - whole;

        const int32_t j = (writePos + int32_t(whole)) & mask;
        const float f2 = f * f, f3 = f2 * f;
        const float w0 = -0.5f * f + f2 - 0.5f * f3;
        const float w1 = 1.f - 2.5f * f2 + 1.5f * f3;
        const float w2 = 0.5f * f + 2.f * f2 - 1.5f * f3;
        const float w3 = -0.5f * f2 + 0.5f * f3;
        const float* l = bufferLeft.get() + j;
        const float* r = bufferRight.get() + j;
        return {w0 * l[0] + w1 * l[1] + w2 * l[2] + w3 * l[3], w0 * r[0] + w1 * r[1] + w2 * r[2] + w3 * r[3]};
    }

private:
    // Spare entries past the end, mirroring the first ones, so that a cubic read needs no
    // index test.
    static constexpr int kSpare = 16;

    CORVID_KERNEL float clampedDelay(float samples, float shortest) const noexcept
    {
        if (std::isnan(samples))
            return 0.f;
        return std::clamp(samples, shortest, longestDelay);
    }
    void store(int32_t index, float left, float right) noexcept;

    HalfSampleInterpolator interpolator;
    Allocate allocate;
    std::unique_ptr<float[]> bufferLeft;
    std::unique_ptr<float[]> bufferRight;
    float maxDelay;
    float sampleRate = 0.f;
    int32_t writePos = 0;
    int32_t size = 0;
    int32_t mask = 0;
    // The longest delay a cubic read can reach without wrapping, in samples.
    float longestDelay = 0.f;
};

} // namespace corvid
