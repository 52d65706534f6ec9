/*
 * Looks up resource files by name below a scratch folder and checks caching, warnings and the
 * limits on names. The fixture builds a small file tree, points the environment variable at it,
 * initialises the resource root and collects log messages. Resource::get() hands out one object
 * per name until the cache is cleared, so tests compare pointers to tell a cached answer from a
 * new load. readResourceBytes() goes to the disk on each call.
 */
#include "engine/platform/Logger.h"
#include "engine/platform/Resources.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace corvid::resources {
namespace {

using test::writeFile;

// Runs during static initialisation, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object.
const auto* const scratchSupport = ::testing::AddGlobalTestEnvironment(new test::ScratchSupportFolder);

class ResourcesTest : public ::testing::Test
{
protected:
    ResourcesTest()
    {
        boost::filesystem::create_directories(root + "/icons");
        writeFile(root + "/icons/handle.vec", "vector data");
        writeFile(root + "/empty.bin", "");
        writeFile(scratch / "secret", "outside");
        boost::filesystem::create_directories(root + "/folder");
        // Must follow the member initialisers, which have already set the environment variable to
        // the scratch folder.
        initResourceRoot();
        // The log event is shared by the whole program, so its mutex is held while connecting, and
        // again while disconnecting.
        std::lock_guard<std::recursive_mutex> lock(logEventMutex());
        logEvent().connect(listener, [this](int, const wchar_t* message) { warnings.emplace_back(message); });
    }
    ~ResourcesTest() override
    {
        // Later tests ask for the same names in other scratch folders, and would get this test's
        // cached objects if they stayed.
        clearResourceCache();
        std::lock_guard<std::recursive_mutex> lock(logEventMutex());
        logEvent().disconnect(listener);
    }

    test::ScratchFolder scratch;
    // This path comes from scratch and the variable below from this path, so the three members
    // must keep their order.
    const std::string root = scratch / "Resources";
    test::ScopedEnvironment resourcesDir{"CORVID_RESOURCES_DIR", root};
    std::vector<std::wstring> warnings;

private:
    // Identifies the connection so the destructor can remove it; the number inside is not used.
    std::shared_ptr<int> listener = std::make_shared<int>();
};

TEST_F(ResourcesTest, ReadsAFileOnceAndKeepsIt)
{
    const Resource* first = Resource::get(L"icons/handle.vec");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->bytes, "vector data");
    EXPECT_EQ(first->name, L"icons/handle.vec");

    // Changing the file between the two calls makes a fresh read visible: the pointer and the old
    // bytes must both stay.
    writeFile(root + "/icons/handle.vec", "changed on disk");
    EXPECT_EQ(Resource::get(L"icons/handle.vec"), first);
    EXPECT_EQ(first->bytes, "vector data");
    EXPECT_TRUE(warnings.empty());
}

TEST_F(ResourcesTest, NamesDifferingInCaseAreDifferentEntries)
{
    const Resource* lower = Resource::get(L"icons/handle.vec");
    const Resource* upper = Resource::get(L"icons/HANDLE.vec");
    EXPECT_NE(lower, upper);
    // A name without a matching file still yields an object that carries the name as requested.
    EXPECT_EQ(upper->name, L"icons/HANDLE.vec");
}

TEST_F(ResourcesTest, EmptyFileWarnsOncePerLoad)
{
    const Resource* empty = Resource::get(L"empty.bin");
    EXPECT_TRUE(empty->bytes.empty());
    // Answered from the cache, so it adds no warning. Only the load after the clear below brings
    // the count to 2.
    EXPECT_EQ(Resource::get(L"empty.bin"), empty);
    ASSERT_EQ(warnings, std::vector<std::wstring>{L"Trying to load zero size resource: 'empty.bin'"});

    clearResourceCache();
    Resource::get(L"empty.bin");
    EXPECT_EQ(warnings.size(), 2u);
}

TEST_F(ResourcesTest, MissingFilesAndFoldersAreEmptyAndQuiet)
{
    // A missing file or a folder yields an empty object, not null, and that answer is cached too.
    // Empty bytes therefore don't tell whether a file exists; empty.bin below is empty and does.
    for (const wchar_t* name : {L"missing.ttf", L"folder", L"icons"}) {
        const Resource* resource = Resource::get(name);
        EXPECT_TRUE(resource->bytes.empty()) << resource->bytes.size();
        EXPECT_EQ(Resource::get(name), resource);
        EXPECT_FALSE(resourceExists(name));
    }
    EXPECT_TRUE(resourceExists(L"icons/handle.vec"));
    EXPECT_TRUE(resourceExists(L"empty.bin"));
    EXPECT_TRUE(warnings.empty());
}

