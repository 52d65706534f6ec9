#include "products/quickeq/QuickEqDsp.h"

#include "products/quickeq/QuickEqKernels.h"

#include <algorithm>
#include <bit>

namespace corvid::quickeq {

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
    quickEqMonoMix(left, right, mono, n);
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
    lowHeld = svfHeld(lowTarget);
    highHeld = svfHeld(highTarget);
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
    quickEqZeroNonFinite(left, right, n);
    const auto still = [](const CoefficientRamp& ramp) {
        const SvfCoefficients& d = ramp.increment;
        return d.g == 0.0 && d.R == 0.0 && d.cHP == 0.0 && d.cBP == 0.0 && d.cLP == 0.0;
    };
    if (still(low.ramp) && still(high.ramp))
        quickEqHeldFrames(lowHeld, highHeld, low.state, high.state, left, right, n);
    else
        quickEqGlidingFrames(low.ramp.current, low.ramp.increment, high.ramp.current, high.ramp.increment, low.state,
                             high.state, left, right, n);
    low.ramp.end();
    high.ramp.end();
}

} // namespace corvid::quickeq
