/*
 * Checks that a task queue runs its tasks one at a time on a worker thread and announces their end
 * on the main thread. A task goes from add to the worker, then to a list of finished tasks, and
 * its event fires when the test pumps the main loop. Tests therefore wait for the worker's own
 * progress with waitFor, but for events with pumpUntil or runOnce. Scripted tasks take their
 * behaviour from a lambda, and whatever it captures by reference has to outlive the worker's use
 * of it.
 */
#include "engine/platform/TaskQueue.h"

#include "engine/platform/BackgroundTaskQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using corvid::MainLoop;
using corvid::PollMainLoop;
using corvid::Task;
using corvid::TaskQueue;
using corvid::TaskState;

namespace {

constexpr auto kPatience = 5s; // bounds a hung test only

std::atomic<int> threadSerials{0};
// Initialised when a thread first uses it. Counting starts at 1, which leaves 0 to mean that a
// task has not run on any thread.
thread_local const int threadSerial = ++threadSerials; // unlike thread ids, never reused

// The script receives the task itself, so it can look at its run count or cancellation without
// holding a shared pointer to its own task, which would keep it alive for good. The counters are
// atomic because the worker writes them while the test reads them.
class ScriptedTask final : public Task {
public:
    explicit ScriptedTask(std::function<TaskState(ScriptedTask&)> script) : script_(std::move(script)) {}
    std::atomic<int> runs{0};
    std::atomic<int> ranOnThread{0};

protected:
    TaskState run() override
    {
        // Counted before the script is called, so the script sees 1 during its first step.
        ++runs;
        ranOnThread = threadSerial;
        return script_(*this);
    }

private:
    std::function<TaskState(ScriptedTask&)> script_;
};

// Waits (off the loop) for another thread's progress; false after kPatience.
bool waitFor(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // The condition is tested before the deadline, so one that already holds succeeds at once.
    // Nothing here pumps the loop, so waiting for a finished event this way would time out.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::shared_ptr<ScriptedTask> makeTask(std::function<TaskState(ScriptedTask&)> script)
{
    return std::make_shared<ScriptedTask>(std::move(script));
}

std::shared_ptr<ScriptedTask> doneTask()
{
    return makeTask([](ScriptedTask&) { return TaskState::Done; });
}

// Blocks a task's run until opened.
class Gate {
public:
    void open()
    {
        std::lock_guard<std::mutex> l(m_);
        open_ = true;
        cv_.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> l(m_);
        // The flag stays set once the gate is open, so a task that arrives late passes straight
        // through; testing it also guards against spurious wakeups.
        cv_.wait(l, [this] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Makes its own loop the current one for the length of a test. A queue declared in the test body
// is gone before the fixture's destructor takes the loop away again.
class TaskQueueTest : public ::testing::Test {
protected:
    TaskQueueTest() { MainLoop::setCurrent(loop); }
    ~TaskQueueTest() override { MainLoop::setCurrent(nullptr); }

    bool pumpUntil(const std::function<bool()>& done) { return loop->runUntil(done, kPatience); }

    // Records (on the main thread) which tasks announced their end, and in what state.
    void recordFinished(const std::shared_ptr<ScriptedTask>& task, const std::string& name)
    {
        // The name is captured by value because the event fires long after this function has
        // returned. The two logs need no lock as long as the handler runs on the main thread,
        // which the first expectation checks.
        task->finished.connect([this, name](Task& t) {
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            finishedLog.push_back(name);
            finishedStates.push_back(t.getState());
        });
    }

    std::shared_ptr<PollMainLoop> loop = std::make_shared<PollMainLoop>();
    std::thread::id mainThread = std::this_thread::get_id();
    std::vector<std::string> finishedLog;
    std::vector<TaskState> finishedStates;
};

TEST_F(TaskQueueTest, TasksRunOneAtATimeInOrderAndAnnounceTheirEndInOrderOnTheMainThread)
{
    // With 0 as the first argument the queue waits for start(), so the tasks are lined up before
    // the first one runs.
    TaskQueue queue(0, 1000);
    std::atomic<int> inside{0}, maxInside{0};
    std::mutex orderMutex;
    std::string order;
    for (char name : std::string("abc")) {
        auto task = makeTask([&, name](ScriptedTask&) {
            // Counts the tasks that are inside their step at this moment; a second worker or an
            // overlap would raise the maximum above 1.
            const int now = ++inside;
            maxInside = std::max(maxInside.load(), now);
            std::this_thread::sleep_for(2ms); // widen the window for an overlap to show
            {
                std::lock_guard<std::mutex> l(orderMutex);
                order += name;
            }
            --inside;
            return TaskState::Done;
        });
        recordFinished(task, std::string(1, name));
        queue.add(task);
    }
    queue.start();
    ASSERT_TRUE(pumpUntil([&] { return finishedLog.size() == 3; }));
    EXPECT_EQ(order, "abc");
    EXPECT_EQ(maxInside.load(), 1);
    EXPECT_EQ(finishedLog, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(finishedStates, std::vector<TaskState>(3, TaskState::Done));
}

TEST_F(TaskQueueTest, ATaskAskingToBeCalledAgainIsSteppedBeforeTheNextTask)
{
    TaskQueue queue(0, 1000);
    std::mutex logMutex;
    std::string steps;
    auto repeating = makeTask([&](ScriptedTask& t) {
        std::lock_guard<std::mutex> l(logMutex);
        steps += 'r';
        // Runs 1 to 3 ask for another step and run 4 ends the task, which gives "rrrr" before the
        // "n" of the next task. The repeated steps still lead to a single finished event.
        return t.runs < 4 ? TaskState::Running : TaskState::Done;
    });
    auto after = makeTask([&](ScriptedTask&) {
        std::lock_guard<std::mutex> l(logMutex);
        steps += 'n';
        return TaskState::Done;
    });
    recordFinished(repeating, "r");
    recordFinished(after, "n");
    queue.add(repeating);
    queue.add(after);
    queue.start();
    ASSERT_TRUE(pumpUntil([&] { return finishedLog.size() == 2; }));
    EXPECT_EQ(steps, "rrrrn");
}

TEST_F(TaskQueueTest, TaskCancelledWhilePendingEndsCancelledWithoutRunning)
{
    TaskQueue queue(0, 1000);
    Gate gate;
    auto blocker = makeTask([&](ScriptedTask&) {
        gate.wait();
        return TaskState::Done;
    });
    auto victim = doneTask();
    recordFinished(blocker, "blocker");
    recordFinished(victim, "victim");
    queue.add(blocker);
    queue.add(victim);
    queue.start();
    // The blocker stands ahead in the queue and cannot end before the gate opens, so the victim is
    // certain to be still pending, however the threads are timed. It must announce its end all the
    // same.
    victim->cancel();
    gate.open();
    ASSERT_TRUE(pumpUntil([&] { return finishedLog.size() == 2; }));
    EXPECT_EQ(victim->runs, 0);
    EXPECT_EQ(finishedStates, (std::vector<TaskState>{TaskState::Done, TaskState::Cancelled}));
}

TEST_F(TaskQueueTest, StopWithClearWaitsForTheRunningStepAndDropsEverything)
{
    TaskQueue queue(0, 1000);
    std::atomic<bool> started{false};
    auto longTask = makeTask([&](ScriptedTask& t) {
        started = true;
        // Without the cancellation this step would not end, so stop() has to cancel first and wait
        // afterwards.
        while (!t.isCancelled()) // stop() cancels it; it ends its step early
            std::this_thread::sleep_for(1ms);
        return TaskState::Done;
    });
    auto queued = doneTask();
    recordFinished(longTask, "long");
    recordFinished(queued, "queued");
    queue.add(longTask);
    queue.add(queued);
    queue.start();
    ASSERT_TRUE(waitFor([&] { return started.load(); }));
    queue.stop(true);
    // The script returned Done, but the cancellation takes precedence in the final state.
    EXPECT_EQ(longTask->getState(), TaskState::Cancelled);
    EXPECT_EQ(queued->runs, 0);
    // Runs whatever the loop still holds until nothing arrives for 10 ms, so a late event would
    // show up in the log.
    while (loop->runOnce(10ms)) {
    }
    EXPECT_TRUE(finishedLog.empty());
    EXPECT_EQ(longTask.use_count(), 1); // the queue let go of both
    EXPECT_EQ(queued.use_count(), 1);
}

TEST_F(TaskQueueTest, StopWithoutClearKeepsCancelledTasksForTheNextStart)
{
    TaskQueue queue(0, 1000);
    auto task = doneTask();
    recordFinished(task, "t");
    queue.add(task);
    // The queue has not been started yet. The task is cancelled but stays queued, and the next
    // start announces it without running it.
    queue.stop(false);
    queue.start();
    ASSERT_TRUE(pumpUntil([&] { return finishedLog.size() == 1; }));
    EXPECT_EQ(task->runs, 0);
    EXPECT_EQ(finishedStates[0], TaskState::Cancelled);
}

TEST_F(TaskQueueTest, QueueWithoutStopWhenIdleRunsNothingBeforeStart)
{
    TaskQueue queue(0, 1000);
    auto task = doneTask();
    recordFinished(task, "t");
    queue.add(task);
    // Allows time for a worker started by mistake to show itself.
    loop->runOnce(20ms);
    EXPECT_EQ(task->getState(), TaskState::Pending);
    queue.start();
    ASSERT_TRUE(pumpUntil([&] { return finishedLog.size() == 1; }));
    EXPECT_EQ(task->runs, 1);
}

TEST_F(TaskQueueTest, StopWhenIdleWorkerEndsAfterTheDrainAndALaterAddStartsAFreshOne)
{
    // With 1 as the first argument, add() itself starts a worker, so this test does not call
    // start().
    TaskQueue queue(1, 1000);
    auto first = doneTask();
    recordFinished(first, "first");
    queue.add(first);
    ASSERT_TRUE(pumpUntil([&] { return finishedLog.size() == 1; }));

    auto second = doneTask();
    recordFinished(second, "second");
    queue.add(second);
    ASSERT_TRUE(pumpUntil([&] { return finishedLog.size() == 2; }));
    EXPECT_NE(first->ranOnThread.load(), 0);
    // Compares the serials instead of thread ids, since the system may give a new thread the id of
    // one that has ended.
    EXPECT_NE(first->ranOnThread.load(), second->ranOnThread.load());
}

TEST_F(TaskQueueTest, SwitchingStopWhenIdleOnAfterConstructionStartsOnDemand)
{
    TaskQueue queue(0, 1000);
    // The switch alone must be enough: the add below has to bring up a worker without start().
    queue.setStopWhenIdle(1);
    auto task = doneTask();
    recordFinished(task, "t");
    queue.add(task);
    ASSERT_TRUE(pumpUntil([&] { return finishedLog.size() == 1; }));
}

// The handler calls add() from within the delivery of an event, so the queue must not hold its
// lock while it emits. Both modes are tried, as the add finds a waiting worker in one and may have
// to start one in the other.
TEST_F(TaskQueueTest, FinishedHandlerMayAddToTheSameQueue)
{
    for (int stopWhenIdle : {0, 1}) {
        finishedLog.clear();
        TaskQueue queue(stopWhenIdle, 1000);
        auto follower = doneTask();
        recordFinished(follower, "follower");
        auto leader = doneTask();
        // The follower enters the queue during the leader's event, so its own end can be announced
        // only after that.
        leader->finished.connect([&] { queue.add(follower); });
        recordFinished(leader, "leader");
        queue.add(leader);
        queue.start();
        ASSERT_TRUE(pumpUntil([&] { return finishedLog.size() == 2; })) << stopWhenIdle;
        EXPECT_EQ(finishedLog, (std::vector<std::string>{"leader", "follower"}));
    }
}

TEST_F(TaskQueueTest, ThrowingFinishedHandlerDoesNotCostOtherTasksTheirEvent)
{
    // The gate outlives the queue: the worker may still be leaving its wait when the test ends.
    Gate gate;
    TaskQueue queue(0, 1000);
    std::atomic<bool> keeperStarted{false};
    auto keeper = makeTask([&](ScriptedTask&) {
        keeperStarted = true; // `bad` and `good` are in the finished list by now
        gate.wait();
        return TaskState::Done;
    });
    auto bad = doneTask();
    auto good = doneTask();
    bad->finished.connect([] { throw std::runtime_error("handler failed"); });
    recordFinished(good, "good");
    queue.add(bad);
    queue.add(good);
    queue.add(keeper);
    queue.start();
    ASSERT_TRUE(waitFor([&] { return keeperStarted.load(); }));
    // The exception must neither leave runOnce nor cut the delivery short. The keeper is still
    // held at the gate, so its own event cannot arrive in between.
    ASSERT_TRUE(loop->runOnce(kPatience)); // one drain hands over both
    EXPECT_EQ(finishedLog, std::vector<std::string>{"good"});
    // Lets the keeper's step return; the worker could not end otherwise.
    gate.open();
}

// Both calls would make the worker wait for its own end, so they throw a deadlock error instead of
// hanging.
TEST_F(TaskQueueTest, StartOrStopFromTheWorkerItselfIsRefused)
{
    TaskQueue queue(0, 1000);
    std::atomic<int> refusals{0};
    auto task = makeTask([&](ScriptedTask&) {
        // Wrapping both lambdas in std::function gives them one type, which the braced list needs.
        for (auto call : {std::function<void()>([&] { queue.stop(false); }),
                          std::function<void()>([&] { queue.start(); })}) {
            try {
                call();
            } catch (const std::system_error& e) {
                if (e.code() == std::errc::resource_deadlock_would_occur)
                    ++refusals;
            }
        }
        return TaskState::Done;
    });
    queue.add(task);
    queue.start();
    // The refused stop still cancelled the task and ended the worker's loop.
    ASSERT_TRUE(waitFor([&] { return corvid::isTerminal(task->getState()); }));
    // Both refusals were counted before the step returned, so the number is final once the task
    // has reached its end state.
    EXPECT_EQ(refusals.load(), 2);
}

TEST_F(TaskQueueTest, DestroyingTheQueueWithWorkOnItsWayEmitsNothing)
{
    auto pendingTask = doneTask();
    auto ended = doneTask();
    recordFinished(pendingTask, "pending");
    recordFinished(ended, "ended");
    {
        TaskQueue queue(0, 1000);
        queue.add(ended);
        queue.start();
        ASSERT_TRUE(waitFor([&] { return ended->getState() == TaskState::Done; }));
        // Stopping without clearing leaves the finished task unannounced, and the task added next
        // stays pending. The queue's destructor thus meets one of each and has to let go of both.
        queue.stop(false); // `ended` waits in the finished list, a drain may be queued
        queue.add(pendingTask);
    }
    // The loop outlives the queue, so a drain posted earlier may run now and must cope with the
    // queue being gone.
    while (loop->runOnce(10ms)) {
    }
    EXPECT_TRUE(finishedLog.empty());
    // A count of 1 means that the test holds the last reference and neither the queue nor the loop
    // kept one.
    EXPECT_EQ(pendingTask.use_count(), 1);
    EXPECT_EQ(ended.use_count(), 1);
}

TEST_F(TaskQueueTest, BackgroundQueueExistsOnlyBetweenInitAndDeinit)
{
    // Depends on earlier tests having torn down the shared queue, since it belongs to the whole
    // process.
    EXPECT_EQ(corvid::getBackgroundTaskQueue(), nullptr);
    corvid::initTaskQueues();
    TaskQueue* queue = corvid::getBackgroundTaskQueue();
    ASSERT_NE(queue, nullptr);

    auto task = doneTask(); // starts a worker on demand
    recordFinished(task, "t");
    queue->add(task);
    ASSERT_TRUE(pumpUntil([&] { return finishedLog.size() == 1; }));

    corvid::deinitTaskQueues();
    EXPECT_EQ(corvid::getBackgroundTaskQueue(), nullptr);
    corvid::deinitTaskQueues(); // a second teardown finds nothing to do
}

TEST_F(TaskQueueTest, BackgroundTasksPendingAtTeardownNeverRun)
{
    corvid::initTaskQueues();
    std::atomic<bool> started{false};
    auto running = makeTask([&](ScriptedTask& t) {
        started = true;
        // Ends only through cancellation, so the teardown below would hang if it waited without
        // cancelling.
        while (!t.isCancelled())
            std::this_thread::sleep_for(1ms);
        return TaskState::Done;
    });
    auto waiting = doneTask();
    recordFinished(running, "running");
    recordFinished(waiting, "waiting");
    corvid::getBackgroundTaskQueue()->add(running);
    corvid::getBackgroundTaskQueue()->add(waiting);
    // Makes sure that the first task occupies the worker, so the second is still waiting when the
    // teardown begins.
    ASSERT_TRUE(waitFor([&] { return started.load(); }));
    corvid::deinitTaskQueues();
    while (loop->runOnce(10ms)) {
    }
    // The waiting task is dropped without a run, and neither task announces its end, although the
    // loop was pumped after the teardown.
    EXPECT_EQ(waiting->runs, 0);
    EXPECT_TRUE(finishedLog.empty());
}

} // namespace
