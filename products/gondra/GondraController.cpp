#include "products/gondra/GondraController.h"

#include "engine/control/StateBlob.h"
#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/core/model/TipletInstance.h"
#include "engine/core/model/TipletList.h"
#include "engine/platform/FlagScope.h"
#include "engine/platform/MidiBindings.h"
#include "engine/registry/PluginInstance.h"
#include "products/hostproxy/HostProxyModels.h"
#include "products/modular/BandLayout.h"
#include "products/modular/HostControls.h"

#include <algorithm>
#include <cmath>

namespace corvid::gondra {

namespace {

constexpr int32_t userSource = ParameterSource::user;
constexpr int32_t kExternalId = 0x657874; // 'ext'
constexpr int32_t kMainId = modular::kMainInputId;
constexpr int32_t kFirstBandId = 0x676E3030; // 'gn00'

InputConfigEntry externalEntry() { return {L"External", kExternalId, 0, true}; }
InputConfigEntry mainEntry() { return {L"Main", kMainId, 1, true}; }

std::vector<InputConfigEntry> laneEntries()
{
    std::vector<InputConfigEntry> entries{mainEntry(), externalEntry()};
    for (int n = 1; n <= kBandCount; ++n)
        entries.push_back({L"Band " + std::to_wstring(n), kFirstBandId + (n - 1), n + 1, true});
    return entries;
}

modular::MacroHandles handles(MacroModulationSourceEditorModel& macro)
{
    return {&macro.persistentName, &macro.value, &macro.source};
}

} // namespace

float GondraController::pitchToSplitMultiplier()
{
    static const float value = std::log(1024.0f) / (std::log(12000.0f) - std::log(60.0f));
    return value;
}

GondraController::GondraController(std::shared_ptr<GondraEditorModel> gondraModel, HostContext context)
    : Controller(gondraModel, context), model(std::move(gondraModel)), lifeToken(makeLifeToken())
{
    GondraEditorModel& m = *model;
    MidiEditorModel& midi = m.midi;

    // A new instance makes the defaults again, whatever the shared table held.
    if (const std::shared_ptr<MidiBindings>& bindings = m.midiBindings) {
        bindings->setBinding(1, midi.modWheel.value.index);
        bindings->setBinding(128, midi.pitchWheel.value.index);
        bindings->setBinding(130, midi.sources[0].value.index);
        bindings->setBinding(131, midi.sources[1].value.index);
        bindings->setBinding(129, midi.sources[2].value.index);
        bindings->onChanged.connect(lifeToken, [this] { refreshMidiSourceNames(); });
    }

    midi.sources[0].source.setName(L"Note");
    midi.sources[1].source.setName(L"Velocity");
    midi.sources[2].source.setName(L"Pressure");
    m.envelopes[0].source.setName(L"ENV 1");
    m.envelopes[1].source.setName(L"ENV 2");
    m.lfos[0].source.setName(L"LFO 1");
    m.lfos[1].source.setName(L"LFO 2");

    for (int n = 0; n < kMacroCount; ++n) {
        MacroModulationSourceEditorModel& macro = m.macros[static_cast<size_t>(n)];
        modular::followMacroName(handles(macro), lifeToken);
        macro.persistentName.setName(L"Macro " + std::to_wstring(n + 1), userSource);
    }

    preFxInputs = std::make_shared<const InputConfig>(std::vector<InputConfigEntry>{externalEntry()});
    laneInputs = std::make_shared<const InputConfig>(laneEntries());
    postFxInputs = std::make_shared<const InputConfig>(laneEntries());

    for (auto& lfo : m.lfos)
        lfo.selector.addChoices(laneInputs);
    for (auto& envelope : m.envelopes)
        envelope.selector.addChoices(laneInputs);
    m.pitch.selector.addChoices(
        std::make_shared<const InputConfig>(std::vector<InputConfigEntry>{mainEntry(), externalEntry()}));

    for (int i = 0; i < m.getTipletListCount(); ++i)
        if (const std::shared_ptr<MasterTipletList> list = m.getTipletList(i))
            list->added.connect(lifeToken,
                                [this](TipletList& l, std::shared_ptr<TipletInstance> instance, int) {
                                    assignInputSources(l, instance);
                                });

    for (int k = 0; k < kBandCount; ++k)
        m.lanes[static_cast<size_t>(k)].enabled.onValueChanged.connect(lifeToken, [this] { respaceSplits(); });
    for (auto& split : m.splits)
        split.onValueChanged.connect(lifeToken, [this](ParameterBase& p, ParameterRawData, ParameterRawData) {
            clampSplit(p);
        });

    m.stateReadBegins.connect(lifeToken, [this] { modelReading = true; });
    m.stateReadEnds.connect(lifeToken, [this] { modelReading = false; });

    if (GlobalsEditorModel* globals = m.getGlobals()) {
        for (int i = 0; i < EditorModel::modulationSlotCount; ++i) {
            if (ModulationEditorModel* slot = globals->getSlot(i)) {
                slot->source.onValueChanged.connect(lifeToken, [this, i] { updateModulationMultiplier(i); });
                slot->target.onValueChanged.connect(lifeToken, [this, i] { updateModulationMultiplier(i); });
            }
        }
    }

    refreshMidiSourceNames();
    connectHostMacros(context);
}

GondraController::~GondraController()
{
    lifeToken.reset();
    hostMacros.reset();
    model.reset();
    postFxInputs.reset();
    laneInputs.reset();
    preFxInputs.reset();
}

std::vector<std::wstring> GondraController::getDefaultPresetLocation()
{
    return {L"factory", L"Mixing"};
}

std::wstring GondraController::getParameterDisplayName(const ParameterBase& parameter)
{
    GondraEditorModel& m = *model;
    for (int n = 0; n < kMacroCount; ++n) {
        if (&parameter == &m.macros[static_cast<size_t>(n)].value) {
            const std::wstring text = L"Macro " + std::to_wstring(n + 1);
            const std::wstring& name = parameter.name.str();
            return name == text ? text : text + L" (" + name + L")";
        }
    }
    int number = 1;
    for (const auto& source : m.midi.sources) {
        if (&parameter == &source.value)
            return L"MIDI > Unused " + std::to_wstring(number);
        ++number;
    }
    for (const auto& output : m.midi.outputs) {
        if (&parameter == &output.value)
            return L"MIDI > Unused " + std::to_wstring(number);
        ++number;
    }
    return Controller::getParameterDisplayName(parameter);
}

int32_t GondraController::getPresetBrowserMode()
{
    return 1;
}

std::wstring GondraController::getSettingsName()
{
    return model->getDescriptor().product.getDisplayName();
}

void GondraController::refreshMidiSourceNames()
{
    const std::shared_ptr<MidiBindings>& bindings = model->midiBindings;
    if (!bindings)
        return;
    std::array<modular::LearnableHandles, kLearnableCount> learnable;
    for (int k = 0; k < kLearnableCount; ++k) {
        auto& source = model->midi.sources[static_cast<size_t>(kMidiSourceCount - kLearnableCount + k)];
        learnable[static_cast<size_t>(k)] = {&source.value, &source.source};
    }
    modular::nameLearnableSources(*bindings, learnable);
}

void GondraController::assignInputSources(TipletList& list, const std::shared_ptr<TipletInstance>& instance)
{
    if (!instance)
        return;
    for (int k = 0; k < kLaneCount; ++k) {
        if (&list != &model->lanes[static_cast<size_t>(k)].modules)
            continue;
        instance->setInputSources(k == kPreLane ? preFxInputs : k == kPostLane ? postFxInputs : laneInputs);
        return;
    }
}

std::vector<int> GondraController::activeSplits() const
{
    std::array<bool, modular::kBandLanes> enabled{};
    for (int k = 0; k < kBandCount; ++k)
        enabled[static_cast<size_t>(k)] = model->lanes[static_cast<size_t>(k)].enabled.value != 0;
    const modular::BandLayout layout = modular::activeBandLayout(enabled);
    std::vector<int> active(layout.splits, layout.splits + layout.splitCount);
    std::sort(active.begin(), active.end());
    return active;
}

void GondraController::respaceSplits()
{
    if (splitsLocked())
        return;
    FlagScope guard(splitGuard);
    const std::vector<int> active = activeSplits();
    const int m = static_cast<int>(active.size());
    auto& splits = model->splits;
    auto at = [&](int q) -> ParameterBase& { return splits[static_cast<size_t>(active[static_cast<size_t>(q)])]; };
    for (int pass = 0; pass < maxSpacingPasses && m > 0; ++pass) {
        const float rate = std::min(0.02f + 0.04f * static_cast<float>(pass), 1.0f);
        bool moved = false;
        for (int q = 0; q < m; ++q) {
            const float v = at(q).getNormalised();
            const float lower = q == 0 ? 0.0f : at(q - 1).getNormalised() + minSplitGap;
            const float upper = q == m - 1 ? 1.0f : at(q + 1).getNormalised() - minSplitGap;
            float target = v;
            if (v < lower && v > upper)
                target = (lower + upper) * 0.5f;
            else if (v < lower)
                target = lower;
            else if (v > upper)
                target = upper;
            else
                continue;
            at(q).setNormalised(v + (target - v) * rate, userSource);
            moved = true;
        }
        if (!moved)
            break;
    }
}

void GondraController::clampSplit(const ParameterBase& split)
{
    if (splitsLocked())
        return;
    FlagScope guard(splitGuard);
    const std::vector<int> active = activeSplits();
    const int m = static_cast<int>(active.size());
    auto& splits = model->splits;
    auto at = [&](int q) -> ParameterBase& { return splits[static_cast<size_t>(active[static_cast<size_t>(q)])]; };
    for (int q = 0; q < m; ++q) {
        ParameterBase& moved = at(q);
        if (moved.index != split.index)
            continue;
        const float v = moved.getNormalised();
        const float lower = q == 0 ? 0.0f : at(q - 1).getNormalised() + minSplitGap;
        const float upper = q == m - 1 ? 1.0f : at(q + 1).getNormalised() - minSplitGap;
        float target = v;
        if (v < lower && v > upper)
            target = (lower + upper) * 0.5f;
        else if (v < lower)
            target = lower;
        else if (v > upper)
            target = upper;
        else
            continue;
        moved.setNormalised(target, userSource);
    }
}

bool GondraController::isNoteToSplit(int slotIndex) const
{
    GlobalsEditorModel* globals = model->getGlobals();
    ModulationEditorModel* slot = globals ? globals->getSlot(slotIndex) : nullptr;
    if (!slot)
        return false;
    const ModulationSourceId source = slot->source.value;
    const ModulationTargetId target = slot->target.value;
    if (source.owner != ModulationOwner::self || target.owner != ModulationOwner::self)
        return false;
    const bool fromPitch = source.index == model->pitch.source.getIndex()
                           || source.index == model->midi.sources[0].source.getIndex();
    if (!fromPitch)
        return false;
    return std::any_of(model->splits.begin(), model->splits.end(),
                       [&](const ParameterBase& split) { return target.index == split.index; });
}

void GondraController::updateModulationMultiplier(int slotIndex)
{
    GlobalsEditorModel* globals = model->getGlobals();
    ModulationEditorModel* slot = globals ? globals->getSlot(slotIndex) : nullptr;
    if (!slot)
        return;
    slot->multiplier.setRawValue(isNoteToSplit(slotIndex) ? pitchToSplitMultiplier() : 1.0f, userSource);
}

void GondraController::readStateBody(StateStream& s, int context)
{
    FlagScope reading(bodyReading);
    older = {};
    Controller::readStateBody(s, context);
}

bool GondraController::readsReferenceFirst(const StateStream& s) const
{
    return s.formatVersion <= 1 && s.mode <= StateBlob::hostStateMode;
}

void GondraController::readAfterMetaData(StateStream& s)
{
    // Up to version 1042 the macro names were the controller's to keep; the model keeps them since.
    if (s.stateVersion <= 1042) {
        std::array<std::wstring, kMacroCount> names;
        for (std::wstring& name : names)
            name = StateBlob::readText(*s.in);
        older.macroNames = std::move(names);
    }
    older.edited = true;
    if (s.stateVersion > 1006 && s.formatVersion <= 2)
        older.edited = StateBlob::readByte(*s.in) != 0;
}

void GondraController::afterStateBody(const StateStream& s)
{
    if (older.macroNames) {
        for (int n = 0; n < kMacroCount; ++n)
            model->macros[static_cast<size_t>(n)].persistentName.setName((*older.macroNames)[static_cast<size_t>(n)],
                                                                       userSource);
    }
    // Before version 1009 the Amount of a note-to-split modulation was the whole scaling; now
    // the Multiplier carries part of it.
    if (s.stateVersion <= 1008) {
        if (GlobalsEditorModel* globals = model->getGlobals()) {
            for (int i = 0; i < EditorModel::modulationSlotCount; ++i) {
                ModulationEditorModel* slot = globals->getSlot(i);
                if (!slot || !isNoteToSplit(i))
                    continue;
                const float multiplier = slot->multiplier.value;
                // A zero or broken multiplier would make the amount infinite or NaN: left as it is.
                if (!(multiplier > 0.0f) || !std::isfinite(multiplier))
                    continue;
                slot->amount.setRawValue(slot->amount.value / multiplier, userSource);
            }
        }
    }
    if (s.formatVersion <= 2)
        setPresetEdited(s.mode < StateBlob::presetMode && older.edited);
    older = {};
}

void GondraController::connectHostMacros(HostContext context)
{
    if (!context.hostingInstance)
        return;
    // Only the host proxy's model carries macros to couple with; any other hosting context
    // is left alone.
    auto proxy = std::dynamic_pointer_cast<hostproxy::HostProxyEditorModel>(context.hostingInstance->editorModel);
    if (!proxy)
        return;
    hostMacros = std::move(proxy);
    for (int n = 0; n < kMacroCount; ++n)
        modular::coupleProxyMacro(handles(model->macros[static_cast<size_t>(n)]),
                                  hostMacros->macros[static_cast<size_t>(n)].value, lifeToken);
}

} // namespace corvid::gondra
