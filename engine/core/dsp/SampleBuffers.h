#pragma once

#include <cstddef>
#include <new>

namespace corvid {

// Gives `count` zeroed floats from new[], or null when it cannot. Delay lines take one
// of these so that tests can make their sizing fail.
using SampleBufferAllocator = float* (*)(std::size_t count);

inline float* allocateZeroedSamples(std::size_t count)
{
    return new (std::nothrow) float[count]();
}

} // namespace corvid
