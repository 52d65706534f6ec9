#include "engine/core/dsp/CpuDispatch.h"
#include "products/resonator/ResonatorDsp.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace corvid::resonator {

namespace {

// A non-finite input enters the loop as silence (a select, so loops stay branch-free).
CORVID_KERNEL float loopInput(float x) noexcept { return std::fabs(x) <= FLT_MAX ? x : 0.0f; }

// The Catmull-Rom read between y1 and y2 (y0 newest) at fraction t.
CORVID_KERNEL float cubicRead(float y0, float y1, float y2, float y3, float t) noexcept
{
    const float h20 = y2 - y0;
    const float h31 = 0.5f * (y3 - y1);
    const float c1 = 0.5f * h20;
    const float c3 = 2.0f * y1 - 2.0f * y2 + c1 + h31;
    const float c2 = 3.0f * y2 - 3.0f * y1 - (h20 + h31);
    return std::fma(std::fma(std::fma(c3, t, c2), t, c1), t, y1);
}

struct Gains
{
    float delay, feedback, cross, dry, wet;
};

// Frame by frame: any loop length, any wrap, ramps advanced per frame unless held.
template <bool Held>
CORVID_KERNEL int32_t framewise(const ResonatorLoopArgs& a, int from, int to, int32_t position) noexcept
{
    const int32_t mask = a.length - 1;
    float* const frames = a.frames;
    Gains g{a.delay->current, a.feedback->current, a.cross->current, a.dry->current, a.wet->current};
    for (int j = from; j < to; ++j) {
        if constexpr (!Held)
            g = Gains{a.delay->next(), a.feedback->next(), a.cross->next(), a.dry->next(), a.wet->next()};
        const float d = a.lineRate * g.delay;
        const auto taps = static_cast<int32_t>(d);
        const float t = d - static_cast<float>(taps);
        const int32_t r = position - taps;
        const float* f0 = frames + 2 * (r & mask);
        const float* f1 = frames + 2 * ((r - 1) & mask);
        const float* f2 = frames + 2 * ((r - 2) & mask);
        const float* f3 = frames + 2 * ((r - 3) & mask);
        position = (position + 1) & mask;
        float* const written = frames + 2 * position;
        float* const io[2] = {a.left + j, a.right + j};
        for (int c = 0; c < 2; ++c) {
            const float y = cubicRead(f0[c], f1[c], f2[c], f3[c], t);
            const float x = *io[c];
            const float w = std::fma(g.feedback, y, loopInput(x));
            written[c] = w;
            *io[c] = g.dry * x + g.wet * std::fma(g.cross, w, y);
        }
    }
    return position;
}

// Held values and a run of frames whose reads all lie before the frames it writes, inside
// the line without wrapping: the interleaved samples form flat arrays, each sample read
// and written as framewise would.
CORVID_KERNEL void flatRun(const float* __restrict in, float* __restrict out, const float* __restrict newestRead,
                           float* __restrict written, int samples, float t, float fb, float cross, float dry,
                           float wet) noexcept
{
    for (int i = 0; i < samples; ++i) {
        const float y = cubicRead(newestRead[i], newestRead[i - 2], newestRead[i - 4], newestRead[i - 6], t);
        const float x = in[i];
        const float w = std::fma(fb, y, loopInput(x));
        written[i] = w;
        out[i] = dry * x + wet * std::fma(cross, w, y);
    }
}

CORVID_KERNEL int32_t held(const ResonatorLoopArgs& a) noexcept
{
    const float d = a.lineRate * a.delay->current;
    const auto taps = static_cast<int32_t>(d);
    const float t = d - static_cast<float>(taps);
    const float fb = a.feedback->current, cross = a.cross->current, dry = a.dry->current, wet = a.wet->current;
    // A run of c frames reads frames up to (position + c − 1 − taps): all older than its own
    // writes while c ≤ taps + 1.
    const int longest = std::max(1, std::min(64, taps + 1));
    int32_t position = a.position;
    alignas(32) float in[128];
    alignas(32) float out[128];
    for (int j = 0; j < a.n;) {
        const int c = std::min(longest, a.n - j);
        if (position - taps - 3 < 0 || position + c >= a.length) {
            position = framewise<true>(a, j, j + c, position);
            j += c;
            continue;
        }
        for (int k = 0; k < c; ++k) {
            in[2 * k] = a.left[j + k];
            in[2 * k + 1] = a.right[j + k];
        }
        flatRun(in, out, a.frames + 2 * (position - taps), a.frames + 2 * (position + 1), 2 * c, t, fb, cross, dry,
                wet);
        for (int k = 0; k < c; ++k) {
            a.left[j + k] = out[2 * k];
            a.right[j + k] = out[2 * k + 1];
        }
        position += c;
        j += c;
    }
    for (BlockRamp* r : {a.delay, a.feedback, a.cross, a.dry, a.wet})
        r->skip(a.n);
    return position & (a.length - 1);
}

int32_t heldBaseline(const ResonatorLoopArgs& a) noexcept { return held(a); }
CORVID_TARGET_FMA int32_t heldFma(const ResonatorLoopArgs& a) noexcept { return held(a); }
int32_t rampedBaseline(const ResonatorLoopArgs& a) noexcept { return framewise<false>(a, 0, a.n, a.position); }
CORVID_TARGET_FMA int32_t rampedFma(const ResonatorLoopArgs& a) noexcept
{
    return framewise<false>(a, 0, a.n, a.position);
}

} // namespace

int32_t runResonatorLoop(const ResonatorLoopArgs& args, bool heldValues) noexcept
{
    if (heldValues)
        return dsp::pick(heldBaseline, heldFma)(args);
    return dsp::pick(rampedBaseline, rampedFma)(args);
}

} // namespace corvid::resonator
