#pragma once

#include "engine/control/Operation.h"
#include "engine/core/model/EditorModel.h"
#include "engine/platform/EventSlot.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvid {

// Routes a hosted module's history into its host instance's history. The handler never
// deletes through this interface, so it has no virtual destructor.
class UndoHandlerHooks
{
public:
    virtual void undo() = 0;
    virtual void redo() = 0;
    virtual EventSlot<>& undoRedoStartingEvent() = 0;
    virtual EventSlot<>& undoRedoEndedEvent() = 0;
    virtual EventSlot<>& changedEvent() = 0;
    virtual bool canUndo() = 0;
    virtual bool canRedo() = 0;
    virtual void addOperation(std::shared_ptr<Operation> operation) = 0;
    virtual bool isUndoingOrRedoing() = 0;

protected:
    ~UndoHandlerHooks() = default;
};

// The undo history of one instance. Main thread only.
//
// Recording happens only through addOperation: callers that react to parameter changes
// must ask isUndoingOrRedoing first and record nothing while a step is replayed, and
// must not record host automation at all.
class UndoHandler : public UndoGroupHandler
{
public:
    UndoHandler();
    ~UndoHandler() override;

    UndoHandler(const UndoHandler&) = delete;
    UndoHandler& operator=(const UndoHandler&) = delete;

    // Joins the open group, or becomes the newest entry (dropping the redo entries and,
    // past the capacity, the oldest ones). Returns `operation`. A null one is ignored.
    std::shared_ptr<Operation> addOperation(std::shared_ptr<Operation> operation);

    // Groups nest; the outermost one commits on its endGroup. The first non-empty name
    // given while the group is open names it.
    void beginGroup(const std::wstring& name) override;
    void endGroup() override;

    virtual void undo();
    virtual void redo();

    // Empties both stacks; the change counter and an open group stay as they are.
    void clear();

    // The operations the open group holds so far. A caller that put back everything it
    // changed inside the group drops what was recorded since it began (dropGroupOperationsFrom
    // with the count it took), so its attempt leaves no entry.
    std::size_t groupOperationCount() const { return groupOperations.size(); }
    void dropGroupOperationsFrom(std::size_t count);

    bool canUndo() const;
    bool canRedo() const;
    bool isUndoingOrRedoing() const;
    int32_t getChangeCounter() const { return changeCounter; }

    // The instance that operations are applied to; must outlive the handler. Until it is
    // set, undo and redo leave the history as it is.
    void setContext(PluginInstance* instance) { context = instance; }

    void setHooks(std::shared_ptr<UndoHandlerHooks> newHooks);
    std::shared_ptr<UndoHandlerHooks> getHooks() const { return hooks; }

    EventSlot<>& changedEvent() { return changed; }
    EventSlot<>& undoRedoStartingEvent() { return undoRedoStarting; }
    EventSlot<>& undoRedoEndedEvent() { return undoRedoEnded; }
    EventSlot<>& groupBegunEvent() { return groupBegun; }
    EventSlot<>& groupEndingEvent() { return groupEnding; }
    EventSlot<>& groupEndedEvent() { return groupEnded; }

    static constexpr int32_t kCapacity = 100;

private:
    enum class Direction { undo, redo };
    void step(Direction direction);
    void disconnectHooks();

    void forwardUndoRedoStarting() { undoRedoStarting.emit(-1); }
    void forwardUndoRedoEnded() { undoRedoEnded.emit(-1); }
    void forwardChanged() { changed.emit(-1); }

    int32_t capacity = kCapacity;
    std::vector<std::shared_ptr<Operation>> undoStack;
    std::vector<std::shared_ptr<Operation>> redoStack;
    EventSlot<> changed;
    EventSlot<> undoRedoStarting;
    EventSlot<> undoRedoEnded;
    EventSlot<> groupBegun;
    EventSlot<> groupEnding;
    EventSlot<> groupEnded;
    int32_t groupDepth = 0;
    std::vector<std::shared_ptr<Operation>> groupOperations;
    std::vector<std::shared_ptr<Operation>> groupRoom; // an empty list with room, for the next group
    bool undoing = false;
    std::shared_ptr<UndoHandlerHooks> hooks;
    PluginInstance* context = nullptr;
    int32_t changeCounter = 0;
    std::wstring groupName;
};

} // namespace corvid
