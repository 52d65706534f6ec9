#pragma once

#include <random>
#include <vector>

namespace bench {

// Uniform noise within ±peak, the same for a seed on every run: a signal that never falls
// silent, so no processor sleeps.
inline std::vector<float> noiseSignal(int frames, unsigned seed, float peak = 0.25f)
{
    std::vector<float> v(static_cast<size_t>(frames));
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-peak, peak);
    for (auto& x : v)
        x = uniform(random);
    return v;
}

} // namespace bench
