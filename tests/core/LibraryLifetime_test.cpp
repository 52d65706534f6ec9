/*
 * Checks the shared start and stop of process-wide services: the first acquireGlobals() starts
 * them, the matching last releaseGlobals() stops them, and a null task queue is the sign that they
 * are stopped. The fixture installs a polling main loop, which the tests run by hand to let
 * callbacks arrive. The user count is global, so a test has to leave the library unused, or the
 * next one would not begin with a first user. Later tests add threads, file watching and failures
 * during start-up.
 */
#include "engine/core/Library.h"

#include "engine/core/FileWatcher.h"
#include "engine/platform/BackgroundTaskQueue.h"
#include "engine/platform/MainLoop.h"
#include "engine/platform/SettingsFile.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using corvid::acquireGlobals;
using corvid::getBackgroundTaskQueue;
using corvid::releaseGlobals;

namespace {

class DoneTask final : public corvid::Task {
protected:
    corvid::TaskState run() override { return corvid::TaskState::Done; }
};

class LibraryLifetimeTest : public ::testing::Test {
protected:
    // Member initialisers run before this body, so the loop already exists although it is declared
    // further down. In the same way the destructor body clears the current loop before the member
    // lets go of it.
    LibraryLifetimeTest() { corvid::MainLoop::setCurrent(loop); }
    ~LibraryLifetimeTest() override { corvid::MainLoop::setCurrent(nullptr); }

    std::shared_ptr<corvid::PollMainLoop> loop = std::make_shared<corvid::PollMainLoop>();
};

TEST_F(LibraryLifetimeTest, SecondUserReusesTheServicesAndOnlyTheLastReleaseStopsThem)
{
    // Confirms that no earlier test left the services running; otherwise the acquire below would
    // not be the first.
    ASSERT_EQ(getBackgroundTaskQueue(), nullptr);
    acquireGlobals();
    corvid::TaskQueue* queue = getBackgroundTaskQueue();
    ASSERT_NE(queue, nullptr);

    // Work queued by the first user survives the second user's arrival: a second
    // start-up would have replaced the queue and dropped it silently.
    auto task = std::make_shared<DoneTask>();
    bool finished = false;
    task->finished.connect([&] { finished = true; });
    queue->add(task);
    acquireGlobals();
    EXPECT_EQ(getBackgroundTaskQueue(), queue);
    // The flag is set by the callback, so the loop has to run for it to change; the 5 s are only
    // an upper limit.
    EXPECT_TRUE(loop->runUntil([&] { return finished; }, 5s));

    releaseGlobals();
    EXPECT_EQ(getBackgroundTaskQueue(), queue);
    releaseGlobals();
    EXPECT_EQ(getBackgroundTaskQueue(), nullptr);
}

TEST_F(LibraryLifetimeTest, AcquireAfterAFullReleaseStartsAfresh)
{
    // The second round shows that a full release leaves nothing behind that blocks another start.
    for (int round = 0; round < 2; ++round) {
        acquireGlobals();
        EXPECT_NE(getBackgroundTaskQueue(), nullptr) << round;
        releaseGlobals();
        EXPECT_EQ(getBackgroundTaskQueue(), nullptr) << round;
    }
}

TEST_F(LibraryLifetimeTest, UnmatchedReleaseIsIgnored)
{
    // If this took the count to -1, the acquire below would bring it only to 0 and not look like
    // the first user.
    releaseGlobals();
    acquireGlobals(); // still the first user: the services must start
    EXPECT_NE(getBackgroundTaskQueue(), nullptr);
    releaseGlobals();
    EXPECT_EQ(getBackgroundTaskQueue(), nullptr);
}

TEST_F(LibraryLifetimeTest, FileWatcherIsPolledOnlyWhileTheLibraryIsUsed)
{
    namespace fs = std::filesystem;
    // mkdtemp() writes the chosen name over the X characters, so it needs a modifiable string.
    std::string pattern = (fs::temp_directory_path() / "library-XXXXXX").string();
    const std::string folder = ::mkdtemp(pattern.data());
    const std::string file = folder + "/watched.conf";
    // The unnamed stream closes at the end of the statement, so the text is in the file before
    // watching begins.
    std::ofstream(file) << "a";

    auto watcher = std::make_shared<corvid::FileWatcher>();
    int changes = 0;
    watcher->changed.connect([&] { ++changes; });
    watcher->watch(file);

    acquireGlobals();
    std::ofstream(file) << "changed";
    EXPECT_TRUE(loop->runUntil([&] { return changes == 1; }, 5s));
    releaseGlobals();

    std::ofstream(file) << "changed again, while nobody uses the library";
    loop->runOnce(700ms); // the poll timer is gone: nothing fires
    EXPECT_EQ(changes, 1);

    // The callback refers to the local counter, so the watcher goes first, then one more poll runs
    // without it, and only then is the folder removed.
    watcher.reset();
    corvid::FileWatcher::poll();
    fs::remove_all(folder);
}

TEST_F(LibraryLifetimeTest, ConcurrentUsersFromManyThreadsLeaveTheLibraryIdle)
{
    std::vector<std::thread> hosts;
    for (int t = 0; t < 8; ++t)
        hosts.emplace_back([] {
            for (int i = 0; i < 50; ++i) {
                acquireGlobals();
                // Other threads may be releasing at this moment, but this thread's own use keeps
                // the services alive until its release below.
                EXPECT_NE(getBackgroundTaskQueue(), nullptr);
                releaseGlobals();
            }
        });
    for (auto& h : hosts)
        h.join();
    // The 8 threads made 400 matched pairs. Once they are joined the count must be back at zero,
    // however often the services stopped and restarted in between.
    EXPECT_EQ(getBackgroundTaskQueue(), nullptr);
}

} // namespace

