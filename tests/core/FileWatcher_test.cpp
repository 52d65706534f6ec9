/*
 * Exercises a file watcher that finds changes by polling. Tests write real files in a private
 * temporary folder, call watch(), then call the static poll() by hand, so when a check happens is
 * under the test's control. Handlers append "name:path" to a log kept in the fixture, and the
 * assertions compare that log. The watcher table is shared by the whole process, so the fixture
 * must clean it up between tests. The last test hands the polling to a main-loop timer instead.
 */
#include "engine/core/FileWatcher.h"

#include "engine/platform/MainLoop.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using corvid::FileWatcher;

namespace fs = std::filesystem;

namespace {

class FileWatcherTest : public ::testing::Test {
protected:
    // mkdtemp replaces the X characters in place, so it needs the writable buffer of a named
    // string. It creates a uniquely named folder, which keeps parallel runs apart.
    FileWatcherTest()
    {
        std::string pattern = (fs::temp_directory_path() / "watcher-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        fileA = folder + "/a.conf";
        fileB = folder + "/b.conf";
    }
    // Watchers are locals of the test body, so they are gone by the time this poll runs. The poll
    // has to stay in the destructor, because handlers hold a raw pointer to the fixture.
    ~FileWatcherTest() override
    {
        FileWatcher::poll(); // lets the table forget this test's paths
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // The temporary stream is closed at the end of the statement, so the new size is visible to a
    // poll on the next line.
    static void write(const std::string& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }

    // Pins the modification time so that tests never depend on the clock's grain.
    static void setTime(const std::string& path, long seconds, long nanoseconds)
    {
        const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    // A watcher that records into `log` under `name`.
    std::shared_ptr<FileWatcher> makeWatcher(const std::string& name)
    {
        auto watcher = std::make_shared<FileWatcher>();
        watcher->changed.connect([this, name](const std::string& path) { log.push_back(name + ":" + path); });
        return watcher;
    }

    std::string folder, fileA, fileB;
    std::vector<std::string> log;
};

TEST_F(FileWatcherTest, UnchangedFileNeverFires)
{
    write(fileA, "x");
    auto w = makeWatcher("w");
    w->watch(fileA);
    FileWatcher::poll();
    FileWatcher::poll();
    EXPECT_TRUE(log.empty());
}

// The stamps share the same whole second and differ only in nanoseconds, so a comparison of
// seconds alone would log nothing here.
TEST_F(FileWatcherTest, TwoChangesWithinOneSecondFireTwice)
{
    write(fileA, "one");
    setTime(fileA, 1700000000, 100);
    auto w = makeWatcher("w");
    w->watch(fileA);
    FileWatcher::poll();

    setTime(fileA, 1700000000, 300000000);
    FileWatcher::poll();
    setTime(fileA, 1700000000, 800000000);
    FileWatcher::poll();
    EXPECT_EQ(log, (std::vector<std::string>{"w:" + fileA, "w:" + fileA}));
}

// The size goes from 5 to 11 bytes while the time is set back to its old value, leaving size as
// the differing value.
TEST_F(FileWatcherTest, SizeOnlyChangeFires)
{
    write(fileA, "short");
    setTime(fileA, 1700000000, 0);
    auto w = makeWatcher("w");
    w->watch(fileA);
    FileWatcher::poll();

    write(fileA, "longer text");
    setTime(fileA, 1700000000, 0); // same time as before
    FileWatcher::poll();
    EXPECT_EQ(log.size(), 1u);
}

// A poll compares the present state with the last one seen, so the step through 1600000000 leaves
// no trace and one call results.
TEST_F(FileWatcherTest, TwoChangesBetweenPollsFireOnce)
{
    write(fileA, "a");
    auto w = makeWatcher("w");
    w->watch(fileA);
    FileWatcher::poll();
    setTime(fileA, 1600000000, 0);
    setTime(fileA, 1600000001, 0);
    FileWatcher::poll();
    EXPECT_EQ(log.size(), 1u);
}

// The baseline has to be taken in watch() and not in the first poll, or the growth from 1 to 2
// bytes would be lost. The second poll shows that the baseline then moves on.
TEST_F(FileWatcherTest, ChangeBetweenWatchAndTheFirstPollIsReportedOnce)
{
    write(fileA, "a");
    auto w = makeWatcher("w");
    w->watch(fileA);
    write(fileA, "ab");
    FileWatcher::poll();
    FileWatcher::poll();
    EXPECT_EQ(log.size(), 1u);
}

// Absence counts as a state of its own: going missing fires once, staying missing is silent, and
// coming back fires again even with the same content.
TEST_F(FileWatcherTest, DeletingAndRecreatingTheFileFireOnceEach)
{
    write(fileA, "a");
    auto w = makeWatcher("w");
    w->watch(fileA);
    FileWatcher::poll();
    fs::remove(fileA);
    FileWatcher::poll();
    FileWatcher::poll();
    EXPECT_EQ(log.size(), 1u);
    write(fileA, "a");
    FileWatcher::poll();
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(FileWatcherTest, WatchersOfOnePathFireInTheOrderTheyWereTakenIn)
{
    write(fileA, "a");
    auto first = makeWatcher("first");
    auto second = makeWatcher("second");
    first->watch(fileA);
    FileWatcher::poll();
    second->watch(fileA);
    FileWatcher::poll();
    write(fileA, "changed");
    FileWatcher::poll();
    EXPECT_EQ(log, (std::vector<std::string>{"first:" + fileA, "second:" + fileA}));
}

TEST_F(FileWatcherTest, WatchAndUnwatchBeforeAPollNeverFire)
{
    write(fileA, "a");
    auto w = makeWatcher("w");
    w->watch(fileA);
    w->unwatch();
    write(fileA, "changed");
    FileWatcher::poll();
    EXPECT_TRUE(log.empty());
}

TEST_F(FileWatcherTest, WatchingASecondPathDropsTheFirst)
{
    write(fileA, "a");
    write(fileB, "b");
    auto w = makeWatcher("w");
    w->watch(fileA);
    FileWatcher::poll();
    w->watch(fileB);
    FileWatcher::poll();
    EXPECT_EQ(w->getPath(), fileB);
    write(fileA, "changed");
    write(fileB, "changed");
    FileWatcher::poll();
    EXPECT_EQ(log, std::vector<std::string>{"w:" + fileB});
}

// The table must not keep a watcher alive: dropping the last shared_ptr is enough to end its
// calls, without unwatch().
TEST_F(FileWatcherTest, DestroyedWatcherIsForgotten)
{
    write(fileA, "a");
    auto gone = makeWatcher("gone");
    auto kept = makeWatcher("kept");
    gone->watch(fileA);
    kept->watch(fileA);
    FileWatcher::poll();
    gone.reset();
    write(fileA, "changed");
    FileWatcher::poll();
    EXPECT_EQ(log, std::vector<std::string>{"kept:" + fileA});
}

// The handler changes the set of watchers while poll() is still calling handlers. The second poll
// runs it; by the third, self no longer watches fileA, so selfCalls stays at 1, and other reports
// fileB. The lambda captures self by reference, so the watcher does not own itself.
TEST_F(FileWatcherTest, HandlersMayWatchAndUnwatchFromTheNextPollOn)
{
    write(fileA, "a");
    write(fileB, "b");
    auto self = std::make_shared<FileWatcher>();
    auto other = makeWatcher("other");
    int selfCalls = 0;
    self->changed.connect([&](const std::string&) {
        ++selfCalls;
        self->unwatch();      // same thread takes the lock again
        other->watch(fileB);  // taken in by the next poll
    });
    self->watch(fileA);
    FileWatcher::poll();
    write(fileA, "changed");
    FileWatcher::poll();
    write(fileA, "changed again");
    write(fileB, "changed");
    FileWatcher::poll();
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(log, std::vector<std::string>{"other:" + fileB});
}

// The thrower is registered first, so its exception is raised before kept gets its turn. poll()
// has to contain it, as an escaping exception would also fail the test.
TEST_F(FileWatcherTest, ThrowingHandlerDoesNotStopTheOtherWatchers)
{
    write(fileA, "a");
    auto thrower = std::make_shared<FileWatcher>();
    thrower->changed.connect([](const std::string&) { throw std::runtime_error("bad handler"); });
    auto kept = makeWatcher("kept");
    thrower->watch(fileA);
    kept->watch(fileA);
    FileWatcher::poll();
    write(fileA, "changed");
    FileWatcher::poll();
    EXPECT_EQ(log, std::vector<std::string>{"kept:" + fileA});
}

// The loop must be made current before startPolling(). runUntil returns once the log has an entry,
// so 5 s is only the upper limit. The double stop checks that stopping without a timer is
// harmless, and the final reset keeps this loop from remaining current for later tests.
TEST_F(FileWatcherTest, PollingTimerOnTheMainLoopReportsAChange)
{
    auto loop = std::make_shared<corvid::PollMainLoop>();
    corvid::MainLoop::setCurrent(loop);
    write(fileA, "a");
    auto w = makeWatcher("w");
    w->watch(fileA);
    FileWatcher::startPolling();
    FileWatcher::startPolling(); // a second start replaces the timer
    write(fileA, "changed");
    EXPECT_TRUE(loop->runUntil([&] { return !log.empty(); }, 5s));
    FileWatcher::stopPolling();
    FileWatcher::stopPolling();
    write(fileA, "changed once more");
    loop->runOnce(600ms); // no timer is left to fire
    EXPECT_EQ(log.size(), 1u);
    corvid::MainLoop::setCurrent(nullptr);
}

} // namespace
