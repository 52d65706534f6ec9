#include "engine/presets/PresetBrowserOperations.h"

#include "engine/gfx/Image.h"
#include "engine/platform/TextConversions.h"
#include "engine/presets/Bank.h"
#include "presets/PresetTestSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace corvid::test {
namespace {

namespace fs = boost::filesystem;

// A product's operations over scratch folders: user, factory and banks.
class BrowserOperationsTest : public ::testing::Test
{
protected:
    void SetUp() override { ops = scratchOperations<GainOperations>(folder); }

    std::string user() const { return folder / "user"; }
    std::string factory() const { return folder / "factory"; }
    std::string banks() const { return folder / "banks"; }

    std::vector<std::string> treeFiles() const
    {
        std::vector<std::string> files;
        for (fs::recursive_directory_iterator it(folder.path), end; it != end; ++it)
            files.push_back(fs::relative(it->path(), folder.path).string());
        std::sort(files.begin(), files.end());
        return files;
    }

    ScratchFolder folder;
    std::shared_ptr<GainOperations> ops;
};

TEST_F(BrowserOperationsTest, TopLevelListsRootsThenBanksOfThisProductOnly)
{
    BankWriter().folder("wtgn").file("wtgn/A.wtgn", "a").write(banks() + "/Mine.bank");
    BankWriter().folder("wtcp").file("wtcp/A.wtcp", "a").write(banks() + "/Other.bank");
    BankWriter().file("wtgn/Implicit.wtgn", "a").write(banks() + "/Implicit.bank");
    const auto listing = ops->listFolder({});
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->folders, (std::vector<std::wstring>{L"user", L"factory", L"Mine.bank"}));
    EXPECT_TRUE(listing->files.empty());
}

TEST_F(BrowserOperationsTest, RootListsSubFoldersThenAcceptedFiles)
{
    fs::create_directories(user() + "/Drums");
    writeBytes(user() + "/Kick.wtgn", "k");
    writeBytes(user() + "/Loud.WTGN", "l");
    writeBytes(user() + "/notes.txt", "n");
    writeBytes(user() + "/README", "r");
    auto listing = ops->listFolder({L"user"});
    ASSERT_TRUE(listing);
    std::sort(listing->files.begin(), listing->files.end());
    EXPECT_EQ(listing->folders, std::vector<std::wstring>{L"Drums"});
    EXPECT_EQ(listing->files, (std::vector<std::wstring>{L"Kick.wtgn", L"Loud.WTGN"}));
    EXPECT_FALSE(ops->listFolder({L"nowhere"})->folders.size());
}

TEST_F(BrowserOperationsTest, LocationsNeverReachOutsideTheirRoot)
{
    writeBytes(folder / "secret.wtgn", "secret");
    writeBytes(user() + "/a/b", "inner");
    BankWriter().folder("wtgn").write(folder / "x.bank");
    const auto before = treeFiles();
    const Location refused[] = {
        {L"user", L".."},
        {L"user", L"a/b"},
        {L"user", L"..", L"..", L"x"},
        {L"user", L"..", L"secret.wtgn"},
        {L"user", L""},
        {L"user", L"."},
        {L"user", std::wstring(L"a\0b", 3)},
        {L"../x.bank"},
        {L"..", L"x.bank"},
        {L"/etc"},
    };
    for (const Location& location : refused) {
        EXPECT_FALSE(ops->getNativePath(location)) << location.size();
        EXPECT_EQ(ops->openOutputStream(location), nullptr);
        EXPECT_FALSE(ops->exists(location));
        EXPECT_TRUE(ops->createFolder(location).name.empty());
        // A bank location that names no installed bank fails like a broken bank.
        try {
            auto in = ops->openInputStream(location);
            EXPECT_TRUE(!in || !in->good());
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Invalid archive format");
        }
    }
    EXPECT_THROW(ops->listFolder({L"../x.bank"}), std::runtime_error);
    EXPECT_THROW(ops->openInputStream({L"../x.bank", L"a"}), std::runtime_error);
    EXPECT_EQ(treeFiles(), before);
}

