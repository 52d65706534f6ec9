#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace corvid {

// What an object's connections track when the object disconnects them by ending its token
// (a plain shared pointer member, reset in its destructor). Ending a token runs nobody's
// code, so an emit only checks that the token lives instead of holding it for the call,
// and the end is counted, so that emits sweep for dead connections only after one ended.
// Made only by makeLifeToken.
class LifeToken final
{
    struct Key
    {
    };
    friend std::shared_ptr<LifeToken> makeLifeToken();

public:
    explicit LifeToken(Key) {}
    LifeToken(const LifeToken&) = delete;
    LifeToken& operator=(const LifeToken&) = delete;
    ~LifeToken() { endedTokens.fetch_add(1, std::memory_order_release); }

    // Tokens ended so far in this process.
    static uint64_t endedCount() noexcept { return endedTokens.load(std::memory_order_acquire); }

private:
    static std::atomic<uint64_t> endedTokens;
};

std::shared_ptr<LifeToken> makeLifeToken();

// The engine's signal type. Handlers are called in connection order with the
// event's arguments (or with none), filtered by a 32-bit mask. Rules that callers
// rely on:
//  - a connection made during an emit waits in the pending list and joins the
//    live list when the outermost emit of this slot ends;
//  - a connection that is disconnected (or whose tracked owner dies) is never
//    called again, not even later in the same emit; it is removed once no emit
//    of this slot is running;
//  - a tracked owner is held weakly and locked for the duration of its call (a life token
//    is only checked: its end runs no code);
//  - emit allocates nothing unless it has to merge connections made meanwhile.
// A slot nobody ever connected to is one pointer and costs nothing to emit: its lists are
// made with the first connection (models hold thousands of slots that no one listens to).
// Not thread-safe: one slot is used from one thread at a time.
template <typename... Args>
class EventSlot
{
public:
    using Callback = std::function<void(Args...)>;
    using SimpleCallback = std::function<void()>;

    EventSlot() = default;
    EventSlot(const EventSlot&) = delete;
    EventSlot& operator=(const EventSlot&) = delete;

    ~EventSlot()
    {
        if (!body || !body->emitFrames)
            return;
        // A handler destroyed the slot: every emit still walking it stops. The handlers still
        // running keep their connections (and the lists) until the outermost emit returns;
        // the others go now. The body leaves the slot first, so nothing re-entering it during
        // this sees half-destroyed lists.
        std::unique_ptr<Body> orphaned = std::move(body);
        EmitFrame* outermost = nullptr;
        for (EmitFrame* frame = orphaned->emitFrames; frame; frame = frame->outer) {
            frame->slotDestroyed = true;
            outermost = frame;
        }
        for (auto& c : orphaned->connections) {
            bool running = false;
            for (EmitFrame* frame = orphaned->emitFrames; frame && !running; frame = frame->outer)
                running = frame->running == c.get();
            if (!running)
                c.reset();
        }
        orphaned->pending.clear();
        outermost->orphan = std::move(orphaned);
    }

    // Untracked function object: lives as long as the slot. A callable that takes no
    // arguments is called without them.
    template <typename F>
        requires(std::invocable<F&, Args...> || std::invocable<F&>)
    void connect(F&& callback, int32_t mask = -1)
    {
        auto c = makeFunctionConnection(std::forward<F>(callback), mask);
        addConnection(std::move(c));
    }

    // Function object tracked by `tracker`: skipped and dropped once the tracker is gone.
    template <typename O, typename F>
        requires(std::invocable<F&, Args...> || std::invocable<F&>)
    void connect(const std::shared_ptr<O>& tracker, F&& callback, int32_t mask = -1)
    {
        auto c = makeFunctionConnection(std::forward<F>(callback), mask);
        track(*c, tracker);
        addConnection(std::move(c));
    }

    // Member function of `owner`, tracked by the owner itself. The owner must be held by a
    // std::shared_ptr (std::enable_shared_from_this); otherwise std::bad_weak_ptr is thrown.
    template <typename T>
    void connect(T* owner, void (T::*member)(Args...), int32_t mask = -1)
    {
        auto c = makeMemberConnection(owner, member, mask);
        track(*c, ownerPointer(owner));
        addConnection(std::move(c));
    }

    template <typename T>
        requires(sizeof...(Args) > 0)
    void connect(T* owner, void (T::*member)(), int32_t mask = -1)
    {
        auto c = makeMemberConnection(owner, member, mask);
        track(*c, ownerPointer(owner));
        addConnection(std::move(c));
    }

