/*
 * Exercises a slot that calls its connections in order on emit, filtered by a bit mask, while
 * handlers connect, disconnect, emit again, throw, drop their owners or destroy the slot. A
 * disconnected entry is skipped at once, a new one waits until the outermost emit ends, and an
 * entry whose tracked owner has died is dropped by an emit. Destroying the slot stops every
 * running emit level. The tests see this through logged calls, the live connection count and what
 * emit returns.
 */
#include "engine/platform/EventSlot.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using corvid::EventSlot;

namespace {

// Records what it receives; onOther stores the negated value, so one list tells the two handlers
// apart. The shared_from_this base is what lets the slot find the owner behind a raw pointer.
struct Listener : std::enable_shared_from_this<Listener>
{
    std::vector<int> seen;
    int plainCalls = 0;
    void onValue(int v) { seen.push_back(v); }
    void onOther(int v) { seen.push_back(-v); }
    void onPlain() { ++plainCalls; }
};

// Has no shared_from_this base, so it is connected untracked or with a separate tracker. An
// untracked connection has to be disconnected by hand before the object goes.
struct Plain
{
    int calls = 0;
    void onPlain() { ++calls; }
};

} // namespace

TEST(EventSlot, CallsConnectionsInOrderWithArguments)
{
    EventSlot<int, const std::string&> slot;
    std::vector<std::string> log;
    slot.connect([&](int v, const std::string& s) { log.push_back("a" + std::to_string(v) + s); });
    // A handler may leave out the arguments altogether and still keeps its place between the two
    // that take them.
    slot.connect([&] { log.push_back("b"); });
    slot.connect([&](int v, const std::string& s) { log.push_back("c" + std::to_string(v) + s); });
    slot.emit(7, "x");
    EXPECT_EQ(log, (std::vector<std::string>{"a7x", "b", "c7x"}));
}

TEST(EventSlot, MaskSelectsConnections)
{
    struct Case
    {
        int32_t connectionMask;
        int32_t emitMask;
        bool called;
    };
    // A connection is called when the two masks share a bit: 14 & 0x004 is 4, so it runs, while 6
    // & 0x008 is 0. -1 has every bit set, -9 every bit but 0x008, and a zero on either side
    // matches nothing.
    const Case cases[] = {
        {-1, 0x010, true}, {14, 0x002, true}, {14, 0x004, true}, {14, 0x010, false}, {6, 0x008, false},
        {-9, 0x008, false}, {-9, 0x001, true}, {0x100, -1, true}, {0, -1, false}, {-1, 0, false},
    };
    for (const Case& c : cases) {
        EventSlot<> slot;
        bool called = false;
        slot.connect([&] { called = true; }, c.connectionMask);
        slot.emit(c.emitMask);
        EXPECT_EQ(called, c.called) << "connection " << c.connectionMask << " emit " << c.emitMask;
    }
}

TEST(EventSlot, TrackedOwnerIsCalledWhileAliveAndDroppedAfter)
{
    EventSlot<int> slot;
    auto listener = std::make_shared<Listener>();
    std::weak_ptr<Listener> weak = listener;
    slot.connect(listener.get(), &Listener::onValue);
    slot.connect(listener.get(), &Listener::onPlain);
    slot.emit(1);
    EXPECT_EQ(listener->seen, std::vector<int>{1});
    EXPECT_EQ(listener->plainCalls, 1);
    EXPECT_EQ(slot.connectionCount(), 2u);

    listener.reset();
    EXPECT_TRUE(weak.expired()); // the slot holds its owner weakly
    slot.emit(2);
    // The emit that meets the dead owner drops both of its entries without calling them.
    EXPECT_EQ(slot.connectionCount(), 0u);
}

TEST(EventSlot, OwnerNotHeldBySharedPointerThrows)
{
    EventSlot<int> slot;
    Listener onStack;
    // shared_from_this throws for an object no shared pointer holds. The count below shows that
    // the failed connect leaves no half-made entry behind.
    EXPECT_THROW(slot.connect(&onStack, &Listener::onValue), std::bad_weak_ptr);
    EXPECT_EQ(slot.connectionCount(), 0u);
}

