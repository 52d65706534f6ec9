/*
 * Drives a Task through its states with a subclass whose run() is supplied by each test as a
 * lambda. A test builds the task, calls step(), cancel() or runToCompletion(), and then reads the
 * state, the error text or the number of runs. Together the tests fix the order of precedence: an
 * exception beats a cancel, and a cancel beats whatever run() returned. The finished signal is
 * emitted by hand, so its handlers are tested without a scheduler.
 */
#include "engine/platform/Task.h"

#include <boost/exception/exception.hpp>
#include <boost/exception/info.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvid::task {

using corvid::Task;
using corvid::TaskState;

namespace {

// A task whose run() is a scripted function; counts its calls.
class ScriptedTask final : public Task {
public:
    // The script receives the task itself, so a lambda can cancel it, set its error text or read
    // its run count from inside run().
    explicit ScriptedTask(std::function<TaskState(ScriptedTask&)> script) : script_(std::move(script)) {}
    int runs = 0;

protected:
    TaskState run() override
    {
        // Counted before the script is called, so a script sees 1 during its first run.
        ++runs;
        return script_(*this);
    }

private:
    std::function<TaskState(ScriptedTask&)> script_;
};

// Not derived from std::exception, so a handler for that class alone would miss it. The operator<<
// of Boost attaches a FileInfo to it when it is thrown.
struct DiskError : virtual boost::exception {};
using FileInfo = boost::error_info<struct FileInfoTag, std::string>;

TEST(Task, StartsPendingWithNoErrorAndNotCancelled)
{
    ScriptedTask task([](ScriptedTask&) { return TaskState::Done; });
    EXPECT_EQ(task.getState(), TaskState::Pending);
    EXPECT_TRUE(task.getErrorText().empty());
    EXPECT_FALSE(task.isCancelled());
    EXPECT_EQ(static_cast<int>(TaskState::Cancelled), 4); // stored and compared by number elsewhere
}

TEST(Task, CancelledBeforeItsFirstStepEndsCancelledWithoutRunning)
{
    ScriptedTask task([](ScriptedTask&) { return TaskState::Done; });
    task.cancel();
    task.step();
    EXPECT_EQ(task.getState(), TaskState::Cancelled);
    EXPECT_EQ(task.runs, 0);
}

TEST(Task, CancelDuringRunWinsOverItsResultButNotOverAFailureByException)
{
    struct Case {
        const char* name;
        std::function<TaskState(ScriptedTask&)> script;
        TaskState expected;
    };
    // In the first three cases run() returns normally and the cancel replaces its result, even
    // Failed. In the last one no state is returned, and the failure is kept.
    const std::vector<Case> cases = {
        {"done", [](ScriptedTask& t) { t.cancel(); return TaskState::Done; }, TaskState::Cancelled},
        {"running", [](ScriptedTask& t) { t.cancel(); return TaskState::Running; }, TaskState::Cancelled},
        {"failed", [](ScriptedTask& t) { t.cancel(); return TaskState::Failed; }, TaskState::Cancelled},
        {"throws", [](ScriptedTask& t) -> TaskState { t.cancel(); throw std::runtime_error("x"); }, TaskState::Failed},
    };
    for (const auto& c : cases) {
        ScriptedTask task(c.script);
        task.step();
        EXPECT_EQ(task.getState(), c.expected) << c.name;
    }
}

TEST(Task, ExceptionsFromRunBecomeFailedWithTheirText)
{
    struct Case {
        const char* name;
        std::function<TaskState(ScriptedTask&)> script;
        std::wstring expectedPrefix;
        // Empty means that the whole text must equal expectedPrefix.
        std::wstring expectedPart;
    };
    // An empty what() still leaves the colon and the space, while a thrown int has no text to add
    // and so gets neither.
    const std::vector<Case> cases = {
        {"standard", [](ScriptedTask&) -> TaskState { throw std::runtime_error("disk full"); },
         L"Unexpected error: disk full", L""},
        {"empty what", [](ScriptedTask&) -> TaskState { throw std::runtime_error(""); },
         L"Unexpected error: ", L""},
        {"boost", [](ScriptedTask&) -> TaskState { throw DiskError() << FileInfo("bank.dat"); },
         L"Unexpected error: ", L"bank.dat"},
        {"not an exception class", [](ScriptedTask&) -> TaskState { throw 42; },
         L"Unexpected error", L""},
    };
    for (const auto& c : cases) {
        ScriptedTask task(c.script);
        task.step();
        EXPECT_EQ(task.getState(), TaskState::Failed) << c.name;
        const std::wstring& text = task.getErrorText();
        if (c.expectedPart.empty()) {
            EXPECT_EQ(text, c.expectedPrefix) << c.name;
        } else {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. The rest of the Boost text is left open, except that it must name the attached
            // file.
            EXPECT_EQ(text.rfind(c.expectedPrefix, 0), 0u) << c.name;
            EXPECT_NE(text.find(c.expectedPart), std::wstring::npos) << c.name;
        }
    }
}

TEST(Task, ExpectedFailureKeepsTheTextTheTaskSet)
{
    // Failing by return value leaves the text as the task set it, without the prefix that
    // exceptions get.
    ScriptedTask task([](ScriptedTask& t) {
        t.setErrorText(L"No such folder");
        return TaskState::Failed;
    });
    task.step();
    EXPECT_EQ(task.getState(), TaskState::Failed);
    EXPECT_EQ(task.getErrorText(), L"No such folder");
}

TEST(Task, FinishedHandlersSeeCancelledForATaskCancelledAfterItEnded)
{
    ScriptedTask task([](ScriptedTask&) { return TaskState::Done; });
    task.step();
    ASSERT_EQ(task.getState(), TaskState::Done);
    task.cancel();
    // Differs from the expected state, so the test also fails if the handler is not called.
    TaskState seen = TaskState::Pending;
    task.finished.connect([&](Task& t) { seen = t.getState(); });
    task.finished.emit(task, -1);
    EXPECT_EQ(seen, TaskState::Cancelled);
}

TEST(Task, FinishedHandlersSeeDoneForATaskNotCancelled)
{
    ScriptedTask task([](ScriptedTask&) { return TaskState::Done; });
    task.step();
    TaskState seen = TaskState::Pending;
    task.finished.connect([&](Task& t) { seen = t.getState(); });
    task.finished.emit(task, -1);
    EXPECT_EQ(seen, TaskState::Done);
}

TEST(Task, RunToCompletionStepsUntilTheTaskEnds)
{
    // Runs 1, 2 and 3 return Running and run 4 returns Done, which gives the four runs expected
    // below.
    ScriptedTask task([](ScriptedTask& t) { return t.runs < 4 ? TaskState::Running : TaskState::Done; });
    task.runToCompletion();
    EXPECT_EQ(task.runs, 4);
    EXPECT_EQ(task.getState(), TaskState::Done);
}

TEST(Task, RunToCompletionOfACancelledTaskEndsAtOnce)
{
    // This script would never finish by itself, so only the cancel can end the loop.
    ScriptedTask task([](ScriptedTask&) { return TaskState::Running; });
    task.cancel();
    task.runToCompletion();
    EXPECT_EQ(task.runs, 0);
    EXPECT_EQ(task.getState(), TaskState::Cancelled);
}

} // namespace

} // namespace corvid::task
