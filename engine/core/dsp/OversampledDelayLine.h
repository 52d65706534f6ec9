#pragma once

#include "engine/core/dsp/HalfSampleInterpolator.h"
#include "engine/core/dsp/SampleBuffers.h"
#include "engine/core/dsp/StereoMatrix.h"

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
    StereoFrame readCubic(float seconds, float samples) const noexcept;

private:
    // Spare entries past the end, mirroring the first ones, so that a cubic read needs no
    // index test.
    static constexpr int kSpare = 16;

    float clampedDelay(float samples, float shortest) const noexcept;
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
