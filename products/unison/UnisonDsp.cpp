#include "products/unison/UnisonDsp.h"

#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/dsp/Followers.h"
#include "engine/platform/Logger.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace corvid::unison {

namespace {

// Just under 16 ms and 33 ms: ceil(fs × 0.016) would round 48 kHz up to 769.
const float unisonBaseSeconds = std::bit_cast<float>(0x3C83126Eu);
const float unisonLineSeconds = std::bit_cast<float>(0x3D072B01u);
constexpr double unisonPi = 3.141592653589793;
constexpr float unisonQuarterPi = 0.7853982f;
constexpr float unisonSqrt2 = 1.4142135f;
// The all-pass's damping: Q = 1/√2.
constexpr double unisonDamping = 1.4142135865763297;

// One sub-block's frames: write each input frame, read every active voice through its
// all-pass, add the dry path. Written once, built for baseline CPUs and for fused multiply-add
// (the ramps' and the line's exactly rounded fma is one instruction there, a library call
// otherwise); both give the same bits.
CORVID_KERNEL void unisonFramesBody(UnisonDsp& d, float* l, float* r, int n, int32_t motion, int32_t active) noexcept
{
    const float base = static_cast<float>(d.d0) - d.depth;
    const float swing = 2.0f * d.depth;
    const float dryDelay = static_cast<float>(d.d0);
    const float* delayTables[UnisonDsp::maxVoices];
    for (int32_t i = 0; i < active; ++i)
        delayTables[i] = d.tables.table(motion, i, 0);
    const SvfPair damping{0.5 * unisonDamping, 0.5 * unisonDamping};
    const SvfPair one{1.0, 1.0};
    const SvfPair bandWeight{-unisonDamping, -unisonDamping};
    for (int j = 0; j < n; ++j) {
        d.delayPhase += d.rateRamp.next();
        const float q = d.dryRamp.next();
        d.line.write(l[j], r[j]);
        const float position = static_cast<float>(d.delayPhase * 1024.0);
        const float whole = std::floor(position);
        const int32_t k0 = static_cast<int32_t>(whole) & (MotionTableBank::points - 1);
        const FloatLanes weights = motionWeights(position - whole);
        float wetL = 0.0f;
        float wetR = 0.0f;
        for (int32_t i = 0; i < active; ++i) {
            const FloatLanes gain = d.gainRamps[i].next();
            const double g = d.centreRamps[i].next();
            const float u = readMotionPoints(delayTables[i], k0, weights);
            const StereoFrame x = d.line.readCubic(0.0f, base + swing * u);
            const SvfCoefficientPair c{{g, g}, damping, one, bandWeight, one};
            const SvfPair y = svfStep(c, d.filters[i], SvfPair{x.left, x.right});
            wetL += gain[0] * static_cast<float>(y[0]);
            wetR += gain[1] * static_cast<float>(y[1]);
        }
        const StereoFrame dry = d.line.readNearest(0.0f, dryDelay);
        l[j] = wetL + dry.left * q;
        r[j] = wetR + dry.right * q;
    }
}

void unisonFramesBaseline(UnisonDsp& d, float* l, float* r, int n, int32_t motion, int32_t active) noexcept
{
    unisonFramesBody(d, l, r, n, motion, active);
}

CORVID_TARGET_FMA void unisonFramesFma(UnisonDsp& d, float* l, float* r, int n, int32_t motion,
                                       int32_t active) noexcept
{
    unisonFramesBody(d, l, r, n, motion, active);
}

} // namespace

UnisonDsp::UnisonDsp(UnisonDspModel* model, HostContext, int index, OversampledDelayLine::Allocate allocate)
    : TipletDsp<UnisonDspModel>(model, index), tables(motionTables()), line(unisonLineSeconds, allocate)
{
}

UnisonDsp::~UnisonDsp() = default;

int32_t UnisonDsp::baseDelay(float rate) noexcept
{
    return static_cast<int32_t>(std::ceil(rate * unisonBaseSeconds));
}

