/*
 * Exercises the permission helpers on real files in a scratch folder: each case sets up a path,
 * calls ensureAllPermissions, its silent variant or createFolders, and reads the resulting mode
 * back from the file system. The fixture listens to the log event and gathers messages in
 * warnings, so a test can tell a reported failure from a quiet one. Failures fall into three
 * groups: a missing path is ignored, a refused change is logged, and an unreadable status is
 * thrown.
 */
#include "engine/platform/FilePermissions.h"
#include "engine/platform/Logger.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <boost/filesystem/exception.hpp>

#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvid::filepermissions {
namespace {

using test::modeOf;

const auto* const scratchSupport = ::testing::AddGlobalTestEnvironment(new test::ScratchSupportFolder);

class FilePermissionsTest : public ::testing::Test
{
protected:
    FilePermissionsTest()
    {
        std::lock_guard<std::recursive_mutex> lock(logEventMutex());
        // The handler captures this, so the destructor has to disconnect it before warnings is
        // destroyed.
        logEvent().connect(listener, [this](int, const wchar_t* message) { warnings.emplace_back(message); });
    }
    ~FilePermissionsTest() override
    {
        std::lock_guard<std::recursive_mutex> lock(logEventMutex());
        logEvent().disconnect(listener);
    }

    test::ScratchFolder scratch;
    std::vector<std::wstring> warnings;

private:
    std::shared_ptr<int> listener = std::make_shared<int>();
};

TEST_F(FilePermissionsTest, GivesFilesAndFoldersTheSharedModes)
{
    struct Case {
        bool folder;
        mode_t before;
        mode_t after;
    };
    // Files end at exactly 0644, so 04755 loses its set-user-ID bit. Folders keep their special
    // bits and only lose write access for group and others: 01777 becomes 01755.
    const Case cases[] = {
        {false, 0600, 0644}, {false, 0666, 0644}, {false, 0777, 0644}, {false, 04755, 0644}, {false, 0644, 0644},
        {true, 0700, 0755},  {true, 0777, 0755},  {true, 01777, 01755}, {true, 02775, 02755}, {true, 0755, 0755},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.folder ? "folder " : "file ") << std::oct << c.before);
        const std::string path = scratch / std::to_string(n++);
        if (c.folder)
            ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        else
            test::writeFile(path, "x");
        // chmod ignores the umask, unlike the mode given at creation, so the starting mode is
        // exactly the one in the table.
        ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
        ensureAllPermissions(path);
        EXPECT_EQ(modeOf(path), c.after);
    }
    EXPECT_TRUE(warnings.empty());
}

TEST_F(FilePermissionsTest, LeavesAFileWithTheRightModeUntouched)
{
    const std::string path = scratch / "settled";
    test::writeFile(path, "x");
    ::chmod(path.c_str(), 0644);
    struct stat before {};
    ::stat(path.c_str(), &before);
    ::usleep(20000);
    ensureAllPermissions(path);
    struct stat after {};
    ::stat(path.c_str(), &after);
    // Even a chmod to the same mode updates the change time. Equal times therefore show that no
    // change was made, and the sleep above keeps a coarse clock from hiding one.
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
}

TEST_F(FilePermissionsTest, MissingPathIsLeftAloneSilently)
{
    for (const std::string& path : {scratch / "missing", scratch / "missing/below"}) {
        EXPECT_NO_THROW(ensureAllPermissions(path));
        EXPECT_FALSE(boost::filesystem::exists(path));
    }
    const std::string file = scratch / "file";
    test::writeFile(file, "x");
    EXPECT_NO_THROW(ensureAllPermissions(file + "/below")); // a file where a folder should be
    EXPECT_TRUE(warnings.empty());
}

TEST_F(FilePermissionsTest, NeverFollowsALink)
{
    const std::string target = scratch / "private";
    const std::string link = scratch / "link";
    test::writeFile(target, "secret");
    ::chmod(target.c_str(), 0600);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

    // The silent call runs first, so the single warning counted below can only come from the
    // second call.
    ensureAllPermissionsSilently(link);
    EXPECT_TRUE(warnings.empty());
    ensureAllPermissions(link);
    EXPECT_EQ(modeOf(target), 0600u);
    ASSERT_EQ(warnings.size(), 1u);
    // rfind with position 0 tests for a prefix; the system's reason after the colon is left open.
    EXPECT_EQ(warnings[0].rfind(L"Could not set permissions on '" + std::wstring(link.begin(), link.end()) + L"': ", 0),
              0u)
        << warnings[0].size();
}

TEST_F(FilePermissionsTest, AFailedChangeIsReportedOnceWithTheSystemMessage)
{
    // Process files refuse a mode change, even for the super-user.
    const std::string path = "/proc/self/cmdline";
    // With the right mode already in place there would be nothing to change, and so no failure to
    // report.
    ASSERT_NE(modeOf(path), 0644u);

    ensureAllPermissionsSilently(path);
    EXPECT_TRUE(warnings.empty());

    ensureAllPermissions(path);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], L"Could not set permissions on '/proc/self/cmdline': Operation not permitted");
}

TEST_F(FilePermissionsTest, UnreadableStatusIsThrown)
{
    // A name of 300 characters is over the usual limit of 255, so the status call fails with an
    // error other than "not found".
    const std::string tooLong = scratch / std::string(300, 'a');
    EXPECT_THROW(ensureAllPermissions(tooLong), boost::filesystem::filesystem_error);
    EXPECT_THROW(ensureAllPermissionsSilently(tooLong), boost::filesystem::filesystem_error);
}

TEST_F(FilePermissionsTest, CreateFoldersGivesEveryNewLevelTheFolderMode)
{
    // Under this mask a plain mkdir gives at most 0700, so 0755 below shows that the mode does not
    // depend on the mask. The mask belongs to the whole process and is restored before any check.
    const mode_t oldMask = ::umask(077);
    const std::string deepest = scratch / "a/b//c/";
    const bool created = createFolders(deepest);
    ::umask(oldMask);
    EXPECT_TRUE(created);
    for (const std::string& folder : {scratch / "a", scratch / "a/b", scratch / "a/b/c"})
        EXPECT_EQ(modeOf(folder), 0755u) << folder;
    EXPECT_TRUE(createFolders(deepest)); // already there
}

TEST_F(FilePermissionsTest, CreateFoldersFailsBelowAFile)
{
    test::writeFile(scratch / "file", "x");
    EXPECT_FALSE(createFolders(scratch / "file/sub"));
    EXPECT_FALSE(createFolders(""));
}

} // namespace
} // namespace corvid::filepermissions
