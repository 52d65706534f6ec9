#include "products/stereo/StereoDsp.h"

#include "products/stereo/StereoKernels.h"

#include <algorithm>
#include <cmath>

namespace corvid::stereo {

namespace {

constexpr float stereoMeterFloor = 1e-12f;

// The right channel's share of the summed output levels, for the block's pan gains.
float stereoBalance(float meanSquareLeft, float meanSquareRight, StereoDsp::PanGains gains) noexcept
{
    const float levelLeft = std::max(std::sqrt(meanSquareLeft), stereoMeterFloor);
    const float rightShare = std::max(std::sqrt(meanSquareRight), stereoMeterFloor) * gains.sinGain;
    return rightShare / std::fma(levelLeft, gains.cosGain, rightShare);
}

} // namespace

StereoDsp::PanGains StereoDsp::panGains(float position) noexcept
{
    const double angle = static_cast<double>(position) * 1.5707963267948966;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return {static_cast<float>(c * 1.4142135623730951), static_cast<float>(s * 1.4142135623730951)};
}

StereoDsp::StereoDsp(StereoDspModel* model, HostContext, int index) : TipletDsp<StereoDspModel>(model, index) {}

StereoDsp::~StereoDsp() = default;

void StereoDsp::prepare(float rate)
{
    sampleRate = rate;
    // Each average forgets half of its past every 0.5 s, whatever the rate.
    smoothing = 1.0f - std::exp2(-2.0f / rate);
    TipletDsp::reset(); // ends with clearState
}

void StereoDsp::clearState()
{
    widthRamp.first = true;
    leftGainRamp.first = true;
    rightGainRamp.first = true;
    meanProduct = 0.0f;
    meanSquareLeft = 0.0f;
    meanSquareRight = 0.0f;
    productModel->publishOutput(productModel->correlation, 1.0f);
}

void StereoDsp::onWake()
{
    widthRamp.first = true;
    leftGainRamp.first = true;
    rightGainRamp.first = true;
}

void StereoDsp::process(ProcessContext& ctx)
{
    const int n = ctx.frames;
    if (n <= 0)
        return;
    const StereoDspModel& m = *productModel;
    const float width = fromRawData<float>(m.width.raw);
    const float midGain = fromRawData<float>(m.mid.raw);
    const PanGains gains = gainsAt(m.pan.normalised);
    leftGainRamp.begin(gains.cosGain * 0.5f, n);
    rightGainRamp.begin(gains.sinGain * 0.5f, n);
    widthRamp.begin(width, n);

    // At the neutral setting the rebuilt pair is the input up to the rounding of the sum and
    // the difference (which would leak a loud channel into a silent one): the samples are
    // left as they came, so the effect nulls against its input. Width at its default comes
    // back from the knob's curve one rounding step below 1.
    const bool neutral = midGain == 1.0f && widthRamp.step == 0.0f && std::fabs(widthRamp.target - 1.0f) <= 0x1p-23f &&
                         leftGainRamp.step == 0.0f && leftGainRamp.target == 0.5f && rightGainRamp.step == 0.0f &&
                         rightGainRamp.target == 0.5f;

    StereoAverages averages{meanProduct, meanSquareLeft, meanSquareRight};
    processStereoFrames(ctx.main.left, ctx.main.right, n, leftGainRamp, rightGainRamp, widthRamp, midGain, smoothing,
                        averages, neutral);
    leftGainRamp.skip(n);
    rightGainRamp.skip(n);
    widthRamp.skip(n);
    // A NaN or infinite sample would hold the averages, and the meters, at NaN for good:
    // they start again from silence instead.
    if (!std::isfinite(averages.product) || !std::isfinite(averages.squareLeft) ||
        !std::isfinite(averages.squareRight))
        averages = {};
    meanProduct = averages.product;
    meanSquareLeft = averages.squareLeft;
    meanSquareRight = averages.squareRight;
    publishMeters(gains);
}

StereoDsp::PanGains StereoDsp::gainsAt(float position) noexcept
{
    // A NaN position never matches, so it is worked out every time, as before.
    if (position != gainsPosition) {
        cachedGains = panGains(position);
        gainsPosition = position;
    }
    return cachedGains;
}

float StereoDsp::decayOver(int n) noexcept
{
    if (n != decayFrames || smoothing != decaySmoothing) {
        // Rounded to double frame by frame, as the averages' definition has it.
        const double base = static_cast<double>(1.0f - smoothing);
        double power = 1.0;
        for (int i = 0; i < n; ++i)
            power *= base;
        decay = static_cast<float>(power);
        decayFrames = n;
        decaySmoothing = smoothing;
    }
    return decay;
}

void StereoDsp::processSilence(ProcessContext& ctx)
{
    const PanGains gains = gainsAt(productModel->pan.normalised);
    // Sub-blocks are almost always of one length: the power is worked out once.
    const float e = decayOver(ctx.frames);

    // The sum of the mean squares decays by e, their difference by e², so the balance drifts
    // towards what equal levels give at the current pan.
    meanProduct *= e;
    const float pl = meanSquareLeft * e;
    const float pr = meanSquareRight * e;
    const float d = (0.5f - 0.5f * e) * (pr - pl);
    meanSquareLeft = pl + d;
    meanSquareRight = pr - d;

    StereoDspModel& m = *productModel;
    m.publishOutput(m.panPosition, stereoBalance(meanSquareLeft, meanSquareRight, gains));
    const float shown = fromRawData<float>(m.correlation.raw);
    m.publishOutput(m.correlation, (shown * e - e) + 1.0f);
}

void StereoDsp::publishMeters(PanGains gains) noexcept
{
    StereoDspModel& m = *productModel;
    const float correlation = (meanProduct + stereoMeterFloor) /
                              std::max(std::sqrt(meanSquareLeft) * std::sqrt(meanSquareRight), stereoMeterFloor);
    m.publishOutput(m.panPosition, stereoBalance(meanSquareLeft, meanSquareRight, gains));
    m.publishOutput(m.correlation, correlation);
}

} // namespace corvid::stereo
