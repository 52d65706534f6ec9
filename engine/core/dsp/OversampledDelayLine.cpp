#include "engine/core/dsp/OversampledDelayLine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvid {

namespace {

// 2π/33 as the window has always used it.
constexpr float kWindowStep = 0.19039957f;
// Longest delay the buffers are sized for, in samples (about 5.4 s at 192 kHz):
// keeps the size arithmetic within 32 bits and the buffers within 16 MB each.
constexpr float kMaxDelaySamples = float(1 << 20);
// Reads further than this many half samples wrap anyway; clamping first keeps
// the integer conversion defined.
constexpr float kMaxReadOffset = float(1 << 30);

int32_t readOffset(float p)
{
    if (!(std::fabs(p) < kMaxReadOffset))
        return std::isnan(p) ? 0 : (p < 0.f ? -int32_t(1 << 30) : int32_t(1 << 30));
    return int32_t(p);
}

} // namespace

OversampledDelayLine::OversampledDelayLine(float maxDelay) : maxDelay(maxDelay)
{
    // A Hann-windowed sinc sampled at the half-sample positions i − 15.5.
    for (int i = 0; i < kTapCount; ++i) {
        const double x = (i - 16) * std::numbers::pi + std::numbers::pi / 2;
        const double sinc = x == 0.0 ? 1.0 : std::sin(x) / x;
        const double window = 0.5 - 0.5 * std::cos(double(float(i + 1) * kWindowStep));
        taps[i] = float(sinc * window);
    }
}

void OversampledDelayLine::setSampleRate(float rate)
{
    if (!std::isfinite(rate) || rate <= 0.f)
        return;
    sampleRate = rate;
    const float delaySamples = std::clamp(std::ceil(maxDelay * rate), 0.f, kMaxDelaySamples);
    uint32_t m = uint32_t(delaySamples) * 2 + 31;
    m |= m >> 1;
    m |= m >> 2;
    m |= m >> 4;
    m |= m >> 8;
    m |= m >> 16;
    const int32_t newSize = int32_t(m) + 1;
    if (newSize == size)
        return;
    bufferLeft.reset();
    bufferRight.reset();
    size = newSize;
    mask = int32_t(m);
    // Zeroed, so that a read before the owner's reset returns silence, not garbage.
    bufferLeft.reset(new float[size + kSpare]());
    bufferRight.reset(new float[size + kSpare]());
}

void OversampledDelayLine::reset() noexcept
{
    historyPos = 0;
    writePos = 0;
    std::fill(std::begin(history), std::end(history), 0.f);
    if (size > 0) {
        std::fill(bufferLeft.get(), bufferLeft.get() + size, 0.f);
        std::fill(bufferRight.get(), bufferRight.get() + size, 0.f);
    }
}

void OversampledDelayLine::write(float left, float right) noexcept
{
    if (size == 0)
        return;
    const int32_t h = (historyPos - 1) & (kTapCount - 1);
    history[h] = history[h + 32] = left;
    history[h + 64] = history[h + 96] = right;
    historyPos = h;

    float halfLeft = 0.f, halfRight = 0.f;
    for (int k = 0; k < kTapCount; ++k) {
        halfLeft += taps[k] * history[h + k];
        halfRight += taps[k] * history[h + 64 + k];
    }

    const int32_t w = (writePos - 1) & mask;
    bufferLeft[w] = history[h + 16];
    bufferRight[w] = history[h + 80];
    const int32_t w2 = (w - 1) & mask;
    bufferLeft[w2] = halfLeft;
    bufferRight[w2] = halfRight;
    writePos = w2;
}

StereoFrame OversampledDelayLine::readNearest(float seconds, float samples) const noexcept
{
    if (size == 0)
        return {0.f, 0.f};
    const float p = std::round((sampleRate * seconds + samples) * 2.f + 1.f);
    const int32_t index = (writePos + readOffset(p)) & mask;
    return {bufferLeft[index], bufferRight[index]};
}

StereoFrame OversampledDelayLine::readCubic(float seconds, float samples) noexcept
{
    if (size == 0)
        return {0.f, 0.f};
    const float p = std::fma(sampleRate, seconds, samples) * 2.f;
    const float whole = std::floor(p);
    const float f = p - whole;

    std::copy(bufferLeft.get(), bufferLeft.get() + 4, bufferLeft.get() + size);
    std::copy(bufferRight.get(), bufferRight.get() + 4, bufferRight.get() + size);

    const int32_t j = (writePos + readOffset(whole)) & mask;
    const float f2 = f * f, f3 = f2 * f;
    const float w0 = -0.5f * f + f2 - 0.5f * f3;
    const float w1 = 1.f - 2.5f * f2 + 1.5f * f3;
    const float w2 = 0.5f * f + 2.f * f2 - 1.5f * f3;
    const float w3 = -0.5f * f2 + 0.5f * f3;
    const float* l = bufferLeft.get() + j;
    const float* r = bufferRight.get() + j;
    return {w0 * l[0] + w1 * l[1] + w2 * l[2] + w3 * l[3], w0 * r[0] + w1 * r[1] + w2 * r[2] + w3 * r[3]};
}

} // namespace corvid
