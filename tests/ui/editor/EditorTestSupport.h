#pragma once

// What the editor tests share: hooks that keep what an instance's history commits, and a
// checksum of rendered pixels.

#include "engine/control/Operation.h"
#include "engine/control/UndoHandler.h"
#include "engine/gfx/Surface.h"
#include "engine/platform/EventSlot.h"
#include "engine/registry/PluginInstance.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvid::test {

// Catches what the history commits: installed as the history's hooks, it keeps every
// committed operation and replays the newest ones as the history itself would.
class CapturingHooks final : public UndoHandlerHooks
{
public:
    explicit CapturingHooks(PluginInstance& instance) : instance(instance) {}

    void undo() override { step(false); }
    void redo() override { step(true); }
    EventSlot<>& undoRedoStartingEvent() override { return starting; }
    EventSlot<>& undoRedoEndedEvent() override { return ended; }
    EventSlot<>& changedEvent() override { return changed; }
    bool canUndo() override { return done > 0; }
    bool canRedo() override { return done < static_cast<int>(entries.size()); }
    void addOperation(std::shared_ptr<Operation> operation) override
    {
        entries.resize(static_cast<std::size_t>(done));
        entries.push_back(std::move(operation));
        done = static_cast<int>(entries.size());
    }
    bool isUndoingOrRedoing() override { return replaying; }

    std::vector<std::wstring> names() const
    {
        std::vector<std::wstring> result;
        for (const auto& entry : entries)
            result.push_back(entry->getName());
        return result;
    }

    std::vector<std::shared_ptr<Operation>> entries;
    int done = 0;

private:
    void step(bool forwards)
    {
        if (forwards ? !canRedo() : !canUndo())
            return;
        replaying = true;
        starting.emit(-1);
        if (forwards)
            entries[static_cast<std::size_t>(done++)]->redo(instance);
        else
            entries[static_cast<std::size_t>(--done)]->undo(instance);
        ended.emit(-1);
        replaying = false;
    }

    PluginInstance& instance;
    EventSlot<> starting, ended, changed;
    bool replaying = false;
};

// FNV-1a over the pixels, for pictures reviewed by eye once and then pinned.
inline uint64_t pixelChecksum(const Surface& surface)
{
    uint64_t hash = 1469598103934665603ull;
    for (int32_t y = 0; y < surface.height(); ++y)
        for (int32_t x = 0; x < surface.width(); ++x) {
            const uint32_t p = surface.pixel(x, y);
            for (int i = 0; i < 4; ++i) {
                hash ^= (p >> (8 * i)) & 0xFF;
                hash *= 1099511628211ull;
            }
        }
    return hash;
}

} // namespace corvid::test
