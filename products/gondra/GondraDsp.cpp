/*
 * Runs the multiband host's audio. The control pass in updateParameters calls updateLatency, which
 * keeps delay words and delay lines in step with the lanes. process then works on the host's main
 * buffers in place: Pre FX, the split into band buffers, the band lanes, the sum through Post FX.
 * The sources array links these steps, as the lanes listen to it through a context that points at
 * it. Delay lines hold back signals that go round later lanes, and asleep carries silence from one
 * block to the next.
 */
#include "products/gondra/GondraDsp.h"

#include "products/hostproxy/HostProxyModels.h"
#include "products/modular/BandLayout.h"

#include <algorithm>
#include <atomic>

namespace corvid::gondra {

namespace {

constexpr int32_t kLimit = LatencyDelay::maxDelay; // 10112

void addInto(float* to, const float* from, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        to[i] += from[i];
}

} // namespace

GondraDsp::GondraDsp(GondraDspModel& model, const PluginInstance* proxyInstance, int processor)
    : HostDsp(model, proxyInstance, processor, hostproxy::HostProxyIndex::firstMacro), gondra(model)
{
    attach(lanes, sources);
    for (int k = 0; k < kLaneCount; ++k)
        enabledSeen[static_cast<size_t>(k)] = model.lanes[static_cast<size_t>(k)].record.enabled;
}

GondraDsp::~GondraDsp() = default;

void GondraDsp::prepare(float rate)
{
    // Must come first: the splitter takes the member sampleRate, not the argument.
    setSampleRates(rate);
    splitter.setSampleRate(sampleRate);
    splitter.reset();
    reset(); // the driver's first-block state, then clearState
}

void GondraDsp::clearState()
{
    splitter.reset();
    for (LatencyDelay* line : {&preDelays[0], &preDelays[1], &bypassDelays[0], &bypassDelays[1]})
        line->written = 0;
    for (auto& pair : auxDelays)
        for (LatencyDelay& line : pair)
            line.written = 0;
    clearSharedState();
    // A module's latency may follow the rate or a parameter: worked out anew every time.
    updateLatency(true);
}

void GondraDsp::updateLatency(bool always) noexcept
{
    bool changed = always;
    for (int k = 0; k < kLaneCount; ++k) {
        const bool enabled = gondra.lanes[static_cast<size_t>(k)].record.enabled;
        changed = changed || enabled != enabledSeen[static_cast<size_t>(k)];
        enabledSeen[static_cast<size_t>(k)] = enabled;
    }
    // The synchroniser counts list changes and the modules' latency changes here.
    if (!changed && gondra.structureRevision == revisionSeen)
        return;
    revisionSeen = gondra.structureRevision;

    modular::LaneProcessor& preLane = lanes[kPreLane];
    gondra.lanes[kPreLane].record.latencyWord = 0;
    preLane.updateLatency();
    const int32_t pre = std::min(preLane.latency, kLimit);
    int32_t bandLatency = 0;
    for (int k = 0; k < kBandCount; ++k) {
        gondra.lanes[static_cast<size_t>(k)].record.latencyWord = pre;
        lanes[static_cast<size_t>(k)].updateLatency();
        bandLatency = std::max(bandLatency, lanes[static_cast<size_t>(k)].latency);
    }
    // The bands may use only what Pre FX leaves of the limit: after 10000 samples, 112 remain.
    // Post FX is held to the rest in the same way.
    bandLatency = std::min(bandLatency, std::max(0, kLimit - pre));
    for (int k = 0; k < kBandCount; ++k)
        lanes[static_cast<size_t>(k)].targetLatency = bandLatency;
    // Every lane parameter's delay word: the UI thread reads it while stamping changes.
    std::atomic_ref<int32_t>(gondra.lanes[kPostLane].record.latencyWord)
        .store(pre + bandLatency, std::memory_order_relaxed);
    lanes[kPostLane].updateLatency();
    const int32_t post = std::max(0, std::min(std::max(0, kLimit - pre - bandLatency), lanes[kPostLane].latency));

    for (int c = 0; c < 2; ++c) {
        bypassDelays[c].setDelay(post);
        preDelays[c].setDelay(std::max(0, bandLatency + post));
        for (auto& pair : auxDelays)
            pair[c].setDelay(post);
    }
    const int32_t total = pre + bandLatency + post;
    gondra.publishOutput(gondra.dspLatency, static_cast<float>(total) / sampleRate);
    setLatency(std::min(kLimit, total));
}

void GondraDsp::updateParameters(ProcessContext& context)
{
    ProcessContext& linked = beginControlPass(context);
    // Sits between the two halves so that finishControlPass finds current delay words.
    updateLatency(false);
    finishControlPass(linked);
}

// Without the proxy this is bus 0. Behind it the proxy's selection decides, and a missing
// selection gives -1 and so null.
const StereoBuffer* GondraDsp::externalBus(const ProcessContext& context) const noexcept
{
    int32_t bus = 0;
    if (proxyModel)
        bus = proxySelection ? proxySelection->getCurrent() : -1;
    // A deactivated bus or one past those present is silence.
    if (bus < 0 || bus >= context.sidechainCount || !context.sidechain)
        return nullptr;
    const StereoBuffer& b = context.sidechain[bus];
    return b.left && b.right ? &b : nullptr;
}

// Sums both channels into one. A null left pointer stands for silence; when left is given, right
// must be too. While the block is ready nothing is added to it. frames must not exceed maxBlock,
// the size of the scratch buffer.
void GondraDsp::feedSpectrum(const float* left, const float* right, int frames) noexcept
{
    SpectrumBlock* block = gondra.spectrum.get();
    if (!block || frames <= 0 || block->isReady())
        return;
    for (int i = 0; i < frames; ++i)
        spectrumScratch[i] = left ? left[i] + right[i] : 0.0f;
    block->append(spectrumScratch, frames, spectrumPosition);
}

void GondraDsp::process(ProcessContext& context)
{
    const int frames = std::clamp<int>(context.frames, 0, maxBlock);
    const bool publish = context.publishOutputs;
    const StereoBuffer* external = externalBus(context);

    // 1. Silence of everything that comes in.
    const bool inputsSilent = context.main.silent && (!external || external->silent);

    // 2., 3. The band layout and the input sources.
    std::array<bool, kBandCount> enabled{};
    for (int k = 0; k < kBandCount; ++k)
        enabled[static_cast<size_t>(k)] = gondra.lanes[static_cast<size_t>(k)].record.enabled;
    const modular::BandLayout layout = modular::activeBandLayout(enabled);
    // Pointers from the last block may no longer be valid, so each source starts again on the
    // zeros.
    for (StereoBuffer& source : sources) {
        source = StereoBuffer(zeros, zeros);
        source.silent = true;
    }
    if (external)
        sources[0] = *external;
    // An input no module or source reads stays on the zeros, uncopied.
    const uint32_t heard = heardInputs();
    // Bit n stands for sources[n]: 2u is Main, and Band 3, lane 2, is bit 4 or mask 16. The copy
    // is taken now because Pre FX overwrites context.main.
    if (heard & 2u) {
        if (context.main.silent) {
            std::fill(mainCopy.left, mainCopy.left + maxBlock, 0.0f);
            std::fill(mainCopy.right, mainCopy.right + maxBlock, 0.0f);
        } else {
            std::copy(context.main.left, context.main.left + frames, mainCopy.left);
            std::copy(context.main.right, context.main.right + frames, mainCopy.right);
        }
        sources[1] = mainCopy.buffer();
        sources[1].silent = context.main.silent;
    }

    ProcessContext withSources = context;
    // Points at the member array, not a copy, so band sources filled after the split reach the
    // lanes that run later.
    withSources.sidechain = sources.data();
    withSources.sidechainCount = kInputSourceCount;

    // 4. Asleep on silence: the modules only tick.
    if (asleep && inputsSilent) {
        for (StereoBuffer& source : sources)
            source.silent = true;
        for (modular::LaneProcessor& lane : lanes)
            lane.processSilent(withSources);
        if (publish)
            feedSpectrum(zeros, zeros, frames);
        runSourcesAfterAudio(frames, publish);
        publishMeters();
        sleptThrough();
        return;
    }

    // 5. Awake: disabled lanes start clean; enabled ones hear the block's MIDI.
    asleep = false;
    wakeLanes(context);

    // 6.–8. Pre FX in place, its delayed copy for solo, the spectrum.
    lanes[kPreLane].process(withSources, false);
    // Taken after Pre FX and delayed by the band and Post FX latency, so soloing Pre FX keeps the
    // reported latency. The lines run without solo too, and so hold the right past when it is
    // switched on.
    preDelays[0].process(preCopy.left, context.main.left, frames);
    preDelays[1].process(preCopy.right, context.main.right, frames);
    if (publish)
        feedSpectrum(context.main.left, context.main.right, frames);

    // 9. The split.
    bool anySoloed = false;
    // With no band enabled the split is skipped and the Pre FX output stays in context.main as the
    // input of Post FX.
    if (layout.bandCount > 0) {
        splitter.bandCount = layout.bandCount;
        for (int j = 0; j + 1 < layout.bandCount; ++j)
            splitter.crossoverFrequencies[j] =
                fromRawData<float>(gondra.splits[static_cast<size_t>(layout.splits[j])].raw);
        float* outLeft[kBandCount] = {};
        float* outRight[kBandCount] = {};
        // The splitter numbers its outputs without gaps. With lanes 0, 2 and 4 enabled it makes
        // three bands from two crossovers, and output 1 goes to the buffer of lane 2.
        for (int a = 0; a < layout.bandCount; ++a) {
            Stereo& band = bands[static_cast<size_t>(layout.bands[a])];
            outLeft[a] = band.left;
            outRight[a] = band.right;
        }
        splitter.process(context.main.left, context.main.right, outLeft, outRight, frames);
        for (int a = 0; a < layout.bandCount; ++a) {
            const int b = layout.bands[a];
            // Solo counts only on enabled bands, and must be known before the first band lane
            // runs.
            anySoloed = anySoloed || gondra.lanes[static_cast<size_t>(b)].record.solo;
            if (!(heard & (1u << (2 + b))))
                continue;
            // The lanes change the band buffers in place; without the copy a module in lane 1
            // listening to Band 1 would hear it after lane 0 had processed it.
            Stereo& copy = bandSources[static_cast<size_t>(b)];
            std::copy(bands[static_cast<size_t>(b)].left, bands[static_cast<size_t>(b)].left + frames, copy.left);
            std::copy(bands[static_cast<size_t>(b)].right, bands[static_cast<size_t>(b)].right + frames, copy.right);
            sources[static_cast<size_t>(2 + b)] = copy.buffer();
        }
    }

    // 10. The band lanes, and the auxiliary pairs the host connected.
    const int32_t mode = fromRawData<int32_t>(gondra.outputMode.raw);
    const int auxPairs = context.auxOutputs ? std::max(0, context.auxOutputCount) : 0;
    for (int a = 0; a < layout.bandCount; ++a) {
        const int b = layout.bands[a];
        Stereo& band = bands[static_cast<size_t>(b)];
        ProcessContext bandContext = withSources;
        bandContext.main = band.buffer();
        // Crossover filters ring on after their input ends, so the band is not marked silent along
        // with it.
        bandContext.main.silent = false;
        lanes[static_cast<size_t>(b)].process(bandContext, anySoloed);
        // The pair follows the lane number b, not the position a, so a band keeps its output when
        // others are switched off. The Post FX latency is added to line it up with the main
        // output.
        if (mode != GondraConstants::main && b < auxPairs) {
            StereoBuffer& aux = context.auxOutputs[b];
            if (aux.left)
                auxDelays[b][0].process(aux.left, band.left, frames);
            if (aux.right)
                auxDelays[b][1].process(aux.right, band.right, frames);
        }
    }

    // 11. The mix through Post FX; the share that skips it, aligned to it.
    float* left = context.main.left;
    float* right = context.main.right;
    StereoBuffer mixBus = context.main;
    StereoBuffer bypass = bypassSum.buffer();
    std::fill(bypassSum.left, bypassSum.left + frames, 0.0f);
    std::fill(bypassSum.right, bypassSum.right + frames, 0.0f);
    const bool postRan = mode != GondraConstants::auxOnly;
    if (postRan) {
        if (layout.bandCount > 0) {
            std::fill(left, left + frames, 0.0f);
            std::fill(right, right + frames, 0.0f);
            for (int a = 0; a < layout.bandCount; ++a) {
                const int b = layout.bands[a];
                fades[static_cast<size_t>(b)].apply(bypass, mixBus, bands[static_cast<size_t>(b)].buffer(), frames,
                                                    fromRawData<float>(gondra.lanes[static_cast<size_t>(b)].post.raw));
            }
        }
        ProcessContext postContext = withSources;
        postContext.main = mixBus;
        lanes[kPostLane].process(postContext, false);
        bypassDelays[0].process(bypassSum.left, bypassSum.left, frames);
        bypassDelays[1].process(bypassSum.right, bypassSum.right, frames);
    } else {
        std::fill(left, left + frames, 0.0f);
        std::fill(right, right + frames, 0.0f);
    }

    // 12. The output.
    if (gondra.lanes[kPreLane].record.solo) {
        std::copy(preCopy.left, preCopy.left + frames, left);
        std::copy(preCopy.right, preCopy.right + frames, right);
    } else if (postRan) {
        addInto(left, bypassSum.left, frames);
        addInto(right, bypassSum.right, frames);
    }

    // 14. The sources that listen to the block.
    runSourcesAfterAudio(frames, publish);
    publishMeters();

    // 15. Asleep when nothing came in, nothing came out and every running lane slept.
    const bool outputSilent = context.main.checkOutputSilence(frames);
    // Disabled bands do not count, nor does Post FX when it did not run. The result serves the
    // next block, which takes the short path only if its own input is silent too.
    bool lanesAsleep = lanes[kPreLane].asleep;
    for (int a = 0; a < layout.bandCount; ++a)
        lanesAsleep = lanesAsleep && lanes[static_cast<size_t>(layout.bands[a])].asleep;
    if (postRan)
        lanesAsleep = lanesAsleep && lanes[kPostLane].asleep;
    asleep = inputsSilent && lanesAsleep && outputSilent;
}

} // namespace corvid::gondra
