/*
 * Runs background futures through their endings: a value, a cancellation or an error. Each
 * ScriptedTask acts out its Script on the background queue, while the test thread pumps the main
 * loop through wait() or valueOf(), and only then does a future leave Pending. Gates and atomic
 * flags order the worker against the test, and the global alive count shows when tasks are
 * destroyed. Some cases rely on the queue running one task at a time, in order: a blocker waiting
 * on a gate holds back whatever was started after it.
 */
#include "engine/presets/Future.h"

#include "presets/PresetTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace corvid::test {
namespace {

// Opens once; compute() waits on it.
struct Gate
{
    std::mutex mutex;
    std::condition_variable cv;
    // Guarded by mutex and never reset, so a wait() that comes after release() returns at once.
    bool open = false;
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The timeout is ignored: without a release the worker goes on after 10 seconds instead of
        // hanging the run.
        cv.wait_for(lock, std::chrono::seconds(10), [this] { return open; });
    }
};

enum class Script { Value, WaitThenValue, WaitForCancel, Throw, ThrowOther };

// Tasks built and not yet destroyed. Shared by all tests here, so exact counts need earlier tasks
// to be gone.
std::atomic<int> alive{0};

class ScriptedTask : public FutureTask<std::vector<int>>
{
public:
    ScriptedTask(Script script, Gate* gate, std::atomic<bool>* ended) : script(script), gate(gate), ended(ended)
    {
        ++alive;
    }
    ~ScriptedTask() override { --alive; }

protected:
    void compute() override
    {
        if (script == Script::WaitThenValue)
            gate->wait();
        if (script == Script::WaitForCancel) {
            gate->release(); // tell the test compute is running
            // Cancellation is cooperative: compute() has to poll for it, and without a cancel()
            // this loop would not end.
            while (!isCancelled())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (ended)
                *ended = true;
            return;
        }
        if (script == Script::Throw)
            throw std::runtime_error("x");
        // An int is no std::exception, so there is no what() text to report.
        if (script == Script::ThrowOther)
            throw 42;
        result = {1, 2, 3};
        // Set while compute() is still running, so a test that sees it cannot assume the worker
        // has finished with the task.
        if (ended)
            *ended = true;
    }
    std::vector<int> takeResult() override { return std::move(result); }

private:
    Script script;
    Gate* gate;
    std::atomic<bool>* ended;
    std::vector<int> result;
};

class FuturesTest : public QueueFixture
{
protected:
    using FuturePtr = std::shared_ptr<Future<std::vector<int>>>;

    // WaitThenValue and WaitForCancel need a gate, which compute() uses unchecked; ended may be
    // null. Both must outlive the task.
    FuturePtr start(Script script, Gate* gate = nullptr, std::atomic<bool>* ended = nullptr)
    {
        auto future = makeFutureTask<ScriptedTask>(getBackgroundTaskQueue(), script, gate, ended);
        // Connecting after the start misses nothing, because completion is delivered only when
        // this thread pumps the loop. For the same reason events can be a plain int.
        future->onComplete().connect([this](Future<std::vector<int>>&) { ++events; });
        return future;
    }

    int events = 0;
};

