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

// A non-owning view of one stereo block with cached silence and non-finite flags. Built and
// used within one call on the audio thread.
struct StereoBuffer
{
    float* left = nullptr;
    float* right = nullptr;
    bool silent = false;
    // Some sample among those last checked is a NaN or an infinity: processors that keep audio
    // in lines or filters clean such sub-blocks before storing them.
    bool nonFinite = false;

    StereoBuffer() = default;
    StereoBuffer(float* left, float* right) : left(left), right(right) {}

    // True when every sample of both channels among the first n frames lies strictly inside
    // ±2^−20; a NaN counts as loud. Sets `nonFinite` for the same frames in the same pass: the
    // front end's input scan.
    bool checkSilence(int n) noexcept { return scan<true>(n); }

    // The same answer for a processor's output, where no one asks for the non-finite flag: it
    // stops at the first loud chunk and leaves `nonFinite` as the input scan set it.
    bool checkOutputSilence(int n) noexcept { return scan<false>(n); }

private:
    template <bool FlagNonFinite> bool scan(int n) noexcept
    {
        // |x| < 2^−20 exactly when the bits without the sign lie below those of 2^−20. Four
        // frames at a time as integer compares, which every x86-64 has; a loud chunk of 16
        // ends the search for sound. With the flag, the frames from that chunk on are then only
        // looked through for a NaN or an infinity.
        using Lanes = int32_t __attribute__((vector_size(16)));
        constexpr int32_t thresholdBits = 0x35800000; // 2^−20
        constexpr int32_t exponentBits = 0x7f800000;
        constexpr int chunk = 16;
        const auto load = [](const float* at) {
            Lanes v;
            std::memcpy(&v, at, sizeof v);
            return v;
        };
        int i = 0;
        bool loud = false;
        for (; i + chunk <= n && !loud; i += chunk) {
            Lanes loudLanes = {};
            for (int k = i; k < i + chunk; k += 4)
                loudLanes |= ((load(left + k) & 0x7fffffff) >= thresholdBits) |
                             ((load(right + k) & 0x7fffffff) >= thresholdBits);
            loud = (loudLanes[0] | loudLanes[1] | loudLanes[2] | loudLanes[3]) != 0;
            if (loud && !FlagNonFinite) {
                silent = false;
                return false;
            }
        }
        [[maybe_unused]] Lanes badLanes = {};
        if constexpr (FlagNonFinite) {
            // Quiet chunks hold no NaN or infinity (those count as loud): from the loud chunk on.
            if (loud) {
                for (i -= chunk; i + 4 <= n; i += 4)
                    badLanes |= ((load(left + i) & exponentBits) == exponentBits) |
                                ((load(right + i) & exponentBits) == exponentBits);
            }
        }
        int32_t tailLoud = 0, tailBad = 0;
        for (; i < n; ++i) {
            const int32_t l = std::bit_cast<int32_t>(left[i]), r = std::bit_cast<int32_t>(right[i]);
            tailLoud |= static_cast<int32_t>((l & 0x7fffffff) >= thresholdBits) |
                        static_cast<int32_t>((r & 0x7fffffff) >= thresholdBits);
            tailBad |= static_cast<int32_t>((l & exponentBits) == exponentBits) |
                       static_cast<int32_t>((r & exponentBits) == exponentBits);
        }
        if constexpr (FlagNonFinite) {
            nonFinite = (tailBad | badLanes[0] | badLanes[1] | badLanes[2] | badLanes[3]) != 0;
        }
        silent = !loud && tailLoud == 0;
        return silent;
    }
};

} // namespace corvid
