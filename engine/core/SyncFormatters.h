#pragma once

#include "engine/core/ParameterFormatter.h"

#include <cstdint>

namespace corvid {

// The values of the synchronised-time parameters, as the formatters below show them; a
// product's constants take them in.
struct SyncTimeValues
{
    enum SyncMode : int32_t
    {
        Free = 0,
        Synchronised = 1,
    };
    // "4", "4t", "8", "8t", "16", "16t", "32".
    enum SyncDenominator : int32_t
    {
        Quarter = 0,
        QuarterTriplet = 1,
        Eighth = 2,
        EighthTriplet = 3,
        Sixteenth = 4,
        SixteenthTriplet = 5,
        ThirtySecond = 6,
    };
    static constexpr int32_t denominatorCount = 7;
};

// Free time or time in note values: 0 "ms", 1 "sync". Each product sets its own default.
class SyncModeFormatter : public ParameterFormatter<int32_t>
{
public:
    std::wstring format(int32_t value) const override;
    // The first mode whose text begins with the typed text (any case); 0 when none does.
    int32_t parse(const std::wstring& text) const override;
};

// The note value of a synchronised time: 0 to 6 are "4", "4t", "8", "8t", "16", "16t", "32".
class SyncDenominatorFormatter : public ParameterFormatter<int32_t>
{
public:
    std::wstring format(int32_t value) const override;
    // The first note value whose text begins with the typed text (any case); 0 when none does.
    int32_t parse(const std::wstring& text) const override;
};

// Beats (quarter notes) in one step of note value `denominator` (0 to 6 as above): the
// triplets are the float roundings of 2/3, 1/3 and 1/6, as the synchronised times were tuned
// with them. Any other value gives 1.
double syncBeatFraction(int32_t denominator) noexcept;

} // namespace corvid
