#pragma once

#include <cmath>

namespace corvid {

// A non-owning view of one stereo block with a cached silence flag. Built and
// used within one call on the audio thread.
struct StereoBuffer
{
    float* left = nullptr;
    float* right = nullptr;
    bool silent = false;

    StereoBuffer() = default;
    StereoBuffer(float* left, float* right) : left(left), right(right) {}

    // True when every sample of both channels among the first n frames lies
    // strictly inside ±2^−20; a NaN counts as loud.
    bool checkSilence(int n) noexcept
    {
        constexpr float threshold = 9.5367431640625e-7f;
        silent = true;
        for (int i = 0; i < n; ++i) {
            if (!(std::fabs(left[i]) < threshold) || !(std::fabs(right[i]) < threshold)) {
                silent = false;
                break;
            }
        }
        return silent;
    }
};

} // namespace corvid
