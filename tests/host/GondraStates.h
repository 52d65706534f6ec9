#pragma once

// The multiband host's host state as its loaders save it: where the lanes' module lists lie.

#include "host/ModuleStates.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace corvid::test::gondrastates {

// The model's part of a fresh host state: the globals flag and 420 values, seven empty lane
// lists (five bands, "Pre FX", "Post FX"), five input choices and eight macro names.
inline constexpr size_t kFreshModelPart = 1860;
inline constexpr size_t kValueCount = 420;
inline constexpr int kLanes = 7;
inline constexpr int kPreFx = 5;

// A fresh state with modules placed in its lanes.
struct StateBuilder : LaneStateBuilder
{
    explicit StateBuilder(const std::string& freshBlob) : LaneStateBuilder(freshBlob, kFreshModelPart, kValueCount, kLanes)
    {
    }
};

// How many modules each lane of a saved state holds, read from where a fresh state of the same
// values and preset reference keeps its lists (`prefix` bytes before the model's part); -1
// each when the lists do not read to their end.
inline std::array<int, kLanes> laneModuleCounts(const std::string& blob, size_t prefix)
{
    std::array<int, kLanes> counts;
    counts.fill(-1);
    size_t at = prefix + 4 + 4 * kValueCount;
    auto word = [&](uint32_t& value) {
        if (at + 4 > blob.size())
            return false;
        std::memcpy(&value, blob.data() + at, 4);
        at += 4;
        return true;
    };
    std::array<int, kLanes> read{};
    for (int lane = 0; lane < kLanes; ++lane) {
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
        read[size_t(lane)] = int(count);
    }
    return read;
}

} // namespace corvid::test::gondrastates
