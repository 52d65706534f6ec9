#pragma once

#include "engine/core/dsp/StereoMatrix.h"

#include <cstdint>

namespace corvid {

// Doubles a stereo signal's rate: for each input pair it gives the input 16 samples back
// and a value halfway between it and the next newer one, 15.5 samples back, from a
// 32-tap Hann-windowed sinc. Allocates nothing; the whole state is inline.
class HalfSampleInterpolator
{
public:
    static constexpr int kTapCount = 32;
    // The delayed sample lies this many input samples behind the newest.
    static constexpr int kDelay = 16;
    // The window's phase step, 2π/33 as it has always been rounded: the half-sample values
    // of stored signals depend on it.
    static constexpr float kWindowStep = 0.19039957f;

    HalfSampleInterpolator() noexcept;

    void reset() noexcept;

    // Takes the next input pair and forms the two output pairs.
    void push(float left, float right) noexcept
    {
        const int32_t h = (position - 1) & (kTapCount - 1);
        history[h] = history[h + kTapCount] = left;
        history[h + 2 * kTapCount] = history[h + 3 * kTapCount] = right;
        position = h;
        // One running sum per channel in tap order: the stored signals keep these bits.
        float halfLeft = 0.f, halfRight = 0.f;
        for (int k = 0; k < kTapCount; ++k) {
            halfLeft += taps[k] * history[h + k];
            halfRight += taps[k] * history[h + 2 * kTapCount + k];
        }
        delayedFrame = {history[h + kDelay], history[h + 2 * kTapCount + kDelay]};
        halfFrame = {halfLeft, halfRight};
    }

    // push() for n input pairs at once: for each, the delayed and the interpolated sample of
    // both channels, the same bits push() gives, the sums of several frames side by side.
    void pushBlock(const float* left, const float* right, int n, float* delayedLeft, float* halfLeft,
                   float* delayedRight, float* halfRight) noexcept;

    // The input kDelay samples back, exactly.
    StereoFrame delayed() const noexcept { return delayedFrame; }
    // The value half a sample newer than delayed().
    StereoFrame interpolated() const noexcept { return halfFrame; }

    // taps()[0] weighs the newest sample.
    const float* coefficients() const noexcept { return taps; }

    // The block form's two builds (HalfSampleInterpolator.cpp).
    friend struct HalfSampleInterpolatorKernel;

private:
    // Each channel twice over, so the 32 newest samples are always contiguous.
    float history[4 * kTapCount] = {};
    float taps[kTapCount];
    int32_t position = 0;
    StereoFrame delayedFrame{0.f, 0.f};
    StereoFrame halfFrame{0.f, 0.f};
};

} // namespace corvid
