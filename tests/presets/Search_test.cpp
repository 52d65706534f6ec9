/*
 * Checks preset search from the text of a query to the ranked list of presets. A query is parsed
 * into terms, text is folded for comparison, a term is scored against a word, and the terms
 * together are matched against one record to give a packed number. The first four tests call these
 * steps directly on tables of cases. The last two run the search as a background task over a
 * scratch folder, which adds the walk through folders and banks and the order of results.
 */
#include "engine/presets/PresetSearch.h"

#include "engine/presets/PresetBrowserOperations.h"
#include "presets/PresetTestSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

namespace corvid::test {
namespace {

namespace fs = boost::filesystem;

PresetInfo preset(const wchar_t* name, const wchar_t* description = L"", const wchar_t* author = L"",
                  std::vector<std::wstring> tags = {})
{
    PresetInfo info;
    info.name = name;
    info.description = description;
    info.author = author;
    info.tags = std::move(tags);
    return info;
}

TEST(PresetSearchTest, ParsesQueriesIntoTerms)
{
    using F = std::vector<SearchTerm>;
    struct Case
    {
        const wchar_t* query;
        F terms;
    };
    // The flag is true for quoted terms. A colon inside quotes still ends a prefix, so "time: 120"
    // loses its unknown prefix and keeps the blank before 120. The apostrophe in don't opens a
    // quoted term that runs to the end. A bare name: gives no term, but # and "" each give an
    // empty one.
    const Case cases[] = {
        {L"bass", {{L"bass", SearchField::All, false}}},
        {L"warm  pad", {{L"warm", SearchField::All, false}, {L"pad", SearchField::All, false}}},
        {L"by:\"John Doe\"", {{L"john doe", SearchField::Author, true}}},
        {L"By:\"John Doe\"", {{L"john doe", SearchField::Author, true}}},
        {L"#lead", {{L"lead", SearchField::Tags, false}}},
        {L"tag:lead", {{L"lead", SearchField::Tags, false}}},
        {L"tag:\"lead\"", {{L"lead", SearchField::Tags, true}}},
        {L"name:pad", {{L"pad", SearchField::Name, false}}},
        {L"foo:bar", {{L"bar", SearchField::All, false}}},
        {L"name:xyz:bar", {{L"bar", SearchField::All, false}}},
        {L"\"time: 120\"", {{L" 120", SearchField::All, true}}},
        {L"\"by:John\"", {{L"john", SearchField::Author, true}}},
        {L"don't", {{L"don", SearchField::All, false}, {L"t", SearchField::All, true}}},
        {L"\"\"", {{L"", SearchField::All, true}}},
        {L"#", {{L"", SearchField::Tags, false}}},
        {L"name:", {}},
        {L"", {}},
        {L" ,;. ", {}},
        {L"#ab#cd", {{L"ab", SearchField::Tags, false}, {L"cd", SearchField::Tags, false}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseSearchQuery(c.query), c.terms) << std::wstring(c.query).size();
}

TEST(PresetSearchTest, FoldsAccentsLigaturesAndCase)
{
    struct Case
    {
        const wchar_t* text;
        const wchar_t* folded;
    };
    // Letters that stand for two are spelled out, as in ß to ss. The sign × is no letter and
    // stays. Ł only becomes ł, since its stroke is not a separable accent, while ó and ź lose
    // theirs.
    const Case cases[] = {
        {L"Cr\u00e8me", L"creme"}, {L"\u00c6ther", L"aether"}, {L"Stra\u00dfe", L"strasse"},
        {L"STRASSE", L"strasse"},  {L"\u00deor", L"thor"},      {L"\ufb01ne", L"fine"},
        {L"\u0130stanbul", L"istanbul"}, {L"2\u00d73", L"2\u00d73"}, {L"\u0141\u00f3d\u017a", L"\u0142od\u017a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(foldSearchText(c.text), c.folded);
}

TEST(PresetSearchTest, ScoresWords)
{
    struct Case
    {
        const wchar_t* term;
        const wchar_t* word;
        uint32_t score;
    };
    // An equal word scores 0 and 256 is the worst score here. The term ass lies inside bassline
    // but neither starts nor ends it, so it gets 256 where bass and line get 128.
    const Case cases[] = {
        {L"bass", L"bass", 0},       {L"bass", L"bassline", 128}, {L"line", L"bassline", 128},
        {L"pianos", L"piano", 128},  {L"pno", L"piano", 256},     {L"ass", L"bassline", 256},
        {L"", L"x", 256},            {L"synthesis", L"synthetic", 170},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scoreSearchWord(c.term, c.word), c.score) << std::wstring(c.term).size() << " " << std::wstring(c.word).size();
    EXPECT_EQ(editDistance(L"kitten", L"sitting"), 3u);
    EXPECT_EQ(editDistance(L"", L"abc"), 3u);
}

TEST(PresetSearchTest, MatchesEveryTermInTheSelectedFields)
{
    const PresetInfo subBass = preset(L"Sub Bass", L"deep #low end", L"John Doe", {L"low"});
    const PresetInfo bassline = preset(L"Bassline");
    const PresetInfo creme = preset(L"Cr\u00e8me Pad", L"warm", L"Ann");
    struct Case
    {
        const wchar_t* query;
        const PresetInfo* record;
        uint32_t match;
    };
    // The score is shifted up by 16 bits with the field below it, so a whole-word hit leaves just
    // the field. Terms may match in different fields: warm is in the description and pad in the
    // name, and the name is reported. A query without terms matches nothing.
    const Case cases[] = {
        {L"bass", &subBass, SearchField::Name},
        {L"bass", &bassline, (128u << 16) | SearchField::Name},
        {L"creme", &creme, SearchField::Name},
        {L"Cr\u00e8me", &creme, SearchField::Name},
        {L"warm pad", &creme, SearchField::Name},
        {L"warm pad", &subBass, searchNoMatch},
        {L"by:\"john doe\"", &subBass, SearchField::Author},
        {L"by:\"John\"", &subBass, searchNoMatch},
        {L"\"john doe\"", &subBass, SearchField::Author},
        {L"#low", &subBass, SearchField::Tags},
        {L"deep", &subBass, SearchField::Description},
        {L"name:deep", &subBass, searchNoMatch},
        {L"\"\"", &bassline, SearchField::Name},
        {L"", &bassline, searchNoMatch},
        {L"#", &bassline, searchNoMatch},
        {L"don't", &subBass, searchNoMatch},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matchSearchTerms(parseSearchQuery(c.query), *c.record), c.match) << std::wstring(c.query).size();
}

class SearchTaskTest : public QueueFixture
{
protected:
    void SetUp() override
    {
        QueueFixture::SetUp();
        ops = scratchOperations<GainOperations>(folder);
        cache = std::make_shared<BrowserCache>(ops);
    }
    std::string user() const { return folder / "user"; }
    std::vector<WujFileNode> search(const wchar_t* query)
    {
        return valueOf(makeFutureTask<SearchTask>(getBackgroundTaskQueue(), cache, parseSearchQuery(query)));
    }

    // Members are destroyed in reverse order, so the fixture lets go of the cache and the
    // operations before the folder goes.
    ScratchFolder folder;
    std::shared_ptr<GainOperations> ops;
    std::shared_ptr<BrowserCache> cache;
};

TEST_F(SearchTaskTest, FindsPresetsBestFirstAcrossFoldersAndBanks)
{
    writeBytes(user() + "/Bassline.wtgn", presetBytes(jsonMetadata("", "")));
    writeBytes(user() + "/Deep/Sub Bass.wtgn", presetBytes(jsonMetadata("", "")));
    writeBytes(user() + "/Deep/Pad.wtgn", presetBytes(jsonMetadata("no match here", "")));
    BankWriter().folder("wtgn").file("wtgn/Bass Drop.wtgn", presetBytes(jsonMetadata("", ""))).write(folder / "banks/B.bank");
    // Bass Drop and Sub Bass contain the whole word and tie at score 0; Bassline only starts with
    // it and comes last with 128.
    const auto found = search(L"bass");
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].info.name, L"Bass Drop");
    EXPECT_EQ(found[1].info.name, L"Sub Bass");
    EXPECT_EQ(found[2].info.name, L"Bassline");
    EXPECT_EQ(found[2].location, (Location{L"user", L"Bassline.wtgn"}));
    // The sort key opens with the score and then the field, one character each, so comparing keys
    // puts lower scores first.
    EXPECT_EQ(found[2].info.sortKey.substr(0, 2), (std::wstring{wchar_t(128), wchar_t(SearchField::Name)}));
    EXPECT_TRUE(search(L"").empty());
}

TEST_F(SearchTaskTest, LinkLoopsEndAndListEachPresetOnce)
{
    writeBytes(user() + "/A/Loop Pad.wtgn", presetBytes(jsonMetadata("", "")));
    // One link points at its own parent and the next at the root, so a walk that followed them
    // blindly would find the preset again under ever longer paths.
    fs::create_directory_symlink(user() + "/A", user() + "/A/again");
    fs::create_directory_symlink(user(), user() + "/A/up");
    const auto found = search(L"loop");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].location, (Location{L"user", L"A", L"Loop Pad.wtgn"}));
}

} // namespace
} // namespace corvid::test
