#include "products/phaser/PhaserDsp.h"

#include "engine/core/dsp/Followers.h"

#include <algorithm>
#include <cmath>

namespace corvid::phaser {

namespace {

// The float nearest to 1/√2, as the sections' quality.
constexpr double phaserSectionQ = 0.7071067690849304;

// 0 at whole cycles, 2 half way, linear in between.
float phaserTriangle(float x) noexcept
{
    const float a = x - std::floor(x);
    return 4.0f * (a > 0.5f ? 1.0f - a : a);
}

} // namespace

PhaserDsp::PhaserDsp(PhaserDspModel* model, HostContext, int index) : TipletDsp<PhaserDspModel>(model, index) {}

PhaserDsp::~PhaserDsp() = default;

void PhaserDsp::prepare(float rate)
{
    sampleRate = rate;
    TipletDsp::reset(); // ends with clearState
}

void PhaserDsp::clearState()
{
    mixRamp.first = true;
    leftRamp.first = true;
    rightRamp.first = true;
    for (AllpassStage& stage : stages)
        stage.clear();
    lfoPhase = 0.0f;
}

// The sections keep their states and coefficients through a sleep; only the mix jumps.
void PhaserDsp::onWake() { mixRamp.first = true; }

void PhaserDsp::processSilence(ProcessContext& ctx)
{
    const float rate = fromRawData<float>(productModel->rate.raw);
    lfoPhase = (lfoPhase - std::floor(lfoPhase)) + rate * static_cast<float>(ctx.frames) / sampleRate;
}

float PhaserDsp::sectionFrequency(float position) const noexcept
{
    // No lower limit: the sweep may go below the knob's range.
    const float f = productModel->cutoffMapper.fromNormalised(position);
    return std::min(0.49f * sampleRate, f);
}

namespace {

SvfCoefficientPair phaserPair(const SvfCoefficients& left, const SvfCoefficients& right) noexcept
{
    SvfCoefficientPair pair;
    pair.g = SvfPair{left.g, right.g};
    pair.R = SvfPair{left.R, right.R};
    pair.cHP = SvfPair{left.cHP, right.cHP};
    pair.cBP = SvfPair{left.cBP, right.cBP};
    pair.cLP = SvfPair{left.cLP, right.cLP};
    return pair;
}

bool phaserStill(const SvfCoefficients& step) noexcept
{
    return step.g == 0.0 && step.R == 0.0 && step.cHP == 0.0 && step.cBP == 0.0 && step.cLP == 0.0;
}

} // namespace

void PhaserDsp::runStages(int order, int n) noexcept
{
    design = phaserPair(leftRamp.target, rightRamp.target);
    const PhaserCoefficients jumping{&design, 0};
    PhaserCoefficients glide = jumping;
    if (!phaserStill(leftRamp.increment) || !phaserStill(rightRamp.increment)) {
        // Each channel's ramp frame by frame, both lanes at once (the same sums).
        SvfCoefficientPair current = phaserPair(leftRamp.current, rightRamp.current);
        const SvfCoefficientPair step = phaserPair(leftRamp.increment, rightRamp.increment);
        for (int i = 0; i < n; ++i) {
            gliding[i] = current;
            current.g += step.g;
            current.R += step.R;
            current.cHP += step.cHP;
            current.cBP += step.cBP;
            current.cLP += step.cLP;
        }
        glide = {gliding, 1};
    }
    leftRamp.end();
    rightRamp.end();
    PhaserCoefficients coefficients[maxStages];
    for (int k = 0; k < maxStages; ++k) {
        AllpassStage& stage = stages[k];
        if (k >= order) {
            stage.clear();
            continue;
        }
        // A section that joins starts from rest with the block's design, without a glide.
        coefficients[k] = stage.fresh ? jumping : glide;
        stage.fresh = false;
    }
    runPhaserSections(stages, order, coefficients, scratch, n);
}

void PhaserDsp::process(ProcessContext& ctx)
{
    float* l = ctx.main.left;
    float* r = ctx.main.right;
    const PhaserDspModel& m = *productModel;
    const int order = std::clamp(fromRawData<int32_t>(m.order.raw), PhaserConstants::orderMin, PhaserConstants::orderMax);
    if (ctx.frames < 1) {
        lfoPhase -= std::floor(lfoPhase);
        for (int k = order; k < maxStages; ++k)
            stages[k].clear();
        return;
    }
    // A NaN or an infinity would stay in the sections' states until a reset.
    if (ctx.main.nonFinite) {
        for (int i = 0; i < ctx.frames; ++i) {
            l[i] = finiteOrZero(l[i]);
            r[i] = finiteOrZero(r[i]);
        }
    }
    // The front end's sub-blocks fit the scratch; a longer call runs in pieces of that size.
    for (int done = 0; done < ctx.frames; done += maxFrames)
        processPiece(l + done, r + done, std::min(maxFrames, ctx.frames - done), order);
}

void PhaserDsp::processPiece(float* l, float* r, int n, int order) noexcept
{
    const PhaserDspModel& m = *productModel;
    const float cutoff = m.cutoff.normalised;
    const float depth = fromRawData<float>(m.depth.raw);
    const float rate = fromRawData<float>(m.rate.raw);
    const float spread = fromRawData<float>(m.spread.raw);
    mixRamp.begin(0.5f * fromRawData<float>(m.mix.raw), n);

    // The LFO belongs to the end of the sub-block.
    lfoPhase = rate * static_cast<float>(n) / sampleRate + (lfoPhase - std::floor(lfoPhase));
    const float u = lfoPhase;
    const float h = 0.5f * depth;
    const float offsetLeft = std::fma(phaserTriangle(u), h, -h);
    const float offsetRight = std::fma(phaserTriangle(std::fma(0.5f, spread, u)), h, -h);
    const double fs = sampleRate;
    const SvfCoefficients leftDesign =
        svfFromBiquad(designBiquad(kAllPass, fs, sectionFrequency(offsetLeft + cutoff), phaserSectionQ, 0.0));
    const SvfCoefficients rightDesign =
        svfFromBiquad(designBiquad(kAllPass, fs, sectionFrequency(offsetRight + cutoff), phaserSectionQ, 0.0));

    leftRamp.begin(leftDesign, n);
    rightRamp.begin(rightDesign, n);
    for (int i = 0; i < n; ++i)
        scratch[i] = FloatPair{l[i], r[i]};
    runStages(order, n);
    mixPhaserOutput(l, r, scratch, mixRamp, n);
}

} // namespace corvid::phaser
