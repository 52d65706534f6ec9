#include "products/unison/UnisonDsp.h"

#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/dsp/Followers.h"
#include "engine/platform/Logger.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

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

using DoubleLanes = double __attribute__((vector_size(32)));
using IntLanes = int32_t __attribute__((vector_size(16)));

// Four neighbouring voices side by side for one block. Lane k is voice 4·group + k; voices
// past the active count are computed too and their results dropped.
struct UnisonVoiceGroup
{
    // The ramps as next() forms them: t = (j + 1)·step, value = start + t·(target − start).
    FloatLanes gainStep, leftFrom, leftBy, rightFrom, rightBy;
    FloatLanes centreStep, centreFrom, centreBy;
    // Where each voice's delay table starts in the bank, and its points k0..k0 + 3.
    IntLanes delayTable;
    FloatLanes points[4];
};

// std::fma lane by lane: one instruction in the fused build, the exactly rounded library call
// in the baseline one, the same bits either way.
CORVID_KERNEL FloatLanes unisonFusedLanes(FloatLanes a, FloatLanes b, FloatLanes c) noexcept
{
    return FloatLanes{std::fma(a[0], b[0], c[0]), std::fma(a[1], b[1], c[1]), std::fma(a[2], b[2], c[2]),
                      std::fma(a[3], b[3], c[3])};
}

// Vectors of 32 bytes go by reference: passed by value they would change the baseline
// build's calling convention.
CORVID_KERNEL void unisonLoad(DoubleLanes& v, const double* p) noexcept { std::memcpy(&v, p, sizeof v); }

CORVID_KERNEL void unisonStore(double* p, const DoubleLanes& v) noexcept { std::memcpy(p, &v, sizeof v); }

// One channel of four voices through their all-passes: the shared state-variable step with
// R = k/2 and weights (1, −k, 1), in the same operations, so each lane gets the bits of a
// voice run on its own.
CORVID_KERNEL void unisonAllPass(const DoubleLanes& x, const DoubleLanes& g, const DoubleLanes& damping,
                                 const DoubleLanes& denominator, double* s1At, double* s2At, DoubleLanes& y) noexcept
{
    DoubleLanes s1, s2;
    unisonLoad(s1, s1At);
    unisonLoad(s2, s2At);
    const DoubleLanes hp = (x - damping * s1 - s2) / denominator;
    const DoubleLanes bp = s1 + g * hp;
    const DoubleLanes lp = s2 + g * bp;
    unisonStore(s1At, 2.0 * bp - s1);
    unisonStore(s2At, 2.0 * lp - s2);
    y = lp + hp + -unisonDamping * bp;
}

