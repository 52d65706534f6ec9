#pragma once

#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/dsp/Followers.h"
#include "engine/core/process/TipletDsp.h"
#include "products/dynamics/DynamicsModels.h"

#include <cstdint>

namespace corvid::dynamics {

// The two corners of the static curve, moved linearly across each sub-block.
struct DynamicsCurve
{
    float a = 0.0f;  // 1 − Low Ratio
    float b = 0.0f;  // High Ratio − 1
    float kL = 0.0f; // knee half-widths: Knee / (ratio + 1)
    float kH = 0.0f;
    float lowThreshold = 0.0f;
    float highThreshold = 0.0f;

    static DynamicsCurve of(float lowThreshold, float lowRatio, float highThreshold, float highRatio,
                            float knee) noexcept;
    // The curve gain in dB at a detector level in dB, without the in and out gains.
    float gainAt(float levelDb) const noexcept;
};

// 0 up to −k, x from k, and the quadratic (x + k)² / 4k between: one soft corner.
float softKnee(float x, float k) noexcept;

// A stereo-linked two-threshold processor with look-ahead: a short mean square of both
// channels (after In Gain) in dB, followed by an attack/release follower, drives the static
// curve (upward compression or expansion below Low Threshold, compression above High
// Threshold, one Knee across both); the curve gain is applied to the input delayed by about
// 2.9 ms, then Out Gain and Mix. Audio thread; allocates and locks nothing.
class DynamicsDsp : public TipletDsp<DynamicsDspModel>
{
public:
    static constexpr float lookAheadSeconds = 0.0029024943f;
    static constexpr int32_t maxLookAhead = 896;
    static constexpr float meanSquareTime = 0.00072562357f; // 32 samples at 44.1 kHz
    static constexpr float meanSquareFloor = 1.5258789e-7f;
    static constexpr float quietLevel = -68.1648f; // dB of the floor
    static constexpr float fastAttackTime = 0.0005f;
    static constexpr float slowAttackTime = 0.001f;
    static constexpr float releaseTime = 0.02f;

    DynamicsDsp(DynamicsDspModel* model, HostContext context, int index);
    ~DynamicsDsp() override;

    void prepare(float sampleRate) override;
    void process(ProcessContext& ctx) override;
    void clearState() override;

    // round-half-away(rate × 2.9 ms), within 0..896.
    static int32_t lookAheadFor(float sampleRate) noexcept;

    float sampleRate = 1.0f;
    int32_t lookAhead = 0;
    DynamicsCurve curve;
    float gainDb = 0.0f;
    BlockRamp inGainRamp;
    BlockRamp outGainRamp;
    BlockRamp mixRamp;
    HalfLifeFollower meanSquare{meanSquareTime, meanSquareTime, 0.0f};
    // Rise and fall are set each sub-block from Attack and Release; the rise also follows
    // the level's side of High Threshold.
    HalfLifeFollower level{fastAttackTime, releaseTime, quietLevel};
    LatencyDelay lookAheadLines[2];
};

} // namespace corvid::dynamics
