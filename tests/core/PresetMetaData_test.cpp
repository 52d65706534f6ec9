/*
 * Checks how a preset's description and author move between a property tree and one wide string. A
 * leading zero character marks the string as JSON; without it, the text up to the first zero is
 * the description. Round trips write one object with toString(), load a second with fromString()
 * and compare the trees, so keys without an accessor are compared too. Further tests cover the
 * change event, what a failed load leaves behind, and the stored form in a stream.
 */
#include "engine/core/model/PresetMetaData.h"
#include "engine/core/model/StateStream.h"
#include "engine/platform/BinaryStrings.h"

#include <boost/property_tree/json_parser.hpp>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace corvid;

namespace {

// The zero is built by count because a wide literal passed as a pointer would end at it.
std::wstring jsonText(const std::wstring& json)
{
    return std::wstring(1, L'\0') + json;
}

TEST(PresetMetaData, EmptyDocumentRoundTrips)
{
    PresetMetaData m;
    const std::wstring text = m.toString();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text[0], L'\0');
    EXPECT_EQ(text.substr(1), L"{\n}\n");

    PresetMetaData back;
    // Gives the target some content first, so the load has to replace it.
    back.setAuthor(L"Someone");
    back.fromString(text);
    EXPECT_TRUE(back.getDocument().empty());
    EXPECT_TRUE(back.getDocument().data().empty());
}

TEST(PresetMetaData, CurrentFormIsPrettyJsonAfterZero)
{
    PresetMetaData m;
    m.setDescription(L"Warm #bass");
    m.setAuthor(L"Ann");
    EXPECT_EQ(m.toString(), jsonText(L"{\n    \"description\": \"Warm #bass\",\n    \"author\": \"Ann\"\n}\n"));
}

TEST(PresetMetaData, LegacyTextIsTheDescription)
{
    struct Case
    {
        std::wstring text;
        std::wstring description;
    };
    // The third text is joined from parts to keep its embedded zero, where the description stops.
    // The empty text still yields a description key, so the size is 1 there too.
    const Case cases[] = {
        {L"An old preset #drums", L"An old preset #drums"},
        {L"", L""},
        {std::wstring(L"cut here") + L'\0' + L"ignored", L"cut here"},
        {L"{\"author\": \"x\"}", L"{\"author\": \"x\"}"}, // JSON without the leading zero is plain text
    };
    for (const Case& c : cases) {
        PresetMetaData m;
        m.fromString(c.text);
        EXPECT_EQ(m.getDescription(), c.description);
        EXPECT_EQ(m.getAuthor(), L"");
        ASSERT_EQ(m.getDocument().size(), 1u);
        EXPECT_EQ(m.getDocument().begin()->first, "description");
    }
}

TEST(PresetMetaData, DescriptionAndAuthorSurviveTheTextForm)
{
    PresetMetaData m;
    // Quotes, backslash and newline need JSON escapes. The last character lies above U+FFFF, so it
    // takes two units where wchar_t has 16 bits, and four bytes in UTF-8.
    m.setDescription(L"Crème brûlée \"quoted\" \\ line\nbreak ✓ 𝄞");
    m.setAuthor(L"Zoë");
    PresetMetaData back;
    back.fromString(m.toString());
    EXPECT_EQ(back.getDescription(), m.getDescription());
    EXPECT_EQ(back.getAuthor(), L"Zoë");
    EXPECT_EQ(back.getDocument(), m.getDocument());
}

TEST(PresetMetaData, UnknownKeysAndNestingAreKept)
{
    PresetMetaData m;
    m.fromString(jsonText(L"{\"rating\": \"5\", \"extra\": {\"a\": \"b\"}, \"list\": [\"x\", \"y\"]}"));
    EXPECT_EQ(m.getDocument().get<std::string>("extra.a"), "b");
    EXPECT_EQ(m.getDocument().get_child("list").size(), 2u);
    m.setAuthor(L"New");
    PresetMetaData back;
    back.fromString(m.toString());
    EXPECT_EQ(back.getDocument(), m.getDocument());
}

TEST(PresetMetaData, SetterKeepsTheKeyPosition)
{
    PresetMetaData m;
    m.fromString(jsonText(L"{\"author\": \"A\", \"description\": \"D\"}"));
    m.setAuthor(L"B");
    auto it = m.getDocument().begin();
    EXPECT_EQ(it->first, "author");
    EXPECT_EQ(it->second.data(), "B");
    EXPECT_EQ((++it)->first, "description");
}

