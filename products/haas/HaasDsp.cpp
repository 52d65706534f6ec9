/*
 * Delays one stereo channel against the other, using a ring of past input for each. In every block
 * with signal the wanted delay passes through a glide, whose result one ramp spreads over the
 * frames, while a second ramp moves the mix between the sides. Both rings are written whichever
 * side is delayed, so a change of side finds its history in place. The rings must be sized and
 * cleared by prepare before process has any effect, and silent blocks still advance them, so
 * stored samples keep their true age.
 */
#include "products/haas/HaasDsp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace corvid::haas {

namespace {

constexpr float haasGlideThreshold = 1.1920929e-7f; // 2^−23 s

// The rate a ring is sized for and read at: positive, and no faster than the rings allow.
float haasUsableRate(float rate) noexcept
{
    // Written as a negation so that NaN, like zero and negative rates, gives 1.
    if (!(rate > 1.0f))
        return 1.0f;
    return std::min(rate, HaasDsp::maxSampleRate);
}

void haasZeroAhead(HaasDelayLine& line, int n) noexcept
{
    if (line.zerosWritten >= line.size) {
        line.writeIndex = (line.writeIndex + n) & line.mask;
        return;
    }
    line.zerosWritten = n < line.size - line.zerosWritten ? line.zerosWritten + n : line.size;
    // The n positions after the newest sample, in at most two contiguous pieces.
    int remaining = std::min(n, line.size);
    // writeIndex marks the newest sample, so the zeros start one past it. With size 8, writeIndex
    // 5 and n 4, the first piece clears 6 and 7, the second 0 and 1, and writeIndex ends at 1.
    int from = (line.writeIndex + 1) & line.mask;
    while (remaining > 0) {
        const int piece = std::min(remaining, line.size - from);
        std::memset(line.samples.get() + from, 0, sizeof(float) * static_cast<size_t>(piece));
        remaining -= piece;
        from = (from + piece) & line.mask;
    }
    line.writeIndex = (line.writeIndex + n) & line.mask;
}

} // namespace

float* allocateHaasRing(std::size_t count) { return new float[count]; }

float HaasDelayGlide::advance(float target, int n, float sampleRate) noexcept
{
    // A new target restarts the glide from the current value, even midway, so the delay does not
    // jump. Going from 5 to 10 ms at 48 kHz, a block of 480 frames adds 480 / 2400 = 0.2 to the
    // progress and returns 6 ms.
    if (std::fabs(target - lastTarget) >= haasGlideThreshold) {
        start = current;
        progress = 0.0f;
    }
    lastTarget = target;
    // The first call takes the target at once, overriding the restart above.
    if (first) {
        current = target;
        progress = 1.0f;
        first = false;
    } else if (progress < 1.0f) {
        progress += static_cast<float>(n) / (glideTime * sampleRate);
        current = progress < 1.0f ? start + (target - start) * progress : target;
    } else {
        current = target;
    }
    return current;
}

int32_t HaasDelayLine::sizeFor(float maxDelay, float rate) noexcept
{
    // For 0.1 s at 48 kHz the need is 4805; the shifts fill the bits below the top one of 4804,
    // giving 8191, and the ring gets 8192. Subtracting 1 first keeps an exact power of two from
    // doubling. The size must exceed the longest offset, or a masked read would wrap onto newer
    // samples.
    const auto need = static_cast<int32_t>(std::fma(maxDelay, rate, 5.0f));
    uint32_t v = static_cast<uint32_t>(std::max(need, 1)) - 1;
    for (int shift = 1; shift < 32; shift <<= 1)
        v |= v >> shift;
    return static_cast<int32_t>(v + 1);
}

void HaasDelayLine::resize(float rate, HaasRingAllocator allocate)
{
    rate = haasUsableRate(rate);
    const int32_t newSize = sizeFor(maxDelay, rate);
    if (newSize != size || !samples) {
        // The old ring is released and the fields zeroed before the request, so a throw leaves
        // ready() false. A new ring's contents are indeterminate until clear() runs, which prepare
        // brings about through clearState.
        samples.reset();
        size = 0;
        mask = 0;
        writeIndex = 0;
        zerosWritten = 0;
        samples.reset(allocate(static_cast<std::size_t>(newSize))); // throws, leaving the line empty
        if (!samples)
            throw std::bad_alloc();
        size = newSize;
    }
    mask = size - 1;
    // Writing advances the index first, so the next sample lands at position 0.
    writeIndex = size - 1;
    sampleRate = rate;
}

void HaasDelayLine::clear() noexcept
{
    if (samples)
        std::memset(samples.get(), 0, sizeof(float) * static_cast<size_t>(size));
    zerosWritten = size;
}

HaasDsp::HaasDsp(HaasDspModel* model, HostContext, int index) : TipletDsp<HaasDspModel>(model, index) {}

HaasDsp::~HaasDsp() = default;

