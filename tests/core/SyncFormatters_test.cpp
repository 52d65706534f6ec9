/*
 * Table-driven checks of the sync mode and note value formatters and of the beat fraction of a
 * note value. Both formatters are reached through their common base, so one loop serves both, and
 * each case runs through the typed call as well as its raw-data counterpart, which have to agree.
 */
#include "engine/core/SyncFormatters.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

using namespace corvid;

namespace {

const SyncModeFormatter mode;
const SyncDenominatorFormatter denominator;

TEST(SyncFormatters, TextsOfEveryValue)
{
    const struct
    {
        const ParameterFormatter<int32_t>& formatter;
        int32_t value;
        const wchar_t* text;
    } cases[] = {
        {mode, 0, L"ms"},         {mode, 1, L"sync"},        {mode, 2, L""},           {mode, -1, L""},
        {denominator, 0, L"4"},   {denominator, 1, L"4t"},   {denominator, 2, L"8"},   {denominator, 3, L"8t"},
        {denominator, 4, L"16"},  {denominator, 5, L"16t"},  {denominator, 6, L"32"},  {denominator, 7, L""},
        {denominator, -1, L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.formatter.format(c.value), c.text) << "value " << c.value;
        EXPECT_EQ(c.formatter.formatRaw(toRawData(c.value)), c.text) << "raw value " << c.value;
    }
}

// A typed beginning picks the first text that fits: "1" gives 4 ("16") rather than 5 ("16t").
// "syncs" is longer than any name and "2" begins none, so both fall back to 0.
TEST(SyncFormatters, TypedTexts)
{
    const struct
    {
        const ParameterFormatter<int32_t>& formatter;
        const wchar_t* typed;
        int32_t value;
    } cases[] = {
        {mode, L"", 0},         {mode, L"m", 0},        {mode, L"MS", 0},       {mode, L"syncs", 0},
        {mode, L"s", 1},        {mode, L"S", 1},        {mode, L"Sync", 1},     {denominator, L"8T", 3},
        {denominator, L"2", 0}, {denominator, L"1", 4}, {denominator, L"3", 6}, {denominator, L"16t", 5},
        {denominator, L"x", 0}, {denominator, L"", 0},  {denominator, L"4", 0}, {denominator, L"32", 6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.formatter.parse(c.typed), c.value) << "typed \"" << std::string(c.typed, c.typed + wcslen(c.typed))
                                                       << "\"";
        // Starting from -7, a value no case expects, shows that parseRaw really writes its result,
        // even when that is the fallback 0.
        ParameterRawData raw = toRawData(int32_t{-7});
        c.formatter.parseRaw(c.typed, &raw);
        EXPECT_EQ(fromRawData<int32_t>(raw), c.value) << "typed into the raw value";
    }
}

// The comparison is exact. The triplet values are single-precision fractions widened to double, so
// 2/3 appears as 0.6666666865348816. Indices outside 0 to 6 give 1.0, the same as index 0.
TEST(SyncFormatters, BeatFractionOfEachNoteValue)
{
    const struct
    {
        int32_t denominator;
        double beats;
    } cases[] = {
        {0, 1.0},  {1, 0.6666666865348816}, {2, 0.5}, {3, 0.3333333432674408}, {4, 0.25}, {5, 0.1666666716337204},
        {6, 0.125}, {7, 1.0}, {-1, 1.0}, {1000, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(syncBeatFraction(c.denominator), c.beats) << "denominator " << c.denominator;
}

} // namespace
