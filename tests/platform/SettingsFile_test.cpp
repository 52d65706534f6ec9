/*
 * Checks a settings object that keeps one JSON document on disk. Values go in through put and
 * putChild and come back through get and getChild with a default from the caller, and the tests
 * compare both the returned values and the exact bytes of the file. The shared fixture supplies a
 * fresh folder, a settings object and the path it writes to; many tests then place awkward content
 * at that path themselves, so they rely on a read seeing what the file holds now. Tests without
 * the fixture drive the byte reader, the change watch and the parser directly. A test that counts
 * warnings must create its capture before the call that logs.
 */
#include "engine/platform/SettingsFile.h"

#include "engine/platform/TextConversions.h"
#include "platform/SettingsTestSupport.h"

#include <boost/property_tree/json_parser.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <utime.h>

namespace corvid {
namespace {

using boost::property_tree::ptree;
using testsupport::FakeWatches;
using testsupport::readText;
using testsupport::TempFolder;
using testsupport::WarningCapture;
using testsupport::writeText;

// The order of the members matters: temp must exist before settings takes its folder, and it is
// destroyed after settings, so the folder outlasts the object that uses it.
class SettingsFileTest : public ::testing::Test {
protected:
    TempFolder temp;
    SettingsFile settings{L"prefs", temp.folder()};
    const std::string path = temp.file("prefs.conf");

