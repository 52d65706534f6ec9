#include "products/resonator/ResonatorDsp.h"

#include "engine/core/dsp/CpuDispatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace corvid::resonator {

namespace {

struct LoopGains
{
    float feedback;
    float cross;
    float dry;
    float wet;
};

// One sub-block of the loop. The ramps' values are passed in per frame; held ramps (the
// usual case) take the cheaper body with the values fixed.
template <bool Held>
CORVID_KERNEL int32_t loopBody(float* left, float* right, int n, float* frames, int32_t mask, int32_t position,
                               float lineRate, BlockRamp& delayRamp, BlockRamp& feedbackRamp, BlockRamp& crossRamp,
                               BlockRamp& dryRamp, BlockRamp& wetRamp) noexcept
{
    float delay = delayRamp.current;
    float fb = feedbackRamp.current;
    float cr = crossRamp.current;
    float dr = dryRamp.current;
    float we = wetRamp.current;
    int32_t taps = 0;
    float t = 0.0f;
    if constexpr (Held) {
        const float d = lineRate * delay;
        taps = static_cast<int32_t>(d);
        t = d - static_cast<float>(taps);
    }
    for (int j = 0; j < n; ++j) {
        if constexpr (!Held) {
            delay = delayRamp.next();
            fb = feedbackRamp.next();
            cr = crossRamp.next();
            dr = dryRamp.next();
            we = wetRamp.next();
            const float d = lineRate * delay;
            taps = static_cast<int32_t>(d);
            t = d - static_cast<float>(taps);
        }
        const int32_t r = position - taps;
        const float* f0 = frames + 2 * (r & mask);
        const float* f1 = frames + 2 * ((r - 1) & mask);
        const float* f2 = frames + 2 * ((r - 2) & mask);
        const float* f3 = frames + 2 * ((r - 3) & mask);
        position = (position + 1) & mask;
        float* out = frames + 2 * position;
        float* io[2] = {left + j, right + j};
        for (int c = 0; c < 2; ++c) {
            const float y0 = f0[c];
            const float y1 = f1[c];
            const float y2 = f2[c];
            const float y3 = f3[c];
            const float h20 = y2 - y0;
            const float h31 = 0.5f * (y3 - y1);
            const float c1 = 0.5f * h20;
            const float c3 = 2.0f * y1 - 2.0f * y2 + c1 + h31;
            const float c2 = 3.0f * y2 - 3.0f * y1 - (h20 + h31);
            const float y = std::fma(std::fma(std::fma(c3, t, c2), t, c1), t, y1);
            const float x = *io[c];
            // A non-finite input enters the loop as silence; the dry path keeps it.
            const float xl = std::isfinite(x) ? x : 0.0f;
            const float w = std::fma(fb, y, xl);
            out[c] = w;
            *io[c] = dr * x + we * std::fma(cr, w, y);
        }
    }
    return position;
}

struct LoopArgs
{
    float* left;
    float* right;
    int n;
    float* frames;
    int32_t mask;
    int32_t position;
    float lineRate;
    BlockRamp* ramps[5]; // delay, feedback, cross, dry, wet
};

template <bool Held>
CORVID_KERNEL int32_t runLoop(const LoopArgs& a) noexcept
{
    return loopBody<Held>(a.left, a.right, a.n, a.frames, a.mask, a.position, a.lineRate, *a.ramps[0], *a.ramps[1],
                          *a.ramps[2], *a.ramps[3], *a.ramps[4]);
}

int32_t heldBaseline(const LoopArgs& a) noexcept { return runLoop<true>(a); }
CORVID_TARGET_FMA int32_t heldFma(const LoopArgs& a) noexcept { return runLoop<true>(a); }
int32_t rampedBaseline(const LoopArgs& a) noexcept { return runLoop<false>(a); }
CORVID_TARGET_FMA int32_t rampedFma(const LoopArgs& a) noexcept { return runLoop<false>(a); }

} // namespace

float* allocateResonatorLine(std::size_t floats) { return new float[floats]; }

float resonatorLoopHz(float pitch, bool odd) noexcept
{
    return (odd ? 880.0f : 440.0f) * std::exp2(std::fma(pitch, 0.083333336f, -5.75f));
}

int32_t ResonatorLine::lengthFor(float rate) noexcept
{
    const auto need = static_cast<int32_t>(std::fma(maxDelay, rate, 5.0f));
    uint32_t v = static_cast<uint32_t>(std::max(need, 1)) - 1;
    for (int shift = 1; shift < 32; shift <<= 1)
        v |= v >> shift;
    return static_cast<int32_t>(v + 1);
}

