/*
 * Keeps one plug-in instance's editor side in step with the modules it hosts. After construction,
 * `initialize` hooks up the change reporting; from then on parameter edits, sidechain selections
 * and modules joining or leaving arrive as events, most of which end in `changed`. Global values
 * flow down to modules through `pushGlobal` and back up through `pullGlobal`, with modulation
 * owners translated at the border, because each side calls itself `self`. Atomic blocks run
 * alongside: one depth counter covers the undo group, the block events and the blocks of the
 * hosted modules. The name lookups at the end read tables that the same events keep filled.
 */
#include "engine/core/model/EditorModel.h"

#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/core/model/ModulationSourceInfo.h"
#include "engine/core/model/SidechainSelector.h"
#include "engine/core/model/TipletInstance.h"
#include "engine/core/model/TipletList.h"
#include "engine/core/model/TipletRegistry.h"
#include "engine/platform/ExceptionReporting.h"

#include <exception>
#include <limits>
#include <typeinfo>

namespace corvid {

namespace {

// Target names may refer to other slots; a chain longer than the slot count is a cycle.
constexpr int maxTargetNameDepth = GlobalsEditorModel::slotCount + 1;

constexpr int32_t configurationVersionIndex = 0; // global index of "Modulation configuration version"

// The raw value of such a parameter names an owner relative to the instance that reads it, so it
// must be converted before it crosses between host and module. Every other raw value crosses
// unchanged.
bool holdsIdentifier(const ParameterBase& p)
{
    return p.isOfType(typeid(ModulationSourceId)) || p.isOfType(typeid(ModulationTargetId));
}

// Source and target identifiers travel as owner (low half) and index (high half).
uint16_t ownerOf(ParameterRawData raw) { return static_cast<uint16_t>(raw & 0xFFFFu); }
// Only the low half changes: 0x0005FFFF (own index 5) with owner 0xFFFE becomes 0x0005FFFE, still
// index 5.
ParameterRawData withOwner(ParameterRawData raw, uint16_t owner) { return (raw & 0xFFFF0000u) | owner; }

} // namespace

// Empty list positions and null entries are skipped. An exception from `f` ends the walk, so a
// caller that must reach every instance has to catch inside `f`.
template <typename F>
void EditorModel::forEachListedInstance(F&& f)
{
    for (int i = 0; i < getTipletListCount(); ++i) {
        const auto list = getTipletList(i);
        if (!list)
            continue;
        for (int k = 0; k < list->size(); ++k)
            if (const auto instance = list->at(k))
                f(*instance);
    }
}

EditorModel::EditorModel(DefaultsEditorModel* defaults, GlobalsEditorModel* globals,
                         const PluginDescriptor& descriptor, HostContext context)
    : defaults(defaults), globals(globals), hostKind(context.hostKind), descriptor(descriptor)
{
    // Both slots die with the model, so the handlers need no tracking.
    stateReadBegins.connect([this](EditorModel&, unsigned) { readingState = true; }, -1);
    stateReadEnds.connect(
        [this](EditorModel& model, unsigned mode) {
            readingState = false;
            afterStateRead.emit(model, mode);
        },
        -1);
}

EditorModel::~EditorModel() = default;

// Lists, selectors and sources are read once here, so the product constructor must have filled
// them already; a selector or source that turns up later gets no connection.
void EditorModel::initialize()
{
    // Taken first, so a model without an owner fails before anything is attached or connected.
    const std::shared_ptr<EditorModel> self = shared_from_this(); // throws std::bad_weak_ptr when not owned
    // Owner links of parameters need the ownership that exists only now.
    attach(this, nullptr);

    // The complete list's entries report to this model too, also one outside the tree.
    const int count = getAnyParameterCount();
    for (int i = 0; i < count; ++i)
        if (ParameterBase* parameter = anyParameterAt(i))
            parameter->reportTo(&parameterEvents);

    // Edits of the complete list's input parameters may mark the preset edited.
    parameterEvents.valueChanged.connect(
        self,
        [this](ParameterBase& p, ParameterRawData, ParameterRawData) {
            // The slot hears the whole tree, so the listing check drops parameters that are not
            // the complete list's entry at their own index.
            if (p.flow == 1 && isListed(p))
                changed.emit(ModelChange{p.editExempt, p.globalIndex != -1, readingState, p.saveScope});
        },
        ParameterSource::user | ParameterSource::state | ParameterSource::derived);

    for (int i = 0; i < getSidechainSelectorCount(); ++i) {
        const auto selector = getSidechainSelector(i);
        if (!selector)
            continue;
        // The handler is stored in the selector's own slot; capturing the shared pointer there
        // would make the selector keep itself alive.
        SidechainSelector* raw = selector.get();
        selector->onSelectionChanged.connect(
            self,
            [this, raw] {
                changed.emit(ModelChange{false, false, readingState, raw->getSaveScope()});
                updateSidechainInputs();
            },
            -1);
    }

    // Sample and object slots: no product has any, so there is nothing to connect.

    connectTipletLists(self);

    for (int i = 0; i < getModulationSourceCount(); ++i) {
        const auto source = getModulationSource(i);
        if (!source)
            continue;
        ModulationSourceInfo* raw = source.get();
        source->nameChanged().connect(
            self,
            [this, raw] {
                // One source has two keys: `self` with its index in this model, `hosting` with the
                // same index inside each module. A rename must reach both.
                const auto index = static_cast<uint16_t>(raw->getIndex());
                setModulationSourceName({ModulationOwner::self, index}, raw->getName());
                if (registry)
                    for (const auto& instance : registry->liveInstances())
                        instance->setModulationSourceName({ModulationOwner::hosting, index}, raw->getName());
            },
            -1);
        // The event reports later renames only, so the present name is entered by hand.
        sourceNames[{ModulationOwner::self, static_cast<uint16_t>(source->getIndex())}] = source->getName();
    }
}

// The pointer comparison decides, not the index: a parameter whose index is in range but belongs
// to another entry counts as unlisted.
bool EditorModel::isListedInAnyList(const ParameterBase& parameter)
{
    const int i = parameter.index;
    return i >= 0 && i < getAnyParameterCount() && anyParameterAt(i) == &parameter;
}

void EditorModel::connectTipletLists(const std::shared_ptr<EditorModel>& self)
{
    // Without lists no registry is made, which is why the other methods test `registry` before
    // using it.
    if (getTipletListCount() <= 0)
        return;
    registry = std::make_shared<TipletRegistry>();
    for (int i = 0; i < getTipletListCount(); ++i) {
        const auto list = getTipletList(i);
        if (!list)
            continue;
        registry->watchList(list);
        list->added.connect(
            self,
            [this](TipletList& l, std::shared_ptr<TipletInstance> instance, int position) {
                onTipletAdded(l, std::move(instance), position);
            },
            -1);
        list->removed.connect(
            self,
            [this](TipletList& l, std::shared_ptr<TipletInstance> instance, int position) {
                onTipletRemoved(l, std::move(instance), position);
            },
            -1);
    }
    // Modules a load removed may be released at once when processing has already let go.
    stateReadEnds.connect(self, [this] { registry->collectGarbage(); }, -1);
}

// Each nesting level opens an undo group, but only the outermost one tells the modules and fires
// the event. With three nested calls the modules are told once and three groups are open, to be
// closed by three calls of `endAtomicBlock`.
void EditorModel::beginAtomicBlock()
{
    const auto undo = undoHandler.lock();
    if (undo)
        undo->beginGroup(L"");
    if (atomicDepth > 0) {
        ++atomicDepth;
        return;
    }
    // Shared references, so the rollback reaches exactly the modules that were begun even if a
    // handler changes the lists meanwhile.
    std::vector<std::shared_ptr<TipletInstance>> begun;
    try {
        // An instance is recorded after its own begin returned; one that throws there is not ended
        // in the rollback.
        forEachListedInstance([&](TipletInstance& instance) {
            instance.beginAtomicBlock();
            begun.push_back(instance.shared_from_this());
        });
        atomicBlockBegins.emit(*this, -1);
    } catch (...) {
        // The caller never sees an open block, so neither the modules' blocks nor the group
        // may stay open.
        for (const auto& instance : begun)
            runGuarded([&] { instance->endAtomicBlock(); });
        if (undo)
            undo->endGroup();
        throw;
    }
    // Raised last: a failure above leaves the depth at 0, matching a block that never opened.
    atomicDepth = 1;
}

void EditorModel::endAtomicBlock()
{
    if (atomicDepth <= 0)
        return; // unbalanced: nothing is open
    // Lowered before any handler runs, so a throwing handler cannot leave the block open. A depth
    // of 2 only closes one group; a depth of 1 goes on to the modules and the ending event.
    const int32_t before = atomicDepth--;
    // Closes the group on every way out, a rethrow included. As a destructor it runs after the
    // ending event, so edits made by those handlers still fall into the same undo entry.
    struct CloseGroup
    {
        EditorModel* model;
        ~CloseGroup()
        {
            if (auto undo = model->undoHandler.lock())
                runGuarded([&] { undo->endGroup(); });
        }
    } closeGroup{this};
    if (before == 1) {
        // Every module leaves its block, whatever one of them throws.
        std::exception_ptr failure;
        forEachListedInstance([&](TipletInstance& instance) {
            try {
                instance.endAtomicBlock();
            } catch (...) {
                // The first failure is kept and rethrown only after the remaining modules and the
                // ending event have had their turn.
                if (!failure)
                    failure = std::current_exception();
            }
        });
        atomicBlockEnding.emit(*this, -1);
        if (failure)
            std::rethrow_exception(failure);
    }
}

void EditorModel::setSampleRate(double rate)
{
    // The initial rate is 1.0, so the first real rate passes this test. Repeating a rate costs
    // nothing and raises no event.
    if (rate == sampleRate)
        return;
    sampleRate = rate;
    sampleRateChanged.emit(rate, -1);
    for (int i = 0; i < getTipletListCount(); ++i)
        if (const auto list = getTipletList(i))
            list->setSampleRate(rate);
}

// The order matters: the values and names are pushed first and the relays back to this model are
// connected last, so changes the module raises while being filled do not return through
// `pullGlobal`.
void EditorModel::onTipletAdded(TipletList&, std::shared_ptr<TipletInstance> instance, int)
{
    if (instance) {
        // From now on the module's undo history records into this one.
        instance->setUndoHandler(undoHandler);
        // One begin, whatever the depth: modules take part in the outermost block only, and
        // `endAtomicBlock` ends them once.
        if (atomicDepth >= 1)
            instance->beginAtomicBlock();
        // Twice: what the first pass sets inside the module may move values the host owns.
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < getGlobalParameterCount(); ++i)
                pushGlobal(*instance, i);
            pushSourceNames(*instance);
        }
    }
    if (!readingState)
        bumpModulationConfigurationVersion();
    changed.emit(ModelChange{false, false, true, SaveScope::preset});
    if (instance) {
        // The module sees a change of its configuration version even when the values match.
        const int64_t version = globals ? globals->modulationConfigurationVersion.value : 0;
        // Computed in 64 bits so the test cannot overflow: version 7 sends 1007 and then 7, while
        // 2147483647 sends 2147482647 and then itself. Without globals it sends 1000, then 0.
        const int64_t other = version <= std::numeric_limits<int32_t>::max() - 1000 ? version + 1000 : version - 1000;
        instance->setGlobalParameterRaw(configurationVersionIndex, toRawData(static_cast<int32_t>(other)));
        instance->setGlobalParameterRaw(configurationVersionIndex, toRawData(static_cast<int32_t>(version)));

        const std::shared_ptr<EditorModel> self = shared_from_this();
        // A plain pointer, because the handler lives in the instance's own slot and a shared one
        // would form a cycle.
        const TipletInstance* source = instance.get();
        instance->globalParameterChanged.connect(
            self, [this, source](int i, ParameterRawData raw) { pullGlobal(*source, i, raw); }, -1);
        instance->stateChanged.connect(
            self, [this](bool whileLoading) { changed.emit(ModelChange{false, false, whileLoading, SaveScope::preset}); },
            -1);
        instance->inputSelectionChanged.connect(self, [this] { updateSidechainInputs(); }, -1);
        // Inputs the module brought along were chosen before the relay existed, so they are
        // collected here.
        if (!instance->selectedInputIds().empty())
            updateSidechainInputs();
    }
    changed.emit(ModelChange{false, false, readingState, SaveScope::preset});
}

