#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvid {

// Wide strings hold one Unicode code point per element (UTF-32, wchar_t is 32 bits here).
// Ill-formed input converts to an empty result.
std::string toUtf8(const std::wstring& text);
std::wstring fromUtf8(const std::string& bytes);
std::u16string toUtf16(const std::wstring& text);
std::wstring fromUtf16(const std::u16string& units);
// toUtf16(fromUtf8(bytes)) without the wide string between.
std::u16string utf16FromUtf8(std::string_view bytes);

// Unicode normalisation form KC.
std::wstring normalizeCompatibility(const std::wstring& text);

// Wall-clock milliseconds modulo 2^32; only differences of close readings are meaningful.
uint32_t getCurrentTimeMillis();

} // namespace corvid
