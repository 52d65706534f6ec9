/*
 * Opens, scans and lists bank archives that BankWriter builds in a scratch folder, and compares
 * what Bank reports with literal expectations. The fixture makes the banks folder first, then a
 * test writes archives into it and hands their paths to Bank, Bank::open or scanBanks. Tests that
 * care about logging put a WarningCapture in place before the call and collect its messages
 * through takeWarnings, with the number they expect.
 */
#include "engine/presets/Bank.h"

#include "engine/platform/TextConversions.h"

#include "presets/PresetTestSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <stdexcept>

namespace corvid::test {
namespace {

class BankTest : public ::testing::Test
{
protected:
    std::string banks() const { return folder / "banks"; }
    std::string bank(const std::string& name) const { return banks() + "/" + name; }
    // BankWriter writes through a plain ofstream, which creates no folders, so this one must exist
    // before a test body runs.
    void SetUp() override { boost::filesystem::create_directories(banks()); }

    ScratchFolder folder;
};

TEST_F(BankTest, IdentifierNameAndAuthorComeFromIndexOrTheFileStem)
{
    struct Case
    {
        const char* index; // null: no index.json
        const wchar_t* id;
        const wchar_t* name;
        const wchar_t* author;
    };
    // An empty id or name counts as absent, so the third row falls back to the file stem just as
    // the first does. A given id replaces the stem but still gets the extension: drums-01 becomes
    // drums-01.bank.
    const Case cases[] = {
        {nullptr, L"Drums.bank", L"Drums", L""},
        {R"({"id":"drums-01","name":"Drum Kit","author":"Ann"})", L"drums-01.bank", L"Drum Kit", L"Ann"},
        {R"({"id":"","name":""})", L"Drums.bank", L"Drums", L""},
        {R"({"name":"Cr\u00e8me"})", L"Drums.bank", L"Cr\u00e8me", L""},
    };
    for (const Case& c : cases) {
        BankWriter writer;
        if (c.index)
            writer.file("index.json", c.index);
        // Every row reuses this path. The writer truncates, so nothing of the previous row's
        // archive is left in it.
        writer.write(bank("Drums.bank"));
        Bank b(bank("Drums.bank"));
        EXPECT_EQ(b.getId(), c.id);
        EXPECT_EQ(b.getName(), c.name);
        EXPECT_EQ(b.getAuthor(), c.author);
    }
}

TEST_F(BankTest, BrokenIndexIsLoggedOnceAndTheStemServes)
{
    struct Case
    {
        std::string index;
        const wchar_t* prefix;
    };
    // Three ways to fail: a syntax error, well-formed JSON nested 300 deep, and an index one byte
    // over the limit. The expected prefix tells them apart, since only the syntax error is
    // reported as a boost::exception.
    const Case cases[] = {
        {"{not json", L"boost::exception when reading index.json in bank \""},
        {std::string(300, '[') + std::string(300, ']'), L"std::exception when reading index.json in bank \""},
        {std::string(Bank::maxIndexBytes + 1, ' '), L"std::exception when reading index.json in bank \""},
    };
    for (const Case& c : cases) {
        BankWriter().file("index.json", c.index).write(bank("Pads.bank"));
        // Has to stand before the Bank is constructed, so that a warning is caught whichever of
        // the calls below reads the index.
        testsupport::WarningCapture log;
        Bank b(bank("Pads.bank"));
        EXPECT_EQ(b.getName(), L"Pads");
        EXPECT_EQ(b.getId(), L"Pads.bank");
        const auto warnings = takeWarnings(log, 1);
        // An assertion that ends the test, because the next line reads element 0.
        ASSERT_EQ(warnings.size(), 1u);
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // "begins with the prefix".
        EXPECT_EQ(warnings[0].rfind(c.prefix, 0), 0u) << std::string(warnings[0].begin(), warnings[0].end());
    }
}

TEST_F(BankTest, ScanKeepsValidBankFilesAndWarnsOfInvalidOnes)
{
    // Of the four candidates only a.bank is kept. The upper-case extension and the folder named
    // d.bank are passed over in silence, and c.bank alone accounts for the single warning.
    BankWriter().file("index.json", "{}").write(bank("a.bank"));
    BankWriter().write(bank("b.BANK"));
    writeBytes(bank("c.bank"), "garbage");
    boost::filesystem::create_directories(bank("d.bank"));
    testsupport::WarningCapture log;
    auto found = scanBanks(banks());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].getId(), L"a.bank");
    const auto warnings = takeWarnings(log, 1);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind(L"std::exception when scanning bank \"" + fromUtf8(bank("c.bank")) + L"\"", 0), 0u);
    EXPECT_NE(warnings[0].find(L"Invalid archive format"), std::wstring::npos);
}

