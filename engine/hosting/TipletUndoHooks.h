#pragma once

#include "engine/control/Operation.h"
#include "engine/control/UndoHandler.h"
#include "engine/platform/EventSlot.h"

#include <cstdint>
#include <memory>

namespace corvid {

class TipletInstanceImpl;

namespace tipletwrapperdetail {

// Installed in a hosted module's undo history: what the module records goes to its host's
// history, wrapped as one "Tiplet edit", and the module's undo and redo act on the host's
// history. The hooks refer to their instance weakly (a view may keep the module's history
// longer than the instance lives): without it they record nothing and offer nothing.
// UI thread only.
class UndoHandlerHooksImpl final : public UndoHandlerHooks
{
public:
    // `life` expires as soon as the instance starts going away.
    UndoHandlerHooksImpl(TipletInstanceImpl* instance, std::weak_ptr<void> life);

    void undo() override;
    void redo() override;
    EventSlot<>& undoRedoStartingEvent() override { return undoBegins; }
    EventSlot<>& undoRedoEndedEvent() override { return undoEnded; }
    EventSlot<>& changedEvent() override { return historyChanged; }
    bool canUndo() override;
    bool canRedo() override;
    void addOperation(std::shared_ptr<Operation> operation) override;
    bool isUndoingOrRedoing() override;

private:
    // The instance, kept alive for the call (so the host's undo may remove its module while
    // the module's own command runs), or empty once it is going away.
    std::shared_ptr<TipletInstanceImpl> lock() const;
    void step(bool redo);

    TipletInstanceImpl* instance;
    std::weak_ptr<void> life;
    EventSlot<> undoBegins;
    EventSlot<> undoEnded;
    EventSlot<> historyChanged;
};

// What the host's entry for an operation a hosted module recorded holds: applied to the
// host, it finds the module again by its instance id in the host model's registry and
// applies `inner` to the real module (behind the proxy too). An id nobody resolves (the
// module was removed) makes it do nothing; a module re-created under the id is found again.
struct TipletEdit
{
    int32_t instanceId = 0;
    std::shared_ptr<Operation> inner;

    void operator()(PluginInstance& host, bool redo) const;
};

using TipletEditOperation = LambdaOperationImpl<PluginInstance, TipletEdit>;

// The entry, named "Tiplet edit".
std::shared_ptr<Operation> wrapTipletOperation(uint16_t instanceId, std::shared_ptr<Operation> inner);

} // namespace tipletwrapperdetail

} // namespace corvid
