/*
 * Runs a list of operations as one undo step, passing the same instance to each and skipping null
 * entries.
 */
#include "engine/control/Operation.h"

namespace corvid {

CompoundOperation::CompoundOperation(std::wstring name, std::vector<std::shared_ptr<Operation>> operations)
    : Operation(std::move(name)), operations(std::move(operations))
{
}

void CompoundOperation::redo(PluginInstance& instance)
{
    for (const auto& op : operations) {
        if (op)
            op->redo(instance);
    }
}

void CompoundOperation::undo(PluginInstance& instance)
{
    // A later operation may build on an earlier one's result, so A, B, C is undone as C, B, A.
    for (auto it = operations.rbegin(); it != operations.rend(); ++it) {
        if (*it)
            (*it)->undo(instance);
    }
}

std::wstring CompoundOperation::getName() const
{
    if (!name.empty())
        return name;
    // Built anew on each call; a nested compound adds its own joined name.
    std::wstring joined;
    for (std::size_t i = 0; i < operations.size(); ++i) {
        if (i != 0)
            joined += L' ';
        if (operations[i])
            joined += operations[i]->getName();
    }
    return joined;
}

} // namespace corvid
