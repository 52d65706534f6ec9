// The EditorModel operations that create, find, list and remove modulation assignments.
// The assignments live in the 100 slots of the globals; the active ones always fill the
// lowest slots without gaps.
#include "engine/core/model/EditorModel.h"
#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/core/model/ModulationEditorModel.h"
#include "engine/core/model/ModulationSourceInfo.h"
#include "engine/core/model/TipletInstance.h"

#include <algorithm>
#include <set>

namespace corvid {

namespace {

constexpr int32_t user = ParameterSource::user;
constexpr ModulationSourceId noSource{};
constexpr ModulationTargetId noTarget{};

// Own sources with the top index bit set, and sources of hosted modules.
constexpr int32_t highOwnSourceMaxTargets = 9;
// Equal to the slot count, so it never refuses a source: addModulation has already returned when
// 100 assignments are active.
constexpr int32_t foreignSourceMaxTargets = 100;

// "Active modulations" as a usable slot count. It comes from saved state and has no mapper,
// so a corrupt blob could hold any number: never walk past the slots.
int activeCount(const GlobalsEditorModel& globals)
{
    // A stored −3 counts as 0 and a stored 5000 as 100.
    return std::clamp<int32_t>(globals.activeModulations.value, 0, GlobalsEditorModel::slotCount);
}

} // namespace

// Returns the slot that already joins this pair, or fills the first free one. The result is empty
// when the table is full, the maxed-out flag is set or the source has reached its limit; the first
// two are tested before the search, so they also apply to a pair that exists.
std::shared_ptr<ModulationEditorModel> EditorModel::addModulation(ModulationSourceId source, ModulationTargetId target)
{
    if (!globals)
        return {};
    GlobalsEditorModel& g = *globals;
    if (g.activeModulations.value > GlobalsEditorModel::slotCount - 1 || g.sourceMaxedOut.value != 0)
        return {};
    const int n = activeCount(g);

    // The limit depends on the source: an own source below 0x8000 takes the one from its info, or
    // the default where the model has no info for that index.
    int32_t maxTargets = foreignSourceMaxTargets;
    if (source.owner == ModulationOwner::self) {
        if (source.index >= 0x8000) {
            maxTargets = highOwnSourceMaxTargets;
        } else {
            maxTargets = ModulationSourceInfo::defaultMaxTargets;
            if (source.index < getModulationSourceCount())
                if (const auto info = getModulationSource(source.index))
                    maxTargets = info->getMaxTargets();
        }
    }

    int count = 0;
    for (int i = 0; i < n; ++i) {
        ModulationEditorModel& slot = g.slots[static_cast<size_t>(i)];
        if (!(slot.source.value == source))
            continue;
        // Tested before the count, so a source at its limit can still get back an assignment it
        // has. With a limit of 9, a ninth match with the wanted target is returned, while one with
        // another target ends the search empty.
        if (slot.target.value == target)
            return g.share(&slot);
        if (++count >= maxTargets)
            return {};
    }

    AtomicBlock block(*this);
    // The active slots are 0 to n − 1, so slot n is the first free one. Its amount is reset
    // because removal clears only source and target and leaves the old amount behind.
    ModulationEditorModel& slot = g.slots[static_cast<size_t>(n)];
    slot.amount.setRawValue(0.0f, user);
    slot.source.setRawValue(source, user);
    slot.target.setRawValue(target, user);
    g.activeModulations.setRawValue(n + 1, user);
    bumpModulationConfigurationVersion();
    return g.share(&slot);
}

std::shared_ptr<ModulationEditorModel> EditorModel::findModulation(ModulationSourceId source, ModulationTargetId target)
{
    if (!globals)
        return {};
    const int n = activeCount(*globals);
    for (int i = 0; i < n; ++i) {
        ModulationEditorModel& slot = globals->slots[static_cast<size_t>(i)];
        if (slot.source.value == source && slot.target.value == target)
            return globals->share(&slot);
    }
    return {};
}

// Visits only the active slots, in ascending order, so the result keeps slot order; it is empty
// when there are no globals or nothing matches.
template <typename Match>
std::vector<std::shared_ptr<ModulationEditorModel>> EditorModel::activeModulationsWhere(Match&& match)
{
    std::vector<std::shared_ptr<ModulationEditorModel>> found;
    if (!globals)
        return found;
    const int n = activeCount(*globals);
    for (int i = 0; i < n; ++i) {
        ModulationEditorModel& slot = globals->slots[static_cast<size_t>(i)];
        if (match(slot))
            found.push_back(globals->share(&slot));
    }
    return found;
}

std::vector<std::shared_ptr<ModulationEditorModel>> EditorModel::getModulationsFromSource(ModulationSourceId source)
{
    return activeModulationsWhere([&](const ModulationEditorModel& slot) { return slot.source.value == source; });
}

std::vector<std::shared_ptr<ModulationEditorModel>> EditorModel::getModulationsToTarget(ModulationTargetId target)
{
    return activeModulationsWhere([&](const ModulationEditorModel& slot) { return slot.target.value == target; });
}

std::vector<std::shared_ptr<ModulationEditorModel>> EditorModel::getModulationsToInstance(const TipletInstance& instance)
{
    const uint16_t id = instance.instanceId();
    // Compares the owner alone, so every target within the instance matches, whatever its index.
    return activeModulationsWhere([&](const ModulationEditorModel& slot) { return slot.target.value.owner == id; });
}

void EditorModel::removeModulation(std::shared_ptr<ModulationEditorModel> modulation)
{
    removeModulations({std::move(modulation)});
}

void EditorModel::removeModulations(std::vector<std::shared_ptr<ModulationEditorModel>> modulations)
{
    if (!globals)
        return;
    GlobalsEditorModel& g = *globals;
    // The set drops duplicates and keeps the slots sorted, which the top-down removal below relies
    // on.
    std::set<int> doomed;
    for (const auto& modulation : modulations) {
        if (!modulation)
            continue;
        // getSlot gives null for an index out of range, which cannot equal the non-null pointer,
        // so such an entry is skipped.
        const int slot = modulation->getIndex();
        // Only this model's own slots: a slot of another model must not remove ours.
        if (g.getSlot(slot) == modulation.get())
            doomed.insert(slot);
    }
    if (doomed.empty())
        return;

    // Assignments that modulate a doomed one go with it; one ascending pass follows chains
    // towards higher slots.
    const int n = activeCount(g);
    // With slot 2 doomed, slot 5 targeting slot 2 and slot 7 targeting slot 5, the pass adds 5 and
    // then 7.
    for (int i = 0; i < n; ++i) {
        const ModulationTargetId target = g.slots[static_cast<size_t>(i)].target.value;
        if (target.owner == ModulationOwner::slot && doomed.contains(target.index))
            doomed.insert(i);
    }

    // Top down, so the last active slot that removal moves down is never itself doomed.
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it)
        removeModulationAt(*it);
}

