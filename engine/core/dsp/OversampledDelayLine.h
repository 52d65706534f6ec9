#pragma once

#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/dsp/HalfSampleInterpolator.h"
#include "engine/core/dsp/SampleBuffers.h"
#include "engine/core/dsp/StereoMatrix.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

    // write() for a block of at most kStagedFrames: stageWrites forms the half-sample values of
    // all n frames side by side (the bits write() gives), and writeStaged(j) then stores frame j,
    // so that reads between two of them see the line write() would have left. The whole
    // interpolation is paid once per block instead of once per frame.
    static constexpr int kStagedFrames = 64;
    void stageWrites(const float* left, const float* right, int n) noexcept;
    CORVID_KERNEL void writeStaged(int j) noexcept
    {
        if (size == 0)
            return;
        const int32_t w = (writePos - 1) & mask;
        store(w, staged.delayedLeft[j], staged.delayedRight[j]);
        const int32_t w2 = (w - 1) & mask;
        store(w2, staged.halfLeft[j], staged.halfRight[j]);
        writePos = w2;
    }

    // Delays (seconds × rate + samples) are clamped to what the buffers hold; NaN reads as 0.
    // Rounded to the nearest half sample; from −0.5, the newest (interpolated) entry.
    StereoFrame readNearest(float seconds, float samples) const noexcept;
    // readNearest split for a delay that holds over many reads: the entry's place relative to
    // the newest once, then one load per read; readNearestAt(nearestOffset(s, d)) is
    // readNearest(s, d).
    int32_t nearestOffset(float seconds, float samples) const noexcept;
    CORVID_KERNEL StereoFrame readNearestAt(int32_t offset) const noexcept
    {
        if (size == 0)
            return {0.f, 0.f};
        const int32_t index = (writePos + offset) & mask;
        return {bufferLeft[index], bufferRight[index]};
    }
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

    // Four readCubic(0, samples[k]) side by side, lane k bit for bit what the single read gives:
    // several voices' reads cost little more than one.
    CORVID_KERNEL void readCubic4(FloatLanes samples, FloatLanes& left, FloatLanes& right) const noexcept
    {
        using IntLanes = int32_t __attribute__((vector_size(16)));
        if (size == 0) {
            left = right = FloatLanes{};
            return;
        }
        // clampedDelay lane by lane: NaN reads as 0, then std::clamp's two comparisons.
        const FloatLanes zero{};
        const FloatLanes longest = zero + longestDelay;
        const IntLanes isNumber = samples == samples;
        FloatLanes p = (FloatLanes)((IntLanes)samples & isNumber);
        p = select(p < zero, zero, p);
        p = select(longest < p, longest, p);
        p = p * 2.f;
        const FloatLanes whole{std::floor(p[0]), std::floor(p[1]), std::floor(p[2]), std::floor(p[3])};
        const FloatLanes f = p - whole;
        const IntLanes j = (__builtin_convertvector(whole, IntLanes) + writePos) & mask;
        const FloatLanes f2 = f * f, f3 = f2 * f;
        const FloatLanes w0 = -0.5f * f + f2 - 0.5f * f3;
        const FloatLanes w1 = 1.f - 2.5f * f2 + 1.5f * f3;
        const FloatLanes w2 = 0.5f * f + 2.f * f2 - 1.5f * f3;
        const FloatLanes w3 = -0.5f * f2 + 0.5f * f3;
        FloatLanes c[4];
        gatherFour(bufferLeft.get(), j, c);
        left = w0 * c[0] + w1 * c[1] + w2 * c[2] + w3 * c[3];
        gatherFour(bufferRight.get(), j, c);
        right = w0 * c[0] + w1 * c[1] + w2 * c[2] + w3 * c[3];
    }

    // Four runs of four floats, from[at[k]] onwards for lane k, turned so that out[i] holds the
    // i-th float of every run.
    template <typename Index>
    CORVID_KERNEL static void gatherFour(const float* from, Index at, FloatLanes out[4]) noexcept
    {
        FloatLanes a[4];
        for (int k = 0; k < 4; ++k)
            std::memcpy(&a[k], from + at[k], sizeof(FloatLanes));
        const FloatLanes t0 = __builtin_shufflevector(a[0], a[1], 0, 4, 1, 5);
        const FloatLanes t1 = __builtin_shufflevector(a[0], a[1], 2, 6, 3, 7);
        const FloatLanes t2 = __builtin_shufflevector(a[2], a[3], 0, 4, 1, 5);
        const FloatLanes t3 = __builtin_shufflevector(a[2], a[3], 2, 6, 3, 7);
        out[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
        out[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
        out[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
        out[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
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
    CORVID_KERNEL void store(int32_t index, float left, float right) noexcept
    {
        bufferLeft[index] = left;
        bufferRight[index] = right;
        // The first entries again past the end, once per write rather than on every read.
        if (index < 4) {
            bufferLeft[size + index] = left;
            bufferRight[size + index] = right;
        }
    }
    CORVID_KERNEL static FloatLanes select(decltype(FloatLanes{} < FloatLanes{}) pick, FloatLanes yes,
                                           FloatLanes no) noexcept
    {
        using IntLanes = decltype(pick);
        return (FloatLanes)((pick & (IntLanes)yes) | (~pick & (IntLanes)no));
    }

    // A block's input, interpolated by stageWrites.
    struct StagedFrames
    {
        float delayedLeft[kStagedFrames];
        float halfLeft[kStagedFrames];
        float delayedRight[kStagedFrames];
        float halfRight[kStagedFrames];
    };

    HalfSampleInterpolator interpolator;
    StagedFrames staged;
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
