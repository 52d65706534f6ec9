#include "products/ringmod/RingModDsp.h"

#include "engine/core/dsp/Followers.h"

#include <algorithm>

namespace corvid::ringmod {

namespace {

constexpr double highPassFrequency = 15.0;
constexpr double highPassQ = 0.7071067690849304;

} // namespace

RingModDsp::RingModDsp(RingModDspModel* model, HostContext, int index) : TipletDsp<RingModDspModel>(model, index)
{
    setLatency(latencySamples);
}

RingModDsp::~RingModDsp() = default;

void RingModDsp::prepare(float rate)
{
    sampleRate = rate;
    generator.oversampledRate = 2.0f * rate;
    highPass = designBiquad(kHighPass, static_cast<double>(rate), highPassFrequency, highPassQ, 0.0);
    TipletDsp::reset(); // ends with clearState
}

void RingModDsp::updateParameters(ProcessContext& ctx)
{
    productModel->updateSidechainSelection();
    productModel->applyModulations(ctx, nullptr);
}

void RingModDsp::clearState()
{
    generator.clear();
    input.reset();
    modulator.reset();
    for (auto& channel : highPassState)
        channel[0] = channel[1] = 0.0;
    lastSource = noSource;
}

bool RingModDsp::isInputSilent(ProcessContext& ctx)
{
    if (!ctx.main.silent)
        return false;
    const int32_t source = productModel->sidechain.getCurrent();
    // A pair the host does not feed reads as silent.
    return source < 0 || ctx.keyInput(source).silent;
}

void RingModDsp::process(ProcessContext& ctx)
{
    const int n = ctx.frames;
    if (n <= 0)
        return;
    float* left = ctx.main.left;
    float* right = ctx.main.right;
    // A NaN or an infinity would stay in the high-pass for good.
    if (ctx.main.nonFinite) {
        for (int i = 0; i < n; ++i) {
            left[i] = finiteOrZero(left[i]);
            right[i] = finiteOrZero(right[i]);
        }
    }
    const int32_t source = productModel->sidechain.getCurrent();
    // A new modulator starts from clear state. Only the product's own: the driver's dry
    // compensation and its count of silent samples go on as they were.
    if (source != lastSource) {
        clearState();
        lastSource = source;
    }
    const StereoBuffer key = source >= 0 ? ctx.keyInput(source) : StereoBuffer();
    // The front end's sub-blocks fit the frame buffer; a longer call runs in pieces of that size.
    for (int done = 0; done < n; done += maxFrames) {
        StereoBuffer piece = key;
        if (source >= 0) {
            piece.left += done;
            piece.right += done;
        }
        processPiece(left + done, right + done, piece, std::min(maxFrames, n - done), source);
    }
}

void RingModDsp::processPiece(float* left, float* right, const StereoBuffer& key, int n, int32_t source) noexcept
{
    const RingModDspModel& m = *productModel;
    const float frequency = fromRawData<float>(m.frequency.raw);
    const float spread = fromRawData<float>(m.spread.raw);
    const int count = 2 * n;
    switch (source) {
    case RingModSource::sine: generator.renderSine(frames, count, frequency, spread); break;
    case RingModSource::lowPassNoise:
        generator.renderNoise(frames, count, spread, frequency);
        generator.lowPass(frames, count, frequency);
        break;
    case RingModSource::bandPassNoise:
        generator.renderNoise(frames, count, spread, frequency);
        generator.bandPass(frames, count, frequency);
        break;
    default: {
        const float* keyLeft = source >= 0 ? key.left : left;
        const float* keyRight = source >= 0 ? key.right : right;
        // The key pair is the host's: cleaned as it is read.
        const bool clean = source >= 0 && key.nonFinite;
        for (int i = 0; i < n; ++i) {
            StereoFrame even, odd;
            const StereoFrame x = clean ? StereoFrame{finiteOrZero(keyLeft[i]), finiteOrZero(keyRight[i])}
                                        : StereoFrame{keyLeft[i], keyRight[i]};
            modulator.up(x, even, odd);
            frames[2 * i] = RingModFrame{even.left, even.right, 0.0f, 0.0f};
            frames[2 * i + 1] = RingModFrame{odd.left, odd.right, 0.0f, 0.0f};
        }
        break;
    }
    }
    generator.shapeGain(frames, count, fromRawData<float>(m.bias.raw), fromRawData<float>(m.rectify.raw),
                        fromRawData<float>(m.mix.raw));

    const double b0 = highPass.b0, b1 = highPass.b1, b2 = highPass.b2, a1 = highPass.a1, a2 = highPass.a2;
    double l1 = highPassState[0][0], l2 = highPassState[0][1];
    double r1 = highPassState[1][0], r2 = highPassState[1][1];
    for (int i = 0; i < n; ++i) {
        StereoFrame even, odd;
        input.up(StereoFrame{left[i], right[i]}, even, odd);
        const RingModFrame& ge = frames[2 * i];
        const RingModFrame& go = frames[2 * i + 1];
        const StereoFrame y = input.down(StereoFrame{even.left * ge[0], even.right * ge[1]},
                                         StereoFrame{odd.left * go[0], odd.right * go[1]});
        const double wl = static_cast<double>(y.left) - a1 * l1 - a2 * l2;
        const double wr = static_cast<double>(y.right) - a1 * r1 - a2 * r2;
        left[i] = static_cast<float>(b0 * wl + b1 * l1 + b2 * l2);
        right[i] = static_cast<float>(b0 * wr + b1 * r1 + b2 * r2);
        l2 = l1;
        l1 = wl;
        r2 = r1;
        r1 = wr;
    }
    highPassState[0][0] = l1;
    highPassState[0][1] = l2;
    highPassState[1][0] = r1;
    highPassState[1][1] = r2;
}

} // namespace corvid::ringmod