// Frees slot k and closes the gap with the last active assignment, so the order of assignments can
// change. It does not look for assignments that target slot k; removeModulations gathers those
// before it calls this.
void EditorModel::removeModulationAt(int k)
{
    if (!globals)
        return;
    GlobalsEditorModel& g = *globals;
    const int n = activeCount(g);
    // Inactive slots that reach this point are ignored, so the count drops only for a real
    // removal.
    if (k < 0 || k >= n)
        return;

    ModulationEditorModel& slot = g.slots[static_cast<size_t>(k)];
    slot.source.setRawValue(noSource, user);
    slot.target.setRawValue(noTarget, user);

    const int last = n - 1;
    if (n > 1 && k < last) {
        ModulationEditorModel& moved = g.slots[static_cast<size_t>(last)];
        // Copied out first, because the source and target of the old slot are cleared before the
        // new slot is written.
        const ModulationSourceId source = moved.source.value;
        const ModulationTargetId target = moved.target.value;
        const float amount = moved.amount.value;
        moved.source.setRawValue(noSource, user);
        moved.target.setRawValue(noTarget, user);
        slot.amount.setRawValue(amount, user);
        slot.source.setRawValue(source, user);
        slot.target.setRawValue(target, user);

        // Assignments that modulate the moved one address it by slot number and must follow it.
        // With n = 5 and k = 1, slot 4 moves to slot 1, and each active target {slot, 4} becomes
        // {slot, 1}.
        const ModulationTargetId oldAddress{ModulationOwner::slot, static_cast<uint16_t>(last)};
        const ModulationTargetId newAddress{ModulationOwner::slot, static_cast<uint16_t>(k)};
        for (int i = 0; i < n; ++i) {
            auto& t = g.slots[static_cast<size_t>(i)].target;
            if (t.value == oldAddress)
                t.setRawValue(newAddress, user);
        }
    }

    // Written after the move, so the count shrinks once the vacated last slot is cleared. Removing
    // the only assignment moves nothing and stores 0.
    g.activeModulations.setRawValue(last, user);
    bumpModulationConfigurationVersion();
}

} // namespace corvid
