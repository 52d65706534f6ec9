/*
 * Tests how edits recorded in a hosted module's undo history are relayed to the history of its
 * host. Each edit, or each closed group as one compound, becomes a host entry that holds the
 * module's instance id and the inner operation. Undo and redo look the module up by that id when
 * they run, so an entry can outlive the module it came from. Undo commands and queries made on the
 * module's history go to the host as well, and a host inside a host adds one more wrapping. The
 * helpers at the top record edits by hand and let the tests look inside the entries.
 */
#include "tests/products/HostedModules.h"

#include "engine/control/Operation.h"
#include "engine/control/UndoHandler.h"
#include "engine/core/model/TipletRegistry.h"
#include "engine/hosting/TipletInstanceImpl.h"
#include "engine/hosting/TipletUndoHooks.h"
#include "products/gain/GainModels.h"
#include "products/gain/GainProduct.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvid {
namespace {

using test::makeHosted;
using test::RunningHost;
using test::testHostId;
using test::TestHostEditorModel;
using tipletwrapperdetail::TipletEditOperation;

std::shared_ptr<ParameterBase> gainOf(const PluginInstance& p)
{
    return p.editorModel->getAnyParameter(gain::GainIndex::gain);
}

float gainValue(const PluginInstance& p)
{
    return fromRawData<float>(gainOf(p)->getRaw());
}

// Reads the module itself, not the front instance, which is a different one when the module is
// proxied.
float gainValue(TipletInstanceImpl& m)
{
    return gainValue(m.moduleInstance());
}

// What a module's editor records for one Gain edit.
std::shared_ptr<Operation> gainOperation(float from, float to)
{
    // One function serves both directions: redo writes the new value and undo the old one. It acts
    // on the instance it is handed and captures no module, so the same entry can be applied to a
    // module recreated later.
    return makeLambdaOperation(std::wstring(L"Set Gain"), [from, to](PluginInstance& p, bool redo) {
        gainOf(p)->setRaw(toRawData(redo ? to : from), ParameterSource::undoRedo);
    });
}

// An edit in the module's editor: the value changes and the module's history records it.
// The change is made as a derived one, which the module's own editor does not record, so
// each test decides exactly what the module's history holds.
void editGain(TipletInstanceImpl& m, float to)
{
    // Must be read before the write below, since this is the value an undo restores.
    const float from = gainValue(m);
    gainOf(m.moduleInstance())->setRaw(toRawData(to), ParameterSource::derived);
    m.moduleUndoHandler()->addOperation(gainOperation(from, to));
}

std::shared_ptr<Operation> hostOperation()
{
    return makeLambdaOperation(std::wstring(L"Host edit"), [](PluginInstance&, bool) {});
}

// A module whose preset already counts as edited: the first change of a preset records the
// flag too, and the tests want only what they record themselves.
std::shared_ptr<TipletInstanceImpl> makeEdited(int32_t moduleId, uint16_t instanceId)
{
    auto m = makeHosted(moduleId, instanceId);
    m->moduleInstance().controller->setPresetEdited(true);
    return m;
}

// A running host whose preset already counts as edited.
struct EditedHost : RunningHost
{
    EditedHost() { instance.controller->setPresetEdited(true); }

    std::shared_ptr<TipletInstanceImpl> add(int list, uint16_t id)
    {
        // The edited flag is set before the module joins the list, so nothing that call records
        // can end up in this host's history.
        auto m = makeEdited(gain::kProductId, id);
        model->lists[static_cast<size_t>(list)]->append(m);
        return m;
    }
};

// Stands where the host's own host would be: keeps every entry the host's history hands on
// and passes it to `top`, a plain history that applies entries to the host.
class RecordingHooks final : public UndoHandlerHooks
{
public:
    explicit RecordingHooks(std::shared_ptr<UndoHandler> top) : top(std::move(top)) {}

