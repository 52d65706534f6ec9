#include "engine/core/model/EditorModel.h"

#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/core/model/ModulationSourceInfo.h"
#include "engine/core/model/SidechainSelector.h"
#include "engine/platform/ExceptionReporting.h"

#include <exception>
#include <limits>

namespace corvid {

namespace {

// Target names may refer to other slots; a chain longer than the slot count is a cycle.
constexpr int maxTargetNameDepth = GlobalsEditorModel::slotCount + 1;

} // namespace

EditorModel::EditorModel(DefaultsEditorModel* defaults, GlobalsEditorModel* globals,
                         const PluginDescriptor& descriptor, HostContext context)
    : defaults(defaults), globals(globals), hostKind(context.hostKind), descriptor(descriptor)
{
    // Both slots die with the model, so the handlers need no tracking.
    stateReadBegins.connect([this](EditorModel&, unsigned) { readingState = true; }, -1);
    stateReadEnds.connect([this](EditorModel&, unsigned) { readingState = false; }, -1);
}

EditorModel::~EditorModel() = default;

void EditorModel::initialize()
{
    const std::shared_ptr<EditorModel> self = shared_from_this(); // throws std::bad_weak_ptr when not owned
    // Owner links of parameters need the ownership that exists only now.
    attach(this, nullptr);

    // The complete list's entries report to this model too, also one outside the tree.
    const int count = getAnyParameterCount();
    for (int i = 0; i < count; ++i)
        if (const auto parameter = getAnyParameter(i))
            parameter->reportTo(&parameterEvents);

    // Edits of the complete list's input parameters may mark the preset edited.
    parameterEvents.valueChanged.connect(
        self,
        [this](ParameterBase& p, ParameterRawData, ParameterRawData) {
            if (p.flow == 1 && isListed(p))
                changed.emit(ModelChange{p.editExempt, p.globalIndex != -1, readingState, p.saveScope});
        },
        ParameterSource::user | ParameterSource::state | ParameterSource::derived);

    for (int i = 0; i < getSidechainSelectorCount(); ++i) {
        const auto selector = getSidechainSelector(i);
        if (!selector)
            continue;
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

    for (int i = 0; i < getModulationSourceCount(); ++i) {
        const auto source = getModulationSource(i);
        if (!source)
            continue;
        ModulationSourceInfo* raw = source.get();
        source->nameChanged().connect(
            self,
            [this, raw] {
                setModulationSourceName({ModulationOwner::self, static_cast<uint16_t>(raw->getIndex())},
                                        raw->getName());
                // Live hosted instances hear the new name here once the module chain exists.
            },
            -1);
        sourceNames[{ModulationOwner::self, static_cast<uint16_t>(source->getIndex())}] = source->getName();
    }
}

bool EditorModel::isListed(const ParameterBase& parameter)
{
    const int i = parameter.index;
    return i >= 0 && i < getAnyParameterCount() && getAnyParameter(i).get() == &parameter;
}

void EditorModel::beginAtomicBlock()
{
    const auto undo = undoHandler.lock();
    if (undo)
        undo->beginGroup(L"");
    if (atomicDepth > 0) {
        ++atomicDepth;
        return;
    }
    try {
        // Hosted instances join the block here once the module chain exists.
        atomicBlockBegins.emit(*this, -1);
    } catch (...) {
        // The caller never sees an open block, so the group must not stay open either.
        if (undo)
            undo->endGroup();
        throw;
    }
    atomicDepth = 1;
}

void EditorModel::endAtomicBlock()
{
    if (atomicDepth <= 0)
        return; // unbalanced: nothing is open
    const int32_t before = atomicDepth--;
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
        // Hosted instances leave the block here once the module chain exists.
        atomicBlockEnding.emit(*this, -1);
    }
}

void EditorModel::setSampleRate(double rate)
{
    if (rate == sampleRate)
        return;
    sampleRate = rate;
    sampleRateChanged.emit(rate, -1);
    // The module lists pass the rate on to their instances once the module chain exists.
}

void EditorModel::onTipletAdded(TipletList&, std::shared_ptr<TipletInstance>, int)
{
    // The instance-side steps (undo handler, atomic block, global pushes, source names and
    // the three relays) belong to the module chain; this keeps the model's own bookkeeping.
    if (!readingState)
        bumpModulationConfigurationVersion();
    changed.emit(ModelChange{false, false, true, SaveScope::preset});
    changed.emit(ModelChange{false, false, readingState, SaveScope::preset});
}

void EditorModel::onTipletRemoved(TipletList&, std::shared_ptr<TipletInstance>, int)
{
    changed.emit(ModelChange{false, false, readingState, SaveScope::preset});
}

void EditorModel::onGlobalParameterChanged(int)
{
    // Pushes the value to every live hosted instance; there are none until the module chain exists.
}

void EditorModel::updateSidechainInputs()
{
    sidechainInputs.clear();
    for (int i = 0; i < getSidechainSelectorCount(); ++i)
        if (const auto selector = getSidechainSelector(i))
            sidechainInputs.insert(static_cast<unsigned>(selector->getCurrent().id));
    // Hosted instances add their sets here once the module chain exists.
    sidechainInputsChanged.emit(*this, -1);
}

std::wstring EditorModel::getModulationSourceName(ModulationSourceId id) const
{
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
        if (static_cast<int>(id.index) < getAnyParameterCount())
            return getAnyParameter(id.index);
        return {};
    }
    // Hosted modules' parameters resolve through the registry once the module chain exists.
    return {};
}

std::wstring EditorModel::getModulationTargetName(ModulationTargetId id)
{
    return targetName(id, 0);
}

std::wstring EditorModel::targetName(ModulationTargetId id, int depth)
{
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
    if (const auto owner = parameter->owner.lock()) {
        // An unnamed component adds nothing (no lone leading space).
        if (!owner->getName().empty() && owner->getName() != parameter->name)
            text = owner->getName() + L" " + parameter->name;
    }
    // Hosted modules' display names are prefixed here once the module chain exists.
    return text;
}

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
    if (version.value < std::numeric_limits<int32_t>::max())
        version.setRawValue(version.value + 1, ParameterSource::user);
}

AtomicBlock::AtomicBlock(EditorModel& model) : model(model), uncaught(std::uncaught_exceptions())
{
    model.beginAtomicBlock();
}

AtomicBlock::~AtomicBlock() noexcept(false)
{
    if (std::uncaught_exceptions() > uncaught)
        runGuarded([&] { model.endAtomicBlock(); });
    else
        model.endAtomicBlock();
}

} // namespace corvid