void UnisonDsp::prepare(float rate)
{
    sampleRate = rate;
    // The line is made here, never while processing. When it cannot be had the old one is
    // kept (reads are clamped to what it holds), or without one the product gives silence.
    if (!line.setSampleRate(rate))
        logWarning(L"Ensemble: no memory for the delay line at this sample rate; the previous line is kept");
    d0 = baseDelay(rate);
    depth = rate * 0.015f;
    TipletDsp::reset(); // ends with clearState
}

void UnisonDsp::clearState()
{
    line.reset();
    rateRamp.first = true;
    dryRamp.first = true;
    for (int32_t i = 0; i < maxVoices; ++i) {
        gainRamps[i].first = true;
        centreRamps[i].first = true;
        filters[i] = SvfStatePair{};
    }
    previousVoices = 0;
    delayPhase = 0.0;
    filterPhase = 0.0;
    // The dry compensation holds at most LatencyDelay::maxDelay (10112) samples: above about
    // 630 kHz it is shorter than the latency reported.
    setLatency(d0 + 16);
}

void UnisonDsp::process(ProcessContext& ctx)
{
    const int n = ctx.frames;
    if (n < 1)
        return;
    float* l = ctx.main.left;
    float* r = ctx.main.right;
    // A NaN or an infinity would stay in the line for 33 ms and in the all-passes for good.
    if (ctx.main.nonFinite) {
        for (int k = 0; k < n; ++k) {
            l[k] = finiteOrZero(l[k]);
            r[k] = finiteOrZero(r[k]);
        }
    }
    const UnisonDspModel& m = *productModel;
    const int32_t voices = std::clamp(fromRawData<int32_t>(m.voices.raw), UnisonConstants::voicesMin, maxVoices);
    const int32_t motion = std::clamp(fromRawData<int32_t>(m.motion.raw), 0, MotionTableBank::motions - 1);
    const float detune = fromRawData<float>(m.detune.raw);
    const float spread = fromRawData<float>(m.spread.raw);
    const float mix = fromRawData<float>(m.mix.raw);
    const float fs = sampleRate;

    dryRamp.begin(1.0f - mix, n);
    if (previousVoices == 0)
        previousVoices = voices;
    const int32_t active = std::max(previousVoices, voices);
    previousVoices = voices;

    const float amplitude = mix / std::sqrt(static_cast<float>(voices));
    const float filterPosition = static_cast<float>(filterPhase * 1024.0);
    for (int32_t i = 0; i < maxVoices; ++i) {
        if (i >= active) {
            // Silent until added; then it fades in from nothing, its centre at once.
            gainRamps[i] = LinearRamp<FloatLanes, false>{};
            gainRamps[i].first = false;
            centreRamps[i].first = true;
            continue;
        }
        float a = i < voices ? amplitude : 0.0f;
        if ((i & 2) != 0)
            a = -a;
        // Even voices to the right, odd to the left; with an odd count voice 0 stays centred.
        const float side = (i == 0 && (voices & 1) != 0) ? 0.0f : ((i & 1) != 0 ? -1.0f : 1.0f);
        const float angle = unisonQuarterPi + side * unisonQuarterPi * spread;
        const float g = a * unisonSqrt2;
        gainRamps[i].begin(FloatLanes{g * std::cos(angle), g * std::sin(angle), 0.0f, 0.0f}, n);

        const float v = readMotionTable(tables, motion, i, 1, filterPosition);
        const float centre = std::exp(2.9957323f * v + 3.912023f); // 50 Hz × 20^v
        const double limited = std::min(static_cast<double>(fs * 0.4999f), static_cast<double>(centre));
        centreRamps[i].begin(static_cast<float>(std::tan(unisonPi * limited / static_cast<double>(fs))), n);
    }
    const float rate = (0.4f + 8.0f * detune * detune) / (fs * 1024.0f);
    rateRamp.begin(static_cast<double>(rate), n);

    dsp::pick(unisonFramesBaseline, unisonFramesFma)(*this, l, r, n, motion, active);
    filterPhase += static_cast<double>(n) * static_cast<double>(0.0078125f / fs);
    delayPhase -= std::floor(delayPhase);
    filterPhase -= std::floor(filterPhase);
}

} // namespace corvid::unison
