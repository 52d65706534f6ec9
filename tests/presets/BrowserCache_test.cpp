/*
 * Measures what BrowserCache keeps in memory by counting the calls that reach the operations below
 * it. A test lists a location through a task on the background queue, waits for the value, and
 * then compares the counters for opened files, folder listings and thumbnails. Between two
 * listings it changes files on disk, flushes the cache or drops one location, so the counter's
 * growth shows which records had to be read again.
 */
#include "engine/presets/BrowserCache.h"

#include "engine/presets/BrowserTasks.h"
#include "engine/presets/PresetBrowserOperations.h"
#include "presets/PresetTestSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <atomic>
#include <map>

namespace corvid::test {
namespace {

namespace fs = boost::filesystem;

// Counts what the cache asks of the operations.
class CountingOperations : public GainOperations
{
public:
    using GainOperations::GainOperations;

    // The count goes up before the call is passed on, so attempts that fail are counted too.
    std::unique_ptr<std::istream> openInputStream(const Location& location) override
    {
        ++opens;
        return GainOperations::openInputStream(location);
    }
    std::optional<FolderListing> listFolder(const Location& location) override
    {
        ++listings;
        // Checked after counting, so a refused request still shows in listings. The empty optional
        // stands for a folder that cannot be listed, as opposed to one that is listed and empty.
        if (refuseListing)
            return std::nullopt;
        return GainOperations::listFolder(location);
    }
    std::shared_ptr<Thumbnail> loadThumbnail(const Location& location) override
    {
        ++thumbnails;
        return GainOperations::loadThumbnail(location);
    }

    // Atomic because the cache reaches these members from background tasks while the test body
    // reads the counts and sets the flag.
    std::atomic<int> opens{0};
    std::atomic<int> listings{0};
    std::atomic<int> thumbnails{0};
    std::atomic<bool> refuseListing{false};
};

class BrowserCacheTest : public QueueFixture
{
protected:
    void SetUp() override
    {
        QueueFixture::SetUp();
        // The test keeps its own pointer to the operations it gives the cache; that is how it
        // reads the counters later.
        ops = scratchOperations<CountingOperations>(folder);
        cache = std::make_shared<BrowserCache>(ops);
    }

    std::string user() const { return folder / "user"; }

    // Waits for the task's value before returning, so the counters can be compared right after the
    // call.
    std::vector<WujFileNode> files(const Location& location)
    {
        return valueOf(makeFutureTask<FolderFilesTask>(getBackgroundTaskQueue(), cache, location));
    }
    std::vector<WujFolderNode> folders(const Location& location)
    {
        return valueOf(makeFutureTask<SubFolderTask>(getBackgroundTaskQueue(), cache, location));
    }
    // For tasks without a value: drives the loop until the task has ended, for at most ten
    // seconds. How the task ended is not looked at. A failed assertion leaves only this helper,
    // and the calling test goes on.
    void run(std::shared_ptr<Task> task)
    {
        getBackgroundTaskQueue()->add(task);
        ASSERT_TRUE(loop().runUntil([&] { return isTerminal(task->getState()); }, std::chrono::seconds(10)));
    }

