#include "products/ringmod/RingModDsp.h"

#include "engine/core/dsp/Followers.h"
#include "products/ringmod/RingModKernels.h"

#include <algorithm>
#include <iterator>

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
    for (auto* history : {&inputHistory, &keyHistory})
        for (auto& channel : *history)
            std::fill(std::begin(channel), std::end(channel), 0.0f);
    for (auto& channel : evenHistory)
        std::fill(std::begin(channel), std::end(channel), 0.0f);
    for (auto& channel : oddHistory)
        std::fill(std::begin(channel), std::end(channel), 0.0f);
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
    float* const main[2] = {left, right};

    // The sine's phases first: their serial sums run beside the up step that follows.
    if (source == RingModSource::sine)
        generator.beginSine(n, frequency, spread);

    // The input behind its up step's history; the spare slots stay as they are.
    const float* const inputs[2] = {inputRows[0], inputRows[1]};
    for (int c = 0; c < 2; ++c) {
        std::copy(main[c], main[c] + n, inputRows[c] + upHistory);
        std::copy(inputHistory[c], inputHistory[c] + upHistory, inputRows[c]);
        std::copy(inputRows[c] + n, inputRows[c] + n + upHistory, inputHistory[c]);
    }
    RingModPlanes& raised = inputPlanes;
    kernels::upPlanes(inputs, n, raised);

    const RingModPlanes* modulator = &modulatorPlanes;
    switch (source) {
    case RingModSource::sine: generator.finishSine(modulatorPlanes, n); break;
    case RingModSource::lowPassNoise:
    case RingModSource::bandPassNoise: {
        const int count = 2 * n;
        generator.renderNoise(frames, count, spread, frequency);
        if (source == RingModSource::lowPassNoise)
            generator.lowPass(frames, count, frequency);
        else
            generator.bandPass(frames, count, frequency);
        modulatorPlanes.mono = false;
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c) {
                modulatorPlanes.even[c][i] = frames[2 * i][c];
                modulatorPlanes.odd[c][i] = frames[2 * i + 1][c];
            }
        break;
    }
    default: {
        if (source < 0) {
            // The input itself: its own up step, from the same history.
            modulator = &raised;
            break;
        }
        // The key pair is the host's: cleaned as it is read.
        const float* const pair[2] = {key.left, key.right};
        const float* const keys[2] = {keyRows[0], keyRows[1]};
        for (int c = 0; c < 2; ++c) {
            float* row = keyRows[c] + upHistory;
            if (key.nonFinite)
                std::transform(pair[c], pair[c] + n, row, [](float x) { return finiteOrZero(x); });
            else
                std::copy(pair[c], pair[c] + n, row);
            std::copy(keyHistory[c], keyHistory[c] + upHistory, keyRows[c]);
            std::copy(keyRows[c] + n, keyRows[c] + n + upHistory, keyHistory[c]);
        }
        modulatorPlanes.mono = false;
        kernels::upPlanes(keys, n, modulatorPlanes);
        break;
    }
    }
    const RingModShape shape = generator.prepareShape(*modulator, n, fromRawData<float>(m.bias.raw),
                                                      fromRawData<float>(m.rectify.raw), fromRawData<float>(m.mix.raw));

    float* const evens[2] = {evenProducts[0], evenProducts[1]};
    float* const odds[2] = {oddProducts[0], oddProducts[1]};
    float* const down[2] = {downRows[0], downRows[1]};
    for (int c = 0; c < 2; ++c) {
        std::copy(evenHistory[c], evenHistory[c] + downEvenHistory, evenProducts[c]);
        std::copy(oddHistory[c], oddHistory[c] + downOddHistory, oddProducts[c]);
    }
    kernels::finishPiece(*modulator, shape, raised, evens, odds, down, highPass, highPassState, left, right, n);
    for (int c = 0; c < 2; ++c) {
        std::copy(evenProducts[c] + n, evenProducts[c] + n + downEvenHistory, evenHistory[c]);
        std::copy(oddProducts[c] + n, oddProducts[c] + n + downOddHistory, oddHistory[c]);
    }
}

} // namespace corvid::ringmod