void HaasDsp::prepare(float rate)
{
    // The glide and the tail use this rate as given; the lines keep their own limited rate for the
    // offsets.
    sampleRate = rate;
    // Rings are made here, on the thread that prepares, never while processing.
    leftLine.resize(rate, ringAllocator);
    rightLine.resize(rate, ringAllocator);
    TipletDsp::reset(); // ends with clearState
}

int HaasDsp::getTailLength(double)
{
    const float delay = fromRawData<float>(productModel->delay.raw);
    // A delay of 5 ms at 48 kHz gives about 240 + 64 = 304 frames.
    return static_cast<int>(sampleRate * delay) + 64;
}

void HaasDsp::restart() noexcept
{
    delayRamp.first = true;
    mixRamp.first = true;
    delayGlide.first = true;
}

void HaasDsp::clearState()
{
    restart();
    leftLine.clear();
    rightLine.clear();
}

// The rings keep their contents; only the smoothing starts afresh, so the glide takes its next
// target at once.
void HaasDsp::onWake() { restart(); }

void HaasDsp::processSilence(ProcessContext& ctx)
{
    if (!leftLine.ready() || !rightLine.ready() || ctx.frames <= 0)
        return;
    haasZeroAhead(leftLine, ctx.frames);
    haasZeroAhead(rightLine, ctx.frames);
}

void HaasDsp::process(ProcessContext& ctx)
{
    const int n = ctx.frames;
    // Without rings (a failed allocation) the signal passes as it came.
    if (n <= 0 || !leftLine.ready() || !rightLine.ready())
        return;
    const HaasDspModel& m = *productModel;
    // Bit 0 picks the side: 1 gives mix 1, which leaves the left channel dry and the right fully
    // delayed, and 0 does the reverse.
    const float mixTarget = (fromRawData<int32_t>(m.channel.raw) & 1) != 0 ? 1.0f : 0.0f;
    const float delayTarget = fromRawData<float>(m.delay.raw);

    delayRamp.begin(delayGlide.advance(delayTarget, n, sampleRate), n);
    mixRamp.begin(mixTarget, n);

    float* left = ctx.main.left;
    float* right = ctx.main.right;
    float* const ringL = leftLine.samples.get();
    float* const ringR = rightLine.samples.get();
    const int32_t maskL = leftLine.mask;
    const int32_t maskR = rightLine.mask;
    const float rateL = leftLine.sampleRate;
    const float rateR = rightLine.sampleRate;
    int32_t writeL = leftLine.writeIndex;
    int32_t writeR = rightLine.writeIndex;
    // Signal is about to enter the rings, so the count of zeros starts over. A full count left
    // standing would make haasZeroAhead skip the clearing.
    leftLine.zerosWritten = 0;
    rightLine.zerosWritten = 0;
    if (delayRamp.step == 0.0f && mixRamp.step == 0.0f) {
        // Both ramps hold (the usual case): the offsets and the mix are the block's own, the
        // same values the per-frame ramps would give, worked out once.
        delayRamp.skip(n);
        mixRamp.skip(n);
        const float d = delayRamp.current;
        const float mix = mixRamp.current;
        // Adding 0.5 before truncation rounds to the nearest sample: 0.1 ms at 48 kHz is 4.8
        // samples, so the offset is 5.
        const auto offsetL = static_cast<int32_t>(std::fma(rateL, d, 0.5f));
        const auto offsetR = static_cast<int32_t>(std::fma(rateR, d, 0.5f));
        for (int k = 0; k < n; ++k) {
            const float l = left[k];
            const float r = right[k];
            writeL = (writeL + 1) & maskL;
            ringL[writeL] = l;
            writeR = (writeR + 1) & maskR;
            ringR[writeR] = r;
            // The write comes first, so an offset of 0 reads the sample just stored. The mask
            // wraps negative positions: in a ring of 8, 2 − 5 = −3 becomes 5.
            const float dl = ringL[(writeL - offsetL) & maskL];
            const float dr = ringR[(writeR - offsetR) & maskR];
            left[k] = l + (1.0f - mix) * (dl - l);
            right[k] = r + mix * (dr - r);
        }
        leftLine.writeIndex = writeL;
        rightLine.writeIndex = writeR;
        return;
    }
    // While either ramp moves, the delay or the mix differs from frame to frame, so the offsets
    // are worked out inside the loop.
    for (int k = 0; k < n; ++k) {
        const float d = delayRamp.next();
        const float mix = mixRamp.next();
        const float l = left[k];
        const float r = right[k];
        writeL = (writeL + 1) & maskL;
        ringL[writeL] = l;
        writeR = (writeR + 1) & maskR;
        ringR[writeR] = r;
        const auto offsetL = static_cast<int32_t>(std::fma(rateL, d, 0.5f));
        const auto offsetR = static_cast<int32_t>(std::fma(rateR, d, 0.5f));
        const float dl = ringL[(writeL - offsetL) & maskL];
        const float dr = ringR[(writeR - offsetR) & maskR];
        left[k] = l + (1.0f - mix) * (dl - l);
        right[k] = r + mix * (dr - r);
    }
    leftLine.writeIndex = writeL;
    rightLine.writeIndex = writeR;
}

} // namespace corvid::haas
