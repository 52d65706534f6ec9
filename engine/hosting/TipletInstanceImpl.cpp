#include "engine/hosting/TipletInstanceImpl.h"

#include "engine/control/Controller.h"
#include "engine/control/StateBlob.h"
#include "engine/control/UndoHandler.h"
#include "engine/core/Parameter.h"
#include "engine/core/ProcessContext.h"
#include "engine/core/model/DefaultsEditorModel.h"
#include "engine/core/model/DspModel.h"
#include "engine/core/model/EditorModel.h"
#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/core/model/SidechainSelector.h"
#include "engine/core/model/TipletFactory.h"
#include "engine/core/model/TipletList.h"
#include "engine/core/model/TipletRegistry.h"
#include "engine/core/process/Dsp.h"
#include "engine/hosting/ParameterTipletWrapper.h"
#include "engine/hosting/TipletModulationTargetMirror.h"
#include "engine/hosting/TipletUiInstance.h"
#include "engine/hosting/TipletUndoHooks.h"
#include "engine/ui/editor/Editor.h"
#include "engine/ui/modulation/ModulationEvents.h"
#include "engine/ui/modules/UITipletProxy.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/UIWindowTiplet.h"
#include "engine/platform/BinaryStrings.h"
#include "engine/platform/ExceptionReporting.h"
#include "engine/platform/Logger.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace corvid {

namespace {


// Every change but those that came through a synchroniser (1) and modulated-value display
// updates (16); a display update is not an edit either.
constexpr int32_t toProcessor = ~(ParameterSource::host | ParameterSource::modulation);
constexpr int32_t asEdit = ~ParameterSource::modulation;

bool isComplete(const PluginInstance& instance)
{
    return instance.editorModel && instance.dspModel && instance.controller && !instance.dsps.empty()
        && std::all_of(instance.dsps.begin(), instance.dsps.end(), [](const auto& dsp) { return dsp != nullptr; });
}

// A length-prefixed part of a proxied blob at `position`: a missing length reads as 0; a
// negative one, or one that runs past the blob, cannot be read (checked before anything is
// reserved for it).
std::string readPart(const std::string& blob, size_t& position)
{
    int32_t length = 0;
    if (blob.size() - position >= 4) {
        std::memcpy(&length, blob.data() + position, 4);
        position += 4;
    } else {
        position = blob.size();
    }
    if (length < 0)
        throw std::length_error("hosted module state has a negative length");
    if (static_cast<size_t>(length) > blob.size() - position)
        throw std::length_error("hosted module state runs past the end of its data");
    std::string part = blob.substr(position, static_cast<size_t>(length));
    position += static_cast<size_t>(length);
    return part;
}

void loadInto(Controller& controller, const std::string& blob, int loadArgument, const PluginDescriptor& description)
{
    std::istringstream in(blob);
    if (controller.loadState(in, loadArgument) != LoadResult::accepted) {
        const wchar_t* name = description.name ? description.name : L"module";
        logWarning(std::wstring(L"Stored state of hosted ") + name + L" was not accepted; it keeps its settings");
    }
}

// Null: the registered host proxy.
std::atomic<TipletInstanceImpl::ProxyCreateFunction> tipletProxyCreateFunction{nullptr};

} // namespace

void TipletInstanceImpl::setProxyCreateFunction(ProxyCreateFunction create) noexcept
{
    tipletProxyCreateFunction.store(create);
}

std::unique_ptr<TipletInstanceImpl::Built> TipletInstanceImpl::build(int32_t moduleId, int32_t hostContextValue)
{
    auto built = std::make_unique<Built>();
    built->description = ModuleRegistry::describe(moduleId, HostContext{TipletFactory::hostedKind, 0, nullptr});
    if (built->description.id == 0)
        return nullptr;
    // The creation word's upper half is the host's processor count; a module always has one.
    const int32_t processors = std::max(hostContextValue, int32_t{1});
    if (built->description.hostsModules) {
        const HostContext proxyContext{TipletFactory::hostedKind, processors, nullptr};
        const ProxyCreateFunction createProxy = tipletProxyCreateFunction.load();
        built->front = createProxy ? createProxy(proxyContext)
                                   : ModuleRegistry::create(TipletFactory::proxyModuleId, proxyContext);
        if (!isComplete(built->front))
            return nullptr;
        built->module = ModuleRegistry::create(moduleId, HostContext{TipletFactory::hostedKind, processors, &built->front});
    } else {
        built->front = ModuleRegistry::create(moduleId, HostContext{TipletFactory::hostedKind, processors, nullptr});
        built->module = built->front;
    }
    if (!isComplete(built->module))
        return nullptr;
    return built;
}