TEST(EventSlot, OwnerStaysAliveDuringItsCall)
{
    struct Owner : std::enable_shared_from_this<Owner>
    {
        // These point at locals of the test, so the flags can still be read after the object is
        // gone.
        std::shared_ptr<Owner>* holder = nullptr;
        bool* destroyed = nullptr;
        bool* aliveAfterReset = nullptr;
        ~Owner() { *destroyed = true; }
        void handle()
        {
            holder->reset(); // drop the last outside reference from inside the call
            *aliveAfterReset = !*destroyed;
        }
    };
    bool destroyed = false;
    bool aliveAfterReset = false;
    auto owner = std::make_shared<Owner>();
    owner->holder = &owner;
    owner->destroyed = &destroyed;
    owner->aliveAfterReset = &aliveAfterReset;
    EventSlot<> slot;
    slot.connect(owner.get(), &Owner::handle);
    slot.emit();
    // The emit holds its own reference for the length of the call, so the reset inside handle does
    // not destroy the object under its running member function. That reference is gone by the time
    // emit returns, which is why destroyed is true as well.
    EXPECT_TRUE(aliveAfterReset);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(slot.connectionCount(), 0u);
}

TEST(EventSlot, ConnectionMadeDuringEmitJoinsAfterOutermostEmit)
{
    EventSlot<int> slot;
    std::vector<int> late;
    bool connected = false;
    // Depth 0 starts two nested emits. The second handler connects a third during emit(1), so
    // emit(2) and the remainder of emit(0) are both chances to call it too early.
    slot.connect([&](int depth) {
        if (depth == 0) {
            slot.emit(1);
            slot.emit(2);
        }
    });
    slot.connect([&](int depth) {
        if (depth == 1 && !connected) {
            connected = true;
            slot.connect([&](int d) { late.push_back(d); });
        }
    });
    slot.emit(0);
    EXPECT_TRUE(late.empty()); // neither the nested emits nor the rest of the outer one see it
    EXPECT_EQ(slot.connectionCount(), 3u);
    slot.emit(5);
    // Only the value of the emit started after the merge arrives; 0, 1 and 2 would reveal an early
    // join.
    EXPECT_EQ(late, std::vector<int>{5});
}

TEST(EventSlot, FlushPendingWaitsForEmitToEnd)
{
    EventSlot<> slot;
    int lateCalls = 0;
    std::size_t countInside = 0;
    slot.connect([&] {
        // Both values are zero just on the first run, so the handler connects once. The second
        // emit then calls the merged entry and nothing more is added.
        if (lateCalls == 0 && countInside == 0) {
            slot.connect([&] { ++lateCalls; });
            slot.flushPending();
            countInside = slot.connectionCount();
        }
    });
    slot.emit();
    // The count read inside the handler leaves out the waiting connection, which shows that
    // flushPending did not merge it into the list being walked.
    EXPECT_EQ(countInside, 1u);
    EXPECT_EQ(lateCalls, 0);
    slot.emit();
    EXPECT_EQ(lateCalls, 1);
}

TEST(EventSlot, DisconnectDuringEmitSkipsLaterConnection)
{
    EventSlot<int> slot;
    auto listener = std::make_shared<Listener>();
    // Stands ahead of the listener's entry, so the disconnect happens after the emit has begun but
    // before the walk gets there.
    slot.connect([&](int) { slot.disconnect(listener.get(), &Listener::onValue); });
    slot.connect(listener.get(), &Listener::onValue);
    slot.emit(1);
    EXPECT_TRUE(listener->seen.empty());
    EXPECT_EQ(slot.connectionCount(), 1u);
}

TEST(EventSlot, HandlerMayDisconnectItself)
{
    // The running handler's captures must survive its own disconnection (checked by ASan).
    struct Self
    {
        EventSlot<int>* slot;
        std::vector<std::string> log;
        void handle(int v)
        {
            slot->disconnect(this, &Self::handle);
            log.push_back(std::to_string(v));
        }
    };
    EventSlot<int> slot;
    Self self{&slot, {}};
    // 64 characters exceed the inline buffer of common string implementations, so the captured
    // text lives on the heap and a read after its release can be detected.
    const std::string captured(64, 'x');
    std::string copy;
    auto token = std::make_shared<int>(0);
    slot.connectUntracked(&self, &Self::handle);
    // The token is captured by reference; a copy inside the handler would keep its own tracker
    // alive. The captured text is read after the disconnect on purpose.
    slot.connect(token, [&slot, &copy, &token, captured](int) {
        slot.disconnect(token);
        copy += captured;
    });
    slot.emit(3);
    slot.emit(4);
    // Both handlers ran for 3 and neither for 4, although each removed its own entry in the middle
    // of its call.
    EXPECT_EQ(self.log, std::vector<std::string>{"3"});
    EXPECT_EQ(copy, captured);
    EXPECT_EQ(slot.connectionCount(), 0u);
}