void EditorModel::onTipletRemoved(TipletList&, std::shared_ptr<TipletInstance> instance, int)
{
    if (instance) {
        // Yields null where `shared_from_this` would throw, so a removal while the model is no
        // longer owned passes quietly. The three disconnects mirror the connections made on
        // adding; without them, putting the same module back would connect it twice.
        if (const auto self = weak_from_this().lock()) {
            instance->globalParameterChanged.disconnect(self);
            instance->stateChanged.disconnect(self);
            instance->inputSelectionChanged.disconnect(self);
        }
        // A module that leaves inside a block leaves the block too: put back later (undo of
        // a removal), it must not stay stuck in it.
        if (atomicDepth >= 1)
            instance->endAtomicBlock();
        // A module that selected no input added nothing to the set, so the rebuild is spared.
        if (!instance->selectedInputIds().empty())
            updateSidechainInputs();
    }
    changed.emit(ModelChange{false, false, readingState, SaveScope::preset});
}

// Translates the owner into the module's view. For instance id 12, the host's 0x0003FFFF arrives
// as 0x0003FFFE (the hosting instance's source), and 0x0003000C arrives as 0x0003FFFF (the
// module's own). Other owners, such as another module's id, pass unchanged.
void EditorModel::pushGlobal(TipletInstance& instance, int i)
{
    const auto p = getGlobalParameter(i);
    if (!p)
        return;
    ParameterRawData raw = p->getRaw();
    if (holdsIdentifier(*p)) {
        const uint16_t owner = ownerOf(raw);
        if (owner == ModulationOwner::self)
            raw = withOwner(raw, ModulationOwner::hosting);
        else if (owner == instance.instanceId())
            raw = withOwner(raw, ModulationOwner::self);
    }
    instance.setGlobalParameterRaw(i, raw);
}

