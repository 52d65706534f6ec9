/*
 * Builds and checks one product's parameter order, then applies it to the editor and processing
 * models so that both use the same positions. The Builder collects entries, build() validates them
 * and turns host entries into positions, and the bind functions resolve each entry to a real
 * parameter or state and number it. ProductEditorModel keeps the lists that bind returns and
 * answers its parameter queries from them. They are empty until bindTable has run, so a product
 * must set up its own parameters first and call bindTable at the end of its constructor.
 */
#include "engine/core/model/ProductParameterTable.h"

#include "engine/core/model/DefaultsDspModel.h"
#include "engine/core/model/DspModel.h"
#include "engine/core/model/DspStateSettler.h"
#include "engine/core/model/EditorModelState.h"
#include "engine/core/model/GlobalsDspModel.h"
#include "engine/core/model/VersionTables.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>

namespace corvid {

namespace {

using Group = ParameterEntry::Group;

// Checks what can be known without a model. Own and child entries have no upper bound here,
// because the number of parameters is only known when a model is bound; resolve and the child
// lookups check it then. Child numbers start at 2 because 0 and 1 are the globals and the
// defaults.
bool inGroup(const ParameterEntry& e)
{
    switch (e.group) {
    case Group::none: return true;
    case Group::own: return e.index >= 0;
    case Group::defaults: return e.index >= 0 && e.index < DefaultsEditorModel::parameterCount;
    case Group::global: return e.index >= 0 && e.index < GlobalsEditorModel::globalParameterCount;
    case Group::child: return e.child >= 2 && e.index >= 0 && e.grandchild >= -1;
    }
    return false;
}

// Shared by both sides, with T being ParameterBase or DspParameterState. The child lookup gets the
// whole entry because it needs the child and grandchild numbers as well as the index. An own place
// inside the list may hold null, which leaves the position empty; one past its end throws.
template <typename T, typename Defaults, typename Globals, typename Children>
T* resolve(const ParameterEntry& e, const std::vector<T*>& own, const Defaults& defaults, const Globals& globals,
           const Children& children)
{
    switch (e.group) {
    case Group::none: return nullptr;
    case Group::own:
        if (static_cast<size_t>(e.index) >= own.size())
            throw std::invalid_argument("parameter table: missing own parameter " + std::to_string(e.index));
        return own[static_cast<size_t>(e.index)];
    case Group::defaults: return defaults(e.index);
    case Group::global: return globals(e.index);
    case Group::child: return children(e);
    }
    return nullptr;
}

// Parameter 3 of grandchild 1 in child 2 is reported as "missing parameter 3 of child 2.1". Being
// noreturn, it lets the lookups use the component or list straight after their check.
[[noreturn]] void missingChild(const ParameterEntry& e)
{
    throw std::invalid_argument("parameter table: missing parameter " + std::to_string(e.index) + " of child "
                                + std::to_string(e.child)
                                + (e.grandchild >= 0 ? "." + std::to_string(e.grandchild) : std::string()));
}

} // namespace

ProductParameterTable::Builder& ProductParameterTable::Builder::add(ParameterEntry entry)
{
    entries.push_back(entry);
    return *this;
}

// Slot 0 adds global parameters 6, 7 and 8, slot 1 adds 10, 11 and 12. The skipped 9 and 13 are
// the multipliers, which slotMultipliers adds, so a table can place them elsewhere in its order.
ProductParameterTable::Builder& ProductParameterTable::Builder::slotTriples()
{
    for (int32_t k = 0; k < GlobalsEditorModel::slotCount; ++k)
        for (int32_t m = 0; m < 3; ++m)
            global(SharedParameter::slotParameter(k, m));
    return *this;
}

ProductParameterTable::Builder& ProductParameterTable::Builder::slotMultipliers()
{
    for (int32_t k = 0; k < GlobalsEditorModel::slotCount; ++k)
        global(SharedParameter::slotParameter(k, 3));
    return *this;
}

// Adds 6 to 9 for slot 0, 10 to 13 for slot 1 and so on. Combining this with slotTriples or
// slotMultipliers lists entries twice, which build() rejects.
ProductParameterTable::Builder& ProductParameterTable::Builder::slots()
{
    for (int32_t k = 0; k < GlobalsEditorModel::slotCount; ++k)
        for (int32_t m = 0; m < 4; ++m)
            global(SharedParameter::slotParameter(k, m));
    return *this;
}

ProductParameterTable::Builder& ProductParameterTable::Builder::host(std::vector<ParameterEntry> list)
{
    hostEntries = std::move(list);
    return *this;
}

ProductParameterTable ProductParameterTable::Builder::build() const
{
    std::set<std::tuple<int, int32_t, int32_t, int32_t>> seen;
    int32_t ownEntries = 0;
    for (const ParameterEntry& e : entries) {
        if (!inGroup(e))
            throw std::invalid_argument("parameter table: entry outside its group");
        if (e.group == Group::none)
            continue;
        const bool child = e.group == Group::child;
        // The child fields count only for child entries; for other groups they are replaced by
        // fixed values, so entries that differ only in those unused fields still clash. Empty
        // positions were skipped above and may repeat.
        if (!seen.insert({static_cast<int>(e.group), child ? e.child : 0, child ? e.grandchild : -1, e.index}).second)
            throw std::invalid_argument("parameter table: entry listed twice");
        // The highest own index plus one, not the number of own entries: own parameters 0, 2 and 5
        // give 6. That is the size the own list needs at binding.
        if (e.group == Group::own)
            ownEntries = std::max(ownEntries, e.index + 1);
    }
    std::vector<int32_t> hostPositions;
    for (const ParameterEntry& h : hostEntries) {
        int32_t position = -1;
        // No early exit is needed, since the duplicate check above leaves at most one match. An
        // empty host entry never matches and therefore throws.
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i] == h && h.group != Group::none)
                position = static_cast<int32_t>(i);
        if (position < 0)
            throw std::invalid_argument("parameter table: host parameter not in the complete list");
        hostPositions.push_back(position);
    }
    return ProductParameterTable(productId, entries, std::move(hostPositions), ownEntries);
}