TEST_F(BrowserOperationsTest, ReadOnlyRootsAreNeverWritten)
{
    writeBytes(factory() + "/p.wtgn", "factory preset");
    EXPECT_EQ(ops->openOutputStream({L"factory", L"p.wtgn"}), nullptr);
    EXPECT_EQ(ops->openOutputStream({L"factory", L"new.wtgn"}), nullptr);
    EXPECT_TRUE(ops->createFolder({L"factory", L"Mine"}).name.empty());
    EXPECT_EQ(readFile(factory() + "/p.wtgn"), "factory preset");
    EXPECT_FALSE(fs::exists(factory() + "/new.wtgn"));
    EXPECT_FALSE(fs::exists(factory() + "/Mine"));
}

TEST_F(BrowserOperationsTest, SavesReplaceTheFileOnlyWhenTheStreamEndsGood)
{
    writeBytes(user() + "/Kick.wtgn", "old");
    {
        auto out = ops->openOutputStream({L"user", L"Kick.wtgn"});
        ASSERT_NE(out, nullptr);
        *out << "partial";
        EXPECT_EQ(readFile(user() + "/Kick.wtgn"), "old"); // nothing visible until done
        out->setstate(std::ios::badbit);
    }
    EXPECT_EQ(readFile(user() + "/Kick.wtgn"), "old");
    {
        auto out = ops->openOutputStream({L"user", L"Deep", L"Er", L"Kick.wtgn"});
        ASSERT_NE(out, nullptr);
        *out << "new";
    }
    EXPECT_EQ(readFile(user() + "/Deep/Er/Kick.wtgn"), "new");
    EXPECT_EQ(modeOf(user() + "/Deep/Er/Kick.wtgn"), 0644u);
    // No temporary file is left behind either way.
    EXPECT_EQ(ops->listFolder({L"user"})->files, std::vector<std::wstring>{L"Kick.wtgn"});
    EXPECT_EQ(std::distance(fs::directory_iterator(user() + "/Deep/Er"), fs::directory_iterator()), 1);
}

// A save that fails says why: the stream keeps the error number of the open, write or
// rename that failed, long after errno moved on. Permissions do not stop root, so the
// failures here are made by the tree itself; a read-only folder is added when it can fail.
TEST_F(BrowserOperationsTest, FailedSavesKeepTheirErrorNumber)
{
    writeBytes(user() + "/Plain", "a file, not a folder");
    fs::create_directories(user() + "/Taken.wtgn/inside");
    struct Case
    {
        Location location;
        bool opens;
        int error;
    };
    std::vector<Case> cases = {
        {{L"user", L"Plain", L"Kick.wtgn"}, false, ENOTDIR},
        {{L"user", L"Taken.wtgn"}, true, EISDIR},
        {{L"user", L"Fine.wtgn"}, true, 0},
    };
    if (::geteuid() != 0) {
        fs::create_directories(user() + "/Locked");
        fs::permissions(user() + "/Locked", fs::owner_read | fs::owner_exe);
        cases.push_back({{L"user", L"Locked", L"Kick.wtgn"}, false, EACCES});
    }
    for (const Case& c : cases) {
        auto out = ops->openOutputStream(c.location);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->good(), c.opens) << toUtf8(c.location.back());
        *out << "bytes";
        errno = EINTR; // stale, as by the time a caller reports
        EXPECT_EQ(finishOutputStream(*out), c.error == 0) << toUtf8(c.location.back());
        EXPECT_EQ(outputStreamError(*out), c.error) << toUtf8(c.location.back());
        EXPECT_EQ(out->good(), c.error == 0);
    }
    EXPECT_EQ(readFile(user() + "/Fine.wtgn"), "bytes");
    EXPECT_TRUE(fs::is_directory(user() + "/Taken.wtgn/inside"));
    EXPECT_EQ(ops->listFolder({L"user"})->files, std::vector<std::wstring>{L"Fine.wtgn"});
    if (::geteuid() != 0)
        fs::permissions(user() + "/Locked", fs::owner_all);
}

