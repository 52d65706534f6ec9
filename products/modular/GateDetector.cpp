#include "products/modular/GateDetector.h"

#include "engine/core/dsp/Followers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace corvid::modular {

bool GateDetector::process(const float* left, const float* right, int frames, int hold, float threshold) noexcept
{
    bool rose = false;
    for (int i = 0; i < frames; ++i) {
        const float c = std::max(std::fabs(finiteOrZero(left[i])), std::fabs(finiteOrZero(right[i])));
        if (c > threshold) {
            rose = rose || !open;
            open = hold >= 0;
            samplesBelow = 0;
        } else {
            if (samplesBelow < INT32_MAX) // hours of silence must not overflow the count
                ++samplesBelow;
            if (samplesBelow > hold)
                open = false;
        }
        level = std::max(c, level) * 0.999f;
        if (level < 0.0001f)
            level = 0.0f;
    }
    return rose;
}

} // namespace corvid::modular
