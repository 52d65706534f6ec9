#pragma once

#include "engine/core/dsp/CpuDispatch.h"

#include <cmath>

namespace corvid {

// A value ramped linearly across one sub-block; the last frame reaches the target.
// Holding (step 0) and ramping share one per-frame formula, so callers need no branch.
struct BlockRamp
{
    float counter = 0.0f;
    float step = 0.0f;
    float start = 0.0f;
    float target = 0.0f;
    float current = 0.0f;
    bool first = true;

    // Starts a block of n frames (n > 0) heading for `newTarget`.
    void begin(float newTarget, int n) noexcept
    {
        counter = 0.0f;
        if (first) {
            first = false;
            hold(newTarget);
            return;
        }
        const double difference = static_cast<float>(newTarget - target);
        if (difference > -1e-15 && difference < 1e-15) {
            hold(newTarget);
            return;
        }
        start = target;
        current = target;
        target = newTarget;
        step = 1.0f / static_cast<float>(n);
    }

    // The value for the next frame.
    CORVID_KERNEL float next() noexcept
    {
        current = std::fma(std::fma(counter, step, step), target - start, start);
        counter += 1.0f;
        return current;
    }

    // The value the i-th call of next() after begin() gives (i from 0), without moving on.
    CORVID_KERNEL float at(int i) const noexcept
    {
        return std::fma(std::fma(static_cast<float>(i), step, step), target - start, start);
    }

    // Moves on by n frames from begin(), as n calls of next() would.
    CORVID_KERNEL void skip(int n) noexcept
    {
        if (n <= 0)
            return;
        current = at(n - 1);
        counter = static_cast<float>(n);
    }

private:
    void hold(float value) noexcept
    {
        start = target = current = value;
        step = 0.0f;
    }
};

} // namespace corvid
