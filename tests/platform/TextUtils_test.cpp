/*
 * Pins down the text helpers: the shared locale, case mapping, trimming, splitting, path handling,
 * natural ordering, ASCII reduction, and the packing of versions and four-character codes. Most
 * tests walk a table of inputs and expected results, so a new edge case is usually one more row.
 * Several pairs are checked against each other, such as splitPath with joinPath and formatVersion
 * with parseVersion. Natural ordering comes in two forms, a direct comparison and a sort key, and
 * both must place numbers by value.
 */
#include "engine/platform/TextUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <tuple>
#include <vector>

using namespace corvid;

using Parts = std::vector<std::wstring>;

TEST(TextUtils, SharedLocaleIsOneObjectAcrossThreads)
{
    // One slot per thread, sized beforehand, so the threads write to separate elements and need no
    // lock.
    std::vector<const std::locale*> seen(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &getSharedLocale(); });
    // Joining first makes the pointers written by the threads visible to the checks below.
    for (auto& t : threads)
        t.join();
    for (const auto* l : seen)
        EXPECT_EQ(l, &getSharedLocale());
}

TEST(TextUtilsDeathTest, UnusableEnvironmentLocaleFallsBackWithoutThrowing)
{
    // A fresh process, so the shared locale is built under the broken environment.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in the child process, where the variable must be set before the first
    // call of getSharedLocale(). Exit code 0 means that lower-casing and natural comparison both
    // still work with the fallback.
    EXPECT_EXIT(
        {
            setenv("LC_ALL", "xx_NOWHERE.bogus", 1);
            getSharedLocale();
            std::exit(toLower(L"AbC") == L"abc" && compareNatural(L"a2", L"a10") == -1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(TextUtils, CaseMapping)
{
    EXPECT_EQ(toLower(L"MiXeD 12"), L"mixed 12");
    EXPECT_EQ(toLower(L"\u00c9T\u00c9"), L"\u00e9t\u00e9");
    EXPECT_EQ(toLowerChar(L'Q'), L'q');
    EXPECT_EQ(toUpper(L'q'), L'Q');
    EXPECT_EQ(toUpper(L'1'), L'1');
}

TEST(TextUtils, PrefixSuffixContains)
{
    // An empty second text matches everywhere, a longer one never does, and case counts.
    const std::vector<std::tuple<std::wstring, std::wstring, bool, bool, bool>> cases = {
        // text, other, startsWith, endsWith, contains
        {L"ab", L"abc", false, false, false},
        {L"abc", L"", true, true, true},
        {L"", L"", true, true, true},
        {L"abc", L"ab", true, false, true},
        {L"abc", L"bc", false, true, true},
        {L"abc", L"b", false, false, true},
        {L"abc", L"abc", true, true, true},
        {L"abc", L"B", false, false, false},
    };
    for (const auto& [text, other, starts, ends, has] : cases) {
        EXPECT_EQ(startsWith(text, other), starts) << text << " / " << other;
        EXPECT_EQ(endsWith(text, other), ends) << text << " / " << other;
        EXPECT_EQ(contains(text, other), has) << text << " / " << other;
    }
    EXPECT_TRUE(endsWith(std::string("preset.xml"), std::string(".xml")));
    // The suffix is longer than the text, so a start position found by subtracting the lengths
    // would wrap around.
    EXPECT_FALSE(endsWith(std::string("ml"), std::string(".xml")));
    EXPECT_TRUE(endsWith(std::string("x"), std::string()));
}

TEST(TextUtils, TrimUsesExactlyTheEngineWhiteSpaceSet)
{
    // The set matches neither Unicode white space nor iswspace: no-break spaces, U+2009, vertical
    // tab and form feed stay. Blanks inside the text stay as well.
    const std::vector<std::pair<std::wstring, std::wstring>> cases = {
        {L"", L""},
        {L"\t \u3000 \t", L""},
        {L" \r\n a b \t", L"a b"},
        {L"\u1680\u180e\u2000\u2006\u2008\u200a\u205fx\u3000", L"x"},
        {L"\u00a0x", L"\u00a0x"},
        {L"\u2009x", L"\u2009x"},
        {L"\u2007x\u202f", L"\u2007x\u202f"},
        {L"\vx\f", L"\vx\f"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(trim(input), expected);
}

TEST(TextUtils, SplitAt)
{
    struct Case {
        std::wstring text;
        bool trimParts;
        bool skipEmpty;
        Parts expected;
    };
    // A separator at the end adds no empty part, so "a," gives one part and "," gives one empty
    // part, while empty text gives none. Trimming comes before the test for emptiness: a part of
    // three blanks is skipped when both flags are set, but kept when only skipEmpty is.
    const std::vector<Case> cases = {
        {L"a,,b", false, false, {L"a", L"", L"b"}},
        {L"a,,b", false, true, {L"a", L"b"}},
        {L"a,", false, false, {L"a"}},
        {L",", false, false, {L""}},
        {L"", false, false, {}},
        {L"abc", false, false, {L"abc"}},
        {L" a , b ", false, false, {L" a ", L" b "}},
        {L" a , b ", true, false, {L"a", L"b"}},
        {L"a,   ,b", true, true, {L"a", L"b"}},
        {L"a,   ,b", true, false, {L"a", L"", L"b"}},
        {L"a,   ,b", false, true, {L"a", L"   ", L"b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitAt(c.text, L',', c.trimParts, c.skipEmpty), c.expected) << c.text;
}

TEST(TextUtils, SplitPath)
{
    // Both slashes separate, and a run of them counts as one. A separator at the start leaves an
    // empty first part, which marks the path as absolute; one at the end leaves nothing.
    const std::vector<std::pair<std::wstring, Parts>> cases = {
        {L"", {}},
        {L"/", {L""}},
        {L"/a//b/", {L"", L"a", L"b"}},
        {L"a\\b", {L"a", L"b"}},
        {L"a/\\/b", {L"a", L"b"}},
        {L"a/b//", {L"a", L"b"}},
        {L"name", {L"name"}},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(splitPath(path), expected) << path;
}

TEST(TextUtils, JoinPath)
{
    EXPECT_EQ(joinPath({}), L"");
    EXPECT_EQ(joinPath({L"", L"a", L"b"}), L"/a/b");
    // The round trip holds for paths with single forward slashes and none at the end. "/a//b/"
    // would come back as "/a/b".
    for (const std::wstring path : {L"a/b", L"/x/y/z", L"one"})
        EXPECT_EQ(joinPath(splitPath(path)), path);
}

TEST(TextUtils, IsDirectChild)
{
    // The child must have exactly one part more than the parent and begin with the parent's parts,
    // compared with case. An empty parent therefore accepts any single part.
    const std::vector<std::tuple<Parts, Parts, bool>> cases = {
        {{}, {L"x"}, true},
        {{L"a"}, {L"a"}, false},
        {{L"a"}, {L"b", L"c"}, false},
        {{L"a"}, {L"a", L"c"}, true},
        {{L"a"}, {L"a", L"b", L"c"}, false},
        {{L"A"}, {L"a", L"b"}, false},
    };
    for (const auto& [parent, child, expected] : cases)
        EXPECT_EQ(isDirectChild(parent, child), expected) << joinPath(parent) << " | " << joinPath(child);
}

TEST(TextUtils, CompareNatural)
{
    // Too long for a 64-bit integer, so digit runs can't be compared by converting them.
    const std::wstring twentyFiveDigits(25, L'9');
    // Equal numbers are ordered by their leading zeros, the longer run last, so "a02" follows
    // "a2". "B1" follows "a2" although B has the lower code point, because letters are first
    // compared without case. The last row is 2 to the power of 64 against one less: in 64 bits the
    // first would wrap to 0 and come out smaller.
    const std::vector<std::tuple<std::wstring, std::wstring, int>> cases = {
        {L"a2", L"a10", -1},
        {L"a02", L"a2", 1},
        {L"", L"", 0},
        {L"a", L"a1", -1},
        {L"B1", L"a2", 1},
        {L"1", L"a", -1},
        {L"Track 2", L"Track 10", -1},
        {L"x1y2", L"x1y10", -1},
        {L"same", L"same", 0},
        {L"File", L"file", -1}, // equal runs: whole strings collate (code point order here)
        {L"a" + twentyFiveDigits, L"a" + std::wstring(24, L'9'), 1},
        {L"a" + twentyFiveDigits, L"a1" + std::wstring(25, L'0'), -1},
        {L"a" + twentyFiveDigits + L"b", L"a" + twentyFiveDigits + L"c", -1},
        {L"a" + std::wstring(30, L'0') + L"1", L"a1", 1},
        {L"a18446744073709551616", L"a18446744073709551615", 1},
    };
    for (const auto& [a, b, expected] : cases) {
        EXPECT_EQ(compareNatural(a, b), expected) << a << " vs " << b;
        // Swapping the arguments must flip the sign, or sorting with this comparison would be
        // undefined.
        EXPECT_EQ(compareNatural(b, a), -expected) << b << " vs " << a;
    }
}

TEST(TextUtils, CompareNaturalSortsAList)
{
    std::vector<std::wstring> names = {L"take 10", L"Take 9", L"take 010", L"take", L"10", L"take 1b", L"take 1a"};
    // Testing for less than zero makes equal names compare false both ways, as std::sort requires.
    std::sort(names.begin(), names.end(),
              [](const std::wstring& a, const std::wstring& b) { return compareNatural(a, b) < 0; });
    const std::vector<std::wstring> expected = {L"10", L"take", L"take 1a", L"take 1b", L"Take 9", L"take 10",
                                                L"take 010"};
    EXPECT_EQ(names, expected);
}

TEST(TextUtils, NaturalSortKey)
{
    // The length is stored ahead of the digits, so 1 against 2 decides before '9' is compared with
    // '1'.
    EXPECT_LT(naturalSortKey(L"x9"), naturalSortKey(L"x10"));
    EXPECT_GT(naturalSortKey(L"x010"), naturalSortKey(L"x10"));
    EXPECT_LT(naturalSortKey(L"Track 2"), naturalSortKey(L"Track 10"));
    EXPECT_EQ(naturalSortKey(L""), L"");

    // Digit runs become their length then the digits, between collation keys.
    const auto& collation = std::use_facet<std::collate<wchar_t>>(std::locale::classic());
    const std::wstring a = L"a";
    const std::wstring b = L"b";
    // The length is a single element with the numeric value 2, not the character '2'.
    const std::wstring expected = collation.transform(a.data(), a.data() + 1) + wchar_t(2) + L"10" +
                                  collation.transform(b.data(), b.data() + 1);
    // The facet of the classic locale is passed in, so the expected key doesn't depend on the
    // environment.
    EXPECT_EQ(naturalSortKey(L"a10b", collation), expected);
}

TEST(TextUtils, ToAscii)
{
    const std::vector<std::pair<std::wstring, std::string>> cases = {
        {L"\u22123", "-3"},
        {L"\u00b11", "+/-1"},
        {L"\u2213", "+/-"},
        {L"\u2018x\u2019", "'x'"},
        {L"\u201ax\u201b\u2039\u203a", "'x'''"},
        {L"caf\u00e9", "caf"},
        {L"\u00abq\u00bb\u201c\u201d\u201e\u201f", "\"q\"\"\"\"\""},
        {L"a\u00a0b\u2000\u200a\u202f\u205f\u3000\u1680\u180e", "a b" + std::string(7, ' ')},
        {L"\u2010\u2015\u2026\x7f\U0001F600", ""},
        {std::wstring(L"\0~", 2), std::string("\0~", 2)},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(toAscii(input), expected) << input;
}

TEST(TextUtils, WidenBytesReadsLatin1)
{
    // Bytes above 0x7f must widen as unsigned values; sign extension would turn 0xff into a
    // negative element.
    EXPECT_EQ(widenBytes("\xff\x41\xe9"), std::wstring({wchar_t(0xff), L'A', wchar_t(0xe9)}));
    EXPECT_EQ(widenBytes(""), L"");
}

TEST(TextUtils, ParseVersion)
{
    // The first three fields go to bits 16, 8 and 0, and a fourth is ignored. Two separators are
    // required, so "2.1" gives 0, but a field may be empty and then counts as 0. A field is read
    // up to its first non-digit after leading blanks, so "a1" gives 0 and "6beta" gives 6. In the
    // last row 256 shifted by 8 lands in the major field as 0x10000.
    const std::vector<std::pair<std::wstring, uint32_t>> cases = {
        {L"1.0.9", 0x10009},
        {L"2.1", 0},
        {L"", 0},
        {L"1.2.3.4", 0x10203},
        {L"a1.2.3", 0x203},
        {L" 4. 5 .6beta", 0x40506},
        {L"1..3", 0x10003},
        {L"1.2.", 0x10200},
        {L"1-2_3", 0x10203},
        {L"0.256.0", 0x10000}, // fields overlap, no range check
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parseVersion(text), expected) << text;
}

TEST(TextUtils, FormatVersion)
{
    // The major field has the upper 16 bits and so reaches 65535, while the other two stop at 255.
    const std::vector<std::pair<uint32_t, std::wstring>> cases = {
        {0x10009, L"1.0.9"},
        {0, L"0.0.0"},
        {0xFFFFFFFF, L"65535.255.255"},
        {0x0A0B0C, L"10.11.12"},
    };
    for (const auto& [word, expected] : cases) {
        EXPECT_EQ(formatVersion(word), expected);
        // The way back is exact because a formatted field never exceeds its own bits.
        EXPECT_EQ(parseVersion(expected), word);
    }
}

TEST(TextUtils, FourCC)
{
    // The first character goes into the highest byte. Any length other than four gives 0.
    EXPECT_EQ(stringToFourCC(L"abcd"), 0x61626364);
    EXPECT_EQ(stringToFourCC(L"abc"), 0);
    EXPECT_EQ(stringToFourCC(L"abcde"), 0);
    EXPECT_EQ(stringToFourCC(L""), 0);
    EXPECT_EQ(fourCCToString(0x61626364), L"abcd");
    // With the top bit set the code is negative, yet the first character must be 0xFF without sign
    // extension.
    EXPECT_EQ(fourCCToString(static_cast<int32_t>(0xFF00417Fu)),
              std::wstring({wchar_t(0xFF), wchar_t(0), L'A', wchar_t(0x7F)}));
    // Characters up to U+00FF fit in one byte each, so these texts survive the round trip.
    for (const std::wstring text : {L"WjAb", L"\u00ff\u0080 z"})
        EXPECT_EQ(fourCCToString(stringToFourCC(text)), text);
}

namespace corvid {

TEST(TextUtils, NarrowTextInWideStreamIsReadAsUtf8)
{
    // The standard library has no operator for a std::string in a wide stream. The bytes c3 a9
    // must arrive as one character, not as two Latin-1 ones.
    std::wostringstream out;
    out << L"file " << std::string("caf\xc3\xa9.txt");
    EXPECT_EQ(out.str(), L"file caf\u00e9.txt");
}

} // namespace corvid
