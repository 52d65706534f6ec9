#include "products/quickeq/QuickEqDsp.h"

#include "engine/core/dsp/Followers.h"

#include <algorithm>
#include <bit>

namespace corvid::quickeq {

namespace {

SvfCoefficientPair quickEqPair(const SvfCoefficients& c) noexcept
{
    SvfCoefficientPair p;
    p.g = SvfPair{c.g, c.g};
    p.R = SvfPair{c.R, c.R};
    p.cHP = SvfPair{c.cHP, c.cHP};
    p.cBP = SvfPair{c.cBP, c.cBP};
    p.cLP = SvfPair{c.cLP, c.cLP};
    return p;
}

// Both sections frame by frame: the high shelf takes frame k while the low shelf moves on to
// k + 1. Each section sees what it would see section by section (its input rounded to float,
// its own coefficients), so the bits are the same.
template <bool Gliding>
void quickEqFrames(ShelfSection& low, ShelfSection& high, FloatLanes* frames, int n) noexcept
{
    SvfStatePair a = low.state;
    SvfStatePair b = high.state;
    SvfCoefficientPair ca = quickEqPair(low.ramp.current);
    SvfCoefficientPair cb = quickEqPair(high.ramp.current);
    for (int k = 0; k < n; ++k) {
        const SvfPair x = {static_cast<double>(frames[k][0]), static_cast<double>(frames[k][1])};
        const SvfPair y1 = svfStep(ca, a, x);
        const SvfPair m = {static_cast<double>(static_cast<float>(y1[0])), static_cast<double>(static_cast<float>(y1[1]))};
        const SvfPair y2 = svfStep(cb, b, m);
        frames[k] = FloatLanes{static_cast<float>(y2[0]), static_cast<float>(y2[1]), 0.0f, 0.0f};
        if constexpr (Gliding) {
            low.ramp.advance();
            high.ramp.advance();
            ca = quickEqPair(low.ramp.current);
            cb = quickEqPair(high.ramp.current);
        }
    }
    low.state = a;
    high.state = b;
}

} // namespace

QuickEqDsp::QuickEqDsp(QuickEqDspModel* model, HostContext, int index) : TipletDsp<QuickEqDspModel>(model, index)
{
    clearState();
}

QuickEqDsp::~QuickEqDsp() = default;

void QuickEqDsp::prepare(float sampleRate)
{
    rate = sampleRate;
    TipletDsp::reset(); // ends with clearState
}

void QuickEqDsp::clearState()
{
    for (ShelfSection* s : {&low, &high}) {
        s->state = {};
        s->ramp.first = true;
    }
}

// The stream takes one writer: with several processors in an instance only the first feeds it.
bool QuickEqDsp::pushing(const ProcessContext& ctx) const noexcept
{
    return ctx.publishOutputs && index == 0 && productModel->spectrumStream;
}

void QuickEqDsp::pushSpectrum(const float* left, const float* right, int n) noexcept
{
    float mono[maxFrames];
    for (int k = 0; k < n; ++k)
        mono[k] = (left[k] + right[k]) * 0.5f;
    productModel->spectrumStream->write(mono, n);
}

// Asleep the sections keep their states; the spectrum sees silence.
void QuickEqDsp::processSilence(ProcessContext& ctx)
{
    static constexpr float zeros[maxFrames] = {};
    if (!pushing(ctx))
        return;
    for (int done = 0; done < ctx.frames; done += maxFrames) {
        const int n = std::min(maxFrames, ctx.frames - done);
        pushSpectrum(zeros, zeros, n);
    }
}

void QuickEqDsp::process(ProcessContext& ctx)
{
    float* l = ctx.main.left;
    float* r = ctx.main.right;
    // The front end's sub-blocks fit one piece; a longer call runs in pieces of that size.
    for (int done = 0; done < ctx.frames; done += maxFrames) {
        const int n = std::min(maxFrames, ctx.frames - done);
        processPiece(l + done, r + done, n);
        if (pushing(ctx))
            pushSpectrum(l + done, r + done, n);
    }
}

void QuickEqDsp::designIfMoved() noexcept
{
    const QuickEqDspModel& m = *productModel;
    const std::array<uint32_t, 6> from{m.lowSplit.raw, m.highSplit.raw, m.low.raw, m.mid.raw, m.high.raw,
                                       std::bit_cast<uint32_t>(rate)};
    if (designed && from == designedFrom)
        return;
    BiquadCoefficients lowDesign, highDesign;
    designBandShelves(lowDesign, highDesign, fromRawData<float>(m.lowSplit.raw), fromRawData<float>(m.highSplit.raw),
                      fromRawData<float>(m.low.raw), fromRawData<float>(m.mid.raw), fromRawData<float>(m.high.raw),
                      rate);
    lowTarget = svfFromBiquad(lowDesign);
    highTarget = svfFromBiquad(highDesign);
    designedFrom = from;
    designed = true;
}

void QuickEqDsp::processPiece(float* left, float* right, int n) noexcept
{
    designIfMoved();
    low.ramp.begin(lowTarget, n);
    high.ramp.begin(highTarget, n);

    // A NaN or an infinity would stay in the states for good (sleep keeps them): it enters
    // as silence.
    alignas(16) FloatLanes frames[maxFrames];
    for (int k = 0; k < n; ++k)
        frames[k] = FloatLanes{finiteOrZero(left[k]), finiteOrZero(right[k]), 0.0f, 0.0f};
    const SvfCoefficients zero{0.0, 0.0, 0.0, 0.0, 0.0};
    const auto still = [&](const CoefficientRamp& ramp) {
        return ramp.increment.g == zero.g && ramp.increment.R == zero.R && ramp.increment.cHP == zero.cHP &&
               ramp.increment.cBP == zero.cBP && ramp.increment.cLP == zero.cLP;
    };
    if (still(low.ramp) && still(high.ramp))
        quickEqFrames<false>(low, high, frames, n);
    else
        quickEqFrames<true>(low, high, frames, n);
    low.ramp.end();
    high.ramp.end();
    for (int k = 0; k < n; ++k) {
        left[k] = frames[k][0];
        right[k] = frames[k][1];
    }
}

} // namespace corvid::quickeq