TipletInstanceImpl::Built TipletInstanceImpl::buildOrThrow(int32_t moduleId, int32_t hostContextValue)
{
    auto built = build(moduleId, hostContextValue);
    if (!built)
        throw std::invalid_argument("no product of this build can host module " + std::to_string(moduleId));
    return std::move(*built);
}

std::shared_ptr<TipletInstance> TipletInstanceImpl::create(int32_t moduleId, uint16_t instanceId,
                                                           int32_t hostContextValue)
{
    auto built = build(moduleId, hostContextValue);
    if (!built)
        return nullptr;
    return std::shared_ptr<TipletInstanceImpl>(new TipletInstanceImpl(std::move(*built), instanceId, hostContextValue));
}

TipletInstanceImpl::TipletInstanceImpl(int32_t moduleId, uint16_t instanceId, int32_t hostContextValue)
    : TipletInstanceImpl(buildOrThrow(moduleId, hostContextValue), instanceId, hostContextValue)
{
}

TipletInstanceImpl::TipletInstanceImpl(Built built, uint16_t instanceId, int32_t hostContextValue)
    : TipletInstance(instanceId, hostContextValue), description(std::move(built.description)),
      front(std::move(built.front)), module(std::move(built.module))
{
    frontSync.init(front.editorModel, front.dspModel, nullptr);
    if (isProxied())
        moduleSync.init(module.editorModel, module.dspModel, nullptr);
    keepAlive = std::make_shared<int>(0);
    connectModels();
    installUndoHooks();
    hostedWindow = std::make_shared<UIWindowTiplet>();
    watchModulationTargets();
    relayEditorFocus();
    setCachedLatency(module.dsps.front()->getLatency());
    // Every parameter a host can reach; the module's processing model may list more states
    // than its editor model has parameters.
    sizeModulationOffsets(std::max(front.editorModel->getAnyParameterCount(),
                                   static_cast<int>(front.dspModel->parameters.size())));
}

TipletInstanceImpl::~TipletInstanceImpl()
{
    // Leave the host's history first (closing a group relayed there), then the module's,
    // which a view may keep longer than this instance.
    runGuarded([this] { setUndoHandler({}); });
    removeUndoHooks();
    // The connections go next, so nothing reaches a half-destroyed instance. A view may keep
    // the module's editor longer: drop the relay from it now rather than leave a dead entry.
    if (module.editor)
        module.editor->onFocusGained.disconnect(keepAlive);
    keepAlive.reset();
    if (windowBound && module.editor && module.editor->ui)
        runGuarded([this] { module.editor->ui->setWindow(nullptr); });
}

void TipletInstanceImpl::watchModulationTargets()
{
    if (!module.editor || !module.editor->ui)
        return;
    // Kept from the start, so a proxy made later learns of controls that announced
    // themselves before it.
    module.editor->ui->root()->eventSlot<ModulationAreaEvent>().connect(keepAlive, [this](ModulationAreaEvent& event) {
        if (event.kind == ModulationAreaEvent::RequestPopup)
            return;
        const auto control = event.UIEvent::target();
        auto it = std::find_if(registrations.begin(), registrations.end(), [&](const ModulationRegistration& r) {
            return r.target.owner == event.target.owner && r.target.index == event.target.index;
        });
        if (event.kind == ModulationAreaEvent::Unregister) {
            if (it != registrations.end())
                registrations.erase(it);
            return;
        }
        if (it == registrations.end()) {
            if (event.kind != ModulationAreaEvent::Register)
                return;
            it = registrations.insert(registrations.end(), ModulationRegistration{});
        }
        *it = ModulationRegistration{control, event.target, event.vertical, event.anchorX, event.anchorY,
                                     event.offsetX, event.offsetY};
    });
}

