/*
 * Runs the engine's main loop on a run loop supplied by the host. Timers, watches and posted calls
 * live in an inner loop; a host timer and host file-descriptor handlers call pump(), which gives
 * that inner loop one turn without waiting. Installing makes this loop current and moves the X11
 * display and the file watcher onto it. The installation is shared, and when its last holder lets
 * go the previous loop takes over again.
 */
#include "engine/formats/vst3/Vst3RunLoop.h"

#include "engine/core/FileWatcher.h"
#include "engine/platform/Logger.h"
#include "engine/platform/x11/Display.h"

#include <algorithm>
#include <atomic>

namespace Steinberg::Linux {
// Defines the storage of the interface identifiers that queryInterface() compares against.
DEF_CLASS_IID(IEventHandler)
DEF_CLASS_IID(ITimerHandler)
DEF_CLASS_IID(IRunLoop)
} // namespace Steinberg::Linux

namespace corvid {

using namespace Steinberg;

// One object serves as the host's timer and event handler; both just pump the loop.
class Vst3RunLoop::Handler final : public Linux::IEventHandler, public Linux::ITimerHandler
{
public:
    explicit Handler(Vst3RunLoop* owner) : owner(owner) {}

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        // The object has two FUnknown bases, so FUnknown is answered through the event handler
        // base alone, giving one identity whichever interface is asked.
        if (FUnknownPrivate::iidEqual(iid, Linux::IEventHandler::iid)
            || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
            addRef();
            *obj = static_cast<Linux::IEventHandler*>(this);
            return kResultOk;
        }
        if (FUnknownPrivate::iidEqual(iid, Linux::ITimerHandler::iid)) {
            addRef();
            *obj = static_cast<Linux::ITimerHandler*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++refs; }
    uint32 PLUGIN_API release() override
    {
        // The count is kept in a local because the member may not be read after the delete.
        const uint32 left = --refs;
        if (left == 0)
            delete this;
        return left;
    }

    void PLUGIN_API onFDIsSet(Linux::FileDescriptor) override { pumpOwner(); }
    void PLUGIN_API onTimer() override { pumpOwner(); }

    // The owner is going: later host calls do nothing.
    void orphan() noexcept { owner = nullptr; }

private:
    void pumpOwner() noexcept
    {
        if (owner)
            owner->pump();
    }