namespace {

TEST_F(LibraryLifetimeTest, SettingsFilesHearWritesMadeThroughAnotherObject)
{
    // The process id keeps test runs at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("corvid-settings-watch-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);

    acquireGlobals();
    {
        corvid::SettingsFile reader(L"shared", folder.string());
        corvid::SettingsFile writer(L"shared", folder.string());
        int changes = 0;
        reader.onChanged.connect([&](corvid::SettingsFile&) { ++changes; });

        corvid::FileWatcher::poll(); // takes in the new watches
        writer.put(L"layout", L"grid");
        corvid::FileWatcher::poll();
        // One write may be reported more than once, so the test asks for at least one report.
        EXPECT_GE(changes, 1);
        EXPECT_EQ(reader.get(L"layout", L""), L"grid");
    }
    releaseGlobals();

    // After teardown a settings file is still usable, only unwatched.
    corvid::SettingsFile late(L"shared", folder.string());
    EXPECT_EQ(late.get(L"layout", L""), L"grid");
    std::filesystem::remove_all(folder);
}

} // namespace

namespace {

TEST_F(LibraryLifetimeTest, FailedStartUpStopsWhatItStartedAndTheNextAcquireStartsCleanly)
{
    for (int failingStep : {0, 1, 2, 3}) {
        corvid::detail::failGlobalStartupStepForTesting(failingStep);
        // Whatever the earlier steps had started must be gone again once the exception arrives,
        // which the null queue below confirms.
        EXPECT_THROW(acquireGlobals(), std::runtime_error) << failingStep;
        EXPECT_EQ(getBackgroundTaskQueue(), nullptr) << failingStep;
        // -1 matches none of the steps, so the next start-up runs through.
        corvid::detail::failGlobalStartupStepForTesting(-1);

        // Still unused: this acquire is the first and must start everything.
        acquireGlobals();
        EXPECT_NE(getBackgroundTaskQueue(), nullptr) << failingStep;
        // Had the failed attempt stayed counted, this release would not be the last and the queue
        // would survive it.
        releaseGlobals();
        EXPECT_EQ(getBackgroundTaskQueue(), nullptr) << failingStep;
    }
}

} // namespace