    void undo() override { top->undo(); }
    void redo() override { top->redo(); }
    EventSlot<>& undoRedoStartingEvent() override { return starting; }
    EventSlot<>& undoRedoEndedEvent() override { return ended; }
    EventSlot<>& changedEvent() override { return changed; }
    bool canUndo() override { return top->canUndo(); }
    bool canRedo() override { return top->canRedo(); }
    void addOperation(std::shared_ptr<Operation> operation) override
    {
        // Keep a copy before the move below, which leaves the argument empty.
        recorded.push_back(operation);
        top->addOperation(std::move(operation));
    }
    bool isUndoingOrRedoing() override { return top->isUndoingOrRedoing(); }

    std::shared_ptr<UndoHandler> top;
    std::vector<std::shared_ptr<Operation>> recorded;
    // The interface hands these out by reference, so they have to live in the object. Nothing in
    // this class emits them.
    EventSlot<> starting;
    EventSlot<> ended;
    EventSlot<> changed;
};

// A running host whose history's entries can be looked at.
struct RecordedHost : EditedHost
{
    // The base constructor has already marked the preset as edited, so that change comes before
    // the recorder is in place. The context is the instance that `top` applies its entries to.
    RecordedHost()
    {
        top->setContext(&instance);
        history->setHooks(recorder);
    }

