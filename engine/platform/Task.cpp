#include "engine/platform/Task.h"

#include "engine/platform/TextUtils.h"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/exception.hpp>
#include <boost/thread/thread.hpp>

#include <exception>

namespace corvid {

Task::Task()
{
    // First connection, so every later handler already sees the final state.
    finished.connect([this] {
        if (isCancelled())
            state_.store(TaskState::Cancelled, std::memory_order_release);
    });
}

void Task::cancel() { cancelled_.store(true, std::memory_order_release); }

void Task::step()
{
    state_.store(TaskState::Running, std::memory_order_release);
    TaskState result = TaskState::Cancelled;
    if (!isCancelled()) {
        bool threw = true;
        // Building the text may itself fail (out of memory): leave it empty then.
        auto describe = [this](auto make) noexcept {
            try {
                errorText_ = make();
            } catch (...) {
                errorText_.clear();
            }
        };
        try {
            result = run();
            threw = false;
        } catch (const std::exception& e) {
            describe([&] { return L"Unexpected error: " + widenBytes(e.what()); });
        } catch (const boost::exception& e) {
            describe([&] { return L"Unexpected error: " + widenBytes(boost::diagnostic_information(e, true)); });
        } catch (...) {
            describe([] { return std::wstring(L"Unexpected error"); });
        }
        if (threw)
            result = TaskState::Failed;
        else if (isCancelled()) // a cancel during run() wins over what run() returned
            result = TaskState::Cancelled;
    }
    state_.store(result, std::memory_order_release);
}

void Task::runToCompletion()
{
    step();
    while (getState() == TaskState::Running) {
        try {
            boost::this_thread::sleep(boost::posix_time::milliseconds(100));
        } catch (const boost::thread_interrupted&) {
            // An interruption only cuts the pause short.
        }
        step();
    }
}

} // namespace corvid