TEST_F(BrowserOperationsTest, FolderInformationFollowsItsRoot)
{
    fs::create_directories(factory() + "/Drums");
    fs::create_directories(user() + "/Drums");
    EXPECT_TRUE(ops->readFolderInfo({L"factory", L"Drums"})->readOnly);
    EXPECT_FALSE(ops->readFolderInfo({L"user", L"Drums"})->readOnly);
    EXPECT_EQ(ops->readFolderInfo({L"user"})->name, L"User");
    EXPECT_EQ(std::wstring(ops->readFolderInfo({L"user"})->iconName), L"icons/user.vec");
    EXPECT_FALSE(ops->readFolderInfo({}));
    EXPECT_FALSE(ops->readFolderInfo({L"nowhere"}));
}

TEST_F(BrowserOperationsTest, CreateFolderRefusesWhatExistsAndReportsWhatItMade)
{
    fs::create_directories(user() + "/Old");
    EXPECT_TRUE(ops->createFolder({L"user", L"Old"}).name.empty());
    const FolderInfo made = ops->createFolder({L"user", L"New"});
    EXPECT_EQ(made.name, L"New");
    EXPECT_FALSE(made.readOnly);
    EXPECT_TRUE(fs::is_directory(user() + "/New"));
}

TEST_F(BrowserOperationsTest, NewFileNodesTakeTheFileTypesExtension)
{
    WujFolderNode parent;
    parent.location = {L"user", L"Drums"};
    EXPECT_EQ(ops->makeNewFileNode(parent, L"Lead", L"").location, (Location{L"user", L"Drums", L"Lead.wtgn"}));
    EXPECT_EQ(ops->makeNewFileNode(parent, L"Lead", L".txt").location, (Location{L"user", L"Drums", L"Lead.txt"}));
    EXPECT_EQ(ops->makeNewFileNode(parent, L"Lead", L"").info.name, L"Lead");
    EXPECT_EQ(ops->makeFileNode({L"user", L"Kick.wtgn"}).info.name, L"Kick");
}