TEST_F(BankTest, ScanWithoutBanksFolderIsEmptyAndQuiet)
{
    testsupport::WarningCapture log;
    EXPECT_TRUE(scanBanks(folder / "none").empty());
    EXPECT_TRUE(takeWarnings(log, 0).empty());
}

TEST_F(BankTest, OpenTakesOnlyPlainBankFileNames)
{
    BankWriter().write(bank("x.bank"));
    // This archive really exists one level up, so refusing "../outside.bank" must come from the
    // name and not from a missing file.
    BankWriter().write(folder / "outside.bank");
    EXPECT_NO_THROW(Bank::open(L"x.bank", banks()));
    for (const wchar_t* name : {L"../outside.bank", L"/etc/x.bank", L"x.BANK", L".bank", L"a/x.bank", L"", L"..",
                                L"x.bank/", L"sub\\..\\x.bank"})
        EXPECT_THROW(Bank::open(name, banks()), std::runtime_error) << std::wstring(name).size();
    // The length keeps the constructor from stopping at the NUL: 6 characters, the NUL and 5 more
    // make 12. Cut at the NUL, the name would be that of the existing x.bank.
    const std::wstring withNul(L"x.bank\0.bank", 12);
    EXPECT_THROW(Bank::open(withNul, banks()), std::runtime_error);
}

TEST_F(BankTest, ListsFoldersAndFilesDirectlyBelowALocationInTableOrder)
{
    BankWriter()
        .file("index.json", "{}")
        .file("icon.png", "i")
        .folder("wtgn")
        .folder("wtgn/Bass")
        .file("wtgn/Bass/Sub 1.wtgn", "s")
        .file("wtgn/Kick.wtgn", "k")
        .file("wtgn/Bass\\Mid.wtgn", "m")
        .file("wtgn/Loose/Orphan.wtgn", "o")
        .folder("wtgn/..")
        .file("wtgn/../escape.wtgn", "e")
        .file("/abs.wtgn", "a")
        .file("wtgn//double.wtgn", "d")
        .folder("other")
        .write(bank("b.bank"));
    Bank b(bank("b.bank"));
    struct Case
    {
        Location location;
        std::vector<std::wstring> folders;
        std::vector<std::wstring> files;
    };
    // A backslash separates like a slash, so Mid.wtgn turns up in Bass. Loose has no folder entry:
    // its file can be listed, but the folder itself is not shown. Entries with "..", a leading
    // slash or a doubled one appear nowhere, and WTGN does not match wtgn.
    const Case cases[] = {
        {{}, {L"wtgn", L"other"}, {L"index.json", L"icon.png"}},
        {{L"wtgn"}, {L"Bass"}, {L"Kick.wtgn"}},
        {{L"wtgn", L"Bass"}, {}, {L"Sub 1.wtgn", L"Mid.wtgn"}},
        {{L"wtgn", L"Loose"}, {}, {L"Orphan.wtgn"}},
        {{L"WTGN"}, {}, {}},
        {{L"wtgn", L".."}, {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(b.listFolders(c.location), c.folders) << c.location.size();
        EXPECT_EQ(b.listFiles(c.location), c.files) << c.location.size();
    }
    EXPECT_TRUE(b.hasFolder(L"wtgn"));
    EXPECT_FALSE(b.hasFolder(L"wtgn/Loose"));
    EXPECT_TRUE(b.hasEntry({L"wtgn", L"Kick.wtgn"}));
    auto in = b.openFile({L"wtgn", L"Bass", L"Sub 1.wtgn"});
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->get(), 's');
    // A folder entry has no stream, so opening it yields null instead of throwing.
    EXPECT_EQ(b.openFile({L"wtgn"}), nullptr);
}

} // namespace
} // namespace corvid::test
