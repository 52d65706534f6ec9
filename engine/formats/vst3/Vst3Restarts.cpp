#include "engine/formats/vst3/Vst3Restarts.h"

#include "engine/formats/vst3/Vst3RunLoop.h"
#include "engine/platform/ExceptionReporting.h"
#include "engine/platform/Logger.h"
#include "engine/platform/MainLoop.h"

#include "pluginterfaces/base/smartpointer.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace corvid {

using namespace Steinberg;
using Steinberg::Vst::IComponentHandler;

// One poll loop on a thread of its own, shared by the process's instances while any lives.
class Vst3Restarts::RestartThread
{
public:
    RestartThread() : runner([this] { loop->run(); }) {}

    ~RestartThread()
    {
        // quit() belongs to the loop's own thread.
        loop->post([l = loop.get()] { l->quit(); });
        runner.join();
    }

    static std::shared_ptr<RestartThread> acquire()
    {
        static std::mutex mutex;
        static std::weak_ptr<RestartThread> shared;
        std::lock_guard<std::mutex> lock(mutex);
        std::shared_ptr<RestartThread> thread = shared.lock();
        if (!thread) {
            thread = std::make_shared<RestartThread>();
            shared = thread;
        }
        return thread;
    }

    const std::shared_ptr<PollMainLoop> loop = std::make_shared<PollMainLoop>();

private:
    std::thread runner;
};

// What the loops hold while a request is on its way. Counted, so the owner may go first.
class Vst3Restarts::Cell final : public MainLoop::Request
{
public:
    explicit Cell(MainLoop* restartLoop) : restartLoop(restartLoop) {}

    void retain() noexcept { refs.fetch_add(1, std::memory_order_relaxed); }

    void release() noexcept override
    {
        if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    // Restart thread.
    void perform() noexcept override
    {
        const int32 flags = pending.exchange(0, std::memory_order_acq_rel);
        if (flags == 0)
            return;
        runGuarded([&] {
            std::shared_ptr<MainLoop> current = MainLoop::current();
            if (dynamic_cast<Vst3RunLoop*>(current.get())) {
                retain();
                current->post(*new UiCall(*this, flags));
                return;
            }
            deliver(flags);
        });
    }

    // Any thread: queues the cell on the restart thread unless a request is on its way.
    void post(int32 flags, MainLoop& loop) noexcept
    {
        if (pending.fetch_or(flags, std::memory_order_acq_rel) != 0)
            return;
        retain();
        loop.post(*this);
    }

    void deliver(int32 flags) noexcept
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (handler)
            runGuarded([&] { handler->restartComponent(flags); });
    }

    // A call the host's run loop gave up without running goes to the restart thread.
    void redirect(int32 flags) noexcept
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (handler && restartLoop)
            post(flags, *restartLoop);
    }

    void setHandler(IComponentHandler* newHandler)
    {
        std::lock_guard<std::mutex> lock(mutex);
        handler = newHandler;
    }

    void orphan() noexcept
    {
        std::lock_guard<std::mutex> lock(mutex);
        handler = nullptr;
        restartLoop = nullptr;
    }

private:
    // A request handed to the host's run loop; the cell is held until it ran or was dropped.
    class UiCall final : public MainLoop::Request
    {
    public:
        UiCall(Cell& cell, int32 flags) : cell(cell), flags(flags) {}
        void perform() noexcept override
        {
            ran = true;
            cell.deliver(flags);
        }
        void release() noexcept override
        {
            if (!ran)
                cell.redirect(flags);
            cell.release();
            delete this;
        }

    private:
        Cell& cell;
        const int32 flags;
        bool ran = false;
    };

    std::atomic<int32> pending{0};
    std::atomic<int> refs{1};
    // Held while the host is called, so that a handler replaced or dropped is never called
    // afterwards (some hosts do not count references to it).
    std::mutex mutex;
    IPtr<IComponentHandler> handler;
    MainLoop* restartLoop; // null once the owner is gone
};

Vst3Restarts::Vst3Restarts()
{
    try {
        thread = RestartThread::acquire();
    } catch (const std::exception& e) {
        logException(e);
        logWarning(L"No restart thread: hosts are not told of latency changes");
    }
    cell = new Cell(thread ? thread->loop.get() : nullptr);
}

Vst3Restarts::~Vst3Restarts()
{
    cell->orphan();
    cell->release();
}

void Vst3Restarts::setHandler(IComponentHandler* handler)
{
    cell->setHandler(handler);
}

void Vst3Restarts::request(int32 flags) noexcept
{
    if (thread && flags != 0)
        cell->post(flags, *thread->loop);
}

} // namespace corvid
