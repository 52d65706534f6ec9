/*
 * Checks PollMainLoop through its public calls: posted calls, timers, descriptor watches, Request
 * objects and the current-loop setting. Other threads only post or write to a pipe, and the
 * callbacks run on the test's thread inside runOnce, runUntil or run. That is why most counters
 * here are plain variables without a lock. Where order matters, tests step one turn at a time with
 * runOnce; otherwise runUntil turns the loop until a condition holds.
 */
#include "engine/platform/MainLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using corvid::MainLoop;
using corvid::PollMainLoop;

namespace {

constexpr auto kPatience = 5s; // only bounds a hung test; nothing is timed

TEST(MainLoop, CallsPostedFromManyThreadsKeepEachThreadsOrder)
{
    PollMainLoop loop;
    constexpr int threads = 8, perThread = 500;
    std::vector<std::vector<int>> seen(threads);
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                loop.post([&seen, t, i] { seen[t].push_back(i); });
        });
    for (auto& p : posters)
        p.join();
    int total = 0;
    // The posters have finished, so 8 * 500 = 4000 calls are already queued. The condition is
    // evaluated repeatedly, so it starts its total from zero each time.
    ASSERT_TRUE(loop.runUntil(
        [&] {
            total = 0;
            for (auto& s : seen)
                total += static_cast<int>(s.size());
            return total == threads * perThread;
        },
        kPatience));
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < perThread; ++i)
            ASSERT_EQ(seen[t][i], i) << "thread " << t;
}

TEST(MainLoop, CallsPostedOneAfterAnotherAcrossThreadsRunInThatOrder)
{
    PollMainLoop loop;
    std::string order;
    loop.post([&] { order += 'a'; });
    // The join makes sure that b is queued before c is posted, which gives the three calls one
    // definite order across threads.
    std::thread([&] { loop.post([&] { order += 'b'; }); }).join();
    loop.post([&] { order += 'c'; });
    ASSERT_TRUE(loop.runUntil([&] { return order.size() == 3; }, kPatience));
    EXPECT_EQ(order, "abc");
}

TEST(MainLoop, CallPostedFromACallbackRunsInALaterTurn)
{
    PollMainLoop loop;
    int first = 0, second = 0;
    loop.post([&] {
        ++first;
        loop.post([&] { ++second; });
    });
    // One turn runs only the calls that were queued when it began. The inner call waits for the
    // next turn, so a callback that keeps posting cannot hold a turn forever.
    ASSERT_TRUE(loop.runOnce(0ms));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    ASSERT_TRUE(loop.runOnce(0ms));
    EXPECT_EQ(second, 1);
}

TEST(MainLoop, NestedRunContinuesThePostedCallsInOrderAndQuitEndsOnlyIt)
{
    PollMainLoop loop;
    std::string order;
    loop.post([&] {
        order += "A(";
        // The nested run takes over the queue where the outer one stood: it runs B and C, and quit
        // in C ends it. Control then returns here to add ")", and D is left to the outer loop.
        loop.run(); // modal run inside a callback
        order += ")";
    });
    loop.post([&] { order += "B"; });
    loop.post([&] {
        order += "C";
        loop.quit();
    });
    loop.post([&] { order += "D"; });
    ASSERT_TRUE(loop.runUntil([&] { return order.size() >= 6; }, kPatience));
    EXPECT_EQ(order, "A(BC)D");
}

TEST(MainLoop, RepeatingTimerFiresUntilRemoved)
{
    PollMainLoop loop;
    int count = 0;
    // Declared before the call because the callback captures it by reference; addTimer has
    // returned and set it by the time the loop fires the timer.
    MainLoop::TimerId id = 0;
    id = loop.addTimer(1ms, 1ms, [&] {
        if (++count == 3)
            loop.removeTimer(id); // removal from inside its own callback
    });
    ASSERT_TRUE(loop.runUntil([&] { return count == 3; }, kPatience));

    int ticks = 0;
    // Five ticks of a second timer give the removed one time to fire again, which would push count
    // past 3.
    loop.addTimer(1ms, 1ms, [&] { ++ticks; });
    ASSERT_TRUE(loop.runUntil([&] { return ticks >= 5; }, kPatience));
    EXPECT_EQ(count, 3);
}

TEST(MainLoop, OneShotTimerFiresOnceAndRemovingItLaterIsHarmless)
{
    PollMainLoop loop;
    int once = 0, ticks = 0;
    // An interval of zero means that the timer does not repeat.
    const auto id = loop.addTimer(1ms, 0ms, [&] { ++once; });
    loop.addTimer(1ms, 1ms, [&] { ++ticks; });
    ASSERT_TRUE(loop.runUntil([&] { return ticks >= 10; }, kPatience));
    EXPECT_EQ(once, 1);
    // The id is stale after the timer has fired. Removing it, removing it twice and removing an
    // unknown id must all do nothing.
    loop.removeTimer(id);
    loop.removeTimer(id);
    loop.removeTimer(12345);
}