TEST(EventSlot, DisconnectByMemberFindsFirstMatchOfSameForm)
{
    EventSlot<int> slot;
    auto listener = std::make_shared<Listener>();
    slot.connect(listener.get(), &Listener::onValue);
    slot.connect(listener.get(), &Listener::onValue);
    slot.connect(listener.get(), &Listener::onOther);
    slot.connect(listener.get(), &Listener::onPlain);

    slot.disconnect(listener.get(), &Listener::onValue); // only the first of the two
    slot.disconnect(listener.get(), &Listener::onPlain);
    Listener other;
    slot.disconnect(&other, &Listener::onOther); // another object: no effect
    slot.emit(2);
    // The remaining onValue entry records 2, then onOther records -2. Had the first disconnect
    // removed both onValue entries, the 2 would be missing; had the other object matched, the -2
    // would be.
    EXPECT_EQ(listener->seen, (std::vector<int>{2, -2}));
    EXPECT_EQ(listener->plainCalls, 0);
}

TEST(EventSlot, DisconnectByMemberReachesPendingConnections)
{
    EventSlot<> slot;
    Plain plain;
    slot.connect([&] {
        if (plain.calls == 0) {
            // The new entry is still waiting to join when it is disconnected, so the search has to
            // cover waiting connections as well as active ones. As plain.calls stays 0, the second
            // emit repeats the whole exercise.
            slot.connectUntracked(&plain, &Plain::onPlain);
            slot.disconnect(&plain, &Plain::onPlain);
        }
    });
    slot.emit();
    slot.emit();
    EXPECT_EQ(plain.calls, 0);
    EXPECT_EQ(slot.connectionCount(), 1u);
}

TEST(EventSlot, DisconnectByOwnerRemovesAllOfItsConnections)
{
    EventSlot<int> slot;
    auto a = std::make_shared<Listener>();
    auto b = std::make_shared<Listener>();
    slot.connect(a.get(), &Listener::onValue);
    slot.connect(b.get(), &Listener::onValue);
    slot.connect(a, [&](int v) { a->seen.push_back(100 + v); });
    // Removes both entries tied to a, the member function and the callable, and leaves the one for
    // b.
    slot.disconnect(a);
    EXPECT_EQ(slot.connectionCount(), 1u);
    slot.emit(1);
    EXPECT_TRUE(a->seen.empty());
    EXPECT_EQ(b->seen, std::vector<int>{1});

    slot.disconnect(static_cast<const void*>(b.get())); // by address, as from a destructor
    EXPECT_EQ(slot.connectionCount(), 0u);
}

TEST(EventSlot, DisconnectByOwnerDuringEmitDeactivatesAtOnce)
{
    EventSlot<int> slot;
    auto a = std::make_shared<Listener>();
    // Both entries of a are still ahead in the walk. They must go quiet right away, even though
    // the list is in use.
    slot.connect([&](int) { slot.disconnect(a); });
    slot.connect(a.get(), &Listener::onValue);
    slot.connect(a.get(), &Listener::onPlain);
    slot.emit(1);
    EXPECT_TRUE(a->seen.empty());
    EXPECT_EQ(a->plainCalls, 0);
    EXPECT_EQ(slot.connectionCount(), 1u);
}

TEST(EventSlot, OwnerDeathDuringEmitSkipsItsConnection)
{
    EventSlot<int> slot;
    auto a = std::make_shared<Listener>();
    std::weak_ptr<Listener> weak = a;
    slot.connect([&](int) { a.reset(); });
    // The temporary shared pointer lasts until the end of this statement, long enough for the
    // connect, and then leaves a as the sole owner. The reset in the first handler therefore
    // really destroys the object.
    slot.connect(weak.lock().get(), &Listener::onValue);
    slot.emit(1);
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(slot.connectionCount(), 1u);
}

