/*
 * Converts parameter values to display text and typed text back to values, with parse undoing the
 * scaling that format applies. Numbers go through the shared number text functions, while on/off
 * texts are matched by their beginnings, ignoring case. Since parse returns some value even for
 * text it cannot read, readable is the separate test that tells such text from a real zero or
 * false. The two must accept the same texts.
 */
#include "engine/core/ParameterFormatter.h"

#include "engine/core/NumberText.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <locale>

namespace corvid {

namespace {

// Follows the global locale, unlike the number texts. Characters map one to one, so the length
// stays the same.
std::wstring lowerCased(const std::wstring& text)
{
    const auto& ctype = std::use_facet<std::ctype<wchar_t>>(std::locale());
    std::wstring lower = text;
    for (wchar_t& c : lower)
        c = ctype.tolower(c);
    return lower;
}

bool beginsWith(const std::wstring& text, const std::wstring& prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// True when `typed` picks `chosen` and not `other`.
bool picks(const std::wstring& typed, const std::wstring& chosen, const std::wstring& other)
{
    // The typed text is the prefix, so "t" picks "true" but "truest" does not. Text that begins
    // both, such as "o" for "on" and "off" or an empty text, picks neither.
    return beginsWith(chosen, typed) && !beginsWith(other, typed);
}

// Fixed notation, no decimals, no sign replacement.
std::wstring wholeNumber(float value)
{
    // The largest float has 39 digits before the point, so it fits with its sign.
    char buffer[64];
    const auto result = std::to_chars(std::begin(buffer), std::end(buffer), static_cast<double>(value),
                                      std::chars_format::fixed, 0);
    return std::wstring(std::begin(buffer), result.ec == std::errc() ? result.ptr : std::begin(buffer));
}

bool isMinus(wchar_t c) { return c == L'-' || c == kMinusSign; }

} // namespace

template <typename T>
std::wstring RawFormatter<T>::format(T value) const
{
    return formatNumber(showPlus, decimals, unit, value);
}

template <typename T>
T RawFormatter<T>::parse(const std::wstring& text) const
{
    return parseNumber<T>(text);
}

template <typename T>
bool RawFormatter<T>::readable(const std::wstring& text) const
{
    return containsNumber(text);
}

template class RawFormatter<float>;
template class RawFormatter<int32_t>;

std::wstring RawFormatter<bool>::format(int32_t value) const
{
    return value != 0 ? L"true" : L"false";
}

int32_t RawFormatter<bool>::parse(const std::wstring& text) const
{
    return picks(lowerCased(text), L"true", L"false") ? 1 : 0;
}

bool RawFormatter<bool>::readable(const std::wstring& text) const
{
    const std::wstring typed = lowerCased(text);
    return picks(typed, L"true", L"false") || picks(typed, L"false", L"true");
}

// Lowering the texts once here lets typed text be compared directly; it also means they are
// displayed in lower case.
BoolFormatter::BoolFormatter(const std::wstring& onText, const std::wstring& offText)
    : onText(lowerCased(onText)), offText(lowerCased(offText))
{
}

std::wstring BoolFormatter::format(int32_t value) const
{
    return value != 0 ? onText : offText;
}

int32_t BoolFormatter::parse(const std::wstring& text) const
{
    return picks(lowerCased(text), onText, offText) ? 1 : 0;
}

bool BoolFormatter::readable(const std::wstring& text) const
{
    const std::wstring typed = lowerCased(text);
    return picks(typed, onText, offText) || picks(typed, offText, onText);
}

std::wstring PercentFormatter<float>::format(float value) const
{
    return formatNumber(false, 0, L"%", value * 100.0f);
}

bool PercentFormatter<float>::readable(const std::wstring& text) const
{
    return containsNumber(text);
}

// The number counts as percent with or without the sign: "26" gives 0.26 and "0.5" gives 0.005.
float PercentFormatter<float>::parse(const std::wstring& text) const
{
    return parseNumber(text) * 0.01f;
}

std::wstring DbFormatter<float>::format(float value) const
{
    const float db = 20.0f * std::log10(value);
    // Zero gives minus infinity and a negative value NaN; both fail this test and show as minus
    // infinity. Every positive float passes, the smallest being near -897 dB.
    if (db >= -1000.0f)
        return formatNumber(true, 2, L"dB", db);
    return L"\u2212Inf dB";
}

namespace {

// Our own minus-infinity text ("−Inf dB"), leading blanks allowed.
bool isMinusInfinityText(const std::wstring& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || text[i] == L'\t' || text[i] == kUnitSeparator))
        ++i;
    // The sign is required, and just three letters after it are compared, so "-infinity" matches
    // too. A text ending at the sign gives an empty substr and no match.
    return i < text.size() && isMinus(text[i]) && lowerCased(text.substr(i + 1, 3)) == L"inf";
}

} // namespace

