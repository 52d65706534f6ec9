#pragma once

// The multiband host's host state as its loaders save it: where the lanes' module lists lie.

#include "host/LaneModuleCounts.h"
#include "host/ModuleStates.h"

#include <algorithm>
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

// Positions in the product's complete parameter list.
namespace position {
inline constexpr int32_t activeModulations = 121;
inline constexpr int32_t firstSlot = 125; // source, target and amount of each of the 100 slots
inline constexpr int32_t laneEnabled(int lane) { return 6 + 8 * lane; }
inline constexpr int32_t split(int k) { return k - 1; } // split 1 to 4
inline constexpr int32_t laneGain(int lane) { return 7 + 8 * lane; }
} // namespace position

// Modulation sources by number.
namespace source {
inline constexpr uint16_t firstLfo = 8;
inline constexpr uint16_t note = 15;
} // namespace source

// The input choices "External" and "Main" of a source's selector.
inline constexpr int32_t kExternalInput = 0x657874;
inline constexpr int32_t kMainInput = 0x6D61696E;

// Where the value at `position` of the complete list lies among a host state's values: the
// positions before it that a host state does not keep (the latency read-out, each lane's
// meter, the sources' input meters, the modulation area's selection and highlights, a
// placeholder and the routing's version) are not counted. Only positions up to the output
// mode (428) are answered.
inline size_t storedIndex(int32_t position)
{
    static constexpr int32_t unstored[] = {4,  13, 21,  29,  37,  45,  53,  61, 79,
                                           89, 99, 109, 122, 123, 124, 425, 426};
    size_t skipped = 0;
    for (const int32_t u : unstored) {
        EXPECT_NE(u, position) << "not in a host state";
        skipped += u < position ? 1 : 0;
    }
    EXPECT_LE(position, 428);
    return size_t(position) - skipped;
}

inline uint32_t routeId(uint16_t index) { return 0xFFFFu | uint32_t(index) << 16; } // the instance's own

// A fresh state with modules placed in its lanes, and values, modulation routes and input
// choices written into it.
struct StateBuilder : LaneStateBuilder
{
    explicit StateBuilder(const std::string& freshBlob) : LaneStateBuilder(freshBlob, kFreshModelPart, kValueCount, kLanes)
    {
    }
    // The raw 32-bit value at `position`.
    void set(int32_t position, uint32_t raw) { values.replace(4 + 4 * storedIndex(position), 4, le32(raw)); }
    void set(int32_t position, float value)
    {
        uint32_t raw = 0;
        std::memcpy(&raw, &value, 4);
        set(position, raw);
    }
    uint32_t get(int32_t position) const
    {
        uint32_t raw = 0;
        std::memcpy(&raw, values.data() + 4 + 4 * storedIndex(position), 4);
        return raw;
    }
    // Routes slot `slot` from source `from` to the instance's parameter at `to`.
    void route(int slot, uint16_t from, int32_t to, float amount)
    {
        set(position::firstSlot + 3 * slot, routeId(from));
        set(position::firstSlot + 3 * slot + 1, routeId(uint16_t(to)));
        set(position::firstSlot + 3 * slot + 2, amount);
        set(position::activeModulations, std::max(get(position::activeModulations), uint32_t(slot + 1)));
    }
    // The input choice of selector `selector` (LFO 1, LFO 2, envelope 1, envelope 2, pitch),
    // stored after the lane lists as the choice's identifier and name.
    void selectInput(int selector, int32_t id, const std::string& name)
    {
        size_t at = 0;
        for (int i = 0; i <= selector; ++i) {
            uint32_t length = 0;
            ASSERT_LE(at + 8, rest.size());
            std::memcpy(&length, rest.data() + at + 4, 4);
            if (i == selector) {
                rest.replace(at, 8 + length, le32(uint32_t(id)) + text(name));
                return;
            }
            at += 8 + length;
        }
    }
};

// How many modules each lane of a saved state holds, read from where a fresh state of the same
// values and preset reference keeps its lists (`prefix` bytes before the model's part).
inline std::array<int, kLanes> laneModuleCounts(const std::string& blob, size_t prefix)
{
    return corvid::test::laneModuleCounts<kLanes>(blob, prefix, kValueCount);
}

} // namespace corvid::test::gondrastates
