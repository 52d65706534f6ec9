#include "products/quenta/QuentaDsp.h"

#include "products/hostproxy/HostProxyModels.h"

#include <algorithm>

namespace corvid::quenta {

namespace {

// The lane processor's own test: with a lane soloed only soloed lanes are heard, else every
// lane not muted.
bool audible(bool anySoloed, bool mute, bool solo) noexcept
{
    return anySoloed ? solo : !mute;
}

// Whether a lane after lane k in its parallel group is enabled.
bool enabledLaterInGroup(int k, const std::array<bool, kSwitchCount>& joined,
                         const std::array<bool, kLaneCount>& enabled) noexcept
{
    for (int j = k; j < kSwitchCount && joined[static_cast<size_t>(j)]; ++j)
        if (enabled[static_cast<size_t>(j + 1)])
            return true;
    return false;
}

} // namespace

LaneRouting LaneRouting::of(const std::array<bool, kSwitchCount>& joined, const std::array<bool, kLaneCount>& enabled,
                            const std::array<bool, kLaneCount>& mute, const std::array<bool, kLaneCount>& solo) noexcept
{
    LaneRouting r;
    for (int i = 0; i < kLaneCount; ++i)
        r.anySoloed = r.anySoloed || (enabled[static_cast<size_t>(i)] && solo[static_cast<size_t>(i)]);
    const auto heard = [&](int i) {
        const auto k = static_cast<size_t>(i);
        return enabled[k] && audible(r.anySoloed, mute[k], solo[k]);
    };
    // An inaudible lane falls silent only where another lane of its own parallel group carries
    // the group: one processed before it, or an enabled audible one after it. Otherwise it
    // passes its input on, so a muted lane in a sequence, or a group muted throughout, lets the
    // signal through once.
    bool chained = false; // an earlier lane of this group was processed
    for (int i = 0; i < kLaneCount; ++i) {
        const auto at = static_cast<size_t>(i);
        const bool joinedBefore = i > 0 && joined[at - 1];
        const bool joinedAfter = i < kSwitchCount && joined[at];
        bool backed = chained;
        for (int k = i; !backed && k < kSwitchCount && joined[static_cast<size_t>(k)]; ++k)
            backed = heard(k + 1);
        r.modes[at] = (joinedBefore || joinedAfter) && backed ? modular::MuteMode::silent
                                                              : modular::MuteMode::transparent;
        if (enabled[at])
            chained = true;
        chained = chained && joinedAfter;
    }
    return r;
}

QuentaDsp::QuentaDsp(QuentaDspModel& model, const PluginInstance* proxyInstance, int processor)
    : HostDsp(model, proxyInstance, processor, hostproxy::HostProxyIndex::firstMacro), quenta(model)
{
    for (StereoBuffer& source : sources) {
        source = StereoBuffer(work.left, work.right);
        source.silent = true;
    }
    attach(lanes, sources);
}

QuentaDsp::~QuentaDsp() = default;

void QuentaDsp::clearState()
{
    clearSharedState();
    // A module's latency may follow the rate or a parameter: worked out anew every time.
    updateLatency(true);
}

void QuentaDsp::updateLatency(bool always) noexcept
{
    // The usual block: no list or latency change counted and nothing written to the model
    // since the switches and the lanes' Enabled were last looked at.
    if (!always && shapeRead && quenta.structureRevision == revisionSeen && quenta.valuesWritten == shapeReadAt)
        return;
    shapeRead = true;
    shapeReadAt = quenta.valuesWritten;
    // The switches and the lanes' Enabled as one word: compared once.
    uint32_t shape = 0;
    for (int k = 0; k < kSwitchCount; ++k)
        shape |= static_cast<uint32_t>(quenta.switchOn(k)) << k;
    for (int k = 0; k < kLaneCount; ++k)
        shape |= static_cast<uint32_t>(quenta.lanes[static_cast<size_t>(k)].record.enabled) << (kSwitchCount + k);
    // The synchroniser counts list changes and the modules' latency changes here.
    if (!always && quenta.structureRevision == revisionSeen && shape == shapeSeen)
        return;
    shapeSeen = shape;
    revisionSeen = quenta.structureRevision;

    // Groups in sequence, each as late as its slowest lane, disabled lanes included (at 0).
    int32_t total = 0;
    for (int first = 0; first < kLaneCount;) {
        int end = first + 1;
        while (end < kLaneCount && ((shape >> (end - 1)) & 1u) != 0)
            ++end;
        int32_t group = 0;
        for (int k = first; k < end; ++k) {
            quenta.lanes[static_cast<size_t>(k)].record.latencyWord = total;
            lanes[static_cast<size_t>(k)].updateLatency();
            group = std::max(group, lanes[static_cast<size_t>(k)].latency);
        }
        for (int k = first; k < end; ++k)
            lanes[static_cast<size_t>(k)].targetLatency = group;
        total = std::min(kLatencyLimit, total + group);
        first = end;
    }
    quenta.publishOutput(quenta.dspLatency, static_cast<float>(total) / sampleRate);
    setLatency(total);
}

void QuentaDsp::updateParameters(ProcessContext& context)
{
    ProcessContext& linked = beginControlPass(context);
    updateLatency(false);
    finishControlPass(linked);
}

StereoBuffer QuentaDsp::keyInput(const ProcessContext& context) const noexcept
{
    if (!proxyModel)
        return context.keyInput(0);
    // Behind the proxy: the bus its selection names; none selected is silence, not the main input.
    const int32_t bus = proxySelection ? proxySelection->getCurrent() : -1;
    return context.keyInput(bus < 0 ? context.sidechainCount : bus);
}

void QuentaDsp::makePlan() noexcept
{
    planMade = true;
    planWrittenAt = quenta.valuesWritten;
    std::array<bool, kSwitchCount> joined{};
    uint32_t word = 0;
    for (int k = 0; k < kSwitchCount; ++k) {
        joined[static_cast<size_t>(k)] = quenta.switchOn(k);
        word |= static_cast<uint32_t>(joined[static_cast<size_t>(k)]) << k;
    }
    std::array<bool, kLaneCount> enabled{}, mute{}, solo{};
    for (int k = 0; k < kLaneCount; ++k) {
        const modular::LaneParameters& record = quenta.lanes[static_cast<size_t>(k)].record;
        enabled[static_cast<size_t>(k)] = record.enabled;
        mute[static_cast<size_t>(k)] = record.mute;
        solo[static_cast<size_t>(k)] = record.solo;
        const uint32_t flags = static_cast<uint32_t>(record.enabled) | static_cast<uint32_t>(record.mute) << 1 |
                               static_cast<uint32_t>(record.solo) << 2;
        word |= flags << (kSwitchCount + 3 * k);
    }
    if (word != routingSeen) {
        routingSeen = word;
        routing = LaneRouting::of(joined, enabled, mute, solo);
    }
    // Whether a lane takes the group's input or the main buffer, and adds to or replaces what
    // is there, follows from the switches and Enabled alone.
    bool takeInput = true, accumulate = false;
    for (int k = 0; k < kLaneCount; ++k) {
        const auto at = static_cast<size_t>(k);
        LaneStep step = LaneStep::skip;
        if (enabled[at] && takeInput && !accumulate && !enabledLaterInGroup(k, joined, enabled))
            step = LaneStep::alone;
        else if (enabled[at])
            step = accumulate ? LaneStep::addedToGroup : (takeInput ? LaneStep::firstOfGroup : LaneStep::inGroup);
        if (enabled[at]) {
            takeInput = false;
            accumulate = true;
        }
        plan[at] = step;
        const bool joinedAfter = k < kSwitchCount && joined[at];
        takeInput = takeInput || !joinedAfter;
        accumulate = accumulate && joinedAfter;
    }
}

void QuentaDsp::process(ProcessContext& context)
{
    const int frames = std::clamp<int>(context.frames, 0, maxBlock);
    const bool publish = context.publishOutputs;

    // 1., 2. The key input and the copy of the main input.
    const StereoBuffer key = keyInput(context);
    const bool inputSilent = context.main.silent && key.silent;
    sources[0] = key;
    if (context.main.silent) {
        // Through a silent stretch the copy stays zero: cleared once, read or not, so that
        // the stretch need not ask who reads it.
        if (!mainCopyZero) {
            std::fill(mainCopy.left, mainCopy.left + maxBlock, 0.0f);
            std::fill(mainCopy.right, mainCopy.right + maxBlock, 0.0f);
            mainCopyZero = true;
        }
    } else if (!(heardInputs() & 2u)) {
        // No module or source reads the copy: left as it is, no longer known to be zero.
        mainCopyZero = false;
    } else {
        std::copy(context.main.left, context.main.left + frames, mainCopy.left);
        std::copy(context.main.right, context.main.right + frames, mainCopy.right);
        mainCopyZero = false;
    }
    sources[1] = mainCopy.buffer();
    sources[1].silent = context.main.silent;

    // 3. Silent in, every module asleep: the modules only tick, on zeros and without MIDI.
    if (asleep && inputSilent) {
        ProcessContext withSources = context;
        withSources.sidechain = sources.data();
        withSources.sidechainCount = kInputSourceCount;
        for (modular::LaneProcessor& lane : lanes)
            lane.processSilent(withSources);
        runSourcesAfterAudio(frames, publish);
        publishMeters();
        sleptThrough();
        return;
    }

    // 4. What the block runs through (only an awake block reads it): made again only after
    // a write to the model's values, from which the lanes' records and the switches come.
    if (!planMade || quenta.valuesWritten != planWrittenAt)
        makePlan();

    // 5. Awake: disabled lanes start clean when enabled again; enabled ones hear the block's MIDI.
    asleep = false;
    wakeLanes(context);

    // 6. The lanes: each group takes the previous group's output, its lanes summed.
    float* left = context.main.left;
    float* right = context.main.right;
    bool outputSilent = inputSilent;
    // One context for every lane: a lane reads it and changes none of it, so only the buffers
    // it works on are set anew.
    ProcessContext laneContext = context;
    laneContext.sidechain = sources.data();
    laneContext.sidechainCount = kInputSourceCount;
    for (int k = 0; k < kLaneCount; ++k) {
        const auto at = static_cast<size_t>(k);
        const LaneStep step = plan[at];
        if (step == LaneStep::skip)
            continue;
        if (step == LaneStep::alone) {
            // The only lane of its group: it takes the main buffer and leaves its output there,
            // as the copies through the group input and the work buffers would.
            laneContext.main = StereoBuffer(left, right);
            laneContext.main.silent = outputSilent;
            lanes[at].process(laneContext, routing.anySoloed, routing.modes[at]);
        } else {
            if (step == LaneStep::firstOfGroup) {
                std::copy(left, left + frames, groupInput.left);
                std::copy(right, right + frames, groupInput.right);
            }
            std::copy(groupInput.left, groupInput.left + frames, work.left);
            std::copy(groupInput.right, groupInput.right + frames, work.right);
            laneContext.main = work.buffer();
            laneContext.main.silent = outputSilent;
            lanes[at].process(laneContext, routing.anySoloed, routing.modes[at]);
            if (step == LaneStep::addedToGroup) {
                for (int i = 0; i < frames; ++i) {
                    left[i] += work.left[i];
                    right[i] += work.right[i];
                }
            } else {
                std::copy(work.left, work.left + frames, left);
                std::copy(work.right, work.right + frames, right);
            }
        }
        outputSilent = outputSilent && lanes[at].asleep;
        context.main.silent = outputSilent;
    }

    // 7. The sources that listen to the block; their results drive the next block.
    runSourcesAfterAudio(frames, publish);
    publishMeters();

    // 8. Asleep from the next block when nothing came in and every module slept.
    asleep = outputSilent;
}

} // namespace corvid::quenta
