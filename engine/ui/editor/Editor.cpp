/*
 * Connects an editor model to its windows and its undo history. Inputs and parameter gestures open
 * undo groups; value and name changes within them are only buffered, and onAtomicBlockEnding turns
 * the buffers into operations when the group ends. Module and metadata changes add their operation
 * at once. While the history replays, the recording handlers stand back, so an undo does not
 * record itself. The editor also keeps a single modulation source selection live among itself and
 * its hosted modules, and moves its windows in and out of the assigning mode to match that
 * selection.
 */
#include "engine/ui/editor/Editor.h"

#include "engine/control/Controller.h"
#include "engine/control/Operation.h"
#include "engine/control/UndoHandler.h"
#include "engine/core/Parameter.h"
#include "engine/core/model/DefaultsEditorModel.h"
#include "engine/core/model/EditorModel.h"
#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/core/model/PersistentName.h"
#include "engine/core/model/StateStream.h"
#include "engine/core/model/TipletFactory.h"
#include "engine/core/model/TipletInstance.h"
#include "engine/core/model/TipletList.h"
#include "engine/ui/modulation/ModulationEvents.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/VersionMismatchDialog.h"
#include "engine/ui/widgets/WindowSizeHandler.h"

#include <algorithm>
#include <sstream>
#include <utility>

namespace corvid {

namespace {

// Out of line: the unnamed group's name is a string, and a load brackets some hundreds of
// parameters of which only the first opens the group.
[[gnu::noinline]] void beginUnnamedGroup(UndoHandler& undo)
{
    undo.beginGroup(L"");
}

// A window's meta mode that assigns a modulation source.
bool editorIsModulationMode(const std::shared_ptr<MetaModePayload>& mode)
{
    // Both the type tag and the data must be set; a window without a mode, or in a mode of another
    // type, does not count.
    return mode && mode->type == &typeid(ModulationMetaModePayload) && mode->data;
}

// The operation's name from the first two parameters it sets.
std::wstring editorSetOperationName(EditorModel& model, const std::vector<Editor::ParameterChange>& changes)
{
    auto nameAt = [&](std::size_t i) -> std::wstring {
        const auto parameter = model.getAnyParameter(changes[i].index);
        return parameter ? parameter->name.str() : std::wstring();
    };
    // Needs at least one change. With parameters A, B and C the texts are "Set A", "Set A & B" and
    // "Set A, B, etc."; a parameter that is not found contributes an empty name.
    std::wstring name = L"Set " + nameAt(0);
    if (changes.size() == 2)
        name += L" & " + nameAt(1);
    else if (changes.size() > 2)
        name += L", " + nameAt(1) + L", etc.";
    return name;
}

// The bytes that re-create a hosted module: a host-state header, then the module's
// length-prefixed state blob.
std::string editorCaptureTipletState(TipletInstance& instance)
{
    std::ostringstream bytes;
    StateStream s(StateStream::currentFormatVersion, 0, bytes, SaveScope::hostState);
    // These three integers, format, version and scope, are read back in the same order by
    // EditorTipletOperation, so both places must change together.
    s.writeInt32(StateStream::currentFormatVersion);
    s.writeInt32(0);
    s.writeInt32(SaveScope::hostState);
    instance.writeState(s);
    return std::move(bytes).str();
}

// Undo or redo of "Add tiplet".
struct EditorTipletOperation
{
    // The list is kept as a number, not a pointer, because the operation runs on whichever
    // PluginInstance the history hands it.
    int32_t list = 0;
    int32_t position = 0;
    int32_t moduleId = 0;
    std::string state;
    uint16_t instanceId = 0;
    int32_t hostContextValue = 0;
    bool removed = false;