TEST(EventSlot, NestedEmitDoesNotDisturbOuterWalk)
{
    EventSlot<int> slot;
    std::vector<std::string> log;
    slot.connect([&](int depth) {
        log.push_back("a" + std::to_string(depth));
        if (depth == 0) {
            slot.emit(1);
        }
    });
    auto b = std::make_shared<Listener>();
    slot.connect(b.get(), &Listener::onValue);
    slot.connect([&](int depth) {
        log.push_back("c" + std::to_string(depth));
        if (depth == 1)
            slot.disconnect(b); // deactivated inside the nested emit, before the outer reaches it
    });
    slot.connect([&](int depth) { log.push_back("d" + std::to_string(depth)); });
    // The outer call logs a0 and starts emit(1), which runs a1, b with 1, c1 and d1. c1 has
    // disconnected b, so the outer walk passes over it and goes on with c0 and d0. An entry taken
    // out from under the outer walk could show up as a missing or repeated call.
    slot.emit(0);
    EXPECT_EQ(log, (std::vector<std::string>{"a0", "a1", "c1", "d1", "c0", "d0"}));
    EXPECT_EQ(b->seen, std::vector<int>{1});
    EXPECT_EQ(slot.connectionCount(), 3u);
}

TEST(EventSlot, SlotDestroyedByHandlerStopsEmit)
{
    auto slot = std::make_unique<EventSlot<>>();
    int after = 0;
    // The slot is gone when this handler returns, so emit may not look at its members again, not
    // even to find the next connection.
    slot->connect([&] { slot.reset(); });
    slot->connect([&] { ++after; });
    slot->emit();
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(after, 0);
}

TEST(EventSlot, ThrowingHandlerLeavesSlotUsable)
{
    EventSlot<> slot;
    int calls = 0;
    bool throwNow = true;
    slot.connect([&] {
        if (throwNow)
            throw std::runtime_error("boom");
    });
    // The exception reaches the caller of emit; the slot does not swallow it. The emitting state
    // has to be undone on this path too, or later connections would go on waiting.
    EXPECT_THROW(slot.emit(), std::runtime_error);
    EXPECT_FALSE(slot.isEmitting());
    throwNow = false;
    slot.connect([&] { ++calls; }); // merges at once: no emit is running any more
    EXPECT_EQ(slot.connectionCount(), 2u);
    slot.emit();
    EXPECT_EQ(calls, 1);
}

TEST(EventSlot, ThenTracksSeparateOwner)
{
    EventSlot<int> slot;
    auto tracker = std::make_shared<int>(0);
    Listener target;
    Plain plain;
    // The tracker decides how long the connection lasts, while the call goes to target. Neither
    // target nor plain is held by a shared pointer, so the slot cannot notice their end by itself.
    slot.then(tracker, &target, &Listener::onValue);
    slot.then(tracker, &plain, &Plain::onPlain, 0x2);
    slot.emit(4, 0x1);
    EXPECT_EQ(target.seen, std::vector<int>{4});
    EXPECT_EQ(plain.calls, 0);
    // The first connection was made without a mask and matches this emit as well, hence the 5 in
    // target.seen.
    slot.emit(5, 0x2);
    EXPECT_EQ(plain.calls, 1);
    tracker.reset();
    slot.emit(6);
    EXPECT_EQ(target.seen, (std::vector<int>{4, 5}));
    EXPECT_EQ(slot.connectionCount(), 0u);
}

TEST(EventSlot, KeepAliveLivesAsLongAsConnection)
{
    auto handle = std::make_shared<int>(1);
    {
        EventSlot<> slot;
        // Unlike a tracked owner, which is held weakly, the handle is held strongly: one count for
        // the test and one for the connection, given up when the slot is destroyed.
        slot.connectKeepingAlive(handle, [] {});
        EXPECT_EQ(handle.use_count(), 2);
    }
    EXPECT_EQ(handle.use_count(), 1);
}

TEST(EventSlot, EmitAllocatesNothing)
{
    EventSlot<int, float> slot;
    auto listener = std::make_shared<Listener>();
    int sum = 0;
    slot.connect([&](int v, float) { sum += v; });
    slot.connect([&] { ++sum; }, 0x4);
    slot.connect(listener, [&](int v, float) { sum += v; });
    // Created after the connects, so what they allocate is not counted and the figure covers the
    // emits alone.
    corvid::test::AllocationCounter counter;
    for (int i = 0; i < 10; ++i)
        slot.emit(i, 0.5f);
    EXPECT_EQ(counter.allocations(), 0u);
    // 0 to 9 add up to 45 in each of the two handlers that take the value, and the third adds 1
    // per emit: 45 + 45 + 10 = 100.
    EXPECT_EQ(sum, 100);
}

