#pragma once

#include "engine/platform/RunLoopTimer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace corvid {

class TipletInstance;
class TipletList;

// The hosted modules of one host's editor model by instance id, and the keeper of the ones
// that left its lists: a removed module may still run on the audio thread until the next
// block, so it is released on this thread once nothing else holds it. Collected after
// every list change, every state read and, while something is kept, once a second on the
// main loop (a host that never pumps our loop still gets the first two). UI thread only.
class TipletRegistry
{
public:
    static constexpr int collectIntervalMs = 1000;

    TipletRegistry();
    virtual ~TipletRegistry();
    TipletRegistry(const TipletRegistry&) = delete;
    TipletRegistry& operator=(const TipletRegistry&) = delete;

    // Follows the list's insertions and removals from now on; instances already in it are
    // not registered.
    void watchList(const std::shared_ptr<TipletList>& list);

    // The live instance with this id, or empty.
    std::shared_ptr<TipletInstance> instance(uint16_t id) const;
    // The smallest id in 1..65520 that no registered instance has; 0 when every one is taken.
    uint16_t allocateInstanceId() const;
    // Registered instances that still exist, in id order.
    std::vector<std::shared_ptr<TipletInstance>> liveInstances() const;

    // Releases every kept instance that nothing else holds.
    void collectGarbage();
    std::size_t keptCount() const { return kept.size(); }

private:
    void onInstanceAdded(TipletList& list, std::shared_ptr<TipletInstance> instance, int index);
    void onInstanceRemoved(TipletList& list, std::shared_ptr<TipletInstance> instance, int index);
    void updateTimer();

    std::map<uint16_t, std::weak_ptr<TipletInstance>> ids;
    std::vector<std::weak_ptr<TipletList>> lists;
    std::vector<std::shared_ptr<TipletInstance>> kept;
    RunLoopTimer timer;
    bool timerRunning = false;
};

} // namespace corvid