// The inverse of `pushGlobal`: from instance 12, 0x0003FFFF becomes 0x0003000C and 0x0003FFFE
// becomes 0x0003FFFF. Both mappings must change together, or a value would come back to its sender
// altered.
void EditorModel::pullGlobal(const TipletInstance& instance, int i, ParameterRawData raw)
{
    const auto p = getGlobalParameter(i);
    if (!p)
        return;
    if (holdsIdentifier(*p)) {
        const uint16_t owner = ownerOf(raw);
        if (owner == ModulationOwner::self)
            raw = withOwner(raw, instance.instanceId());
        else if (owner == ModulationOwner::hosting)
            raw = withOwner(raw, ModulationOwner::self);
    }
    // The host's own push then hands the value on to every module, the sender included.
    p->setRaw(raw, ParameterSource::hosting);
}

void EditorModel::pushSourceNames(TipletInstance& instance)
{
    for (int i = 0; i < getModulationSourceCount(); ++i)
        if (const auto source = getModulationSource(i))
            instance.setModulationSourceName({ModulationOwner::hosting, static_cast<uint16_t>(source->getIndex())},
                                             source->getName());
}

// Without a registry there is no module to inform; this also covers changes raised before
// `initialize` has run.
void EditorModel::onGlobalParameterChanged(int i)
{
    if (!registry)
        return;
    for (const auto& instance : registry->liveInstances())
        pushGlobal(*instance, i);
}

