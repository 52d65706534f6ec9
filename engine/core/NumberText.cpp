/*
 * Turns numbers into display text and reads them back from typed text. Formatting prints with
 * std::to_chars, then adds an optional plus, the unit and the display minus sign; the
 * significant-digit form first rounds the value and picks a k or m prefix, then goes through the
 * same fixed-decimal path. Parsing searches a copy of the text for the first number, takes the
 * word after it as the unit, and scales by 1000 when that word starts with k. Out-of-range input
 * saturates instead of failing. No state is kept between calls.
 */
#include "engine/core/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <system_error>

namespace corvid {

namespace {

// Far beyond what any display needs; bounds the buffer a caller's decimals can ask for.
constexpr int kMaxDecimals = 100;

std::wstring widen(const char* begin, const char* end)
{
    return std::wstring(begin, end); // ASCII only
}

// Only the first character can be the number's sign, so a hyphen inside the unit stays as it is.
std::wstring finish(std::wstring text, const std::wstring& unit)
{
    if (!unit.empty()) {
        text += kUnitSeparator;
        text += unit;
    }
    if (!text.empty() && text.front() == L'-')
        text.front() = kMinusSign;
    return text;
}

// Whether a printed number has no digit but 0 ("-0.00").
bool printsZero(const char* begin, const char* end)
{
    return std::all_of(begin, end, [](char c) { return c == '-' || c == '0' || c == '.'; });
}

std::wstring fixedText(bool showPlus, int decimals, double value)
{
    const int precision = std::clamp(decimals, 0, kMaxDecimals);
    // Room for the plus, a minus with the 309 integer digits of the largest double, the point and
    // the most decimals allowed, with 8 to spare.
    char buffer[1 + 310 + 1 + kMaxDecimals + 8];
    char* const digits = buffer + 1; // room for a '+' before them
    auto result = std::to_chars(digits, std::end(buffer), value, std::chars_format::fixed, precision);
    // A value that rounds to zero reads as zero, so -0.001 and 0 give one text.
    if (result.ec == std::errc() && std::signbit(value) && printsZero(digits, result.ptr)) {
        // The sign is dropped by printing again from +0, so with two decimals -0.001 gives 0.00,
        // and the plus test below then sees a non-negative value.
        value = 0.0;
        result = std::to_chars(digits, std::end(buffer), value, std::chars_format::fixed, precision);
    }
    char* begin = digits;
    if (showPlus && !std::signbit(value))
        *--begin = '+';
    return widen(begin, result.ec == std::errc() ? result.ptr : digits);
}

// Accepts ASCII digits only, which is what lets the scanners narrow a matched character to char
// without loss.
bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Space characters that end or precede a unit word, including the separator we print.
bool isSpace(wchar_t c)
{
    return c == L' ' || (c >= L'\t' && c <= L'\r') || c == L'\u00A0' || c == L'\u1680' || c == L'\u180E'
        || (c >= L'\u2000' && c <= L'\u200A') || c == L'\u202F' || c == L'\u205F' || c == L'\u3000';
}

// Longest leading decimal number at `pos` ([-]digits[.digits][e[+-]digits]); returns the
// position after it, or `pos` when there is none.
std::size_t scanFloat(const std::wstring& s, std::size_t pos, double& out)
{
    std::size_t i = pos;
    bool negative = false;
    if (i < s.size() && s[i] == L'-') {
        negative = true;
        ++i;
    }
    // An ASCII copy for std::from_chars, which ignores the locale. The sign is kept apart and
    // applied at the end.
    std::string literal;
    std::size_t mantissaDigits = 0;
    long long leadingIntegerDigits = 0; // significant digits before the point
    long long leadingFractionZeros = 0; // zeros after the point before the first significant digit
    bool seenSignificant = false;
    while (i < s.size() && isDigit(s[i])) {
        if (s[i] != L'0' || seenSignificant) {
            seenSignificant = true;
            ++leadingIntegerDigits;
        }
        literal += static_cast<char>(s[i++]);
        ++mantissaDigits;
    }
    if (i < s.size() && s[i] == L'.') {
        literal += '.';
        ++i;
        while (i < s.size() && isDigit(s[i])) {
            if (!seenSignificant) {
                if (s[i] == L'0')
                    ++leadingFractionZeros;
                else
                    seenSignificant = true;
            }
            literal += static_cast<char>(s[i++]);
            ++mantissaDigits;
        }
    }
    // A lone minus or point is no number; `out` is left untouched.
    if (mantissaDigits == 0)
        return pos;
    long long exponent = 0;
    if (i < s.size() && (s[i] == L'e' || s[i] == L'E')) {
        // Looks ahead with its own index, so an e without digits after it is not consumed: "3em"
        // gives 3 and leaves "em" for the unit.
        std::size_t j = i + 1;
        bool negativeExponent = false;
        if (j < s.size() && (s[j] == L'+' || s[j] == L'-'))
            negativeExponent = s[j++] == L'-';
        if (j < s.size() && isDigit(s[j])) {
            literal += 'e';
            if (negativeExponent)
                literal += '-';
            while (j < s.size() && isDigit(s[j])) {
                // Capped so that a long run of exponent digits cannot overflow; the cap is still
                // far outside the range of double.
                exponent = std::min(exponent * 10 + (s[j] - L'0'), 1000000000LL);
                literal += static_cast<char>(s[j++]);
            }
            if (negativeExponent)
                exponent = -exponent;
            i = j;
        }
    }
    double value = 0.0;
    const auto result = std::from_chars(literal.data(), literal.data() + literal.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Decide between overflow and underflow from the decimal magnitude.
        const long long magnitude =
            leadingIntegerDigits > 0 ? leadingIntegerDigits + exponent : exponent - leadingFractionZeros;
        // from_chars reports both ends of the range with one error. 1e400 has magnitude 1 + 400
        // and becomes the largest double; 0.001e-400 has -400 - 2 and becomes 0.
        value = magnitude > 0 ? std::numeric_limits<double>::max() : 0.0;
    } else if (result.ec != std::errc()) {
        value = 0.0;
    }
    out = negative ? -value : value;
    return i;
}

// Reads an optional minus and digits, stopping at the first other character, so "2.7" yields 2.
// Returns `pos` when no digit is found.
std::size_t scanInt(const std::wstring& s, std::size_t pos, int32_t& out)
{
    std::size_t i = pos;
    bool negative = false;
    if (i < s.size() && s[i] == L'-') {
        negative = true;
        ++i;
    }
    if (i >= s.size() || !isDigit(s[i]))
        return pos;
    long long value = 0;
    // Lies beyond the int32_t range, so a capped value still saturates in the clamp below, while
    // ten times it stays well inside long long.
    constexpr long long limit = 1LL << 32;
    while (i < s.size() && isDigit(s[i])) {
        value = std::min(value * 10 + (s[i] - L'0'), limit);
        ++i;
    }
    // Saturates like stream extraction does on overflow.
    value = negative ? -value : value;
    out = static_cast<int32_t>(std::clamp<long long>(value, std::numeric_limits<int32_t>::min(),
                                                     std::numeric_limits<int32_t>::max()));
    return i;
}

template <typename T>
std::size_t scanNumber(const std::wstring& s, std::size_t pos, T& out)
{
    if constexpr (std::is_same_v<T, float>) {
        double value = 0.0;
        const std::size_t end = scanFloat(s, pos, value);
        constexpr double largest = std::numeric_limits<float>::max();
        // Clamped first, because converting a double beyond the float range is undefined; 1e39
        // becomes the largest float.
        out = static_cast<float>(std::clamp(value, -largest, largest));
        return end;
    } else {
        return scanInt(s, pos, out);
    }
}

} // namespace

std::wstring formatNumber(bool showPlus, int decimals, const std::wstring& unit, double value)
{
    return finish(fixedText(showPlus, decimals, value), unit);
}

std::wstring formatNumber(bool showPlus, int decimals, const std::wstring& unit, float value)
{
    return formatNumber(showPlus, decimals, unit, static_cast<double>(value));
}

std::wstring formatNumber(bool showPlus, int decimals, const std::wstring& unit, int32_t value)
{
    char buffer[16];
    char* p = buffer;
    if (showPlus && value >= 0)
        *p++ = '+';
    const auto result = std::to_chars(p, std::end(buffer), value);
    return finish(widen(buffer, result.ptr), unit);
}

// Rounds to `digits` significant digits before choosing prefix and decimals. With 3 digits and
// kilo allowed, 1234.5 has step 10, rounds to 1230, and prints as 1.23 with a k before the unit.
std::wstring formatSignificant(bool showPlus, int digits, const std::wstring& unit, bool allowMilli, bool allowKilo,
                               double value)
{
    std::wstring prefixedUnit = unit;
    double rounded = 0.0;
    // Stays this low for zero, which therefore takes the m prefix when milli is allowed and prints
    // with digits - 1 decimals.
    int exponent = -100;
    bool kilo = false;
    if (value != 0.0 && std::isfinite(value)) {
        const double step = std::pow(10.0, std::floor(std::log10(std::fabs(value))) - digits + 1);
        rounded = std::round(value / step) * step;
        if (!std::isfinite(rounded))
            rounded = value; // step under- or overflowed at the ends of the double range
        if (rounded != 0.0) {
            // Taken after rounding, so 999.7 shows as 1.00 k.
            const double e = std::clamp(std::floor(std::log10(std::fabs(rounded))), -400.0, 400.0);
            exponent = static_cast<int>(e);
            if (allowKilo && exponent >= 3) {
                prefixedUnit = L"k" + prefixedUnit;
                exponent -= 3;
                rounded *= 0.001;
                kilo = true;
            }
        }
    } else if (!std::isfinite(value)) {
        // Infinity and NaN have no usable exponent, so they keep the plain unit.
        return formatNumber(showPlus, 0, unit, value);
    }
    if (!kilo && allowMilli && exponent < 0) {
        prefixedUnit = L"m" + prefixedUnit;
        exponent += 3;
        rounded *= 1000.0;
    }
    // Larger values need fewer decimals: 50.0 has exponent 1 and gets one of 3 digits. The cap
    // means 0.0123 without milli prints as 0.01.
    const int decimals = std::min(digits - 1, std::max(digits - 1 - exponent, 0));
    return formatNumber(showPlus, decimals, prefixedUnit, rounded);
}

namespace {

// The first number and the word after it; false when nothing is readable.
template <typename T>
bool findNumberAndUnit(const std::wstring& input, NumberAndUnit<T>& result)
{
    std::wstring text = input;
    // A comma counts as a decimal point, so "1,234" reads as 1.234, not as thousands.
    std::replace(text.begin(), text.end(), L',', L'.');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (!(isDigit(c) || c == L'-' || c == L'.' || c == kMinusSign))
            continue;
        // Lets text printed by finish() be read back.
        if (c == kMinusSign)
            text[i] = L'-';
        const std::size_t end = scanNumber(text, i, result.value);
        // The first candidate decides: in "a-b 5" the hyphen ends the search and the 5 is not
        // reached.
        if (end == i)
            return false; // nothing readable: no number and no unit
        std::size_t j = end;
        while (j < text.size() && isSpace(text[j]))
            ++j;
        std::size_t k = j;
        while (k < text.size() && !isSpace(text[k]))
            ++k;
        // Ends at the next space, so "3 dB max" gives "dB"; empty when nothing follows the number.
        result.unit = text.substr(j, k - j);
        return true;
    }
    return false;
}

} // namespace