bool DbFormatter<float>::readable(const std::wstring& text) const
{
    return isMinusInfinityText(text) || containsNumber(text);
}

float DbFormatter<float>::parse(const std::wstring& text) const
{
    // Our own minus-infinity text must read back as silence, not as 0 dB.
    if (isMinusInfinityText(text))
        return 0.0f;
    // The factor is log2(10) / 20, which makes this 10^(dB / 20): -6.02 dB gives about 0.5.
    return std::exp2(parseNumber(text) * 0.1660964f);
}

std::wstring HzFormatter<float>::format(float value) const
{
    return formatSignificant(showPlus, 3, L"Hz", false, true, value);
}

bool HzFormatter<float>::readable(const std::wstring& text) const
{
    return containsNumber(text);
}

// The kilo prefix is resolved by parseNumber: "1.5 kHz" and "1.5k" both give 1500.
float HzFormatter<float>::parse(const std::wstring& text) const
{
    return parseNumber(text);
}

std::wstring MsFormatter<float>::format(float value) const
{
    return formatSignificant(false, 3, L"s", true, false, value);
}

bool MsFormatter<float>::readable(const std::wstring& text) const
{
    return containsNumber(text);
}

float MsFormatter<float>::parse(const std::wstring& text) const
{
    const NumberAndUnit<float> parsed = splitNumberAndUnit(text);
    // The value is in seconds, but a bare number means milliseconds: "250" and "250 ms" give 0.25,
    // "2 s" gives 2.
    return parsed.unit == L"s" ? parsed.value : parsed.value * 0.001f;
}

// The value counts whole turns: 0.25 shows as 90 degrees, and parse divides by 360 again. The
// empty unit keeps formatNumber from putting a separator before the degree sign.
std::wstring PhaseFormatter<float>::format(float value) const
{
    return formatNumber(false, 0, L"", value * 360.0f) + L'\u00B0';
}

bool PhaseFormatter<float>::readable(const std::wstring& text) const
{
    return containsNumber(text);
}

float PhaseFormatter<float>::parse(const std::wstring& text) const
{
    return parseNumber(text) * 0.0027777778f;
}

// The side letter replaces the sign: 0.5 shows as 50 % R and -0.5 as 50 % L.
std::wstring PanFormatter<float>::format(float value) const
{
    if (value > 0.0f)
        return wholeNumber(100.0f * value) + L"\u202F%\u202FR";
    if (value == 0.0f)
        return L"<C>";
    return wholeNumber(-100.0f * value) + L"\u202F%\u202FL"; // also NaN
}

bool PanFormatter<float>::readable(const std::wstring& text) const
{
    // The centre text holds no digits, so it needs a test of its own; parse finds no number in it
    // and gives 0, the centre.
    if (containsNumber(text))
        return true;
    // The centre's own text, "<C>", also typed as "C".
    std::wstring letters;
    for (wchar_t c : text)
        if (c != L'<' && c != L'>' && c != L' ' && c != L'\t')
            letters.push_back(c);
    return letters == L"C" || letters == L"c";
}

float PanFormatter<float>::parse(const std::wstring& text) const
{
    // Only the last character decides the side: "50 % L" gives -0.5, while "-50" without a letter
    // gets there by its own sign.
    const bool left = !text.empty() && (text.back() == L'l' || text.back() == L'L');
    return parseNumber(text) * (left ? -0.01f : 0.01f);
}

} // namespace corvid
