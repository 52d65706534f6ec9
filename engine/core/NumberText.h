#pragma once

#include <cstdint>
#include <string>

namespace corvid {

// Number texts shown to users: a unit follows the number after U+202F (narrow no-break
// space) and a leading minus is U+2212. Typed text may use either minus and ',' as the
// decimal separator. Independent of the global locale.

inline constexpr wchar_t kUnitSeparator = L'\u202F';
inline constexpr wchar_t kMinusSign = L'\u2212';

// Fixed notation with max(decimals, 0) digits after the point ('+' for non-negative values
// when showPlus), then U+202F and the unit when there is one. A value that rounds to zero
// shows as zero, never with a minus.
std::wstring formatNumber(bool showPlus, int decimals, const std::wstring& unit, float value);
std::wstring formatNumber(bool showPlus, int decimals, const std::wstring& unit, double value);
std::wstring formatNumber(bool showPlus, int decimals, const std::wstring& unit, int32_t value);

// The decimal digits of the value, '-' (ASCII) before a negative one; no grouping, no plus.
std::wstring intToWideString(int value);

// `digits` significant digits; values of 1000 and more get a "k" prefix when allowKilo,
// values below 1 an "m" prefix when allowMilli (zero too).
std::wstring formatSignificant(bool showPlus, int digits, const std::wstring& unit, bool allowMilli, bool allowKilo,
                               double value);

template <typename T>
struct NumberAndUnit
{
    T value{};
    std::wstring unit;
};

// The first number in the text and the word after it. Text without a number gives {0, ""}.
// T is float or int32_t.
template <typename T = float>
NumberAndUnit<T> splitNumberAndUnit(const std::wstring& text);

// Whether the text holds a number splitNumberAndUnit can read.
bool containsNumber(const std::wstring& text);

// The first number in the text, times 1000 when its unit begins with 'k' or 'K'.
template <typename T = float>
T parseNumber(const std::wstring& text);

} // namespace corvid
