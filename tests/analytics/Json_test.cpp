/*
 * Pins down the exact text that the JSON class prints and how its values behave when assigned,
 * moved, indexed or retyped. Two parameterised suites feed tables of values through dump(): one
 * for layout, one for string escapes. The single tests then change a value step by step and use
 * dump() again to see what is left in it. Because whole strings are compared, even a change in
 * spacing fails here. The locale test alters process-wide state and must put it back.
 */
#include "engine/analytics/Json.h"

#include "platform/ScratchFolder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>

namespace corvid {
namespace {

using json::JSON;

// Goes through the int64_t assignment, so the extreme values in the table are not narrowed on the
// way in.
JSON integer(int64_t n)
{
    JSON v;
    v = n;
    return v;
}

JSON text(const std::string& s)
{
    JSON v;
    v = s;
    return v;
}

struct LayoutCase
{
    // Becomes part of the googletest test name, so it must be unique in the table and hold only
    // letters, digits or underscores.
    const char* name;
    // A function instead of a ready value, so the JSON is built while the test runs and not when
    // the table is registered.
    std::function<JSON()> build;
    // The nesting level that dump() starts from: members of the outermost object are indented by
    // this many tabs.
    int depth;
    std::string tab;
    std::string expected;
};

class JsonLayout : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(JsonLayout, PrintsTheAgentsExactText)
{
    const LayoutCase& c = GetParam();
    EXPECT_EQ(c.build().dump(c.depth, c.tab), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonLayout,
    ::testing::Values(
        LayoutCase{"emptyObject",
                   [] {
                       // An object without members still prints both line breaks, which leaves an
                       // empty line between the braces.
                       JSON v;
                       v.SetType(JSON::Class::Object);
                       return v;
                   },
                   1, "  ", "{\n\n}"},
        LayoutCase{"membersInKeyOrderArraysOnOneLine",
                   [] {
                       JSON v;
                       // "b" is stored first but printed second: members come out in key order,
                       // not in the order of insertion.
                       v["b"] = 2;
                       // Appending to a member that does not exist yet turns it into an array.
                       v["a"].append([] {
                           JSON t;
                           t = true;
                           return t;
                       }());
                       v["a"].append(text("x"));
                       return v;
                   },
                   1, "  ", "{\n  \"a\" : [true, \"x\"],\n  \"b\" : 2\n}"},
        LayoutCase{"nestedObjectIndentsByDepth",
                   [] {
                       JSON v;
                       // Indexing creates the levels on the way: "outer" becomes an object as soon
                       // as "inner" is looked up in it.
                       v["outer"]["inner"] = 1;
                       v["z"] = "s";
                       return v;
                   },
                   1, "  ", "{\n  \"outer\" : {\n    \"inner\" : 1\n  },\n  \"z\" : \"s\"\n}"},
        // The closing brace always loses two characters of the padding, whatever the tab.
        LayoutCase{"wideTabClosesTwoCharactersIn",
                   [] {
                       // With a tab of four, "b" is padded by 8 and its closing brace by 8 - 2 =
                       // 6; "a" is padded by 4 and the outer brace by 2.
                       JSON v;
                       v["a"]["b"] = 1;
                       return v;
                   },
                   1, "    ", "{\n    \"a\" : {\n        \"b\" : 1\n      }\n  }"},
        LayoutCase{"depthZeroHasNoPadding",
                   [] {
                       JSON v;
                       // There is no padding for the closing brace to lose two characters from, so
                       // it simply stands at the start of the line.
                       v["a"] = 1;
                       return v;
                   },
                   0, "  ", "{\n\"a\" : 1\n}"},
        LayoutCase{"objectInsideArray",
                   [] {
                       JSON v;
                       JSON element;
                       element["k"] = 1;
                       // An object in an array is indented as one level deeper although the array
                       // adds no line breaks: "k" gets 4 spaces and the brace 2.
                       v.append(std::move(element));
                       v.append(JSON());
                       return v;
                   },
                   1, "  ", "[{\n    \"k\" : 1\n  }, null]"},
        LayoutCase{"emptyArray",
                   [] {
                       JSON v;
                       v.SetType(JSON::Class::Array);
                       return v;
                   },
                   1, "  ", "[]"},
        LayoutCase{"keyPrintedAsStored",
                   [] {
                       JSON v;
                       // Keys are written without escaping, unlike string values, so a caller must
                       // choose keys that need none.
                       v["k\"q"] = 1;
                       return v;
                   },
                   1, "  ", "{\n  \"k\"q\" : 1\n}"},
        LayoutCase{"null", [] { return JSON(); }, 1, "  ", "null"},
        LayoutCase{"false",
                   [] {
                       JSON v;
                       v = false;
                       return v;
                   },
                   1, "  ", "false"},
        LayoutCase{"negativeInteger", [] { return integer(-5); }, 1, "  ", "-5"},
        LayoutCase{"largestUnsigned32",
                   [] {
                       JSON v;
                       // Must be stored wider than 32 signed bits, or it would print as -1.
                       v = std::numeric_limits<uint32_t>::max();
                       return v;
                   },
                   1, "  ", "4294967295"},
        LayoutCase{"smallestInteger", [] { return integer(std::numeric_limits<int64_t>::min()); }, 1, "  ",
                   "-9223372036854775808"},
        LayoutCase{"realWithSixDecimals",
                   [] {
                       JSON v;
                       v = 1.5;
                       return v;
                   },
                   1, "  ", "1.500000"},
        LayoutCase{"negativeRealRounded",
                   [] {
                       JSON v;
                       // The sixth decimal is rounded; cutting the rest off would print -2.000000.
                       v = -2.0000005;
                       return v;
                   },
                   1, "  ", "-2.000001"}),
    [](const auto& info) { return std::string(info.param.name); });

struct EscapeCase
{
    std::string input;
    std::string printed; // between the quotes
};

class JsonEscape : public ::testing::TestWithParam<EscapeCase>
{
};

TEST_P(JsonEscape, StringsPrintAsValidJson)
{
    EXPECT_EQ(text(GetParam().input).dump(1, "  "), "\"" + GetParam().printed + "\"");
}

INSTANTIATE_TEST_SUITE_P(Cases, JsonEscape,
                         ::testing::Values(EscapeCase{"a\nb", "a\\nb"}, EscapeCase{"\t", "\\t"},
                                           EscapeCase{"\b", "\\b"}, EscapeCase{"\r", "\\r"},
                                           // The agent's delimiter never appears raw inside a record.
                                           EscapeCase{"\f", "\\f"}, EscapeCase{"say \"hi\"", "say \\\"hi\\\""},
                                           EscapeCase{"C:\\dir", "C:\\\\dir"}, EscapeCase{"\x01", "\\u0001"},
                                           EscapeCase{"\x1f", "\\u001f"},
                                           EscapeCase{std::string("a\0b", 3), "a\\u0000b"},
                                           EscapeCase{"/usr/lib", "/usr/lib"},
                                           EscapeCase{"Caf\xC3\xA9 \xE2\x82\xAC", "Caf\xC3\xA9 \xE2\x82\xAC"},
                                           EscapeCase{"\x7f", "\x7f"}));

TEST(Json, RealsIgnoreTheCLibrarysDecimalComma)
{
    // A locale whose numbers use a decimal comma, built into a scratch folder.
    test::ScratchFolder folder;
    test::writeFile(folder / "comma.def",
                    "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\ngrouping 3;3\nEND LC_NUMERIC\n");
    const std::string command = "localedef -c -i '" + (folder / "comma.def") + "' -f UTF-8 '" + (folder / "comma")
                                + "' >/dev/null 2>&1";
    // The result is ignored because the setlocale call below shows whether a usable locale came
    // out.
    [[maybe_unused]] const int built = std::system(command.c_str());
    test::ScopedEnvironment localePath("LOCPATH", folder.path);
    // A failed setlocale leaves the current locale in place, so skipping here has nothing to
    // restore.
    if (std::setlocale(LC_NUMERIC, "comma") == nullptr)
        GTEST_SKIP() << "cannot build a decimal-comma locale here (localedef and its charmaps missing)";
    char printed[32];
    std::snprintf(printed, sizeof printed, "%f", 1.5);
    const std::string cLibrary = printed;

    JSON v;
    v = 1.5;
    const std::string dumped = v.dump(1, "  ");
    // The locale applies to the whole process, so it is reset before the checks and later tests
    // again see a decimal point.
    std::setlocale(LC_NUMERIC, "C");

    EXPECT_EQ(cLibrary, "1,500000"); // the locale is really in force
    EXPECT_EQ(dumped, "1.500000");
}

TEST(Json, MovedFromValuesPrintNull)
{
    JSON source;
    source["a"] = 1;
    JSON constructed(std::move(source));
    EXPECT_EQ(source.dump(1, "  "), "null");
    EXPECT_EQ(constructed.dump(1, "  "), "{\n  \"a\" : 1\n}");

    JSON assigned;
    // Gives the target a string first, so the move has to replace existing content of another
    // kind.
    assigned = "replaced";
    assigned = std::move(constructed);
    EXPECT_EQ(constructed.dump(1, "  "), "null");
    EXPECT_EQ(assigned.dump(1, "  "), "{\n  \"a\" : 1\n}");
}

TEST(Json, MoveAssigningAMemberIntoItsOwnContainer)
{
    JSON v;
    v["a"]["b"] = "kept";
    v["c"] = 3;
    // The source lives inside the value it replaces. Its content must be taken out before the old
    // members are destroyed, or the assignment would read freed memory. "c" goes with the old
    // object.
    v = std::move(v["a"]);
    EXPECT_EQ(v.dump(1, "  "), "{\n  \"b\" : \"kept\"\n}");
}

TEST(Json, IndexingAStringMakesAnObjectAndKeepsAnObjectsMembers)
{
    JSON v = text("gone");
    // Indexing a value that is not an object drops its old content, here "gone". On an object, as
    // with "j" below, the existing members stay.
    v["k"] = 1;
    EXPECT_EQ(v.type(), JSON::Class::Object);
    EXPECT_EQ(v.dump(1, "  "), "{\n  \"k\" : 1\n}");

    v["j"] = 2;
    EXPECT_EQ(v.dump(1, "  "), "{\n  \"j\" : 2,\n  \"k\" : 1\n}");
    EXPECT_EQ(v["missing"].type(), JSON::Class::Null);
}

TEST(Json, AssigningAStringReplacesWhatWasThere)
{
    JSON v = text("old");
    v = std::string("new");
    EXPECT_EQ(v.dump(1, "  "), "\"new\"");

    JSON object;
    object["a"]["b"] = 1;
    object = "flat";
    EXPECT_EQ(object.dump(1, "  "), "\"flat\"");

    // A text taken from the value itself.
    JSON self = text("same");
    self = self.dump(1, "  ");
    // The first dump gives "same" with its quotes, six characters in all. As the new content,
    // those quotes are escaped in the second dump and a fresh pair is put around them.
    EXPECT_EQ(self.dump(1, "  "), "\"\\\"same\\\"\"");
}

TEST(Json, SetTypeKeepsTheSameKindAndResetsAnother)
{
    JSON v;
    v["a"] = 1;
    // Asking for the kind the value already has must not clear it.
    v.SetType(JSON::Class::Object);
    EXPECT_EQ(v.dump(1, "  "), "{\n  \"a\" : 1\n}");

    const std::pair<JSON::Class, const char*> fresh[] = {
        {JSON::Class::Null, "null"},   {JSON::Class::Array, "[]"},      {JSON::Class::String, "\"\""},
        {JSON::Class::Real, "0.000000"}, {JSON::Class::Integer, "0"}, {JSON::Class::Bool, "false"},
        {JSON::Class::Object, "{\n\n}"},
    };
    for (const auto& [kind, printed] : fresh) {
        // SetType keeps a value of the same kind, so the start must differ from the target. 42
        // serves for the other kinds; for Integer it would survive and print 42 instead of 0,
        // hence the text.
        JSON w = integer(42);
        if (kind == JSON::Class::Integer)
            w = text("not a number");
        w.SetType(kind);
        EXPECT_EQ(w.type(), kind);
        EXPECT_EQ(w.dump(1, "  "), printed) << static_cast<int>(kind);
    }
}

} // namespace
} // namespace corvid
