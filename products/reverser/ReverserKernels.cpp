// The reverser's per-sub-block work: compiled to vectorise (see products/CMakeLists.txt).
#include "products/reverser/ReverserDsp.h"

#include "engine/core/dsp/Followers.h"

#include <algorithm>
#include <cmath>

namespace corvid::reverser {

namespace {

constexpr float halfPi = 1.5707964f;
// Keeps a position exactly on a boundary at the very end of the section before it.
constexpr double boundaryNudge = 9.5367431640625e-7; // 2^−20

// sin(x·π/2) on [0, 1] by its series to the eleventh power: within a float rounding.
inline float quarterSine(float t) noexcept
{
    const float x = t * halfPi;
    const float x2 = x * x;
    // Plain products and sums: a fused form would be a library call on baseline CPUs.
    float p = -2.5052108e-8f;
    p = p * x2 + 2.7557319e-6f;
    p = p * x2 - 1.9841270e-4f;
    p = p * x2 + 8.3333333e-3f;
    p = p * x2 - 1.6666667e-1f;
    p = p * x2 + 1.0f;
    // The top of the quarter turn exactly, so that a hard switch keeps the new section whole.
    return t >= 1.0f ? 1.0f : std::min(p * x, 1.0f);
}

// The ramp's value on each of the frames from `from` on (the ramp's own formula; a held ramp
// needs none of its fused steps).
inline void rampValues(const BlockRamp& ramp, int from, int m, float* values) noexcept
{
    if (ramp.step == 0.0f) {
        std::fill(values, values + m, ramp.start);
        return;
    }
    for (int j = 0; j < m; ++j)
        values[j] = ramp.at(from + j);
}

} // namespace

QuarterTurn quarterTurn(float g) noexcept
{
    return {quarterSine(g), quarterSine(1.0f - g)};
}

void ReverserDsp::process(ProcessContext& ctx)
{
    const int n = ctx.frames;
    if (n < 1 || !hasRing())
        return;
    const ReverserDspModel& m = *productModel;
    const double length = sectionLength(ctx.transport.beatsPerSecond);
    double increment;
    if (fromRawData<int32_t>(m.syncMode.raw) == ReverserConstants::Free) {
        increment = 1.0 / length;
        if (currentCount < 0 || previousCount < 0) {
            currentCount = 0;
            previousCount = static_cast<int32_t>(std::round(length));
            phase = 0.0;
        }
    } else {
        const double framesPerBeat = static_cast<double>(sampleRate) / ctx.transport.beatsPerSecond;
        double position = framesPerBeat * ctx.transport.quarterNotes;
        if (!std::isfinite(position))
            position = 0.0;
        const double x = position / length - boundaryNudge;
        // Elapsed share of the host's section at this sub-block's first frame.
        double elapsed = x - std::floor(x);
        if (!(elapsed >= 0.0 && elapsed < 1.0))
            elapsed = 0.0;
        const double toNext = length - elapsed * length;
        const double toAfter = (2.0 - elapsed) * length;
        const double ownWay = length - phase * length;
        // Steer the phase to end on whichever host boundary lies nearer its own end.
        const double u = std::fabs(toNext - ownWay) < std::fabs(toAfter - ownWay) ? toNext : toAfter;
        increment = u > 0.0 ? (1.0 - phase) / u : 1.0;
        if (currentCount < 0 || previousCount < 0) {
            currentCount = static_cast<int32_t>(std::round(length - u));
            previousCount = static_cast<int32_t>(std::round(2.0 * length - u));
            phase = static_cast<double>(currentCount) / length;
        }
    }

    mixRamp.begin(fromRawData<float>(m.mix.raw), n);
    crossfadeRamp.begin(fromRawData<float>(m.crossfade.raw), n);

    // Reads further back than the ring holds would meet newer audio; only long sections come
    // near, so the check runs only in sub-blocks that may reach it.
    const int64_t furthest = 2 * (static_cast<int64_t>(std::max(currentCount, previousCount)) + n);
    const bool guarded = furthest > static_cast<int64_t>(size) - 2;
    const bool dry = mixRamp.step == 0.0f && mixRamp.target == 0.0f;
    float* l = ctx.main.left;
    float* r = ctx.main.right;
    const bool nonFinite = ctx.main.nonFinite;
    if (dry)
        frames<true, false>(l, r, n, nonFinite, length, increment);
    else if (guarded)
        frames<false, true>(l, r, n, nonFinite, length, increment);
    else
        frames<false, false>(l, r, n, nonFinite, length, increment);
    mixRamp.skip(n);
    crossfadeRamp.skip(n);
}

template <bool Dry, bool Guarded>
void ReverserDsp::frames(float* l, float* r, int n, bool nonFinite, double length, double increment) noexcept
{
    float* const store = ring.get();
    const uint32_t wrap = mask;
    if constexpr (Guarded) {
        // Reads may reach N - 2 frames back, where the frames this sub-block has yet to store
        // lie: frame by frame, each stored just before its reads.
        const int64_t limit = static_cast<int64_t>(size) - 2;
        uint32_t newest = writeIndex;
        int32_t a = currentCount;
        int32_t b = previousCount;
        double ph = phase;
        double inc = increment;
        for (int k = 0; k < n; ++k) {
            const float mix = mixRamp.at(k);
            const float fade = crossfadeRamp.at(k);
            if (ph >= 1.0) {
                b = a;
                a = 0;
                ph = 0.0;
                inc = 1.0 / length;
            }
            const float dryL = l[k];
            const float dryR = r[k];
            newest = (newest + 1) & wrap;
            store[2 * newest] = nonFinite ? finiteOrZero(dryL) : dryL;
            store[2 * newest + 1] = nonFinite ? finiteOrZero(dryR) : dryR;
            const float g = fade > 0.0f ? std::min(static_cast<float>(ph) / fade, 1.0f) : 1.0f;
            const float gainA = 2 * static_cast<int64_t>(a) > limit ? 0.0f : quarterSine(g);
            const float gainB = 2 * static_cast<int64_t>(b) > limit ? 0.0f : quarterSine(1.0f - g);
            const uint32_t atA = 2 * ((newest - 2 * static_cast<uint32_t>(a)) & wrap);
            const uint32_t atB = 2 * ((newest - 2 * static_cast<uint32_t>(b)) & wrap);
            const float wetL = gainA * store[atA] + gainB * store[atB];
            const float wetR = gainA * store[atA + 1] + gainB * store[atB + 1];
            l[k] = dryL + mix * (wetL - dryL);
            r[k] = dryR + mix * (wetR - dryR);
            ++a;
            ++b;
            ph += inc;
        }
        writeIndex = newest;
        currentCount = a;
        previousCount = b;
        phase = ph;
        return;
    }
    const uint32_t before = writeIndex;
    // The whole sub-block goes into the ring first: no read of a frame reaches one stored after
    // it (reads go back at least as far as the frame's own count, and stay inside the ring).
    {
        uint32_t at = before;
        for (int k = 0; k < n; ++k) {
            at = (at + 1) & wrap;
            // A NaN or an infinity would be played back twice, a section later.
            store[2 * at] = nonFinite ? finiteOrZero(l[k]) : l[k];
            store[2 * at + 1] = nonFinite ? finiteOrZero(r[k]) : r[k];
        }
        writeIndex = at;
    }
    const int64_t reach = static_cast<int64_t>(size) - 2;
    int32_t a = currentCount;
    int32_t b = previousCount;
    double ph = phase;
    double inc = increment;
    float phases[64];
    float mixes[64];
    float fades[64];
    float sines[64];
    float cosines[64];
    for (int k = 0; k < n;) {
        if (ph >= 1.0) {
            b = a;
            a = 0;
            ph = 0.0;
            inc = 1.0 / length;
        }
        // The frames up to the next section boundary (or the sub-block's end): the first frame
        // whose phase reaches 1 begins the next section.
        int m = std::min(n - k, 64);
        if (inc > 0.0 && ph + (m - 1) * inc >= 1.0) {
            int e = std::clamp(static_cast<int>(std::ceil((1.0 - ph) / inc)), 1, m - 1);
            while (e > 1 && ph + (e - 1) * inc >= 1.0)
                --e;
            while (e < m && ph + e * inc < 1.0)
                ++e;
            m = e;
        }
        for (int j = 0; j < m; ++j)
            phases[j] = static_cast<float>(ph + j * inc);
        ph += m * inc;
        if constexpr (!Dry) {
            // Frame j of the segment reads back from the frame stored for it by twice its counts.
            const uint32_t frameZero = before + 1 + static_cast<uint32_t>(k);
            const uint32_t fromA = frameZero - 2 * static_cast<uint32_t>(a);
            const uint32_t fromB = frameZero - 2 * static_cast<uint32_t>(b);
            float* const outL = l + k;
            float* const outR = r + k;
            rampValues(mixRamp, k, m, mixes);
            const bool heldFade = crossfadeRamp.step == 0.0f;
            const float fade = crossfadeRamp.target;
            // Past the crossfade (or without one) the new section plays alone.
            const bool whole = heldFade && (fade <= 0.0f || phases[0] >= fade);
            if (whole) {
                for (int j = 0; j < m; ++j) {
                    const uint32_t at = 2 * ((fromA - static_cast<uint32_t>(j)) & wrap);
                    float gain = 1.0f;
                    if constexpr (Guarded)
                        gain = 2 * (static_cast<int64_t>(a) + j) > reach ? 0.0f : 1.0f;
                    const float dryL = outL[j];
                    const float dryR = outR[j];
                    outL[j] = dryL + mixes[j] * (gain * store[at] - dryL);
                    outR[j] = dryR + mixes[j] * (gain * store[at + 1] - dryR);
                }
            } else {
                rampValues(crossfadeRamp, k, m, fades);
                for (int j = 0; j < m; ++j) {
                    const float f = fades[j];
                    const float g = f > 0.0f ? std::min(phases[j] / f, 1.0f) : 1.0f;
                    sines[j] = quarterSine(g);
                    cosines[j] = quarterSine(1.0f - g);
                }
                for (int j = 0; j < m; ++j) {
                    const uint32_t atA = 2 * ((fromA - static_cast<uint32_t>(j)) & wrap);
                    const uint32_t atB = 2 * ((fromB - static_cast<uint32_t>(j)) & wrap);
                    float gainA = sines[j];
                    float gainB = cosines[j];
                    if constexpr (Guarded) {
                        gainA = 2 * (static_cast<int64_t>(a) + j) > reach ? 0.0f : gainA;
                        gainB = 2 * (static_cast<int64_t>(b) + j) > reach ? 0.0f : gainB;
                    }
                    const float dryL = outL[j];
                    const float dryR = outR[j];
                    const float wetL = gainA * store[atA] + gainB * store[atB];
                    const float wetR = gainA * store[atA + 1] + gainB * store[atB + 1];
                    outL[j] = dryL + mixes[j] * (wetL - dryL);
                    outR[j] = dryR + mixes[j] * (wetR - dryR);
                }
            }
        }
        a += m;
        b += m;
        k += m;
    }
    currentCount = a;
    previousCount = b;
    phase = ph;
}

} // namespace corvid::reverser
