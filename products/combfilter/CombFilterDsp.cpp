/*
 * Prepares and drives the comb whose per-frame work runCombFrames does. Each process call turns
 * the parameters into a target length and two signed gains, starts their ramps, and passes these
 * with the ring to the kernel. The ring, write position and held weights carry over from call to
 * call; clearState empties the ring and makes the next call jump to its targets instead of
 * ramping.
 */
#include "products/combfilter/CombFilterDsp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace corvid::combfilter {

namespace {

// The longest comb (rate / 20) with the latency and the read's reach, and a little room.
uint32_t ringFramesFor(float sampleRate) noexcept
{
    // At 48 kHz this is 2448 + 17 = 2465 frames, which the loop rounds up to 4096. A power of two
    // lets positions wrap with a mask.
    const auto needed = static_cast<int64_t>(std::fma(sampleRate, 0.051f, 17.0f));
    uint32_t frames = 1;
    while (frames < needed && frames < (1u << 30))
        frames <<= 1;
    return frames;
}

} // namespace

float CombGlide::advance(float length, int n, float sampleRate) noexcept
{
    // 2^−23: a target that moved by less is the same target.
    if (std::fabs(length - target) >= 1.1920929e-7f) {
        start = current;
        progress = 0.0f;
    }
    target = length;
    if (first) {
        current = length;
        progress = 1.0f;
        first = false;
    } else if (progress < 1.0f) {
        // At 48 kHz a glide spans 0.05 · 48000 = 2400 frames, so 64 frames add about 0.027 and the
        // target is reached in the 38th such step.
        progress += static_cast<float>(n) / (time * sampleRate);
        current = progress < 1.0f ? start + (length - start) * progress : length;
    } else {
        current = length;
    }
    return current;
}

void CombGainRamp::begin(FloatLanes gains, int n) noexcept
{
    counter = 0.0f;
    if (first) {
        first = false;
        // Equal ends and a zero step hold the gain constant for the whole sub-block.
        start = end = current = gains;
        step = 0.0f;
        return;
    }
    // No threshold: the gains ramp every sub-block, from the last block's end.
    start = current = end;
    end = gains;
    // For n = 4 the shares of the new gain are 0.25, 0.5, 0.75 and 1, so the last frame lands on
    // it. n must be above zero.
    step = 1.0f / static_cast<float>(n);
}

CombFilterDsp::CombFilterDsp(CombFilterDspModel* model, HostContext, int index, SampleBufferAllocator allocate)
    : TipletDsp<CombFilterDspModel>(model, index), allocate(allocate ? allocate : &allocateZeroedSamples)
{
    setLatency(latencyFrames);
}

CombFilterDsp::~CombFilterDsp() = default;

void CombFilterDsp::prepare(float rate)
{
    sampleRate = rate;
    const uint32_t frames = ringFramesFor(rate);
    // A ring from a higher rate is kept with its own mask; being longer than needed does no harm.
    if (capacity < frames) {
        // The new ring first; on failure none is kept, so process falls silent rather than
        // reading a ring too short for this rate.
        Ring fresh(allocate(2 * static_cast<std::size_t>(frames + mirrored)));
        if (!fresh) {
            ring.reset();
            capacity = 0;
            mask = 0;
            writePosition = 0;
            throw std::bad_alloc();
        }
        ring = std::move(fresh);
        capacity = frames;
        mask = frames - 1;
        writePosition &= mask;
    }
    TipletDsp::reset(); // ends with clearState, which clears the ring
}

int CombFilterDsp::getTailLength(double)
{
    return static_cast<int>(sampleRate * glide.time) + 64;
}

void CombFilterDsp::clearState()
{
    gainRamp.first = true;
    delayRamp.first = true;
    glide.first = true;
    // A real fraction lies in [0, 1), so −1 matches none and forces the weights to be computed
    // afresh.
    heldFraction = -1.0f;
    if (ring)
        std::memset(ring.get(), 0, 2 * static_cast<std::size_t>(capacity + mirrored) * sizeof(float));
}

float CombFilterDsp::targetLength(float cutoff) const noexcept
{
    // At 48 kHz, 440 Hz gives 109.09 samples and keeps its fraction, while 47 Hz gives 1021.28 and
    // becomes 1021. The cutoff must not be zero.
    const float length = sampleRate / cutoff;
    return length > longestFractional ? std::floor(length + 0.5f) : length;
}

void CombFilterDsp::process(ProcessContext& ctx)
{
    const int n = ctx.frames;
    if (n < 1)
        return;
    float* l = ctx.main.left;
    float* r = ctx.main.right;
    if (!ring) {
        std::fill(l, l + n, 0.0f);
        std::fill(r, r + n, 0.0f);
        return;
    }
    const CombFilterDspModel& m = *productModel;
    const float cutoff = fromRawData<float>(m.cutoff.raw);
    const float mix = fromRawData<float>(m.mix.raw);
    // Stereo flips whatever sign Polarity left: a mix of 0.5 with both on gives −0.5 left and 0.5
    // right.
    const float left = (fromRawData<int32_t>(m.polarity.raw) & 1) != 0 ? -mix : mix;
    const float right = (fromRawData<int32_t>(m.stereo.raw) & 1) != 0 ? -left : left;

    // The glide moves once per call; the ramp spreads that move over the frames, so the length
    // does not step at block edges.
    delayRamp.begin(glide.advance(targetLength(cutoff), n, sampleRate), n);
    gainRamp.begin(FloatLanes{left, right, 0.0f, 0.0f}, n);

    CombFrames c;
    c.ring = ring.get();
    c.mask = mask;
    c.newest = writePosition;
    c.delay = &delayRamp;
    c.gains = &gainRamp;
    c.heldWeights = heldWeights;
    c.heldFraction = &heldFraction;
    runCombFrames(c, l, r, n);
    // The kernel advances before it writes, so this is the last frame written and the next call
    // continues right after it.
    writePosition = c.newest;
}

} // namespace corvid::combfilter