ProductParameterTable::ProductParameterTable(int32_t productId, std::vector<ParameterEntry> entries,
                                             std::vector<int32_t> hostPositions, int32_t ownEntries)
    : productId(productId), entries(std::move(entries)), hostPositions(std::move(hostPositions)),
      ownEntries(ownEntries)
{
    // `this->` matters: the plain name is the constructor's parameter, which has already been
    // moved from.
    ranges.resize(this->entries.size());
    // Version ranges are looked up by position, so inserting or reordering entries also changes
    // which ranges a parameter gets. Without a version table they keep their default.
    if (const ParameterVersionTable* versions = findParameterVersionTable(productId))
        for (size_t i = 0; i < ranges.size(); ++i)
            ranges[i] = SharedVersionRanges::share(versions->getRanges(static_cast<int32_t>(i)));
}

ParameterEntry ProductParameterTable::entry(int32_t position) const noexcept
{
    if (position < 0 || position >= size())
        return {};
    return entries[static_cast<size_t>(position)];
}

int32_t ProductParameterTable::hostPosition(int32_t h) const noexcept
{
    if (h < 0 || h >= getHostCount())
        return -1;
    return hostPositions[static_cast<size_t>(h)];
}

// Empty entries are refused because they can stand at several positions and so have no single
// answer.
int32_t ProductParameterTable::positionOf(ParameterEntry e) const noexcept
{
    if (e.group == Group::none)
        return -1;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i] == e)
            return static_cast<int32_t>(i);
    return -1;
}

