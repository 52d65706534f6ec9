#pragma once

// What the editor tests share: hooks that keep what an instance's history commits (and, through
// the toolkit's test support, a checksum of rendered pixels).

#include "ui/toolkit/ToolkitTestSupport.h"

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

} // namespace corvid::test
