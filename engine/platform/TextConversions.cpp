/*
 * Converts text between wide strings holding one code point per wchar_t, UTF-8 and UTF-16,
 * normalizes it to NFKC through ICU, and reads the clock in milliseconds. The conversions are all
 * or nothing: one invalid code point or ill-formed sequence, or an exception such as a failed
 * allocation, yields an empty string instead of a partial one. An empty result therefore means
 * either empty input or failure, and a caller that cares must check the input itself.
 */
#include "engine/platform/TextConversions.h"

#include <sys/time.h>

#include <limits>
#include <string_view>

#include <unicode/unorm2.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace corvid {

namespace {

bool isScalarValue(wchar_t c)
{
    // Widening to a signed 64-bit value makes the range test work whether wchar_t is signed or
    // unsigned.
    const auto v = static_cast<int64_t>(c);
    return v >= 0 && v <= 0x10FFFF && !U_IS_SURROGATE(v);
}

// Calls append with each code point of the UTF-8 bytes; false at the first ill-formed one.
template <typename Append>
bool decodeUtf8(std::string_view bytes, Append&& append)
{
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t length = bytes.size();
    for (size_t i = 0; i < length;) {
        UChar32 c;
        // Moves i past the whole sequence, so the loop has no increment of its own; c comes back
        // negative for malformed, overlong or truncated bytes and for encoded surrogates.
        U8_NEXT(s, i, length, c);
        if (c < 0)
            return false;
        append(c);
    }
    return true;
}

void appendUtf16(std::u16string& units, UChar32 c)
{
    if (U_IS_BMP(c)) {
        units.push_back(static_cast<char16_t>(c));
    } else {
        // Beyond U+FFFF a code point takes two units: U+1F600 becomes D83D DE00.
        units.push_back(static_cast<char16_t>(U16_LEAD(c)));
        units.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
}

} // namespace

std::string toUtf8(const std::wstring& text)
{
    try {
        std::string result;
        result.reserve(text.size());
        for (wchar_t c : text) {
            if (!isScalarValue(c))
                return {};
            uint8_t bytes[U8_MAX_LENGTH];
            size_t n = 0;
            // This macro checks neither value nor space; the scalar test above keeps n within the
            // four bytes of the buffer.
            U8_APPEND_UNSAFE(bytes, n, static_cast<UChar32>(c));
            result.append(reinterpret_cast<const char*>(bytes), n);
        }
        return result;
    } catch (...) {
        return {};
    }
}

std::wstring fromUtf8(const std::string& bytes)
{
    try {
        std::wstring result;
        result.reserve(bytes.size());
        if (!decodeUtf8(bytes, [&](UChar32 c) { result.push_back(static_cast<wchar_t>(c)); }))
            return {};
        return result;
    } catch (...) {
        return {};
    }
}

std::u16string utf16FromUtf8(std::string_view bytes)
{
    try {
        std::u16string result;
        // Enough for any input: one to three bytes give one unit, four bytes give two.
        result.reserve(bytes.size());
        if (!decodeUtf8(bytes, [&](UChar32 c) { appendUtf16(result, c); }))
            return {};
        return result;
    } catch (...) {
        return {};
    }
}

std::u16string toUtf16(const std::wstring& text)
{
    try {
        std::u16string result;
        result.reserve(text.size());
        for (wchar_t c : text) {
            if (!isScalarValue(c))
                return {};
            appendUtf16(result, static_cast<UChar32>(c));
        }
        return result;
    } catch (...) {
        return {};
    }
}

std::wstring fromUtf16(const std::u16string& units)
{
    try {
        const size_t length = units.size();
        std::wstring result;
        result.reserve(length);
        for (size_t i = 0; i < length;) {
            UChar32 c;
            U16_NEXT(units.data(), i, length, c);
            // U16_NEXT passes lone surrogates through; they are not scalar values.
            if (U_IS_SURROGATE(c))
                return {};
            result.push_back(static_cast<wchar_t>(c));
        }
        return result;
    } catch (...) {
        return {};
    }
}

std::wstring normalizeCompatibility(const std::wstring& text)
{
    try {
        const std::u16string units = toUtf16(text);
        // Text that toUtf16 rejects also ends here, and ICU takes lengths as int32_t.
        if (units.empty() || units.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
            return {};
        // ICU's C interface: the engine reaches ICU through stubs, which carry functions only.
        UErrorCode status = U_ZERO_ERROR;
        const UNormalizer2* nfkc = unorm2_getNFKCInstance(&status);
        if (U_FAILURE(status) || nfkc == nullptr)
            return {};
        const int32_t length = static_cast<int32_t>(units.size());
        // Measuring pass: with no buffer ICU returns the length needed and reports an overflow,
        // which is the expected outcome here.
        const int32_t needed = unorm2_normalize(nfkc, units.data(), length, nullptr, 0, &status);
        if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR)
            return {};
        std::u16string normalized(static_cast<size_t>(needed), u'\0');
        // ICU calls do nothing when handed a failed status, so the overflow must be cleared before
        // the second pass.
        status = U_ZERO_ERROR;
        const int32_t written = unorm2_normalize(nfkc, units.data(), length, normalized.data(), needed, &status);
        if (U_FAILURE(status) || written != needed)
            return {};
        return fromUtf16(normalized);
    } catch (...) {
        return {};
    }
}

uint32_t getCurrentTimeMillis()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    const auto millis = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_usec) / 1000u;
    // Keeps the low 32 bits, so the value wraps about every 49.7 days; compare two readings by
    // unsigned subtraction. It follows the wall clock and can jump when that is set.
    return static_cast<uint32_t>(millis);
}

} // namespace corvid