    // Declared ahead of the recorder, whose initialiser copies this pointer.
    std::shared_ptr<UndoHandler> top = std::make_shared<UndoHandler>();
    std::shared_ptr<RecordingHooks> recorder = std::make_shared<RecordingHooks>(top);
};

// Returns a reference and so cannot report a mismatch with null. Throwing ends the test before a
// wrong cast is used.
const TipletEditOperation& asTipletEdit(const std::shared_ptr<Operation>& op)
{
    const auto* edit = dynamic_cast<const TipletEditOperation*>(op.get());
    if (!edit)
        throw std::runtime_error("not a module's entry");
    return *edit;
}

TEST(TipletUndo, ModuleEditOutsideAGroupIsOneHostEntryThatFindsTheModule)
{
    RecordedHost host;
    auto gain = host.add(0, 3);
    editGain(*gain, 2.0f);

    ASSERT_EQ(host.recorder->recorded.size(), 1u);
    const auto& entry = host.recorder->recorded[0];
    // The host's entry has a generic name; the module's own name for the edit stays on the inner
    // operation.
    EXPECT_EQ(entry->getName(), L"Tiplet edit");
    EXPECT_EQ(asTipletEdit(entry).getFunction().instanceId, 3);
    EXPECT_EQ(asTipletEdit(entry).getFunction().inner->getName(), L"Set Gain");

    host.top->undo();
    // The gain starts at 1.0, which editGain recorded as the old value.
    EXPECT_FLOAT_EQ(gainValue(*gain), 1.0f);
    host.top->redo();
    EXPECT_FLOAT_EQ(gainValue(*gain), 2.0f);
}

TEST(TipletUndo, HostsAndModulesCommandsActOnTheHostsHistoryAndTheModuleKeepsNothing)
{
    struct Case
    {
        const char* name;
        bool fromModule;
    };
    for (const Case c : {Case{"host's command", false}, Case{"module's command", true}}) {
        SCOPED_TRACE(c.name);
        EditedHost host;
        auto gain = host.add(0, 1);
        const auto moduleHistory = gain->moduleUndoHandler();
        const int32_t before = host.history->getChangeCounter();
        editGain(*gain, 2.0f);
        // One module edit moves the host's change counter up by one, and the undo below must bring
        // it back to where it was.
        EXPECT_EQ(host.history->getChangeCounter(), before + 1);

        // Both commands must have the same effect, so the checks after this line are shared by the
        // two cases.
        UndoHandler& command = c.fromModule ? *moduleHistory : *host.history;
        bool replaying = false;
        // The state is sampled from inside the value change, because it holds only while the undo
        // is running and could not be seen after the call returns.
        gainOf(gain->moduleInstance())->onValueChanged.connect([&] { replaying = moduleHistory->isUndoingOrRedoing(); });
        command.undo();
        EXPECT_FLOAT_EQ(gainValue(*gain), 1.0f);
        EXPECT_TRUE(replaying); // the module's editor must not record what the undo changes
        EXPECT_EQ(host.history->getChangeCounter(), before);
        EXPECT_TRUE(moduleHistory->canRedo());
        command.redo();
        EXPECT_FLOAT_EQ(gainValue(*gain), 2.0f);

        // Without the relay, the module's own history holds nothing.
        moduleHistory->setHooks(nullptr);
        EXPECT_FALSE(moduleHistory->canUndo());
        EXPECT_FALSE(moduleHistory->canRedo());
    }
}

TEST(TipletUndo, ModuleGroupIsOneHostEntryHoldingACompoundNamedAfterTheGroup)
{
    RecordedHost host;
    auto gain = host.add(0, 2);
    const auto moduleHistory = gain->moduleUndoHandler();
    moduleHistory->beginGroup(L"Three steps");
    editGain(*gain, 2.0f);
    editGain(*gain, 3.0f);
    editGain(*gain, 4.0f);
    // The module's history collects the steps while the group is open, so nothing has reached the
    // host's recorder yet.
    EXPECT_TRUE(host.recorder->recorded.empty());
    moduleHistory->endGroup();

    ASSERT_EQ(host.recorder->recorded.size(), 1u);
    const auto& entry = host.recorder->recorded[0];
    EXPECT_EQ(entry->getName(), L"Tiplet edit");
    const auto* compound = dynamic_cast<const CompoundOperation*>(asTipletEdit(entry).getFunction().inner.get());
    ASSERT_NE(compound, nullptr);
    EXPECT_EQ(compound->getName(), L"Three steps");
    EXPECT_EQ(compound->getOperations().size(), 3u);
    // The steps are undone last to first, 4 to 3 to 2 to 1. In forward order the last write would
    // leave 3.0.
    host.top->undo();
    EXPECT_FLOAT_EQ(gainValue(*gain), 1.0f);
}

TEST(TipletUndo, HostGroupAlreadyOpenKeepsItsName)
{
    RecordedHost host;
    auto gain = host.add(0, 2);
    host.history->beginGroup(L"Host group");
    host.history->addOperation(hostOperation());
    // The module's group opens inside the host's, so it adds no host entry of its own and does not
    // rename the outer one.
    gain->moduleUndoHandler()->beginGroup(L"Module group");
    editGain(*gain, 2.0f);
    gain->moduleUndoHandler()->endGroup();
    host.history->endGroup();

    ASSERT_EQ(host.recorder->recorded.size(), 1u);
    const auto* compound = dynamic_cast<const CompoundOperation*>(host.recorder->recorded[0].get());
    ASSERT_NE(compound, nullptr);
    EXPECT_EQ(compound->getName(), L"Host group");
    // One host edit and one wrapped module group; the group counts as a single step.
    ASSERT_EQ(compound->getOperations().size(), 2u);
    EXPECT_EQ(compound->getOperations()[1]->getName(), L"Tiplet edit");
}

TEST(TipletUndo, ModuleOffersUndoOnlyOnceTheHostHoldsTwoEntriesMoreThanAtAttach)
{
    struct Case
    {
        const char* name;
        int added; // host entries after the module was attached
        int undone;
        bool cleared;
        bool canUndo;
    };
    // Here n is the number of entries the host holds when the module is attached, and the module
    // offers undo from n + 2 on. With three earlier entries that means five: six entries with two
    // undone leave four, which is too few, while six with one undone leave five.
    const Case cases[] = {
        {"n", 0, 0, false, false},
        {"n + 1", 1, 0, false, false},
        {"n + 2", 2, 0, false, true},
        {"n + 3", 3, 0, false, true},
        {"n + 2, host history cleared", 2, 0, true, false},
        {"n + 3 undone to n + 1", 3, 2, false, false},
        {"n + 3 undone to n + 2", 3, 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditedHost host;
        // Earlier entries make n differ from zero, so a rule that counted all host entries instead
        // of those since the attach would fail the cases.
        for (int i = 0; i < 3; ++i)
            host.history->addOperation(hostOperation());
        auto gain = host.add(0, 1);
        for (int i = 0; i < c.added; ++i)
            host.history->addOperation(hostOperation());
        for (int i = 0; i < c.undone; ++i)
            host.history->undo();
        if (c.cleared)
            host.history->clear();
        EXPECT_EQ(gain->canUndo(), c.canUndo);
        EXPECT_EQ(gain->moduleUndoHandler()->canUndo(), c.canUndo);
        // Redo has no such threshold: the module's answer is simply the host's.
        EXPECT_EQ(gain->canRedo(), host.history->canRedo());
        EXPECT_EQ(gain->canRedo(), c.undone > 0);
    }
}

TEST(TipletUndo, DetachingClosesTheRelayedGroupAndTheNextHostReopensIt)
{
    EditedHost first;
    EditedHost second;
    int firstBegun = 0, firstEnded = 0, secondBegun = 0;
    first.history->groupBegunEvent().connect([&] { ++firstBegun; });
    first.history->groupEndedEvent().connect([&] { ++firstEnded; });
    second.history->groupBegunEvent().connect([&] { ++secondBegun; });

    auto gain = first.add(0, 1);
    const auto moduleHistory = gain->moduleUndoHandler();
    moduleHistory->beginGroup(L"Module group");
    // The host's group opens as soon as the module's does, before there is any edit to put in it.
    EXPECT_EQ(firstBegun, 1);
    editGain(*gain, 2.0f);

    // Moved to another host while its group is open.
    first.model->lists[0]->remove(gain);
    // The module still counts its group as open, so the host it leaves must see the group closed
    // and the host it joins must see one opened. Otherwise the begin and end calls would not
    // balance in either history.
    second.model->lists[0]->append(gain);
    EXPECT_EQ(firstEnded, 1);
    EXPECT_EQ(secondBegun, 1);

    // Read after the move, so that closing the relayed group in the first host cannot disturb the
    // comparison below.
    const int32_t firstCounter = first.history->getChangeCounter();
    const int32_t secondCounter = second.history->getChangeCounter();
    editGain(*gain, 3.0f);
    moduleHistory->endGroup();
    EXPECT_EQ(first.history->getChangeCounter(), firstCounter);
    EXPECT_EQ(second.history->getChangeCounter(), secondCounter + 1);
    second.history->undo();
    // The module's history kept collecting across the move and handed over the whole group at its
    // end. The second host's entry therefore also holds the edit made under the first host, and
    // undo goes from 3.0 through 2.0 to 1.0.
    EXPECT_FLOAT_EQ(gainValue(*gain), 1.0f);

    // Without a host, a group is only counted; it opens in the host the module joins.
    second.model->lists[0]->remove(gain);
    // An empty handler detaches the module, so the next group has no host to open in.
    gain->setUndoHandler({});
    moduleHistory->beginGroup(L"Detached");
    EXPECT_EQ(secondBegun, 1);
    first.model->lists[0]->append(gain);
    // Joining a host is what opens the pending group there; the count was 1 from the first part of
    // the test.
    EXPECT_EQ(firstBegun, 2);
    moduleHistory->endGroup();
    EXPECT_EQ(firstEnded, 2);
}

TEST(TipletUndo, EntryOfARemovedModuleDoesNothingAndFindsAModuleRecreatedUnderItsId)
{
    EditedHost host;
    auto gain = host.add(0, 4);
    editGain(*gain, 2.0f);
    host.model->lists[0]->remove(gain);

    host.history->undo();
    // No module has id 4 now, so the undo changes no value, not even in the removed module that is
    // still held here. The entry still moves to the redo side as usual.
    EXPECT_FLOAT_EQ(gainValue(*gain), 2.0f);
    EXPECT_TRUE(host.history->canRedo()); // the entry stays
    host.history->redo();
    EXPECT_TRUE(host.history->canUndo());

    auto again = makeEdited(gain::kProductId, 4);
    host.model->lists[0]->append(again);
    // A value that appears in no entry, so the 1.0 and 2.0 below can only have been written by the
    // undo and the redo.
    gainOf(again->moduleInstance())->setRaw(toRawData(5.0f), ParameterSource::derived);
    host.history->undo();
    EXPECT_FLOAT_EQ(gainValue(*again), 1.0f);
    host.history->redo();
    EXPECT_FLOAT_EQ(gainValue(*again), 2.0f);
    // The entry follows the id, not the object: the first module keeps its value while the new one
    // changes.
    EXPECT_FLOAT_EQ(gainValue(*gain), 2.0f);
}

TEST(TipletUndo, ModuleHistoryKeptPastItsInstanceIsHarmless)
{
    EditedHost host;
    int hostGroupsEnded = 0;
    host.history->groupEndedEvent().connect([&] { ++hostGroupsEnded; });
    auto gain = makeHosted(gain::kProductId, 1);
    // Attached directly and put in no list, so the local pointer is the only owner and the reset
    // below really destroys the instance.
    gain->setUndoHandler(host.history);
    const auto moduleHistory = gain->moduleUndoHandler();
    // Holding the hooks keeps the relay object alive past its instance, so its methods can still
    // be called at the end.
    const std::shared_ptr<UndoHandlerHooks> hooks = moduleHistory->getHooks();
    ASSERT_TRUE(hooks);
    moduleHistory->beginGroup(L"Open");

    std::weak_ptr<TipletInstanceImpl> gone = gain;
    gain.reset();
    ASSERT_TRUE(gone.expired());
    EXPECT_EQ(hostGroupsEnded, 1); // the group the module left open is closed in the host
    EXPECT_EQ(moduleHistory->getHooks(), nullptr);

    const int32_t counter = host.history->getChangeCounter();
    bool ran = false;
    const auto late = makeLambdaOperation(std::wstring(L"Late"), [&](PluginInstance&, bool) { ran = true; });
    // Added once inside the group that is still open and once after it is closed, so both ways of
    // recording are tried without an instance.
    moduleHistory->addOperation(late);
    moduleHistory->endGroup();
    moduleHistory->addOperation(late);
    // The answer does not matter here; the call only has to return.
    moduleHistory->canUndo();
    moduleHistory->undo();
    moduleHistory->redo();
    hooks->addOperation(late);
    EXPECT_FALSE(hooks->canUndo());
    EXPECT_FALSE(hooks->canRedo());
    EXPECT_FALSE(hooks->isUndoingOrRedoing());
    hooks->undo();
    hooks->redo();
    // Neither the module's history nor the kept hooks may run the operation, since there is no
    // module left to apply it to.
    EXPECT_FALSE(ran);
    EXPECT_EQ(host.history->getChangeCounter(), counter);
    EXPECT_FALSE(host.history->canRedo());
}

TEST(TipletUndo, ModuleHistoryAnnouncesTheHostsUndoStepsAndChanges)
{
    EditedHost host;
    auto gain = host.add(0, 1);
    const auto moduleHistory = gain->moduleUndoHandler();
    int starting = 0, ended = 0, changed = 0;
    moduleHistory->undoRedoStartingEvent().connect([&] { ++starting; });
    moduleHistory->undoRedoEndedEvent().connect([&] { ++ended; });
    moduleHistory->changedEvent().connect([&] { ++changed; });

    // The two notifications are called by hand, so each count comes from one known call. The host
    // operation added afterwards must raise the change count alone and leave the starting count at
    // 1.
    gain->notifyUndoBegins();
    EXPECT_EQ(starting, 1);
    gain->notifyUndoEnded();
    EXPECT_EQ(ended, 1);
    host.history->addOperation(hostOperation());
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(starting, 1);

    // Once it has left the host, the host's changes no longer reach it.
    gain->setUndoHandler({});
    // The change count staying at 1 shows that detaching also cut the connection to the host's
    // event.
    host.history->addOperation(hostOperation());
    EXPECT_EQ(changed, 1);
    EXPECT_FALSE(gain->canUndo());
    EXPECT_FALSE(gain->canRedo());
}

// The test host inside the test host holding a gain module; the outer host holds a gain of
// its own under the inner gain's id.
struct NestedHosts
{
    NestedHosts()
    {
        // Shares id 1 with the inner gain, so a lookup in the wrong host's registry would change
        // this module and be noticed.
        decoy = outer.add(0, 1);
        nested = makeEdited(testHostId, 2);
        outer.model->lists[1]->append(nested);
        // Taken from the module's own instance because the nested host is proxied and its front
        // model is the proxy's.
        innerModel = std::dynamic_pointer_cast<TestHostEditorModel>(nested->moduleInstance().editorModel);
        inner = makeEdited(gain::kProductId, 1);
        innerModel->lists[0]->append(inner);
    }

    RecordedHost outer;
    std::shared_ptr<TipletInstanceImpl> decoy;
    std::shared_ptr<TipletInstanceImpl> nested;
    std::shared_ptr<TestHostEditorModel> innerModel;
    std::shared_ptr<TipletInstanceImpl> inner;
};

TEST(TipletUndo, NestedModuleEditIsWrappedOncePerLevelAndUndoneLevelByLevel)
{
    NestedHosts hosts;
    ASSERT_TRUE(hosts.nested->isProxied());
    editGain(*hosts.inner, 3.0f);

    ASSERT_EQ(hosts.outer.recorder->recorded.size(), 1u);
    // The layers run from the outside in: the outer entry names the nested host, id 2, its inner
    // entry names the gain, id 1, and the innermost operation is the edit itself.
    const auto& outerEdit = asTipletEdit(hosts.outer.recorder->recorded[0]).getFunction();
    EXPECT_EQ(outerEdit.instanceId, 2);
    const auto& innerEdit = asTipletEdit(outerEdit.inner).getFunction();
    EXPECT_EQ(innerEdit.instanceId, 1);
    EXPECT_EQ(innerEdit.inner->getName(), L"Set Gain");
    // The inner host's history passes everything on.
    hosts.nested->moduleUndoHandler()->setHooks(nullptr);
    EXPECT_FALSE(hosts.nested->moduleUndoHandler()->canUndo());
}

TEST(TipletUndo, NestedEntryResolvesThroughEachLevelsRegistry)
{
    NestedHosts hosts;
    editGain(*hosts.inner, 3.0f);
    hosts.outer.top->undo();
    // The outer registry turns id 2 into the nested host, whose own registry then turns id 1 into
    // the inner gain. Looking up id 1 in the outer registry would have found the decoy.
    EXPECT_FLOAT_EQ(gainValue(*hosts.inner), 1.0f);
    EXPECT_FLOAT_EQ(gainValue(*hosts.decoy), 1.0f);
    hosts.outer.top->redo();
    EXPECT_FLOAT_EQ(gainValue(*hosts.inner), 3.0f);
    // The inner module's own command reaches the outermost history too.
    hosts.inner->moduleUndoHandler()->undo();
    EXPECT_FLOAT_EQ(gainValue(*hosts.inner), 1.0f);
    // Brings the gain back to 3.0, so the last undo below has a value it could wrongly change.
    hosts.inner->moduleUndoHandler()->redo();

    // Without the inner host in the outer registry, the entry finds nothing.
    hosts.outer.model->lists[1]->remove(hosts.nested);
    // The lookup of id 2 fails at the first level, so the inner entry is never reached and both
    // gains stay as they are.
    hosts.outer.top->undo();
    EXPECT_FLOAT_EQ(gainValue(*hosts.inner), 3.0f);
    EXPECT_FLOAT_EQ(gainValue(*hosts.decoy), 1.0f);
}

TEST(TipletUndo, ModuleInsideAHostedHostAsksItsHostForUndo)
{
    // A plain outer history: the inner host's history has the relay's hooks.
    EditedHost outer;
    auto nested = makeEdited(testHostId, 2);
    outer.model->lists[0]->append(nested);
    auto innerModel = std::dynamic_pointer_cast<TestHostEditorModel>(nested->moduleInstance().editorModel);
    auto inner = makeEdited(gain::kProductId, 1);
    innerModel->lists[0]->append(inner);

    editGain(*inner, 2.0f);
    EXPECT_FALSE(inner->canUndo()); // the outer host holds one entry past its attach mark
    editGain(*inner, 3.0f);
    // The second edit brings the outer history to two entries past the mark, which is enough for
    // the nested host.
    EXPECT_TRUE(nested->canUndo());
    EXPECT_TRUE(inner->canUndo()); // asked through the inner host, not by its own mark
    outer.history->undo();
    // Undoing one of the two edits takes the gain from 3.0 back to 2.0, and the outer history's
    // redo shows through both levels.
    EXPECT_TRUE(inner->canRedo());
    EXPECT_FLOAT_EQ(gainValue(*inner), 2.0f);
}

} // namespace
} // namespace corvid
