#pragma once

#include "engine/registry/PluginInstance.h"

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvid {

// One undoable step. `redo` and `undo` apply it to the instance in either direction.
class Operation
{
public:
    explicit Operation(std::wstring name) : name(std::move(name)) {}
    virtual ~Operation() = default;

    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    virtual void redo(PluginInstance& instance) = 0;
    virtual void undo(PluginInstance& instance) = 0;
    virtual std::wstring getName() const { return name; }

protected:
    std::wstring name;
};

// Several operations recorded as one user action; undone in reverse order.
class CompoundOperation : public Operation
{
public:
    CompoundOperation(std::wstring name, std::vector<std::shared_ptr<Operation>> operations);

    void redo(PluginInstance& instance) override;
    void undo(PluginInstance& instance) override;
    // The given name, or the members' names joined with single spaces when it is empty.
    std::wstring getName() const override;

    const std::vector<std::shared_ptr<Operation>>& getOperations() const { return operations; }

private:
    std::vector<std::shared_ptr<Operation>> operations;
};

// An operation whose closure captures what it needs to go both ways; the closure is
// called with the instance and true to redo, false to undo.
template <typename Context, typename F>
class LambdaOperationImpl : public Operation
{
    static_assert(std::is_same_v<Context, PluginInstance>, "operations apply to a PluginInstance");

public:
    LambdaOperationImpl(std::wstring name, F function)
        : Operation(std::move(name)), function(std::move(function))
    {
    }

    void redo(PluginInstance& instance) override { function(instance, true); }
    void undo(PluginInstance& instance) override { function(instance, false); }

    // What the operation captured (a relay reads the operation it wraps from it).
    const F& getFunction() const { return function; }

private:
    F function;
};

// Builds a LambdaOperationImpl in one allocation with its control block.
template <typename F>
std::shared_ptr<Operation> makeLambdaOperation(std::wstring name, F&& function)
{
    return std::make_shared<LambdaOperationImpl<PluginInstance, std::decay_t<F>>>(
        std::move(name), std::forward<F>(function));
}

} // namespace corvid
