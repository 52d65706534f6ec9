#pragma once

// How many modules each lane of a modular host's saved state holds, for tests that move modules
// between lanes and read the result back from the host.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace corvid::test {

// The lists follow the model's globals flag and its `valueCount` values, `prefix` bytes into
// `blob`; -1 each when the lists do not read to their end.
template <size_t Lanes>
std::array<int, Lanes> laneModuleCounts(const std::string& blob, size_t prefix, size_t valueCount)
{
    std::array<int, Lanes> counts;
    counts.fill(-1);
    size_t at = prefix + 4 + 4 * valueCount;
    auto word = [&](uint32_t& value) {
        if (at + 4 > blob.size())
            return false;
        std::memcpy(&value, blob.data() + at, 4);
        at += 4;
        return true;
    };
    std::array<int, Lanes> read{};
    for (size_t lane = 0; lane < Lanes; ++lane) {
        uint32_t count = 0;
        if (!word(count))
            return counts;
        for (uint32_t m = 0; m < count; ++m) {
            uint32_t id = 0, version = 0, nameLength = 0, blobLength = 0;
            if (!word(id) || !word(version) || !word(nameLength) || at + nameLength + 2 > blob.size())
                return counts;
            at += nameLength + 2; // the name, the instance number
            if (!word(blobLength) || at + blobLength > blob.size())
                return counts;
            at += blobLength;
        }
        read[lane] = int(count);
    }
    return read;
}

} // namespace corvid::test
