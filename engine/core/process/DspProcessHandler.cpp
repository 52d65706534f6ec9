#include "engine/core/process/DspProcessHandler.h"

#include "engine/core/dsp/StereoKernels.h"
#include "engine/core/model/DspModel.h"
#include "engine/core/process/Dsp.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "engine/registry/PluginDescriptor.h"
#include "engine/registry/PluginInstance.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <pmmintrin.h>
#include <xmmintrin.h>
#endif

namespace corvid {

namespace {

// Sets the flush-to-zero and denormals-are-zero bits and gives the host back its control word
// on every exit. Denormal input (and lines that store it) then costs nothing: echo and
// reverb tails decay through that range while another channel stays audible.
class FlushToZeroScope
{
public:
    // Writing the control register stalls the pipeline: it is written only when a bit changes.
    // `seen` keeps the host's last word and what was written for it: a host that hands over
    // the same word every block (the usual one) has it written from there, without waiting for
    // the register's read to be worked on.
    explicit FlushToZeroScope(DspProcessHandler::ControlWords& seen) noexcept
    {
#if defined(__x86_64__) || defined(__i386__)
        const unsigned csr = _mm_getcsr();
        saved = csr;
        if (csr != seen.host) [[unlikely]] {
            seen.host = csr;
            seen.flushed = csr | bits;
        }
        changed = seen.flushed != csr;
        if (changed)
            asm volatile("ldmxcsr %0" : : "m"(seen.flushed));
#elif defined(__aarch64__)
        (void)seen;
        // One bit flushes both the results and the inputs.
        uint64_t fpcr;
        asm volatile("mrs %0, fpcr" : "=r"(fpcr));
        saved = static_cast<unsigned>(fpcr & fz);
        asm volatile("msr fpcr, %0" : : "r"(fpcr | fz));
#else
        (void)seen;
#endif
    }
    ~FlushToZeroScope()
    {
#if defined(__x86_64__) || defined(__i386__)
        // Set here: the host's word as it was, written without reading the register again
        // (a read waits for the block's arithmetic to finish).
        if (changed) {
            _mm_setcsr(saved);
            return;
        }
        // The host had both bits: they stay, also where a processor cleared one itself.
        const unsigned csr = _mm_getcsr();
        if ((csr | bits) != csr)
            _mm_setcsr(csr | bits);
#elif defined(__aarch64__)
        uint64_t fpcr;
        asm volatile("mrs %0, fpcr" : "=r"(fpcr));
        asm volatile("msr fpcr, %0" : : "r"((fpcr & ~fz) | saved));
#endif
    }
    FlushToZeroScope(const FlushToZeroScope&) = delete;
    FlushToZeroScope& operator=(const FlushToZeroScope&) = delete;

private:
#if defined(__x86_64__) || defined(__i386__)
    static constexpr unsigned bits = _MM_FLUSH_ZERO_MASK | _MM_DENORMALS_ZERO_MASK;
    bool changed = false;
#elif defined(__aarch64__)
    static constexpr uint64_t fz = uint64_t{1} << 24;
#endif
    unsigned saved = 0;
};

// A side-chain or auxiliary channel count the views can hold: even, 0 to 14.
int pairedChannels(int32_t count) noexcept
{
    return std::clamp<int32_t>(count, 0, DspProcessHandler::maxExtraChannels) & ~1;
}

void copyFrames(const float* from, float* to, int n) noexcept
{
    if (from != to)
        std::copy(from, from + n, to);
}

// True when the same n frames of the two channels (frames from..from+n−1 of each) share
// memory: that is when the channels start less than n frames apart, wherever the span starts.
bool frontEndSpansOverlap(const float* a, const float* b, int n) noexcept
{
    const auto bytes = static_cast<std::uintptr_t>(n) * sizeof(float);
    const std::uintptr_t apart = reinterpret_cast<std::uintptr_t>(a) - reinterpret_cast<std::uintptr_t>(b);
    return apart + bytes - 1 < 2 * bytes - 1; // −bytes < apart < bytes
}

// The common case: a processor that runs, both main outputs given, and the main channels
// sharing no memory with each other or with the other buffers (or processed in place). Their
// input is then copied for several sub-blocks at once: a processor writes only its own
// sub-block, so this equals a copy before each call, without a copy call per channel and sub-block.
bool frontEndCopiesMainAhead(const Dsp* dsp, float* const* inputs, float* const* outputs, int sidechainChannels,
                             int auxChannels, int n) noexcept
{
    if (!dsp || (dsp->model && dsp->model->suspended) || !outputs || !outputs[0] || !outputs[1] || !inputs ||
        !inputs[0])
        return false;
    const float* source[2] = {inputs[0], inputs[1] ? inputs[1] : inputs[0]};
    const auto overlaps = [&](const float* a, const float* b) { return frontEndSpansOverlap(a, b, n); };
    const auto touchesOutputs = [&](const float* a) { return overlaps(a, outputs[0]) || overlaps(a, outputs[1]); };
    if (overlaps(outputs[0], outputs[1]))
        return false;
    for (int c = 0; c < 2; ++c)
        if (source[c] != outputs[c] && touchesOutputs(source[c]))
            return false;
    for (int c = 2; c < 2 + sidechainChannels; ++c)
        if (inputs[c] && touchesOutputs(inputs[c]))
            return false;
    for (int c = 2; c < 2 + auxChannels; ++c)
        if (outputs[c] &&
            (touchesOutputs(outputs[c]) || overlaps(outputs[c], source[0]) || overlaps(outputs[c], source[1])))
            return false;
    return true;
}

// Read only, as the key input's silence: processors never write a side-chain pair.
float unfedPairFrames[DspProcessHandler::maxSubBlock] = {};

// The side-chain pairs of a range the host gives no buffers for: silence, the same in every
// sub-block, as the general loop's pairs without buffers.
void setUnfedPairs(StereoBuffer* pairs, int count) noexcept
{
    for (int j = 0; j < count; ++j) {
        pairs[j] = StereoBuffer(unfedPairFrames, unfedPairFrames);
        pairs[j].silent = true;
    }
}

// Main channels copied this many frames ahead of the sub-block at most, so that what the
// processor works on is still in the first-level cache.
constexpr int frontEndCopyAhead = 512;

// Whether every key pair of `inputs` is left out by the host (both channels) or silent over
// the n frames from `from`: then each sub-block's key is known silent without a look of its own.
bool keysSilentThroughout(float* const* inputs, int pairs, int from, int n) noexcept
{
    for (int j = 0; j < pairs; ++j) {
        float* const left = inputs[2 + 2 * j];
        float* const right = inputs[3 + 2 * j];
        if (!left && !right)
            continue;
        if (!left || !right)
            return false;
        StereoBuffer key(left + from, right + from);
        if (!key.checkOutputSilence(n))
            return false;
    }
    return true;
}

} // namespace

struct DspProcessHandler::Block
{
    ModelSynchronizer& synchronizer;
    Dsp* dsp;
    float* const* inputs;
    float* const* outputs;
    int frames;
    float sampleRate;
    bool hostBypass;
    HostingContext* hostingContext;
    int sidechainChannels;
    int auxChannels;
    StereoBuffer* sidechainPairs;
    StereoBuffer* auxPairs;
    int eventCursor = 0;
};

void DspProcessHandler::reset() noexcept
{
    eventCount = 0;
    hostTransport.seconds = hostTransport.quarterNotes = -1.0;
    transport.seconds = transport.quarterNotes = -1.0;
}

void DspProcessHandler::addEvent(const ProcessEvent& event) noexcept
{
    if (eventCount < maxEvents)
        events[static_cast<size_t>(eventCount++)] = event;
}

void DspProcessHandler::process(const PluginDescriptor& descriptor, PluginInstance& instance,
                                ModelSynchronizer& synchronizer, const Transport& host, float* const* inputs,
                                float* const* outputs, int32_t frames, float sampleRate, bool hostBypass,
                                HostingContext* hostingContext)
{
    FlushToZeroScope flushToZero(controlWords);
    // The queue belongs to this block only, also when the processor throws: events left
    // over would replay with offsets of a block long gone.
    struct QueueEmptier
    {
        int32_t& count;
        ~QueueEmptier() { count = 0; }
    } emptier{eventCount};

    if (frames < 0)
        frames = 0;

    if (!(host.seconds == hostTransport.seconds))
        transport.seconds = host.seconds;
    if (!(host.quarterNotes == hostTransport.quarterNotes))
        transport.quarterNotes = host.quarterNotes;
    transport.beatsPerSecond = host.beatsPerSecond > 0.0 ? host.beatsPerSecond : 2.0;
    hostTransport = host;

    // Most blocks bring no events: they pay no call for them.
    if (eventCount > 0)
        synchronizer.applyMidiBindings(events.data(), eventCount);
    synchronizer.applyPendingChanges(static_cast<unsigned>(frames));
    if (eventCount > 0) {
        // A note event must never open a range beyond the block, and any event past its end
        // would otherwise never be delivered.
        for (int i = 0; i < eventCount && frames > 0; ++i) {
            int32_t& offset = events[static_cast<size_t>(i)].offset;
            offset = std::clamp<int32_t>(offset, 0, frames - 1);
        }
        sortEvents();
    }

    const int sidechainChannels = pairedChannels(descriptor.sidechainChannels);
    const int auxChannels = pairedChannels(descriptor.auxOutputChannels);
    Dsp* dsp = instance.dsps.empty() ? nullptr : instance.dsps.front().get();
    Block block{synchronizer, dsp,           inputs,        outputs,  frames,         sampleRate,
                hostBypass,   hostingContext, sidechainChannels, auxChannels, sidechainPairs, auxPairs};

    // What stays the same for every sub-block of this block is set once; the sub-blocks set
    // the rest. Processors only read the context (and the main channels' silence flag).
    ProcessContext& ctx = subBlockContext;
    ctx.sidechain = sidechainPairs;
    ctx.sidechainCount = sidechainChannels / 2;
    ctx.auxOutputs = auxPairs;
    // Pairs up to the last one the host gave a buffer for; unconnected ones between write scratch.
    ctx.auxOutputCount = 0;
    for (int j = 0; outputs && j < auxChannels / 2; ++j)
        if (outputs[2 + 2 * j] || outputs[3 + 2 * j])
            ctx.auxOutputCount = j + 1;
    ctx.hostData1 = nullptr;
    ctx.hostData2 = nullptr;
    ctx.hostBypass = hostBypass;
    ctx.publishOutputs = true;
    ctx.hostingContext = hostingContext;
    ctx.pitch = -1.0f;
    ctx.traces = nullptr;

    int cur = 0;
    for (int i = 0; i < eventCount; ++i) {
        const ProcessEvent& e = events[static_cast<size_t>(i)];
        if ((e.type == 8 || e.type == 9) && e.offset > cur) {
            processRange(block, cur, e.offset);
            cur = e.offset;
        }
    }
    if (cur < frames)
        processRange(block, cur, frames);

    synchronizer.publishDspOutputs();
}

void DspProcessHandler::processRange(Block& block, int from, int to)
{
    const int n = to - from;
    if (n < 1)
        return;
    const int k = (n + maxSubBlock - 1) / maxSubBlock;
    const bool mainCopiedAhead =
        frontEndCopiesMainAhead(block.dsp, block.inputs, block.outputs, block.sidechainChannels, block.auxChannels, n);
    // Side-chain pairs the host gives no buffers for are silence throughout.
    bool keysUnfed = true;
    for (int c = 2; keysUnfed && c < 2 + block.sidechainChannels; ++c)
        keysUnfed = block.inputs[c] == nullptr;
    if (mainCopiedAhead && block.auxChannels == 0) {
        // Whole multiples of 64, the usual range, need no division.
        const int length = n % maxSubBlock == 0 ? maxSubBlock : n / k;
        const int cursor = block.eventCursor;
        const bool quiet =
            length * k == n && (cursor == eventCount || events[static_cast<size_t>(cursor)].offset >= to);
        // Such a range runs as a main-only one, with the pairs set once.
        if (keysUnfed) {
            if (quiet)
                processQuietRange(block, from, to, length);
            else
                processMainOnlyRange(block, from, to, k);
            return;
        }
        // A key input the host leaves out or keeps silent (the usual one), which nothing writes
        // while the range runs, changes nothing between sub-blocks either.
        if (quiet && keysSilentThroughout(block.inputs, block.sidechainChannels / 2, from, n)) {
            processQuietRange(block, from, to, length);
            return;
        }
    }
    processGeneralRange(block, from, to, k, mainCopiedAhead);
}

void DspProcessHandler::processGeneralRange(Block& block, int from, int to, int k, bool mainCopiedAhead)
{
    const int n = to - from;
    float zeros[maxSubBlock];
    bool zerosFilled = false;
    float rightScratch[maxSubBlock];
    float auxScratch[maxExtraChannels][maxSubBlock];
    float sidechainScratch[maxExtraChannels][maxSubBlock];
    // Every entry a sub-block reads is set in it first: the table is not cleared per range
    // (a string store of its size starts slowly, and a silent sub-block is short).
    float* in[16];
    in[0] = in[1] = nullptr;
    float* out[16];
    ProcessContext& ctx = subBlockContext;
    // Sub-blocks of a range differ in length by one at most: the transport's step is divided
    // out once per length.
    int stepFrames = -1;
    double dt = 0.0;
    int copiedTo = from;
    CopiedFrames stretch{false, true};
    const float* mainSource[2] = {nullptr, nullptr};
    if (mainCopiedAhead) {
        mainSource[0] = block.inputs[0];
        mainSource[1] = block.inputs[1] ? block.inputs[1] : block.inputs[0];
    }
    // Key pairs the host feeds whose frames nothing writes while the range runs are checked a
    // stretch at a time, as the main pair is: a silent key (the usual one) then needs no check
    // per sub-block. The main outputs cannot reach them when the main pair is copied ahead;
    // an auxiliary output over any of their frames (cleared and written per sub-block) can.
    unsigned keysByStretch = 0;
    if (mainCopiedAhead) {
        for (int j = 0; j < block.sidechainChannels / 2; ++j) {
            const float* key[2] = {block.inputs[2 + 2 * j], block.inputs[3 + 2 * j]};
            bool apart = key[0] && key[1];
            for (int c = 2; apart && c < 2 + block.auxChannels; ++c)
                if (const float* aux = block.outputs[c])
                    apart = !frontEndSpansOverlap(key[0] + from, aux + from, n) &&
                            !frontEndSpansOverlap(key[1] + from, aux + from, n);
            if (apart)
                keysByStretch |= 1u << j;
        }
    }
    unsigned keysSilent = 0; // of keysByStretch: those silent up to keysCheckedTo
    int keysCheckedTo = from;

    int start = from;
    for (int i = 1; i <= k; ++i) {
        // Equal lengths need no division per sub-block (the common case: whole multiples of 64).
        const int end = n % k == 0 ? start + n / k : from + static_cast<int>((static_cast<int64_t>(i) * n) / k);
        const int m = end - start;
        // Divided out before the processor runs, so that the division is done long before the
        // block's end (the scope's closing write waits for everything before it).
        if (m != stepFrames) {
            stepFrames = m;
            // A rate that is not positive would poison the running position for good.
            dt = block.sampleRate > 0.0f ? static_cast<double>(m) / static_cast<double>(block.sampleRate) : 0.0;
        }

        const int firstEvent = block.eventCursor;
        while (block.eventCursor < eventCount && events[static_cast<size_t>(block.eventCursor)].offset < end)
            ++block.eventCursor;

        block.synchronizer.advanceRamps(static_cast<float>(end) / static_cast<float>(block.frames));

        Dsp* dsp = block.dsp;
        float* const* outputs = block.outputs;
        const bool skip = !dsp || (dsp->model && dsp->model->suspended) || !outputs || !outputs[0];
        if (!skip) {
            float* const* inputs = block.inputs;
            auto input = [&](int c) -> float* { return inputs ? inputs[c] : nullptr; };
            auto zeroBuffer = [&]() -> float* {
                if (!zerosFilled) {
                    std::fill(zeros, zeros + maxSubBlock, 0.0f);
                    zerosFilled = true;
                }
                return zeros;
            };

            if (!mainCopiedAhead) {
                in[0] = input(0) ? input(0) + start : zeroBuffer();
                in[1] = input(1) ? input(1) + start : in[0];
            }
            // Pairs the host gives no buffer for are silence already known: no scan.
            unsigned missingPairs = 0;
            for (int c = 2; c < 2 + block.sidechainChannels; ++c) {
                float* ch = input(c);
                if (!ch && c % 2 == 0 && !input(c + 1))
                    missingPairs |= 1u << ((c - 2) / 2);
                if (!ch)
                    in[c] = (c % 2 == 0) ? zeroBuffer() : in[c - 1];
                else if (c < 2 + block.auxChannels && ch == outputs[c]) {
                    // The host shares this buffer with an auxiliary output, which is cleared below.
                    float* copy = sidechainScratch[c - 2];
                    std::copy(ch + start, ch + end, copy);
                    in[c] = copy;
                } else
                    in[c] = ch + start;
            }

            out[0] = outputs[0] + start;
            out[1] = outputs[1] ? outputs[1] + start : rightScratch;
            if (!mainCopiedAhead) {
                copyFrames(in[0], out[0], m);
                copyFrames(in[1], out[1], m);
            } else if (end > copiedTo) {
                // Checked as it is copied: a silent stretch needs no check per sub-block, one
                // without a NaN or an infinity only the silence check (a processor writes only
                // its own sub-block).
                const int copyEnd = std::min(to, start + frontEndCopyAhead);
                stretch = copyFramesChecked(mainSource[0] + start, mainSource[1] + start, outputs[0] + start,
                                            outputs[1] + start, copyEnd - start);
                copiedTo = copyEnd;
            }
            // Scratch past the pairs the processor is told of is never read: left as it is.
            const int clearedAux = 2 * ctx.auxOutputCount;
            for (int c = 2; c < 2 + block.auxChannels; ++c) {
                out[c] = outputs[c] ? outputs[c] + start : auxScratch[c - 2];
                if (c < 2 + clearedAux)
                    std::fill(out[c], out[c] + m, 0.0f);
            }

            if (keysByStretch != 0 && end > keysCheckedTo) {
                const int checkEnd = std::min(to, start + frontEndCopyAhead);
                keysSilent = 0;
                for (int j = 0; j < block.sidechainChannels / 2; ++j)
                    if (keysByStretch & (1u << j)) {
                        StereoBuffer key(in[2 + 2 * j], in[3 + 2 * j]);
                        if (key.checkOutputSilence(checkEnd - start))
                            keysSilent |= 1u << j;
                    }
                keysCheckedTo = checkEnd;
            }
            for (int j = 0; j < block.sidechainChannels / 2; ++j) {
                block.sidechainPairs[j] = StereoBuffer(in[2 + 2 * j], in[3 + 2 * j]);
                if ((missingPairs | keysSilent) & (1u << j))
                    block.sidechainPairs[j].silent = true;
                else
                    block.sidechainPairs[j].checkSilence(m);
            }
            for (int j = 0; j < block.auxChannels / 2; ++j)
                block.auxPairs[j] = StereoBuffer(out[2 + 2 * j], out[3 + 2 * j]);

            ctx.main = StereoBuffer(out[0], out[1]);
            if (mainCopiedAhead && stretch.silent)
                ctx.main.silent = true;
            else if (mainCopiedAhead && !stretch.nonFinite)
                ctx.main.checkOutputSilence(m); // the stretch holds no NaN or infinity
            else
                ctx.main.checkSilence(m);
            ctx.frames = m;
            ctx.transport = transport;
            ctx.events = events.data() + firstEvent;
            ctx.eventCount = block.eventCursor - firstEvent;
            dsp->run(ctx);
        }

        transport.seconds += dt;
        transport.quarterNotes += transport.beatsPerSecond * dt;
        start = end;
    }
}

// The usual range: a processor that runs, both main channels copied ahead, no auxiliary
// channels and no side-chain channel the host feeds. The same steps as the general loop,
// with what cannot change between sub-blocks kept out of it.
void DspProcessHandler::processMainOnlyRange(Block& block, int from, int to, int k)
{
    ModelSynchronizer& synchronizer = block.synchronizer;
    Dsp* const dsp = block.dsp;
    float* const left = block.outputs[0];
    float* const right = block.outputs[1];
    const float* const sourceLeft = block.inputs[0];
    const float* const sourceRight = block.inputs[1] ? block.inputs[1] : block.inputs[0];
    const float blockFrames = static_cast<float>(block.frames);
    const float sampleRate = block.sampleRate;
    ProcessContext& ctx = subBlockContext;
    const ProcessEvent* const queued = events.data();
    const int queuedCount = eventCount;
    setUnfedPairs(block.sidechainPairs, block.sidechainChannels / 2);

    const int n = to - from;
    const bool equal = n % k == 0;
    const int length = n / k;
    int copiedTo = from;
    int stepFrames = -1;
    double dt = 0.0;
    double seconds = transport.seconds;
    double quarterNotes = transport.quarterNotes;
    const double beatsPerSecond = transport.beatsPerSecond;
    int cursor = block.eventCursor;

    int start = from;
    for (int i = 1; i <= k; ++i) {
        const int end = equal ? start + length : from + static_cast<int>((static_cast<int64_t>(i) * n) / k);
        const int m = end - start;
        // Divided out before the processor runs (see the general loop).
        if (m != stepFrames) {
            stepFrames = m;
            // A rate that is not positive would poison the running position for good.
            dt = sampleRate > 0.0f ? static_cast<double>(m) / static_cast<double>(sampleRate) : 0.0;
        }

        const int firstEvent = cursor;
        while (cursor < queuedCount && queued[cursor].offset < end)
            ++cursor;
        block.eventCursor = cursor;

        synchronizer.advanceRamps(static_cast<float>(end) / blockFrames);

        if (end > copiedTo) {
            const int copyEnd = std::min(to, start + frontEndCopyAhead);
            copyFrames(sourceLeft + start, left + start, copyEnd - start);
            copyFrames(sourceRight + start, right + start, copyEnd - start);
            copiedTo = copyEnd;
        }
        ctx.main = StereoBuffer(left + start, right + start);
        ctx.main.checkSilence(m);
        ctx.frames = m;
        ctx.transport = Transport{seconds, quarterNotes, beatsPerSecond};
        ctx.events = queued + firstEvent;
        ctx.eventCount = cursor - firstEvent;
        dsp->run(ctx);

        seconds += dt;
        quarterNotes += beatsPerSecond * dt;
        transport.seconds = seconds;
        transport.quarterNotes = quarterNotes;
        start = end;
    }
}

// A range with no auxiliary outputs, in which no event falls, whose sub-blocks are of one
// length and whose key pairs are left out or silent throughout: between sub-blocks only the
// main and key pairs' positions and the transport change, and the event cursor stays. The same
// steps as the loops above, with the rest set once.
void DspProcessHandler::processQuietRange(Block& block, int from, int to, int length)
{
    ModelSynchronizer& synchronizer = block.synchronizer;
    Dsp* const dsp = block.dsp;
    const float blockFrames = static_cast<float>(block.frames);
    const double beatsPerSecond = transport.beatsPerSecond;
    // A rate that is not positive would poison the running position for good.
    const double dt = block.sampleRate > 0.0f
                          ? static_cast<double>(length) / static_cast<double>(block.sampleRate)
                          : 0.0;
    double seconds = transport.seconds;
    double quarterNotes = transport.quarterNotes;

    ProcessContext& ctx = subBlockContext;
    ctx.frames = length;
    ctx.transport.beatsPerSecond = beatsPerSecond;
    ctx.events = events.data() + block.eventCursor;
    ctx.eventCount = 0;
    // Pairs the host feeds (silent throughout) move with the sub-blocks; unfed ones are set
    // once to silence, as the general loop reads them.
    setUnfedPairs(block.sidechainPairs, block.sidechainChannels / 2);
    bool keysFed = false;
    for (int c = 2; !keysFed && c < 2 + block.sidechainChannels; ++c)
        keysFed = block.inputs[c] != nullptr;
    const int keyPairs = keysFed ? block.sidechainChannels / 2 : 0;

    // The main channels are copied a stretch of sub-blocks at a time, as the loops above do
    // (a stretch starts at a sub-block and ends at most frontEndCopyAhead frames later).
    float* outLeft = block.outputs[0] + from;
    float* outRight = block.outputs[1] + from;
    const float* inLeft = block.inputs[0] + from;
    const float* inRight = (block.inputs[1] ? block.inputs[1] : block.inputs[0]) + from;
    int start = from;
    while (start < to) {
        const int copyEnd = std::min(to, start + frontEndCopyAhead);
        // The copied stretch is checked as it is copied: silent throughout (the usual silent
        // block), none of its sub-blocks needs a check of its own; without a NaN or an infinity
        // (the usual loud block), they need no non-finite scan. A processor writes only its
        // own sub-block, so what the later ones hold stays as checked here.
        const CopiedFrames stretch = copyFramesChecked(inLeft, inRight, outLeft, outRight, copyEnd - start);
        do {
            synchronizer.advanceRamps(static_cast<float>(start + length) / blockFrames);
            for (int j = 0; j < keyPairs; ++j)
                if (float* const keyLeft = block.inputs[2 + 2 * j]) {
                    StereoBuffer& key = block.sidechainPairs[j];
                    key = StereoBuffer(keyLeft + start, block.inputs[3 + 2 * j] + start);
                    key.silent = true;
                }
            ctx.main = StereoBuffer(outLeft, outRight);
            if (stretch.silent)
                ctx.main.silent = true;
            else if (!stretch.nonFinite)
                ctx.main.checkOutputSilence(length); // the stretch holds no NaN or infinity
            else
                ctx.main.checkSilence(length);
            ctx.transport.seconds = seconds;
            ctx.transport.quarterNotes = quarterNotes;
            dsp->run(ctx);

            seconds += dt;
            quarterNotes += beatsPerSecond * dt;
            transport.seconds = seconds;
            transport.quarterNotes = quarterNotes;
            start += length;
            outLeft += length;
            outRight += length;
            inLeft += length;
            inRight += length;
        } while (start < to && start + length <= copyEnd);
    }
}

void DspProcessHandler::sortEvents() noexcept
{
    const int n = eventCount;
    auto byOffset = [](const ProcessEvent& x, const ProcessEvent& y) { return x.offset < y.offset; };
    if (n < 2 || std::is_sorted(events.data(), events.data() + n, byOffset))
        return;

    // Stable: insertion sort on short runs, then bottom-up merges through sortScratch.
    constexpr int run = 32;
    for (int lo = 0; lo < n; lo += run) {
        const int hi = std::min(lo + run, n);
        for (int i = lo + 1; i < hi; ++i) {
            const ProcessEvent e = events[static_cast<size_t>(i)];
            int j = i;
            while (j > lo && events[static_cast<size_t>(j - 1)].offset > e.offset) {
                events[static_cast<size_t>(j)] = events[static_cast<size_t>(j - 1)];
                --j;
            }
            events[static_cast<size_t>(j)] = e;
        }
    }
    ProcessEvent* src = events.data();
    ProcessEvent* dst = sortScratch.data();
    for (int width = run; width < n; width *= 2) {
        for (int lo = 0; lo < n; lo += 2 * width) {
            const int mid = std::min(lo + width, n);
            const int hi = std::min(lo + 2 * width, n);
            int a = lo, b = mid, o = lo;
            while (a < mid && b < hi)
                dst[o++] = (src[b].offset < src[a].offset) ? src[b++] : src[a++];
            while (a < mid)
                dst[o++] = src[a++];
            while (b < hi)
                dst[o++] = src[b++];
        }
        std::swap(src, dst);
    }
    if (src != events.data())
        std::copy(src, src + n, events.data());
}

} // namespace corvid
