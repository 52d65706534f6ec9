#include "products/dynamics/DynamicsDsp.h"

#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/dsp/FastLog2.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cfloat>
#include <cmath>

namespace corvid::dynamics {

namespace {

constexpr float kDbToExponent = 0.1660964f; // 2^(dB × this) is the linear factor
// 10·log10(x) as 10·log10(2)·log2(x): log2 has a cheap inlined form.
constexpr float kPowerLog2ToDb = 3.0102999566f;

float dbToFactor(float db) noexcept { return std::exp2(db * kDbToExponent); }

// finiteOrZero and the FLT_MAX cap on the power, on the bits: GCC keeps float selects
// followed by arithmetic as branches, which stops the loop from vectorising.
inline float dynamicsFiniteOrZero(float x) noexcept
{
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    const uint32_t keep = 0u - static_cast<uint32_t>((bits & 0x7f800000u) != 0x7f800000u);
    return std::bit_cast<float>(bits & keep);
}

// min(p, FLT_MAX) for p ≥ 0 (+inf included), whose bits order like the values.
inline float dynamicsPowerCap(float p) noexcept
{
    return std::bit_cast<float>(std::min(std::bit_cast<uint32_t>(p), std::bit_cast<uint32_t>(FLT_MAX)));
}

// One sub-block in three passes: the detector's input power (vectorised), the two followers
// and the curve (one sample after another), then the gain applied to the delayed input
// (vectorised).
CORVID_KERNEL void dynamicsBlockBody(DynamicsDsp& d, float* __restrict left, float* __restrict right,
                                     const float* __restrict delayedLeft, const float* __restrict delayedRight,
                                     int n, const DynamicsCurve& step, float fastRise, float slowRise)
{
    // Local copies: the compiler cannot tell the buffers apart from the processor's members.
    const BlockRamp inGain = d.inGainRamp, outGain = d.outGainRamp, mix = d.mixRamp;
    float scratch[LatencyDelay::maxBlock];
    for (int i = 0; i < n; ++i) {
        const float gIn = inGain.at(i);
        // A NaN or infinite sample is heard by the detector as silence, and no power
        // overflows, so neither follower can leave the finite numbers.
        const float x0 = dynamicsFiniteOrZero(gIn * left[i]);
        const float x1 = dynamicsFiniteOrZero(gIn * right[i]);
        scratch[i] = dynamicsPowerCap(0.5f * (x0 * x0 + x1 * x1));
    }

    DynamicsCurve curve = d.curve;
    HalfLifeFollower meanSquare = d.meanSquare; // local copies stay in registers
    HalfLifeFollower level = d.level;
    const bool curveMoves = step.a != 0.0f || step.b != 0.0f || step.kL != 0.0f || step.kH != 0.0f ||
                            step.lowThreshold != 0.0f || step.highThreshold != 0.0f;
    float gainDb = d.gainDb;
    for (int i = 0; i < n; ++i) {
        if (curveMoves) {
            curve.a += step.a;
            curve.b += step.b;
            curve.kL += step.kL;
            curve.kH += step.kH;
            curve.lowThreshold += step.lowThreshold;
            curve.highThreshold += step.highThreshold;
        }
        const float levelDb =
            kPowerLog2ToDb * dsp::fastLog2(std::max(meanSquare.step(scratch[i]), DynamicsDsp::meanSquareFloor));
        level.rise = level.value < curve.highThreshold ? fastRise : slowRise;
        const float before = level.value;
        // A level that stays put on a curve that stays put keeps its gain.
        if (level.step(levelDb) != before || curveMoves)
            gainDb = curve.gainAt(level.value);
        scratch[i] = dsp::fastExp2Clamp(gainDb * kDbToExponent);
    }
    d.curve = curve;
    d.gainDb = gainDb;
    d.meanSquare.value = meanSquare.value;
    d.level.value = level.value;
    d.level.rise = level.rise;

    for (int i = 0; i < n; ++i) {
        const float gIn = inGain.at(i);
        const float gOut = outGain.at(i);
        const float wet = mix.at(i);
        const float w = wet * (gOut * gIn * dsp::fastExp2InRange(scratch[i])) - wet;
        left[i] = delayedLeft[i] + w * delayedLeft[i];
        right[i] = delayedRight[i] + w * delayedRight[i];
    }
    d.inGainRamp.skip(n);
    d.outGainRamp.skip(n);
    d.mixRamp.skip(n);
}

void dynamicsBlockBaseline(DynamicsDsp& d, float* left, float* right, const float* delayedLeft,
                           const float* delayedRight, int n, const DynamicsCurve& step, float fastRise,
                           float slowRise) noexcept
{
    dynamicsBlockBody(d, left, right, delayedLeft, delayedRight, n, step, fastRise, slowRise);
}

CORVID_TARGET_FMA void dynamicsBlockFma(DynamicsDsp& d, float* left, float* right, const float* delayedLeft,
                                        const float* delayedRight, int n, const DynamicsCurve& step,
                                        float fastRise, float slowRise) noexcept
{
    dynamicsBlockBody(d, left, right, delayedLeft, delayedRight, n, step, fastRise, slowRise);
}

} // namespace

float softKnee(float x, float k) noexcept
{
    if (x <= -k)
        return 0.0f;
    if (x >= k)
        return x;
    return (x + k) * (x + k) * 0.25f / k;
}

DynamicsCurve DynamicsCurve::of(float lowThreshold, float lowRatio, float highThreshold, float highRatio,
                                float knee) noexcept
{
    return {1.0f - lowRatio, highRatio - 1.0f, knee / (lowRatio + 1.0f), knee / (highRatio + 1.0f), lowThreshold,
            highThreshold};
}

float DynamicsCurve::gainAt(float levelDb) const noexcept
{
    return softKnee(lowThreshold - levelDb, kL) * a + softKnee(levelDb - highThreshold, kH) * b;
}

DynamicsDsp::DynamicsDsp(DynamicsDspModel* model, HostContext, int index) : TipletDsp<DynamicsDspModel>(model, index)
{
}

DynamicsDsp::~DynamicsDsp() = default;

int32_t DynamicsDsp::lookAheadFor(float rate) noexcept
{
    const float d = std::round(rate * lookAheadSeconds); // halves away from zero
    if (!(d > 0.0f))
        return 0;
    return d >= static_cast<float>(maxLookAhead) ? maxLookAhead : static_cast<int32_t>(d);
}

void DynamicsDsp::prepare(float rate)
{
    sampleRate = rate;
    meanSquare.prepare(rate);
    lookAhead = lookAheadFor(rate);
    // A new delay restarts the lines; the reported latency follows at the next clearState.
    for (LatencyDelay& line : lookAheadLines)
        line.setDelay(lookAhead);
}

void DynamicsDsp::clearState()
{
    meanSquare.clear();
    for (LatencyDelay& line : lookAheadLines)
        line.written = 0;
    const DynamicsDspModel& m = *productModel;
    curve = DynamicsCurve::of(fromRawData<float>(m.lowThreshold.raw), fromRawData<float>(m.lowRatio.raw),
                              fromRawData<float>(m.highThreshold.raw), fromRawData<float>(m.highRatio.raw),
                              fromRawData<float>(m.knee.raw));
    level.clear();
    gainDb = curve.gainAt(level.value);
    inGainRamp.first = outGainRamp.first = mixRamp.first = true;
    setLatency(lookAhead);
}

void DynamicsDsp::process(ProcessContext& ctx)
{
    const int n = std::min<int>(ctx.frames, LatencyDelay::maxBlock);
    if (n <= 0)
        return;
    DynamicsDspModel& m = *productModel;

    const DynamicsCurve target = DynamicsCurve::of(
        fromRawData<float>(m.lowThreshold.raw), fromRawData<float>(m.lowRatio.raw),
        fromRawData<float>(m.highThreshold.raw), fromRawData<float>(m.highRatio.raw), fromRawData<float>(m.knee.raw));
    const float perFrame = 1.0f / static_cast<float>(n);
    const DynamicsCurve step{(target.a - curve.a) * perFrame,
                             (target.b - curve.b) * perFrame,
                             (target.kL - curve.kL) * perFrame,
                             (target.kH - curve.kH) * perFrame,
                             (target.lowThreshold - curve.lowThreshold) * perFrame,
                             (target.highThreshold - curve.highThreshold) * perFrame};

    inGainRamp.begin(dbToFactor(fromRawData<float>(m.inGain.raw)), n);
    outGainRamp.begin(dbToFactor(fromRawData<float>(m.outGain.raw)), n);
    mixRamp.begin(fromRawData<float>(m.mix.raw), n);

    float* left = ctx.main.left;
    float* right = ctx.main.right;
    float delayedLeft[LatencyDelay::maxBlock];
    float delayedRight[LatencyDelay::maxBlock];
    lookAheadLines[0].writeAndRead(left, delayedLeft, n);
    lookAheadLines[1].writeAndRead(right, delayedRight, n);

    const float attackScale = fromRawData<float>(m.attack.raw);
    const float fastRise = halfLifeCoefficient(fastAttackTime * attackScale, sampleRate);
    const float slowRise = halfLifeCoefficient(slowAttackTime * attackScale, sampleRate);
    level.fall = halfLifeCoefficient(releaseTime * fromRawData<float>(m.release.raw), sampleRate);

    dsp::pick(dynamicsBlockBaseline, dynamicsBlockFma)(*this, left, right, delayedLeft, delayedRight, n, step,
                                                      fastRise, slowRise);
    m.publishOutput(m.inVu, level.value);
    m.publishOutput(m.gain, gainDb);
}

} // namespace corvid::dynamics
