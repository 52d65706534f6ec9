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

void AllpassStage::clear() noexcept
{
    left = {};
    right = {};
    leftRamp.first = true;
    rightRamp.first = true;
}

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

void PhaserDsp::runStages(int order, const SvfCoefficients& leftDesign, const SvfCoefficients& rightDesign,
                          int n) noexcept
{
    for (int k = 0; k < maxStages; ++k) {
        AllpassStage& stage = stages[k];
        if (k >= order) {
            stage.clear();
            continue;
        }
        stage.leftRamp.begin(leftDesign, n);
        stage.rightRamp.begin(rightDesign, n);
        for (int i = 0; i < n; ++i) {
            scratchLeft[i] = static_cast<float>(svfStep(stage.leftRamp.current, stage.left, scratchLeft[i]));
            scratchRight[i] = static_cast<float>(svfStep(stage.rightRamp.current, stage.right, scratchRight[i]));
            stage.leftRamp.advance();
            stage.rightRamp.advance();
        }
        stage.leftRamp.end();
        stage.rightRamp.end();
    }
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

    std::copy(l, l + n, scratchLeft);
    std::copy(r, r + n, scratchRight);
    runStages(order, leftDesign, rightDesign, n);
    for (int i = 0; i < n; ++i) {
        const float mix = mixRamp.next();
        l[i] = std::fma(scratchLeft[i] - l[i], mix, l[i]);
        r[i] = std::fma(scratchRight[i] - r[i], mix, r[i]);
    }
}

} // namespace corvid::phaser
