/*
 * Runs the effect around wetFrames, which does the actual phase rotation. A call to process starts
 * the ramps and designs the tone filter once for the whole block, then takes the audio in pieces
 * of up to maxFrames through upsampling, wetFrames, downsampling, the high-pass and the mix,
 * writing back into the host's buffers. Filter memories and ramps live in the object and carry
 * over from call to call until clearState. prepare has to come first, as it sets the oversamplers'
 * rates and designs the high-pass.
 */
#include "products/phasedistortion/PhaseDistortionDsp.h"

#include "engine/core/dsp/Followers.h"

#include <algorithm>

namespace corvid::phasedistortion {

namespace {

constexpr float pi = 3.1415927f;
constexpr float twoPi = 6.2831855f;
constexpr float fourPi = 12.566371f;
constexpr double halfRoot2 = static_cast<double>(0.70710677f);

} // namespace

PhaseDistortionDsp::PhaseDistortionDsp(PhaseDistortionDspModel* model, HostContext, int index)
    : TipletDsp<PhaseDistortionDspModel>(model, index)
{
    TipletDsp::reset(); // ends with clearState
}

PhaseDistortionDsp::~PhaseDistortionDsp() = default;

void PhaseDistortionDsp::prepare(float rate)
{
    sampleRate = rate;
    mainOversampler.setSampleRate(rate);
    keyOversampler.setSampleRate(rate);
    // Depends on the sample rate alone, so it is designed here and not per block; it uses the host
    // rate because it runs after downsampling.
    highPass = designBiquad(kHighPass, rate, 30.0, halfRoot2, 0.0);
    TipletDsp::reset(); // ends with clearState
}

void PhaseDistortionDsp::updateParameters(ProcessContext& ctx)
{
    productModel->updateSidechainSelection();
    productModel->applyModulations(ctx, nullptr);
}

void PhaseDistortionDsp::clearState()
{
    mainSplitter.reset();
    controlSplitter.reset();
    mainOversampler.reset();
    keyOversampler.reset();
    for (double* s : {toneX1, toneX2, toneY1, toneY2, highPassW1, highPassW2})
        s[0] = s[1] = 0.0;
    // With first set, the next begin jumps to its value instead of gliding from the one before the
    // reset.
    drive.first = true;
    offset.first = true;
    normalize.first = true;
    mix.first = true;
}

void PhaseDistortionDsp::process(ProcessContext& ctx)
{
    const int32_t total = ctx.frames;
    if (total <= 0)
        return;
    const PhaseDistortionDspModel& m = *productModel;
    const int32_t factor = mainOversampler.getFactor();
    // Drive, offset and normalize step once per oversampled frame, the mix once per host frame:
    // 100 frames at a factor of 8 make 800 steps against 100.
    const int32_t raised = total * factor;

    const float driveValue = fromRawData<float>(m.drive.raw);
    drive.begin(fourPi * (driveValue * driveValue), raised);
    const float bias = twoPi * fromRawData<float>(m.bias.raw);
    const float spread = pi * fromRawData<float>(m.spread.raw);
    // Spread is the whole distance between the channels: Bias 0.25 and Spread 0.25 give π/4 left
    // and 3π/4 right, a quarter cycle apart.
    const float left = bias - spread;
    const float right = bias + spread;
    // The pair is doubled because the kernel takes the sines from the first two lanes and, a
    // quarter turn on, the cosines from the last two.
    offset.begin(FloatLanes{left, right, left, right}, raised);
    normalize.begin(fromRawData<float>(m.normalize.raw), raised);
    mix.begin(fromRawData<float>(m.mix.raw), total);
    tone = designBiquad(kLowPass, mainOversampler.getOversampledRate(), fromRawData<float>(m.tone.raw), halfRoot2, 0.0);

    // A bus the host does not feed reads as silence.
    const int32_t bus = m.sidechain.getCurrent();
    const bool keyed = bus >= 0;
    const StereoBuffer key = keyed ? ctx.keyInput(bus) : StereoBuffer();

    float* outLeft = ctx.main.left;
    float* outRight = ctx.main.right;
    alignas(16) StereoFrame raisedFrames[maxFrames * Oversampler::kMaxFactor];
    alignas(16) StereoFrame raisedKey[maxFrames * Oversampler::kMaxFactor];
    alignas(16) StereoFrame frames[maxFrames];
    // The ramps were begun over the whole block, so they run on across the pieces; 150 frames go
    // as 64, 64 and 22.
    for (int32_t done = 0; done < total;) {
        const int32_t count = std::min<int32_t>(maxFrames, total - done);
        // Non-finite samples read as 0, so no filter is left holding one.
        for (int32_t i = 0; i < count; ++i)
            frames[i] = StereoFrame{finiteOrZero(outLeft[done + i]), finiteOrZero(outRight[done + i])};
        mainOversampler.upsample(raisedFrames, frames, count);
        if (keyed) {
            for (int32_t i = 0; i < count; ++i)
                frames[i] = StereoFrame{finiteOrZero(key.left[done + i]), finiteOrZero(key.right[done + i])};
            // The main input is already in raisedFrames, so frames is free to carry the key.
            keyOversampler.upsample(raisedKey, frames, count);
        }
        wetFrames(raisedFrames, keyed ? raisedKey : nullptr, count * factor);
        mainOversampler.downsample(frames, raisedFrames, count);
        for (int32_t i = 0; i < count; ++i) {
            const double y[2] = {frames[i].left, frames[i].right};
            double out[2];
            for (int c = 0; c < 2; ++c) {
                const double w = y[c] - highPass.a1 * highPassW1[c] - highPass.a2 * highPassW2[c];
                out[c] = highPass.b0 * w + highPass.b1 * highPassW1[c] + highPass.b2 * highPassW2[c];
                highPassW2[c] = highPassW1[c];
                highPassW1[c] = w;
            }
            const float amount = mix.next();
            float& l = outLeft[done + i];
            float& r = outRight[done + i];
            l = l + (static_cast<float>(out[0]) - l) * amount;
            r = r + (static_cast<float>(out[1]) - r) * amount;
        }
        done += count;
    }
}

} // namespace corvid::phasedistortion
