/*
 * Keeps the editor-side model of the multiband host consistent: the constructor connects the
 * model's signals to handlers, and these write corrected values back into the same model. A moved
 * split goes to clampSplit and a switched band to respaceSplits; both hold splitGuard while they
 * write, so their own changes do not start them again. Reading a state raises two further flags
 * that shut both out. Source and target changes set a slot's multiplier, by which afterStateBody
 * divides the amounts of older states.
 */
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

// The third field matches the input's place in GondraDsp's sources: External 0, Main 1, Band 1 to
// 5 at 2 to 6. The order of a list is separate from it.
InputConfigEntry externalEntry() { return {L"External", kExternalId, 0, true}; }
InputConfigEntry mainEntry() { return {L"Main", kMainId, 1, true}; }

std::vector<InputConfigEntry> laneEntries()
{
    std::vector<InputConfigEntry> entries{mainEntry(), externalEntry()};
    for (int n = 1; n <= kBandCount; ++n)
        entries.push_back({L"Band " + std::to_wstring(n), kFirstBandId + (n - 1), n + 1, true});
    return entries;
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
    modular::setUpHostSources(m.hostSources(), m.midiBindings.get(), lifeToken);

    // Pre FX runs ahead of the split, when the band sources still hold zeros, so its modules are
    // offered External alone.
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

    // Only the five bands count here: Pre FX and Post FX have no split beside them.
    for (int k = 0; k < kBandCount; ++k)
        m.lanes[static_cast<size_t>(k)].enabled.onValueChanged.connect(lifeToken, [this] { respaceSplits(); });
    for (auto& split : m.splits)
        split.onValueChanged.connect(lifeToken, [this](ParameterBase& p, ParameterRawData, ParameterRawData) {
            clampSplit(p);
        });

    // Splits may arrive one after another during a read. Clamping one against neighbours that
    // still hold old values would alter what was saved, so the handlers pause until the end
    // signal.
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
    // Ends the connections first, since their handlers capture this and use the members released
    // below.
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
    if (std::optional<std::wstring> name = modular::hostSourceDisplayName(model->hostSources(), parameter))
        return *name;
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
    if (const std::shared_ptr<MidiBindings>& bindings = model->midiBindings)
        modular::nameLearnableSources(model->hostSources(), *bindings);
}

// Finds the lane by the list's address. An instance added to a list that belongs to no lane is
// left as it is, and a null one is ignored.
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

// Uses the same layout function as GondraDsp::process, so editor and processor agree on which
// splits count. The sort matters because both callers take positions q - 1 and q + 1 as
// neighbours.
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

// Relaxes the active splits together in small steps. The rate starts at 0.02 and reaches 1 at pass
// 25, so crowded splits share the shift. With splits at 0.500 and 0.505, pass 0 moves the lower
// one 2 % of the way to 0.491, to 0.49982, and the upper one 2 % of the way to 0.51382, to about
// 0.50518. It ends with a pass that moves nothing or after maxSpacingPasses.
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

// Moves only the split that changed and leaves its neighbours where they are. An inactive split
// matches nothing in the loop and keeps its value.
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
        // The bounds cross when the neighbours are less than 0.028 apart. With neighbours at 0.500
        // and 0.510 they are 0.514 and 0.496, and a split at 0.500 goes to the middle, 0.505.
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

// True when the pitch source or the first MIDI source drives one of the splits. Both ends must
// belong to this model, because the indexes are compared with its own parameters.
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

// Runs on a change of the slot's source or target. Other pairings go back to 1, so the pitch
// scaling does not linger when a slot is pointed elsewhere.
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
    // Drops fields left from an earlier read, so that they cannot be applied to this state.
    older.clear();
    Controller::readStateBody(s, context);
}

bool GondraController::readsReferenceFirst(const StateStream& s) const
{
    return s.formatVersion <= 1 && s.mode <= StateBlob::hostStateMode;
}

void GondraController::readAfterMetaData(StateStream& s)
{
    older.read(s);
}

void GondraController::afterStateBody(const StateStream& s)
{
    older.applyNames(model->hostSources());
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
                // Keeps amount times multiplier at the saved scaling: 0.5 with a multiplier of
                // 1.308 becomes about 0.382, and 0.382 * 1.308 is 0.5 again.
                slot->amount.setRawValue(slot->amount.value / multiplier, userSource);
            }
        }
    }
    // Runs after the writes to the amounts above, so none of them follows the edited mark.
    older.applyEdited(*this, s);
    older.clear();
}

void GondraController::connectHostMacros(HostContext context)
{
    hostMacros = modular::coupleHostProxy<hostproxy::HostProxyEditorModel>(model->hostSources(), context, lifeToken);
}

} // namespace corvid::gondra