// One sub-block's frames: write each input frame, read every active voice through its
// all-pass, add the dry path. Four voices at a time in vector lanes; every lane runs the
// operations a voice alone would, and the voices are summed in their order afterwards, so the
// output does not depend on the grouping. Written once, built for baseline CPUs and for fused
// multiply-add (one instruction there, a library call otherwise); both give the same bits.
CORVID_KERNEL void unisonFramesBody(UnisonDsp& d, UnisonVoiceGroup* groups, float* l, float* r, int n,
                                    int32_t active) noexcept
{
    constexpr int frames = OversampledDelayLine::kStagedFrames;
    const float base = static_cast<float>(d.d0) - d.depth;
    const float swing = 2.0f * d.depth;
    const int32_t dryOffset = d.line.nearestOffset(0.0f, static_cast<float>(d.d0));
    const float* bank = &d.tables.values[0][0][0][0];
    const int32_t groupCount = (active + 3) / 4;
    // Per frame, each voice's share of the output (voice-major within the frame), then the dry
    // path and its weight; summed once the frames are done.
    alignas(16) float wetLeft[frames][UnisonDsp::maxVoices];
    alignas(16) float wetRight[frames][UnisonDsp::maxVoices];
    float dryLeft[frames], dryRight[frames], dryWeight[frames];

    d.line.stageWrites(l, r, n);
    int32_t loadedK0 = -1;
    for (int j = 0; j < n; ++j) {
        d.delayPhase += d.rateRamp.next();
        dryWeight[j] = d.dryRamp.next();
        d.line.writeStaged(j);
        const float position = static_cast<float>(d.delayPhase * 1024.0);
        const float whole = std::floor(position);
        const int32_t k0 = static_cast<int32_t>(whole) & (MotionTableBank::points - 1);
        const FloatLanes weights = motionWeights(position - whole);
        // The phase moves a few table points a second: k0 changes once in many blocks.
        if (k0 != loadedK0) {
            loadedK0 = k0;
            for (int32_t g = 0; g < groupCount; ++g)
                OversampledDelayLine::gatherFour(bank, groups[g].delayTable + k0, groups[g].points);
        }
        const FloatLanes frame = FloatLanes{} + static_cast<float>(j);
        for (int32_t g = 0; g < groupCount; ++g) {
            UnisonVoiceGroup& v = groups[g];
            const FloatLanes gainT = unisonFusedLanes(frame, v.gainStep, v.gainStep);
            const FloatLanes gainLeft = unisonFusedLanes(gainT, v.leftBy, v.leftFrom);
            const FloatLanes gainRight = unisonFusedLanes(gainT, v.rightBy, v.rightFrom);
            const FloatLanes centreT = unisonFusedLanes(frame, v.centreStep, v.centreStep);
            const DoubleLanes centre =
                __builtin_convertvector(unisonFusedLanes(centreT, v.centreBy, v.centreFrom), DoubleLanes);
            const FloatLanes u =
                v.points[0] * weights[0] + v.points[1] * weights[1] + v.points[2] * weights[2] + v.points[3] * weights[3];
            FloatLanes xLeft, xRight;
            d.line.readCubic4(base + swing * u, xLeft, xRight);
            const DoubleLanes damping = 2.0 * (0.5 * unisonDamping) + centre;
            const DoubleLanes denominator = 1.0 + centre * damping;
            UnisonDsp::FilterStates& s = d.filters;
            DoubleLanes yLeft, yRight;
            unisonAllPass(__builtin_convertvector(xLeft, DoubleLanes), centre, damping, denominator,
                          s.s1Left + 4 * g, s.s2Left + 4 * g, yLeft);
            unisonAllPass(__builtin_convertvector(xRight, DoubleLanes), centre, damping, denominator,
                          s.s1Right + 4 * g, s.s2Right + 4 * g, yRight);
            const FloatLanes outLeft = gainLeft * __builtin_convertvector(yLeft, FloatLanes);
            const FloatLanes outRight = gainRight * __builtin_convertvector(yRight, FloatLanes);
            std::memcpy(&wetLeft[j][4 * g], &outLeft, sizeof outLeft);
            std::memcpy(&wetRight[j][4 * g], &outRight, sizeof outRight);
        }
        const StereoFrame dry = d.line.readNearestAt(dryOffset);
        dryLeft[j] = dry.left;
        dryRight[j] = dry.right;
    }

    // The voices summed in their order, four frames side by side.
    const int whole4 = n & ~3;
    for (int j = 0; j < whole4; j += 4) {
        FloatLanes sumLeft{}, sumRight{};
        for (int32_t g = 0; g < groupCount; ++g) {
            FloatLanes columns[4];
            const IntLanes rows = IntLanes{0, 1, 2, 3} * UnisonDsp::maxVoices + 4 * g;
            const int32_t lanes = std::min(4, active - 4 * g);
            OversampledDelayLine::gatherFour(&wetLeft[j][0], rows, columns);
            for (int32_t k = 0; k < lanes; ++k)
                sumLeft += columns[k];
            OversampledDelayLine::gatherFour(&wetRight[j][0], rows, columns);
            for (int32_t k = 0; k < lanes; ++k)
                sumRight += columns[k];
        }
        for (int k = 0; k < 4; ++k) {
            l[j + k] = sumLeft[k] + dryLeft[j + k] * dryWeight[j + k];
            r[j + k] = sumRight[k] + dryRight[j + k] * dryWeight[j + k];
        }
    }
    for (int j = whole4; j < n; ++j) {
        float sumLeft = 0.0f, sumRight = 0.0f;
        for (int32_t i = 0; i < active; ++i) {
            sumLeft += wetLeft[j][i];
            sumRight += wetRight[j][i];
        }
        l[j] = sumLeft + dryLeft[j] * dryWeight[j];
        r[j] = sumRight + dryRight[j] * dryWeight[j];
    }
}