TEST(MainLoop, TimerIsNotReenteredByANestedRunInItsCallback)
{
    PollMainLoop loop;
    int depth = 0, maxDepth = 0, fired = 0, ticks = 0;
    loop.addTimer(1ms, 1ms, [&] {
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        // The nested run lasts several ticks, in which this 1 ms timer falls due again. If the
        // loop fired it then, depth would reach 2. The other timer has to keep firing, since it
        // ends the nested run.
        if (++fired == 1)
            loop.runUntil([&] { return ticks >= 5; }, kPatience);
        --depth;
    });
    loop.addTimer(1ms, 1ms, [&] { ++ticks; });
    ASSERT_TRUE(loop.runUntil([&] { return fired >= 3; }, kPatience));
    EXPECT_EQ(maxDepth, 1);
}

TEST(MainLoop, ThrowingCallbacksAreSwallowedAndTheLoopGoesOn)
{
    PollMainLoop loop;
    int after = 0, ticks = 0;
    loop.post([] { throw std::runtime_error("posted"); });
    // Not derived from std::exception, so the loop needs a catch-all handler to survive it.
    loop.post([] { throw 42; });
    loop.post([&] { ++after; });
    loop.addTimer(1ms, 1ms, [&] {
        ++ticks;
        throw std::logic_error("timer");
    });
    ASSERT_TRUE(loop.runUntil([&] { return after == 1 && ticks >= 3; }, kPatience));
}

TEST(MainLoop, WatchReportsAReadableDescriptorUntilRemoved)
{
    PollMainLoop loop;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    unsigned seen = 0;
    int calls = 0;
    MainLoop::WatchId id = 0;
    id = loop.addWatch(fds[0], MainLoop::Readable, [&](unsigned events) {
        seen = events;
        ++calls;
        char c;
        // Takes the only byte out of the pipe, so the descriptor is no longer readable afterwards.
        ASSERT_EQ(::read(fds[0], &c, 1), 1);
        loop.removeWatch(id);
    });
    // The pipe is still empty, so the turn finds nothing to do and returns false.
    EXPECT_FALSE(loop.runOnce(0ms));
    std::thread([&] { ASSERT_EQ(::write(fds[1], "x", 1), 1); }).join();
    ASSERT_TRUE(loop.runUntil([&] { return calls == 1; }, kPatience));
    EXPECT_TRUE(seen & MainLoop::Readable);

    // This byte stays unread, so a watch still in place would report it in the next turn.
    ASSERT_EQ(::write(fds[1], "y", 1), 1);
    EXPECT_FALSE(loop.runOnce(10ms)); // the watch is gone
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(MainLoop, PostWakesALoopWaitingInPoll)
{
    PollMainLoop loop;
    std::atomic<bool> ran{false};
    std::thread poster([&] {
        std::this_thread::sleep_for(20ms); // only to make the loop be waiting first
        loop.post([&] { ran = true; });
    });
    // One turn with a long wait: the post from the other thread has to end the wait and also run
    // in this same turn.
    EXPECT_TRUE(loop.runOnce(kPatience));
    poster.join();
    EXPECT_TRUE(ran);
}

struct CountingRequest final : MainLoop::Request {
    int performed = 0, released = 0;
    void perform() noexcept override { ++performed; }
    void release() noexcept override { ++released; }
};

TEST(MainLoop, RequestsArePerformedThenReleasedOrOnlyReleasedWhenTheLoopGoes)
{
    // Declared outside the block so that they outlive the loop, whose destructor still calls
    // release on the queued one.
    CountingRequest ran, dropped;
    {
        PollMainLoop loop;
        loop.post(ran);
        ASSERT_TRUE(loop.runOnce(0ms));
        loop.post(dropped);
        loop.post([] { FAIL() << "a call queued on a destroyed loop must not run"; });
    }
    EXPECT_EQ(ran.performed, 1);
    EXPECT_EQ(ran.released, 1);
    EXPECT_EQ(dropped.performed, 0);
    EXPECT_EQ(dropped.released, 1);
}

TEST(MainLoop, CurrentIsTheInstalledLoopOrAFreshDefault)
{
    auto mine = std::make_shared<PollMainLoop>();
    MainLoop::setCurrent(mine);
    EXPECT_EQ(MainLoop::current(), mine);
    MainLoop::setCurrent(nullptr);
    // With no loop installed, current creates one and keeps it, so the second call below returns
    // the same loop.
    auto fallback = MainLoop::current();
    ASSERT_NE(fallback, nullptr);
    EXPECT_NE(fallback, mine);
    EXPECT_EQ(MainLoop::current(), fallback);
    // Drops the default loop so that later tests do not inherit it.
    MainLoop::setCurrent(nullptr);
}

} // namespace
