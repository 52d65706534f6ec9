#pragma once

#include <cstdint>

namespace corvid::modular {

// Turns a stereo input into trigger events: opens when either channel rises above the
// threshold, closes once it has stayed at or below it for more than `hold` samples.
// `level` is a decaying peak of the input, shown as the source's "Input Level".
struct GateDetector
{
    // True when at least one sample of the block opened a closed detector. Non-finite
    // samples read as 0, so one bad sample cannot keep the gate or the level stuck.
    bool process(const float* left, const float* right, int frames, int hold, float threshold) noexcept;

    float level = 0.0f;
    int32_t samplesBelow = 0;
    bool open = false;
};

} // namespace corvid::modular
