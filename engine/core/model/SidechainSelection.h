#pragma once

#include <atomic>
#include <cstdint>

namespace corvid {

// The processing side of a side-chain choice: the bus the audio code reads. The editor side
// writes `pending` from the main thread; the audio thread takes it over in update() before
// each sub-block. No lock, no allocation.
class SidechainSelection
{
public:
    SidechainSelection() = default;
    SidechainSelection(const SidechainSelection&) = delete;
    SidechainSelection& operator=(const SidechainSelection&) = delete;

    // Audio thread: takes a new pending bus; true exactly once per change.
    bool update()
    {
        const int32_t wanted = pending.load(std::memory_order_relaxed);
        if (wanted == current)
            return false;
        current = wanted;
        return true;
    }

    // The bus the processing reads now, -1 for none. Audio thread.
    int32_t getCurrent() const { return current; }

    // Main thread.
    void setPending(int32_t bus) { pending.store(bus, std::memory_order_relaxed); }
    int32_t getPending() const { return pending.load(std::memory_order_relaxed); }

private:
    int32_t current = -1;
    std::atomic<int32_t> pending{-1};
};

} // namespace corvid