ResonatorDsp::ResonatorDsp(ResonatorDspModel* model, HostContext, int index)
    : TipletDsp<ResonatorDspModel>(model, index)
{
}

ResonatorDsp::~ResonatorDsp() = default;

void ResonatorDsp::prepare(float rate)
{
    sampleRate = rate;
    const int32_t length = ResonatorLine::lengthFor(rate);
    if (length != line.length || !line.frames) {
        // Allocate first: when that fails the old line stays whole with its length and mask.
        std::unique_ptr<float[]> frames(lineAllocator(2 * static_cast<std::size_t>(length)));
        if (!frames)
            throw std::bad_alloc();
        line.frames = std::move(frames);
        line.length = length;
        line.mask = length - 1;
    }
    line.sampleRate = rate;
    line.writePosition = line.length - 1;
    TipletDsp::reset(); // ends with clearState
}

int ResonatorDsp::getTailLength(double)
{
    const ResonatorDspModel& m = *productModel;
    const float pitch = fromRawData<float>(m.pitch.raw);
    const bool odd = (fromRawData<int32_t>(m.timbre.raw) & 1) != 0;
    return static_cast<int>(sampleRate / resonatorLoopHz(pitch, odd)) + 64;
}

void ResonatorDsp::armRamps() noexcept
{
    delayTime.first = true;
    feedback.first = true;
    cross.first = true;
    dry.first = true;
    wet.first = true;
}

void ResonatorDsp::clearState()
{
    armRamps();
    if (line.frames)
        std::memset(line.frames.get(), 0, sizeof(float) * 2 * static_cast<std::size_t>(line.length));
}

void ResonatorDsp::onWake() { armRamps(); }

void ResonatorDsp::processSilence(ProcessContext& ctx)
{
    if (!line.frames)
        return;
    // Advance, then zero, as process writes: the frames after the newest become silence.
    int remaining = ctx.frames;
    while (remaining > 0) {
        const int32_t from = (line.writePosition + 1) & line.mask;
        const int k = std::min(remaining, line.length - from);
        std::memset(line.frames.get() + 2 * from, 0, sizeof(float) * 2 * static_cast<std::size_t>(k));
        line.writePosition = (line.writePosition + k) & line.mask;
        remaining -= k;
    }
}

void ResonatorDsp::process(ProcessContext& ctx)
{
    const int n = ctx.frames;
    if (n <= 0)
        return;
    if (!line.frames) {
        std::fill_n(ctx.main.left, n, 0.0f);
        std::fill_n(ctx.main.right, n, 0.0f);
        return;
    }
    const ResonatorDspModel& m = *productModel;
    const float pitch = fromRawData<float>(m.pitch.raw);
    const float decay = fromRawData<float>(m.decay.raw);
    const float intensity = fromRawData<float>(m.intensity.raw);
    const bool odd = (fromRawData<int32_t>(m.timbre.raw) & 1) != 0;
    const float mixAmount = fromRawData<float>(m.mix.raw);

    const float period = 1.0f / resonatorLoopHz(pitch, odd);
    // The cubic read adds two samples, so the whole loop is one period from 2 samples up.
    const float delayTarget = std::max(period - 2.0f / sampleRate, 0.0f);
    const float g = std::exp2(-period / decay);
    const float feedbackTarget = odd ? -g : g;
    const float crossTarget = std::fma(intensity, feedbackTarget, -feedbackTarget);
    delayTime.begin(delayTarget, n);
    feedback.begin(feedbackTarget, n);
    cross.begin(crossTarget, n);
    dry.begin(1.0f - mixAmount, n);
    wet.begin(odd ? mixAmount : -mixAmount, n);

    LoopArgs args{ctx.main.left, ctx.main.right, n, line.frames.get(), line.mask, line.writePosition, line.sampleRate,
                  {&delayTime, &feedback, &cross, &dry, &wet}};
    const bool held =
        delayTime.step == 0.0f && feedback.step == 0.0f && cross.step == 0.0f && dry.step == 0.0f && wet.step == 0.0f;
    if (held) {
        line.writePosition = dsp::pick(heldBaseline, heldFma)(args);
        for (BlockRamp* r : args.ramps)
            r->skip(n);
    } else {
        line.writePosition = dsp::pick(rampedBaseline, rampedFma)(args);
    }
}

} // namespace corvid::resonator
