#include "products/flanger/FlangerDsp.h"

#include "engine/core/dsp/Followers.h"
#include "engine/platform/Logger.h"

#include <algorithm>
#include <cmath>

namespace corvid::flanger {

namespace {

constexpr float flangerQuarterPi = 0.7853982f;

} // namespace

FlangerDsp::FlangerDsp(FlangerDspModel* model, HostContext, int index, CatmullRomRing::Allocate allocate)
    : TipletDsp<FlangerDspModel>(model, index),
      lines{CatmullRomRing(lineSeconds, allocate), CatmullRomRing(lineSeconds, allocate),
            CatmullRomRing(lineSeconds, allocate), CatmullRomRing(lineSeconds, allocate)}
{
    setLatency(latencySamples);
}

FlangerDsp::~FlangerDsp() = default;

void FlangerDsp::prepare(float rate)
{
    sampleRate = rate;
    // Lines are made here, never while processing; each new buffer comes before the old
    // one goes, so a line that cannot be had keeps what it held (or stays empty, and the
    // output is then the delayed dry signal).
    bool ready = true;
    for (CatmullRomRing& line : lines)
        ready = line.prepare(2.0f * rate) && ready;
    if (!ready)
        logWarning(L"Flanger: no memory for the delay lines at this sample rate; the previous lines are kept");
    TipletDsp::reset(); // ends with clearState
}

int FlangerDsp::getTailLength(double)
{
    // The longest delay, 10 ms of "Delay" and 10 ms of "Depth" at the LFO's top, is reached
    // at half of it past the 2/fs the stages ahead give; rounded up.
    return getLatency() + static_cast<int>(std::ceil(0.01 * static_cast<double>(sampleRate) + 0.01));
}

void FlangerDsp::clearState()
{
    hilbert.reset();
    for (CatmullRomRing& line : lines)
        line.clear();
    for (BlockRamp* ramp : {&feedbackRamp, &dryRamp, &wetRamp, &depthRamp, &delayRamp, &offsetRamp})
        ramp->first = true;
    spreadRamp.first = true;
    upsampler.reset();
    scrollWasOn = false;
    scrollPhase = 0.0;
    lfoPhase = 0.0;
}

void FlangerDsp::process(ProcessContext& ctx)
{
    const int n = ctx.frames;
    float* l = ctx.main.left;
    float* r = ctx.main.right;
    // A NaN or an infinity would circle in the feedback loop for good.
    if (ctx.main.nonFinite) {
        for (int i = 0; i < n; ++i) {
            l[i] = finiteOrZero(l[i]);
            r[i] = finiteOrZero(r[i]);
        }
    }
    FlangerDspModel& m = *productModel;
    const double fs = static_cast<double>(sampleRate);
    Block block;
    block.scroll = (fromRawData<int32_t>(m.scroll.raw) & 1) != 0;
    block.lineRate = 2.0f * sampleRate;
    block.lead = 2.0f / sampleRate;
    if (n >= 1) {
        const int steps = 2 * n;
        offsetRamp.begin(-fromRawData<float>(m.offset.raw), steps);
        delayRamp.begin(fromRawData<float>(m.delay.raw), steps);
        depthRamp.begin(fromRawData<float>(m.depth.raw), steps);
        feedbackRamp.begin(fromRawData<float>(m.feedback.raw), steps);
        const float spread = fromRawData<float>(m.spread.raw);
        spreadRamp.begin(FloatLanes{-0.25f * spread, 0.25f * spread, 0.0f, 0.0f}, steps);
        const float mix = fromRawData<float>(m.mix.raw);
        dryRamp.begin(std::cos(mix * flangerQuarterPi), n);
        wetRamp.begin(std::sin(mix * flangerQuarterPi), n);
    }
    if (block.scroll) {
        block.scrollStep = static_cast<double>(fromRawData<float>(m.motion.raw)) / (fs * -4.0);
    } else {
        scrollPhase = 0.0;
    }
    // The other mode's signal must not be heard: both modes start from empty lines.
    if (block.scroll != scrollWasOn) {
        for (CatmullRomRing& line : lines)
            line.clear();
        scrollWasOn = block.scroll;
    }
    if (n >= 1) {
        block.lfoStep = static_cast<double>(fromRawData<float>(m.rate.raw)) / (2.0 * fs);
        // The front end's sub-blocks fit the scratch; a longer call runs in pieces of that
        // size, its ramps still spread over the whole call.
        for (int done = 0; done < n; done += maxFrames)
            runPiece(l + done, r + done, done, std::min(maxFrames, n - done), block);
    }

    scrollPhase -= std::floor(scrollPhase);
    lfoPhase -= std::floor(lfoPhase);
    const float lfo = 0.5f + 0.5f * std::sin(6.2831855f * static_cast<float>(lfoPhase));
    // Never below 0: at rates under 20 kHz the least delay would be negative, and the
    // lines read it as their newest sample.
    const float current = std::fma(lfo, depthRamp.target, delayRamp.target - block.lead);
    m.publishOutput(m.currentDelay, std::max(current, 0.0f));
    float phase = 0.0f;
    if (block.scroll) {
        const float p = std::fma(0.5f, offsetRamp.target, 2.0f * static_cast<float>(scrollPhase));
        phase = p - std::floor(p);
    }
    m.publishOutput(m.currentPhase, phase);
}

} // namespace corvid::flanger
