#include "engine/core/model/TipletRegistry.h"

#include "engine/core/model/TipletInstance.h"
#include "engine/core/model/TipletList.h"

#include <algorithm>

namespace corvid {

TipletRegistry::TipletRegistry()
{
    // The timer dies with the registry, so the handler needs no tracking.
    timer.fired.connect([this] { collectGarbage(); }, -1);
}

TipletRegistry::~TipletRegistry()
{
    for (const auto& weak : lists) {
        if (const auto list = weak.lock()) {
            list->added.disconnect(this, &TipletRegistry::onInstanceAdded);
            list->removed.disconnect(this, &TipletRegistry::onInstanceRemoved);
        }
    }
    timer.stop();
    // Every kept instance goes now, whoever else still holds it: only our share is dropped.
    std::vector<std::shared_ptr<TipletInstance>> released;
    released.swap(kept);
}

void TipletRegistry::watchList(const std::shared_ptr<TipletList>& list)
{
    if (!list)
        return;
    lists.push_back(list);
    list->added.connectUntracked(this, &TipletRegistry::onInstanceAdded, -1);
    list->removed.connectUntracked(this, &TipletRegistry::onInstanceRemoved, -1);
}

std::shared_ptr<TipletInstance> TipletRegistry::instance(uint16_t id) const
{
    const auto it = ids.find(id);
    return it != ids.end() ? it->second.lock() : nullptr;
}

uint16_t TipletRegistry::allocateInstanceId() const
{
    uint32_t candidate = TipletInstance::firstInstanceId;
    // Keys come in order: the first gap (or the end) is the smallest free id.
    for (const auto& entry : ids) {
        if (entry.first < candidate)
            continue;
        if (entry.first > candidate)
            break;
        ++candidate;
    }
    return candidate <= TipletInstance::lastInstanceId ? static_cast<uint16_t>(candidate) : 0;
}

std::vector<std::shared_ptr<TipletInstance>> TipletRegistry::liveInstances() const
{
    std::vector<std::shared_ptr<TipletInstance>> result;
    result.reserve(ids.size());
    for (const auto& entry : ids)
        if (auto instance = entry.second.lock())
            result.push_back(std::move(instance));
    return result;
}

void TipletRegistry::onInstanceAdded(TipletList&, std::shared_ptr<TipletInstance> instance, int)
{
    if (!instance)
        return;
    // The same object put back before it was released is no longer kept.
    const auto it = std::find(kept.begin(), kept.end(), instance);
    if (it != kept.end())
        kept.erase(it);
    // An id already mapped keeps its first instance.
    ids.emplace(instance->instanceId(), instance);
    collectGarbage();
}

void TipletRegistry::onInstanceRemoved(TipletList&, std::shared_ptr<TipletInstance> instance, int)
{
    if (!instance)
        return;
    kept.push_back(instance);
    ids.erase(instance->instanceId());
    collectGarbage();
}

void TipletRegistry::collectGarbage()
{
    // Moved out first: a released instance's destructor may reach back into this registry's
    // owner, which must find the list consistent.
    std::vector<std::shared_ptr<TipletInstance>> released;
    for (auto it = kept.begin(); it != kept.end();) {
        if (it->use_count() == 1) {
            released.push_back(std::move(*it));
            it = kept.erase(it);
        } else {
            ++it;
        }
    }
    updateTimer();
    released.clear();
}

void TipletRegistry::updateTimer()
{
    if (!kept.empty() && !timerRunning) {
        timer.start(collectIntervalMs, true);
        timerRunning = true;
    } else if (kept.empty() && timerRunning) {
        timer.stop();
        timerRunning = false;
    }
}

} // namespace corvid