void TipletInstanceImpl::relayEditorFocus()
{
    // One relay per module, whatever number of proxies shows it, so the host hears each
    // focus change once.
    if (module.editor)
        module.editor->onFocusGained.connect(keepAlive, [this] { focusGained.emit(-1); });
}

void TipletInstanceImpl::addUiBridge(const std::shared_ptr<UITipletProxy>& proxy)
{
    placeholders.push_back(proxy);
    updateWindowTarget();
}

void TipletInstanceImpl::removeUiBridge(const std::shared_ptr<UITipletProxy>& proxy)
{
    const auto it = std::find_if(placeholders.begin(), placeholders.end(), [&](const std::weak_ptr<UITipletProxy>& entry) {
        const auto live = entry.lock();
        return proxy ? live == proxy : !live;
    });
    if (it != placeholders.end())
        placeholders.erase(it);
    updateWindowTarget();
}

void TipletInstanceImpl::updateWindowTarget()
{
    std::shared_ptr<UITipletProxy> first;
    for (const auto& entry : placeholders)
        if ((first = entry.lock()))
            break;
    hostedWindow->setHostComponent(first);
    if (first && !windowBound && module.editor && module.editor->ui) {
        // The first time a proxy shows the module: the editor makes its controls now.
        windowBound = true;
        module.editor->ui->setWindow(hostedWindow);
    }
}

bool TipletInstanceImpl::isEnabled() const
{
    const DefaultsEditorModel* defaults = module.editorModel->getDefaults();
    return !defaults || defaults->enabled.value != 0;
}

const TipletInstanceImpl::FollowedParameter* TipletInstanceImpl::findFollowed(const FollowedParameters& followed,
                                                                            const ParameterBase& parameter)
{
    const auto key = reinterpret_cast<std::uintptr_t>(&parameter);
    const auto it = std::lower_bound(followed.begin(), followed.end(), key, [](const FollowedParameter& f, std::uintptr_t k) {
        return reinterpret_cast<std::uintptr_t>(f.parameter) < k;
    });
    return it != followed.end() && it->parameter == &parameter ? &*it : nullptr;
}

void TipletInstanceImpl::followModel(EditorModel& model, const FollowedParameters& followed,
                                     ModelSynchronizer& synchronizer, bool withGlobals)
{
    if (followed.empty())
        return;
    auto& events = model.parameterEvents.valueChanged;
    const FollowedParameters* table = &followed;
    ModelSynchronizer* sync = &synchronizer;
    // In the order each parameter's own connections were made: processor, edit, global.
    events.connect(
        keepAlive,
        [table, sync](ParameterBase& changed, ParameterRawData, ParameterRawData now) {
            if (const FollowedParameter* f = findFollowed(*table, changed); f && f->index >= 0)
                sync->queueDspChange(f->index, now);
        },
        toProcessor);
    // A live parameter (a macro move) or one that is never stored does not change the
    // module's state.
    events.connect(
        keepAlive,
        [this, table](ParameterBase& changed, ParameterRawData, ParameterRawData) {
            if (const FollowedParameter* f = findFollowed(*table, changed); f && f->edits)
                onEdited();
        },
        asEdit);
    if (withGlobals)
        events.connect(keepAlive, [this, table](ParameterBase& changed, ParameterRawData, ParameterRawData) {
            if (const FollowedParameter* f = findFollowed(*table, changed); f && f->globalIndex >= 0)
                globalParameterChanged.emit(f->globalIndex, changed.getRaw());
        });
}

