#pragma once

#include "engine/platform/EventSlot.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace corvid {

// The numbers are shared with code that stores or compares them.
enum class TaskState : int32_t {
    Pending = 0,   // created, never stepped
    Running = 1,   // a step is under way, or the last step asked to be called again
    Done = 2,      // ended successfully
    Failed = 3,    // ended with an error; see getErrorText
    Cancelled = 4, // ended because it was cancelled
};

inline bool isTerminal(TaskState state)
{
    return state == TaskState::Done || state == TaskState::Failed || state == TaskState::Cancelled;
}

// A unit of background work, stepped on a TaskQueue's worker (or synchronously by
// runToCompletion). Owned through std::shared_ptr.
class Task : public std::enable_shared_from_this<Task> {
public:
    Task();
    virtual ~Task() = default;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    // Any thread. Only sets the flag; a running step is not interrupted.
    virtual void cancel();

    // Emitted once on the main thread after the task has ended (mask -1). Its first
    // handler turns the state into Cancelled when the task was cancelled meanwhile.
    EventSlot<Task&> finished;

    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }
    TaskState getState() const { return state_.load(std::memory_order_acquire); }
    const std::wstring& getErrorText() const { return errorText_; }
    void setErrorText(const std::wstring& text) { errorText_ = text; }

    // One guarded step: never throws out of run().
    void step();
    // Steps on the calling thread until the task ends, 100 ms apart.
    void runToCompletion();

protected:
    // Does the work or one portion of it and returns the next state: Running to be
    // called again, Done, Failed (after setErrorText) or Cancelled. Long runs poll
    // isCancelled() and return early.
    virtual TaskState run() = 0;

private:
    std::atomic<TaskState> state_{TaskState::Pending};
    std::wstring errorText_;
    std::atomic<bool> cancelled_{false};
};

} // namespace corvid
