#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

// A 64-bit FNV-1a hash of everything a dump run fed it: two builds agree to the bit when
// their dumps print the same hashes.
struct DumpHash
{
    uint64_t h = 1469598103934665603ull;
    void bytes(const void* p, size_t n)
    {
        const auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i)
            h = (h ^ b[i]) * 1099511628211ull;
    }
};

} // namespace bench