TEST(EventSlot, DisconnectDuringEmitSkipsEveryLaterFormOfConnection)
{
    // The first handler disconnects a later one of each kind the slot holds; none of them
    // may run in the same emit, and all are gone once it ends.
    EventSlot<int> slot;
    auto tracked = std::make_shared<Listener>();
    Plain plain;
    std::vector<int> calls;
    slot.connect([&](int) {
        slot.disconnect(tracked);
        slot.disconnect(&plain, &Plain::onPlain);
    });
    slot.connect([&](int v) { calls.push_back(v); });
    slot.connect(tracked.get(), &Listener::onValue);
    slot.connectUntracked(&plain, &Plain::onPlain);
    slot.connect(tracked, [&](int v) { calls.push_back(100 + v); });
    slot.emit(1);
    EXPECT_EQ(calls, std::vector<int>{1});
    EXPECT_TRUE(tracked->seen.empty());
    EXPECT_EQ(plain.calls, 0);
    // Of five connections, the disconnecting handler and the plain callable are left.
    EXPECT_EQ(slot.connectionCount(), 2u);
    // The first handler runs again and finds nothing to disconnect, which must have no effect.
    slot.emit(2);
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
}

TEST(EventSlot, DisconnectOutsideEmitIsNeverCalledAndDropped)
{
    EventSlot<int> slot;
    Plain plain;
    int calls = 0;
    slot.connectUntracked(&plain, &Plain::onPlain);
    slot.connect([&](int) { ++calls; });
    slot.disconnect(&plain, &Plain::onPlain);
    // The live count falls as soon as disconnect returns, without waiting for an emit.
    EXPECT_EQ(slot.connectionCount(), 1u);
    for (int i = 0; i < 3; ++i)
        slot.emit(i);
    EXPECT_EQ(plain.calls, 0);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(slot.connectionCount(), 1u);
}

TEST(EventSlot, BindingAndUnbindingWithoutEmitsKeepsNoDisconnectedEntries)
{
    // An object that connects and later disconnects, over and over, to a slot that never
    // emits meanwhile: each disconnected entry goes when the next one joins.
    EventSlot<int> slot;
    slot.connect([](int) {});
    Plain plain;
    slot.connectUntracked(&plain, &Plain::onPlain);
    slot.disconnect(&plain, &Plain::onPlain);
    // Starts after one full round, so the first growth of the slot's storage stays out of the
    // totals.
    corvid::test::AllocationCounter counter;
    for (int i = 0; i < 50; ++i) {
        slot.connectUntracked(&plain, &Plain::onPlain);
        slot.disconnect(&plain, &Plain::onPlain);
    }
    // The rounds may allocate, but whatever they allocate must be given back within them; entries
    // piling up would leave the two totals unequal.
    EXPECT_EQ(counter.allocations(), counter.deallocations());
    EXPECT_EQ(slot.connectionCount(), 1u);
    slot.connectUntracked(&plain, &Plain::onPlain);
    slot.emit(1);
    EXPECT_EQ(plain.calls, 1);
}

TEST(EventSlot, SlotDestroyedInsideNestedEmitStopsEveryLevel)
{
    // The handler that destroys the slot runs inside a nested emit; its captures must stay
    // valid until it returns (checked by ASan) and neither level goes on.
    auto slot = std::make_unique<EventSlot<int>>();
    auto kept = std::make_shared<int>(7);
    std::weak_ptr<int> keptWeak = kept;
    std::vector<std::string> log;
    bool nestedResult = true;
    // The slot dies while this handler waits for the nested emit, and nestedResult is then written
    // through a captured reference. The captures of every handler still on the stack must outlive
    // the slot, not just those of the handler that destroyed it.
    slot->connect([&](int depth) {
        log.push_back("a" + std::to_string(depth));
        if (depth == 0)
            nestedResult = slot->emit(1);
    });
    const std::string captured(64, 'y');
    slot->connect([&, captured](int depth) {
        if (depth == 1) {
            slot.reset();
            log.push_back(captured.substr(0, 1) + std::to_string(depth));
        }
    });
    // Moving the pointer in makes the connection its sole owner, so the weak pointer expires
    // exactly when this entry is destroyed.
    slot->connectKeepingAlive(std::move(kept), [&](int depth) { log.push_back("c" + std::to_string(depth)); });
    // The unique pointer becomes null during the emit. The raw pointer serves to start the call
    // and is not used after it.
    EventSlot<int>* raw = slot.get();
    // False tells the caller that the slot no longer exists. The calls are a0, a1 and y1; then
    // both levels return without reaching the third connection.
    EXPECT_FALSE(raw->emit(0));
    EXPECT_FALSE(nestedResult);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a0", "a1", "y1"}));
    EXPECT_TRUE(keptWeak.expired()); // connections not running went with the slot
}

