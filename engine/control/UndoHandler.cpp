#include "engine/control/UndoHandler.h"

#include "engine/platform/FlagScope.h"

#include <algorithm>
#include <utility>

namespace corvid {

namespace {

// The counter only tells whether the history moved; wrap instead of overflowing.
int32_t stepCounter(int32_t value, int32_t delta)
{
    return static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(delta));
}

template <typename T>
void releaseNewestFirst(std::vector<T>& entries)
{
    while (!entries.empty())
        entries.pop_back();
}

} // namespace

UndoHandler::UndoHandler() = default;

UndoHandler::~UndoHandler()
{
    try {
        disconnectHooks();
    } catch (...) {
        // The hooks outlive nothing of ours once released; a failed disconnect only
        // leaves an inactive forwarding entry behind.
    }
}

std::shared_ptr<Operation> UndoHandler::addOperation(std::shared_ptr<Operation> operation)
{
    if (!operation)
        return operation;

    if (groupDepth >= 1) {
        groupOperations.push_back(operation);
        return operation;
    }

    if (hooks) {
        std::shared_ptr<UndoHandlerHooks> target = hooks;
        target->addOperation(operation);
        changed.emit(-1);
        return operation;
    }

    changeCounter = stepCounter(changeCounter, 1);
    releaseNewestFirst(redoStack);
    undoStack.push_back(operation);
    const std::size_t total = undoStack.size() + redoStack.size();
    const std::size_t limit = static_cast<std::size_t>(capacity);
    if (total > limit) {
        const std::size_t n = std::min(total - limit, undoStack.size());
        undoStack.erase(undoStack.begin(), undoStack.begin() + static_cast<std::ptrdiff_t>(n));
    }
    changed.emit(-1);
    return operation;
}

void UndoHandler::beginGroup(const std::wstring& name)
{
    if (groupName.empty())
        groupName = name;
    const int32_t before = groupDepth;
    groupDepth += 1;
    if (before == 0)
        groupBegun.emit(-1);
}

void UndoHandler::endGroup()
{
    const int32_t d = groupDepth;
    if (d == 1)
        groupEnding.emit(-1); // still open: listeners may add the group's last operations

    groupDepth -= 1;
    if (groupDepth > 0)
        return;
    groupDepth = 0;

    // Taken out before committing, so a group opened by a listener of changedEvent keeps
    // its own operations and name. The list's and the name's room stay for the next group
    // (every state load opens one): the open list takes the room an earlier group left, and
    // a compound entry gets a list of its own size.
    std::vector<std::shared_ptr<Operation>> collected;
    collected.swap(groupOperations);
    groupOperations.swap(groupRoom);
    std::wstring name;
    if (collected.size() >= 2)
        name = groupName;
    groupName.clear();

    if (collected.size() == 1)
        addOperation(collected.front());
    else if (collected.size() >= 2)
        addOperation(std::make_shared<CompoundOperation>(
            std::move(name), std::vector<std::shared_ptr<Operation>>(collected.begin(), collected.end())));

    if (d >= 1)
        groupEnded.emit(-1);
    collected.clear();
    if (collected.capacity() > groupRoom.capacity())
        groupRoom.swap(collected);
}

void UndoHandler::undo()
{
    step(Direction::undo);
}

void UndoHandler::redo()
{
    step(Direction::redo);
}

void UndoHandler::step(Direction direction)
{
    if (groupDepth >= 1 && !groupOperations.empty())
        return;

    FlagScope undoingFlag(undoing);

    const bool backwards = direction == Direction::undo;
    if (hooks) {
        std::shared_ptr<UndoHandlerHooks> target = hooks;
        undoRedoStarting.emit(-1);
        try {
            if (backwards)
                target->undo();
            else
                target->redo();
        } catch (...) {
            undoRedoEnded.emit(-1);
            throw;
        }
        undoRedoEnded.emit(-1);
    } else {
        auto& from = backwards ? undoStack : redoStack;
        auto& to = backwards ? redoStack : undoStack;
        // Without an instance an operation cannot be applied; the history stays in step
        // with the instance by not moving at all.
        if (context != nullptr && !from.empty()) {
            undoRedoStarting.emit(-1);
            if (!from.empty()) { // a listener may have emptied the history
                std::shared_ptr<Operation> op = from.back();
                changeCounter = stepCounter(changeCounter, backwards ? -1 : 1);
                from.pop_back();
                try {
                    if (backwards)
                        op->undo(*context);
                    else
                        op->redo(*context);
                } catch (...) {
                    undoRedoEnded.emit(-1);
                    throw;
                }
                to.push_back(std::move(op));
            }
            undoRedoEnded.emit(-1);
        }
    }
    changed.emit(-1);
}

void UndoHandler::clear()
{
    releaseNewestFirst(undoStack);
    releaseNewestFirst(redoStack);
    changed.emit(-1);
}

void UndoHandler::dropGroupOperationsFrom(std::size_t count)
{
    while (groupOperations.size() > count)
        groupOperations.pop_back();
}

bool UndoHandler::canUndo() const
{
    return hooks ? hooks->canUndo() : !undoStack.empty();
}

bool UndoHandler::canRedo() const
{
    return hooks ? hooks->canRedo() : !redoStack.empty();
}

bool UndoHandler::isUndoingOrRedoing() const
{
    return hooks ? hooks->isUndoingOrRedoing() : undoing;
}

void UndoHandler::setHooks(std::shared_ptr<UndoHandlerHooks> newHooks)
{
    disconnectHooks();
    hooks = std::move(newHooks);
    if (hooks) {
        hooks->undoRedoStartingEvent().connectUntracked(this, &UndoHandler::forwardUndoRedoStarting, -1);
        hooks->undoRedoEndedEvent().connectUntracked(this, &UndoHandler::forwardUndoRedoEnded, -1);
        hooks->changedEvent().connectUntracked(this, &UndoHandler::forwardChanged, -1);
    }
}

void UndoHandler::disconnectHooks()
{
    if (!hooks)
        return;
    hooks->undoRedoStartingEvent().disconnect(this, &UndoHandler::forwardUndoRedoStarting);
    hooks->undoRedoEndedEvent().disconnect(this, &UndoHandler::forwardUndoRedoEnded);
    hooks->changedEvent().disconnect(this, &UndoHandler::forwardChanged);
}

} // namespace corvid