void unisonFramesBaseline(UnisonDsp& d, UnisonVoiceGroup* groups, float* l, float* r, int n, int32_t active) noexcept
{
    unisonFramesBody(d, groups, l, r, n, active);
}

CORVID_TARGET_FMA void unisonFramesFma(UnisonDsp& d, UnisonVoiceGroup* groups, float* l, float* r, int n,
                                       int32_t active) noexcept
{
    unisonFramesBody(d, groups, l, r, n, active);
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
    }
    filters = FilterStates{};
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
    // Each voice sits at one of three angles (left, centre, right): their cosines and sines
    // once a block rather than once a voice.
    float sideCos[3] = {}, sideSin[3] = {};
    for (int32_t k = 0; k < 3; ++k) {
        if (k == 1 && (voices & 1) == 0)
            continue; // the centre only holds voice 0 of an odd count
        const float side = static_cast<float>(k - 1);
        const float angle = unisonQuarterPi + side * unisonQuarterPi * spread;
        sideCos[k] = std::cos(angle);
        sideSin[k] = std::sin(angle);
    }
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
        const int32_t side = (i == 0 && (voices & 1) != 0) ? 1 : ((i & 1) != 0 ? 0 : 2);
        const float g = a * unisonSqrt2;
        gainRamps[i].begin(FloatLanes{g * sideCos[side], g * sideSin[side], 0.0f, 0.0f}, n);

        const float v = readMotionTable(tables, motion, i, 1, filterPosition);
        const float centre = std::exp(2.9957323f * v + 3.912023f); // 50 Hz × 20^v
        const double limited = std::min(static_cast<double>(fs * 0.4999f), static_cast<double>(centre));
        centreRamps[i].begin(static_cast<float>(std::tan(unisonPi * limited / static_cast<double>(fs))), n);
    }
    const float rate = (0.4f + 8.0f * detune * detune) / (fs * 1024.0f);
    rateRamp.begin(static_cast<double>(rate), n);

    // The voices' ramps and tables, four to a group. The lanes past the active count take
    // their voices' idle ramps; what they compute is dropped and their states put back.
    UnisonVoiceGroup groups[maxVoices / 4];
    const int32_t lanes = (active + 3) & ~3;
    for (int32_t i = 0; i < lanes; ++i) {
        UnisonVoiceGroup& g = groups[i / 4];
        const int32_t k = i & 3;
        const LinearRamp<FloatLanes, false>& gain = gainRamps[i];
        const FloatLanes gainBy = gain.target - gain.start;
        g.gainStep[k] = gain.step;
        g.leftFrom[k] = gain.start[0];
        g.leftBy[k] = gainBy[0];
        g.rightFrom[k] = gain.start[1];
        g.rightBy[k] = gainBy[1];
        const BlockRamp& centre = centreRamps[i];
        g.centreStep[k] = centre.step;
        g.centreFrom[k] = centre.start;
        g.centreBy[k] = centre.target - centre.start;
        g.delayTable[k] = static_cast<int32_t>(tables.table(motion, i, 0) - &tables.values[0][0][0][0]);
    }
    double idle[4][3];
    for (int32_t i = active; i < lanes; ++i) {
        idle[0][i - active] = filters.s1Left[i];
        idle[1][i - active] = filters.s1Right[i];
        idle[2][i - active] = filters.s2Left[i];
        idle[3][i - active] = filters.s2Right[i];
    }

    dsp::pick(unisonFramesBaseline, unisonFramesFma)(*this, groups, l, r, n, active);

    for (int32_t i = active; i < lanes; ++i) {
        filters.s1Left[i] = idle[0][i - active];
        filters.s1Right[i] = idle[1][i - active];
        filters.s2Left[i] = idle[2][i - active];
        filters.s2Right[i] = idle[3][i - active];
    }
    // The ramps where n calls of next() would have left them.
    for (int32_t i = 0; i < active; ++i) {
        gainRamps[i].skip(n);
        centreRamps[i].skip(n);
    }
    filterPhase += static_cast<double>(n) * static_cast<double>(0.0078125f / fs);
    delayPhase -= std::floor(delayPhase);
    filterPhase -= std::floor(filterPhase);
}

} // namespace corvid::unison