void TipletInstanceImpl::connectModels()
{
    EditorModel& frontModel = *front.editorModel;
    const bool proxied = isProxied();
    EditorModel* const models[2] = {&frontModel, proxied ? module.editorModel.get() : nullptr};

    // Every listing the instance follows, in the order its connections used to be made one
    // parameter at a time: the front's complete list, the module's, the front's globals.
    struct Listing
    {
        ParameterBase* parameter;
        int32_t model; // 0 front, 1 module
        int32_t index;
        bool global;
    };
    std::vector<Listing> listed;
    std::vector<std::shared_ptr<ParameterBase>> heldGlobals;
    std::vector<size_t> listEnds;
    for (int m = 0; m < (proxied ? 2 : 1); ++m) {
        EditorModel& model = *models[m];
        const int count = model.getAnyParameterCount();
        listed.reserve(listed.size() + static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            if (ParameterBase* p = model.anyParameterAt(i))
                listed.push_back({p, m, i, false});
        listEnds.push_back(listed.size());
    }
    const int globalCount = frontModel.getGlobalParameterCount();
    heldGlobals.reserve(static_cast<size_t>(globalCount));
    for (int i = 0; i < globalCount; ++i) {
        if (auto p = frontModel.getGlobalParameter(i)) {
            listed.push_back({p.get(), 0, i, true});
            heldGlobals.push_back(std::move(p));
        }
    }
    listEnds.push_back(listed.size());

    // A parameter is followed through its model's events (one connection per model instead
    // of thousands) when it reports there first, nothing listens to it yet, and it is listed
    // in one model only, once (and at most once as a global): its model's handlers then run
    // in just the order its own connections would have. Any other keeps its own.
    // Listings by parameter, each parameter's in listing order.
    std::vector<std::pair<std::uintptr_t, size_t>> keyed(listed.size());
    for (size_t k = 0; k < listed.size(); ++k)
        keyed[k] = {reinterpret_cast<std::uintptr_t>(listed[k].parameter), k};
    // Each list mostly holds its parameters in the order they lie in memory: sort the lists
    // one by one where needed, then merge them.
    size_t listBegin = 0;
    for (const size_t listEnd : listEnds) {
        const auto first = keyed.begin() + static_cast<std::ptrdiff_t>(listBegin);
        const auto last = keyed.begin() + static_cast<std::ptrdiff_t>(listEnd);
        if (!std::is_sorted(first, last))
            std::sort(first, last);
        if (listBegin > 0)
            std::inplace_merge(keyed.begin(), first, last);
        listBegin = listEnd;
    }
    std::vector<size_t> order(keyed.size());
    for (size_t k = 0; k < keyed.size(); ++k)
        order[k] = keyed[k].second;
    std::vector<bool> viaModel(listed.size(), false);
    FollowedParameters* const tables[2] = {&followedFront, &followedModule};
    for (size_t begin = 0; begin < order.size();) {
        ParameterBase* const p = listed[order[begin]].parameter;
        const int32_t m = listed[order[begin]].model;
        size_t end = begin;
        int plain = 0;
        int globals = 0;
        bool oneModel = true;
        for (; end < order.size() && listed[order[end]].parameter == p; ++end) {
            const Listing& entry = listed[order[end]];
            oneModel = oneModel && entry.model == m;
            ++(entry.global ? globals : plain);
        }
        if (oneModel && plain <= 1 && globals <= 1 && p->onValueChanged.connectionCount() == 0
            && p->reportsTo(&models[m]->parameterEvents)) {
            FollowedParameter followed{p};
            for (size_t k = begin; k < end; ++k) {
                const Listing& entry = listed[order[k]];
                viaModel[order[k]] = true;
                if (entry.global) {
                    followed.globalIndex = entry.index;
                } else {
                    followed.index = entry.index;
                    followed.edits = !p->editExempt && p->saveScope != 0;
                }
            }
            tables[m]->push_back(followed); // in parameter order: the tables come out sorted
        }
        begin = end;
    }

    for (size_t k = 0; k < listed.size(); ++k) {
        if (viaModel[k])
            continue;
        const Listing& entry = listed[k];
        ParameterBase* const p = entry.parameter;
        const int i = entry.index;
        if (entry.global) {
            p->onValueChanged.connect(keepAlive, [this, i](ParameterBase& changed, ParameterRawData, ParameterRawData) {
                globalParameterChanged.emit(i, changed.getRaw());
            });
            continue;
        }
        ModelSynchronizer* sync = entry.model == 0 ? &frontSync : &moduleSync;
        p->onValueChanged.connect(
            keepAlive, [sync, i](ParameterBase&, ParameterRawData, ParameterRawData now) { sync->queueDspChange(i, now); },
            toProcessor);
        if (!p->editExempt && p->saveScope != 0)
            p->onValueChanged.connect(keepAlive, [this] { onEdited(); }, asEdit);
    }
    followModel(frontModel, followedFront, frontSync, true);
    if (proxied)
        followModel(*module.editorModel, followedModule, moduleSync, false);

    for (int i = 0; i < frontModel.getSidechainSelectorCount(); ++i) {
        if (const auto selector = frontModel.getSidechainSelector(i)) {
            selector->onSelectionChanged.connect(keepAlive, [this] {
                onEdited();
                rebuildInputSelection();
            });
        }
    }
    // Behind the proxy, the module's own map counts too: it holds the choices of the modules
    // hosted in it, so a choice made further down reaches this host.
    if (proxied)
        module.editorModel->sidechainInputsChanged.connect(keepAlive, [this] { rebuildInputSelection(); });
    // The module's choices as they stand, without an event: nothing listens yet.
    collectInputSelection();

    if (DefaultsEditorModel* defaults = module.editorModel->getDefaults())
        defaults->enabled.onValueChanged.connect(keepAlive, [this] { enabledChanged.emit(isEnabled()); });

    module.editorModel->stateReadEnds.connect(keepAlive, [this] {
        frontSync.pullDspOutputs();
        if (isProxied())
            moduleSync.pullDspOutputs();
    });
}

void TipletInstanceImpl::onEdited()
{
    stateChanged.emit(loading);
}

void TipletInstanceImpl::collectInputSelection()
{
    inputIds.clear();
    EditorModel& frontModel = *front.editorModel;
    for (int i = 0; i < frontModel.getSidechainSelectorCount(); ++i)
        if (const auto selector = frontModel.getSidechainSelector(i))
            inputIds.insert(selector->getCurrent().id);
    if (isProxied()) {
        for (const unsigned id : module.editorModel->getSidechainInputs())
            inputIds.insert(static_cast<int>(id));
    }
}

void TipletInstanceImpl::rebuildInputSelection()
{
    collectInputSelection();
    inputSelectionChanged.emit(inputIds);
}

void TipletInstanceImpl::applyPendingChanges(int frames) noexcept
{
    const auto n = static_cast<unsigned>(frames > 0 ? frames : 0);
    frontSync.applyPendingChanges(n);
    if (isProxied())
        moduleSync.applyPendingChanges(n);
}

void TipletInstanceImpl::processMidi(const ProcessContext& context) noexcept
{
    ModelSynchronizer& target = isProxied() ? moduleSync : frontSync;
    target.applyMidiBindings(context.events, context.eventCount);
}

void TipletInstanceImpl::advanceRamps(float position) noexcept
{
    frontSync.advanceRamps(position);
    if (isProxied())
        moduleSync.advanceRamps(position);
}

int TipletInstanceImpl::process(ProcessContext& context, int processor, bool publishOutputs)
{
    if (processor < 0 || static_cast<size_t>(processor) >= front.dsps.size()
        || static_cast<size_t>(processor) >= module.dsps.size())
        return 1;
    const auto i = static_cast<size_t>(processor);
    ProcessContext copy = context;
    copy.hostData1 = currentOffsets.empty() ? nullptr : currentOffsets.data();
    copy.hostData2 = latestOffsets.empty() ? nullptr : latestOffsets.data();
    copy.publishOutputs = publishOutputs;
    front.dsps[i]->run(copy);
    const bool proxied = isProxied();
    if (proxied) {
        // The offsets are indexed by the proxy's parameters, not the module's.
        copy.hostData1 = nullptr;
        copy.hostData2 = nullptr;
        module.dsps[i]->run(copy);
    }
    if (publishOutputs) {
        frontSync.publishDspOutputs();
        if (proxied)
            moduleSync.publishDspOutputs();
    }
    Dsp& moduleDsp = *module.dsps[i];
    noteLatency(moduleDsp.getLatency());
    const int result = moduleDsp.isSleeping() ? 2 : 1;
    setAsleep(result == 2);
    context.main.silent = copy.main.silent;
    return result;
}

void TipletInstanceImpl::reset(int processor)
{
    setAsleep(false);
    if (processor < 0)
        return;
    const auto i = static_cast<size_t>(processor);
    if (i < front.dsps.size()) {
        front.dsps[i]->reset();
        frontSync.publishDspOutputs();
    }
    if (isProxied() && i < module.dsps.size()) {
        module.dsps[i]->reset();
        moduleSync.publishDspOutputs();
    }
}

void TipletInstanceImpl::setLatencyOffset(int32_t samples) noexcept
{
    // Read by the module's synchroniser on whatever thread queues a change.
    std::atomic_ref<int32_t>(module.dspModel->delay).store(samples, std::memory_order_relaxed);
}

int32_t TipletInstanceImpl::latencyOffset() const noexcept
{
    return std::atomic_ref<int32_t>(module.dspModel->delay).load(std::memory_order_relaxed);
}

void TipletInstanceImpl::setSampleRate(float rate)
{
    front.editorModel->setSampleRate(static_cast<double>(rate));
    front.dspModel->setSampleRate(rate);
    for (const auto& dsp : front.dsps) {
        dsp->prepare(rate);
        dsp->reset();
    }
    if (!isProxied())
        return;
    // Behind the proxy the module's processors are prepared but not reset.
    module.editorModel->setSampleRate(static_cast<double>(rate));
    module.dspModel->setSampleRate(rate);
    for (const auto& dsp : module.dsps)
        dsp->prepare(rate);
}

void TipletInstanceImpl::setInputSources(std::shared_ptr<const InputConfig> sources)
{
    EditorModel& frontModel = *front.editorModel;
    for (int i = 0; i < frontModel.getSidechainSelectorCount(); ++i)
        if (const auto selector = frontModel.getSidechainSelector(i))
            selector->addChoices(sources);
    rebuildInputSelection();
}

void TipletInstanceImpl::setGlobalParameterRaw(int index, ParameterRawData raw)
{
    EditorModel& frontModel = *front.editorModel;
    if (index < 0 || index >= frontModel.getGlobalParameterCount())
        return;
    if (const auto p = frontModel.getGlobalParameter(index))
        p->setRaw(raw, ParameterSource::hosting);
}

void TipletInstanceImpl::setModulationSourceName(ModulationSourceId id, const std::wstring& name)
{
    front.editorModel->setModulationSourceName(id, name);
}

void TipletInstanceImpl::beginAtomicBlock()
{
    front.editorModel->beginAtomicBlock();
    if (isProxied())
        module.editorModel->beginAtomicBlock();
}

void TipletInstanceImpl::endAtomicBlock()
{
    if (isProxied())
        module.editorModel->endAtomicBlock();
    front.editorModel->endAtomicBlock();
}

void TipletInstanceImpl::clearSelectedModulationSource()
{
    EditorModel& moduleModel = *module.editorModel;
    if (isProxied())
        if (GlobalsEditorModel* globals = moduleModel.getGlobals())
            globals->selectedSource.setRaw(toRawData(ModulationSourceId{}), ParameterSource::user);
    for (int i = 0; i < moduleModel.getTipletListCount(); ++i) {
        const auto list = moduleModel.getTipletList(i);
        if (!list)
            continue;
        for (int k = 0; k < list->size(); ++k)
            list->at(k)->clearSelectedModulationSource();
    }
}

void TipletInstanceImpl::loadDefaultPreset()
{
    module.controller->loadUserDefaultPreset();
}

void TipletInstanceImpl::pullDspOutputs()
{
    frontSync.pullDspOutputs();
    if (isProxied())
        moduleSync.pullDspOutputs();
}

std::shared_ptr<TipletInstance> TipletInstanceImpl::findNested(uint16_t id)
{
    // The registry belongs to the UI thread; the processing side has its own lists.
    if (runsOnUiThread()) {
        const auto& registry = module.editorModel->registry;
        return registry ? registry->instance(id) : nullptr;
    }
    return module.dspModel->findTipletInstance(id);
}

void TipletInstanceImpl::setParameterByPath(int parameter, std::span<const uint32_t> path, float normalised)
{
    EditorModel* model = front.editorModel.get();
    ModelSynchronizer* sync = &frontSync;
    if (!path.empty() && path[0] != 0) {
        std::span<const uint32_t> rest = path.subspan(1);
        if (isProxied()) {
            if (path[0] != 1)
                return;
            if (rest.empty() || rest[0] == 0) {
                model = module.editorModel.get();
                sync = &moduleSync;
                rest = {};
                path = {};
            } else {
                const uint32_t id = rest[0];
                rest = rest.subspan(1);
                const auto nested = id <= 0xFFFF ? findNested(static_cast<uint16_t>(id)) : nullptr;
                if (nested)
                    nested->setParameterByPath(parameter, rest, normalised);
                return;
            }
        } else {
            const auto nested = path[0] <= 0xFFFF ? findNested(static_cast<uint16_t>(path[0])) : nullptr;
            if (nested)
                nested->setParameterByPath(parameter, rest, normalised);
            return;
        }
    }
    if (parameter < 0 || parameter >= model->getAnyParameterCount())
        return;
    const auto p = model->getAnyParameter(parameter);
    const auto mapper = p ? p->getMapper() : nullptr;
    if (!mapper)
        return;
    ParameterRawData raw = 0;
    mapper->normalisedToRaw(normalised, &raw);
    sync->setParameterRaw(parameter, raw, ParameterSource::user);
    sync->queueDspChange(parameter, raw);
}

int TipletInstanceImpl::getState(const char** bytes)
{
    std::ostringstream out;
    if (!isProxied()) {
        module.controller->saveState(out);
    } else {
        const int32_t marker = 1;
        char prefix[4];
        std::memcpy(prefix, &marker, 4);
        out.write(prefix, 4);
        std::ostringstream moduleBlob;
        module.controller->saveState(moduleBlob);
        writeString(moduleBlob.str(), out);
        std::ostringstream proxyBlob;
        front.controller->saveState(proxyBlob);
        writeString(proxyBlob.str(), out);
    }
    stateCache = std::move(out).str();
    if (bytes)
        *bytes = stateCache.data();
    return static_cast<int>(stateCache.size());
}

void TipletInstanceImpl::setState(const char* bytes, int length, int loadArgument)
{
    const std::string blob(bytes, bytes + (length > 0 ? length : 0));
    // The instance decides the framing, never the blob.
    if (!isProxied()) {
        loadInto(*module.controller, blob, loadArgument, description);
        return;
    }
    // The marker is not checked: the list reader has refused anything else.
    size_t position = std::min<size_t>(blob.size(), 4);
    const std::string moduleBlob = readPart(blob, position);
    const std::string proxyBlob = readPart(blob, position);
    loadInto(*module.controller, moduleBlob, loadArgument, description);
    loadInto(*front.controller, proxyBlob, loadArgument, description);
}

void TipletInstanceImpl::installUndoHooks()
{
    // A module whose editor has not given it a history gets one here, so the relay works
    // from the start; the instance keeps it.
    auto history = std::dynamic_pointer_cast<UndoHandler>(module.editorModel->undoHandler.lock());
    if (!history) {
        ownHistory = std::make_shared<UndoHandler>();
        module.editorModel->undoHandler = ownHistory;
        history = ownHistory;
    }
    moduleHistory = history;
    history->clear();
    hooks = std::make_shared<tipletwrapperdetail::UndoHandlerHooksImpl>(this, keepAlive);
    history->setHooks(hooks);
    history->groupBegunEvent().connect(keepAlive, [this] { onModuleUndoGroupBegun(); }, -1);
    history->groupEndedEvent().connect(keepAlive, [this] { onModuleUndoGroupEnded(); }, -1);
}

void TipletInstanceImpl::removeUndoHooks() noexcept
{
    const auto history = moduleHistory.lock();
    if (!history)
        return;
    runGuarded([&] {
        // From now on the history keeps what it is given itself.
        if (history->getHooks() == hooks)
            history->setHooks(nullptr);
        history->groupBegunEvent().disconnect(keepAlive);
        history->groupEndedEvent().disconnect(keepAlive);
    });
}

std::shared_ptr<UndoHandler> TipletInstanceImpl::hostUndoHandler() const
{
    return hostHistory.lock();
}

std::shared_ptr<UndoHandler> TipletInstanceImpl::moduleUndoHandler() const
{
    return moduleHistory.lock();
}

void TipletInstanceImpl::setUndoHandler(std::weak_ptr<UndoGroupHandler> hostHandler)
{
    if (const auto old = hostHistory.lock()) {
        // The group the relay opened there is closed there.
        if (relayDepth > 0)
            old->endGroup();
        old->changedEvent().disconnect(keepAlive);
    }
    const auto now = std::dynamic_pointer_cast<UndoHandler>(hostHandler.lock());
    hostHistory = now;
    if (!now)
        return;
    // A module group still open continues in the new host.
    if (relayDepth > 0)
        now->beginGroup(L"");
    now->changedEvent().connect(keepAlive, [this] { onHostHistoryChanged(); }, -1);
    attachMark = static_cast<int32_t>(static_cast<uint32_t>(now->getChangeCounter()) + 1u);
}

bool TipletInstanceImpl::canUndo()
{
    const auto host = hostHistory.lock();
    if (!host)
        return false;
    // A host that is itself a hosted module answers for its own host.
    if (host->getHooks())
        return host->canUndo();
    // Offered only once the host holds more than it held at attach time plus one entry.
    return host->getChangeCounter() > attachMark && host->canUndo();
}

bool TipletInstanceImpl::canRedo()
{
    const auto host = hostHistory.lock();
    return host && host->canRedo();
}

void TipletInstanceImpl::notifyUndoBegins()
{
    hooks->undoRedoStartingEvent().emit(-1);
}

void TipletInstanceImpl::notifyUndoEnded()
{
    hooks->undoRedoEndedEvent().emit(-1);
}

void TipletInstanceImpl::onModuleUndoGroupBegun()
{
    if (relayDepth == 0)
        if (const auto host = hostHistory.lock())
            host->beginGroup(L"");
    ++relayDepth;
}

void TipletInstanceImpl::onModuleUndoGroupEnded()
{
    const int32_t before = relayDepth--;
    if (before == 1)
        if (const auto host = hostHistory.lock())
            host->endGroup();
}

void TipletInstanceImpl::onHostHistoryChanged()
{
    hooks->changedEvent().emit(-1);
}

std::shared_ptr<ParameterBase> TipletInstanceImpl::frontParameter(int index) const
{
    EditorModel& model = *front.editorModel;
    if (index < 0 || index >= model.getAnyParameterCount())
        return nullptr;
    return model.getAnyParameter(index);
}

std::shared_ptr<ParameterBase> TipletInstanceImpl::parameterWrapper(int index)
{
    // Only for a parameter the front model holds: a stored slot may name any index up to
    // 65535, and the cache must not grow for it.
    if (!frontParameter(index))
        return nullptr;
    const auto i = static_cast<size_t>(index);
    if (wrappers.size() < i + 1)
        wrappers.resize(i + 1);
    auto& entry = wrappers[i];
    if (!entry) {
        // Throws std::bad_weak_ptr when no shared_ptr owns this instance.
        auto self = std::static_pointer_cast<TipletInstanceImpl>(shared_from_this());
        entry = tipletwrapperdetail::ParameterTipletWrapper::create(self, index);
    }
    return entry;
}

namespace hosting {

void startHosting()
{
    TipletFactory::setCreateFunction(&TipletInstanceImpl::create);
    setTipletUiBridgeMaker(&TipletUiInstance::make);
    setTipletModulationMirrorMaker(&TipletModulationTargetMirror::make);
}

void stopHosting()
{
    TipletFactory::setCreateFunction(nullptr);
    setTipletUiBridgeMaker(nullptr);
    setTipletModulationMirrorMaker(nullptr);
}

} // namespace hosting

} // namespace corvid
