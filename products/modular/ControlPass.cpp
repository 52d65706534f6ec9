/*
 * Carries modulation from its sources to its targets, one sub-block at a time. begin comes first:
 * it takes in routing changes and sorts the routes into groups by target, which also tells which
 * sources are read. evaluateSources then appends the sources' values to the rings and decides
 * whether the sub-block is quiet, and the two apply methods hand the groups to the DspModel with
 * the histories they need. applyOtherGroups relies on the quiet decision of the same sub-block to
 * pass over groups whose offsets would come out the same. With a proxy model, begin also passes
 * the outer host's modulation of the proxy macros on to the own macros.
 */
#include "products/modular/ControlPass.h"

#include "engine/core/model/GlobalsDspModel.h"
#include "engine/core/model/TipletInstance.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace corvid::modular {

ControlPass::ControlPass(DspModel& own, DspModel* proxy, const ControlLayout& layout)
    : own(own), globals(own.getGlobals()), proxy(proxy), layout(layout)
{
    // A missing state reads as 0.
    static const uint32_t zero = 0;
    const auto hold = [&](int32_t source, const DspParameterState* state) {
        if (source < 0)
            return;
        heldRaw[static_cast<size_t>(heldCount)] = state ? &state->raw : &zero;
        heldSources[static_cast<size_t>(heldCount++)] = source;
        heldHighest = std::max(heldHighest, source);
        // Bit 31 is shared by all sources from 31 up in routedSources, so only lower ids get a
        // held bit: source 5 sets 0x20, source 40 sets nothing.
        if (source < 31)
            heldMask |= 1u << source;
    };
    for (int k = 0; k < layout.macroCount; ++k)
        hold(layout.firstMacro + k, layout.macros[static_cast<size_t>(k)]);
    hold(layout.modWheelSource, layout.modWheel);
    hold(layout.pitchWheelSource, layout.pitchWheel);
    for (int k = 0; k < layout.learnableCount; ++k)
        hold(layout.firstLearnable + k, layout.learnable[static_cast<size_t>(k)]);
    if (proxy) {
        // Made here: the audio thread only writes the linked macros' entries.
        externalOffsets.assign(own.parameters.size(), 0.0f);
        externalDisplayOffsets.assign(own.parameters.size(), 0.0f);
    }
}

// Returns the context the own model was updated with. With a proxy that is linkedContext, a member
// that the next begin overwrites, whose host pointers lead to this object's buffers.
ProcessContext& ControlPass::begin(ProcessContext& context) noexcept
{
    proxyChanged = false;
    ProcessContext* used = &context;
    if (proxy) {
        proxy->updateModulations(context);
        // Compared after the update, so a generation that moves during it is seen in the same
        // call, before the links are used below.
        if (proxy->routingGeneration != proxyGeneration) {
            proxyGeneration = proxy->routingGeneration;
            proxyChanged = true;
            linkMacros();
        }
        // The outer host's modulation of proxy macro k drives own macro k.
        linkedContext = context;
        const int ownCount = static_cast<int>(externalOffsets.size());
        for (int k = 0; k < layout.macroCount; ++k) {
            if (!linked[static_cast<size_t>(k)])
                continue;
            const int32_t from = layout.proxyMacros[static_cast<size_t>(k)];
            const int32_t to = layout.macros[static_cast<size_t>(k)]->index;
            if (to < 0 || to >= ownCount)
                continue;
            // The value moves from the proxy's numbering to the own one: with the proxy macro at
            // index 3 and the own macro at 40, hostData1[3] lands in externalOffsets[40]. No host
            // array or a negative proxy index writes 0, so an earlier offset does not linger.
            externalOffsets[static_cast<size_t>(to)] = context.hostData1 && from >= 0 ? context.hostData1[from] : 0.0f;
            externalDisplayOffsets[static_cast<size_t>(to)] =
                context.hostData2 && from >= 0 ? context.hostData2[from] : 0.0f;
        }
        // Needed on every call, since copying the context above put the host's own pointers back.
        linkedContext.hostData1 = externalOffsets.data();
        linkedContext.hostData2 = externalDisplayOffsets.data();
        used = &linkedContext;
    }
    this->own.updateModulations(*used);
    // A proxy change forces a rebuild even when the own generation stands still, because
    // linkMacros has then changed the external marks.
    if (proxyChanged || this->own.routingGeneration != ownGeneration)
        rebuildGroups();
    return *used;
}

