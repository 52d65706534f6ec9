/*
 * Checks which author name is reported: the stored one or, when that is missing or empty, the
 * user's full name from the system account entry. The fixture's tests work on a scratch support
 * folder that is emptied before each of them.
 */
#include "engine/platform/AuthorSetting.h"
#include "engine/platform/SettingsFile.h"
#include "engine/platform/UserAccount.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <pwd.h>
#include <unistd.h>

namespace corvid {
namespace {

// Registered during static initialization, before the tests run; googletest owns the object and
// deletes it.
const auto* const scratchSupport = ::testing::AddGlobalTestEnvironment(new test::ScratchSupportFolder);

TEST(UserFullName, TakesTheFirstFieldOfTheAccountEntry)
{
    struct Case {
        const char* gecos;
        const char* login;
        const wchar_t* expected;
    };
    // The name ends at the first comma, and an empty one gives way to the login: ",Room 1" yields
    // "ada".
    const Case cases[] = {
        {"Ada Lovelace,Room 1,555,", "ada", L"Ada Lovelace"},
        {"Ada Lovelace", "ada", L"Ada Lovelace"},
        {"", "ada", L"ada"},
        {",Room 1", "ada", L"ada"},
        {"Zo\xc3\xab Dupr\xc3\xa9", "zoe", L"Zo\u00eb Dupr\u00e9"},
        {"Zo\xeb", "zoe", L"Zo\u00eb"}, // not UTF-8: read byte for byte
    };
    for (const auto& c : cases)
        EXPECT_EQ(fullNameFromUserEntry(c.gecos, c.login), c.expected) << c.gecos;
}

TEST(UserFullName, ComesFromThisUsersEntry)
{
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    // The expected name is computed from the entry, since it differs from machine to machine.
    EXPECT_EQ(getUserFullName(), fullNameFromUserEntry(entry->pw_gecos, entry->pw_name));
    EXPECT_FALSE(getUserFullName().empty());
}

class AuthorSettingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        boost::filesystem::remove_all(test::ScratchSupportFolder::supportFolder);
        boost::filesystem::create_directories(test::ScratchSupportFolder::supportFolder);
    }
};

TEST_F(AuthorSettingTest, FallsBackToTheFullNameWhenNothingIsStored)
{
    EXPECT_EQ(AuthorSetting().get(), getUserFullName());

    AuthorSetting().set(L"Ren\u00e9 Author");
    EXPECT_EQ(AuthorSetting().get(), L"Ren\u00e9 Author");
    // The empty default would expose a value stored under another key.
    EXPECT_EQ(getGlobalSettings()->get(L"author", std::wstring()), L"Ren\u00e9 Author");

    AuthorSetting().set(L"");
    EXPECT_EQ(AuthorSetting().get(), getUserFullName());
}

TEST_F(AuthorSettingTest, SeesAChangeMadeThroughAnotherObject)
{
    // Created before the change, so a value cached at construction would fail the test.
    const AuthorSetting reader;
    getGlobalSettings()->put(L"author", std::wstring(L"Elsewhere"));
    EXPECT_EQ(reader.get(), L"Elsewhere");
}

} // namespace
} // namespace corvid