    // Member function of an object that outlives the slot or disconnects itself.
    template <typename T>
    void connectUntracked(T* object, void (T::*member)(Args...), int32_t mask = -1)
    {
        addConnection(makeMemberConnection(object, member, mask));
    }

    template <typename T>
        requires(sizeof...(Args) > 0)
    void connectUntracked(T* object, void (T::*member)(), int32_t mask = -1)
    {
        addConnection(makeMemberConnection(object, member, mask));
    }

    // Member function of `object`, tracked by a separate owner (for example the component
    // that owns `object`).
    template <typename O, typename T>
    void then(const std::shared_ptr<O>& tracker, T* object, void (T::*member)(Args...), int32_t mask = -1)
    {
        auto c = makeMemberConnection(object, member, mask);
        track(*c, tracker);
        addConnection(std::move(c));
    }

    template <typename O, typename T>
        requires(sizeof...(Args) > 0)
    void then(const std::shared_ptr<O>& tracker, T* object, void (T::*member)(), int32_t mask = -1)
    {
        auto c = makeMemberConnection(object, member, mask);
        track(*c, tracker);
        addConnection(std::move(c));
    }

    template <typename O, typename F>
        requires(std::invocable<F&, Args...> || std::invocable<F&>)
    void then(const std::shared_ptr<O>& tracker, F&& callback, int32_t mask = -1)
    {
        connect(tracker, std::forward<F>(callback), mask);
    }

    // Function object whose connection keeps `handle` alive for as long as it exists.
    template <typename F>
        requires(std::invocable<F&, Args...> || std::invocable<F&>)
    void connectKeepingAlive(std::shared_ptr<void> handle, F&& callback, int32_t mask = -1)
    {
        auto c = makeFunctionConnection(std::forward<F>(callback), mask);
        c->keepAlive = std::move(handle);
        addConnection(std::move(c));
    }

    // Deactivates the first connection bound to (object, member), live list first.
    template <typename T>
    void disconnect(const T* object, void (T::*member)(Args...))
    {
        disconnectHandler(object, member);
    }

    template <typename T>
        requires(sizeof...(Args) > 0)
    void disconnect(const T* object, void (T::*member)())
    {
        disconnectHandler(object, member);
    }

    // Removes every connection tracked by `owner` (and every one whose owner has expired).
    // While this slot emits, live entries are only deactivated and removed afterwards.
    template <typename O>
    void disconnect(const std::shared_ptr<O>& owner)
    {
        disconnectOwner(static_cast<const void*>(owner.get()), std::weak_ptr<void>(owner));
    }

    void disconnect(const void* owner) { disconnectOwner(owner, std::weak_ptr<void>()); }

    // False when a handler destroyed the slot (the emit stopped there).
    bool emit(Args... args, int32_t mask = -1)
    {
        // The check for a slot nobody connected to stays inline at every caller.
        if (!body)
            return true;
        return emitToConnections(mask, args...);
    }

    // Merges the pending connections into the live list unless an emit is running.
    void flushPending()
    {
        if (!body || body->emitDepth != 0 || body->pending.empty())
            return;
        auto& connections = body->connections;
        auto& pending = body->pending;
        const std::size_t needed = connections.size() + pending.size();
        if (needed > connections.capacity())
            connections.reserve(std::max(needed, 2 * connections.capacity()));
        for (auto& c : pending) {
            if (c->active) {
                joinLive(*body, *c);
                connections.push_back(std::move(c));
            }
        }
        pending.clear();
    }

    // Live connections that are still active (tracked owners are not checked).
    std::size_t connectionCount() const
    {
        if (!body)
            return 0;
        return body->connections.size() - body->deadCount;
    }