// A macro counts as linked when at least one proxy route targets its proxy parameter. The marks
// are cleared before they are set again, so a macro whose last route went away loses its mark.
void ControlPass::linkMacros() noexcept
{
    linked.fill(false);
    for (const ModulationRoute& route : proxy->routing) {
        // The first empty target ends the list; entries after it are not looked at.
        if (route.target.owner == RouteOwner::empty)
            break;
        if (route.target.owner != RouteOwner::instance)
            continue;
        for (int k = 0; k < layout.macroCount; ++k)
            if (route.target.index == layout.proxyMacros[static_cast<size_t>(k)])
                linked[static_cast<size_t>(k)] = true;
    }
    own.clearExternallyModulated();
    for (int k = 0; k < layout.macroCount; ++k)
        if (linked[static_cast<size_t>(k)])
            own.setExternallyModulated(layout.macros[static_cast<size_t>(k)]->index);
}

// Cuts the routing into runs of neighbours with one target: targets A, A, B, empty give the groups
// [0, 2) and [2, 3). Routes to one target have to be adjacent, or it gets several groups. The
// groups point into own.routing, so they hold only for the generation they were built from.
void ControlPass::rebuildGroups() noexcept
{
    ownGeneration = own.routingGeneration;
    const auto isMacro = [&](const ModulationTargetId& t) {
        if (t.owner != RouteOwner::instance)
            return false;
        for (int k = 0; k < layout.macroCount; ++k)
            if (layout.macros[static_cast<size_t>(k)]->index == t.index)
                return true;
        return false;
    };
    bool pitchRouted = false;
    routedSources = 0;
    int n = 0;
    const ModulationRoute* const limit = own.routing.data() + DspModel::routingCapacity;
    const ModulationRoute* first = own.routing.data();
    // A full table has no empty entry to stop at, so both loops test the limit before they read a
    // route.
    while (first < limit && first->target.owner != RouteOwner::empty) {
        const ModulationRoute* end = first;
        while (end < limit && end->target == first->target) {
            if (end->source.owner == RouteOwner::instance) {
                pitchRouted = pitchRouted || end->source.index == layout.pitchSource;
                // Sources from 31 up share bit 31, so a route on source 35 also makes source 40
                // count as read wherever this mask is tested the same way. That costs work but
                // drops no value.
                routedSources |= 1u << std::min<int>(end->source.index, 31);
            }
            ++end;
        }
        Group group{first, end, isMacro(first->target)};
        const uint16_t owner = first->target.owner;
        // Only a group that writes to another owner's instance may be skipped in quiet sub-blocks,
        // and applyOtherGroups reads that instance's latency, so it must not be null.
        group.quietable = !group.macro && owner != RouteOwner::instance && owner != RouteOwner::slot && first->instance;
        // One route on a moving source, or without a valid slot, rules out the whole group. The
        // slot range lets unchangedSlots index the slots unchecked, and the test below 31 comes
        // before the shift.
        for (const ModulationRoute* route = first; route != end; ++route)
            group.quietable = group.quietable && route->source.owner == RouteOwner::instance && route->slot >= 0 &&
                              route->slot < DspModel::modulationSlotCount && route->source.index < 31 &&
                              (heldMask & (1u << route->source.index)) != 0;
        scratch[static_cast<size_t>(n++)] = group;
        first = end;
    }
    // The groups move: what any of them last wrote is not known any more.
    ++stretch;
    // Macro groups first, each side in its order.
    int at = 0;
    for (int i = 0; i < n; ++i)
        if (scratch[static_cast<size_t>(i)].macro)
            list[static_cast<size_t>(at++)] = scratch[static_cast<size_t>(i)];
    // Splits the list for the two apply methods: groups A, macro M, B become M, A, B with
    // macroGroups at 1.
    macroGroups = at;
    ownTargets = false;
    for (int i = 0; i < n; ++i)
        if (!scratch[static_cast<size_t>(i)].macro) {
            const uint16_t owner = scratch[static_cast<size_t>(i)].first->target.owner;
            ownTargets = ownTargets || owner == RouteOwner::instance || owner == RouteOwner::slot;
            list[static_cast<size_t>(at++)] = scratch[static_cast<size_t>(i)];
        }
    groups = n;
    if (layout.pitch)
        layout.pitch->setRouted(pitchRouted);
    // Gathered once per rebuild, so evaluateSources can pass over the note, pitch, LFO and
    // envelope work with a single test.
    movingRouted = isRouted(layout.noteSource) || isRouted(layout.velocitySource) || isRouted(layout.pressureSource) ||
                   (layout.pitch && isRouted(layout.pitchSource));
    for (int k = 0; k < layout.lfoCount; ++k)
        movingRouted = movingRouted || isRouted(layout.firstLfo + k);
    for (int k = 0; k < layout.envelopeCount; ++k)
        movingRouted = movingRouted || isRouted(layout.firstEnvelope + k);
}

