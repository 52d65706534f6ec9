#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/dsp/WindowedSincRead.h"
#include "products/combfilter/CombFilterDsp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvid::combfilter {

namespace {

using Sinc = HeadSincRead;
// Taps 7 and 8 of the read always weigh 0: the sums stop before them.
constexpr int usedTaps = 14;
constexpr int firstTap = -7;

// Two frames of the ring (left, right, left, right), loaded from any float boundary.
using FramePair = float __attribute__((vector_size(16), aligned(4)));

CORVID_KERNEL FloatLanes loadPair(const float* p) noexcept
{
    FramePair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Each weight twice, to meet the ring's interleaved frames.
CORVID_KERNEL void spread(const float (&w)[Sinc::taps], FloatLanes (&pairs)[usedTaps / 2]) noexcept
{
    for (int i = 0; i < usedTaps / 2; ++i)
        pairs[i] = FloatLanes{w[2 * i], w[2 * i], w[2 * i + 1], w[2 * i + 1]};
}

// The weighted sum of the fourteen frames from `first` on: left in lane 0, right in lane 1.
CORVID_KERNEL FloatLanes sumTaps(const float* first, const FloatLanes (&pairs)[usedTaps / 2]) noexcept
{
    FloatLanes a = loadPair(first) * pairs[0];
    FloatLanes b = loadPair(first + 4) * pairs[1];
    a += loadPair(first + 8) * pairs[2];
    b += loadPair(first + 12) * pairs[3];
    a += loadPair(first + 16) * pairs[4];
    b += loadPair(first + 20) * pairs[5];
    a += loadPair(first + 24) * pairs[6];
    const FloatLanes s = a + b;
    return FloatLanes{s[0] + s[2], s[1] + s[3], 0.0f, 0.0f};
}

CORVID_KERNEL void combFramesBody(CombFrames& c, float* l, float* r, int n) noexcept
{
    float* const ring = c.ring;
    const uint32_t mask = c.mask;
    const uint32_t frames = mask + 1;
    uint32_t newest = c.newest;
    LinearRamp<float>& delay = *c.delay;
    CombGainRamp& gains = *c.gains;
    const bool held = delay.step == 0.0f;
    const FloatLanes one{1.0f, 1.0f, 1.0f, 1.0f};

    FloatLanes pairs[usedTaps / 2];
    if (held) {
        // One length all block: one set of weights, kept while the fraction holds.
        const float position = std::max(delay.target, 0.0f) + static_cast<float>(CombFilterDsp::latencyFrames);
        const float fraction = position - static_cast<float>(static_cast<uint32_t>(position));
        float w[Sinc::taps];
        if (fraction != *c.heldFraction) {
            Sinc::weights(fraction, w);
            std::memcpy(c.heldWeights, w, sizeof w);
            *c.heldFraction = fraction;
        } else {
            std::memcpy(w, c.heldWeights, sizeof w);
        }
        spread(w, pairs);
    }

    for (int k = 0; k < n; ++k) {
        const float d = delay.next();
        const float share = std::fma(gains.counter, gains.step, gains.step);
        gains.counter += 1.0f;
        gains.current = gains.end * share + gains.start * (one - share);

        newest = (newest + 1) & mask;
        float* const at = ring + 2 * newest;
        at[0] = l[k];
        at[1] = r[k];
        // The first frames again past the end, so every read runs on without a wrap.
        if (newest < CombFilterDsp::mirrored) {
            at[2 * frames] = l[k];
            at[2 * frames + 1] = r[k];
        }
        const float* const dry = ring + 2 * ((newest - CombFilterDsp::latencyFrames) & mask);

        const float position = std::max(d, 0.0f) + static_cast<float>(CombFilterDsp::latencyFrames);
        const auto whole = static_cast<uint32_t>(position);
        if (!held) {
            float w[Sinc::taps];
            Sinc::weights(position - static_cast<float>(whole), w);
            spread(w, pairs);
        }
        const uint32_t base = (newest - whole + static_cast<uint32_t>(firstTap)) & mask;
        const FloatLanes wet = sumTaps(ring + 2 * base, pairs);
        l[k] = std::fma(wet[0], gains.current[0], dry[0]);
        r[k] = std::fma(wet[1], gains.current[1], dry[1]);
    }
    c.newest = newest;
}

void combFramesBaseline(CombFrames& c, float* l, float* r, int n) noexcept { combFramesBody(c, l, r, n); }
CORVID_TARGET_FMA void combFramesFma(CombFrames& c, float* l, float* r, int n) noexcept
{
    combFramesBody(c, l, r, n);
}

} // namespace

void runCombFrames(CombFrames& c, float* l, float* r, int n) noexcept
{
    dsp::pick(combFramesBaseline, combFramesFma)(c, l, r, n);
}

} // namespace corvid::combfilter