TEST_F(FuturesTest, CompletesOnTheMainLoopWithTheValue)
{
    auto future = start(Script::Value);
    // Holds even if the worker has already finished, as nothing has pumped the loop yet.
    EXPECT_EQ(future->getState(), FutureState::Pending);
    EXPECT_EQ(valueOf(future), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(events, 1);
    EXPECT_TRUE(future->getError().empty());
}

TEST_F(FuturesTest, CancelEndsCancelledWhenEverItComesBeforeDelivery)
{
    {
        // Before the worker takes the task.
        Gate gate;
        auto blocker = start(Script::WaitThenValue, &gate);
        auto future = start(Script::Value);
        future->cancel();
        gate.release();
        ASSERT_TRUE(wait(future));
        EXPECT_EQ(future->getState(), FutureState::Cancelled);
        EXPECT_TRUE(future->getValue().empty());
        ASSERT_TRUE(wait(blocker));
    }
    {
        // While compute runs.
        Gate running;
        auto future = start(Script::WaitForCancel, &running);
        // Without this wait the cancel could arrive before the worker takes the task, which is the
        // case above.
        running.wait();
        future->cancel();
        ASSERT_TRUE(wait(future));
        EXPECT_EQ(future->getState(), FutureState::Cancelled);
    }
    {
        // After the worker finished, before the main loop delivered.
        std::atomic<bool> ended{false};
        auto future = start(Script::Value, nullptr, &ended);
        while (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the step stores its state
        future->cancel();
        ASSERT_TRUE(wait(future));
        EXPECT_EQ(future->getState(), FutureState::Cancelled);
        EXPECT_TRUE(future->getValue().empty());
    }
    EXPECT_EQ(events, 4); // one per future, the blocker included
}

TEST_F(FuturesTest, CancelAfterCompletionChangesNothing)
{
    auto future = start(Script::Value);
    ASSERT_TRUE(wait(future));
    future->cancel();
    // Gives a wrongly repeated completion time to arrive before events is checked.
    loop().runOnce(std::chrono::milliseconds(50));
    EXPECT_EQ(future->getState(), FutureState::Done);
    EXPECT_EQ(events, 1);
}

TEST_F(FuturesTest, ExceptionsEndTheFutureFailed)
{
    struct Case
    {
        Script script;
        const wchar_t* error;
    };
    for (const Case& c : {Case{Script::Throw, L"Unexpected error: x"}, Case{Script::ThrowOther, L"Unexpected error"}}) {
        auto future = start(c.script);
        ASSERT_TRUE(wait(future));
        EXPECT_EQ(future->getState(), FutureState::Failed);
        EXPECT_EQ(future->getError(), c.error);
        EXPECT_TRUE(future->getValue().empty());
    }
}

TEST_F(FuturesTest, HandlersConnectedLateAreNeverCalled)
{
    auto future = start(Script::Value);
    int inner = 0;
    // inner is connected while the completion is being signalled, late after it; neither handler
    // may run.
    future->onComplete().connect([&](Future<std::vector<int>>& f) {
        f.onComplete().connect([&] { ++inner; });
    });
    ASSERT_TRUE(wait(future));
    int late = 0;
    future->onComplete().connect([&] { ++late; });
    loop().runOnce(std::chrono::milliseconds(50));
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(late, 0);
}

TEST_F(FuturesTest, ADroppedFutureKeepsItsTaskUntilTheQueueIsDone)
{
    Gate gate;
    std::atomic<bool> ended{false};
    auto blocker = start(Script::WaitThenValue, &gate);
    start(Script::Value, nullptr, &ended); // dropped at once
    // The blocker still occupies the worker, so the second task is alive although no caller holds
    // its future.
    EXPECT_EQ(alive.load(), 2);
    gate.release();
    ASSERT_TRUE(wait(blocker));
    // The one left is the blocker, kept by the local pointer until the reset below.
    ASSERT_TRUE(loop().runUntil([] { return alive.load() == 1; }, std::chrono::seconds(10)));
    EXPECT_TRUE(ended);
    blocker.reset();
    EXPECT_EQ(alive.load(), 0);
}

TEST_F(FuturesTest, WithoutAQueueFuturesEndCancelled)
{
    deinitTaskQueues();
    auto future = start(Script::Value);
    // Even with no queue the cancelled state waits for the main loop, so the handler connected in
    // start() still hears of it.
    EXPECT_EQ(future->getState(), FutureState::Pending);
    ASSERT_TRUE(wait(future));
    EXPECT_EQ(future->getState(), FutureState::Cancelled);
    EXPECT_EQ(events, 1);
}

} // namespace
} // namespace corvid::test
