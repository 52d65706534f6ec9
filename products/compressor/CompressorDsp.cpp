/*
 * Runs the compressor on blocks of audio. For each sample a detector follows the key signal, the
 * threshold and ratio turn its level into a wanted gain, and a smoothed gain moves towards that
 * and is multiplied into both channels together with the make-up gain. Detector levels and gain
 * carry over from block to block, so prepare must set the rate-dependent coefficients first.
 * Silent blocks take a shorter path that only lets the detectors and meters fall.
 */
#include "products/compressor/CompressorDsp.h"

#include <algorithm>
#include <cmath>

namespace corvid::compressor {

CompressorDsp::CompressorDsp(CompressorDspModel* model, HostContext, int index)
    : TipletDsp<CompressorDspModel>(model, index)
{
}

CompressorDsp::~CompressorDsp() = default;

void CompressorDsp::prepare(float rate)
{
    sampleRate = rate;
    // The halving belongs to the update in process, which adds c * (x / r - r). Near its resting
    // point r = sqrt(x) that correction is twice the remaining error, so half the usual step gives
    // a half-life of rmsTime: 0.05 s, or 2400 samples at 48 kHz.
    rmsCoefficient = 0.5f - 0.5f * std::exp2(-1.0f / (rmsTime * rate));
    peakDetector.prepare(rate);
    peakMeter.prepare(rate);
    TipletDsp::reset(); // ends with clearState
}

int CompressorDsp::getTailLength(double) { return getLatency() + 64; }

void CompressorDsp::updateParameters(ProcessContext& ctx)
{
    productModel->updateSidechainSelection();
    productModel->applyModulations(ctx, nullptr);
}

void CompressorDsp::clearState()
{
    gain = 1.0f;
    makeupRamp.first = true;
    rmsLevel = rmsReset;
    peakDetector.clear();
    peakMeter.clear();
    CompressorDspModel& m = *productModel;
    m.publishOutput(m.currentGain, 0.0f);
    m.publishOutput(m.currentPeak, 0.0f);
    m.publishOutput(m.currentAttenuation, 1.0f);
}

// Unlike clearState, waking leaves the gain and the detector levels as they were.
void CompressorDsp::onWake() { makeupRamp.first = true; }

bool CompressorDsp::isInputSilent(ProcessContext& ctx)
{
    // The negated comparison also treats a NaN gain as not silent. A release still under way keeps
    // the processor running until the gain is back to at least 0.9999.
    if (!ctx.main.silent || !(gain >= awakeGain))
        return false;
    // A negative bus means no separate key is chosen, so the main input's silence is enough.
    const int32_t bus = productModel->sidechain.getCurrent();
    return bus < 0 || ctx.keyInput(bus).silent;
}

// The names mislead: currentGain carries the detector level, and the gain reduction goes to
// currentAttenuation.
void CompressorDsp::publishMeters(float level) noexcept
{
    CompressorDspModel& m = *productModel;
    m.publishOutput(m.currentPeak, peakMeter.shown);
    m.publishOutput(m.currentGain, level);
    m.publishOutput(m.currentAttenuation, gain);
}

void CompressorDsp::process(ProcessContext& ctx)
{
    const int n = ctx.frames;
    if (n <= 0)
        return;
    CompressorDspModel& m = *productModel;
    const float threshold = fromRawData<float>(m.threshold.raw);
    const float attackTime = fromRawData<float>(m.attack.raw);
    const float releaseTime = fromRawData<float>(m.release.raw);
    const int32_t mode = fromRawData<int32_t>(m.mode.raw);
    const float position = m.ratio.normalised;
    const float share = fromRawData<float>(m.makeup.raw);
    const float ratio = m.ratioMapper.fromNormalised(position); // 30^v: the modulated ratio

    // Fast mode maps 1 ms of attack to about nothing and keeps 0.5 s.
    const float usedAttack = mode == CompressorConstants::fast
                                 ? std::max(std::fma(1.002004f, attackTime, -0.001002004f), 0x1p-23f)
                                 : attackTime;
    // Both times are half-lives: the default 0.023 s covers half the remaining distance in 1104
    // samples at 48 kHz. With the smallest fast-mode attack, 2^-23 s, the power underflows to 0
    // and the step is 1, so the gain drops within one sample.
    const float attackStep = 1.0f - std::exp2(-1.0f / (sampleRate * usedAttack));
    const float releaseStep = 1.0f - std::exp2(-1.0f / (sampleRate * releaseTime));

    const bool rms = mode != CompressorConstants::peak && mode != CompressorConstants::fast;
    if (rms) {
        // The detector not in use is held at its rest value, so a change of mode does not start
        // from an old level.
        peakDetector.value = detectorFloor;
    } else {
        rmsLevel = rmsReset;
        peakDetector.setRiseTime(mode == CompressorConstants::fast ? 0.0f : peakRiseTime);
    }

    // Above the threshold the gain is (threshold / level)^(1 - 1/ratio). With threshold 0.25,
    // ratio 2 and level 1, the exponent is -0.5, the knee factor 0.5 and the gain 0.5. At the top
    // position the exponent is exactly -1 instead of 1/30 - 1, which holds the output at the
    // threshold.
    const float exponent = position >= 1.0f ? -1.0f : 1.0f / ratio - 1.0f;
    const float knee = std::pow(threshold, -exponent);
    // The knee factor equals the gain at level 1, so full make-up brings that level back to unity:
    // a factor of 0.5 gives 2, and half make-up gives about 1.41. With a threshold above 1 the
    // factor exceeds 1 and make-up lowers the signal.
    makeupRamp.begin(std::pow(1.0f / knee, share), n);

    const StereoBuffer key = ctx.keyInput(m.sidechain.getCurrent());
    float* left = ctx.main.left;
    float* right = ctx.main.right;
    float level = 0.0f;
    float g = gain;
    for (int i = 0; i < n; ++i) {
        const float makeupGain = makeupRamp.next();
        // A NaN or infinity would stay in the recursive detector and gain, so the key samples are
        // filtered first. They are also read before the outputs are written, which matters if key
        // and main share buffers.
        const float kl = finiteOrZero(key.left[i]);
        const float kr = finiteOrZero(key.right[i]);
        if (rms) {
            // The floor keeps rmsLevel above zero, which the division in the next step relies on.
            const float meanSquare = std::max(0.5f * (kl * kl + kr * kr), meanSquareFloor);
            rmsLevel = rmsLevel + rmsCoefficient * (meanSquare / rmsLevel - rmsLevel);
            level = rmsLevel;
        } else {
            level = peakDetector.step(std::max({detectorFloor, std::fabs(kl), std::fabs(kr)}));
        }
        const float wanted = level > threshold ? std::pow(level, exponent) * knee : 1.0f;
        // A falling gain uses the attack step and a rising one the release step. Both channels get
        // the same gain, so the stereo image does not shift.
        g = g + (wanted < g ? attackStep : releaseStep) * (wanted - g);
        const float applied = g * makeupGain;
        left[i] *= applied;
        right[i] *= applied;
        peakMeter.step(level);
    }
    gain = g;
    // The level shown is that of the block's last sample; the early return for empty blocks
    // ensures there is one.
    publishMeters(level);
}

void CompressorDsp::processSilence(ProcessContext& ctx)
{
    const int n = ctx.frames;
    CompressorDspModel& m = *productModel;
    if (peakMeter.silence(n, sampleRate))
        m.publishOutput(m.currentPeak, peakMeter.shown);
    const int32_t mode = fromRawData<int32_t>(m.mode.raw);
    float level = 0.0f;
    if (mode == CompressorConstants::peak || mode == CompressorConstants::fast) {
        peakDetector.decay(n);
        level = peakDetector.value;
    } else {
        // The whole block's decay is done in one step towards the floor, without a loop over
        // samples.
        rmsLevel = meanSquareFloor + decayedBy(rmsLevel - meanSquareFloor, rmsCoefficient, n);
        level = rmsLevel;
    }
    m.publishOutput(m.currentGain, level);
    m.publishOutput(m.currentAttenuation, 1.0f);
}

} // namespace corvid::compressor
