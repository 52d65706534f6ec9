/*
 * Checks the conversions between wide text, UTF-8 and UTF-16, the compatibility normalization and
 * the millisecond clock. One table of well-formed text is run through the conversions in both
 * directions. Ill-formed input must give an empty result as a whole, with no valid beginning kept
 * and no replacement characters. A caller therefore can't tell bad input from empty input by the
 * result alone.
 */
#include "engine/platform/TextConversions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace corvid;

namespace {

// One text in its three encodings; the members must stay in step, since each is both input and
// expected output.
struct WellFormedCase {
    std::wstring wide;
    std::string utf8;
    std::u16string utf16;
};

// Strings with an embedded null are built with an explicit length, because a plain literal would
// end at the null. U+1F600 shows the surrogate arithmetic: less 0x10000 it is 0xF600, whose upper
// bits give 0xD83D and whose low ten bits give 0xDE00. U+FFFF and U+E000 lie just outside the
// surrogate range and near the limit of one UTF-16 unit.
const std::vector<WellFormedCase> wellFormed = {
    {L"", "", u""},
    {L"abc", "abc", u"abc"},
    {std::wstring(1, L'\0') + L"x", std::string("\0x", 2), std::u16string(u"\0x", 2)},
    {L"\u00e9", "\xc3\xa9", u"\u00e9"},
    {L"a\u20acb", "a\xe2\x82\xac" "b", u"a\u20acb"},
    {L"\U0001F600", "\xf0\x9f\x98\x80", u"\xD83D\xDE00"},
    {L"\U0010FFFF", "\xf4\x8f\xbf\xbf", u"\xDBFF\xDFFF"},
    {L"\uFFFF\uE000", "\xef\xbf\xbf\xee\x80\x80", u"\uFFFF\uE000"},
};

} // namespace

TEST(TextConversions, RoundTripsWellFormedText)
{
    for (const auto& c : wellFormed) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(toUtf8(c.wide), c.utf8);
        EXPECT_EQ(fromUtf8(c.utf8), c.wide);
        EXPECT_EQ(toUtf16(c.wide), c.utf16);
        EXPECT_EQ(fromUtf16(c.utf16), c.wide);
        EXPECT_EQ(utf16FromUtf8(c.utf8), c.utf16);
    }
}

TEST(TextConversions, NonBmpCodePointSizes)
{
    const std::wstring emoji = L"\U0001F3B5";
    EXPECT_EQ(toUtf8(emoji).size(), 4u);
    EXPECT_EQ(toUtf16(emoji).size(), 2u);
}

TEST(TextConversions, IllFormedUtf8GivesEmpty)
{
    // Several entries begin with valid bytes, so "ok\xff" must give an empty string and not "ok".
    const std::vector<std::string> bad = {
        "\x80",                  // lone continuation byte
        "a\xc3",                 // truncated sequence at the end
        "\xc0\xaf",              // overlong
        "\xed\xa0\x80",          // encoded surrogate
        "\xf4\x90\x80\x80",      // above U+10FFFF
        "ok\xff",                // never valid
        "\xe2\x82" "x",          // sequence cut by an ASCII byte
    };
    for (const auto& bytes : bad) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        EXPECT_EQ(fromUtf8(bytes), L"");
        EXPECT_EQ(utf16FromUtf8(bytes), u"");
    }
}

TEST(TextConversions, IllFormedUtf16GivesEmpty)
{
    const std::vector<std::u16string> bad = {
        std::u16string(1, char16_t(0xD800)),
        std::u16string(1, char16_t(0xDC00)),
        u"a" + std::u16string(1, char16_t(0xDC00)) + std::u16string(1, char16_t(0xD800)),
        u"x" + std::u16string(1, char16_t(0xD83D)),
    };
    for (const auto& units : bad)
        EXPECT_EQ(fromUtf16(units), L"");
}

TEST(TextConversions, WideElementsThatAreNotScalarValuesGiveEmpty)
{
    // Both ends of the surrogate range, the first value past U+10FFFF, and a value with all bits
    // set.
    const std::vector<wchar_t> bad = {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0xDFFF),
                                      static_cast<wchar_t>(0x110000), static_cast<wchar_t>(-1)};
    for (wchar_t c : bad) {
        const std::wstring text = L"ok" + std::wstring(1, c);
        EXPECT_EQ(toUtf8(text), "");
        EXPECT_EQ(toUtf16(text), u"");
        EXPECT_EQ(normalizeCompatibility(text), L"");
    }
}

TEST(TextConversions, NormalizeCompatibility)
{
    // Compatibility forms are taken apart and the result is composed again: the fi ligature
    // becomes two letters, while e with a combining acute becomes one.
    const std::vector<std::pair<std::wstring, std::wstring>> cases = {
        {L"", L""},
        {L"plain", L"plain"},
        {L"\uFB01", L"fi"},
        {L"e\u0301", L"\u00e9"},
        {L"\u2460", L"1"},
        {L"\uFF21\U0001D400", L"AA"},
        {L"x\u00B2", L"x2"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(normalizeCompatibility(input), expected);
}

TEST(TextConversions, ClockIsWallClockMillisecondsModulo32Bits)
{
    using namespace std::chrono;
    // The cast keeps the low 32 bits, which wrap about every 49.7 days.
    const auto reference = static_cast<uint32_t>(
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    // Must be read after the reference, or the unsigned difference could be huge. Across a wrap it
    // still works: 3 minus 0xFFFFFFFE is 5.
    const uint32_t reading = getCurrentTimeMillis();
    // Differences in the same unsigned arithmetic stay meaningful across the wrap.
    EXPECT_LT(static_cast<uint32_t>(reading - reference), 60000u);
}
