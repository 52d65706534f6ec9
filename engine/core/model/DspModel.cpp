/*
 * Stores parameter values on the processing side and adds modulation offsets to them. A new value
 * goes through setParameterValue; if it affects routing, it only raises a flag, and the next
 * applyModulationRoutes rebuilds the route list before using it. The list is sorted by target and
 * ended by an empty target, so routes to one target form a group that is summed and written once.
 * The valuesWritten counter ties both paths together: a pass can be skipped only if nothing was
 * written since the last one.
 */
#include "engine/core/model/DspModel.h"

#include "engine/core/ProcessContext.h"
#include "engine/core/model/GlobalsDspModel.h"
#include "engine/core/model/TipletInstance.h"
#include "engine/core/model/TipletList.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <stdexcept>

namespace corvid {

namespace {

// Within 0..1; NaN (a broken source value) gives 0 rather than reaching the processor.
float clampUnit(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

// Owner in the upper 16 bits, index in the lower: owner 2, index 5 gives 0x20005. Sorting by this
// key puts routes to the same target next to each other.
uint32_t targetKey(const ModulationTargetId& t)
{
    return (static_cast<uint32_t>(t.owner) << 16) | t.index;
}

// The source's value at sample time now − lag, interpolated between the two entries around it.
// A time before the oldest real entry gives that entry's value: no arithmetic ever touches
// the reset's placeholder times.
float historyValue(const ModulationHistory& h, int64_t lag)
{
    constexpr int size = ModulationHistory::size;
    // The remainder of a negative number is negative in C++, so size is added and the remainder
    // taken again: with a size of 8, -1 becomes 7.
    const int latest = ((h.latest % size) + size) % size;
    // Held at the lowest int64_t where the subtraction would pass it, because signed overflow is
    // undefined.
    const int64_t when = lag > 0 && h.now < std::numeric_limits<int64_t>::min() + lag ? std::numeric_limits<int64_t>::min()
                                                                                      : h.now - lag;
    const auto real = [&](int e) { return h.entries[static_cast<size_t>(e)].time != ModulationHistory::beforeTime; };
    int i = -1;
    int oldest = latest;
    // Walks from the newest entry back and stops at the first placeholder. Afterwards i is the
    // newest entry strictly older than the wanted time, or -1, and oldest is the last real entry
    // passed.
    for (int k = 0; k < size; ++k) {
        const int e = (latest - k + size) % size;
        if (!real(e))
            break;
        oldest = e;
        if (h.entries[static_cast<size_t>(e)].time < when) {
            i = e;
            break;
        }
    }
    if (i < 0) {
        // Nothing older: before the oldest entry its value holds; at its time the rule below.
        if (oldest == latest || when < h.entries[static_cast<size_t>(oldest)].time)
            return h.entries[static_cast<size_t>(oldest)].value;
        i = oldest;
    }
    // Past the newest entry there is nothing to interpolate towards.
    if (i == latest)
        return h.entries[static_cast<size_t>(latest)].value;
    const int j = (i + 1) % size;
    const ModulationHistory::Entry& a = h.entries[static_cast<size_t>(i)];
    const ModulationHistory::Entry& b = h.entries[static_cast<size_t>(j)];
    // Both are real and a is older than `when`, b not: the differences are in range.
    const double span = static_cast<double>(b.time) - static_cast<double>(a.time);
    // For entries 0.2 at time 100 and 0.6 at time 164, a wanted time of 116 gives t = 16/64 = 0.25
    // and the value 0.3. Two entries with the same time would divide by zero, so the newer value
    // is taken.
    const double t = span >= 1.0 ? (static_cast<double>(when) - static_cast<double>(a.time)) / span : 1.0;
    return a.value + static_cast<float>(t) * (b.value - a.value);
}

// Replaces the offset rather than adding to the last one, and leaves base alone, so repeated calls
// do not build up. Only the result is clamped: base 0.8 with offset 0.5 gives normalised 1.0,
// while the stored offset stays 0.5. The counter goes up even if the value is the same.
void setModulation(DspParameterState& state, float offset, float displayOffset, uint32_t& valuesWritten)
{
    ++valuesWritten;
    state.modulationOffset = offset;
    state.modulationDisplayOffset = displayOffset;
    state.normalised = clampUnit(state.base + offset);
    if (state.mapper && !state.normalisedOnly)
        state.mapper->normalisedToRaw(state.normalised, &state.raw);
}

} // namespace

DspModel::DspModel()
{
    // setExternallyModulated refuses entries past this limit, so its push_back never reallocates.
    externallyModulated.reserve(externalModulationLimit);
    // Every external route and every slot may name a parameter of its own: the list never grows
    // past this, so rebuilding the routing on the audio thread never allocates.
    modulatedParameters.reserve(externalModulationLimit + modulationSlotCount);
}

DspModel::~DspModel() = default;

void DspModel::setSampleRate(float) {}

// Defaults for a model without such items: the counts are 0, so a loop bounded by them, as in
// findTipletInstance, never reaches a getter that throws. A model that overrides a getter must
// override its count too.
SlaveTipletList& DspModel::getTipletList(int) { throw std::out_of_range(""); }
int DspModel::getTipletListCount() { return 0; }
std::shared_ptr<TipletInstance> DspModel::findTipletInstance(uint16_t id)
{
    // A linear search through every list that skips empty places. The result is a shared pointer,
    // so a route that stores it keeps the instance alive until releaseRouting; no match gives
    // null.
    const int lists = getTipletListCount();
    for (int i = 0; i < lists; ++i) {
        const SlaveTipletList& list = getTipletList(i);
        for (int k = 0; k < list.size(); ++k)
            if (TipletInstance* instance = list.get(k); instance && instance->instanceId() == id)
                return list.at(k);
    }
    return nullptr;
}
SampleData& DspModel::getSampleSlot(int) { throw std::out_of_range(""); }
int DspModel::getSampleSlotCount() { return 0; }
DspObjectSlot& DspModel::getObjectSlot(int) { throw std::out_of_range(""); }
int DspModel::getObjectSlotCount() { return 0; }
SidechainSelection& DspModel::getSidechainSelection(int) { throw std::out_of_range(""); }
int DspModel::getSidechainSelectionCount() { return 0; }

DspParameterState* DspModel::stateAt(int index) const noexcept
{
    if (index < 0 || static_cast<size_t>(index) >= parameters.size())
        return nullptr;
    return parameters[static_cast<size_t>(index)];
}

DspParameterState* DspModel::slotAmount(int slot) noexcept
{
    if (slot < 0 || slot >= modulationSlotCount)
        return nullptr;
    return &getGlobals().slots[static_cast<size_t>(slot)].amount;
}

void DspModel::listOutput(DspParameterState& output) noexcept
{
    // The flag keeps an output from being listed twice. A full list drops the request before the
    // flag is set, so a later call can try again, and push_back never has to allocate.
    if (output.outputQueued || outputChanges.size() >= outputChanges.capacity())
        return;
    output.outputQueued = true;
    outputChanges.push_back(output.index);
}

void DspModel::setParameterValue(int index, ParameterRawData value) noexcept
{
    DspParameterState* s = stateAt(index);
    if (!s)
        return;
    // Makes the count differ from outsidePassWritten, so the next applyModulationRoutes cannot
    // skip its pass.
    ++valuesWritten;
    // A modulated parameter keeps its own value in base and baseRaw, while normalised and raw
    // include the offset already in force. With offset 0.25, a new value of 0.5 gives base 0.5 and
    // normalised 0.75 at once, without waiting for the next pass.
    if (s->modulated && s->mapper) {
        const float v = s->mapper->rawToNormalised(value);
        s->base = v;
        s->normalised = clampUnit(s->modulationOffset + v);
        if (!s->normalisedOnly) {
            s->mapper->normalisedToRaw(s->normalised, &s->raw);
            s->mapper->normalisedToRaw(v, &s->baseRaw);
        }
    } else {
        if (!s->normalisedOnly)
            s->raw = value;
        // Without modulation, the normalised value is worked out only for states that use it.
        if (s->mapper && (s->normalisedOnly || s->ramped))
            s->normalised = s->mapper->rawToNormalised(value);
    }
    if (s->affectsRouting)
        routingChanged = true;
}

void DspModel::setExternallyModulated(int parameter) noexcept
{
    // Requests past the limit are ignored. Duplicates are accepted here and dropped when the
    // routes are rebuilt.
    if (externallyModulated.size() >= static_cast<size_t>(externalModulationLimit))
        return;
    externallyModulated.push_back(parameter);
    routingChanged = true;
}

void DspModel::clearExternallyModulated() noexcept
{
    externallyModulated.clear();
    routingChanged = true;
}

void DspModel::listModulated(int parameter) noexcept
{
    if (!stateAt(parameter))
        return;
    // Several routes may share a target, but it is listed once.
    if (std::find(modulatedParameters.begin(), modulatedParameters.end(), parameter) != modulatedParameters.end())
        return;
    if (modulatedParameters.size() < modulatedParameters.capacity())
        modulatedParameters.push_back(parameter);
}

void DspModel::releaseRouting() noexcept
{
    // Sets the offsets of all current targets back to zero, since a target that loses its route
    // would otherwise keep its last offset for good. It reads the old list up to the empty target,
    // so it has to run before new routes are written.
    for (ModulationRoute& route : routing) {
        const ModulationTargetId t = route.target;
        if (t.owner == RouteOwner::empty)
            break;
        DspParameterState* s = nullptr;
        if (t.owner == RouteOwner::instance)
            s = stateAt(t.index);
        else if (t.owner == RouteOwner::slot)
            s = slotAmount(t.index);
        else if (route.instance)
            route.instance->setModulationOffsets(t.index, 0.0f, 0.0f);
        if (s)
            setModulation(*s, 0.0f, 0.0f, valuesWritten);
        route.instance.reset();
    }
}

void DspModel::updateModulations(ProcessContext&) noexcept
{
    if (!routingChanged)
        return;
    routingChanged = false;
    if (parameters.empty())
        return;

    modulatedParameters.clear();
    releaseRouting();

    // Parameters that already have a route from outside the instance (at most one each).
    std::array<int32_t, routingCapacity> routed;
    int routedCount = 0;
    const auto isRouted = [&](int p) { return std::find(routed.begin(), routed.begin() + routedCount, p) != routed.begin() + routedCount; };
    // Only a state that keeps its base can take an offset; anything else (a stale or
    // corrupt assignment) would overwrite the parameter's own value every sub-block.
    const auto takesModulation = [&](int p) {
        // Also rejects an index outside the parameter list, for which stateAt gives null.
        const DspParameterState* s = stateAt(p);
        return s && s->modulated;
    };

    int n = 0;
    for (const int32_t p : externallyModulated) {
        if (!takesModulation(p) || isRouted(p))
            continue;
        listModulated(p);
        ModulationRoute& route = routing[static_cast<size_t>(n++)];
        route.source = {RouteOwner::outside, 0};
        route.target = {RouteOwner::instance, static_cast<uint16_t>(p)};
        route.slot = -1;
        routed[static_cast<size_t>(routedCount++)] = p;
    }

    GlobalsDspModel& globals = getGlobals();
    // Stops one short of the capacity to leave room for the empty target that ends the list.
    for (int k = 0; k < modulationSlotCount && n < routingCapacity - 1; ++k) {
        const ModulationSlotDspModel& slot = globals.slots[static_cast<size_t>(k)];
        const auto s = fromRawData<ModulationSourceId>(slot.source.raw);
        const auto t = fromRawData<ModulationTargetId>(slot.target.raw);
        if (s.owner == RouteOwner::empty || t.owner == RouteOwner::empty || s.index >= 0x8000 || t.index >= 0x8000)
            continue;
        // At least one end must be in this instance; a route between two others is not handled
        // here.
        if (s.owner != RouteOwner::instance && t.owner != RouteOwner::instance)
            continue;
        if (t.owner == RouteOwner::instance && !takesModulation(t.index))
            continue;
        if (t.owner == RouteOwner::slot && !slotAmount(t.index))
            continue;
        // The target is a parameter of this instance here, as the check above ensures. It takes
        // one outside route at most, while routes from this instance's own sources may share a
        // target and add up.
        if (s.owner != RouteOwner::instance) {
            if (isRouted(t.index))
                continue;
            routed[static_cast<size_t>(routedCount++)] = t.index;
        }
        ModulationRoute& route = routing[static_cast<size_t>(n++)];
        route.source = s;
        route.target = t;
        route.slot = k;
        if (t.owner == RouteOwner::instance)
            listModulated(t.index);
        else if (t.owner == RouteOwner::slot)
            listModulated(slotAmount(t.index)->index);
        else
            route.instance = findTipletInstance(t.owner);
    }

    // routedCount counts just the routes with a source outside this instance, so equality means
    // there are no others; an empty list qualifies too.
    onlyOutsideRoutes = n == routedCount;
    outsidePassDone = false;
    std::sort(routing.begin(), routing.begin() + n,
              [](const ModulationRoute& a, const ModulationRoute& b) { return targetKey(a.target) < targetKey(b.target); });
    // Every walk over the routes stops at this entry, and older entries may still lie behind it.
    routing[static_cast<size_t>(n)].target = {};
    ++routingGeneration;
}

void DspModel::applyModulationRoutes(ProcessContext& context, const ModulationHistory* histories) noexcept
{
    if (routingChanged)
        updateModulations(context);
    // A hosted module whose host's modulation holds still, the usual sub-block: the pass
    // would write back what the states hold.
    if (outsidePassDone && valuesWritten == outsidePassWritten && externalOffsetsHeld(context))
        return;
    const ModulationRoute* const limit = routing.data() + routingCapacity;
    const ModulationRoute* first = routing.data();
    while (first < limit && first->target.owner != RouteOwner::empty) {
        // Extends the group while the target stays the same: targets A, A, B make one group of two
        // and one of one.
        const ModulationRoute* end = first + 1;
        while (end < limit && end->target == first->target)
            ++end;
        applyModulationGroup(context, histories, first, end);
        first = end;
    }
    // Sources inside the instance change through their histories without any write being counted,
    // so only a list of outside routes may be skipped. The count is taken after the pass because
    // the pass itself raises it.
    outsidePassDone = onlyOutsideRoutes;
    outsidePassWritten = valuesWritten;
}

bool DspModel::externalOffsetsHeld(const ProcessContext& context) const noexcept
{
    // Each route is a group of its own here, its target an own parameter; the sums start
    // from 0 as applyModulationGroup's do (so −0 counts as the +0 it becomes).
    for (const ModulationRoute& route : routing) {
        if (route.target.owner == RouteOwner::empty)
            return true;
        const DspParameterState* s = stateAt(route.target.index);
        if (!s)
            continue;
        const float f = 0.0f + (context.hostData1 ? context.hostData1[route.target.index] : 0.0f);
        const float g = 0.0f + (context.hostData2 ? context.hostData2[route.target.index] : 0.0f);
        // Compares bits because a NaN never equals itself as a float and would force a new pass
        // each time.
        if (std::bit_cast<uint32_t>(f) != std::bit_cast<uint32_t>(s->modulationOffset)
            || std::bit_cast<uint32_t>(g) != std::bit_cast<uint32_t>(s->modulationDisplayOffset))
            return false;
    }
    return true;
}

void DspModel::applyModulationGroup(ProcessContext& context, const ModulationHistory* histories,
                                    const ModulationRoute* first, const ModulationRoute* end) noexcept
{
    if (!first || first >= end)
        return;
    const ModulationTargetId t = first->target;
    DspParameterState* target = nullptr;
    TipletInstance* instance = nullptr;
    int64_t lag = 0;
    // The lag makes the source be read as many samples back as the target's processing is behind.
    // A slot's amount has none.
    if (t.owner == RouteOwner::instance) {
        target = stateAt(t.index);
        if (!target)
            return;
        if (target->delay)
            lag = *target->delay;
    } else if (t.owner == RouteOwner::slot) {
        target = slotAmount(t.index);
        if (!target)
            return;
    } else {
        // A hosted module's parameters lag by the latency that precedes it in its chain.
        instance = first->instance.get();
        if (instance)
            lag = instance->latencyOffset();
    }

    GlobalsDspModel& globals = getGlobals();
    float f = 0.0f;
    float g = 0.0f;
    for (const ModulationRoute* route = first; route != end; ++route) {
        // Host offsets come ready to use, indexed by the target parameter, with no slot amount
        // applied: the first array changes the sound value, the second only the display offset.
        if (route->source.owner != RouteOwner::instance) {
            if (context.hostData1)
                f += context.hostData1[t.index];
            if (context.hostData2)
                g += context.hostData2[t.index];
            continue;
        }
        if (!histories || route->slot < 0 || route->slot >= modulationSlotCount)
            continue;
        const ModulationHistory& h = histories[route->source.index];
        const float v = historyValue(h, lag);
        const ModulationSlotDspModel& own = globals.slots[static_cast<size_t>(route->slot)];
        const float amount = fromRawData<float>(own.amount.raw);
        if (t.owner == RouteOwner::slot) {
            // Here the source scales how far the amount lies from its centre, 0.5. With base 0.9
            // and an own amount of 1, a source at 1 gives offset 0 and leaves 0.9, while a source
            // at 0 gives -0.4 and so 0.5. The result is assigned, not added.
            f = g = (target->base - 0.5f) * (v - 1.0f) * amount;
        } else {
            // The value uses the source at the lagged time, the display its newest entry. With
            // amount 0.5, multiplier 2, a lagged 0.3 and a newest 0.4, f grows by 0.3 and g by
            // 0.4.
            const float gain = amount * fromRawData<float>(own.multiplier.raw);
            const int latest = ((h.latest % ModulationHistory::size) + ModulationHistory::size) % ModulationHistory::size;
            f += gain * v;
            g += gain * h.entries[static_cast<size_t>(latest)].value;
        }
    }

    // One write per group, after all its routes are summed; writing inside the loop would leave
    // only the last route's share, as setModulation replaces the offset.
    if (target)
        setModulation(*target, f, g, valuesWritten);
    else if (instance)
        instance->setModulationOffsets(t.index, f, g);
}

} // namespace corvid
