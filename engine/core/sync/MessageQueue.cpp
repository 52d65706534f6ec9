#include "engine/core/sync/MessageQueue.h"

#include <array>
#include <atomic>
#include <mutex>

namespace corvid::detail {

namespace {

// Bounds of what is kept: at most 128 pieces, each with at most 64 kB written (a new
// instance that has been set up and activated writes about 40 kB), so the pool holds
// at most 8 MB of memory.
constexpr std::size_t keptLimit = 128;
constexpr std::size_t writtenLimit = 64 * 1024;

// Trivially destructible, so a queue destroyed after the pool (at exit) still reads it.
std::atomic<bool> poolClosed{false};

struct QueueStoragePool
{
    std::mutex mutex;
    std::array<QueueStorage, keptLimit> kept{};
    std::size_t count = 0;

    ~QueueStoragePool()
    {
        poolClosed.store(true);
        for (std::size_t i = 0; i < count; ++i)
            ::munmap(kept[i].memory, kept[i].bytes);
    }
};

QueueStoragePool& queueStoragePool()
{
    static QueueStoragePool pool;
    return pool;
}

} // namespace

bool takeQueueStorage(QueueStorage& storage) noexcept
{
    if (poolClosed.load())
        return false;
    QueueStoragePool& pool = queueStoragePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    for (std::size_t i = pool.count; i-- > 0;) {
        const QueueStorage& k = pool.kept[i];
        if (k.bytes == storage.bytes && k.cellBytes == storage.cellBytes) {
            storage = k;
            pool.kept[i] = pool.kept[--pool.count];
            return true;
        }
    }
    return false;
}

bool keepQueueStorage(const QueueStorage& storage) noexcept
{
    // Only queues still in their first lap: beyond it every page has been written.
    const std::size_t cells = storage.cellBytes ? storage.bytes / storage.cellBytes : 0;
    if (storage.position >= cells || storage.position * storage.cellBytes > writtenLimit)
        return false;
    if (poolClosed.load())
        return false;
    QueueStoragePool& pool = queueStoragePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (pool.count == keptLimit)
        return false;
    pool.kept[pool.count++] = storage;
    return true;
}

} // namespace corvid::detail
