/*
 * Distorts a stereo block in place, in pieces of at most maxFrames. Each piece turns the raw
 * parameter values into ramp targets, limits the input, upsamples it, shapes it at the raised
 * rate, downsamples it and runs a high-pass over the result. The shaper's envelope, the
 * oversampler and the filter state carry over from piece to piece, so pieces must run in order,
 * and prepare must set the coefficients before the first.
 */
#include "products/distortion/DistortionDsp.h"

#include "engine/core/dsp/Followers.h"

#include <algorithm>
#include <cmath>

namespace corvid::distortion {

namespace {

// Gives the share of the remaining distance covered per step, so that half is left after time ×
// rate steps: 0.004 at 48000 is 192 steps and about 0.0036. A time of zero or less gives 1, an
// immediate jump.
float envelopeCoefficient(float time, float rate) noexcept
{
    return time > 0.0f ? 1.0f - std::exp2(-1.0f / (time * rate)) : 1.0f;
}

} // namespace

DistortionDsp::DistortionDsp(DistortionDspModel* model, HostContext, int index)
    : TipletDsp<DistortionDspModel>(model, index)
{
    setLatency(fixedLatency);
    // Starts at the follower's own floor, not zero: at a dynamics value of 1 the shaper divides by
    // the envelope itself.
    shaper.envelope = FloatLanes{0.0001f, 0.0001f, 0.0001f, 0.0001f};
}

DistortionDsp::~DistortionDsp() = default;

void DistortionDsp::prepare(float rate)
{
    sampleRate = rate;
    if (std::fabs(rate - envelopeRate) > 0x1p-20f) {
        envelopeRate = rate;
        shaper.attack = envelopeCoefficient(attackTime, rate);
        shaper.release = envelopeCoefficient(releaseTime, rate);
    }
    oversampler.setSampleRate(rate);
    highPass = designBiquad(kHighPass, rate, 30.0, static_cast<double>(0.70710677f), 0.0);
    TipletDsp::reset(); // ends with clearState
}

void DistortionDsp::markRampsFirst() noexcept
{
    drive.first = bias.first = offset.first = dynamics.first = mix.first = true;
}

void DistortionDsp::clearState()
{
    oversampler.reset();
    for (auto& channel : highPassState)
        channel[0] = channel[1] = 0.0;
    markRampsFirst();
    shaper.envelope = FloatLanes{0.0001f, 0.0001f, 0.0001f, 0.0001f};
    shaper.previous = FloatLanes{};
}

// The filters and the envelope carry on from where they slept.
void DistortionDsp::onWake()
{
    markRampsFirst();
    shaper.previous = FloatLanes{};
}

// The count must not exceed maxFrames, since both stack buffers are sized by it.
void DistortionDsp::runPiece(float* left, float* right, int32_t count) noexcept
{
    using C = DistortionConstants;
    const DistortionDspModel& m = *productModel;
    float driveValue = fromRawData<float>(m.drive.raw);
    const float biasValue = fromRawData<float>(m.bias.raw);
    float spreadValue = fromRawData<float>(m.spread.raw);
    int32_t type = fromRawData<int32_t>(m.type.raw);
    // The range test relies on Overdrive being the lowest type value and Quantize the highest.
    if (type < C::Overdrive || type > C::Quantize)
        type = C::Overdrive;
    if (type == C::Quantize)
        spreadValue *= 0.5f;
    FloatLanes b{biasValue + spreadValue, biasValue - spreadValue, 0.0f, 0.0f};
    // With bias 0.4 and spread 0.2, Quantize gets 0.25 and 0.15. The shaper later divides by the
    // inverted drive, so a higher drive means coarser steps: 16 becomes 0.5, for steps of 2 at
    // unit envelope.
    if (type == C::Quantize) {
        b *= 0.5f;
        driveValue = 8.0f / driveValue;
    }
    // Taken from the final b, after Quantize's halving, so that a settled bias alone adds no
    // constant level to the output.
    const FloatLanes o = -shaperAtRest(type, b);

    const int32_t factor = oversampler.getFactor();
    const int32_t raised = count * factor;
    drive.begin(driveValue, raised);
    bias.begin(b, raised);
    offset.begin(o, raised);
    dynamics.begin(fromRawData<float>(m.dynamics.raw), raised);
    mix.begin(fromRawData<float>(m.mix.raw), raised);

    StereoFrame frames[maxFrames];
    for (int32_t i = 0; i < count; ++i) {
        // Clamping alone would let a NaN through, and it would then stay in the recursive filter
        // state.
        const float l = finiteOrZero(left[i]);
        const float r = finiteOrZero(right[i]);
        frames[i] = StereoFrame{std::clamp(l, -inputLimit, inputLimit), std::clamp(r, -inputLimit, inputLimit)};
    }
    StereoFrame up[maxFrames * Oversampler::kMaxFactor];
    oversampler.upsample(up, frames, count);
    shapeFrames(type, up, raised, shaper, ShaperRamps{drive, bias, offset, dynamics, mix});
    oversampler.downsample(frames, up, count);

    // Direct form II, in double, left and right side by side.
    using ChannelPair = double __attribute__((vector_size(16)));
    const BiquadCoefficients& h = highPass;
    ChannelPair w1{highPassState[0][0], highPassState[1][0]};
    ChannelPair w2{highPassState[0][1], highPassState[1][1]};
    for (int32_t i = 0; i < count; ++i) {
        const ChannelPair v{frames[i].left, frames[i].right};
        const ChannelPair w0 = v - h.a1 * w1 - h.a2 * w2;
        const ChannelPair y = h.b0 * w0 + h.b1 * w1 + h.b2 * w2;
        left[i] = static_cast<float>(y[0]);
        right[i] = static_cast<float>(y[1]);
        w2 = w1;
        w1 = w0;
    }
    // The vectors hold one delay step for both channels, while the stored array is indexed by
    // channel first.
    highPassState[0][0] = w1[0], highPassState[1][0] = w1[1];
    highPassState[0][1] = w2[0], highPassState[1][1] = w2[1];
}

void DistortionDsp::process(ProcessContext& ctx)
{
    float* left = ctx.main.left;
    float* right = ctx.main.right;
    // A block of 150 frames runs as 64, 64 and 22, each with its own parameter read and ramps.
    for (int32_t done = 0; done < ctx.frames;) {
        const int32_t n = std::min<int32_t>(maxFrames, ctx.frames - done);
        runPiece(left + done, right + done, n);
        done += n;
    }
}

} // namespace corvid::distortion