template <typename T>
NumberAndUnit<T> splitNumberAndUnit(const std::wstring& input)
{
    NumberAndUnit<T> result;
    if (!findNumberAndUnit(input, result))
        return {};
    return result;
}

// Tests by the float rules, so ".5" counts although the integer scan finds nothing in it.
bool containsNumber(const std::wstring& text)
{
    NumberAndUnit<float> ignored;
    return findNumberAndUnit(text, ignored);
}

// Undoes the kilo prefix only: "1.23 kHz" gives 1230, while "50 ms" gives 50.
template <typename T>
T parseNumber(const std::wstring& text)
{
    const NumberAndUnit<T> parsed = splitNumberAndUnit<T>(text);
    const bool kilo = !parsed.unit.empty() && (parsed.unit.front() == L'k' || parsed.unit.front() == L'K');
    if (!kilo)
        return parsed.value;
    if constexpr (std::is_same_v<T, float>) {
        return parsed.value * 1000.0f;
    } else {
        // Saturates instead of overflowing.
        const int64_t scaled = static_cast<int64_t>(parsed.value) * 1000;
        // 3000000 k scales to 3000000000 in 64 bits and is returned as 2147483647.
        return static_cast<int32_t>(std::clamp<int64_t>(scaled, std::numeric_limits<int32_t>::min(),
                                                        std::numeric_limits<int32_t>::max()));
    }
}

// The template bodies live here, so other units can link only against the types instantiated
// explicitly.
template NumberAndUnit<float> splitNumberAndUnit<float>(const std::wstring&);
// Bypasses finish(), so a negative value keeps the plain hyphen.
std::wstring intToWideString(int value)
{
    char digits[16];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    (void)error; // 16 characters hold every int
    return widen(digits, end);
}

template NumberAndUnit<int32_t> splitNumberAndUnit<int32_t>(const std::wstring&);
template float parseNumber<float>(const std::wstring&);
template int32_t parseNumber<int32_t>(const std::wstring&);

} // namespace corvid
