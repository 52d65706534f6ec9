/*
 * Turns the model's current values into two filter sections and runs each stereo block through
 * them in place. `process` designs both sections anew for every non-empty block, so changed values
 * apply from the next call, while the histories carry over between calls until `clearState` zeroes
 * them. `prepare` has to set the sample rate first, as the design depends on it.
 */
#include "products/vocalfilter/VocalFilterDsp.h"

#include <algorithm>
#include <cmath>

namespace corvid::vocalfilter {

VocalFilterDsp::VocalFilterDsp(VocalFilterDspModel* model, HostContext, int index)
    : TipletDsp<VocalFilterDspModel>(model, index)
{
}

VocalFilterDsp::~VocalFilterDsp() = default;

void VocalFilterDsp::prepare(float rate)
{
    sampleRate = rate;
    TipletDsp::reset(); // ends with clearState
}

int VocalFilterDsp::getTailLength(double) { return latency + 64; }

void VocalFilterDsp::clearState()
{
    lowSection = {};
    highSection = {};
}

// Asleep the histories keep what they held, so waking resumes from them.
void VocalFilterDsp::processSilence(ProcessContext&) {}

void VocalFilterDsp::design(const VocalFilterDspModel& m, float rate, BiquadCoefficients& low,
                            BiquadCoefficients& high) noexcept
{
    const float x = fromRawData<float>(m.x.raw);
    const float y = fromRawData<float>(m.y.raw);
    const float q = fromRawData<float>(m.q.raw);
    const bool lowsOn = (fromRawData<int32_t>(m.lows.raw) & 1) != 0;
    const bool highsOn = (fromRawData<int32_t>(m.highs.raw) & 1) != 0;
    // Either parameter may hold either formant: the ranges overlap.
    const double lower = std::min(x, y);
    // With X at 800 and Y at 600, the low section gets 600 Hz and the high one 800.
    const double higher = std::max(x, y);
    // A peak's linear height is Q itself.
    const auto gainDb = static_cast<double>(20.0f * std::log10(q));
    low = designBiquad(lowsOn ? kPeak : kHighPass, rate, lower, q, gainDb);
    high = designBiquad(highsOn ? kPeak : kLowPass, rate, higher, q, gainDb);
}

void VocalFilterDsp::process(ProcessContext& ctx)
{
    const int n = ctx.frames;
    if (n <= 0)
        return;
    BiquadCoefficients low, high;
    design(*productModel, sampleRate, low, high);
    runFormantSections(ctx.main.left, ctx.main.right, n, low, high, lowSection, highSection);
}

} // namespace corvid::vocalfilter
