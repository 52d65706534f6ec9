/*
 * Manages the memory behind interleaved audio samples and converts between channel layouts. Blocks
 * come from `allocateSamples` and end in the destructor's `free`, so a pointer from `new` must
 * never be handed in. Copies and conversions allocate a block of their own, while moving and
 * `assignFrom` only pass pointers along. The loops trust the two counts to describe the block, so
 * counts and pointer have to change together.
 */
#include "engine/core/AudioBuffers.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

namespace corvid {

namespace {

// frames × channels rounded up to a multiple of 4; 0 for empty or negative counts.
int64_t roundedLength(int32_t frameCount, int32_t channelCount)
{
    if (frameCount <= 0 || channelCount <= 0)
        return 0;
    const int64_t count = static_cast<int64_t>(frameCount) * channelCount;
    // 3 frames of 3 channels make 9, rounded up to 12; 8 stays 8. The product is taken in 64 bits,
    // where two int32 counts cannot overflow.
    return (count + 3) & ~int64_t{3};
}

} // namespace

SampleData::SampleData(int32_t frameCount, float* samples, int32_t channelCount, float sampleRate) noexcept
    : sampleRate(sampleRate), channelCount(channelCount), frameCount(frameCount), samples(samples)
{
}

SampleData::SampleData(const SampleData& other)
    : sampleRate(other.sampleRate), channelCount(other.channelCount), frameCount(other.frameCount)
{
    // A source without a block leaves the copy's pointer null but keeps its frame count.
    if (frameCount > 0 && other.samples) {
        samples = allocateSamples(frameCount, channelCount);
        if (samples)
            std::memcpy(samples, other.samples,
                        static_cast<size_t>(frameCount) * static_cast<size_t>(channelCount) * sizeof(float));
    }
}

SampleData::SampleData(SampleData&& other) noexcept
    : sampleRate(other.sampleRate), channelCount(other.channelCount), frameCount(other.frameCount),
      samples(std::exchange(other.samples, nullptr))
{
    // The emptied source must not claim frames it no longer has a block for.
    other.frameCount = 0;
}

SampleData::~SampleData() { std::free(samples); }

void SampleData::assignFrom(SampleData& other) noexcept
{
    sampleRate = other.sampleRate;
    channelCount = other.channelCount;
    frameCount = other.frameCount;
    // `other` keeps its old counts, which no longer describe the block it now holds, so it is fit
    // only for destruction.
    std::swap(samples, other.samples);
}

float* SampleData::allocateSamples(int32_t frameCount, int32_t channelCount)
{
    const int64_t length = roundedLength(frameCount, channelCount);
    if (length == 0)
        return nullptr;
    // Counts travel as int32 everywhere else; a larger block could not be indexed.
    if (length > std::numeric_limits<int32_t>::max())
        throw std::bad_alloc();
    // `aligned_alloc` wants a size that is a multiple of the alignment, which the rounding to 4
    // floats provides.
    const size_t bytes = static_cast<size_t>(length) * sizeof(float); // a multiple of 16
    void* block = std::aligned_alloc(16, bytes);
    if (!block)
        throw std::bad_alloc();
    // Clearing covers the padding as well, and makes a conversion from a source without a block
    // come out silent.
    std::memset(block, 0, bytes);
    return static_cast<float*>(block);
}

SampleData SampleData::extractChannel(int32_t index) const
{
    if (index < 0 || index >= channelCount)
        throw std::out_of_range("");
    if (channelCount == 1)
        return SampleData(*this);
    float* mono = allocateSamples(frameCount, 1);
    // With 3 channels, channel 1 is read from positions 1, 4, 7 and so on.
    if (mono && samples)
        for (int32_t f = 0; f < frameCount; ++f)
            mono[f] = samples[index + f * channelCount];
    return SampleData(frameCount, mono, 1, sampleRate);
}

SampleData SampleData::toStereo() const
{
    if (channelCount == 2)
        return SampleData(*this);
    float* stereo = channelCount > 0 ? allocateSamples(frameCount, 2) : nullptr;
    if (stereo && samples) {
        for (int32_t f = 0; f < frameCount; ++f) {
            if (channelCount == 1) {
                stereo[2 * f] = samples[f];
                stereo[2 * f + 1] = samples[f];
            } else {
                stereo[2 * f] = samples[f * channelCount];
                stereo[2 * f + 1] = samples[f * channelCount + 1];
            }
        }
    }
    // A channel-less source has nothing to convert: an empty stereo sample rather than
    // frames without a block behind them.
    return SampleData(channelCount > 0 ? frameCount : 0, stereo, 2, sampleRate);
}

} // namespace corvid