    void operator()(PluginInstance& target, bool redo) const
    {
        if (!target.editorModel)
            return;
        const auto modules = target.editorModel->getTipletList(list);
        if (!modules)
            return;
        // Undoing an insertion (false, false) and redoing a removal (true, true) both take the
        // module out. The two mixed cases, redoing an insertion and undoing a removal, go on to
        // re-create it.
        if (removed == redo) {
            modules->removeAt(position);
            return;
        }
        const auto instance = TipletFactory::instance()->createInstance(moduleId, instanceId, hostContextValue);
        if (!instance)
            return;
        std::istringstream in(state);
        StateStream header(StateStream::currentFormatVersion, 0, in, SaveScope::hostState);
        int32_t format = 0, version = 0, mode = SaveScope::hostState;
        header.readInt32(format);
        header.readInt32(version);
        // The unsigned subtraction tests for 2 to 999 in one comparison: 2 gives 0, 999 gives 997,
        // while 1 wraps to a huge value. Only these formats carry a scope; for others it stays at
        // hostState and no third integer is consumed.
        if (static_cast<uint32_t>(format - 2) <= 997u)
            header.readInt32(mode);
        // Continues in the same byte stream just after the header, now with the format and scope
        // the header announced.
        StateStream s(format, version, in, mode);
        instance->readState(s, 0);
        // Inserted only after its state is read, so listeners of the list's added event meet a
        // restored module. That event also reaches onTipletAdded, which connects the focus relay
        // again but records nothing during a replay.
        modules->insert(instance, position);
    }
};

} // namespace

// The second initialiser reads the member controller, since c has already been moved from. This
// needs controller to be declared before editorModel.
Editor::Editor(std::shared_ptr<Controller> c, int32_t kind)
    : controller(std::move(c)), editorModel(controller->getEditorModel()), hostKind(kind)
{
    ui = std::make_shared<UI>();
    // Inside the modular host (host kind 3) the hosting product's handler gets the clicks
    // through the hosted-module proxy.
    if (hostKind != 3)
        contextPopupHandler.attach(ui->root(), editorModel);
    addWindow(ui);

    undoHandler = std::make_shared<UndoHandler>();
    editorModel->undoHandler = undoHandler;

    EditorModel& model = *editorModel;
    if (GlobalsEditorModel* globals = model.getGlobals())
        globals->selectedSource.onValueChanged.connect(life, [this] { onSelectedSourceChanged(); });
    // One connection each on the model's parameter events instead of one per parameter.
    model.parameterEvents.valueChanged.connect(life, [this](ParameterBase& p, ParameterRawData, ParameterRawData) {
        // Connected for replayed changes only. It notes whether an undo or redo touched modulation
        // routing, which onUndoRedoEnded then acts on once.
        onModulationRoutingChanged(p);
    }, ParameterSource::undoRedo);
    model.parameterEvents.gestureBegin.connect(life, [this](ParameterBase& p) { onParameterGestureBegin(p); });
    model.parameterEvents.gestureEnd.connect(life, [this](ParameterBase& p) { onParameterGestureEnd(p); });
    model.parameterEvents.valueChanged.connect(
        life, [this](ParameterBase& p, ParameterRawData from, ParameterRawData to) {
            // The source filter below leaves out undoRedo, the source with which parameter
            // operations write their values back.
            onParameterValueChanged(p, from, to);
        },
        ParameterSource::user | ParameterSource::state);
    for (int i = 0; i < model.getTipletListCount(); ++i)
        if (const auto list = model.getTipletList(i)) {
            list->added.connect(life, [this](TipletList& l, std::shared_ptr<TipletInstance> t, int at) {
                onTipletAdded(l, std::move(t), at);
            });
            list->removed.connect(life, [this](TipletList& l, std::shared_ptr<TipletInstance> t, int at) {
                onTipletRemoved(l, std::move(t), at);
            });
        }
    for (int i = 0; i < model.getPersistentNameCount(); ++i)
        if (const auto name = model.getPersistentName(i))
            name->nameChanged.connect(
                life, [this](PersistentName& n, const std::wstring& from, const std::wstring& to) {
                    onNameChanged(n, from, to);
                },
                ParameterSource::user | ParameterSource::state);

    // An instance holding a newer version's state refuses to process or save its own: the
    // user hears of it when a window shows the editor, and when such a state arrives while
    // one does (onParameterValueChanged).
    ui->onWindowChanged.connect(life, [this](UI&, const std::shared_ptr<UIWindow>& window) {
        if (window)
            offerVersionMismatchDialog();
    });

    // The change event brings no earlier document, so a copy is kept from the start as the
    // "before" of the first edit.
    metaDataSnapshot.assign(controller->getMetaData().getDocument());
    controller->getMetaData().onChanged.connect(life, [this] { onMetaDataChanged(); });

    // Cleared before the three connections below, so nothing it emits reaches this editor's
    // handlers.
    undoHandler->clear();
    undoHandler->undoRedoStartingEvent().connect(life, [this] { onUndoRedoStarting(); });
    undoHandler->undoRedoEndedEvent().connect(life, [this] { onUndoRedoEnded(); });
    undoHandler->groupEndingEvent().connect(life, [this] { onAtomicBlockEnding(); });
}

Editor::~Editor()
{
    // Every connection lapses before any member goes.
    life.reset();
    contextPopupHandler.detach();
}

void Editor::offerVersionMismatchDialog()
{
    // Opens the dialog only when the flag is set, a window is there to show it and no earlier
    // dialog is still open. The dialog is held weakly, so once it is gone a later call can open a
    // new one.
    DefaultsEditorModel* defaults = editorModel->getDefaults();
    if (!defaults || defaults->heldState.value == 0 || !ui->window() || versionMismatchDialog.lock())
        return;
    // Shares ownership of the model that holds the flag.
    const std::shared_ptr<Parameter<bool, false>> held(editorModel, &defaults->heldState);
    versionMismatchDialog = openVersionMismatchDialog(ui, held);
}

void Editor::requestResize(float width, float height)
{
    onResizeRequested.emit(*this, width, height, -1);
}

void Editor::requestRefresh()
{
    onRefreshRequested.emit(*this, -1);
}

void Editor::headerPressed(float x, float y)
{
    onHeaderPressed.emit(x, y, -1);
}

void Editor::requestRemove()
{
    onRemoveRequested.emit(-1);
}

bool Editor::supportsDpiScaling()
{
    return true;
}

void Editor::addWindow(const std::shared_ptr<UI>& window)
{
    // Call this once per window: connectModulationArea ignores a window it already knows, but the
    // input and focus connections below are made on each call. A second pair would open and close
    // two undo groups for one input.
    if (!window)
        return;
    connectModulationArea(window);
    window->onInputBegin.connect(life, [this] { onInputBegins(); });
    window->onInputEnd.connect(life, [this] { onInputEnds(); });
    window->onViewFocusGained.connect(life, [this] { onWindowFocusGained(); });
}

void Editor::connectModulationArea(const std::shared_ptr<UI>& window)
{
    if (!window)
        return;
    // An expired entry locks to null and cannot match, because a null window was turned away
    // above.
    for (const auto& known : windows)
        if (known.lock() == window)
            return;
    window->onMetaModeEnd.connect(life, [this](std::shared_ptr<MetaModePayload> payload) { onMetaModeEnded(payload); });
    window->root()->eventSlot<ModulationAreaEvent>().connect(life, [this](ModulationAreaEvent& e) {
        onModulationAreaEvent(e);
    });
    windows.push_back(window);
}

bool Editor::isModulationMetaModeActive() const
{
    return editorIsModulationMode(ui->metaMode());
}

void Editor::onSelectedSourceChanged()
{
    GlobalsEditorModel* globals = editorModel->getGlobals();
    if (!globals)
        return;
    // Three cases: no source ends the mode in all windows; a source while the main window is not
    // assigning starts it in each; a change from one source to another leaves the modes as they
    // are. The steps after the branches run in all three.
    if (globals->selectedSource.value.owner == ModulationOwner::none) {
        endModulationMetaModes();
    } else if (!isModulationMetaModeActive()) {
        // Copies: a window's signals may register further windows. Every window gets a
        // payload of its own.
        const std::vector<std::weak_ptr<UI>> all = windows;
        for (const auto& w : all)
            if (const auto window = w.lock())
                window->beginMetaMode(std::make_shared<ModulationMetaModePayload>());
    }
    // One selection stays live: the hosted modules let theirs go before anyone hears of it.
    clearHostedSourceSelections(focusedSelectionKeeper);
    selectionChanged.emit(-1);
}

void Editor::endModulationMetaModes()
{
    // Each window that is still assigning leaves the mode, wherever it ended first, so no
    // window stays in it without a source to assign.
    const std::vector<std::weak_ptr<UI>> all = windows;
    for (const auto& w : all)
        if (const auto window = w.lock(); window && editorIsModulationMode(window->metaMode()))
            window->endMetaMode();
}

void Editor::onMetaModeEnded(const std::shared_ptr<MetaModePayload>& payload)
{
    // Leaving the mode in one window is treated as giving up the selection. Resetting the source
    // calls onSelectedSourceChanged, which ends the mode in the other windows, and each of those
    // comes back here with no source selected. The recursion runs out because
    // endModulationMetaModes touches only windows still assigning.
    if (!editorIsModulationMode(payload))
        return;
    GlobalsEditorModel* globals = editorModel->getGlobals();
    if (globals && globals->selectedSource.value.owner != ModulationOwner::none)
        globals->selectedSource.setRawValue(ModulationSourceId{}, ParameterSource::user); // ends the others
    else
        endModulationMetaModes();
}

void Editor::onModulationAreaEvent(ModulationAreaEvent& event)
{
    switch (event.kind) {
    case ModulationAreaEvent::Register:
    case ModulationAreaEvent::Update: {
        auto found = std::find_if(modulationAreas.begin(), modulationAreas.end(),
                                  [&](const ModulationAreaEntry& entry) { return entry.target == event.target; });
        // Register and Update share this path: an update for an unknown target adds it, and
        // registering a known one just refreshes its placement. The component is stored at the
        // first sight of a target and not replaced later.
        if (found == modulationAreas.end()) {
            modulationAreas.push_back({event.target, event.anchorX, event.anchorY, event.offsetX, event.offsetY,
                                       event.vertical, event.UIEvent::target()});
        } else {
            found->anchorX = event.anchorX;
            found->anchorY = event.anchorY;
            found->offsetX = event.offsetX;
            found->offsetY = event.offsetY;
            found->vertical = event.vertical;
        }
        break;
    }
    case ModulationAreaEvent::Unregister:
        std::erase_if(modulationAreas, [&](const ModulationAreaEntry& entry) { return entry.target == event.target; });
        break;
    default:
        // A popup request is left to the receivers that place popups.
        return;
    }
    // Drops areas whose component went away without unregistering. It runs after each of the three
    // handled kinds, since the default case has already returned.
    std::erase_if(modulationAreas, [](const ModulationAreaEntry& entry) { return entry.component.expired(); });
}

void Editor::setWindowSizeHandler(std::shared_ptr<WindowSizeHandler> handler)
{
    windowSizeHandler = std::move(handler);
}

bool Editor::isReplaying() const
{
    return undoHandler->isUndoingOrRedoing();
}

bool Editor::recordsParameter(ParameterBase& parameter) const
{
    // The listing test matters beyond undo: the handlers use parameter.index as a subscript into
    // their buffers, and the operations later find the parameter by that index.
    return parameter.undoable && editorModel->isListed(parameter);
}

template <typename F>
void Editor::forEachHostedInstance(F&& f)
{
    for (int i = 0; i < editorModel->getTipletListCount(); ++i)
        if (const auto list = editorModel->getTipletList(i))
            for (int j = 0; j < list->size(); ++j)
                if (const auto instance = list->at(j))
                    f(*instance);
}

void Editor::onInputBegins()
{
    // Groups whatever one input changes into one step. Each begin needs the matching end from
    // onInputEnds, or the group stays open.
    undoHandler->beginGroup(L"");
}

void Editor::onInputEnds()
{
    undoHandler->endGroup();
}

void Editor::onWindowFocusGained()
{
    // Null spares no module: with the focus in one of this editor's own windows, no hosted
    // selection may stay live.
    clearHostedSourceSelections(nullptr);
    onFocusGained.emit(-1);
}

void Editor::clearHostedSourceSelections(const TipletInstance* except)
{
    forEachHostedInstance([&](TipletInstance& instance) {
        if (&instance != except)
            instance.clearSelectedModulationSource();
    });
}

void Editor::onTipletFocusGained(TipletInstance& instance)
{
    // A nested host keeps a selection of its own: only one may stay live, so the focused
    // one wins over this editor's.
    if (instance.hostsModules())
        if (GlobalsEditorModel* globals = editorModel->getGlobals()) {
            // The reset re-enters onSelectedSourceChanged, which clears the hosted selections
            // except the keeper's. Without the keeper, the module that just gained focus would
            // lose its own. The previous keeper is put back afterwards, so nested calls restore
            // each other's value.
            const TipletInstance* const previousKeeper = std::exchange(focusedSelectionKeeper, &instance);
            globals->selectedSource.setRawValue(ModulationSourceId{}, ParameterSource::user);
            focusedSelectionKeeper = previousKeeper;
        }
    // Still needed after the reset above, which is skipped for a module that hosts no others and
    // has nothing to change when this editor had no source selected.
    clearHostedSourceSelections(&instance);
    onFocusGained.emit(-1);
}

void Editor::onParameterGestureBegin(ParameterBase& parameter)
{
    if (isReplaying() || !recordsParameter(parameter))
        return;
    // One group spans all overlapping gestures. If A begins, B begins, A ends and B ends, the
    // count goes 1, 2, 1, 0: the group opens with A's begin and closes with B's end, giving one
    // step.
    if (openGestureCount == 0)
        beginUnnamedGroup(*undoHandler);
    const auto at = static_cast<std::size_t>(parameter.index);
    if (at >= gestureOpen.size())
        gestureOpen.resize(at + 1, 0);
    // A repeated begin for the same parameter is counted once, so a single end is enough to close
    // it.
    if (!gestureOpen[at]) {
        gestureOpen[at] = 1;
        ++openGestureCount;
    }
}

void Editor::onParameterGestureEnd(ParameterBase& parameter)
{
    if (isReplaying() || !recordsParameter(parameter))
        return;
    // Read before the count drops, so only the call that takes it from 1 to 0 closes the group.
    const bool wasOpen = openGestureCount != 0;
    const auto at = static_cast<std::size_t>(parameter.index);
    if (at < gestureOpen.size() && gestureOpen[at]) {
        gestureOpen[at] = 0;
        --openGestureCount;
    }
    // An end without its begin (a gesture that began during a replay) closes nothing.
    if (wasOpen && openGestureCount == 0)
        undoHandler->endGroup();
}

void Editor::onParameterValueChanged(ParameterBase& parameter, ParameterRawData oldRaw, ParameterRawData newRaw)
{
    // Stands before the recording test, so the dialog is offered whether or not the change is one
    // the history keeps.
    if (newRaw != 0 && editorModel->getDefaults() && &parameter == &editorModel->getDefaults()->heldState)
        offerVersionMismatchDialog();
    if (isReplaying() || !recordsParameter(parameter))
        return;
    const auto at = static_cast<std::size_t>(parameter.index);
    // The two buffers grow together and share subscripts. An entry of parameterChanges means
    // something only while its changeRecorded flag is set; older contents stay behind.
    if (at >= changeRecorded.size()) {
        changeRecorded.resize(at + 1, 0);
        parameterChanges.resize(at + 1);
    }
    // Within a group the first old value and the latest new value are kept: raw values going 10,
    // 12, 15 end up as a change from 10 to 15. The index therefore enters touchedParameters once.
    if (changeRecorded[at]) {
        parameterChanges[at].newRaw = newRaw;
        return;
    }
    changeRecorded[at] = 1;
    parameterChanges[at] = ParameterChange{parameter.index, oldRaw, newRaw};
    touchedParameters.push_back(parameter.index);
}

void Editor::onModulationRoutingChanged(ParameterBase& parameter)
{
    GlobalsEditorModel* globals = editorModel->getGlobals();
    if (!globals)
        return;
    const int slot = globals->slotOf(parameter);
    if (slot < 0)
        return;
    const ModulationEditorModel& model = globals->slots[static_cast<std::size_t>(slot)];
    // Only a slot's source and target count as routing; its other parameters leave the flag alone.
    if (&parameter == &model.source || &parameter == &model.target)
        modulationRoutingChanged = true;
}

void Editor::onNameChanged(PersistentName& name, const std::wstring& oldName, const std::wstring& newName)
{
    // The undo operation sets names with the user source, which the connection lets through, so
    // this test is what keeps a replay from recording its own changes.
    if (isReplaying())
        return;
    const auto found = nameChanges.find(name.getId());
    if (found != nameChanges.end())
        found->second.newName = newName;
    else
        nameChanges.emplace(name.getId(), NameChange{name.getId(), oldName, newName});
}

void Editor::onTipletAdded(TipletList& list, std::shared_ptr<TipletInstance> instance, int position)
{
    // Also while the history replays: a re-created module relays its focus like the first.
    if (instance) {
        instance->focusGained.disconnect(life); // one relay, however often it was added
        // Capturing the shared pointer instead would let the instance keep itself alive through
        // its own slot for as long as the connection stands.
        TipletInstance* relayed = instance.get(); // the slot is the instance's own
        instance->focusGained.connect(life, [this, relayed] { onTipletFocusGained(*relayed); });
    }
    addTipletUndoEntry(list, instance, position, false);
}

void Editor::onTipletRemoved(TipletList& list, std::shared_ptr<TipletInstance> instance, int position)
{
    if (instance)
        instance->focusGained.disconnect(life);
    addTipletUndoEntry(list, instance, position, true);
}

void Editor::addTipletUndoEntry(TipletList& list, const std::shared_ptr<TipletInstance>& instance, int position,
                                bool removed)
{
    if (isReplaying() || !instance)
        return;
    // Finds the list's number by identity, for the operation to look up again later; a list that
    // is not one of the model's records nothing.
    int number = -1;
    for (int i = 0; i < editorModel->getTipletListCount(); ++i)
        if (editorModel->getTipletList(i).get() == &list) {
            number = i;
            break;
        }
    if (number < 0)
        return;
    EditorTipletOperation operation;
    operation.list = number;
    operation.position = position;
    operation.moduleId = instance->descriptor().id;
    // Taken at the moment of the event. For a removal this is the state that undoing brings back,
    // so it has to be captured while the instance still exists.
    operation.state = editorCaptureTipletState(*instance);
    operation.instanceId = instance->instanceId();
    operation.hostContextValue = instance->hostContextValue();
    operation.removed = removed;
    undoHandler->addOperation(makeLambdaOperation(L"Add tiplet", std::move(operation)));
}

void Editor::onMetaDataChanged()
{
    const PresetMetaData::Document now = controller->getMetaData().getDocument();
    // A replay records nothing, but the snapshot must follow it: otherwise the next real edit
    // would take the document from before the undo as its "before".
    if (isReplaying()) {
        metaDataSnapshot.assign(now);
        return;
    }
    // Copied out before the next line overwrites the snapshot.
    PresetMetaData::Document before = metaDataSnapshot.getDocument();
    metaDataSnapshot.assign(now);
    // The operation owns both whole documents, so it does not depend on this editor or on later
    // edits.
    undoHandler->addOperation(makeLambdaOperation(
        L"Edit metadata", [before = std::move(before), now](PluginInstance& target, bool redo) {
            if (target.controller)
                target.controller->getMetaData().assign(redo ? now : before);
        }));
}

void Editor::onUndoRedoStarting()
{
    if (undoBracketOpen)
        return;
    undoBracketOpen = true;
    // The block opens before the hosted modules are told and closes after they hear of the end, so
    // it encloses the whole replay.
    editorModel->beginAtomicBlock();
    forEachHostedInstance([](TipletInstance& instance) { instance.notifyUndoBegins(); });
    modulationRoutingChanged = false;
}

void Editor::onUndoRedoEnded()
{
    if (!undoBracketOpen)
        return;
    // One bump covers however many routing parameters the replay wrote, and it falls inside the
    // atomic block, before the modules hear that the replay is over.
    if (modulationRoutingChanged) {
        modulationRoutingChanged = false;
        editorModel->bumpModulationConfigurationVersion();
    }
    forEachHostedInstance([](TipletInstance& instance) { instance.notifyUndoEnded(); });
    editorModel->endAtomicBlock();
    undoBracketOpen = false;
}

void Editor::onAtomicBlockEnding()
{
    // First the parameters, then the names; each kind with something to report yields one
    // operation.
    if (!touchedParameters.empty()) {
        // In the order of the parameters' indices, as the operation has always listed them.
        std::sort(touchedParameters.begin(), touchedParameters.end());
        std::vector<ParameterChange> changes;
        changes.reserve(touchedParameters.size());
        for (const int32_t index : touchedParameters) {
            const auto at = static_cast<std::size_t>(index);
            // A value back where it began is no change: a load that failed and put every
            // value back then leaves no entry (nor drops the redo entries).
            if (parameterChanges[at].newRaw != parameterChanges[at].oldRaw)
                changes.push_back(parameterChanges[at]);
            changeRecorded[at] = 0;
        }
        // The buffer is empty again before the operation is added, ready for the next group.
        touchedParameters.clear();
        if (!changes.empty()) {
            // Built in a statement of its own because the next one moves the changes into the
            // lambda.
            std::wstring name = editorSetOperationName(*editorModel, changes);
            undoHandler->addOperation(makeLambdaOperation(
                std::move(name), [changes = std::move(changes)](PluginInstance& target, bool redo) {
                    if (!target.editorModel)
                        return;
                    for (const ParameterChange& change : changes) {
                        const auto parameter = target.editorModel->getAnyParameter(change.index);
                        if (!parameter)
                            continue;
                        // The gesture pair frames the write as it does for a user's edit. This
                        // editor's own gesture handlers ignore it, because the history is
                        // replaying.
                        parameter->beginGesture();
                        parameter->setRaw(redo ? change.newRaw : change.oldRaw, ParameterSource::undoRedo);
                        parameter->endGesture();
                    }
                }));
        }
    }
    if (!nameChanges.empty()) {
        std::vector<NameChange> changes;
        for (auto& [id, change] : nameChanges)
            changes.push_back(std::move(change));
        nameChanges.clear();
        undoHandler->addOperation(makeLambdaOperation(
            L"Edit string", [changes = std::move(changes)](PluginInstance& target, bool redo) {
                if (!target.editorModel)
                    return;
                for (const NameChange& change : changes) {
                    // Looked up by identifier, not by position, in the instance the history passes
                    // in. The loop stops at the first match, and a name the target lacks is
                    // skipped.
                    std::shared_ptr<PersistentName> name;
                    for (int i = 0; i < target.editorModel->getPersistentNameCount() && !name; ++i)
                        if (auto candidate = target.editorModel->getPersistentName(i);
                            candidate && candidate->getId() == change.id)
                            name = candidate;
                    if (name)
                        name->setName(redo ? change.newName : change.oldName, ParameterSource::user);
                }
            }));
    }
}

} // namespace corvid
