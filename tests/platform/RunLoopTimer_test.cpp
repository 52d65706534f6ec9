/*
 * Tests timers on a polling main loop that each test pumps itself, so firings are counted only as
 * far as the loop is run. The fixture makes its loop the current one and adds a separate 1 ms
 * reference timer. Its ticks measure how long to pump when a test must show that nothing more
 * happens.
 */
#include "engine/platform/RunLoopTimer.h"

#include "engine/platform/Logger.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using corvid::MainLoop;
using corvid::PollMainLoop;
using corvid::RunLoopTimer;

namespace {

class RunLoopTimerTest : public ::testing::Test {
protected:
    RunLoopTimerTest()
    {
        // Has to come before a test starts a timer, since RunLoopTimer is given no loop of its
        // own.
        MainLoop::setCurrent(loop);
        loop->addTimer(1ms, 1ms, [this] { ++ticks; });
    }
    ~RunLoopTimerTest() override { MainLoop::setCurrent(nullptr); }

    // Pumps the loop until the reference timer has ticked `n` more times.
    void pumpTicks(int n)
    {
        const int until = ticks + n;
        // The 5 s limit only bounds a failing run. A failed ASSERT leaves this helper, not the
        // calling test.
        ASSERT_TRUE(loop->runUntil([&] { return ticks >= until; }, 5s));
    }

    std::shared_ptr<PollMainLoop> loop = std::make_shared<PollMainLoop>();
    int ticks = 0;
};

TEST_F(RunLoopTimerTest, RepeatingTimerFiresWithItselfUntilStopped)
{
    RunLoopTimer timer;
    int fired = 0;
    timer.fired.connect([&](RunLoopTimer& t) {
        EXPECT_EQ(&t, &timer);
        ++fired;
    });
    timer.start(1, true);
    ASSERT_TRUE(loop->runUntil([&] { return fired >= 3; }, 5s));
    timer.stop();
    // Taken after the stop because the count may already be past 3.
    const int atStop = fired;
    pumpTicks(10);
    EXPECT_EQ(fired, atStop);
}

TEST_F(RunLoopTimerTest, OneShotTimerFiresExactlyOnce)
{
    RunLoopTimer timer;
    int fired = 0;
    timer.fired.connect([&] { ++fired; });
    timer.start(1, false);
    // Twenty reference ticks would give a wrongly repeating 1 ms timer many chances to fire again.
    pumpTicks(20);
    EXPECT_EQ(fired, 1);
}

TEST_F(RunLoopTimerTest, StartingAgainReplacesTheRunningTimer)
{
    RunLoopTimer timer;
    int fired = 0;
    timer.fired.connect([&] { ++fired; });
    timer.start(1, true);
    timer.start(1, false); // the repeating one must be gone
    pumpTicks(20);
    EXPECT_EQ(fired, 1);
}

TEST_F(RunLoopTimerTest, StoppingIdleOrSpentTimersDoesNothingAndDestructionRemovesIt)
{
    int fired = 0;
    {
        RunLoopTimer idle;
        idle.stop();
        idle.stop();
    }
    {
        RunLoopTimer timer;
        timer.fired.connect([&] { ++fired; });
        // The loop is not pumped before the scope ends, so even one firing would come from a
        // destroyed timer.
        timer.start(1, true);
    } // destroyed while running: the loop must not call into it
    pumpTicks(10);
    EXPECT_EQ(fired, 0);
}

TEST_F(RunLoopTimerTest, ThrowingHandlerLogsOneWarningPerFiringAndKeepsFiring)
{
    std::vector<std::wstring> messages;
    std::mutex messagesMutex;
    // Key for removing the log handler later; its value does not matter.
    auto token = std::make_shared<int>(0);
    {
        std::lock_guard<std::recursive_mutex> lock(corvid::logEventMutex());
        corvid::logEvent().connect(token, [&](int, const wchar_t* m) {
            std::lock_guard<std::mutex> l(messagesMutex);
            messages.emplace_back(m);
        });
    }

    RunLoopTimer timer;
    int fired = 0;
    timer.fired.connect([&] {
        ++fired;
        throw std::runtime_error("tick failed");
    });
    timer.start(1, true);
    // Reaching 3 shows that an exception neither leaves the loop nor stops the timer.
    ASSERT_TRUE(loop->runUntil([&] { return fired >= 3; }, 5s));
    timer.stop();

    {
        std::lock_guard<std::recursive_mutex> lock(corvid::logEventMutex());
        // The handler refers to locals of this test, so it must be removed before they go away.
        corvid::logEvent().disconnect(token);
    }
    std::lock_guard<std::mutex> l(messagesMutex);
    // Compared with fired, not with 3, because the loop may have run the handler more often before
    // it returned.
    ASSERT_EQ(static_cast<int>(messages.size()), fired);
    for (const auto& m : messages)
        EXPECT_EQ(m, L"Exception caught: tick failed");
}

} // namespace
