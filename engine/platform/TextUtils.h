#pragma once

#include <cstdint>
#include <locale>
#include <ostream>
#include <string>
#include <vector>

namespace corvid {

// One process-wide locale for case mapping, classification and collation.
// Built on first use (thread-safe); never changed afterwards.
const std::locale& getSharedLocale();

std::wstring toLower(const std::wstring& text);
wchar_t toLowerChar(wchar_t c);
wchar_t toUpper(wchar_t c);

bool startsWith(const std::wstring& text, const std::wstring& prefix);
bool endsWith(const std::wstring& text, const std::wstring& suffix);
bool endsWith(const std::string& text, const std::string& suffix);
bool contains(const std::wstring& text, const std::wstring& needle);

// Strips the engine's white-space set (not NBSP, thin space, VT or FF).
std::wstring trim(const std::wstring& text);
std::vector<std::wstring> splitAt(const std::wstring& text, wchar_t separator, bool trimParts,
                                  bool skipEmpty);

// Paths in component form: outermost first, no separators. Both "/" and "\" split.
std::vector<std::wstring> splitPath(const std::wstring& path);
std::wstring joinPath(const std::vector<std::wstring>& components);
bool isDirectChild(const std::vector<std::wstring>& parent, const std::vector<std::wstring>& child);

// Natural order ("Track 2" before "Track 10"): -1, 0 or 1.
int compareNatural(const std::wstring& a, const std::wstring& b);
// Key whose plain element-wise comparison gives a natural order.
std::wstring naturalSortKey(const std::wstring& text);
std::wstring naturalSortKey(const std::wstring& text, const std::collate<wchar_t>& collation);

// Folds to 7-bit text for host interfaces; unmapped code points are dropped.
std::string toAscii(const std::wstring& text);
// ISO 8859-1 reading: each byte becomes the code point of the same value.
std::wstring widenBytes(const std::string& bytes);

// Version words: major in bits 16-31, minor 8-15, patch 0-7.
uint32_t parseVersion(const std::wstring& text);
std::wstring formatVersion(uint32_t version);

// Four-character codes, first character in the most significant byte.
int32_t stringToFourCC(const std::wstring& text);
std::wstring fourCCToString(int32_t code);

// Narrow texts (paths, error texts) are UTF-8: inserted into a wide stream they
// are converted, never widened byte by byte.
std::wostream& operator<<(std::wostream& out, const std::string& utf8);

} // namespace corvid
