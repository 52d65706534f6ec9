/*
 * Checks that MainThreadCaller turns triggers from any thread into emissions of fired on the
 * thread that runs the loop. The fixture installs its own PollMainLoop as the current one before a
 * test creates a caller, and the tests turn that loop by hand. Triggers that arrive while a
 * request is pending merge into it; one made during or after an emission leads to another. The
 * remaining cases cover lifetime, throwing handlers, allocation and concurrent use.
 */
#include "engine/platform/MainThreadCaller.h"

#include "engine/platform/Logger.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using corvid::MainLoop;
using corvid::MainThreadCaller;
using corvid::PollMainLoop;

namespace {

// Collects the log's messages while it lives.
class LogCapture {
public:
    LogCapture()
    {
        std::lock_guard<std::recursive_mutex> lock(corvid::logEventMutex());
        // The handler captures this and takes its own mutex, since messages may be logged on one
        // thread and read on another.
        corvid::logEvent().connect(token, [this](int, const wchar_t* message) {
            std::lock_guard<std::mutex> l(mutex);
            messages.emplace_back(message);
        });
    }
    ~LogCapture()
    {
        std::lock_guard<std::recursive_mutex> lock(corvid::logEventMutex());
        corvid::logEvent().disconnect(token);
    }
    std::vector<std::wstring> taken()
    {
        std::lock_guard<std::mutex> l(mutex);
        // The copy is made before the lock is released, so the caller's list cannot change
        // afterwards.
        return messages;
    }

private:
    std::shared_ptr<int> token = std::make_shared<int>(0);
    std::mutex mutex;
    std::vector<std::wstring> messages;
};

class MainThreadCallerTest : public ::testing::Test {
protected:
    // Members are initialized before this body runs, so loop already exists here.
    MainThreadCallerTest() { MainLoop::setCurrent(loop); }
    ~MainThreadCallerTest() override { MainLoop::setCurrent(nullptr); }

    // Runs every turn that has something to do, without waiting.
    void drain()
    {
        while (loop->runOnce(0ms)) {
        }
    }

    std::shared_ptr<PollMainLoop> loop = std::make_shared<PollMainLoop>();
};

TEST_F(MainThreadCallerTest, ManyTriggersBeforeTheMainThreadRunsGiveOneEmission)
{
    MainThreadCaller caller;
    int emissions = 0;
    caller.fired.connect([&] { ++emissions; });
    std::thread worker([&] {
        for (int i = 0; i < 1000; ++i)
            caller.trigger();
    });
    // The worker finishes before the loop turns, so all 1000 triggers meet the same pending
    // request.
    worker.join();
    drain();
    EXPECT_EQ(emissions, 1);

    caller.trigger();
    drain();
    EXPECT_EQ(emissions, 2);
}

TEST_F(MainThreadCallerTest, TriggerFromAHandlerGivesExactlyOneMoreEmissionInALaterTurn)
{
    MainThreadCaller caller;
    int emissions = 0;
    caller.fired.connect([&](MainThreadCaller& c) {
        EXPECT_EQ(&c, &caller);
        // Only the first emission triggers again, or drain would never end. Its two triggers
        // merge, which makes 2 emissions in total and not 3.
        if (++emissions == 1) {
            c.trigger();
            c.trigger();
        }
    });
    caller.trigger();
    ASSERT_TRUE(loop->runOnce(0ms));
    EXPECT_EQ(emissions, 1);
    drain();
    EXPECT_EQ(emissions, 2);
}

TEST_F(MainThreadCallerTest, DestroyingTheCallerWithARequestOnItsWayRunsNothing)
{
    int emissions = 0;
    {
        MainThreadCaller caller;
        caller.fired.connect([&] { ++emissions; });
        // The request is still queued when the caller is destroyed, so the later turn must not
        // reach the caller or its handler.
        caller.trigger();
    }
    drain();
    EXPECT_EQ(emissions, 0);
}

TEST_F(MainThreadCallerTest, RequestStillQueuedWhenTheLoopGoesIsFreed)
{
    const std::weak_ptr<PollMainLoop> weakLoop = loop;
    auto caller = std::make_unique<MainThreadCaller>();
    caller->trigger();
    // Together with the reset below this drops the global and the fixture's references, which
    // leaves the caller as the loop's last owner.
    MainLoop::setCurrent(nullptr);
    loop.reset();
    EXPECT_FALSE(weakLoop.expired()) << "the caller keeps the loop alive until it goes";
    caller.reset();
    // The loop and the request queued on it are freed (the sanitizer run checks for leaks).
    EXPECT_TRUE(weakLoop.expired());
}

TEST_F(MainThreadCallerTest, ThrowingHandlerIsLoggedAndLaterTriggersStillEmit)
{
    LogCapture log;
    MainThreadCaller caller;
    int emissions = 0;
    caller.fired.connect([&] {
        if (++emissions == 1)
            throw std::runtime_error("boom");
    });
    caller.trigger();
    drain();
    const auto messages = log.taken();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], L"Exception caught: boom");

    caller.trigger();
    drain();
    EXPECT_EQ(emissions, 2);
}

TEST_F(MainThreadCallerTest, TriggerAllocatesNothing)
{
    MainThreadCaller caller;
    int emissions = 0;
    caller.fired.connect([&] { ++emissions; });
    // Starts at 1 so that the check for zero fails if the thread never stores a result.
    std::size_t allocations = 1;
    std::thread audio([&] {
        // Created inside the thread, so the allocations made to start the thread come before the
        // counting.
        corvid::test::AllocationCounter counter;
        caller.trigger(); // the first one queues the request
        caller.trigger(); // the second is absorbed
        allocations = counter.allocations();
    });
    audio.join();
    EXPECT_EQ(allocations, 0u);
    drain();
    EXPECT_EQ(emissions, 1);
}

TEST_F(MainThreadCallerTest, TriggersFromSeveralThreadsWhileTheLoopRunsAreNeverLost)
{
    MainThreadCaller caller;
    std::atomic<int> lastSeen{0};
    std::atomic<int> latest{0};
    // Reads the counter at emission time, so one emission can stand for many triggers.
    caller.fired.connect([&] { lastSeen = latest.load(); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                // The count is raised before the trigger. The other way round, the last emission
                // could run before the final increment and lastSeen would stay below 4 * 2000 =
                // 8000.
                latest.fetch_add(1);
                caller.trigger();
            }
        });
    // Every change is followed by a trigger, so the last emission sees the final count.
    EXPECT_TRUE(loop->runUntil([&] { return lastSeen == 8000; }, 5s));
    for (auto& t : threads)
        t.join();
}

} // namespace