TEST_F(ResourcesTest, ClearingReadsTheFileAgain)
{
    Resource::get(L"icons/handle.vec");
    clearResourceCache();
    writeFile(root + "/icons/handle.vec", "new data");
    EXPECT_EQ(Resource::get(L"icons/handle.vec")->bytes, "new data");
}

TEST_F(ResourcesTest, NamesNeverLeaveTheResourcesFolder)
{
    const std::wstring secret = L"../secret";
    // Names are judged by their text: "icons/.." and the absolute path are refused although both
    // stay inside the root. The explicit length 18 keeps the embedded null and the x after it;
    // read as a C string, the name would be cut to a valid one.
    for (const std::wstring& name : {secret, std::wstring(L"icons/../../secret"), std::wstring(L".."),
                                     std::wstring(L"icons/.."),
                                     std::wstring(root.begin(), root.end()) + L"/icons/handle.vec", std::wstring(L""), std::wstring(L"icons/handle.vec\0x", 18)}) {
        SCOPED_TRACE(::testing::Message() << name.size());
        warnings.clear();
        EXPECT_TRUE(Resource::get(name)->bytes.empty());
        EXPECT_FALSE(resourceExists(name));
        // The lookup and the existence check together log one warning per name.
        EXPECT_EQ(warnings.size(), 1u);
    }
}

TEST_F(ResourcesTest, BytesReadAfreshFollowTheSameRulesAsTheCache)
{
    const LargeBuffer bytes = readResourceBytes(L"icons/handle.vec");
    ASSERT_EQ(bytes.size(), 11u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), "vector data");
    writeFile(root + "/icons/handle.vec", "changed on disk");
    const LargeBuffer again = readResourceBytes(L"icons/handle.vec");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(again.data()), again.size()), "changed on disk");
    // All three give a buffer that tests false. Unlike the cached lookup, reading the empty file
    // here logs nothing.
    for (const wchar_t* name : {L"empty.bin", L"missing.png", L"folder"})
        EXPECT_FALSE(readResourceBytes(name)) << name;
    EXPECT_TRUE(warnings.empty());
    for (const wchar_t* name : {L"../secret", L"icons/../../secret", L""}) {
        warnings.clear();
        EXPECT_FALSE(readResourceBytes(name));
        EXPECT_EQ(warnings.size(), 1u);
    }
}

TEST_F(ResourcesTest, DotsInsideANameAreAllowed)
{
    // Only a path part that is exactly ".." is refused, so dots within a longer name pass, and so
    // does a single "." part.
    writeFile(root + "/..data..", "dots");
    EXPECT_EQ(Resource::get(L"..data..")->bytes, "dots");
    EXPECT_TRUE(resourceExists(L"icons/./handle.vec"));
}

TEST_F(ResourcesTest, RelativeOverrideIsIgnored)
{
    test::ScopedEnvironment relative("CORVID_RESOURCES_DIR", "relative/Resources");
    // The root has to be initialised again for the changed variable to be noticed.
    initResourceRoot(); // the folder beside this program, which has no resources
    EXPECT_TRUE(Resource::get(L"icons/handle.vec")->bytes.empty());
}

TEST_F(ResourcesTest, ConcurrentRequestsShareOneObjectPerName)
{
    constexpr int names = 16;
    // Each file has its own length and letter, from 1000 times "a" to 1015 times "p", so mixed-up
    // contents would show.
    for (int i = 0; i < names; ++i)
        writeFile(root + "/file" + std::to_string(i), std::string(1000 + i, static_cast<char>('a' + i)));

    // One row per thread, sized before the threads start, so each can write its row without a
    // lock.
    std::vector<std::vector<const Resource*>> seen(8, std::vector<const Resource*>(names));
    std::vector<std::thread> threads;
    for (auto& mine : seen)
        threads.emplace_back([&mine] {
            for (int round = 0; round < 50; ++round)
                for (int i = 0; i < names; ++i) {
                    const Resource* resource = Resource::get(L"file" + std::to_wstring(i));
                    // The first round records the pointer. A different one later turns the entry
                    // into null, which the comparison after the joins reports.
                    if (round == 0)
                        mine[i] = resource;
                    else if (mine[i] != resource)
                        mine[i] = nullptr;
                }
        });
    for (auto& thread : threads)
        thread.join();

    for (int i = 0; i < names; ++i) {
        ASSERT_NE(seen[0][i], nullptr);
        EXPECT_EQ(seen[0][i]->bytes, std::string(1000 + i, static_cast<char>('a' + i)));
        for (const auto& other : seen)
            EXPECT_EQ(other[i], seen[0][i]);
    }
}

} // namespace
} // namespace corvid::resources