ProductParameterTable::EditorLists ProductParameterTable::bind(const std::vector<ParameterBase*>& own,
                                                               DefaultsEditorModel& defaults,
                                                               GlobalsEditorModel& globals,
                                                               const std::vector<EditorModelComponent*>& children) const
{
    auto defaultsAt = [&](int32_t i) { return defaults.getParameter(i).get(); };
    auto globalAt = [&](int32_t g) { return globals.globalParameter(g); };
    auto childAt = [&](const ParameterEntry& e) -> ParameterBase* {
        // The vector starts at child 2, so child 3 is children[1]. With grandchild 1 and index 4,
        // the lookup goes on to that component's child 1 and takes its parameter 4. Only raw
        // pointers are kept from the temporary shared pointers, so the components must keep these
        // objects alive as long as the lists are used.
        const auto k = static_cast<size_t>(e.child - 2);
        EditorModelComponent* component = k < children.size() ? children[k] : nullptr;
        if (component && e.grandchild >= 0)
            component = e.grandchild < component->getChildCount() ? component->getChild(e.grandchild).get() : nullptr;
        if (!component || e.index >= component->getParameterCount())
            missingChild(e);
        return component->getParameter(e.index).get();
    };

    EditorLists lists;
    lists.complete.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        ParameterBase* p = resolve(entries[i], own, defaultsAt, globalAt, childAt);
        lists.complete.push_back(p);
        if (!p)
            continue;
        const auto position = static_cast<int32_t>(i);
        p->index = position;
        // The position is narrowed to 16 bits, so it stays unique only in tables of up to 65536
        // positions.
        p->targetId = {ModulationOwner::self, static_cast<uint16_t>(position)};
        p->versionRanges = ranges[i];
    }
    lists.host.reserve(hostPositions.size());
    for (size_t h = 0; h < hostPositions.size(); ++h) {
        // Used without a null test, so every host position must resolve to a parameter. A null own
        // parameter is acceptable only at positions outside the host list.
        ParameterBase* p = lists.complete[static_cast<size_t>(hostPositions[h])];
        p->hostIndex = static_cast<int32_t>(h);
        lists.host.push_back(p);
    }
    // Covers every global parameter, including those the table does not list, because global
    // indexes do not depend on table positions.
    for (int32_t g = 0; g < GlobalsEditorModel::parameterCount; ++g)
        globals.globalParameter(g)->globalIndex = g;
    // The slots' four each, in slot order, without finding each one by its global index.
    int32_t g = GlobalsEditorModel::parameterCount;
    // The order source, target, amount, multiplier must stay that of m in
    // SharedParameter::slotParameter, or global indexes and table entries would name different
    // parameters.
    for (ModulationEditorModel& slot : globals.slots) {
        slot.source.globalIndex = g++;
        slot.target.globalIndex = g++;
        slot.amount.globalIndex = g++;
        slot.multiplier.globalIndex = g++;
    }
    return lists;
}

void ProductParameterTable::bind(DspModel& model, const std::vector<DspParameterState*>& own,
                                 DefaultsDspModel& defaults, GlobalsDspModel& globals,
                                 const std::vector<std::vector<DspParameterState*>>& children) const
{
    bind(model, own, defaults, globals, [&](const ParameterEntry& e) -> DspParameterState* {
        const auto k = static_cast<size_t>(e.child - 2);
        // This form knows only direct children, so a nested entry is reported as missing; tables
        // with such entries need the childState overload.
        if (e.grandchild >= 0 || k >= children.size() || static_cast<size_t>(e.index) >= children[k].size())
            missingChild(e);
        return children[k][static_cast<size_t>(e.index)];
    });
}

void ProductParameterTable::bind(DspModel& model, const std::vector<DspParameterState*>& own,
                                 DefaultsDspModel& defaults, GlobalsDspModel& globals,
                                 const std::function<DspParameterState*(const ParameterEntry&)>& childState) const
{
    auto defaultsAt = [&](int32_t i) { return defaults.getState(i); };
    auto globalAt = [&](int32_t g) { return globals.getState(g); };
    auto childAt = [&](const ParameterEntry& e) { return childState(e); };

    // The flags are in place before the loop at the end sets the first values. All slots are
    // marked, whether or not the table lists them.
    for (auto& slot : globals.slots) {
        slot.source.affectsRouting = true;
        slot.target.affectsRouting = true;
    }
    // A new configuration version means the slots were rewritten wholesale.
    globals.modulationConfigurationVersion.affectsRouting = true;

    // Sized and cleared first, so positions without a state stay null and later entries keep their
    // place.
    model.parameters.assign(entries.size(), nullptr);
    for (size_t i = 0; i < entries.size(); ++i) {
        DspParameterState* s = resolve(entries[i], own, defaultsAt, globalAt, childAt);
        if (!s)
            continue;
        s->index = static_cast<int32_t>(i);
        model.parameters[i] = s;
    }
    // A second pass, because values are set through the model by index: by now every state has its
    // index and the list is full, so setting one value cannot meet a half-built list.
    DspStateSettler settler;
    for (DspParameterState* s : model.parameters)
        if (s)
            settler.settle(model, *s, s->raw, DspStateSettler::Way::value,
                           [&] { model.setParameterValue(s->index, s->raw); });
}