TEST(EventSlot, OwnerReleasedAfterItsCallMayDestroyTheSlot)
{
    // The tracked owner's last reference goes inside its call; the owner owns the slot, so
    // the slot dies when the emit releases the owner.
    struct Owner : std::enable_shared_from_this<Owner>
    {
        EventSlot<> slot;
        std::shared_ptr<Owner>* holder = nullptr;
        void handle() { holder->reset(); }
    };
    auto owner = std::make_shared<Owner>();
    owner->holder = &owner;
    int after = 0;
    // This reference dangles once the owner is gone, so after the emit the test looks at nothing
    // but the returned value and its own locals.
    EventSlot<>& slot = owner->slot;
    slot.connect(owner.get(), &Owner::handle);
    slot.connect([&] { ++after; });
    EXPECT_FALSE(slot.emit());
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(after, 0);
}

TEST(EventSlot, ConnectionsMadeDuringNestedEmitsJoinInOrderAfterOutermost)
{
    EventSlot<int> slot;
    std::vector<std::string> log;
    slot.connect([&](int depth) {
        log.push_back("a" + std::to_string(depth));
        if (depth < 2) {
            // depth is captured by value because the parameter is gone when the new handler runs.
            // The entry n05 is the one made at depth 0, called with 5.
            slot.connect([&log, depth](int d) { log.push_back("n" + std::to_string(depth) + std::to_string(d)); });
            slot.emit(depth + 1);
            // The end of the nested emit must not clear the emitting state, for this level is
            // still walking the list.
            EXPECT_TRUE(slot.isEmitting());
        }
    });
    slot.emit(0);
    EXPECT_EQ(log, (std::vector<std::string>{"a0", "a1", "a2"}));
    EXPECT_EQ(slot.connectionCount(), 3u);
    log.clear();
    // A depth of 5 makes no further connections, so the log shows just the three that exist, in
    // the order they were made.
    slot.emit(5);
    EXPECT_EQ(log, (std::vector<std::string>{"a5", "n05", "n15"}));
}

TEST(EventSlot, OwnerDeadBeforeEmitIsSkippedEvenWhenMaskedOut)
{
    struct Case
    {
        int32_t connectionMask;
        int32_t emitMask;
    };
    // In the second case the masks share no bit, so the owner's handler would not be called even
    // if alive. Its dead entry must be dropped all the same.
    for (const Case& c : {Case{0x1, 0x1}, Case{0x1, 0x2}}) {
        EventSlot<int> slot;
        auto owner = std::make_shared<Listener>();
        int plainCalls = 0;
        slot.connect(owner.get(), &Listener::onValue, c.connectionMask);
        slot.connect([&](int) { ++plainCalls; });
        owner.reset();
        slot.emit(1, c.emitMask);
        EXPECT_EQ(plainCalls, 1);
        EXPECT_EQ(slot.connectionCount(), 1u) << "emit mask " << c.emitMask;
    }
}