// Rebuilt from nothing, since one input may be selected in several places: a selector on 2 and a
// module on 2 and 5 give {2, 5}, and dropping the module must still leave 2. The event fires even
// when the set comes out the same.
void EditorModel::updateSidechainInputs()
{
    sidechainInputs.clear();
    for (int i = 0; i < getSidechainSelectorCount(); ++i)
        if (const auto selector = getSidechainSelector(i))
            sidechainInputs.insert(static_cast<unsigned>(selector->getCurrent().id));
    forEachListedInstance([&](TipletInstance& instance) {
        for (const int id : instance.selectedInputIds())
            sidechainInputs.insert(static_cast<unsigned>(id));
    });
    sidechainInputsChanged.emit(*this, -1);
}

std::wstring EditorModel::getModulationSourceName(ModulationSourceId id) const
{
    // `find` rather than `operator[]`, so asking for an unknown source adds no empty entry.
    const auto it = sourceNames.find(id);
    return it == sourceNames.end() ? std::wstring() : it->second;
}

void EditorModel::setModulationSourceName(ModulationSourceId id, const std::wstring& name)
{
    sourceNames[id] = name;
}

std::shared_ptr<ParameterBase> EditorModel::getModulationTarget(ModulationTargetId id)
{
    if (id.owner == ModulationOwner::self) {
        // The index is unsigned, so the upper bound is the only check needed before asking for the
        // parameter.
        if (static_cast<int>(id.index) < getAnyParameterCount())
            return getAnyParameter(id.index);
        return {};
    }
    if (!registry)
        return {};
    // A hosted module's parameter is reached through its host-side stand-in.
    const auto instance = registry->instance(id.owner);
    return instance ? instance->parameterWrapper(id.index) : nullptr;
}

