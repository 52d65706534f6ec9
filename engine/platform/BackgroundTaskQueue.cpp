#include "engine/platform/BackgroundTaskQueue.h"

#include <atomic>
#include <memory>

namespace corvid {

namespace {

// Owned here so that a queue still present at process exit is destroyed then.
std::unique_ptr<TaskQueue>& ownedQueue()
{
    static std::unique_ptr<TaskQueue> queue;
    return queue;
}

std::atomic<TaskQueue*> publishedQueue{nullptr};

} // namespace

void initTaskQueues()
{
    auto& owned = ownedQueue();
    publishedQueue.store(nullptr);
    owned.reset(); // a queue left from an earlier period
    owned = std::make_unique<TaskQueue>(0, 1000);
    // No worker now: the first task added starts one, and it ends once idle.
    owned->setStopWhenIdle(1);
    publishedQueue.store(owned.get());
}

void deinitTaskQueues()
{
    auto& owned = ownedQueue();
    if (!owned)
        return;
    owned->setStopWhenIdle(0);
    owned->stop(true); // pending tasks are cancelled and never run
    publishedQueue.store(nullptr);
    owned.reset();
}

TaskQueue* getBackgroundTaskQueue() { return publishedQueue.load(); }

} // namespace corvid