    Vst3RunLoop* owner;
    // Starts with the creator's reference, which detach(), removeWatch() or a refused registration
    // drops. The host's own references may keep the object longer.
    std::atomic<uint32> refs{1};
};

// With no host loop nothing is registered, and the inner loop advances only through run() or
// direct calls to pump().
Vst3RunLoop::Vst3RunLoop(Linux::IRunLoop* hostLoop) : host(hostLoop)
{
    if (!host)
        return;
    host->addRef();
    timerHandler = new Handler(this);
    if (host->registerTimer(timerHandler, pumpInterval) != kResultOk)
        logWarning(L"The host's run loop refused a timer; the editor may not refresh");
}

// Detaching comes first so that the host can no longer pump the loop while its remaining calls are
// discarded.
Vst3RunLoop::~Vst3RunLoop()
{
    detach();
    discardPosted();
}

// May be called twice, as it is when an installation ends and the loop is then destroyed: the
// second call finds nothing left. The watches are swapped out under the lock, so the host is
// called without it.
void Vst3RunLoop::detach() noexcept
{
    std::vector<HostWatch> watches;
    {
        std::lock_guard<std::mutex> lock(watchesMutex);
        watches.swap(hostWatches);
    }
    for (auto& w : watches) {
        // Orphaned before unregistering, so a host that still calls the handler, or keeps a
        // reference to it, does not reach the loop.
        w.handler->orphan();
        if (host)
            host->unregisterEventHandler(w.handler);
        w.handler->release();
    }
    if (timerHandler) {
        timerHandler->orphan();
        if (host)
            host->unregisterTimer(timerHandler);
        timerHandler->release();
        timerHandler = nullptr;
    }
    if (host) {
        host->release();
        host = nullptr;
    }
}

MainLoop::TimerId Vst3RunLoop::addTimer(std::chrono::milliseconds firstDelay, std::chrono::milliseconds period,
                                        Callback callback)
{
    // The inner loop's timers run when it is pumped, so on an otherwise idle host they are served
    // at the pace of pumpInterval.
    return inner->addTimer(firstDelay, period, std::move(callback));
}

void Vst3RunLoop::removeTimer(TimerId id)
{
    inner->removeTimer(id);
}

MainLoop::WatchId Vst3RunLoop::addWatch(int fd, unsigned events, std::function<void(unsigned)> callback)
{
    const WatchId id = inner->addWatch(fd, events, std::move(callback));
    // Only readable watches get a host handler for a prompt pump. Other watches, and those the
    // host refuses, are still served by the periodic timer.
    if (host && (events & Readable)) {
        auto* handler = new Handler(this);
        if (host->registerEventHandler(handler, fd) == kResultOk) {
            std::lock_guard<std::mutex> lock(watchesMutex);
            hostWatches.push_back({id, handler});
        } else {
            handler->release();
        }
    }
    return id;
}

void Vst3RunLoop::removeWatch(WatchId id)
{
    // Removed from the inner loop first, and whether or not the host has a handler for it.
    inner->removeWatch(id);
    Handler* handler = nullptr;
    {
        std::lock_guard<std::mutex> lock(watchesMutex);
        auto it = std::find_if(hostWatches.begin(), hostWatches.end(), [id](const HostWatch& w) { return w.id == id; });
        if (it == hostWatches.end())
            return;
        handler = it->handler;
        hostWatches.erase(it);
    }
    handler->orphan();
    if (host)
        host->unregisterEventHandler(handler);
    handler->release();
}

void Vst3RunLoop::run()
{
    inner->run();
}

void Vst3RunLoop::quit()
{
    inner->quit();
}

void Vst3RunLoop::pump() noexcept
{
    try {
        // The zero timeout keeps the host's thread from blocking when nothing is due.
        dispatchPosted();
        inner->runOnce(std::chrono::milliseconds(0));
    } catch (...) {
        logWarning(L"A main-loop callback failed on the host's run loop");
    }
}

// The single wakeRequest object can be queued only once at a time, so the flag folds repeated
// wakes into one.
void Vst3RunLoop::wake() noexcept
{
    // Our posted calls run in a turn of the inner loop (so modal runs see them too).
    if (!wakeQueued.exchange(true))
        inner->post(wakeRequest);
}

void Vst3RunLoop::WakeRequest::perform() noexcept
{
    // Cleared before dispatching: a call posted meanwhile then queues a new wake instead of being
    // left behind.
    owner.wakeQueued.store(false);
    owner.dispatchPosted();
}

namespace {

struct Installation
{
    std::shared_ptr<Vst3RunLoop> loop;
    std::shared_ptr<MainLoop> previous;

    ~Installation()
    {
        X11Display& display = X11Display::shared();
        // If another loop has become current since, it is left in place.
        if (MainLoop::current() == loop) {
            MainLoop::setCurrent(previous);
            display.watchOn(previous);
            FileWatcher::followCurrentLoop();
        }
        // Calls posted meanwhile still run, on the loop that takes over.
        loop->pump();
        // Comes after the pump, since detaching releases the host's loop.
        loop->detach();
    }
};

std::weak_ptr<Installation>& currentInstallation()
{
    // Weak, so the record does not itself keep the installation alive once its holders are gone.
    static std::weak_ptr<Installation> installation;
    return installation;
}

} // namespace

std::shared_ptr<void> Vst3RunLoop::install(Linux::IRunLoop* hostLoop)
{
    if (!hostLoop)
        return nullptr;
    // Later callers share the running installation, even if they pass a different host loop.
    if (auto existing = currentInstallation().lock())
        return existing;
    auto installation = std::make_shared<Installation>();
    // Must be read before setCurrent() replaces it, as it is the loop restored at the end.
    installation->previous = MainLoop::current();
    installation->loop = std::make_shared<Vst3RunLoop>(hostLoop);
    MainLoop::setCurrent(installation->loop);
    X11Display::shared().watchOn(installation->loop);
    FileWatcher::followCurrentLoop();
    currentInstallation() = installation;
    return installation;
}

} // namespace corvid