    // Masks off the file type, so a regular file with st_mode 0100644 gives 0644. If stat fails,
    // the expectation records the failure and the zeroed struct yields 0.
    unsigned mode(const std::string& file)
    {
        struct stat info {};
        EXPECT_EQ(::stat(file.c_str(), &info), 0);
        return info.st_mode & 07777;
    }
    // Lists the folder so that a test can prove that no temporary or side file stayed behind.
    // Sorting is needed because directory iteration has no defined order.
    std::vector<std::string> folderEntries()
    {
        std::vector<std::string> names;
        for (auto& entry : boost::filesystem::directory_iterator(temp.path))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// A property tree has no array type: children with empty names stand for the elements, and the
// JSON writer turns such a node into [...].
ptree textArray(std::initializer_list<const char*> items)
{
    ptree array;
    for (const char* item : items)
        array.push_back({"", ptree(item)});
    return array;
}

// The folder works with or without its trailing slash, and the extension is appended rather than
// replaced: "wtgn.midi" becomes "wtgn.midi.conf", not "wtgn.conf".
TEST_F(SettingsFileTest, PathIsNamePlusConfInFolder)
{
    EXPECT_EQ(settings.getPath(), temp.folder() + "prefs.conf");
    SettingsFile withoutSlash(L"global", temp.path.string());
    EXPECT_EQ(withoutSlash.getPath(), temp.folder() + "global.conf");
    SettingsFile bindings(L"wtgn.midi", temp.folder());
    EXPECT_EQ(bindings.getPath(), temp.folder() + "wtgn.midi.conf");
}

TEST_F(SettingsFileTest, MissingFileGivesDefaults)
{
    // One read for each kind of value, text, int, float, flag and subtree, since each takes its
    // own default.
    EXPECT_EQ(settings.get(L"layout", L"grid"), L"grid");
    EXPECT_EQ(settings.get(L"spectrumViewMode", -1), -1);
    EXPECT_EQ(settings.get(L"scale", 1.5f), 1.5f);
    EXPECT_TRUE(settings.get(L"showTooltips", true));
    EXPECT_TRUE(settings.getChild(L"preset_folders", ptree()).empty());
    // Reading must leave no trace; the file comes into being with the first put.
    EXPECT_FALSE(boost::filesystem::exists(path));
}

TEST_F(SettingsFileTest, FirstPutCreatesDocumentWithOnlyThatKey)
{
    // The dot separates levels, so "a.b" makes an object "a" with a member "b". The number is
    // stored as quoted text.
    settings.put(L"a.b", 7);
    EXPECT_EQ(readText(path), "{\n    \"a\": {\n        \"b\": \"7\"\n    }\n}\n");
    EXPECT_EQ(mode(path), 0644u);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"prefs.conf"});
}

TEST_F(SettingsFileTest, ExistingPermissionsAreNarrowedOnWrite)
{
    // The file starts out writable by everyone, so the 0644 found below can come only from the
    // write.
    writeText(path, "{}");
    ::chmod(path.c_str(), 0666);
    settings.put(L"x", 1);
    EXPECT_EQ(mode(path), 0644u);
}

// The written form includes the surrounding quotes and the escapes, just as they stand in the
// file.
struct TextCase {
    std::wstring value;
    std::string written;
};

// Fixes the escaping: slashes, quotes, backslashes and control characters are escaped, while other
// text, 0x7f included, goes out as plain UTF-8.
TEST_F(SettingsFileTest, TextRoundTripsWithEscapes)
{
    // The literal is split after \x9f because the following "e" would otherwise be read as a
    // further hex digit of the escape.
    const TextCase cases[] = {
        {L"", "\"\""},
        {L"/Users/x", "\"\\/Users\\/x\""},
        {L"say \"hi\"\tnow", "\"say \\\"hi\\\"\\tnow\""},
        {L"back\\slash", "\"back\\\\slash\""},
        {L"\x01", "\"\\u0001\""},
        {L"line\nbreak\r", "\"line\\nbreak\\r\""},
        {L"Gr\u00fc\u00dfe \u266b \U0001F3B9", "\"Gr\xc3\xbc\xc3\x9f" "e \xe2\x99\xab \xf0\x9f\x8e\xb9\""},
        {L"\x7f", "\"\x7f\""},
    };
    for (const auto& c : cases) {
        settings.put(L"text", c.value);
        // Comparing the whole file also shows that each put replaces the previous "text" member
        // instead of adding a second one.
        EXPECT_EQ(readText(path), "{\n    \"text\": " + c.written + "\n}\n");
        EXPECT_EQ(settings.get(L"text", L"default"), c.value);
    }
}

TEST_F(SettingsFileTest, NumbersAndFlagsRoundTrip)
{
    // The default 12345 is not among the values, so a read that fell back to it would fail the
    // test. The two limits cover the full range of int.
    for (int value : {0, 7, -1, INT_MAX, INT_MIN}) {
        settings.put(L"n", value);
        EXPECT_EQ(settings.get(L"n", 12345), value);
    }
    // Nine significant digits are enough to bring any float back exactly, which is why 1.1f
    // appears as 1.10000002 while 0.5f stays short.
    const std::pair<float, std::string> floats[] = {
        {0.5f, "0.5"}, {1.1f, "1.10000002"}, {0.0001f, "9.99999975e-05"}, {0.1f, "0.100000001"}, {-3.25f, "-3.25"},
        {1e30f, "1.00000002e+30"},
    };
    for (const auto& [value, text] : floats) {
        settings.put(L"f", value);
        // Matches the end of the document only, because the member "n" from the loop above still
        // stands in front.
        EXPECT_NE(readText(path).find("    \"f\": \"" + text + "\"\n}\n"), std::string::npos) << text;
        EXPECT_EQ(settings.get(L"f", 99.0f), value);
    }
    settings.put(L"flag", true);
    EXPECT_NE(readText(path).find("\"flag\": \"true\""), std::string::npos);
    // The default is the opposite of the stored flag, here and below, so falling back to it cannot
    // pass unnoticed.
    EXPECT_TRUE(settings.get(L"flag", false));
    settings.put(L"flag", false);
    EXPECT_FALSE(settings.get(L"flag", true));
}

// One stored value and what each typed read must make of it; where a conversion fails, the
// expected number is the default itself.
struct StoredTextCase {
    const char* json;  // the member's value as it appears in the file
    int asInt;
    float asFloat;
    int asBool;  // -1: the default
};

// The whole text has to convert: blanks around it are accepted, but "12x" is no number and "12.5"
// is no int, rather than being cut to 12. Range counts too: 99999999999 is too large for an int
// but fine as a float, and 1e999 is too large for both. Flags accept 1, 0, true and false, so "12"
// and "yes" give the default. Unquoted 42 and true behave like their quoted forms.
TEST_F(SettingsFileTest, StoredTextConvertsOrGivesDefault)
{
    // Neither default occurs as a stored value, so a default cannot be mistaken for a conversion.
    const int intDefault = -77;
    const float floatDefault = -7.5f;
    const StoredTextCase cases[] = {
        {"\"12\"", 12, 12.0f, -1},
        {"\" 12 \"", 12, 12.0f, -1},
        {"\"+5\"", 5, 5.0f, -1},
        {"\"12.5\"", intDefault, 12.5f, -1},
        {"\"12x\"", intDefault, floatDefault, -1},
        {"\"99999999999\"", intDefault, 99999999999.0f, -1},
        {"\"1e3\"", intDefault, 1000.0f, -1},
        {"\"1e999\"", intDefault, floatDefault, -1},
        {"\"1\"", 1, 1.0f, 1},
        {"\"0\"", 0, 0.0f, 0},
        {"\"true\"", intDefault, floatDefault, 1},
        {"\" false \"", intDefault, floatDefault, 0},
        {"\"yes\"", intDefault, floatDefault, -1},
        {"\"\"", intDefault, floatDefault, -1},
        {"42", 42, 42.0f, -1},
        {"true", intDefault, floatDefault, 1},
        {"null", intDefault, floatDefault, -1},
        {"{\"x\": \"1\"}", intDefault, floatDefault, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        writeText(path, std::string("{\"v\": ") + c.json + "}");
        EXPECT_EQ(settings.get(L"v", intDefault), c.asInt);
        EXPECT_EQ(settings.get(L"v", floatDefault), c.asFloat);
        // Both defaults are tried, because with a single one a wrongly converted value could
        // happen to equal it.
        if (c.asBool < 0) {
            EXPECT_TRUE(settings.get(L"v", true));
            EXPECT_FALSE(settings.get(L"v", false));
        } else {
            // The default passed in is the opposite of the expected flag: for asBool 1 it is false
            // and the read must give true.
            EXPECT_EQ(settings.get(L"v", c.asBool == 0), c.asBool == 1);
        }
    }
}

// A node with children counts as present for a text read and yields its own text, which is empty.
// The default is kept for keys that do not exist, unlike numeric reads, where such a node gives
// the default.
TEST_F(SettingsFileTest, TextReadOfNodeWithChildrenGivesItsEmptyValue)
{
    writeText(path, "{\"snake\": {\"highScore\": []}}");
    EXPECT_EQ(settings.get(L"snake", L"default"), L"");
    EXPECT_EQ(settings.get(L"missing", L"default"), L"default");
}

// Stores a realistic mixture of arrays, objects and plain values in one document and reads it back
// through another object.
TEST_F(SettingsFileTest, KeysInUseRoundTrip)
{
    // An array of objects whose members differ: the second one has no alias and must come back
    // without one.
    ptree folders;
    ptree folder;
    folder.put("path", "/home/u/My Presets");
    folder.put("alias", "Mine");
    folders.push_back({"", folder});
    ptree plain;
    plain.put("path", "/tmp/other");
    folders.push_back({"", plain});
    ptree favorites = textArray({"/a/b.preset", "/c/d.preset"});
    ptree defaults;
    defaults.put("file", "/a/b.preset");

    settings.putChild(L"preset_folders", folders);
    settings.putChild(L"preset_favorites", favorites);
    settings.putChild(L"preset_defaults", defaults);
    settings.put(L"browser_layout", L"list");
    settings.put(L"layout", L"grid");
    settings.put(L"lastFileType", L"bank");
    settings.put(L"editor_width", 900.0f);
    settings.put(L"spectrumViewMode", 2);
    settings.put(L"showTooltips", false);
    ptree scores;
    for (auto [name, score] : {std::pair{"ann", "30"}, {"bob", "20"}, {"cy", "10"}}) {
        ptree entry;
        entry.put("name", name);
        entry.put("score", score);
        scores.push_back({"", entry});
    }
    // The parent "snake" does not exist yet, so putChild has to create it on the way to
    // "highScore".
    settings.putChild(L"snake.highScore", scores);

    // A second object on the same file, so the values below have to come from the disk and not
    // from anything the first one holds. Each default differs from the stored value.
    SettingsFile other(L"prefs", temp.folder());
    EXPECT_EQ(other.getChild(L"preset_folders", ptree()), folders);
    EXPECT_EQ(other.getChild(L"preset_favorites", ptree()), favorites);
    // A subtree stored in one piece can also be read member by member through a dotted key.
    EXPECT_EQ(other.get(L"preset_defaults.file", L""), L"/a/b.preset");
    EXPECT_EQ(other.get(L"browser_layout", L"grid"), L"list");
    EXPECT_EQ(other.get(L"layout", L"list"), L"grid");
    EXPECT_EQ(other.get(L"lastFileType", L""), L"bank");
    EXPECT_EQ(other.get(L"editor_width", 0.0f), 900.0f);
    EXPECT_EQ(other.get(L"spectrumViewMode", -1), 2);
    EXPECT_FALSE(other.get(L"showTooltips", true));
    EXPECT_EQ(other.getChild(L"snake.highScore", ptree()), scores);

    const std::string text = readText(path);
    // The closing "]," also shows that the array kept its place ahead of later members.
    EXPECT_NE(text.find("    \"preset_favorites\": [\n        \"\\/a\\/b.preset\",\n        \"\\/c\\/d.preset\"\n    ],\n"),
              std::string::npos)
        << text;
}

// A write changes one value and carries the rest along: "y" and the array survive, "a" keeps its
// place between "b" and "c", and the new "d" goes to the end.
TEST_F(SettingsFileTest, WriteKeepsOtherMembersAndOrder)
{
    writeText(path, "{\"b\": \"1\", \"a\": {\"x\": \"2\", \"y\": \"3\"}, \"c\": [\"4\"]}");
    settings.put(L"a.x", 20);
    settings.put(L"d.e", L"new");
    EXPECT_EQ(readText(path), "{\n"
                              "    \"b\": \"1\",\n"
                              "    \"a\": {\n"
                              "        \"x\": \"20\",\n"
                              "        \"y\": \"3\"\n"
                              "    },\n"
                              "    \"c\": [\n"
                              "        \"4\"\n"
                              "    ],\n"
                              "    \"d\": {\n"
                              "        \"e\": \"new\"\n"
                              "    }\n"
                              "}\n");
}

// An empty tree has neither children nor text, and the tree cannot tell an empty object from an
// empty string, so the file gets "". The old members 1 and 3 disappear instead of being merged.
TEST_F(SettingsFileTest, PutChildReplacesWholeSubtreeAndEmptyTreeIsEmptyString)
{
    writeText(path, "{\"bindings\": {\"1\": \"2\", \"3\": \"4\"}, \"keep\": \"k\"}");
    settings.putChild(L"bindings", ptree());
    EXPECT_EQ(readText(path), "{\n    \"bindings\": \"\",\n    \"keep\": \"k\"\n}\n");
    // The key exists, although its value is empty, so the default array must not be returned.
    const ptree read = settings.getChild(L"bindings", textArray({"not this"}));
    EXPECT_TRUE(read.empty());
    EXPECT_EQ(read.data(), "");
}

// The two elements are children with empty names. Once the named "k" joins them the node no longer
// qualifies as an array, so it is written as an object with two members named "".
TEST_F(SettingsFileTest, TopLevelArrayIsWrittenBackAsObject)
{
    writeText(path, "[\"1\", \"2\"]");
    settings.put(L"k", 3);
    EXPECT_EQ(readText(path), "{\n    \"\": \"1\",\n    \"\": \"2\",\n    \"k\": \"3\"\n}\n");
}

// Covers an empty file, broken syntax, bytes that are not UTF-8 and text after a complete
// document. A read merely falls back to the default; the following put moves the old content to
// ".bad" and starts a new document.
TEST_F(SettingsFileTest, UnparsableFileIsKeptAsideAndLogged)
{
    const char* bad[] = {"", "{ not json", "{\"a\": \"\xff\xfe\"}", "{\"a\": \"1\"} trailing"};
    for (const char* content : bad) {
        SCOPED_TRACE(content);
        WarningCapture warnings;
        writeText(path, content);
        EXPECT_EQ(settings.get(L"a", 5), 5);
        settings.put(L"new", 1);
        EXPECT_EQ(readText(path), "{\n    \"new\": \"1\"\n}\n");
        // Each round expects its own content here, so a later bad file replaces the one kept
        // before.
        EXPECT_EQ(readText(path + ".bad"), content);
        const auto logged = warnings.take();
        // Has to be an assertion that ends the test, since back() on an empty vector is undefined.
        ASSERT_FALSE(logged.empty());
        EXPECT_NE(logged.back().find(L"prefs.conf.bad"), std::wstring::npos);
    }
}

TEST_F(SettingsFileTest, HostileContentFallsBackWithoutCrashing)
{
    // Nesting this deep could exhaust the stack of a recursive parser, so it has to be refused
    // before that happens. The second text exceeds the size limit by the nine characters around
    // its filler.
    const std::string deep(100000, '[');
    const std::string huge = "{\"a\": \"" + std::string(maxSettingsFileBytes, 'x') + "\"}";
    // The third content puts the deep nesting below the very key that is read.
    for (const std::string& content : {deep, huge, std::string("{\"a\": ") + deep}) {
        writeText(path, content);
        EXPECT_EQ(settings.get(L"a", L"d"), L"d");
        EXPECT_TRUE(settings.getChild(L"a", ptree()).empty());
        settings.put(L"b", 2);
        EXPECT_EQ(settings.get(L"b", 0), 2);
    }
}

// The object is the first level and each loop adds one less than the limit, so the depth is
// exactly the limit. With a limit of 4 the document would be {"a": [[["v"]]]}.
TEST_F(SettingsFileTest, NestingJustWithinLimitStillReads)
{
    std::string doc = "{\"a\": ";
    for (int i = 1; i < maxSettingsNesting; ++i)
        doc += "[";
    doc += "\"v\"";
    for (int i = 1; i < maxSettingsNesting; ++i)
        doc += "]";
    doc += "}";
    writeText(path, doc);
    EXPECT_FALSE(settings.getChild(L"a", ptree()).empty());
}

// A JSON value is either text or a container. Putting a child below "x", or below a root that is a
// string, gives a node with both, which the writer rejects with an exception. That must happen
// before the old file is touched.
TEST_F(SettingsFileTest, UnrepresentableTreeRaisesAndKeepsOldFile)
{
    for (const char* content : {"{\"snake\": \"x\"}", "\"just a string\""}) {
        SCOPED_TRACE(content);
        writeText(path, content);
        EXPECT_THROW(settings.put(L"snake.highScore", 1), boost::property_tree::json_parser_error);
        EXPECT_EQ(readText(path), content);
    }
}

TEST_F(SettingsFileTest, UnreadableExistingFileIsNeverReplaced)
{
    // A folder in the file's place exists but cannot be read. If it were taken for a missing file,
    // the put would try to replace it.
    boost::filesystem::create_directory(path);
    WarningCapture warnings;
    EXPECT_EQ(settings.get(L"a", 3), 3);
    EXPECT_NO_THROW(settings.put(L"a", 4));
    EXPECT_TRUE(boost::filesystem::is_directory(path));
    // The read and the write together log a single warning.
    EXPECT_EQ(warnings.take().size(), 1u);
}

// Opening a FIFO for reading normally waits until somebody opens it for writing, so a plain open
// would hang here. The put must not swap the FIFO for a regular file either.
TEST_F(SettingsFileTest, FifoAtPathDoesNotBlock)
{
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(settings.get(L"a", 3), 3);
    settings.put(L"a", 4);
    EXPECT_EQ(boost::filesystem::status(path).type(), boost::filesystem::fifo_file);
}

TEST_F(SettingsFileTest, ADocumentLargerThanTheLimitIsRefusedUnreadAndKeptAside)
{
    // A valid document of 4 MB: parsing it on every read made each new instance slow.
    const std::string document = "{\"a\": \"7\", \"pad\": \"" + std::string(4000000, 'x') + "\"}";
    writeText(path, document);
    WarningCapture warnings;
    EXPECT_EQ(settings.get(L"a", 3), 3);
    EXPECT_EQ(settings.get(L"a", 3), 3);
    // Two reads but one message: the comparison covers the whole list, so repeating the warning
    // would fail it.
    EXPECT_EQ(warnings.take(), std::vector<std::wstring>{L"Settings file '" + fromUtf8(path)
                                                         + L"' is larger than 1048576 bytes; using defaults"});
    // Nothing the user had is lost: a write keeps it aside.
    settings.put(L"b", 1);
    EXPECT_EQ(settings.get(L"b", 0), 1);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts of 4 MB on a mismatch.
    EXPECT_TRUE(readText(path + ".bad") == document);
}

TEST(SettingsFileRead, OnlyAWholeRegularFileWithinTheLimitIsRead)
{
    TempFolder temp;
    const std::string path = temp.file("prefs.conf");
    // The make step gets the path as an argument and captures nothing, which is what lets a lambda
    // convert to a plain function pointer.
    struct Case
    {
        const char* name;
        void (*make)(const std::string& path);
        SettingsRead result;
        int error;
        std::size_t bytes;
    };
    // The limit itself is still accepted and one more byte is not. The FIFO and the device report
    // EISDIR just as the folder does, so that code means "not a regular file" here. The last link
    // has a relative target, which resolves to the link itself and gives ELOOP.
    const Case cases[] = {
        {"missing", [](const std::string&) {}, SettingsRead::Missing, ENOENT, 0},
        {"empty", [](const std::string& p) { writeText(p, ""); }, SettingsRead::Read, 0, 0},
        {"at the limit", [](const std::string& p) { writeText(p, std::string(maxSettingsFileBytes, ' ')); },
         SettingsRead::Read, 0, maxSettingsFileBytes},
        {"a byte over", [](const std::string& p) { writeText(p, std::string(maxSettingsFileBytes + 1, ' ')); },
         SettingsRead::TooLarge, EFBIG, 0},
        {"4 MB", [](const std::string& p) { writeText(p, std::string(4000000, ' ')); }, SettingsRead::TooLarge, EFBIG,
         0},
        {"folder", [](const std::string& p) { boost::filesystem::create_directory(p); }, SettingsRead::Unreadable,
         EISDIR, 0},
        {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, SettingsRead::Unreadable,
         EISDIR, 0},
        {"link to /dev/zero", [](const std::string& p) { boost::filesystem::create_symlink("/dev/zero", p); },
         SettingsRead::Unreadable, EISDIR, 0},
        {"link to itself", [](const std::string& p) { boost::filesystem::create_symlink("prefs.conf", p); },
         SettingsRead::Unreadable, ELOOP, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears whatever the previous case made, be it file, folder or FIFO. A symbolic link is
        // removed itself, so its target stays untouched.
        boost::filesystem::remove_all(path);
        c.make(path);
        // Starts with text in it, so a size of 0 afterwards proves that the reader emptied it.
        std::string bytes = "left from before";
        int error = 0;
        EXPECT_EQ(readSettingsBytes(path, bytes, error), c.result);
        EXPECT_EQ(error, c.error);
        // Refused files are not read at all, not even up to the limit.
        EXPECT_EQ(bytes.size(), c.bytes);
    }
}

// A write that cannot reach its folder is logged, not thrown, in contrast to a tree that JSON
// cannot express. The folder is not created on the way.
TEST_F(SettingsFileTest, MissingFolderWritesNothingAndRaisesNothing)
{
    SettingsFile nowhere(L"prefs", temp.file("absent") + "/");
    WarningCapture warnings;
    EXPECT_NO_THROW(nowhere.put(L"a", 1));
    EXPECT_EQ(nowhere.get(L"a", 9), 9);
    EXPECT_FALSE(boost::filesystem::exists(temp.file("absent")));
    EXPECT_EQ(warnings.take().size(), 1u);
}

TEST_F(SettingsFileTest, TemporaryFilesFromCrashedWritersAreIgnoredThenCleaned)
{
    settings.put(L"a", 1);
    // Both names follow the pattern of a writer's temporary file, and they differ in age: one is
    // set back by an hour, the other has just been made.
    const std::string stale = path + ".tmp.AbC123";
    const std::string fresh = path + ".tmp.XyZ789";
    writeText(stale, "{\"a\": \"2\"");
    writeText(fresh, "{\"a\": \"3\"}");
    const utimbuf longAgo{std::time(nullptr) - 3600, std::time(nullptr) - 3600};
    ASSERT_EQ(::utime(stale.c_str(), &longAgo), 0);

    // Yields 1, neither the 2 nor the 3 of the leftovers. The cleaning is left to the next put.
    EXPECT_EQ(settings.get(L"a", 0), 1);
    settings.put(L"b", 2);
    EXPECT_FALSE(boost::filesystem::exists(stale));
    // A recent one may belong to a writer in another process that is still running.
    EXPECT_TRUE(boost::filesystem::exists(fresh));
    EXPECT_EQ(settings.get(L"a", 0), 1);
    EXPECT_EQ(settings.get(L"b", 0), 2);
}

TEST_F(SettingsFileTest, ConcurrentWritersKeepEveryKeyAndReadersNeverSeeAPartialFile)
{
    // Stored before the threads start, so the reader can never rightly miss it: a -1 would mean an
    // absent or half-written file.
    settings.put(L"stable", 42);
    std::atomic<bool> done{false};
    std::atomic<int> badReads{0};
    std::thread reader([&] {
        SettingsFile mine(L"prefs", temp.folder());
        while (!done)
            if (mine.get(L"stable", -1) != 42)
                ++badReads;
    });
    constexpr int writes = 40;
    // Each put has to read the whole document, change one key and write it all back. Unless the
    // writers exclude each other across objects, one could put back an old value of the other's
    // key.
    auto writer = [&](const wchar_t* key) {
        SettingsFile mine(L"prefs", temp.folder());
        for (int i = 1; i <= writes; ++i)
            mine.put(key, i);
    };
    std::thread first(writer, L"first");
    std::thread second(writer, L"second");
    first.join();
    second.join();
    // Set after both writers have ended, so the reader runs alongside all of their writes.
    done = true;
    reader.join();

    EXPECT_EQ(badReads.load(), 0);
    // The final values show whether an update was lost at the end; an earlier loss would be
    // covered by the next put of the same key.
    EXPECT_EQ(settings.get(L"first", 0), writes);
    EXPECT_EQ(settings.get(L"second", 0), writes);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"prefs.conf"});
}

TEST(SettingsFileWatch, ChangeOfTheFileEmitsOnChangedUntilDestroyed)
{
    TempFolder temp;
    // Must be in place before the settings object asks for its watch, and must outlive it, hence
    // the inner block.
    FakeWatches watches;
    int changes = 0;
    const SettingsFile* seen = nullptr;
    {
        SettingsFile settings(L"prefs", temp.folder());
        settings.onChanged.connect([&](SettingsFile& file) {
            ++changes;
            seen = &file;
        });
        EXPECT_EQ(watches.count(), 1);
        watches.fire(temp.file("prefs.conf"));
        // A change to a neighbouring file must not count, so the total stays at 1.
        watches.fire(temp.file("other.conf"));
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(seen, &settings);
    }
    // Destroying the settings object has to release its watch as well.
    EXPECT_EQ(watches.count(), 0);
}

TEST(SettingsFileWatch, GlobalSettingsAreANewObjectEveryTime)
{
    const auto a = getGlobalSettings();
    const auto b = getGlobalSettings();
    // Callers share the file but not the object, so a handler connected to one is not attached to
    // the other.
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->getPath(), b->getPath());
    EXPECT_EQ(boost::filesystem::path(a->getPath()).filename().string(), "global.conf");
}

// Any JSON value may stand at the top, even an array or a bare string, with blanks around it. A
// second document, an unpaired surrogate and empty text are refused.
TEST(SettingsParser, AcceptsOnlyWholeDocuments)
{
    const std::pair<const char*, bool> cases[] = {
        {"{}", true},           {" {\"a\": [1, true, null, \"\\ud83c\\udfb9\"]} \n", true},
        {"[]", true},           {"\"s\"", true},
        {"{", false},           {"{} {}", false},
        {"{\"a\": \"\\ud800\"}", false}, {"", false},
    };
    for (const auto& [text, ok] : cases) {
        ptree tree;
        EXPECT_EQ(parseSettingsDocument(text, tree), ok) << text;
    }
    ptree tree;
    ASSERT_TRUE(parseSettingsDocument("{\"k\": \"\\ud83c\\udfb9\", \"n\": 1.5e3}", tree));
    // The surrogate pair d83c and dfb9 combines to U+1F3B9, which takes four bytes in UTF-8.
    EXPECT_EQ(tree.get<std::string>("k"), "\xf0\x9f\x8e\xb9");
    // Numbers keep their spelling from the file: 1.5e3 is not turned into 1500.
    EXPECT_EQ(tree.get<std::string>("n"), "1.5e3");
}

} // namespace
} // namespace corvid
