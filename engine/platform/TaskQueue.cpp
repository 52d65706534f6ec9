#include "engine/platform/TaskQueue.h"

#include "engine/platform/ExceptionReporting.h"
#include "engine/platform/MainLoop.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace corvid {

TaskQueue::TaskQueue(int stopWhenIdle, int idleWaitMs)
    : stopWhenIdle_(stopWhenIdle), idleWaitMs_(std::max(idleWaitMs, 0))
{
}

TaskQueue::~TaskQueue()
{
    try {
        stop(false);
    } catch (...) {
        // Only a queue destroyed by its own worker gets here: a usage error that the
        // worker's std::thread then ends the process for.
    }
    std::deque<std::shared_ptr<Task>> pending;
    std::vector<std::shared_ptr<Task>> finished;
    {
        std::lock_guard<std::mutex> lock(lock_);
        pending.swap(pending_);
        finished.swap(finished_);
    }
}

namespace {

// Waiting for oneself is refused up front rather than left to pthread_join.
void joinWorker(std::thread& worker)
{
    if (!worker.joinable())
        return;
    if (worker.get_id() == std::this_thread::get_id())
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                                "task queue worker cannot wait for itself");
    worker.join();
}

} // namespace

void TaskQueue::wakeLocked()
{
    wakeRequested_ = true;
    wakeup_.notify_one();
}

void TaskQueue::add(std::shared_ptr<Task> task)
{
    if (!task)
        return;
    bool startWorker = false;
    {
        std::lock_guard<std::mutex> lock(lock_);
        pending_.push_back(std::move(task));
        if (stopWhenIdle_.load() == 0 || running_.load())
            wakeLocked();
        else
            startWorker = true;
    }
    if (startWorker)
        start();
}

void TaskQueue::start()
{
    std::lock_guard<std::mutex> starting(startMutex_);
    if (running_.load())
        return;
    // The previous worker saw running clear and is ending; it never needs
    // startMutex_, so this wait always finishes.
    joinWorker(worker_);
    running_.store(true);
    try {
        worker_ = std::thread(&TaskQueue::workerLoop, this);
    } catch (...) {
        running_.store(false);
        throw;
    }
}

void TaskQueue::stop(bool clear)
{
    {
        // Holding startMutex_ keeps a concurrent add() from starting a worker meanwhile.
        std::lock_guard<std::mutex> stopping(startMutex_);
        {
            std::lock_guard<std::mutex> lock(lock_);
            for (auto& task : pending_)
                task->cancel();
            running_.store(false);
            wakeLocked();
        }
        joinWorker(worker_);
    }
    if (clear) {
        std::deque<std::shared_ptr<Task>> pending;
        std::vector<std::shared_ptr<Task>> finished;
        {
            std::lock_guard<std::mutex> lock(lock_);
            pending.swap(pending_);
            finished.swap(finished_);
        }
        // Released here, outside the lock: a task's destructor may use the queue.
    }
}

void TaskQueue::setStopWhenIdle(int stopWhenIdle) { stopWhenIdle_.store(stopWhenIdle); }

void TaskQueue::workerLoop()
{
    const auto idleWait = std::chrono::milliseconds(idleWaitMs_);
    do {
        std::shared_ptr<Task> head;
        {
            std::unique_lock<std::mutex> lock(lock_);
            bool ended = false;
            while (!pending_.empty() && isTerminal(pending_.front()->getState())) {
                finished_.push_back(std::move(pending_.front()));
                pending_.pop_front();
                ended = true;
            }
            if (ended) {
                // One drain per batch of ends, never absorbed by an earlier one: that one
                // may wait on a loop that no longer runs.
                std::weak_ptr<TaskQueue*> queue = self_;
                MainLoop::postToCurrent([queue] {
                    if (auto alive = queue.lock())
                        (*alive)->drainFinished();
                });
            }
            if (!pending_.empty()) {
                head = pending_.front();
            } else {
                // A wake-up that came while a step ran ends this wait at once.
                wakeup_.wait_for(lock, idleWait, [this] { return wakeRequested_; });
                wakeRequested_ = false;
            }
        }
        // The task stays first in pending while it steps; a step that leaves it
        // Running is followed at once by the next.
        if (head)
            head->step();
    } while (running_.load());
}

void TaskQueue::drainFinished()
{
    std::vector<std::shared_ptr<Task>> taken;
    {
        std::lock_guard<std::mutex> lock(lock_);
        taken.swap(finished_);
    }
    for (auto& task : taken) {
        // One failing handler must not cost the other tasks their event.
        runGuarded([&task] { task->finished.emit(*task, -1); });
    }
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (stopWhenIdle_.load() != 0 && pending_.empty()) {
            running_.store(false);
            wakeLocked();
        }
    }
    // `taken` goes here, without the lock.
}

} // namespace corvid
