/*
 * Runs the dual delay's audio loop, frame by frame. runFrames gathers the lines, taps, ramps,
 * gains and filter states into one FrameLoop record, picks one of two builds of the loop, and
 * copies back the state that moved. Each call is split into a crossfading run and a steady run,
 * with or without the tone shelf, so those choices are made per run and not per frame. The taps,
 * gains and ramps must already be set for this call, as process does, and both lines must have
 * frames.
 */
#include "products/dualdelay/DualDelayDsp.h"

#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/dsp/Followers.h"

#include <algorithm>
#include <cstring>

namespace corvid::dualdelay {

namespace {

using Lanes = FloatLanes; // line A left, line A right, line B left, line B right
using WideLanes = double __attribute__((vector_size(32)));

// What one call's frames need, gathered so both builds of the loop take the same record.
struct FrameLoop
{
    float* a;
    float* b;
    int32_t maskA;
    int32_t maskB;
    int32_t writeA;
    int32_t writeB;
    int32_t delayA;
    int32_t delayB;
    int32_t fromA; // the delays faded from
    int32_t fromB;
    int32_t fadeLeft;
    float fadeScale; // 1 / the crossfade's length
    LinearRamp<float> direct;
    LinearRamp<float> cross;
    LinearRamp<float> dry;
    LinearRamp<float, false> wetSame;
    LinearRamp<float, false> wetCross;
    double k;
    double a1;
    double a2;
    double low;
    double high;
    double band;
    WideLanes s1;
    WideLanes s2;
};

// Frames [first, last): the taps read (faded from the old delays while `Fading`), both lines
// fed back through the rotation, shelved (unless `Shelved` is false: Tone 0 writes the line
// input as it is) and written, the taps mixed with the dry input.
template <bool Fading, bool Shelved>
CORVID_KERNEL void dualDelayFrames(FrameLoop& f, float* left, float* right, int first, int last,
                                   bool nonFinite) noexcept
{
    const double kPlus2 = f.k + 2.0, twiceK = 2.0 * f.k;
    const WideLanes k = {f.k, f.k, f.k, f.k}, k2 = {kPlus2, kPlus2, kPlus2, kPlus2};
    const WideLanes twoK = {twiceK, twiceK, twiceK, twiceK};
    const WideLanes a1 = {f.a1, f.a1, f.a1, f.a1}, a2 = {f.a2, f.a2, f.a2, f.a2};
    const WideLanes low = {f.low, f.low, f.low, f.low}, high = {f.high, f.high, f.high, f.high};
    const WideLanes band = {f.band, f.band, f.band, f.band};
    const WideLanes two = {2.0, 2.0, 2.0, 2.0};
    WideLanes s1 = f.s1, s2 = f.s2;
    int32_t writeA = f.writeA, writeB = f.writeB;
    int32_t fadeLeft = f.fadeLeft;
    // `i` counts from the start of the call in both runs, so the ramps carry on across the split
    // instead of starting again.
    for (int i = first; i < last; ++i) {
        const float fd = f.direct.at(i);
        const float fc = f.cross.at(i);
        const float dry = f.dry.at(i);
        const float wS = f.wetSame.at(i);
        const float wC = f.wetCross.at(i);
        const float inL = left[i];
        const float inR = right[i];

        // Read before this frame is written, so a delay of 0 gives the frame before it. The mask
        // wraps negative positions because the size is a power of two: with 8 frames, position 2
        // less a delay of 5 is −3, and −3 & 7 is 5.
        const float* tapA = f.a + 2 * ((writeA - f.delayA) & f.maskA);
        const float* tapB = f.b + 2 * ((writeB - f.delayB) & f.maskB);
        Lanes tap = Lanes{tapA[0], tapA[1], tapB[0], tapB[1]};
        if constexpr (Fading) {
            // Counted down before use, so the last fading frame gives the old taps no weight and
            // the steady run follows without a step. With a length of 4, x goes 0.75, 0.5, 0.25, 0
            // and w goes 0.84375, 0.5, 0.15625, 0.
            fadeLeft -= 1;
            const float x = std::clamp(static_cast<float>(fadeLeft) * f.fadeScale, 0.0f, 1.0f);
            const float w = x * x * (3.0f - 2.0f * x);
            const float* oldA = f.a + 2 * ((writeA - f.fromA) & f.maskA);
            const float* oldB = f.b + 2 * ((writeB - f.fromB) & f.maskB);
            const Lanes old = Lanes{oldA[0], oldA[1], oldB[0], oldB[1]};
            tap = tap + (old - tap) * Lanes{w, w, w, w};
        }

        // A NaN or an infinity would circulate in the lines and the filter for good.
        const float feedL = nonFinite ? finiteOrZero(inL) : inL;
        const float feedR = nonFinite ? finiteOrZero(inR) : inR;
        const Lanes in = Lanes{feedL, feedR, feedL, feedR};
        const Lanes other = __builtin_shufflevector(tap, tap, 2, 3, 0, 1);
        // A: input + fd·A − fc·B; B: input + fd·B + fc·A — a rotation scaled by g.
        const Lanes x = (in + Lanes{fd, fd, fd, fd} * tap) + Lanes{-fc, -fc, fc, fc} * other;

        const WideLanes xd = __builtin_convertvector(x, WideLanes);
        // A trapezoidal state variable filter solved directly. Its outputs satisfy hp + 2·bp + lp
        // = input, so low and high gains of 1 with a band gain of 2 give the input back.
        const WideLanes u = s1 + k * xd;
        const WideLanes v = s2 + k2 * u;
        const WideLanes lp = s2 + a2 * (u - k * s2);
        const WideLanes hp = xd - a1 * v;
        const WideLanes bp = s1 + k * hp;
        // The states advance even when `Shelved` is false, so the filter is already in step with
        // the signal when Tone leaves 0.
        s1 = s1 + twoK * ((xd - lp) - two * bp);
        s2 = s2 + twoK * bp;
        Lanes y = x;
        if constexpr (Shelved)
            y = __builtin_convertvector((low * lp + high * hp) + band * bp, Lanes);

        writeA = (writeA + 1) & f.maskA;
        writeB = (writeB + 1) & f.maskB;
        float* toA = f.a + 2 * writeA;
        float* toB = f.b + 2 * writeB;
        toA[0] = y[0];
        toA[1] = y[1];
        toB[0] = y[2];
        toB[1] = y[3];

        // Left takes wS of A's left and wC of B's left; right takes wC of A's right and wS of B's
        // right. At Spread 0 the two weights are equal; at Spread 1 wC is about 0, leaving A on
        // the left and B on the right.
        const Lanes wet = Lanes{wS, wC, wC, wS} * tap;
        left[i] = (dry * inL + wet[0]) + wet[2];
        right[i] = (dry * inR + wet[1]) + wet[3];
    }
    f.s1 = s1;
    f.s2 = s2;
    f.writeA = writeA;
    f.writeB = writeB;
    f.fadeLeft = fadeLeft;
}

// The call's frames: fading while the crossfade lasts, then steady.
CORVID_KERNEL void dualDelayCall(FrameLoop& f, float* left, float* right, int n, bool nonFinite) noexcept
{
    // A fade longer than the call carries over: with 100 frames left, a call of 64 fades
    // throughout, and the next one splits into 36 fading frames and 28 steady ones.
    const int fading = std::min(std::max(f.fadeLeft, 0), n);
    const bool shelved = !(f.low == 1.0 && f.high == 1.0);
    if (fading > 0) {
        if (shelved)
            dualDelayFrames<true, true>(f, left, right, 0, fading, nonFinite);
        else
            dualDelayFrames<true, false>(f, left, right, 0, fading, nonFinite);
    }
    if (fading < n) {
        if (shelved)
            dualDelayFrames<false, true>(f, left, right, fading, n, nonFinite);
        else
            dualDelayFrames<false, false>(f, left, right, fading, n, nonFinite);
    }
}

void dualDelayCallBaseline(FrameLoop& f, float* left, float* right, int n, bool nonFinite) noexcept
{
    dualDelayCall(f, left, right, n, nonFinite);
}

CORVID_TARGET_FMA void dualDelayCallFma(FrameLoop& f, float* left, float* right, int n, bool nonFinite) noexcept
{
    dualDelayCall(f, left, right, n, nonFinite);
}

} // namespace

void DualDelayDsp::runFrames(float* left, float* right, int n, bool nonFinite) noexcept
{
    FrameLoop f{lineA.frames,
                lineB.frames,
                lineA.mask,
                lineB.mask,
                lineA.writePosition,
                lineB.writePosition,
                currentA,
                currentB,
                previousA,
                previousB,
                crossfadeLeft,
                1.0f / static_cast<float>(crossfadeLength),
                directRamp,
                crossRamp,
                dryRamp,
                wetSameRamp,
                wetCrossRamp,
                shelfK,
                shelfA1,
                shelfA2,
                gains.lowGain,
                gains.highGain,
                gains.bandGain,
                {},
                {}};
    // Copied rather than reached through a cast pointer: the class promises 16-byte alignment,
    // while a 32-byte vector expects 32.
    std::memcpy(&f.s1, toneS1, sizeof f.s1);
    std::memcpy(&f.s2, toneS2, sizeof f.s2);
    dsp::pick(dualDelayCallBaseline, dualDelayCallFma)(f, left, right, n, nonFinite);
    std::memcpy(toneS1, &f.s1, sizeof f.s1);
    std::memcpy(toneS2, &f.s2, sizeof f.s2);
    lineA.writePosition = f.writeA;
    lineB.writePosition = f.writeB;
    crossfadeLeft = f.fadeLeft;
    // The loop read copies of the ramps through at(i), so the members themselves are moved past
    // these n frames here. The wet ramps are of another type and cannot join this list.
    for (auto* ramp : {&directRamp, &crossRamp, &dryRamp})
        ramp->skip(n);
    wetSameRamp.skip(n);
    wetCrossRamp.skip(n);
}

} // namespace corvid::dualdelay
