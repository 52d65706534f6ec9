/*
 * Checks how folder paths are joined, derived and chosen from environment variables, the user
 * database and the running binary. Most tests loop over a table of inputs, holding the variables
 * at set values while the code under test reads them. buildPaths() is used where each case needs a
 * fresh answer, because getPaths() keeps one record for the whole process. The last test works on
 * real folders and their permissions.
 */
#include "engine/platform/Paths.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <optional>
#include <pwd.h>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

namespace corvid {
namespace {

using test::ScopedEnvironment;

// An empty side adds no separator: "" with "y" stays the relative "y" and does not become "/y". A
// slash already on either side is not doubled.
TEST(Paths, JoinInsertsOneSeparator)
{
    struct Case {
        const char* a;
        const char* b;
        const char* expected;
    };
    const Case cases[] = {
        {"/x", "y", "/x/y"}, {"/x/", "y", "/x/y"}, {"/x", "/y", "/x/y"}, {"", "y", "y"},
        {"/x", "", "/x"},    {"", "", ""},          {"/x/", "", "/x/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(joinPaths(c.a, c.b), c.expected) << c.a << " + " << c.b;
}

TEST(Paths, DerivedFoldersHaveNoDoubledSeparator)
{
    EXPECT_EQ(getBanksFolder("/data/Corvid/"), "/data/Corvid/banks");
}

// The factory folder is keyed by the product id and lies under the support folder, while the user
// folder is keyed by the product name. The scheme only changes the capitals of the last part,
// which matters on a case-sensitive file system.
TEST(Paths, PresetFoldersFollowTheProductsScheme)
{
    // The first path ends in a slash and the second does not, so both forms go through the joining
    // code.
    const Paths paths{"/data/Corvid/", "/data/Corvid/User Presets", ""};
    struct Case {
        std::wstring id;
        std::wstring name;
        PresetFolderScheme scheme;
        std::string factory;
        std::string user;
    };
    // Wide names must become UTF-8: U+00C5 turns into the bytes C3 85. The literal is split before
    // the "b" because b is a hex digit and would otherwise be read as part of the escape.
    const Case cases[] = {
        {L"wtgn", L"Gain", PresetFolderScheme::standard, "/data/Corvid/presets/wtgn/Factory Presets",
         "/data/Corvid/User Presets/Gain/User Presets"},
        {L"\u00c5b", L"\u00c5", PresetFolderScheme::standard, "/data/Corvid/presets/\xc3\x85" "b/Factory Presets",
         "/data/Corvid/User Presets/\xc3\x85/User Presets"},
        {L"VnDl", L"Vandrel", PresetFolderScheme::flagship, "/data/Corvid/presets/VnDl/FACTORY Presets",
         "/data/Corvid/User Presets/Vandrel/USER Presets"},
    };
    for (const auto& c : cases) {
        const PresetFolders folders = getPresetFolders(paths, c.id, c.name, c.scheme);
        EXPECT_EQ(folders.factory, c.factory);
        EXPECT_EQ(folders.user, c.user);
    }
}

TEST(Paths, SupportFolderComesFromTheEnvironment)
{
    const std::string account = getUserHomeFolder();
    // An account whose home is "/" already ends in the separator, so adding another would give a
    // doubled slash.
    const std::string accountSupport = account + (account == "/" ? "" : "/") + ".local/share/Corvid/";
    struct Case {
        // An absent value leaves the variable unset, whereas "" sets it to an empty string. The
        // last row shows that empty is ignored just like a relative path.
        std::optional<std::string> supportDir;
        std::optional<std::string> dataHome;
        std::optional<std::string> home;
        std::vector<std::string> expected; // the candidates in order; the first is the folder
    };
    // Candidates run from the explicit data folder, through HOME, to the account's home. Equal
    // ones are merged: when HOME is the account's home and the data folder lies below it, all
    // three sources give the same path and one entry remains.
    const Case cases[] = {
        // An explicit support folder is the only one.
        {"/scratch/support", "/data", "/h", {"/scratch/support/"}},
        {"/scratch/support/", std::nullopt, std::nullopt, {"/scratch/support/"}},
        {std::nullopt, "/data", "/h", {"/data/Corvid/", "/h/.local/share/Corvid/", accountSupport}},
        {std::nullopt, "/data/", std::nullopt, {"/data/Corvid/", accountSupport}},
        // A HOME other than the account's comes before the account's home.
        {std::nullopt, std::nullopt, "/h", {"/h/.local/share/Corvid/", accountSupport}},
        {std::nullopt, std::nullopt, "/h/", {"/h/.local/share/Corvid/", accountSupport}},
        {std::nullopt, std::nullopt, account, {accountSupport}},
        {std::nullopt, account + "/.local/share", account, {accountSupport}},
        {std::nullopt, std::nullopt, std::nullopt, {accountSupport}},
        // Relative values are ignored rather than read against the current folder.
        {"relative", "/data", std::nullopt, {"/data/Corvid/", accountSupport}},
        {"", "relative", "relative", {accountSupport}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.front());
        // These three guards must live until the end of the loop body, since both calls below read
        // the environment.
        ScopedEnvironment support("CORVID_SUPPORT_DIR", c.supportDir);
        ScopedEnvironment data("XDG_DATA_HOME", c.dataHome);
        ScopedEnvironment home("HOME", c.home);
        EXPECT_EQ(getSupportFolderCandidates("Corvid"), c.expected);
        const Paths paths = buildPaths();
        EXPECT_EQ(paths.supportFolder, c.expected.front());
        // The support folder keeps its trailing slash, so the name can be appended directly.
        EXPECT_EQ(paths.userPresetsFolder, c.expected.front() + "User Presets");
    }
}

TEST(Paths, HomeComesFromTheUserDatabase)
{
    // A deliberately wrong HOME shows that the answer does not come from the environment.
    ScopedEnvironment home("HOME", "/not/the/home");
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(getUserHomeFolder(), entry->pw_dir);
}

TEST(Paths, BundlePathIsTheLoadedEngineFile)
{
    // Linked statically into this test program, the engine's file is the program itself.
    const std::string self = boost::filesystem::canonical("/proc/self/exe").string();
    EXPECT_EQ(buildPaths().bundlePath, self);
    // The address of a function inside the engine is enough to find the file it was loaded from.
    EXPECT_EQ(getModulePath(reinterpret_cast<const void*>(&buildPaths)), std::wstring(self.begin(), self.end()));
}

TEST(Paths, BundleFolderIsCutBeforeTheLastBinaryFolder)
{
    struct Case {
        const wchar_t* binary;
        const wchar_t* expected;
    };
    // In the nested case the cut is made at the last Contents/x86_64-linux, giving the inner
    // bundle and not the outer one. A path without that part, or an empty one, is returned
    // unchanged.
    const Case cases[] = {
        {L"/s/CorvidCore.bundle/Contents/x86_64-linux/CorvidCore.so", L"/s/CorvidCore.bundle"},
        {L"/a/Outer.bundle/Contents/x86_64-linux/Inner.bundle/Contents/x86_64-linux/Inner.so",
         L"/a/Outer.bundle/Contents/x86_64-linux/Inner.bundle"},
        {L"/usr/lib/plain.so", L"/usr/lib/plain.so"},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bundleFolderOf(c.binary), c.expected);
}

TEST(Paths, RecordIsBuiltOnceForAllThreads)
{
    const Paths* seen[8] = {};
    std::vector<std::thread> threads;
    // Each thread writes its own array element, so no lock is needed. The joins below must finish
    // before the elements are read.
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = &getPaths(); });
    for (auto& thread : threads)
        thread.join();
    for (const auto* record : seen)
        EXPECT_EQ(record, seen[0]);
    // Not rebuilt when the environment changes later.
    ScopedEnvironment support("CORVID_SUPPORT_DIR", "/elsewhere");
    // The same address alone would not rule out a record refilled in place, so the content is
    // checked as well.
    EXPECT_EQ(&getPaths(), seen[0]);
    EXPECT_NE(getPaths().supportFolder, "/elsewhere/");
}

TEST(Paths, ResourcesFolderSitsBesideTheBinaryFolder)
{
    {
        ScopedEnvironment resources("CORVID_RESOURCES_DIR", std::nullopt);
        const boost::filesystem::path self = boost::filesystem::canonical("/proc/self/exe");
        // The first parent_path() drops the program name and the second its folder: /a/bin/tests
        // would lead to /a/Resources.
        EXPECT_EQ(getResourcesFolder(), (self.parent_path().parent_path() / "Resources").string());
    }
    ScopedEnvironment resources("CORVID_RESOURCES_DIR", "/scratch/Resources");
    EXPECT_EQ(getResourcesFolder(), "/scratch/Resources");
}

TEST(Paths, RuntimeFolderFromTheEnvironment)
{
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", "/run/user/1000");
    // The result gains a trailing slash, unlike the resources folder above, which is returned as
    // given.
    EXPECT_EQ(getRuntimeFolder(), "/run/user/1000/");
}

TEST(Paths, PrivateFolderIsMadeAndChecked)
{
    test::ScratchFolder scratch;
    const std::string fresh = scratch / "fresh";
    EXPECT_TRUE(makePrivateFolder(fresh));
    EXPECT_EQ(test::modeOf(fresh), 0700u);
    // A second call on the same folder succeeds, so callers need not check first whether it
    // exists.
    EXPECT_TRUE(makePrivateFolder(fresh)); // already there

    const std::string wide = scratch / "wide";
    // mkdir is subject to the umask, so the wide mode is set by a separate chmod, which is not.
    // The folder belongs to the caller and is narrowed to 0700 rather than refused.
    ASSERT_EQ(::mkdir(wide.c_str(), 0700), 0);
    ::chmod(wide.c_str(), 0777);
    EXPECT_TRUE(makePrivateFolder(wide));
    EXPECT_EQ(test::modeOf(wide), 0700u);

    const std::string link = scratch / "link";
    // The link leads to a folder that passes on its own, so the refusal is due to the link itself.
    ASSERT_EQ(::symlink(fresh.c_str(), link.c_str()), 0);
    EXPECT_FALSE(makePrivateFolder(link));

    const std::string file = scratch / "file";
    test::writeFile(file, "");
    EXPECT_FALSE(makePrivateFolder(file));
    // Only the last level is created; a missing parent makes the call fail.
    EXPECT_FALSE(makePrivateFolder(scratch / "missing/below"));

    // Giving a folder to another user needs root, so this part is skipped otherwise. The mode is
    // already 0700, which leaves the owner as the reason for refusal.
    if (::geteuid() == 0) {
        const std::string foreign = scratch / "foreign";
        ASSERT_EQ(::mkdir(foreign.c_str(), 0700), 0);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(makePrivateFolder(foreign));
    }
}

} // namespace
} // namespace corvid
