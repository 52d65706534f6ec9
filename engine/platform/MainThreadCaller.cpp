#include "engine/platform/MainThreadCaller.h"

#include "engine/platform/ExceptionReporting.h"

namespace corvid {

// The object the loop holds while a request is queued. Shared between the owner and
// the loop by a count, so destroying the owner with a request on its way is safe: the
// owner clears the back pointer and the loop frees the cell after the (empty) call.
class MainThreadCaller::Cell final : public MainLoop::Request {
public:
    explicit Cell(MainThreadCaller* owner) : owner_(owner) {}

    void retain() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }

    void clear() noexcept { owner_ = nullptr; }

    void perform() noexcept override
    {
        MainThreadCaller* owner = owner_;
        if (owner == nullptr)
            return;
        runGuarded([owner] { owner->fired.emit(*owner, -1); });
    }

    void release() noexcept override
    {
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

private:
    MainThreadCaller* owner_; // main thread only
    std::atomic<int> refs_{1};
};

MainThreadCaller::MainThreadCaller()
    : loop_(MainLoop::current())
{
    fired.connectUntracked(this, &MainThreadCaller::clearPending);
    cell_ = new Cell(this);
}

MainThreadCaller::~MainThreadCaller()
{
    cell_->clear();
    cell_->release();
}

void MainThreadCaller::trigger() noexcept
{
    if (pending_.exchange(true, std::memory_order_acq_rel))
        return; // a request is already on its way
    cell_->retain();
    loop_->post(*cell_);
}

void MainThreadCaller::clearPending(MainThreadCaller&)
{
    pending_.store(false, std::memory_order_release);
}

} // namespace corvid