TEST(PresetMetaData, EveryChangeFiresOnce)
{
    PresetMetaData m;
    int fired = 0;
    m.onChanged.connect([&] { ++fired; });
    m.setDescription(L"x");
    m.setDescription(L"x"); // unchanged value still fires
    m.setAuthor(L"y");
    m.fromString(L"plain");
    m.assign(PresetMetaData::Document());
    // Two descriptions, one author, one load and one assign make 5.
    EXPECT_EQ(fired, 5);
}

TEST(PresetMetaData, GettersNeverCreateKeys)
{
    PresetMetaData m;
    EXPECT_EQ(m.getDescription(), L"");
    EXPECT_EQ(m.getAuthor(), L"");
    EXPECT_TRUE(m.getDocument().empty());
}

TEST(PresetMetaData, MalformedJsonThrowsAndLeavesAnEmptyDocumentWithoutEvent)
{
    PresetMetaData m;
    m.setDescription(L"before");
    int fired = 0;
    m.onChanged.connect([&] { ++fired; });
    EXPECT_THROW(m.fromString(jsonText(L"{\"description\": ")), boost::property_tree::json_parser_error);
    // The old description is gone although no event tells of it, so a caller that catches the
    // error has to refresh its own view.
    EXPECT_TRUE(m.getDocument().empty());
    EXPECT_EQ(fired, 0);
}

TEST(PresetMetaData, UnrepresentableDocumentThrowsFromToString)
{
    PresetMetaData::Document d;
    d.put("description", "value");
    // The node now has both a value and a child, which JSON has no form for.
    d.get_child("description").put("child", "x");
    PresetMetaData m(d);
    EXPECT_THROW(m.toString(), boost::property_tree::json_parser_error);
}

TEST(PresetMetaData, InvalidUtf8InTheDocumentIsDroppedNotFatal)
{
    PresetMetaData::Document d;
    d.put("description", std::string("ok\xFF\xFEyes"));
    PresetMetaData m(d);
    EXPECT_EQ(m.getDescription(), L"okyes");
    PresetMetaData back;
    back.fromString(m.toString());
    EXPECT_EQ(back.getDescription(), L"okyes");
}

TEST(PresetMetaData, CopyTakesTheDocumentNotTheListeners)
{
    PresetMetaData a;
    int fired = 0;
    a.onChanged.connect([&] { ++fired; });
    a.setAuthor(L"A");
    PresetMetaData b(a);
    b.setAuthor(L"B");
    // The change to b doesn't reach the listener of a. The assignment below raises the count to 2,
    // as a keeps its own listener when assigned to.
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(a.getAuthor(), L"A");
    a = b;
    EXPECT_EQ(a.getAuthor(), L"B");
    EXPECT_EQ(fired, 2);
}

TEST(PresetMetaData, ReadsOneStoredText)
{
    PresetMetaData source;
    source.setDescription(L"From a state");
    source.setAuthor(L"Me");
    std::ostringstream out;
    writeWideString(source.toString(), out);
    out << "trailing";

    std::istringstream in(out.str());
    StateStream s(6, 1000, in, SaveScope::preset);
    const PresetMetaData read = PresetMetaData::readFromStream(s);
    EXPECT_EQ(read.getDescription(), L"From a state");
    EXPECT_EQ(read.getAuthor(), L"Me");
    std::string rest;
    in >> rest;
    // The reader has to stop right after the stored text, or part of this word would be gone.
    EXPECT_EQ(rest, "trailing");
}

TEST(PresetMetaData, TruncatedStoredTextGivesAnEmptyDescription)
{
    // A count of 16 with three bytes behind it. The literal is split so that abc isn't read as hex
    // digits, and the length of 7 carries the zero bytes along.
    std::istringstream in(std::string("\x10\x00\x00\x00" "abc", 7));
    StateStream s(6, 1000, in, SaveScope::preset);
    const PresetMetaData read = PresetMetaData::readFromStream(s);
    EXPECT_EQ(read.getDescription(), L"");
    EXPECT_TRUE(in.fail());
}

} // namespace
