#include "engine/hosting/TipletUndoHooks.h"

#include "engine/core/model/EditorModel.h"
#include "engine/core/model/TipletRegistry.h"
#include "engine/hosting/TipletInstanceImpl.h"

#include <cassert>
#include <string>
#include <utility>

namespace corvid::tipletwrapperdetail {

UndoHandlerHooksImpl::UndoHandlerHooksImpl(TipletInstanceImpl* instance, std::weak_ptr<void> life)
    : instance(instance), life(std::move(life))
{
}

std::shared_ptr<TipletInstanceImpl> UndoHandlerHooksImpl::lock() const
{
    const auto token = life.lock();
    if (!token)
        return nullptr;
    // Held by a shared_ptr (as every listed module is): keep it for the call.
    if (auto owned = instance->weak_from_this().lock())
        return std::static_pointer_cast<TipletInstanceImpl>(std::move(owned));
    return std::shared_ptr<TipletInstanceImpl>(token, instance);
}

void UndoHandlerHooksImpl::undo()
{
    step(false);
}

void UndoHandlerHooksImpl::redo()
{
    step(true);
}

void UndoHandlerHooksImpl::step(bool redo)
{
    const auto self = lock();
    if (!self)
        return;
    assert(self->runsOnUiThread());
    // The newest entry of the host's history, whichever module or host edit made it.
    if (const auto host = self->hostUndoHandler()) {
        if (redo)
            host->redo();
        else
            host->undo();
    }
}

bool UndoHandlerHooksImpl::canUndo()
{
    const auto self = lock();
    return self && self->canUndo();
}

bool UndoHandlerHooksImpl::canRedo()
{
    const auto self = lock();
    return self && self->canRedo();
}

void UndoHandlerHooksImpl::addOperation(std::shared_ptr<Operation> operation)
{
    const auto self = lock();
    if (!self || !operation)
        return;
    assert(self->runsOnUiThread());
    // Without a host the edit has no history to go to.
    if (const auto host = self->hostUndoHandler())
        host->addOperation(wrapTipletOperation(self->instanceId(), std::move(operation)));
}

bool UndoHandlerHooksImpl::isUndoingOrRedoing()
{
    const auto self = lock();
    if (!self)
        return false;
    const auto host = self->hostUndoHandler();
    return host && host->isUndoingOrRedoing();
}

void TipletEdit::operator()(PluginInstance& host, bool redo) const
{
    const auto& registry = host.editorModel ? host.editorModel->registry : nullptr;
    if (!inner || !registry)
        return;
    // Whatever holds the id now; kept alive while the module's operation runs.
    const auto module = std::dynamic_pointer_cast<TipletInstanceImpl>(registry->instance(static_cast<uint16_t>(instanceId)));
    if (!module)
        return;
    if (redo)
        inner->redo(module->moduleInstance());
    else
        inner->undo(module->moduleInstance());
}

std::shared_ptr<Operation> wrapTipletOperation(uint16_t instanceId, std::shared_ptr<Operation> inner)
{
    return makeLambdaOperation(std::wstring(L"Tiplet edit"), TipletEdit{instanceId, std::move(inner)});
}

} // namespace corvid::tipletwrapperdetail