namespace {

// What one emit sequence does when its trackers end at various points: the calls made, in
// order, and the live connections left after each emit.
enum class TrackerEnd
{
    never,
    firstBeforeEmit,
    // The emit uses mask 0x2 while the first connection listens on 0x1.
    firstBeforeEmitMaskedOut,
    firstByEarlierHandler,
    firstInItsOwnCall,
    secondInFirstsCall,
    secondInNestedEmit,
    secondDisconnectedDuringEmit,
    joinsDuringEmitThenEnds,
    // The first connection is made with a null tracker, which counts as one that has already
    // ended.
    firstNeverHeld,
};

struct TrackerRun
{
    std::vector<std::string> calls;
    // Live connections after emit(1), then after emit(3).
    std::vector<std::size_t> counts;
};

// Plays one scenario for a given tracker type, so tokens and ordinary shared objects go through
// the same script. Handlers p, a, b and q are connected in that order; a is tracked by first and b
// by second. Value 1 triggers the scripted event, 2 marks the nested emit, and 3 shows who is
// left.
template <typename Tracker, typename Make>
TrackerRun runTrackerEnd(TrackerEnd end, Make make)
{
    EventSlot<int> slot;
    std::shared_ptr<Tracker> first = end == TrackerEnd::firstNeverHeld ? nullptr : make();
    std::shared_ptr<Tracker> second = make();
    TrackerRun run;
    auto log = [&run](const char* name, int v) { run.calls.push_back(name + std::to_string(v)); };
    slot.connect([&](int v) {
        log("p", v);
        if (v != 1)
            return;
        if (end == TrackerEnd::firstByEarlierHandler)
            first.reset();
        if (end == TrackerEnd::secondInNestedEmit)
            slot.emit(2);
        if (end == TrackerEnd::secondDisconnectedDuringEmit)
            slot.disconnect(second);
        // The new entry is waiting when second ends. After the first emit b is dropped and n
        // joins, making p, a, q and n; the next emit finds n's tracker dead and leaves 3.
        if (end == TrackerEnd::joinsDuringEmitThenEnds) {
            slot.connect(second, [&](int w) { log("n", w); });
            second.reset();
        }
    });
    slot.connect(
        first,
        [&](int v) {
            log("a", v);
            if (v == 1 && end == TrackerEnd::firstInItsOwnCall)
                first.reset();
            if (v == 1 && end == TrackerEnd::secondInFirstsCall)
                second.reset();
        },
        0x1);
    slot.connect(second, [&](int v) {
        log("b", v);
        // b ends its own tracker in the nested emit, so the outer walk, which has yet to reach b,
        // goes from a1 straight to q1.
        if (v == 2 && end == TrackerEnd::secondInNestedEmit)
            second.reset();
    });
    // Has no tracker and comes last, so its call shows that the walk went on past the ended
    // entries.
    slot.connect([&](int v) { log("q", v); });
    if (end == TrackerEnd::firstBeforeEmit || end == TrackerEnd::firstBeforeEmitMaskedOut)
        first.reset();
    slot.emit(1, end == TrackerEnd::firstBeforeEmitMaskedOut ? 0x2 : -1);
    run.counts.push_back(slot.connectionCount());
    slot.emit(3);
    run.counts.push_back(slot.connectionCount());
    return run;
}

} // namespace

TEST(EventSlot, LifeTokenTrackingCallsAndDropsAsOwnerTracking)
{
    struct Case
    {
        TrackerEnd end;
        std::vector<std::string> calls;
        std::vector<std::size_t> counts;
    };
    const std::vector<Case> cases = {
        {TrackerEnd::never, {"p1", "a1", "b1", "q1", "p3", "a3", "b3", "q3"}, {4, 4}},
        {TrackerEnd::firstBeforeEmit, {"p1", "b1", "q1", "p3", "b3", "q3"}, {3, 3}},
        {TrackerEnd::firstBeforeEmitMaskedOut, {"p1", "b1", "q1", "p3", "b3", "q3"}, {3, 3}},
        {TrackerEnd::firstByEarlierHandler, {"p1", "b1", "q1", "p3", "b3", "q3"}, {3, 3}},
        {TrackerEnd::firstInItsOwnCall, {"p1", "a1", "b1", "q1", "p3", "b3", "q3"}, {3, 3}},
        {TrackerEnd::secondInFirstsCall, {"p1", "a1", "q1", "p3", "a3", "q3"}, {3, 3}},
        {TrackerEnd::secondInNestedEmit, {"p1", "p2", "a2", "b2", "q2", "a1", "q1", "p3", "a3", "q3"}, {3, 3}},
        {TrackerEnd::secondDisconnectedDuringEmit, {"p1", "a1", "q1", "p3", "a3", "q3"}, {3, 3}},
        // The connection made during the emit joins with its tracker already gone.
        {TrackerEnd::joinsDuringEmitThenEnds, {"p1", "a1", "q1", "p3", "a3", "q3"}, {4, 3}},
        {TrackerEnd::firstNeverHeld, {"p1", "b1", "q1", "p3", "b3", "q3"}, {3, 3}},
    };
    for (const Case& c : cases) {
        const int at = static_cast<int>(c.end);
        // Both tracker types are held to the same expected calls and counts, so a difference
        // between the two kinds of tracking fails here.
        const TrackerRun token = runTrackerEnd<corvid::LifeToken>(c.end, [] { return corvid::makeLifeToken(); });
        const TrackerRun object = runTrackerEnd<int>(c.end, [] { return std::make_shared<int>(0); });
        EXPECT_EQ(token.calls, c.calls) << "case " << at;
        EXPECT_EQ(token.counts, c.counts) << "case " << at;
        EXPECT_EQ(object.calls, c.calls) << "case " << at;
        EXPECT_EQ(object.counts, c.counts) << "case " << at;
    }
}

