#include "products/EqualizerCommon.h"

namespace corvid {

namespace {

constexpr std::array<const wchar_t*, 2> eqModeTexts{L"Left/Right", L"Mid/Side"};
constexpr std::array<const wchar_t*, 2> eqModeKeywords{L"left/right", L"mid/side"};
constexpr std::array<const wchar_t*, 4> falloffTexts{L"Off", L"Slow", L"Medium", L"Fast"};
constexpr std::array<const wchar_t*, 4> falloffKeywords{L"off", L"slow", L"medium", L"fast"};
constexpr std::array<const wchar_t*, 4> viewModeTexts{L"Exact", L"Semitone", L"1/3 Octave", L"Octave"};
constexpr std::array<const wchar_t*, 4> viewModeKeywords{L"exact", L"semitone", L"1/3 octave", L"octave"};

} // namespace

std::wstring EqModeFormatter::format(int32_t value) const { return formatListed(eqModeTexts, value); }
int32_t EqModeFormatter::parse(const std::wstring& text) const { return parseListed(eqModeKeywords, text); }
std::wstring SpectrumFalloffFormatter::format(int32_t value) const { return formatListed(falloffTexts, value); }
int32_t SpectrumFalloffFormatter::parse(const std::wstring& text) const { return parseListed(falloffKeywords, text); }
std::wstring SpectrumViewModeFormatter::format(int32_t value) const { return formatListed(viewModeTexts, value); }
int32_t SpectrumViewModeFormatter::parse(const std::wstring& text) const
{
    return parseListed(viewModeKeywords, text);
}

} // namespace corvid
