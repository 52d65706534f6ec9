#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/platform/MainLoop.h"
#include "engine/platform/Task.h"
#include "engine/platform/TaskQueue.h"

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace corvid {

enum class FutureState : int32_t {
    Pending = 0,
    Cancelled = 1,
    Done = 2,
    Failed = 3,
};

// The read side of a background result. State, value and error change, and the
// completion event fires (once), only on the main thread; the value of a future that is
// not Done is an empty T.
template <typename T>
class Future
{
public:
    virtual ~Future() = default;
    virtual const T& getValue() const = 0;
    virtual FutureState getState() const = 0;
    virtual std::wstring getError() const = 0;
    EventSlot<Future<T>&>& onComplete() { return completed; }
    // Asks the producer to stop; the future still completes (Cancelled unless the work
    // had already been delivered).
    virtual void cancel() = 0;

protected:
    EventSlot<Future<T>&> completed;
};

template <typename T>
class CompletableFuture : public Future<T>
{
public:
    const T& getValue() const override { return value; }
    FutureState getState() const override { return state; }
    std::wstring getError() const override { return error; }
    void cancel() override { onCancel.emit(*this, -1); }

    // Each moves the future out of Pending and fires the completion event; later calls
    // change nothing.
    void complete(T result)
    {
        if (state != FutureState::Pending)
            return;
        value = std::move(result);
        finish(FutureState::Done);
    }
    void fail(std::wstring text)
    {
        if (state != FutureState::Pending)
            return;
        error = std::move(text);
        finish(FutureState::Failed);
    }
    void markCancelled()
    {
        if (state != FutureState::Pending)
            return;
        finish(FutureState::Cancelled);
    }

    EventSlot<Future<T>&> onCancel;

private:
    void finish(FutureState newState)
    {
        state = newState;
        this->completed.emit(*this, -1);
    }

    FutureState state = FutureState::Pending;
    T value{};
    std::wstring error;
};

// A Task that computes a T on a queue's worker and completes its embedded future on the
// main thread when the queue delivers the task's end. Subclasses poll isCancelled()
// while they work; an exception out of compute() ends the future Failed with
// "Unexpected error: ..." in its error text.
template <typename T>
class FutureTask : public Task
{
public:
    using Result = T;

    FutureTask()
    {
        // Second handler of `finished`: the base's first one has settled a late cancel.
        finished.connect([this] { onTaskFinished(); });
    }

    CompletableFuture<T> future;

protected:
    TaskState run() final
    {
        compute();
        return TaskState::Done;
    }
    virtual void compute() = 0;
    // Hands the result over, on the main thread, after the worker has finished.
    virtual T takeResult() = 0;

private:
    void onTaskFinished()
    {
        switch (getState()) {
        case TaskState::Done:
            future.complete(takeResult());
            break;
        case TaskState::Failed:
            future.fail(getErrorText());
            break;
        case TaskState::Cancelled:
            future.markCancelled();
            break;
        default:
            break;
        }
    }
};

// Runs the task on `queue` and hands out its future, which shares the task's ownership.
// The future's cancel() reaches the task for as long as the task lives. Without a queue
// the task never runs: its future ends Cancelled on the main loop's next turn.
template <typename TaskType, typename... Args>
std::shared_ptr<Future<typename TaskType::Result>> makeFutureTask(TaskQueue* queue, Args&&... args)
{
    auto task = std::make_shared<TaskType>(std::forward<Args>(args)...);
    TaskType* raw = task.get();
    task->future.onCancel.connect(task, [raw] { raw->cancel(); });
    if (queue) {
        queue->add(task);
    } else {
        task->cancel();
        task->step();
        MainLoop::current()->post([task] { task->finished.emit(*task, -1); });
    }
    return std::shared_ptr<Future<typename TaskType::Result>>(task, &task->future);
}

} // namespace corvid
