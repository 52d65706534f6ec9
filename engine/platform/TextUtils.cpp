/*
 * Wide-text helpers: case mapping, matching, trimming, splitting, path components, natural
 * ordering, ASCII folding, version words and four-character codes. Case mapping and the default
 * collation go through one locale that shared() builds on first use and hands out by reference,
 * while parseVersion reads with the default locale. Natural order comes in two forms, a direct
 * comparison of two texts and a key that can be stored and compared later. The two forms find
 * digit runs by different tests, so they need not agree on all texts.
 */
#include "engine/platform/TextUtils.h"

#include "engine/platform/Logger.h"
#include "engine/platform/TextConversions.h"

#include <algorithm>
#include <sstream>

#include <unicode/uchar.h>

namespace corvid {

namespace {

// Keeps the two facets at hand so that callers need no lookup per character. The pointers are
// valid only while a locale object keeps the facets alive, hence the locale beside them. It must
// stay the first member: members are initialised in declaration order and both use_facet calls
// read it.
struct SharedLocale {
    std::locale locale;
    const std::ctype<wchar_t>* ctype;
    const std::collate<wchar_t>* collate;

    explicit SharedLocale(std::locale l)
        : locale(std::move(l))
        , ctype(&std::use_facet<std::ctype<wchar_t>>(locale))
        , collate(&std::use_facet<std::collate<wchar_t>>(locale))
    {
    }
};

// Swallows whatever the logger throws, because initLocale is noexcept and an escaping exception
// would end the process.
void warn(const wchar_t* message) noexcept
{
    try {
        logWarning(message);
    } catch (...) {
    }
}

// Tries the environment's locale, then en_US, then a copy of the current global locale, which
// cannot fail. The named constructors throw when the system lacks the locale, so each attempt has
// its own try block and a failure moves on to the next.
std::locale initLocale() noexcept
{
    try {
        return std::locale("");
    } catch (...) {
    }
    warn(L"Could not use native environment locale.");
    try {
        return std::locale("en_US");
    } catch (...) {
    }
    warn(L"Could not use fallback en_US locale.");
    return std::locale();
}

const SharedLocale& shared()
{
    // Function-local static: built once under the compiler's thread-safe guard,
    // destroyed at exit.
    static const SharedLocale instance(initLocale());
    return instance;
}

// Reduces a comparison result to -1, 0 or 1, the values compareNatural promises.
int sign(int v)
{
    return (v > 0) - (v < 0);
}

// U+2007 and U+202F, both non-breaking, are left out just as NBSP is, so trim keeps them at the
// ends of a text.
bool isTrimSpace(wchar_t c)
{
    switch (c) {
    case 0x0009: case 0x000A: case 0x000D: case 0x0020:
    case 0x1680: case 0x180E: case 0x2008: case 0x200A: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x2006;
    }
}

bool isPathSeparator(wchar_t c)
{
    return c == L'/' || c == L'\\';
}

bool isAsciiDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

// Decimal value of a character the locale calls a digit; other digit
// characters read as 0 so every run still compares consistently.
int digitValue(wchar_t c)
{
    if (isAsciiDigit(c))
        return c - L'0';
    // wchar_t may be signed, so negative values are ruled out as well as those past the last
    // Unicode code point.
    if (c < 0 || c > 0x10FFFF)
        return 0;
    const int32_t v = u_charDigitValue(static_cast<UChar32>(c));
    return v >= 0 && v <= 9 ? v : 0;
}

// Compares digit runs by value without a width limit, then shorter (fewer
// leading zeros) first.
int compareDigitRuns(const std::wstring& a, const std::wstring& b)
{
    size_t ia = 0;
    size_t ib = 0;
    while (ia < a.size() && digitValue(a[ia]) == 0)
        ++ia;
    while (ib < b.size() && digitValue(b[ib]) == 0)
        ++ib;
    // With leading zeros skipped, more remaining digits means a larger number: 10 keeps two and 9
    // keeps one, so 9 sorts first without any conversion that could overflow.
    const size_t sigA = a.size() - ia;
    const size_t sigB = b.size() - ib;
    if (sigA != sigB)
        return sigA < sigB ? -1 : 1;
    for (; ia < a.size(); ++ia, ++ib) {
        const int da = digitValue(a[ia]);
        const int db = digitValue(b[ib]);
        if (da != db)
            return da < db ? -1 : 1;
    }
    // The values are equal here, so only leading zeros differ: 7 sorts before 007.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return 0;
}

// Alternating non-digit / digit runs, always starting with a non-digit run.
std::vector<std::wstring> splitDigitRuns(const std::wstring& text, const std::ctype<wchar_t>& ctype)
{
    // The initial empty run fixes the parity: even indexes hold text and odd ones digits, even if
    // the text begins with a digit. "10a" gives "", "10", "a", and an empty text gives one empty
    // run.
    std::vector<std::wstring> runs(1);
    bool inDigits = false;
    for (wchar_t c : text) {
        const bool digit = ctype.is(std::ctype_base::digit, c);
        if (digit != inDigits) {
            runs.emplace_back();
            inDigits = digit;
        }
        runs.back().push_back(c);
    }
    return runs;
}

int collateCompare(const std::collate<wchar_t>& collate, const std::wstring& a, const std::wstring& b)
{
    return sign(collate.compare(a.data(), a.data() + a.size(), b.data(), b.data() + b.size()));
}

} // namespace

// The reference stays valid until static objects are destroyed at exit.
const std::locale& getSharedLocale()
{
    return shared().locale;
}

// Maps one character to one character, so the length stays the same and a mapping that would need
// two characters cannot happen.
std::wstring toLower(const std::wstring& text)
{
    const auto& ctype = *shared().ctype;
    std::wstring result(text);
    for (wchar_t& c : result)
        c = ctype.tolower(c);
    return result;
}

wchar_t toLowerChar(wchar_t c)
{
    return shared().ctype->tolower(c);
}

wchar_t toUpper(wchar_t c)
{
    return shared().ctype->toupper(c);
}

// An empty prefix matches every text.
bool startsWith(const std::wstring& text, const std::wstring& prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The length test must come first: without it the subtraction would wrap round and compare would
// throw std::out_of_range. An empty suffix matches every text.
bool endsWith(const std::wstring& text, const std::wstring& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// An empty needle is found at position 0, so it counts as contained.
bool contains(const std::wstring& text, const std::wstring& needle)
{
    return text.find(needle) != std::wstring::npos;
}

// Both loops stop when the bounds meet, so a text made only of trim spaces gives an empty result.
std::wstring trim(const std::wstring& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isTrimSpace(text[begin]))
        ++begin;
    while (end > begin && isTrimSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// Empty parts before a separator are kept unless skipEmpty is set, but nothing is added after a
// final separator: "a,,b," split at a comma gives "a", "" and "b". Trimming runs before the empty
// test, so with both flags set a part of spaces is skipped too. An empty text gives no parts.
std::vector<std::wstring> splitAt(const std::wstring& text, wchar_t separator, bool trimParts, bool skipEmpty)
{
    std::vector<std::wstring> parts;
    auto add = [&](std::wstring part) {
        if (trimParts)
            part = trim(part);
        if (!(skipEmpty && part.empty()))
            parts.push_back(std::move(part));
    };
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == separator) {
            add(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (start < text.size())
        add(text.substr(start));
    return parts;
}

// A run of separators counts as one, and a leading one leaves an empty first component that marks
// the path as absolute: "/a//b/" gives "", "a", "b".
std::vector<std::wstring> splitPath(const std::wstring& path)
{
    std::vector<std::wstring> components;
    if (path.empty())
        return components;
    std::wstring current;
    bool previousWasSeparator = false;
    for (wchar_t c : path) {
        if (isPathSeparator(c)) {
            if (!previousWasSeparator)
                components.push_back(std::move(current));
            // A moved-from string has unspecified content, so it is cleared before it is filled
            // again.
            current.clear();
            previousWasSeparator = true;
        } else {
            current.push_back(c);
            previousWasSeparator = false;
        }
    }
    components.push_back(std::move(current));
    // Removes the empty piece left when the path ends in a separator.
    if (components.back().empty())
        components.pop_back();
    return components;
}

// An empty first component brings the leading slash back: "", "a", "b" gives "/a/b".
std::wstring joinPath(const std::vector<std::wstring>& components)
{
    std::wstring result;
    for (size_t i = 0; i < components.size(); ++i) {
        if (i > 0)
            result.push_back(L'/');
        result += components[i];
    }
    return result;
}

// The size test runs first and guarantees that child has an element to compare with each one of
// parent. Names must match exactly, including case.
bool isDirectChild(const std::vector<std::wstring>& parent, const std::vector<std::wstring>& child)
{
    return child.size() == parent.size() + 1 && std::equal(parent.begin(), parent.end(), child.begin());
}

// Compares run by run, text by collation after lower-casing and digits by value. "Track 2" and
// "Track 10" tie on "track ", then 2 against 10 decides. If all shared runs tie, the text with
// fewer runs sorts first.
int compareNatural(const std::wstring& a, const std::wstring& b)
{
    const SharedLocale& loc = shared();
    const auto& ctype = *loc.ctype;
    const auto& collate = *loc.collate;

    const std::vector<std::wstring> runsA = splitDigitRuns(a, ctype);
    const std::vector<std::wstring> runsB = splitDigitRuns(b, ctype);
    const size_t n = std::max(runsA.size(), runsB.size());
    for (size_t i = 0; i < n; ++i) {
        if (i >= runsA.size())
            return -1;
        if (i >= runsB.size())
            return 1;
        int result;
        // splitDigitRuns puts digits at odd indexes in both texts, so the two runs compared here
        // are of the same kind.
        if (i % 2 == 1) {
            result = compareDigitRuns(runsA[i], runsB[i]);
        } else {
            std::wstring lowerA(runsA[i]);
            std::wstring lowerB(runsB[i]);
            ctype.tolower(lowerA.data(), lowerA.data() + lowerA.size());
            ctype.tolower(lowerB.data(), lowerB.data() + lowerB.size());
            result = collateCompare(collate, lowerA, lowerB);
        }
        if (result != 0)
            return result;
    }
    // Reached when the runs all tie, for example when only case differs. Collating the unchanged
    // texts then orders them if the locale tells them apart.
    return collateCompare(collate, a, b);
}

std::wstring naturalSortKey(const std::wstring& text)
{
    return naturalSortKey(text, *shared().collate);
}

// Only keys made with the same collation can be compared. Each ASCII digit run is preceded by its
// length, so a longer number compares as larger: 2 becomes length 1 then "2", 10 becomes length 2
// then "10". Leading zeros add to the length, so 007 sorts after 10 here, while compareNatural
// puts it before.
std::wstring naturalSortKey(const std::wstring& text, const std::collate<wchar_t>& collation)
{
    std::wstring key;
    size_t i = 0;
    while (i < text.size()) {
        const bool digits = isAsciiDigit(text[i]);
        size_t end = i;
        while (end < text.size() && isAsciiDigit(text[end]) == digits)
            ++end;
        if (digits) {
            key.push_back(static_cast<wchar_t>(end - i));
            key.append(text, i, end - i);
        } else {
            key += collation.transform(text.data() + i, text.data() + end);
        }
        i = end;
    }
    return key;
}

std::string toAscii(const std::wstring& text)
{
    std::string result;
    result.reserve(text.size());
    for (wchar_t c : text) {
        // Control characters pass unchanged, while 127 falls through to the switch and is dropped.
        if (c >= 0 && c <= 126) {
            result.push_back(static_cast<char>(c));
            continue;
        }
        switch (c) {
        case 0x00A0: case 0x1680: case 0x180E: case 0x202F: case 0x205F: case 0x3000:
            result.push_back(' ');
            break;
        case 0x2018: case 0x2019: case 0x201A: case 0x201B: case 0x2039: case 0x203A:
            result.push_back('\'');
            break;
        case 0x00AB: case 0x00BB: case 0x201C: case 0x201D: case 0x201E: case 0x201F:
            result.push_back('"');
            break;
        case 0x2212:
            result.push_back('-');
            break;
        case 0x00B1: case 0x2213:
            // One character becomes three, so the result can outgrow the reserved size.
            result += "+/-";
            break;
        default:
            if (c >= 0x2000 && c <= 0x200A)
                result.push_back(' ');
            break;
        }
    }
    return result;
}

std::wstring widenBytes(const std::string& bytes)
{
    std::wstring result;
    result.reserve(bytes.size());
    // Going through unsigned char keeps bytes above 127 positive where char is signed: 0xE9
    // becomes U+00E9.
    for (char b : bytes)
        result.push_back(static_cast<wchar_t>(static_cast<unsigned char>(b)));
    return result;
}

uint32_t parseVersion(const std::wstring& text)
{
    // The process's default locale, not the shared one.
    const std::locale defaultLocale;
    const auto& ctype = std::use_facet<std::ctype<wchar_t>>(defaultLocale);

    std::vector<std::wstring> parts(1);
    for (wchar_t c : text) {
        if (ctype.is(std::ctype_base::punct, c)) {
            if (parts.size() == 3)
                break; // later parts are ignored
            parts.emplace_back();
        } else {
            parts.back().push_back(c);
        }
    }
    if (parts.size() < 3)
        return 0;

    unsigned long long numbers[3] = {};
    for (int i = 0; i < 3; ++i) {
        std::wistringstream stream(parts[i]);
        stream.imbue(defaultLocale);
        unsigned long long value = 0;
        stream >> value; // no number reads as 0
        numbers[i] = value;
    }
    return static_cast<uint32_t>((numbers[0] << 16) | (numbers[1] << 8) | numbers[2]);
}

std::wstring formatVersion(uint32_t version)
{
    return std::to_wstring(version >> 16) + L'.' + std::to_wstring((version >> 8) & 0xFF) + L'.' +
           std::to_wstring(version & 0xFF);
}

// Text of another length than four gives 0. "abcd" gives 0x61626364.
int32_t stringToFourCC(const std::wstring& text)
{
    if (text.size() != 4)
        return 0;
    const uint32_t code = (static_cast<uint32_t>(text[0]) << 24) | (static_cast<uint32_t>(text[1]) << 16) |
                          (static_cast<uint32_t>(text[2]) << 8) | static_cast<uint32_t>(text[3]);
    return static_cast<int32_t>(code);
}

// The result has four characters whatever the code, so 0 gives four null characters and not an
// empty text.
std::wstring fourCCToString(int32_t code)
{
    const auto u = static_cast<uint32_t>(code);
    return {static_cast<wchar_t>((u >> 24) & 0xFF), static_cast<wchar_t>((u >> 16) & 0xFF),
            static_cast<wchar_t>((u >> 8) & 0xFF), static_cast<wchar_t>(u & 0xFF)};
}

// Both argument types belong to std, so argument-dependent lookup does not find this operator:
// code outside namespace corvid needs a using declaration. Ill-formed UTF-8 inserts nothing.
std::wostream& operator<<(std::wostream& out, const std::string& utf8)
{
    return out << fromUtf8(utf8);
}

} // namespace corvid