TEST_F(BrowserOperationsTest, FindLocationMapsPathsInsideRoots)
{
    struct Case
    {
        std::string path;
        std::optional<Location> location;
    };
    const Case cases[] = {
        {user() + "/Drums/Kick.wtgn", Location{L"user", L"Drums", L"Kick.wtgn"}},
        {user() + "/./Drums/../Kick.wtgn", Location{L"user", L"Kick.wtgn"}},
        {factory() + "/A.wtgn", Location{L"factory", L"A.wtgn"}},
        {user() + "/../factory/A.wtgn", Location{L"factory", L"A.wtgn"}},
        {folder / "elsewhere/A.wtgn", std::nullopt},
        {"relative/A.wtgn", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ops->findLocation(c.path), c.location) << c.path;
}

TEST_F(BrowserOperationsTest, StampsChangeWithinOneSecondAndVanishWithTheFile)
{
    writeBytes(user() + "/Kick.wtgn", "one");
    const int64_t first = ops->getStamp({L"user", L"Kick.wtgn"});
    writeBytes(user() + "/Kick.wtgn", "two!");
    const int64_t second = ops->getStamp({L"user", L"Kick.wtgn"});
    EXPECT_NE(first, 0);
    EXPECT_NE(first, second);
    fs::remove(user() + "/Kick.wtgn");
    EXPECT_EQ(ops->getStamp({L"user", L"Kick.wtgn"}), 0);
    EXPECT_EQ(ops->getStamp({L"nowhere"}), 0);
}

TEST_F(BrowserOperationsTest, AFoldersStampsAreEachEntrysOwnStamp)
{
    writeBytes(user() + "/Kick.wtgn", "k");
    fs::create_directories(user() + "/Drums");
    writeBytes(user() + "/Drums/Snare.wtgn", "s");
    writeBytes(folder / "outside.wtgn", "o");
    fs::create_directories(folder / "inner");
    writeBytes(folder / "inner/Deep.wtgn", "d");
    // A root below a root: its entry is another folder than the one of the same name.
    ops->addRoot({L"user", L"Inner"}, FolderInfo{}, folder / "inner");
    BankWriter().folder("wtgn").file("wtgn/A.wtgn", "a").write(banks() + "/Mine.bank");

    struct Case
    {
        Location folder;
        std::vector<std::wstring> names;
        std::vector<bool> present;
    };
    const Case cases[] = {
        {{L"user"}, {L"Kick.wtgn", L"Drums", L"Inner", L"Gone.wtgn"}, {true, true, true, false}},
        {{L"user"}, {L"..", L".", L"", L"Drums/Snare.wtgn", L"../outside.wtgn"}, {false, false, false, false, false}},
        {{L"user", L"Drums"}, {L"Snare.wtgn", L"Kick.wtgn"}, {true, false}},
        {{L"user", L"Inner"}, {L"Deep.wtgn"}, {true}},
        {{L"user", L".."}, {L"outside.wtgn"}, {false}},
        {{}, {L"user", L"factory", L"Mine.bank", L"Other.bank"}, {true, true, true, false}},
        {{L"Mine.bank"}, {L"A.wtgn"}, {true}},
        {{L"nowhere"}, {L"Kick.wtgn"}, {false}},
    };
    std::vector<int64_t> stamps;
    for (const Case& c : cases) {
        ops->getStamps(c.folder, c.names, stamps);
        ASSERT_EQ(stamps.size(), c.names.size());
        for (size_t i = 0; i < c.names.size(); ++i) {
            Location child = c.folder;
            child.push_back(c.names[i]);
            const std::string where = toUtf8(locationToString(child));
            EXPECT_EQ(stamps[i], ops->getStamp(child)) << where;
            EXPECT_EQ(stamps[i] != 0, c.present[i]) << where;
        }
    }
}

std::string pngOf(uint32_t pixel)
{
    const auto bytes = Image::makeFromPixels(1, 1, {pixel})->encodePng();
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(BrowserOperationsTest, BankFoldersShowTheirPresetsAndNearestPictures)
{
    const std::string top = pngOf(0xFF00FF00);
    const std::string bass = pngOf(0xFFFF0000);
    BankWriter()
        .file("index.json", R"({"name":"Mine"})")
        .file("background.png", top)
        .folder("wtgn")
        .folder("wtgn/Bass")
        .folder("wtgn/Keys")
        .file("wtgn/Bass/background.png", bass)
        .file("wtgn/Bass/Sub.wtgn", presetBytes(jsonMetadata("deep #sub", "Ann")))
        .file("wtgn/Bass/notes.txt", "n")
        .write(banks() + "/Mine.bank");

    const auto bank = ops->readFolderInfo({L"Mine.bank"});
    ASSERT_TRUE(bank);
    EXPECT_EQ(bank->name, L"Mine");
    EXPECT_TRUE(bank->readOnly);
    EXPECT_EQ(bank->sortKey.front(), bankKeyPrefix);
    EXPECT_EQ(std::wstring(bank->iconName), L"icons/bank.vec");
    ASSERT_NE(bank->background, nullptr);
    EXPECT_EQ(bank->background->pixel(0, 0), 0xFF00FF00u);
    EXPECT_EQ(bank->icon, nullptr);

    EXPECT_EQ(ops->readFolderInfo({L"Mine.bank", L"Bass"})->background->pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(ops->readFolderInfo({L"Mine.bank", L"Keys"})->background, bank->background);

    EXPECT_EQ(ops->listFolder({L"Mine.bank"})->folders, (std::vector<std::wstring>{L"Bass", L"Keys"}));
    EXPECT_EQ(ops->listFolder({L"Mine.bank", L"Bass"})->files, std::vector<std::wstring>{L"Sub.wtgn"});
    const auto info = ops->readPresetInfo({L"Mine.bank", L"Bass", L"Sub.wtgn"});
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, L"Sub");
    EXPECT_EQ(info->author, L"Ann");
    EXPECT_EQ(info->tags, std::vector<std::wstring>{L"sub"});
    auto in = ops->openInputStream({L"Mine.bank", L"Bass", L"Sub.wtgn"});
    in->seekg(0, std::ios::end);
    EXPECT_EQ(std::streamoff(in->tellg()), std::streamoff(presetBytes(jsonMetadata("deep #sub", "Ann")).size()));
    EXPECT_EQ(ops->openInputStream({L"Mine.bank", L"Bass"}), nullptr);

    // Nothing inside a bank is ever written.
    EXPECT_EQ(ops->openOutputStream({L"Mine.bank", L"Bass", L"New.wtgn"}), nullptr);
    EXPECT_TRUE(ops->createFolder({L"Mine.bank", L"New"}).name.empty());
    EXPECT_FALSE(ops->getNativePath({L"Mine.bank", L"Bass"}));

    // A reinstalled bank shows its new contents and picture.
    const int64_t before = ops->getStamp({L"Mine.bank", L"Bass"});
    BankWriter()
        .file("background.png", pngOf(0xFF0000FF))
        .folder("wtgn")
        .folder("wtgn/Leads")
        .write(folder / "replacement.bank");
    fs::rename(folder / "replacement.bank", banks() + "/Mine.bank");
    EXPECT_NE(ops->getStamp({L"Mine.bank"}), before);
    EXPECT_EQ(ops->listFolder({L"Mine.bank"})->folders, std::vector<std::wstring>{L"Leads"});
    EXPECT_EQ(ops->readFolderInfo({L"Mine.bank"})->background->pixel(0, 0), 0xFF0000FFu);
}

TEST_F(BrowserOperationsTest, MetadataIsReadOnlyInBrowserModeOne)
{
    writeBytes(user() + "/Meta.wtgn", presetBytes(jsonMetadata("warm #pad #ab#cd", "Bo")));
    writeBytes(user() + "/Plain.wtgn", presetBytes("just words #lead"));
    writeBytes(user() + "/Old.wtgn", presetBytes("older #keys", 1));
    writeBytes(user() + "/Empty.wtgn", "");
    writeBytes(user() + "/Cut.wtgn", presetBytes(jsonMetadata("cut", "x")).substr(0, 20));
    std::string huge = presetBytes("x");
    huge.replace(12, 4, std::string("ÿÿÿ", 4));
    writeBytes(user() + "/Huge.wtgn", huge);
    writeBytes(user() + "/Deep.wtgn", presetBytes(std::string(1, '\0') + std::string(100000, '[')));
    struct Case
    {
        const wchar_t* file;
        const wchar_t* description;
        const wchar_t* author;
        std::vector<std::wstring> tags;
    };
    const Case cases[] = {
        {L"Meta.wtgn", L"warm #pad #ab#cd", L"Bo", {L"pad"}},
        {L"Plain.wtgn", L"just words #lead", L"", {L"lead"}},
        {L"Old.wtgn", L"older #keys", L"", {L"keys"}},
        {L"Empty.wtgn", L"", L"", {}},
        {L"Cut.wtgn", L"", L"", {}},
        {L"Huge.wtgn", L"", L"", {}},
        {L"Deep.wtgn", L"", L"", {}},
    };
    auto modeZero = std::make_shared<PresetBrowserOperations>(0, L"wtgn", banks());
    modeZero->setUserFolder(user());
    for (const Case& c : cases) {
        const auto info = ops->readPresetInfo({L"user", c.file});
        ASSERT_TRUE(info);
        EXPECT_FALSE(info->unreadable);
        EXPECT_EQ(info->description, c.description) << c.file;
        EXPECT_EQ(info->author, c.author) << c.file;
        EXPECT_EQ(info->tags, c.tags) << c.file;
        const auto plain = modeZero->readPresetInfo({L"user", c.file});
        EXPECT_TRUE(plain->description.empty() && plain->author.empty() && plain->tags.empty());
    }
    EXPECT_TRUE(ops->readPresetInfo({L"user", L"Missing.wtgn"})->unreadable);
}

TEST_F(BrowserOperationsTest, FifoNamedLikeAPresetDoesNotBlockTheReader)
{
    ASSERT_EQ(::mkfifo((user() + "/Pipe.wtgn").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((banks() + "/Pipe.bank").c_str(), 0600), 0);
    const auto info = ops->readPresetInfo({L"user", L"Pipe.wtgn"});
    EXPECT_TRUE(info->unreadable);
    EXPECT_TRUE(ops->listFolder({L"user"})->files.empty());
    EXPECT_EQ(ops->listFolder({})->folders.size(), 2u);
    EXPECT_THROW(ops->listFolder({L"Pipe.bank"}), std::runtime_error);
}

TEST(PlainEntryName, TrimsAndRefusesNamesThatAreNotOneComponent)
{
    struct Case
    {
        std::wstring typed;
        std::optional<std::wstring> name;
    };
    const Case cases[] = {
        {L"New Folder", L"New Folder"},
        {L"  Pads\t", L"Pads"},
        {L"a.b", L"a.b"},
        {L"\u00e9t\u00e9", L"\u00e9t\u00e9"},
        {L"", std::nullopt},
        {L"   ", std::nullopt},
        {L"a/b", std::nullopt},
        {L"/", std::nullopt},
        {L".", std::nullopt},
        {L" .. ", std::nullopt},
        {std::wstring(L"a\0b", 3), std::nullopt},
        {L"a\nb", std::nullopt},
        {L"a\x1b[1mb", std::nullopt},
        {L"a\x7f", std::nullopt},
        {std::wstring{L'a', wchar_t(0x85), L'b'}, std::nullopt},
        {std::wstring(1, static_cast<wchar_t>(0xD800)), std::nullopt},
        {std::wstring(255, L'x'), std::wstring(255, L'x')},
        {std::wstring(256, L'x'), std::nullopt},
        // Bytes count, not characters: 127 two-byte letters fit, 128 do not.
        {std::wstring(127, L'\u00e9'), std::wstring(127, L'\u00e9')},
        {std::wstring(128, L'\u00e9'), std::nullopt},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(plainEntryName(cases[i].typed), cases[i].name) << "case " << i;
}

TEST(PresetName, TypedNamesThatCouldLeaveTheFolderOrHideAreRefused)
{
    struct Case
    {
        std::wstring typed;
        bool valid;
    };
    const Case cases[] = {
        {L"Warm Pad", true},
        {L"Pad ", true}, // kept as typed: trailing spaces stay
        {L"a.b", true},
        {L"\u00e9t\u00e9", true},
        {L"", false},
        {L".", false},
        {L"..", false},
        {L"../x", false},
        {L"a/b", false},
        {L"/", false},
        {L"a\\b", false},
        {L".hidden", false},
        {std::wstring(L"a\0b", 3), false},
        {L"a\tb", false},
        {L"a\x7f", false},
        {std::wstring(1, static_cast<wchar_t>(0xD800)), false},
        {std::wstring(200, L'x'), true},
        {std::wstring(201, L'x'), false},
        // Bytes count: 100 two-byte letters fit, 101 do not.
        {std::wstring(100, L'\u00e9'), true},
        {std::wstring(101, L'\u00e9'), false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(isValidPresetName(cases[i].typed), cases[i].valid) << "case " << i;
}

} // namespace
} // namespace corvid::test