// The base class is constructed before the two sub-models, so it may store their addresses but
// must not use the objects yet. The table is held by reference and has to outlive the model.
ProductEditorModel::ProductEditorModel(const ProductParameterTable& table, const PluginDescriptor& descriptor,
                                       HostContext context)
    : EditorModel(&defaultsModel, &globalsModel, descriptor, context), table(table)
{
    // Points at the member itself, so it remains valid when bindTable later assigns new lists.
    fixedList = &lists.complete;
}

void ProductEditorModel::bindTable(std::vector<ParameterBase*> ownParameters,
                                   std::vector<EditorModelComponent*> childComponents)
{
    // Stored before binding, since the parameter and child accessors answer from these members.
    own = std::move(ownParameters);
    children = std::move(childComponents);
    lists = table.bind(own, defaultsModel, globalsModel, children);
    // Every change of a global parameter goes on to the hosted modules.
    parameterEvents.valueChanged.connect([this](ParameterBase& p, ParameterRawData, ParameterRawData) {
        // The address comparison makes sure the parameter is this model's own global, not merely
        // one that carries a matching index.
        if (p.globalIndex >= 0 && globalsModel.globalParameter(p.globalIndex) == &p)
            onGlobalParameterChanged(p.globalIndex);
    });
    globalsModel.setName(L"");
    defaultsModel.setName(L"");
    // Child components must not be null here, although bind itself accepts a null child that no
    // entry refers to.
    for (EditorModelComponent* c : children)
        c->setName(L"");
    // Comes last, once getChild and getParameter can answer for the complete tree.
    attach(this, nullptr);
}

std::shared_ptr<ParameterBase> ProductEditorModel::entry(const std::vector<ParameterBase*>& list, int i)
{
    return i >= 0 && i < static_cast<int>(list.size()) ? share(list[static_cast<size_t>(i)]) : nullptr;
}

std::shared_ptr<ParameterBase> ProductEditorModel::getParameter(int i) { return entry(own, i); }

std::shared_ptr<EditorModelComponent> ProductEditorModel::getChild(int i)
{
    if (i == 0)
        return share<EditorModelComponent>(&globalsModel);
    if (i == 1)
        return share<EditorModelComponent>(&defaultsModel);
    // Undoes the offset of the two shared sub-models: child 2 is children[0].
    if (i >= 2 && i - 2 < static_cast<int>(children.size()))
        return share<EditorModelComponent>(children[static_cast<size_t>(i - 2)]);
    return {};
}

std::shared_ptr<ParameterBase> ProductEditorModel::getHostParameter(int i) { return entry(lists.host, i); }

std::shared_ptr<ParameterBase> ProductEditorModel::getAnyParameter(int i) { return entry(lists.complete, i); }

std::shared_ptr<ParameterBase> ProductEditorModel::getGlobalParameter(int i)
{
    return share(globalsModel.globalParameter(i));
}

void ProductEditorModel::addSidechainSelector(std::vector<ParameterVersionRange> ranges)
{
    addSidechainSelector(std::move(ranges), L"Sidechain", {InputConfigEntry{L"Off", -1, -1, true}}, 2);
}

void ProductEditorModel::addSidechainSelector(std::vector<ParameterVersionRange> ranges, const std::wstring& name,
                                              const std::vector<InputConfigEntry>& ownChoices, int32_t saveScope)
{
    // Calling this again destroys the earlier selector and builds a new one in its place, so
    // pointers to the old one must not be kept across calls.
    sidechainSelector.emplace();
    sidechainSelector->setup(name, ownChoices, saveScope);
    sidechainSelector->setVersionRanges(std::move(ranges));
}

std::shared_ptr<SidechainSelector> ProductEditorModel::getSidechainSelector(int i)
{
    // There is at most one selector, so index 0 is the only valid one, and only after
    // addSidechainSelector has run.
    return i == 0 && sidechainSelector ? share(&*sidechainSelector) : nullptr;
}

void ProductEditorModel::readState(StateStream& s, int context) { readEditorModelState(*this, s, context); }

void ProductEditorModel::writeState(StateStream& s) { writeEditorModelState(*this, s); }

} // namespace corvid
