/*
 * Runs posted calls, timers and descriptor watches on one thread, sleeping in poll() when nothing
 * is ready. Posting pushes onto a lock-free stack and wakes the poll through an eventfd; the loop
 * thread then moves the stack to an ordered ready list and performs requests from there. Timers
 * and watches sit in tables under one mutex, which is let go before a callback runs, so callbacks
 * can change the tables or start a nested run. A run() has its own quit flag, and once that is set
 * further posted requests stay queued.
 */
#include "engine/platform/MainLoop.h"

#include "engine/platform/ExceptionReporting.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace corvid {

namespace {

// Heap wrapper for a posted callable. It deletes itself in release(), so it is freed both after
// being performed and when it is discarded unperformed.
struct CallRequest final : MainLoop::Request {
    explicit CallRequest(MainLoop::Callback c) : call(std::move(c)) {}
    void perform() noexcept override { runGuarded(call); }
    void release() noexcept override { delete this; }
    MainLoop::Callback call;
};

std::mutex& currentMutex() {
    static std::mutex m;
    return m;
}

// Touched only with currentMutex() held; null until the first use or after setCurrent(nullptr).
std::shared_ptr<MainLoop>& installedLoop() {
    static std::shared_ptr<MainLoop> loop;
    return loop;
}

} // namespace

// The derived destructor has already discarded the queue once; this pass catches requests posted
// while those were being released.
MainLoop::~MainLoop() { discardPosted(); }

void MainLoop::post(Callback call) {
    push(*new CallRequest(std::move(call)));
}

// The caller's object itself is linked into the queue, so it must stay alive until its release()
// is called.
void MainLoop::post(Request& request) noexcept { push(request); }

void MainLoop::push(Request& request) noexcept {
    Request* head = incoming_.load(std::memory_order_relaxed);
    do {
        // A failed exchange reloads head with the current top, so the link has to be set again on
        // each try. After a successful one the loop thread may already have released the request,
        // so only head is looked at from then on.
        request.next = head;
    } while (!incoming_.compare_exchange_weak(head, &request, std::memory_order_acq_rel,
                                              std::memory_order_relaxed));
    // Only the first request of a batch needs to wake the loop; the rest ride along.
    if (head == nullptr)
        wake();
}

void MainLoop::takeIncoming() noexcept {
    Request* stack = incoming_.exchange(nullptr, std::memory_order_acq_rel);
    if (stack == nullptr)
        return;
    // The stack is newest first; reverse it so posting order is kept.
    Request* oldestFirst = nullptr;
    // The newest request heads the stack and so ends the reversed list. Posting A, B, C gives
    // C-B-A here, which becomes A-B-C with C as the new tail.
    Request* last = stack;
    while (stack != nullptr) {
        Request* next = stack->next;
        stack->next = oldestFirst;
        oldestFirst = stack;
        stack = next;
    }
    if (readyTail_ != nullptr)
        readyTail_->next = oldestFirst;
    else
        readyHead_ = oldestFirst;
    readyTail_ = last;
}

bool MainLoop::dispatchPosted() {
    takeIncoming();
    bool ran = false;
    // A nested run inside perform() keeps taking from the same ready list, so the
    // order holds across nesting levels.
    while (readyHead_ != nullptr && !quitRequested()) {
        Request* request = readyHead_;
        readyHead_ = request->next;
        if (readyHead_ == nullptr)
            readyTail_ = nullptr;
        // Unlinked before perform(), because the request may post itself again from there and
        // push() then writes this same link.
        request->next = nullptr;
        request->perform();
        request->release();
        ran = true;
    }
    return ran;
}

void MainLoop::discardPosted() noexcept {
    takeIncoming();
    while (readyHead_ != nullptr) {
        Request* request = readyHead_;
        readyHead_ = request->next;
        request->next = nullptr;
        request->release();
    }
    readyTail_ = nullptr;
}

std::shared_ptr<MainLoop> MainLoop::current() {
    std::lock_guard<std::mutex> lock(currentMutex());
    auto& loop = installedLoop();
    if (!loop)
        loop = std::make_shared<PollMainLoop>();
    return loop;
}

// Only queues the call; since it runs later without this lock, it may itself use current() or
// setCurrent().
void MainLoop::postToCurrent(Callback call) {
    // Under the lock, so setCurrent cannot come between choosing the loop and posting.
    std::lock_guard<std::mutex> lock(currentMutex());
    auto& loop = installedLoop();
    if (!loop)
        loop = std::make_shared<PollMainLoop>();
    loop->post(std::move(call));
}

