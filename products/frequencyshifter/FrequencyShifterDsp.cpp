#include "products/frequencyshifter/FrequencyShifterDsp.h"

#include "engine/core/dsp/Followers.h"
#include "products/frequencyshifter/FrequencyShifterKernels.h"

#include <algorithm>
#include <cmath>

namespace corvid::frequencyshifter {

FrequencyShifterDsp::FrequencyShifterDsp(FrequencyShifterDspModel* model, HostContext, int index)
    : TipletDsp<FrequencyShifterDspModel>(model, index)
{
    for (BiquadCoefficients& section : design)
        section = {1.0, 0.0, 0.0, 0.0, 0.0};
}

FrequencyShifterDsp::~FrequencyShifterDsp() = default;

void FrequencyShifterDsp::prepare(float rate)
{
    sampleRate = rate;
    TipletDsp::reset(); // ends with clearState
}

void FrequencyShifterDsp::clearState()
{
    for (HighPassSection& section : highPass) {
        section.state = {};
        section.ramp.first = true;
    }
    hilbert.reset();
    phase = 0.0;
    designRate = -1.0f;
    designCutoff = -1.0f;
    highPassHeld = false;
    increment.first = true;
}

// States and phase carry on through a sleep; the next block designs again and takes Shift at once.
void FrequencyShifterDsp::onWake()
{
    designRate = -1.0f;
    designCutoff = -1.0f;
    highPassHeld = false;
    increment.first = true;
}

float FrequencyShifterDsp::highPassCutoff(float shift) noexcept { return std::max(-0.95f * shift, 20.0f); }

void FrequencyShifterDsp::process(ProcessContext& ctx)
{
    float* l = ctx.main.left;
    float* r = ctx.main.right;
    if (ctx.frames < 1)
        return;
    // A NaN or an infinity would stay in the sections' states until a reset.
    if (ctx.main.nonFinite) {
        for (int i = 0; i < ctx.frames; ++i) {
            l[i] = finiteOrZero(l[i]);
            r[i] = finiteOrZero(r[i]);
        }
    }
    // The front end's sub-blocks fit one piece; a longer call runs in pieces of that size.
    for (int done = 0; done < ctx.frames; done += maxFrames)
        processPiece(l + done, r + done, std::min(maxFrames, ctx.frames - done));
}

void FrequencyShifterDsp::processPiece(float* l, float* r, int n) noexcept
{
    const float shift = fromRawData<float>(productModel->shift.raw);
    increment.begin(static_cast<double>(shift / sampleRate), n);
    phase -= std::floor(phase);

    const float cutoff = highPassCutoff(shift);
    const bool redesign = sampleRate != designRate || cutoff != designCutoff;
    if (redesign) {
        designInverseChebyshevHighPass(highPassSections, design, sampleRate, cutoff, stopbandDb);
        designRate = sampleRate;
        designCutoff = cutoff;
    }
    // Holding a design, the conversions would give the coefficients the sections already have.
    if (redesign || !highPassHeld) {
        highPassHeld = true;
        for (int k = 0; k < highPassSections; ++k) {
            CoefficientRamp& ramp = highPass[k].ramp;
            const bool fresh = ramp.first;
            ramp.begin(svfFromBiquad(design[k]), n);
            highPassHeld = highPassHeld && !fresh && !redesign;
        }
    }

    highPassCascade(highPass, l, r, n);
    mixWithOscillator(hilbert, increment, phase, l, r, n);
    for (HighPassSection& section : highPass)
        section.ramp.end();
}

} // namespace corvid::frequencyshifter
