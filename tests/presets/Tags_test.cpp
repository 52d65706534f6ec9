/*
 * Checks the tag helpers: finding hash tags in text, reading the tag list, and using that list to
 * complete typed text or to suggest tags for a description. The list tests parse their own small
 * list first, because completion and suggestion work on the parsed entries.
 */
#include "engine/presets/Tags.h"

#include <gtest/gtest.h>

namespace corvid::test {
namespace {

using Ranges = std::vector<std::pair<int32_t, int32_t>>;
using Words = std::vector<std::wstring>;

TEST(TagsTest, FindsHashTags)
{
    struct Case
    {
        const wchar_t* text;
        Ranges ranges;
    };
    // Ranges are half open and include the #, so #ab is 0 to 3. A tag needs two characters and at
    // least one letter: #12 fails, #1a passes.
    const Case cases[] = {
        {L"#ab", {{0, 3}}},
        {L"#a", {}},
        {L"#12", {}},
        {L"#1a", {{0, 3}}},
        {L"x#ab", {}},
        {L"x #ab", {{2, 5}}},
        {L"#ab#cd", {}},
        {L"#ab #cd", {{0, 3}, {4, 7}}},
        {L"#lo-fi_2 rest", {{0, 8}}},
        {L"#cr\u00e8me.", {{0, 6}}},
        {L"#\u00e9\u00e9", {{0, 3}}},
        {L"##ab", {}},
        {L"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(findHashTagRanges(c.text), c.ranges) << std::wstring(c.text).size();
    EXPECT_EQ(extractHashTags(L"warm #pad and #pad, #lead"), (Words{L"pad", L"pad", L"lead"}));
}

TEST(TagsTest, ParsesTheTagListFormat)
{
    // A numbered line sets the minimum length for the tags after it. Blank and slash-only lines
    // give no tag.
    const auto tags = parseTagList(L"0:\r\nbass / low/sub\r\n\r\n ///\nlead\n2:\nwarm/analog\nx:\nbright\n");
    ASSERT_EQ(tags.size(), 4u);
    EXPECT_EQ(tags[0].name, L"bass");
    EXPECT_EQ(tags[0].synonyms, (Words{L"low", L"sub"}));
    EXPECT_EQ(tags[0].minLength, 0);
    EXPECT_EQ(tags[1].name, L"lead");
    EXPECT_EQ(tags[2].minLength, 2);
    EXPECT_EQ(tags[3].name, L"bright");
    EXPECT_EQ(tags[3].minLength, 2); // a section line without a number is skipped
    EXPECT_TRUE(parseTagList(L"").empty());
}

TEST(TagsTest, CompletesAndFindsTagsBySection)
{
    const auto tags = parseTagList(L"0:\nbass/low\nbright/shiny\n2:\nwarm/analog\nwide/broad\n");
    struct Case
    {
        const wchar_t* typed;
        Words names;
    };
    // A name completes once the typed text reaches the section's minimum, a synonym only beyond
    // it: with minimum 2, wa finds warm, but analog needs ana.
    const Case cases[] = {
        {L"b", {L"bass", L"bright"}},
        {L"w", {}},
        {L"wa", {L"warm"}},
        {L"l", {L"bass"}},
        {L"lo", {L"bass"}},
        {L"an", {}},
        {L"ana", {L"warm"}},
        {L"B", {L"bass", L"bright"}},
        {L"", {L"bass", L"bright"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(completeTag(tags, c.typed), c.names) << std::wstring(c.typed).size();
    EXPECT_EQ(findTagsInText(tags, L"A Shiny LOW pad"), (Words{L"bass", L"bright"}));
    // The word low would suggest bass, but the text already carries #bass.
    EXPECT_EQ(findTagsInText(tags, L"low end #bass"), Words{});
}

TEST(TagsTest, LettersAndCaseDoNotDependOnTheProcessLocale)
{
    EXPECT_TRUE(isTagCharacter(L'\u00e9'));
    EXPECT_TRUE(isTagCharacter(L'\u0416'));
    EXPECT_TRUE(isTagCharacter(L'_'));
    EXPECT_FALSE(isTagCharacter(L'.'));
    // With a 32-bit wchar_t this is one past the last Unicode code point.
    EXPECT_FALSE(isTagCharacter(static_cast<wchar_t>(0x110000)));
    EXPECT_EQ(lowerCase(L"\u00c9T\u00c9"), L"\u00e9t\u00e9");
}

} // namespace
} // namespace corvid::test
