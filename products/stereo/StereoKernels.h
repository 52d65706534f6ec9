#pragma once

#include "engine/core/dsp/BlockRamp.h"

namespace corvid::stereo {

// Running averages of l·r, l² and r² of the rebuilt pair, moved by `smoothing` per frame.
struct StereoAverages
{
    float product = 0.0f;
    float squareLeft = 0.0f;
    float squareRight = 0.0f;
};

// One block of the stereo effect on the pair in place: l = mid + side and r = mid − side from
// mid = (L + R)·midGain and side = (L − R)·width, the averages followed on l and r, and the
// outputs gl·l and gr·r written unless `keepInput`. The ramps are read at frames 0..n−1 and
// left to their caller to move on. Built for baseline and fused multiply-add CPUs alike.
void processStereoFrames(float* left, float* right, int n, const BlockRamp& leftGain, const BlockRamp& rightGain,
                         const BlockRamp& width, float midGain, float smoothing, StereoAverages& averages,
                         bool keepInput) noexcept;

} // namespace corvid::stereo