void ControlPass::applyMacroGroups(ProcessContext& context, SourceRings& rings, int processor) noexcept
{
    // Without macro groups the histories are not settled here; applyOtherGroups settles them
    // itself if a group needs them.
    if (macroGroups == 0)
        return;
    // Only the histories the routes read are brought up to date.
    const ModulationHistory* histories = rings.settle(processor, routedSources);
    for (int i = 0; i < macroGroups; ++i)
        own.applyModulationGroup(context, histories, list[static_cast<size_t>(i)].first, list[static_cast<size_t>(i)].end);
}

// Compares raw bits with what keepSlots stored when the group was last applied. The store is
// indexed by the route's place in own.routing, so two routes on one slot each have their own copy.
// Call it for quietable groups only, whose slot numbers were checked.
bool ControlPass::unchangedSlots(const Group& group) const noexcept
{
    for (const ModulationRoute* route = group.first; route != group.end; ++route) {
        const ModulationSlotDspModel& slot = globals.slots[static_cast<size_t>(route->slot)];
        const std::array<uint32_t, 2>& kept = slotBits[static_cast<size_t>(route - own.routing.data())];
        if (slot.amount.raw != kept[0] || slot.multiplier.raw != kept[1])
            return false;
    }
    return true;
}

void ControlPass::keepSlots(const Group& group) noexcept
{
    for (const ModulationRoute* route = group.first; route != group.end; ++route) {
        const ModulationSlotDspModel& slot = globals.slots[static_cast<size_t>(route->slot)];
        slotBits[static_cast<size_t>(route - own.routing.data())] = {slot.amount.raw, slot.multiplier.raw};
    }
}

// Must follow evaluateSources for the same sub-block, which sets `still` and `stretch`.
void ControlPass::applyOtherGroups(ProcessContext& context, SourceRings& rings, int processor) noexcept
{
    quietGroups = 0;
    if (groups == macroGroups)
        return;
    // Histories are brought up to date only for a group that reads them: a run left
    // unwritten is written, with its times, when it is next read.
    const ModulationHistory* histories = nullptr;
    bool settled = false;
    for (int i = macroGroups; i < groups; ++i) {
        const Group& group = list[static_cast<size_t>(i)];
        if (group.quietable) {
            // With no lag, a group reads its sources' last two entries; in a quiet sub-block
            // both hold the value the sub-block before held, so once applied in one, the
            // group would write the same offsets again until the stretch ends.
            const bool noLag = group.first->instance->latencyOffset() == 0;
            // Holds stretch + 1 once the group was applied in a quiet sub-block, so raising
            // stretch outdates every mark without clearing any. With stretch at 6, a changing
            // sub-block leaves 0, the first quiet one applies the group and stores 7, and the next
            // finds 7 and skips. A moved slot amount or multiplier applies it again.
            uint64_t& mark = settledIn[static_cast<size_t>(i)];
            if (still && noLag && mark == stretch + 1 && unchangedSlots(group)) {
                ++quietGroups;
                continue;
            }
            keepSlots(group);
            mark = still && noLag ? stretch + 1 : 0;
        }
        if (!settled) {
            histories = rings.settle(processor, routedSources);
            settled = true;
        }
        own.applyModulationGroup(context, histories, group.first, group.end);
    }
}

void ControlPass::publish(DspParameterState* output, float value) noexcept
{
    if (output)
        own.publishOutput(*output, value);
}