std::wstring EditorModel::getModulationTargetName(ModulationTargetId id)
{
    return targetName(id, 0);
}

// A name in `targetNames` wins over everything. A slot's amount takes the name of whatever that
// slot targets, followed recursively. Anything else is composed: parameter "Cutoff" in component
// "Filter" of a module catalogued as "Echo" reads "Echo Filter Cutoff".
std::wstring EditorModel::targetName(ModulationTargetId id, int depth)
{
    // A slot aimed at its own amount would recurse without end. A chain through every slot once
    // ends on the parameter at a depth equal to the slot count, so the limit does not cut a
    // legitimate one.
    if (depth > maxTargetNameDepth)
        return L"Unknown";
    if (const auto it = targetNames.find(id); it != targetNames.end())
        return it->second;
    if (id.owner == ModulationOwner::slot) {
        ModulationEditorModel* slot = globals ? globals->getSlot(id.index) : nullptr;
        if (!slot)
            return L"Unknown";
        return targetName(fromRawData<ModulationTargetId>(slot->target.getRaw()), depth + 1);
    }
    const auto parameter = getModulationTarget(id);
    if (!parameter)
        return L"Unknown";
    std::wstring text = parameter->name;
    // A component named like its parameter is not repeated: "Volume" inside "Volume" stays
    // "Volume".
    if (const auto owner = parameter->owner.lock()) {
        // An unnamed component adds nothing (no lone leading space).
        if (!owner->getName().empty() && owner->getName() != parameter->name)
            text = owner->getName() + L" " + parameter->name;
    }
    // A hosted module's parameter reads with the module's catalogue name in front.
    if (id.owner != ModulationOwner::self && registry) {
        if (const auto instance = registry->instance(id.owner)) {
            const TipletFactoryEntry entry = instance->factoryEntry();
            if (entry.isValid())
                text = entry.name + L" " + text;
        }
    }
    return text;
}

// An identifier without an entry gives a default-constructed target, and the lookup leaves the map
// as it was.
ModulationTargetId EditorModel::getLinkedTarget(ModulationTargetId id) const
{
    const auto it = linkedTargets.find(id);
    return it == linkedTargets.end() ? ModulationTargetId{} : it->second;
}

ModulationTargetId EditorModel::getDisplayTarget(ModulationTargetId id) const
{
    const auto it = displayTargets.find(id);
    return it == displayTargets.end() ? ModulationTargetId{} : it->second;
}

void EditorModel::bumpModulationConfigurationVersion()
{
    if (!globals)
        return;
    auto& version = globals->modulationConfigurationVersion;
    // At the largest value the version stays put instead of overflowing, and then no change goes
    // out.
    if (version.value < std::numeric_limits<int32_t>::max())
        version.setRawValue(version.value + 1, ParameterSource::user);
}

// If opening throws, the guard was never constructed and its destructor does not run;
// `beginAtomicBlock` has then already undone its part.
AtomicBlock::AtomicBlock(EditorModel& model) : model(model), uncaught(std::uncaught_exceptions())
{
    model.beginAtomicBlock();
}

AtomicBlock::~AtomicBlock() noexcept(false)
{
    // Compares with the count at construction instead of testing for any exception. A guard made
    // inside a destructor during unwinding starts at 1 and normally ends at 1, so it still reports
    // failures; only a new exception, raising the count to 2, makes it hold them back, since
    // throwing then would terminate the program.
    if (std::uncaught_exceptions() > uncaught)
        runGuarded([&] { model.endAtomicBlock(); });
    else
        model.endAtomicBlock();
}

} // namespace corvid
