#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace bench {

// One second at 48 kHz of loud noise under a slow swell, the same for every seed on every
// run: peaks of every size, far above a low threshold, for the dynamics benchmarks.
inline std::vector<float> loudSignal(uint32_t seed, int frames = 48000)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> x(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        x[static_cast<size_t>(i)] = noise(random) * (0.6f + 0.4f * std::sin(0.0007f * static_cast<float>(i)));
    return x;
}

} // namespace bench
