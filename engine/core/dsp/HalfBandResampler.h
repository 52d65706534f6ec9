#pragma once

#include "engine/core/dsp/StereoMatrix.h"

#include <cstdint>

namespace corvid {

// Doubles a stereo signal's rate and halves it again with one 15-tap half-band kernel
// (odd taps t1, t3, t5, t7; the centre tap 1). Up then down delays the signal by
// kLatency frames. The whole state is inline; nothing allocates.
class HalfBandResampler
{
public:
    static constexpr int kLatency = 7;
    static constexpr float kTaps[4] = {0.614328265f, -0.151947215f, 0.0463415384f, -0.0104601523f};
    // Each gives unity at 0 Hz: 2·Σt = 1/up gain and 1 + 2·Σt = 1/down gain.
    static constexpr float kUpGain = 1.00348723f;
    static constexpr float kDownGain = 0.500870287f;

    void reset() noexcept { *this = HalfBandResampler(); }

    // One input frame gives two at twice the rate: even is the input four frames back,
    // unscaled; odd lies half a frame after it.
    void up(StereoFrame in, StereoFrame& even, StereoFrame& odd) noexcept
    {
        upPosition = (upPosition - 1) & 7;
        upLeft[upPosition] = upLeft[upPosition + 8] = in.left;
        upRight[upPosition] = upRight[upPosition + 8] = in.right;
        even = {upLeft[upPosition + 4], upRight[upPosition + 4]};
        odd = {interpolate(upLeft + upPosition), interpolate(upRight + upPosition)};
    }

    // Two frames at twice the rate (the even one first in time) give one output frame.
    StereoFrame down(StereoFrame even, StereoFrame odd) noexcept
    {
        downPosition = (downPosition - 2) & 15;
        downLeft[downPosition] = downLeft[downPosition + 16] = odd.left;
        downLeft[downPosition + 1] = downLeft[downPosition + 17] = even.left;
        downRight[downPosition] = downRight[downPosition + 16] = odd.right;
        downRight[downPosition + 1] = downRight[downPosition + 17] = even.right;
        return {decimate(downLeft + downPosition), decimate(downRight + downPosition)};
    }

private:
    // h[0] newest.
    static float interpolate(const float* h) noexcept
    {
        return kUpGain * (kTaps[0] * (h[3] + h[4]) + kTaps[1] * (h[2] + h[5]) + kTaps[2] * (h[1] + h[6]) +
                          kTaps[3] * (h[0] + h[7]));
    }
    // d[0] the newest (odd) frame.
    static float decimate(const float* d) noexcept
    {
        return kDownGain * (d[7] + kTaps[0] * (d[6] + d[8]) + kTaps[1] * (d[4] + d[10]) + kTaps[2] * (d[2] + d[12]) +
                            kTaps[3] * (d[0] + d[14]));
    }

    // Each history twice over, so the frames a step needs are always contiguous.
    float upLeft[16] = {};
    float upRight[16] = {};
    float downLeft[32] = {};
    float downRight[32] = {};
    int32_t upPosition = 0;
    int32_t downPosition = 0;
};

} // namespace corvid