// Appends the held sources first, whatever onlyRouted says, because their repetition decides
// `still`; the others follow only when they are wanted.
void ControlPass::evaluateSources(ProcessContext& context, SourceRings& rings, int processor, float sampleRate,
                                  MidiSourceValues& midi, bool onlyRouted) noexcept
{
    const int frames = std::max(0, context.frames);
    // The division is redone only when its inputs change: 64 frames at 48000 give about 1.33 ms.
    // Comparing the rate as bits lets even a NaN match itself.
    if (frames != secondsFrames || std::bit_cast<uint32_t>(sampleRate) != secondsRate) {
        secondsFrames = frames;
        secondsRate = std::bit_cast<uint32_t>(sampleRate);
        blockSeconds = sampleRate > 0.0f ? static_cast<float>(frames) / sampleRate : 0.0f;
    }
    const float seconds = blockSeconds;
    const bool publishing = context.publishOutputs;
    // The processor's histories are looked up once for the block's two dozen appends.
    SourceRings::Block block = rings.begin(processor, frames);
    const auto runs = [&](int32_t source) { return !onlyRouted || isRouted(source); };
    const auto append = [&](int32_t source, float value) {
        if (runs(source))
            block.add(source, value);
    };

    // Quiet while the held values repeat those of a sub-block before with frames, and no
    // other processor writes the same modules' offsets.
    const bool repeated = block.addHeld(heldRaw.data(), heldSources.data(), heldCount, heldHighest, heldCopy);
    // framesBefore still describes the preceding sub-block here and is replaced just after, so a
    // sub-block that follows an empty one is not quiet.
    still = repeated && framesBefore && rings.processorCount() == 1;
    framesBefore = frames > 0;
    if (!still)
        ++stretch;
    // Running only what a route reads, with every route on a held source: no LFO, envelope,
    // pitch or MIDI value is appended, and none of those sources runs.
    const bool othersRun = !onlyRouted || movingRouted;
    if (othersRun)
        evaluateMovingSources(context, block, seconds, onlyRouted);

    // A note the context names (0 or more) becomes the last note.
    if (context.pitch >= 0.0f && context.pitch <= 127.0f)
        midi.latestNote = static_cast<int32_t>(std::lround(context.pitch));
    // Returns only after latestNote has been brought up to date, so a note is remembered even when
    // nothing reads it yet.
    if (!othersRun && !publishing)
        return;
    const float note = midi.note(context.pitch);
    append(layout.noteSource, note);
    append(layout.velocitySource, midi.velocity());
    append(layout.pressureSource, midi.channelPressure());
    if (publishing) {
        publish(layout.midiOutputs[0], MidiSourceValues::noteOutput(note));
        publish(layout.midiOutputs[1], midi.velocity());
        publish(layout.midiOutputs[2], midi.channelPressure());
    }
}

// Runs the sources whose values move by themselves. With onlyRouted, a source that no route reads
// is passed over entirely: it is neither updated nor appended.
void ControlPass::evaluateMovingSources(ProcessContext& context, SourceRings::Block& block, float seconds,
                                       bool onlyRouted) noexcept
{
    const int frames = std::max(0, context.frames);
    const bool publishing = context.publishOutputs;
    const auto runs = [&](int32_t source) { return !onlyRouted || isRouted(source); };
    const auto append = [&](int32_t source, float value) {
        if (runs(source))
            block.add(source, value);
    };
    // Beats per second become beats per minute: 2.0 gives 120.
    const float tempo = static_cast<float>(context.transport.beatsPerSecond * 60.0);
    for (int k = 0; k < layout.lfoCount; ++k) {
        LfoModulationSource& lfo = *layout.lfos[static_cast<size_t>(k)];
        const int32_t source = layout.firstLfo + k;
        if (!runs(source))
            continue;
        // A sine no route reads: its value is worked out when the history is next read, for
        // the entries it still holds then.
        if (frames > 0 && !(routedSources & (1u << std::min<int32_t>(source, 31)))) {
            float argument = 0.0f;
            // On true only the argument and depth are stored. On false the LFO's output is
            // appended below like that of a routed one, without a further update call.
            if (lfo.updateDeferred(publishing, seconds, tempo, context.transport.quarterNotes, argument)) {
                block.addSine(source, argument, lfo.record.depth);
                continue;
            }
        } else {
            lfo.update(publishing, seconds, tempo, context.transport.quarterNotes);
        }
        append(source, lfo.getOutput());
    }
    for (int k = 0; k < layout.envelopeCount; ++k) {
        if (!runs(layout.firstEnvelope + k))
            continue;
        EnvelopeModulationSource& envelope = *layout.envelopes[static_cast<size_t>(k)];
        envelope.update(publishing, seconds);
        append(layout.firstEnvelope + k, envelope.getOutput());
    }
    if (layout.pitch && runs(layout.pitchSource)) {
        layout.pitch->plot(publishing, seconds);
        append(layout.pitchSource, layout.pitch->getValue());
    }
}

} // namespace corvid::modular
