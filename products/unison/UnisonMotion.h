#pragma once

#include "engine/core/dsp/BlockRamp.h"

#include <cstdint>

namespace corvid::unison {

// The shapes the voices move along: per motion pattern and voice, table 0 drives the delay
// and table 1 the all-pass centre. Each holds 1024 points in 0..1 and then the first four
// again, so four consecutive points can be read from any start without wrapping.
struct MotionTableBank
{
    static constexpr int32_t motions = 3;
    static constexpr int32_t voices = 16;
    static constexpr int32_t points = 1024;
    static constexpr int32_t stride = points + 4;

    float values[motions][voices][2][stride];

    const float* table(int32_t motion, int32_t voice, int32_t which) const noexcept
    {
        return values[motion][voice][which];
    }
};

// Fills the bank from the fixed seed: the same tables in every process and on every call.
void buildMotionTables(MotionTableBank& bank);

// The process-wide bank, built on the first call. The first call must come from the main
// thread (the product's factory and the panel make it); afterwards it is read-only, so the
// audio threads and the panel read it without locks.
const MotionTableBank& motionTables();

// The four Catmull-Rom weights for a fraction t, oldest point first.
inline FloatLanes motionWeights(float t) noexcept
{
    const FloatLanes w0{0.0f, 1.0f, 0.0f, 0.0f};
    const FloatLanes w1{-0.5f, 0.0f, 0.5f, 0.0f};
    const FloatLanes w2{1.0f, -2.5f, 2.0f, -0.5f};
    const FloatLanes w3{-0.5f, 1.5f, -1.5f, 0.5f};
    return w0 + w1 * t + (t * t) * (w2 + w3 * t);
}

// Points k..k+3 of a table weighted: the curve between points k + 1 and k + 2.
inline float readMotionPoints(const float* table, int32_t k, FloatLanes weights) noexcept
{
    const float* p = table + k;
    return p[0] * weights[0] + p[1] * weights[1] + p[2] * weights[2] + p[3] * weights[3];
}

// One table read at `position` points (1024 points a pass; any position wraps).
float readMotionTable(const MotionTableBank& bank, int32_t motion, int32_t voice, int32_t which,
                      double position) noexcept;

} // namespace corvid::unison