    bool isEmitting() const { return body && body->emitDepth != 0; }

private:
    bool emitToConnections(int32_t mask, Args&... args)
    {
        Body& b = *body; // lives as long as the slot; never touched after the slot is gone
        EmitFrame frame;
        frame.outer = b.emitFrames;
        b.emitFrames = &frame;
        ++b.emitDepth;

        // The frame's end: inline for the usual emit that leaves nothing to sweep or merge
        // (every bracket and change of a load goes through here), the rest out of line.
        struct Unwind
        {
            EventSlot* slot;
            EmitFrame* frame;
            ~Unwind()
            {
                if (frame->slotDestroyed)
                    return;
                Body& b = *slot->body;
                b.emitFrames = frame->outer;
                if (--b.emitDepth != 0)
                    return;
                // Something to drop only if a connection was disconnected or an owner may
                // have died: any object owner may have, a token only if one ended since the
                // last sweep. Written out here: builds that inline little keep it one call.
                const bool mayHoldDead =
                    (b.deadCount | b.ownerTrackedCount) != 0
                    || (b.tokenTrackedCount != 0
                        && (b.expiredTokenJoined || b.sweptAtTokenEnds != LifeToken::endedCount()));
                if (mayHoldDead || !b.pending.empty())
                    slot->finishOutermostEmit(mayHoldDead);
            }
        } unwind{this, &frame};

        // Only the connections present when the emit began take part. The live list is walked
        // in place: while any emit of this slot runs, new connections wait in the pending list
        // and removals wait for the outermost emit to end, so entries neither move nor die
        // (a slot destroyed meanwhile hands the running ones to the outermost frame).
        ConnectionPtr* const entries = b.connections.data();
        const std::size_t count = b.connections.size();
        for (std::size_t i = 0; i < count; ++i) {
            Connection& c = *entries[i];
            if (!c.active || (c.mask & mask) == 0 || !c.call)
                continue;
            frame.running = &c;
            if (c.byToken) {
                if (c.tracker.expired())
                    continue;
                c.call(args...);
            } else if (!c.tracked) {
                c.call(args...);
            } else {
                const std::shared_ptr<void> ownerLock = c.tracker.lock();
                if (!ownerLock)
                    continue;
                c.call(args...);
            }
            if (frame.slotDestroyed)
                return false;
        }
        return true;
    }

    // What the end of the outermost emit does when there is something to do: drop the dead
    // connections and merge the pending ones.
    [[gnu::noinline]] void finishOutermostEmit(bool mayHoldDead)
    {
        if (mayHoldDead)
            dropDeadConnections();
        if (!body->pending.empty()) {
            try {
                flushPending();
            } catch (...) {
                // Out of memory while merging: the pending list stays for the next flush.
            }
        }
    }

    // Identity of a bound member function, used by disconnect(object, member).
    struct HandlerKey
    {
        const void* object = nullptr;
        const std::type_info* memberType = nullptr;
        std::array<unsigned char, 2 * sizeof(void*)> memberBytes{};

        template <typename M>
        static HandlerKey make(const void* object, M member)
        {
            static_assert(sizeof(M) <= sizeof(memberBytes));
            HandlerKey key;
            key.object = object;
            key.memberType = &typeid(M);
            std::memcpy(key.memberBytes.data(), &member, sizeof(M));
            return key;
        }

        bool operator==(const HandlerKey& other) const
        {
            return object == other.object && memberType && other.memberType
                && *memberType == *other.memberType && memberBytes == other.memberBytes;
        }
    };

    struct Connection
    {
        int32_t mask = -1;
        std::weak_ptr<void> tracker;
        const void* trackerAddress = nullptr;
        bool tracked = false;
        bool byToken = false; // tracked by a LifeToken
        std::shared_ptr<void> keepAlive;
        bool active = true;
        Callback call; // one per connection: a handler without arguments is wrapped to ignore them
        HandlerKey key;
    };

    using ConnectionPtr = std::unique_ptr<Connection>;
    struct EmitFrame;

    struct Body
    {
        std::vector<ConnectionPtr> connections;
        std::vector<ConnectionPtr> pending;
        int32_t emitDepth = 0;
        EmitFrame* emitFrames = nullptr;
        uint32_t deadCount = 0;         // inactive entries of the live list
        uint32_t ownerTrackedCount = 0; // live entries tracked by an object
        uint32_t tokenTrackedCount = 0; // live entries tracked by a life token
        // LifeToken::endedCount() when the live list was last swept (or made): a token-tracked
        // entry can only have died since if the count moved, or if it joined dead.
        uint64_t sweptAtTokenEnds = LifeToken::endedCount();
        bool expiredTokenJoined = false;
    };

    struct EmitFrame
    {
        EmitFrame* outer = nullptr;
        Connection* running = nullptr;
        bool slotDestroyed = false;
        std::unique_ptr<Body> orphan; // the lists of a slot destroyed during this emit
    };

    template <typename F>
    static ConnectionPtr makeFunctionConnection(F&& callback, int32_t mask)
    {
        auto c = std::make_unique<Connection>();
        c->mask = mask;
        if constexpr (std::invocable<F&, Args...>)
            c->call = Callback(std::forward<F>(callback));
        else
            c->call = [f = std::decay_t<F>(std::forward<F>(callback))](Args...) mutable { f(); };
        return c;
    }

    // `member` takes the slot's arguments or none.
    template <typename T, typename M>
    static ConnectionPtr makeMemberConnection(T* object, M member, int32_t mask)
    {
        auto c = std::make_unique<Connection>();
        c->mask = mask;
        if constexpr (std::is_invocable_v<M, T*, Args...>)
            c->call = [object, member](Args... args) { (object->*member)(std::forward<Args>(args)...); };
        else
            c->call = [object, member](Args...) { (object->*member)(); };
        c->key = HandlerKey::make(static_cast<const void*>(object), member);
        return c;
    }