void MainLoop::setCurrent(std::shared_ptr<MainLoop> loop) {
    // Destroying a loop releases its queued callables, and a destructor among their captures may
    // call current(), which would deadlock on this non-recursive mutex.
    std::shared_ptr<MainLoop> old;
    {
        std::lock_guard<std::mutex> lock(currentMutex());
        old = std::exchange(installedLoop(), std::move(loop));
    }
    // `old` may be the last owner: let it go outside the lock.
}

// ---------------------------------------------------------------------------

PollMainLoop::PollMainLoop() {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

PollMainLoop::~PollMainLoop() {
    // Done while the eventfd is still open, since destroying a queued callable can post again and
    // so call wake().
    discardPosted();
    ::close(wakeFd_);
}

void PollMainLoop::wake() noexcept {
    const std::uint64_t one = 1;
    // EAGAIN means the counter is already non-zero: the loop is awake anyway.
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

MainLoop::TimerId PollMainLoop::addTimer(std::chrono::milliseconds firstDelay,
                                         std::chrono::milliseconds period, Callback callback) {
    auto timer = std::make_shared<Timer>();
    // A negative delay counts as zero, making the timer due at once; a negative period likewise
    // becomes zero, meaning a single firing.
    timer->due = Clock::now() + std::max(firstDelay, std::chrono::milliseconds(0));
    timer->period = std::max(period, std::chrono::milliseconds(0));
    timer->callback = std::move(callback);
    TimerId id;
    {
        std::lock_guard<std::mutex> lock(tablesMutex_);
        // Timers and watches draw from the same counter, so an id from one table does not match an
        // entry in the other.
        id = nextId_++;
        timers_.emplace(id, std::move(timer));
    }
    wake(); // a waiting poll must see the new deadline
    return id;
}

void PollMainLoop::removeTimer(TimerId id) {
    std::shared_ptr<Timer> gone;
    std::lock_guard<std::mutex> lock(tablesMutex_);
    auto it = timers_.find(id);
    if (it != timers_.end()) {
        gone = std::move(it->second); // destroyed after the lock is released
        timers_.erase(it);
    }
}

MainLoop::WatchId PollMainLoop::addWatch(int fd, unsigned events,
                                         std::function<void(unsigned)> callback) {
    auto watch = std::make_shared<Watch>(Watch{fd, events, std::move(callback)});
    WatchId id;
    {
        std::lock_guard<std::mutex> lock(tablesMutex_);
        id = nextId_++;
        watches_.emplace(id, std::move(watch));
    }
    wake();
    return id;
}

void PollMainLoop::removeWatch(WatchId id) {
    // Declared before the lock so that it is destroyed after it: the callback's captures may call
    // back into this loop as they die.
    std::shared_ptr<Watch> gone;
    std::lock_guard<std::mutex> lock(tablesMutex_);
    auto it = watches_.find(id);
    if (it != watches_.end()) {
        gone = std::move(it->second);
        watches_.erase(it);
    }
}

// Returns the shorter of limit and the nearest deadline. With a limit of 100 ms and timers due in
// 2.3 ms and 40 ms the result is 3 ms.
std::chrono::milliseconds PollMainLoop::timeUntilNextTimer(std::chrono::milliseconds limit) {
    std::lock_guard<std::mutex> lock(tablesMutex_);
    const auto now = Clock::now();
    for (const auto& [id, timer] : timers_) {
        // A timer whose callback is still running may already be due again; counting it would give
        // a nested run a zero wait and make it spin.
        if (timer->spent || timer->firing)
            continue;
        if (timer->due <= now)
            return std::chrono::milliseconds(0);
        // Round up so the poll never wakes just before the deadline.
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(timer->due - now);
        limit = std::min(limit, wait);
    }
    return limit;
}

bool PollMainLoop::fireDueTimers() {
    // These shared pointers keep a timer alive while its callback runs, even if the callback
    // removes that timer.
    std::vector<std::pair<TimerId, std::shared_ptr<Timer>>> due;
    {
        std::lock_guard<std::mutex> lock(tablesMutex_);
        const auto now = Clock::now();
        for (const auto& entry : timers_)
            if (!entry.second->spent && !entry.second->firing && entry.second->due <= now)
                due.push_back(entry);
    }
    // Timers with the same deadline keep table order, which is the order they were added.
    std::stable_sort(due.begin(), due.end(),
                     [](const auto& a, const auto& b) { return a.second->due < b.second->due; });

    bool fired = false;
    for (auto& [id, timer] : due) {
        {
            std::lock_guard<std::mutex> lock(tablesMutex_);
            auto it = timers_.find(id);
            // An earlier callback of this turn may have removed it.
            if (it == timers_.end() || it->second != timer)
                continue;
            // Not reentrant: a nested run inside the callback skips this timer.
            timer->firing = true;
            if (timer->period.count() == 0) {
                timer->spent = true;
            } else {
                const auto now = Clock::now();
                // Stepping from the old deadline avoids drift: due 100, period 10, now 103 gives
                // 110. At 125 the step to 110 is already past, so the next firing is 135.
                timer->due += timer->period;
                if (timer->due <= now) // fell behind: skip the missed firings
                    timer->due = now + timer->period;
            }
        }
        runGuarded(timer->callback);
        {
            std::lock_guard<std::mutex> lock(tablesMutex_);
            timer->firing = false;
        }
        fired = true;
    }
    return fired;
}

bool PollMainLoop::runOnce(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + std::max(timeout, std::chrono::milliseconds(0));
    for (;;) {
        bool ran = dispatchPosted();
        ran |= fireDueTimers();
        if (ran)
            return true;

        const auto now = Clock::now();
        auto left = deadline > now ? std::chrono::ceil<std::chrono::milliseconds>(deadline - now)
                                   : std::chrono::milliseconds(0);
        // Keeps the wait within poll's int argument: 86,400,000 ms fits. A longer timeout just
        // goes round the loop again.
        left = std::min(left, std::chrono::milliseconds(24 * 3600 * 1000));
        const auto wait = timeUntilNextTimer(left);

        // Built anew on each pass, so table changes made during the last wait are picked up. The
        // eventfd takes slot 0, hence fds[i] belongs to watched[i - 1].
        std::vector<pollfd> fds;
        std::vector<std::pair<WatchId, std::shared_ptr<Watch>>> watched;
        fds.push_back({wakeFd_, POLLIN, 0});
        {
            std::lock_guard<std::mutex> lock(tablesMutex_);
            for (const auto& entry : watches_) {
                short events = 0;
                // Hangup and Error need no request bits, as poll reports those conditions
                // regardless.
                if (entry.second->events & Readable)
                    events |= POLLIN;
                if (entry.second->events & Writable)
                    events |= POLLOUT;
                fds.push_back({entry.second->fd, events, 0});
                watched.push_back(entry);
            }
        }

        const int n = ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
        if (n > 0) {
            if (fds[0].revents & POLLIN) {
                std::uint64_t count;
                // Resets the counter to zero, otherwise every later poll would return at once.
                // Requests posted before this read are picked up by the dispatchPosted() below.
                [[maybe_unused]] ssize_t r = ::read(wakeFd_, &count, sizeof count);
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                const short re = fds[i].revents;
                if (re == 0)
                    continue;
                auto& [id, watch] = watched[i - 1];
                {
                    std::lock_guard<std::mutex> lock(tablesMutex_);
                    // The watch may have been removed during the wait or by an earlier callback of
                    // this pass; its event is then dropped.
                    auto it = watches_.find(id);
                    if (it == watches_.end() || it->second != watch)
                        continue;
                }
                unsigned seen = 0;
                if (re & POLLIN)
                    seen |= Readable;
                if (re & POLLOUT)
                    seen |= Writable;
                if (re & POLLHUP)
                    seen |= Hangup;
                if (re & (POLLERR | POLLNVAL))
                    seen |= Error;
                // One call carries all that was seen: POLLIN with POLLHUP arrives as 1 | 4 = 5.
                runGuarded([&watch = watch, seen] { watch->callback(seen); });
                ran = true;
            }
        }
        ran |= dispatchPosted();
        ran |= fireDueTimers();
        // A wake with nothing to run, such as one for a newly added timer, goes back to waiting
        // for the time left.
        if (ran || Clock::now() >= deadline)
            return ran;
    }
}

// Tests done before pumping, so a condition that already holds returns without running anything.
// quit() does not end this wait.
bool PollMainLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        const auto now = Clock::now();
        if (now >= deadline)
            return done();
        runOnce(std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    }
    return true;
}

void PollMainLoop::run() {
    // The flag lives in this call's frame and the stack holds its address, so quitting a nested
    // run leaves the outer run's flag untouched.
    bool quitRequested = false;
    runStack_.push_back(&quitRequested);
    while (!quitRequested)
        runOnce(std::chrono::hours(1));
    runStack_.pop_back();
}

bool PollMainLoop::quitRequested() const noexcept {
    return !runStack_.empty() && *runStack_.back();
}

// Outside run() this has no effect and is not remembered for a later run.
void PollMainLoop::quit() {
    if (!runStack_.empty())
        *runStack_.back() = true;
}

} // namespace corvid
