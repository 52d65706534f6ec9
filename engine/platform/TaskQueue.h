#pragma once

#include "engine/platform/MainLoop.h"
#include "engine/platform/Task.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace corvid {

// Runs tasks one after another, in the order added, on one worker thread, and emits
// each ended task's `finished` on the main thread: on the main loop current when the task
// ends (MainLoop::current()), not the one current when the queue was made. A VST3 editor
// installs the host's run loop after the engine's queue exists, and in a host nothing runs
// the loop before it while the editor is open. Construct and destroy it on the main thread.
class TaskQueue {
public:
    // stopWhenIdle 1: add() starts the worker on demand and the main-thread drain
    // stops it once nothing is pending. 0: the owner calls start().
    TaskQueue(int stopWhenIdle, int idleWaitMs);
    ~TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    // Any thread.
    void add(std::shared_ptr<Task> task);
    // Not from the worker itself (std::system_error, resource_deadlock_would_occur).
    void start();
    // Cancels every pending task, ends and joins the worker. With `clear`, drops the
    // pending and ended tasks too; their `finished` is then never emitted.
    void stop(bool clear);
    void setStopWhenIdle(int stopWhenIdle);

private:
    void workerLoop();
    void drainFinished();
    void wakeLocked();

    std::atomic<bool> running_{false};
    std::thread worker_;
    std::mutex startMutex_; // one starter/joiner at a time; the worker never takes it
    std::mutex lock_;       // pending_, finished_, wakeRequested_, the idle-stop decision
    std::condition_variable wakeup_;
    bool wakeRequested_ = false;
    std::deque<std::shared_ptr<Task>> pending_;
    std::vector<std::shared_ptr<Task>> finished_;
    // What the posted drains reach: gone with the queue, so a late drain does nothing.
    std::shared_ptr<TaskQueue*> self_ = std::make_shared<TaskQueue*>(this);
    std::atomic<int> stopWhenIdle_;
    const int idleWaitMs_;
};

} // namespace corvid
