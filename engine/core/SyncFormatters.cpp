/*
 * Translates sync modes and note values between numbers and words, and gives a note value's length
 * in beats. The parameter value is the index into the constant tables, so reordering entries would
 * change what stored values mean.
 */
#include "engine/core/SyncFormatters.h"

#include "engine/platform/TextUtils.h"

#include <array>

namespace corvid {

namespace {

constexpr std::array<const wchar_t*, 2> syncModeTexts{L"ms", L"sync"};
constexpr std::array<const wchar_t*, 7> denominatorTexts{L"4", L"4t", L"8", L"8t", L"16", L"16t", L"32"};
// Parallel to denominatorTexts: index 3 is "8t" there and a third of a beat here.
constexpr std::array<double, 7> beatFractions{
    1.0, double(2.0f / 3.0f), 0.5, double(1.0f / 3.0f), 0.25, double(1.0f / 6.0f), 0.125};

template <size_t N> std::wstring textOf(const std::array<const wchar_t*, N>& texts, int32_t value)
{
    if (value < 0 || value >= static_cast<int32_t>(N))
        return {};
    return texts[static_cast<size_t>(value)];
}

// The earliest match wins, so "1" gives 4 ("16") and only "16t" gives 5. Only the typed text is
// lowered, so table entries stay lower case.
template <size_t N> int32_t firstBeginningWith(const std::array<const wchar_t*, N>& texts, const std::wstring& text)
{
    const std::wstring typed = toLower(text);
    for (size_t i = 0; i < N; ++i)
        if (startsWith(texts[i], typed))
            return static_cast<int32_t>(i);
    return 0;
}

} // namespace

std::wstring SyncModeFormatter::format(int32_t value) const { return textOf(syncModeTexts, value); }

int32_t SyncModeFormatter::parse(const std::wstring& text) const { return firstBeginningWith(syncModeTexts, text); }

std::wstring SyncDenominatorFormatter::format(int32_t value) const { return textOf(denominatorTexts, value); }

int32_t SyncDenominatorFormatter::parse(const std::wstring& text) const
{
    return firstBeginningWith(denominatorTexts, text);
}

double syncBeatFraction(int32_t denominator) noexcept
{
    // 0 also leaves here, with the same 1.0 the table holds for it.
    if (denominator < 1 || denominator >= static_cast<int32_t>(beatFractions.size()))
        return 1.0;
    return beatFractions[static_cast<size_t>(denominator)];
}

} // namespace corvid
