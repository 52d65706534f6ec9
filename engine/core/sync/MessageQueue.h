#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include <sys/mman.h>

namespace corvid {

namespace detail {

// Storage of queues that went away drained, kept for the next queue of the same shape: an
// instance torn down and another made (a host closing and opening sessions) then neither
// unmap nor fault in pages. A drained queue at position p is a new queue started at p.
struct QueueStorage
{
    void* memory = nullptr;
    std::size_t bytes = 0;
    std::size_t cellBytes = 0;
    uint64_t position = 0;
};

// Any thread. True when `storage` now holds kept storage of that shape.
bool takeQueueStorage(QueueStorage& storage) noexcept;
// Any thread. False when the storage is not kept (too many kept, or too much of it was
// written); the caller then unmaps it.
bool keepQueueStorage(const QueueStorage& storage) noexcept;

} // namespace detail

// A bounded lock-free FIFO for any number of producers and consumers, holding up to
// Capacity trivially copyable records copied in and out by value. Its storage is reserved
// in one piece when the queue is made but never written then: a page is touched only when
// a message first reaches it, so an idle instance costs address space, not memory.
// Each cell carries a turn number stored relative to the cell's index, which makes the
// untouched (zero) page the correct starting state. Push and pop never block, never
// allocate and never throw.
template <typename T, std::size_t Capacity>
class MessageQueue
{
    static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "capacity is a power of two");
    static_assert(std::is_trivially_copyable_v<T>, "messages are copied by value");

public:
    static constexpr std::size_t capacity = Capacity;

    // Throws std::bad_alloc when the address space cannot be had.
    MessageQueue()
    {
        detail::QueueStorage kept{nullptr, bytes, sizeof(Cell), 0};
        if (detail::takeQueueStorage(kept)) {
            cells = static_cast<Cell*>(kept.memory);
            tail.store(kept.position, std::memory_order_relaxed);
            head.store(kept.position, std::memory_order_relaxed);
            return;
        }
        void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (memory == MAP_FAILED)
            throw std::bad_alloc();
        cells = static_cast<Cell*>(memory);
    }
    ~MessageQueue()
    {
        const uint64_t position = tail.load(std::memory_order_acquire);
        if (!(drained() && detail::keepQueueStorage({cells, bytes, sizeof(Cell), position})))
            ::munmap(cells, bytes);
    }
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    // False when the queue is full.
    bool push(const T& value) noexcept
    {
        uint64_t position = tail.load(std::memory_order_relaxed);
        Cell* cell;
        for (;;) {
            cell = &cells[position & mask];
            const auto lag = static_cast<int64_t>(turnOf(*cell, position) - position);
            if (lag == 0) {
                if (tail.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                    break;
            } else if (lag < 0) {
                return false; // the cell still holds a message from one lap ago
            } else {
                position = tail.load(std::memory_order_relaxed);
            }
        }
        cell->value = value;
        setTurn(*cell, position, position + 1);
        return true;
    }

    // False when no message is ready.
    bool pop(T& value) noexcept
    {
        uint64_t position = head.load(std::memory_order_relaxed);
        Cell* cell;
        for (;;) {
            cell = &cells[position & mask];
            const auto lag = static_cast<int64_t>(turnOf(*cell, position) - (position + 1));
            if (lag == 0) {
                if (head.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                    break;
            } else if (lag < 0) {
                return false;
            } else {
                position = head.load(std::memory_order_relaxed);
            }
        }
        value = cell->value;
        setTurn(*cell, position, position + Capacity);
        return true;
    }

    // True when every message pushed so far has been popped. A failed pop alone does not
    // say so: a push that has taken its cell but not finished writing it hides the messages
    // pushed after it until it finishes.
    bool drained() const noexcept
    {
        return head.load(std::memory_order_acquire) == tail.load(std::memory_order_acquire);
    }

private:
    struct Cell
    {
        uint64_t turn; // the turn number minus the cell's index
        T value;
    };

    static constexpr std::size_t mask = Capacity - 1;
    static constexpr std::size_t bytes = sizeof(Cell) * Capacity;

    static uint64_t turnOf(Cell& cell, uint64_t position) noexcept
    {
        return std::atomic_ref<uint64_t>(cell.turn).load(std::memory_order_acquire) + (position & mask);
    }
    static void setTurn(Cell& cell, uint64_t position, uint64_t turn) noexcept
    {
        std::atomic_ref<uint64_t>(cell.turn).store(turn - (position & mask), std::memory_order_release);
    }

    Cell* cells = nullptr;
    alignas(64) std::atomic<uint64_t> tail{0};
    alignas(64) std::atomic<uint64_t> head{0};
};

} // namespace corvid