    ScratchFolder folder;
    std::shared_ptr<CountingOperations> ops;
    std::shared_ptr<BrowserCache> cache;
};

// Keeps the listing's order, so one comparison covers both the members and the sorting.
std::vector<std::wstring> names(const std::vector<WujFileNode>& nodes)
{
    std::vector<std::wstring> out;
    for (const auto& n : nodes)
        out.push_back(n.info.name);
    return out;
}

TEST_F(BrowserCacheTest, WarmListingOpensNoFile)
{
    for (const char* name : {"Pad 10.wtgn", "Pad 9.wtgn", "Pad 10a.wtgn"})
        writeBytes(user() + "/" + name, presetBytes(jsonMetadata("d", "a")));
    // Runs of digits sort by their numeric value, which puts 9 before 10, and 10 comes before the
    // longer 10a.
    EXPECT_EQ(names(files({L"user"})), (std::vector<std::wstring>{L"Pad 9", L"Pad 10", L"Pad 10a"}));
    EXPECT_EQ(ops->opens, 3);
    EXPECT_EQ(names(files({L"user"})).size(), 3u);
    // Still three opens and one folder listing: the second request was answered from the records
    // of the first.
    EXPECT_EQ(ops->opens, 3);
    EXPECT_EQ(ops->listings, 1);
}

TEST_F(BrowserCacheTest, ChangesShowAtTheNextListingEvenWithinOneSecond)
{
    writeBytes(user() + "/A.wtgn", presetBytes(jsonMetadata("first", "")));
    EXPECT_EQ(files({L"user"}).at(0).info.description, L"first");
    writeBytes(user() + "/B.wtgn", presetBytes(jsonMetadata("", "")));
    // Rewritten right after the first listing, so a change time in whole seconds could come out
    // the same. The new description has to show even then.
    writeBytes(user() + "/A.wtgn", presetBytes(jsonMetadata("second", "")));
    const auto listed = files({L"user"});
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].info.description, L"second");
    // The earlier listings have already opened files, so only the difference counts: one new file
    // costs one open.
    const int opensBefore = ops->opens;
    writeBytes(user() + "/C.wtgn", presetBytes(jsonMetadata("", "")));
    EXPECT_EQ(files({L"user"}).size(), 3u);
    EXPECT_EQ(ops->opens, opensBefore + 1); // the others kept their records
}

TEST_F(BrowserCacheTest, LongFoldersKeepEveryFileAndSeeReplacedAndRemovedOnes)
{
    // More files than a listing reads between two looks at its cancel flag.
    const int count = int(browserTaskSlice) + 44;
    const std::string drums = user() + "/Drums";
    fs::create_directories(drums);
    for (int i = 0; i < count; ++i)
        writeBytes(drums + "/P" + std::to_string(i) + ".wtgn", presetBytes(jsonMetadata("old", "")));
    const Location location{L"user", L"Drums"};
    ASSERT_EQ(files(location).size(), size_t(count));

    const int replaced = count - 1;
    writeBytes(folder / "new.wtgn", presetBytes(jsonMetadata("new", "")));
    // The new content is written elsewhere and moved over the old file, so the preset is replaced
    // in one step instead of being rewritten in place.
    fs::rename(folder / "new.wtgn", drums + "/P" + std::to_string(replaced) + ".wtgn");
    fs::remove(drums + "/P0.wtgn");
    const auto listed = files(location);
    // P0 is gone and the replaced file still counts once, hence one fewer than before.
    ASSERT_EQ(listed.size(), size_t(count - 1));
    std::map<std::wstring, std::wstring> descriptions;
    for (const auto& node : listed) {
        ASSERT_EQ(node.location.size(), 3u);
        // The display name is the file name without its extension, while the location keeps it.
        EXPECT_EQ(node.location.back(), node.info.name + L".wtgn");
        descriptions[node.info.name] = node.info.description;
    }
    EXPECT_EQ(descriptions.count(L"P0"), 0u);
    EXPECT_EQ(descriptions[L"P" + std::to_wstring(replaced)], L"new");
    EXPECT_EQ(descriptions[L"P1"], L"old");
}

