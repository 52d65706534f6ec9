#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace corvid {

// A whole audio sample in memory, interleaved: sample (channel c, frame f) lies at
// c + f × channelCount. The block comes from allocateSamples and is released with free().
// One side owns it at a time; the processing side receives deep copies.
class SampleData
{
public:
    // The empty mono sample at 44100 Hz that loaders start from.
    SampleData() = default;
    // Takes over `samples`, which must come from allocateSamples (or be null).
    SampleData(int32_t frameCount, float* samples, int32_t channelCount, float sampleRate) noexcept;
    SampleData(const SampleData& other);
    SampleData(SampleData&& other) noexcept;
    SampleData& operator=(const SampleData&) = delete;
    ~SampleData();

    // Takes other's rate and counts and exchanges the blocks, so that other frees the
    // previous block when it is destroyed. Allocates nothing (usable on the audio thread).
    void assignFrom(SampleData& other) noexcept;

    // A zero-filled, 16-byte aligned block of frames × channels floats rounded up to a
    // multiple of 4; null when that is 0 or a count is negative. Throws std::bad_alloc
    // when the block cannot be had (or would not fit 32-bit counts).
    static float* allocateSamples(int32_t frameCount, int32_t channelCount);

    // No bounds check: callers stay within the counts.
    float sampleAt(int32_t channel, int32_t frame) const { return samples[channel + frame * channelCount]; }

    // A mono sample holding channel `index`; std::out_of_range outside 0..channelCount − 1.
    SampleData extractChannel(int32_t index) const;
    // A two-channel sample: mono doubled, stereo copied, more channels cut to the first two.
    SampleData toStereo() const;

    float sampleRate = 44100.0f;
    int32_t channelCount = 1;
    int32_t frameCount = 0;
    float* samples = nullptr;
};

// A non-owning view of one stereo block with a cached silence flag. Built and
// used within one call on the audio thread.
struct StereoBuffer
{
    float* left = nullptr;
    float* right = nullptr;
    bool silent = false;

    StereoBuffer() = default;
    StereoBuffer(float* left, float* right) : left(left), right(right) {}

    // True when every sample of both channels among the first n frames lies
    // strictly inside ±2^−20; a NaN counts as loud.
    bool checkSilence(int n) noexcept
    {
        // |x| < 2^−20 exactly when the bits without the sign lie below those of 2^−20; a NaN's
        // or an infinity's lie above. Four frames at a time as integer compares, which every
        // x86-64 has; a loud chunk of 16 ends the scan, so a loud block stops within its first.
        using Lanes = int32_t __attribute__((vector_size(16)));
        constexpr int32_t thresholdBits = 0x35800000; // 2^−20
        constexpr int chunk = 16;
        const auto loudAt = [&](int i) {
            return static_cast<int32_t>((std::bit_cast<int32_t>(left[i]) & 0x7fffffff) >= thresholdBits) |
                   static_cast<int32_t>((std::bit_cast<int32_t>(right[i]) & 0x7fffffff) >= thresholdBits);
        };
        int i = 0;
        for (; i + chunk <= n; i += chunk) {
            Lanes loud = {};
            for (int k = i; k < i + chunk; k += 4) {
                Lanes l, r;
                std::memcpy(&l, left + k, sizeof l);
                std::memcpy(&r, right + k, sizeof r);
                loud |= ((l & 0x7fffffff) >= thresholdBits) | ((r & 0x7fffffff) >= thresholdBits);
            }
            if ((loud[0] | loud[1] | loud[2] | loud[3]) != 0) {
                silent = false;
                return false;
            }
        }
        for (; i < n; ++i) {
            if (loudAt(i) != 0) {
                silent = false;
                return false;
            }
        }
        silent = true;
        return true;
    }
};

} // namespace corvid