    template <typename T>
    static std::shared_ptr<T> ownerPointer(T* owner)
    {
        // std::shared_ptr's constructor from an expired weak_ptr throws std::bad_weak_ptr.
        return std::shared_ptr<T>(owner->weak_from_this());
    }

    template <typename O>
    static void track(Connection& c, const std::shared_ptr<O>& tracker)
    {
        c.tracker = tracker;
        c.trackerAddress = static_cast<const void*>(tracker.get());
        c.tracked = true;
        c.byToken = std::is_same_v<std::remove_cv_t<O>, LifeToken>;
    }

    // Counts an entry joining the live list.
    static void joinLive(Body& b, const Connection& c)
    {
        if (c.byToken) {
            ++b.tokenTrackedCount;
            // Ended before it joined (or never held a token): no end to wait for.
            if (c.tracker.expired())
                b.expiredTokenJoined = true;
        } else if (c.tracked) {
            ++b.ownerTrackedCount;
        }
    }

    void addConnection(ConnectionPtr c)
    {
        if (!body)
            body = std::make_unique<Body>();
        // Outside an emit (nearly always: models connect while they are built) the connection
        // joins the live list at once; a list grows from room for a few.
        if (body->emitDepth == 0 && body->pending.empty()) {
            // Disconnected entries wait for an emit to drop them; a slot that seldom emits
            // (a settings file) while objects bind and unbind would keep every one of them.
            if (body->deadCount != 0)
                eraseLiveIf([](const ConnectionPtr& c) { return !c->active; });
            if (body->connections.capacity() == 0)
                body->connections.reserve(2);
            joinLive(*body, *c);
            body->connections.push_back(std::move(c));
            return;
        }
        body->pending.push_back(std::move(c));
        flushPending();
    }

    template <typename M>
    void disconnectHandler(const void* object, M member)
    {
        if (!body)
            return;
        const HandlerKey key = HandlerKey::make(object, member);
        for (auto* list : {&body->connections, &body->pending}) {
            for (auto& c : *list) {
                if (c->active && c->key == key) {
                    deactivate(*c, list == &body->connections);
                    return;
                }
            }
        }
    }

    void deactivate(Connection& c, bool live)
    {
        if (!c.active)
            return;
        c.active = false;
        if (live)
            ++body->deadCount;
        // A handler may be disconnecting itself: its callable must outlive the call.
        if (body->emitDepth == 0) {
            c.call = nullptr;
        }
    }

    static bool sameOwner(const Connection& c, const void* owner, const std::weak_ptr<void>& ownerRef)
    {
        if (!c.tracked)
            return false;
        if (c.tracker.expired())
            return true;
        if (owner && c.trackerAddress == owner)
            return true;
        const std::weak_ptr<void> empty;
        const bool ownerRefEmpty = !ownerRef.owner_before(empty) && !empty.owner_before(ownerRef);
        return !ownerRefEmpty && !c.tracker.owner_before(ownerRef) && !ownerRef.owner_before(c.tracker);
    }

    void disconnectOwner(const void* owner, const std::weak_ptr<void>& ownerRef)
    {
        if (!body)
            return;
        auto matches = [&](const ConnectionPtr& c) { return sameOwner(*c, owner, ownerRef); };
        std::erase_if(body->pending, matches);
        if (body->emitDepth == 0) {
            eraseLiveIf(matches);
        } else {
            for (auto& c : body->connections)
                if (matches(c))
                    deactivate(*c, true);
        }
    }

    void dropDeadConnections()
    {
        // Read before the walk: a token ending during it moves the count again.
        body->sweptAtTokenEnds = LifeToken::endedCount();
        body->expiredTokenJoined = false;
        eraseLiveIf([](const ConnectionPtr& c) { return !c->active || (c->tracked && c->tracker.expired()); });
    }

    // Removes live entries, keeping the counts that tell an emit whether to sweep.
    template <typename P>
    void eraseLiveIf(P&& doomed)
    {
        Body& b = *body;
        std::erase_if(b.connections, [&](const ConnectionPtr& c) {
            if (!doomed(c))
                return false;
            b.deadCount -= c->active ? 0 : 1;
            b.tokenTrackedCount -= c->byToken ? 1 : 0;
            b.ownerTrackedCount -= c->tracked && !c->byToken ? 1 : 0;
            return true;
        });
    }

    std::unique_ptr<Body> body; // made by the first connection
};

} // namespace corvid
