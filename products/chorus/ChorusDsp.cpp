#include "products/chorus/ChorusDsp.h"

#include "engine/core/dsp/Followers.h"
#include "engine/platform/Logger.h"

#include <algorithm>
#include <cmath>

namespace corvid::chorus {

namespace {

constexpr double chorusTwoPi = 6.283185307179586;
constexpr double chorusPi = 3.141592653589793;
constexpr double chorusSinThird = 0.8660254037844386; // sin(2π/3)
constexpr float chorusGlideThreshold = 1.1920929e-7f;  // 2^−23

double chorusWrap(double phase) noexcept
{
    return phase - std::floor(phase / chorusTwoPi) * chorusTwoPi;
}

} // namespace

float GlideRamp::advance(float target, float seconds) noexcept
{
    // A new target restarts the glide from wherever the value stands.
    if (std::fabs(target - lastTarget) >= chorusGlideThreshold) {
        start = current;
        progress = 0.0f;
    }
    lastTarget = target;
    if (first) {
        current = target;
        progress = 1.0f;
        first = false;
    } else if (progress < 1.0f) {
        progress += seconds / glideTime;
        current = progress < 1.0f ? start + (target - start) * progress : target;
    } else {
        current = target;
    }
    return current;
}

ChorusDsp::ChorusDsp(ChorusDspModel* model, HostContext, int index, CatmullRomRing::Allocate allocate)
    : TipletDsp<ChorusDspModel>(model, index), left(lineSeconds, allocate), right(lineSeconds, allocate)
{
}

ChorusDsp::~ChorusDsp() = default;

void ChorusDsp::prepare(float rate)
{
    sampleRate = rate;
    // Lines are made here, never while processing. A line that cannot be had keeps what it
    // held (or stays empty, and the signal then passes untouched).
    const bool leftReady = left.prepare(rate);
    const bool rightReady = right.prepare(rate);
    if (!leftReady || !rightReady)
        logWarning(L"Chorus: no memory for the delay lines at this sample rate; the previous lines are kept");
    TipletDsp::reset(); // ends with clearState
}

int ChorusDsp::getTailLength(double)
{
    const ChorusDspModel& m = *productModel;
    // Rounded, not cut: a value at the top of its knob comes back from the knob's curve a
    // rounding step short of it, and the 64 samples cover the read's last taps either way.
    const float longest = fromRawData<float>(m.delay.raw) + fromRawData<float>(m.depth.raw);
    return static_cast<int>(std::lround(longest * sampleRate)) + 64;
}

void ChorusDsp::restartRamps() noexcept
{
    delayGlide.first = true;
    depthGlide.first = true;
    for (BlockRamp* ramp : {&delayRamp, &depthRamp, &spreadRamp, &mixRamp})
        ramp->first = true;
}

void ChorusDsp::clearState()
{
    phase = 0.0;
    restartRamps();
    left.clear();
    right.clear();
}

void ChorusDsp::onWake() { restartRamps(); }

// Processed or asleep, a block moves the LFO by the same amount, so it keeps its place in time.
void ChorusDsp::advancePhase(int n, float rate) noexcept
{
    const double step = static_cast<double>(rate) * chorusTwoPi / static_cast<double>(sampleRate);
    phase = chorusWrap(phase + static_cast<double>(n) * step);
}

void ChorusDsp::processSilence(ProcessContext& ctx)
{
    if (ctx.frames > 0)
        advancePhase(ctx.frames, fromRawData<float>(productModel->rate.raw));
}

void ChorusDsp::process(ProcessContext& ctx)
{
    const int n = ctx.frames;
    float* l = ctx.main.left;
    float* r = ctx.main.right;
    // A NaN or an infinity would stay in the lines for their whole length.
    if (ctx.main.nonFinite) {
        for (int k = 0; k < n; ++k) {
            l[k] = finiteOrZero(l[k]);
            r[k] = finiteOrZero(r[k]);
        }
    }
    const ChorusDspModel& m = *productModel;
    const float rate = fromRawData<float>(m.rate.raw);
    const float seconds = static_cast<float>(n) / sampleRate;
    const float delay = delayGlide.advance(fromRawData<float>(m.delay.raw), seconds);
    const float depth = depthGlide.advance(fromRawData<float>(m.depth.raw), seconds);
    if (n < 1)
        return;
    if (!hasLines()) {
        advancePhase(n, rate);
        return;
    }
    delayRamp.begin(delay, n);
    depthRamp.begin(depth, n);
    spreadRamp.begin(fromRawData<float>(m.spread.raw), n);
    mixRamp.begin(fromRawData<float>(m.mix.raw), n);

    // The LFO by rotation: frame k reads the phase k + 1 steps on.
    const double w = static_cast<double>(rate) * chorusTwoPi / static_cast<double>(sampleRate);
    Lfo lfo{std::sin(phase + w), std::cos(phase + w), std::cos(w), std::sin(w)};
    const bool taps = (fromRawData<int32_t>(m.taps.raw) & 1) != 0;
    // The front end's sub-blocks fit the scratch; a longer call runs in pieces of that size.
    for (int done = 0; done < n; done += maxFrames) {
        const int count = std::min(maxFrames, n - done);
        if (taps)
            threeVoices(l + done, r + done, count, lfo);
        else
            twoVoices(l + done, r + done, count, lfo);
    }
    advancePhase(n, rate);
}

// The ramps' values for the next `count` frames. Holding (the usual block) costs one value
// each; a ramping block asks the shared ramp frame by frame.
void ChorusDsp::rampFrames(int count) noexcept
{
    struct Plan
    {
        BlockRamp* ramp;
        float* out;
    };
    for (const Plan& p : {Plan{&delayRamp, scratch.delay}, Plan{&depthRamp, scratch.depth},
                          Plan{&spreadRamp, scratch.spread}, Plan{&mixRamp, scratch.mix}}) {
        if (p.ramp->step == 0.0f) {
            const float v = p.ramp->target;
            for (int k = 0; k < count; ++k)
                p.out[k] = v;
        } else {
            for (int k = 0; k < count; ++k)
                p.out[k] = p.ramp->next();
        }
    }
}

void ChorusDsp::twoVoices(float* l, float* r, int count, Lfo& lfo) noexcept
{
    const float fs = sampleRate;
    rampFrames(count);
    // The right LFO runs "Spread" half cycles ahead; a steady spread needs its turn once.
    const bool spreadHolds = spreadRamp.step == 0.0f;
    double co = std::cos(static_cast<double>(spreadRamp.target) * chorusPi);
    double so = std::sin(static_cast<double>(spreadRamp.target) * chorusPi);
    float* const dl = scratch.a;
    float* const dr = scratch.b;
    for (int k = 0; k < count; ++k) {
        if (!spreadHolds) {
            co = std::cos(static_cast<double>(scratch.spread[k]) * chorusPi);
            so = std::sin(static_cast<double>(scratch.spread[k]) * chorusPi);
        }
        const float lfoL = static_cast<float>(lfo.s);
        const float lfoR = static_cast<float>(lfo.s * co + lfo.c * so);
        dl[k] = (scratch.delay[k] + (0.5f + 0.5f * lfoL) * scratch.depth[k]) * fs;
        dr[k] = (scratch.delay[k] + (0.5f + 0.5f * lfoR) * scratch.depth[k]) * fs;
        lfo.turn();
    }
    // Each line takes its frame, then gives the delayed voice, four frames at a time.
    left.writeAndRead(l, dl, scratch.wetLeft, count);
    right.writeAndRead(r, dr, scratch.wetRight, count);
    for (int k = 0; k < count; ++k) {
        const float half = 0.5f * scratch.mix[k];
        l[k] = l[k] + half * (scratch.wetLeft[k] - l[k]);
        r[k] = r[k] + half * (scratch.wetRight[k] - r[k]);
    }
}

void ChorusDsp::threeVoices(float* l, float* r, int count, Lfo& lfo) noexcept
{
    const float fs = sampleRate;
    rampFrames(count);
    float* const ta = scratch.a;
    float* const tb = scratch.b;
    float* const tc = scratch.c;
    float farthest = 0.0f;
    for (int k = 0; k < count; ++k) {
        // Voices a third of a cycle apart: sin(θ ± 2π/3) from sin θ and cos θ.
        const float a = 0.5f + 0.5f * static_cast<float>(lfo.s);
        const float b = 0.5f + 0.5f * static_cast<float>(-0.5 * lfo.s + chorusSinThird * lfo.c);
        const float c = 0.5f + 0.5f * static_cast<float>(-0.5 * lfo.s - chorusSinThird * lfo.c);
        const float delay = scratch.delay[k];
        const float depth = scratch.depth[k];
        ta[k] = a * depth * fs;
        tb[k] = (0.5f * delay + b * depth) * fs;
        tc[k] = (delay + c * depth) * fs;
        farthest = std::max(farthest, std::max(tb[k], tc[k]));
        lfo.turn();
    }
    float* const al = scratch.wetLeft;
    float* const ar = scratch.wetRight;
    float* const bl = scratch.voiceBLeft;
    float* const cl = scratch.voiceCLeft;
    float* const br = scratch.voiceBRight;
    float* const cr = scratch.voiceCRight;
    // Voice A is read as each frame is written; B and C once the block is written, each from
    // where its frame lay then (the same values), unless that reaches past what the lines hold.
    const float reach = std::min(left.longestDelay(), right.longestDelay());
    if (farthest + static_cast<float>(count) <= reach) {
        left.writeAndRead(l, ta, al, count);
        right.writeAndRead(r, ta, ar, count);
        left.readBack(tb, bl, count);
        left.readBack(tc, cl, count);
        right.readBack(tb, br, count);
        right.readBack(tc, cr, count);
    } else {
        for (int k = 0; k < count; ++k) {
            left.write(l[k]);
            right.write(r[k]);
            al[k] = left.read(ta[k]);
            ar[k] = right.read(ta[k]);
            bl[k] = left.read(tb[k]);
            cl[k] = left.read(tc[k]);
            br[k] = right.read(tb[k]);
            cr[k] = right.read(tc[k]);
        }
    }
    for (int k = 0; k < count; ++k) {
        const float keep = 1.0f - scratch.spread[k];
        // Grouped alike on both sides, so a mono input at no spread gives equal channels.
        const float sumL = ar[k] + (bl[k] + keep * cl[k]);
        const float sumR = al[k] + (cr[k] + keep * br[k]);
        const float mix = scratch.mix[k];
        l[k] = l[k] + mix * (0.6f * sumL - l[k]);
        r[k] = r[k] + mix * (0.6f * sumR - r[k]);
    }
}

} // namespace corvid::chorus