TEST(EventSlot, TokenEndedOutsideAnyEmitIsDroppedByTheNextEmit)
{
    // Only the token connections of a slot that does not emit while the token ends.
    EventSlot<int> slot;
    auto kept = corvid::makeLifeToken();
    auto ended = corvid::makeLifeToken();
    int calls = 0;
    slot.connect(kept, [&](int) { ++calls; }, 0x1);
    slot.connect(ended, [&](int) { ++calls; }, 0x1);
    slot.emit(1); // a sweep that finds nothing
    EXPECT_EQ(slot.connectionCount(), 2u);
    ended.reset();
    slot.emit(1, 0x2); // nobody called, the dead one dropped
    // Still the two calls of the first emit: mask 0x2 matches neither connection, yet the ended
    // one is removed.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(slot.connectionCount(), 1u);
    slot.emit(1);
    EXPECT_EQ(calls, 3);
}

// What the end of the outermost emit does: dead entries dropped and waiting ones joined, and
// nothing at all when neither happened, also when the emit ends by a throw. Right after the
// emit the live count tells which; the next emit tells who is left and in what order.
TEST(EventSlot, OutermostEmitEndDropsAndJoinsWhatItsHandlersLeft)
{
    enum class During { nothing, connect, disconnect, endToken, endOwner, nestedConnect, thrown };
    struct Case
    {
        During during;
        std::string first;      // calls of the emit
        std::size_t countAfter; // live connections right after it
        std::string next;       // calls of the next emit
    };
    // In the thrown case the exception stops the walk after a, but the connection made before it
    // still joins: four entries become five, and the next emit reaches all of them.
    const std::vector<Case> cases = {
        {During::nothing, "abcd", 4, "abcd"},
        {During::connect, "abcd", 5, "abcdn"},
        {During::disconnect, "abc", 3, "abc"},
        {During::endToken, "acd", 3, "acd"},
        {During::endOwner, "abd", 3, "abd"},
        {During::nestedConnect, "abcd", 5, "abcdn"},
        {During::thrown, "a", 5, "abcdn"},
    };
    // Connected untracked, so its entry has to be removed by naming the object and member
    // function.
    struct Recorder
    {
        std::string* calls;
        void onPlain() { *calls += 'd'; }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.during));
        EventSlot<int> slot;
        std::string calls;
        auto token = corvid::makeLifeToken();
        auto owner = std::make_shared<int>(0);
        Recorder recorder{&calls};
        // Limits the scripted action to the first emit, so the second one simply reports which
        // connections are left.
        bool acted = false;
        slot.connect([&](int) {
            calls += 'a';
            if (acted)
                return;
            acted = true;
            switch (c.during) {
            case During::nothing:
                break;
            case During::connect:
                slot.connect([&] { calls += 'n'; });
                break;
            case During::disconnect:
                slot.disconnect(&recorder, &Recorder::onPlain);
                break;
            case During::endToken:
                token.reset();
                break;
            case During::endOwner:
                owner.reset();
                break;
            case During::nestedConnect:
                slot.emit(0, 0); // reaches nobody: only the depth changes
                // Made between two nested emits. The end of the second must not let it join while
                // the outer walk is running, or n would already appear in the first result.
                slot.connect([&] { calls += 'n'; });
                slot.emit(0, 0);
                break;
            case During::thrown:
                // Connected before the throw, so the cleanup on the exception path has a waiting
                // entry to merge.
                slot.connect([&] { calls += 'n'; });
                throw std::runtime_error("handler failed");
            }
        });
        slot.connect(token, [&] { calls += 'b'; });
        slot.connect(owner, [&] { calls += 'c'; });
        slot.connectUntracked(&recorder, &Recorder::onPlain);

        if (c.during == During::thrown)
            EXPECT_THROW(slot.emit(1), std::runtime_error);
        else
            slot.emit(1);
        EXPECT_EQ(calls, c.first);
        EXPECT_EQ(slot.connectionCount(), c.countAfter);
        EXPECT_FALSE(slot.isEmitting());
        calls.clear();
        slot.emit(2);
        EXPECT_EQ(calls, c.next);
    }
}