TEST_F(BrowserCacheTest, MissingListingsAreAskedAgainMissingThumbnailsAreNot)
{
    ops->refuseListing = true;
    EXPECT_TRUE(files({L"user"}).empty());
    EXPECT_TRUE(files({L"user"}).empty());
    // A refused listing is not remembered, so two requests reach the operations twice.
    EXPECT_EQ(ops->listings, 2);

    writeBytes(user() + "/A.wtgn", "a");
    for (int i = 0; i < 3; ++i) {
        auto thumbnail = makeFutureTask<ThumbnailTask>(getBackgroundTaskQueue(), cache, Location{L"user", L"A.wtgn"});
        EXPECT_EQ(valueOf(thumbnail), nullptr);
    }
    // A null thumbnail is remembered as an answer: three requests cost one load. Changing the file
    // below makes the cache ask once more.
    EXPECT_EQ(ops->thumbnails, 1);
    writeBytes(user() + "/A.wtgn", "changed");
    EXPECT_EQ(valueOf(makeFutureTask<ThumbnailTask>(getBackgroundTaskQueue(), cache, Location{L"user", L"A.wtgn"})), nullptr);
    EXPECT_EQ(ops->thumbnails, 2);
}

TEST_F(BrowserCacheTest, FlushForcesEverythingToBeReadAgain)
{
    writeBytes(user() + "/A.wtgn", "a");
    files({L"user"});
    run(std::make_shared<CacheFlushTask>(cache));
    files({L"user"});
    // One open and one listing before the flush, and the same again after it.
    EXPECT_EQ(ops->opens, 2);
    EXPECT_EQ(ops->listings, 2);
    run(std::make_shared<CacheFlushTask>(cache)); // an empty flush completes too
}

TEST_F(BrowserCacheTest, DropForgetsOneLocationOnly)
{
    fs::create_directories(user() + "/X");
    writeBytes(user() + "/X/A.wtgn", "a");
    writeBytes(user() + "/B.wtgn", "b");
    files({L"user"});
    files({L"user", L"X"});
    run(std::make_shared<CacheDropTask>(cache, Location{L"user", L"X"}));
    files({L"user"});
    files({L"user", L"X"});
    // The first two listings open A and B. After the drop, B's record still serves and only A is
    // opened again, which makes three.
    EXPECT_EQ(ops->opens, 3);
}

TEST_F(BrowserCacheTest, SubFoldersComeSortedWithLeafMarks)
{
    fs::create_directories(user() + "/Pad 10/Inner");
    fs::create_directories(user() + "/Pad 9");
    fs::create_directories(user() + "/Pad 10a");
    // The empty location stands for the top level, whose folders are the roots.
    const auto top = folders({});
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].location, Location{L"user"});
    EXPECT_EQ(top[1].location, Location{L"factory"});
    const auto sub = folders({L"user"});
    ASSERT_EQ(sub.size(), 3u);
    EXPECT_EQ(sub[0].info.name, L"Pad 9");
    EXPECT_EQ(sub[1].info.name, L"Pad 10");
    EXPECT_EQ(sub[2].info.name, L"Pad 10a");
    // Pad 9 has no folder inside and is a leaf. Pad 10 holds Inner and is not.
    EXPECT_TRUE(sub[0].isLeaf);
    EXPECT_FALSE(sub[1].isLeaf);
    EXPECT_TRUE(folders({L"user", L"Pad 9"}).empty());
}

TEST_F(BrowserCacheTest, FileListSortsAndKeepsRepeats)
{
    writeBytes(user() + "/B.wtgn", "b");
    writeBytes(user() + "/A.wtgn", "a");
    auto future = makeFutureTask<FileListTask>(getBackgroundTaskQueue(), cache,
                                               std::vector<Location>{{L"user", L"B.wtgn"}, {L"user", L"A.wtgn"},
                                                                     {L"user", L"B.wtgn"}, {L"user", L"Gone.wtgn"}});
    const auto listed = valueOf(future);
    // The file named twice is listed twice, and the missing one keeps its place, marked unreadable
    // instead of being left out.
    EXPECT_EQ(names(listed), (std::vector<std::wstring>{L"A", L"B", L"B", L"Gone"}));
    EXPECT_TRUE(listed[3].info.unreadable);
    EXPECT_TRUE(valueOf(makeFutureTask<FileListTask>(getBackgroundTaskQueue(), cache, std::vector<Location>{})).empty());
}

} // namespace
} // namespace corvid::test
