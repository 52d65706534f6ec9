#include "engine/core/dsp/OversampledDelayLine.h"

#include <algorithm>
#include <cmath>

namespace corvid {

namespace {

// Longest delay the buffers are sized for, in samples (about 5.4 s at 192 kHz):
// keeps the size arithmetic within 32 bits and the buffers within 16 MB each.
constexpr float kMaxDelaySamples = float(1 << 20);

} // namespace

OversampledDelayLine::OversampledDelayLine(float maxDelay, Allocate allocate)
    : allocate(allocate ? allocate : allocateZeroedSamples), maxDelay(maxDelay)
{
}

bool OversampledDelayLine::setSampleRate(float rate) noexcept
{
    if (!std::isfinite(rate) || rate <= 0.f)
        return true;
    const float delaySamples = std::clamp(std::ceil(maxDelay * rate), 0.f, kMaxDelaySamples);
    uint32_t m = uint32_t(delaySamples) * 2 + 31;
    m |= m >> 1;
    m |= m >> 2;
    m |= m >> 4;
    m |= m >> 8;
    m |= m >> 16;
    const int32_t newSize = int32_t(m) + 1;
    if (newSize != size) {
        // Both new buffers first: a failure leaves the line as it was, never half sized.
        // Zeroed, so that a read before the owner's reset returns silence, not garbage.
        std::unique_ptr<float[]> left(allocate(std::size_t(newSize) + kSpare));
        std::unique_ptr<float[]> right(left ? allocate(std::size_t(newSize) + kSpare) : nullptr);
        if (!left || !right)
            return false;
        bufferLeft = std::move(left);
        bufferRight = std::move(right);
        size = newSize;
        mask = int32_t(m);
        writePos = 0;
        // A cubic read spans 4 entries from twice the delay.
        longestDelay = float(size - 4) * 0.5f;
    }
    sampleRate = rate;
    return true;
}

void OversampledDelayLine::reset() noexcept
{
    interpolator.reset();
    writePos = 0;
    if (size > 0) {
        std::fill(bufferLeft.get(), bufferLeft.get() + size + kSpare, 0.f);
        std::fill(bufferRight.get(), bufferRight.get() + size + kSpare, 0.f);
    }
}

void OversampledDelayLine::write(float left, float right) noexcept
{
    if (size == 0)
        return;
    interpolator.push(left, right);
    const StereoFrame delayed = interpolator.delayed();
    const StereoFrame half = interpolator.interpolated();
    const int32_t w = (writePos - 1) & mask;
    store(w, delayed.left, delayed.right);
    const int32_t w2 = (w - 1) & mask;
    store(w2, half.left, half.right);
    writePos = w2;
}

void OversampledDelayLine::stageWrites(const float* left, const float* right, int n) noexcept
{
    if (size == 0 || n <= 0)
        return;
    interpolator.pushBlock(left, right, std::min(n, kStagedFrames), staged.delayedLeft, staged.halfLeft,
                           staged.delayedRight, staged.halfRight);
}

StereoFrame OversampledDelayLine::readNearest(float seconds, float samples) const noexcept
{
    return readNearestAt(nearestOffset(seconds, samples));
}

int32_t OversampledDelayLine::nearestOffset(float seconds, float samples) const noexcept
{
    return int32_t(std::round(clampedDelay(sampleRate * seconds + samples, -0.5f) * 2.f + 1.f));
}

} // namespace corvid
