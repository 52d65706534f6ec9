#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace corvid::modular {

inline constexpr int kBandLanes = 5;
inline constexpr int kSplits = kBandLanes - 1;

// Which band lanes run and which split frequency separates each pair of neighbours.
// Entries past the counts are 0.
struct BandLayout
{
    int32_t bandCount = 0;
    int32_t splitCount = 0;
    int32_t bands[kBandLanes] = {};  // the enabled band lanes, lowest first
    int32_t splits[kSplits] = {};    // for each crossover, the split parameter between its bands
};

// A disabled band's range goes to the next enabled band above it (or, above the highest,
// to that band), so the split between two enabled bands is the lower band's own split.
// The processor and the views share this one rule.
BandLayout activeBandLayout(const std::array<bool, kBandLanes>& enabled) noexcept;

} // namespace corvid::modular
