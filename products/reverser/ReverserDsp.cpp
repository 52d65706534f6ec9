#include "products/reverser/ReverserDsp.h"

#include "engine/core/SyncFormatters.h"
#include "engine/core/dsp/Followers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace corvid::reverser {

namespace {

constexpr float halfPi = 1.5707964f;
// Keeps a position exactly on a boundary at the very end of the section before it.
constexpr double boundaryNudge = 9.5367431640625e-7; // 2^−20
// Beyond any ring: a length from a broken tempo is cut here before it is halved.
constexpr double longestLength = 268435456.0; // 2^28 frames

uint32_t ringLength(float sampleRate) noexcept
{
    const auto required = static_cast<int64_t>(std::fma(ReverserDsp::historySeconds, sampleRate, 5.0f));
    uint32_t length = 1;
    while (length < required && length < (1u << 30))
        length <<= 1;
    return length;
}

// sin(x·π/2) on [0, 1] by its series to the eleventh power: within a float rounding.
inline float quarterSine(float t) noexcept
{
    const float x = t * halfPi;
    const float x2 = x * x;
    float p = -2.5052108e-8f;
    p = std::fma(p, x2, 2.7557319e-6f);
    p = std::fma(p, x2, -1.9841270e-4f);
    p = std::fma(p, x2, 8.3333333e-3f);
    p = std::fma(p, x2, -1.6666667e-1f);
    p = std::fma(p, x2, 1.0f);
    // The top of the quarter turn exactly, so that a hard switch keeps the new section whole.
    return t >= 1.0f ? 1.0f : std::min(p * x, 1.0f);
}

} // namespace

QuarterTurn quarterTurn(float g) noexcept
{
    return {quarterSine(g), quarterSine(1.0f - g)};
}

ReverserDsp::ReverserDsp(ReverserDspModel* model, HostContext, int index, SampleBufferAllocator allocate)
    : TipletDsp<ReverserDspModel>(model, index), allocate(allocate ? allocate : &allocateZeroedSamples)
{
}

ReverserDsp::~ReverserDsp() = default;

void ReverserDsp::prepare(float rate)
{
    const uint32_t length = ringLength(rate);
    if (length != size) {
        // The new ring first: a failure leaves the old one (or none) as it was.
        Ring fresh(allocate(2 * static_cast<std::size_t>(length)));
        if (!fresh)
            throw std::bad_alloc();
        ring = std::move(fresh);
        size = length;
        mask = length - 1;
    }
    sampleRate = rate;
    writeIndex = mask;
    TipletDsp::reset(); // ends with clearState
}

double ReverserDsp::sectionLength(double beatsPerSecond) const noexcept
{
    const ReverserDspModel& m = *productModel;
    const double fs = sampleRate;
    double length;
    if (fromRawData<int32_t>(m.syncMode.raw) == ReverserConstants::Free) {
        length = static_cast<double>(fromRawData<float>(m.time.raw)) * fs;
    } else {
        const double framesPerBeat = fs / beatsPerSecond;
        length = syncBeatFraction(fromRawData<int32_t>(m.denominator.raw)) * framesPerBeat *
                 static_cast<double>(fromRawData<int32_t>(m.steps.raw));
    }
    // A NaN (a tempo of 0 or none) counts as the shortest section.
    if (!(length >= 1.0))
        length = 1.0;
    length = std::min(length, longestLength);
    // The previous section's reads reach twice its length back: halved, a section stays on
    // the grid at a power-of-two fraction of its set length instead of reading newer audio.
    if (size > 0)
        while (2.0 * length > static_cast<double>(size - 2) && length > 1.0)
            length *= 0.5;
    return length;
}

int ReverserDsp::getTailLength(double beatsPerSecond)
{
    return 2 * static_cast<int>(std::ceil(sectionLength(beatsPerSecond))) + 64;
}

void ReverserDsp::clearState()
{
    if (hasRing())
        std::memset(ring.get(), 0, 2 * static_cast<std::size_t>(size) * sizeof(float));
    mixRamp.first = true;
    crossfadeRamp.first = true;
    currentCount = -1;
    previousCount = -1;
    phase = 1.0;
}

void ReverserDsp::onWake()
{
    mixRamp.first = true;
    crossfadeRamp.first = true;
}

void ReverserDsp::processSilence(ProcessContext& ctx)
{
    const int n = ctx.frames;
    if (n < 1 || !hasRing())
        return;
    // As if n silent frames had been stored; counts and phase stand still.
    for (int k = 1; k <= n; ++k) {
        const uint32_t at = (writeIndex + static_cast<uint32_t>(k)) & mask;
        ring[2 * at] = 0.0f;
        ring[2 * at + 1] = 0.0f;
    }
    writeIndex = (writeIndex + static_cast<uint32_t>(n)) & mask;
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
    if (dry) {
        if (guarded)
            frames<true, true>(l, r, n, nonFinite, length, increment);
        else
            frames<true, false>(l, r, n, nonFinite, length, increment);
    } else {
        if (guarded)
            frames<false, true>(l, r, n, nonFinite, length, increment);
        else
            frames<false, false>(l, r, n, nonFinite, length, increment);
    }
}

template <bool Dry, bool Guarded>
void ReverserDsp::frames(float* l, float* r, int n, bool nonFinite, double length, double increment) noexcept
{
    float* const store = ring.get();
    const uint32_t wrap = mask;
    const int32_t reach = static_cast<int32_t>(size) - 2;
    uint32_t newest = writeIndex;
    int32_t a = currentCount;
    int32_t b = previousCount;
    double ph = phase;
    double inc = increment;
    for (int k = 0; k < n; ++k) {
        const float mix = mixRamp.next();
        const float fade = crossfadeRamp.next();
        if (ph >= 1.0) {
            b = a;
            a = 0;
            ph = 0.0;
            inc = 1.0 / length;
        }
        const float dryL = l[k];
        const float dryR = r[k];
        newest = (newest + 1) & wrap;
        // A NaN or an infinity would be played back twice, a section later.
        store[2 * newest] = nonFinite ? finiteOrZero(dryL) : dryL;
        store[2 * newest + 1] = nonFinite ? finiteOrZero(dryR) : dryR;
        if constexpr (!Dry) {
            const float g = fade > 0.0f ? std::min(static_cast<float>(ph) / fade, 1.0f) : 1.0f;
            const QuarterTurn w = quarterTurn(g);
            const uint32_t atA = 2 * ((newest - 2 * static_cast<uint32_t>(a)) & wrap);
            const uint32_t atB = 2 * ((newest - 2 * static_cast<uint32_t>(b)) & wrap);
            float gainA = w.s;
            float gainB = w.c;
            if constexpr (Guarded) {
                gainA = 2 * static_cast<int64_t>(a) > reach ? 0.0f : gainA;
                gainB = 2 * static_cast<int64_t>(b) > reach ? 0.0f : gainB;
            }
            const float wetL = gainA * store[atA] + gainB * store[atB];
            const float wetR = gainA * store[atA + 1] + gainB * store[atB + 1];
            l[k] = dryL + mix * (wetL - dryL);
            r[k] = dryR + mix * (wetR - dryR);
        }
        ++a;
        ++b;
        ph += inc;
    }
    writeIndex = newest;
    currentCount = a;
    previousCount = b;
    phase = ph;
}

} // namespace corvid::reverser
