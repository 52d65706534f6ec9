/*
 * Shifts the phase of a signal by running it through a chain of equal all-pass sections, at most
 * 64 frames a call. A call with sections to run taps the input, copies it into interleaved frames,
 * filters those in place, writes them back and taps the output. The section count is kept between
 * calls, so a changed count fades within one block; a reset or a wake unsets it, and the next call
 * takes the wanted count at once.
 */
#include "products/ravelon/RavelonDsp.h"

#include <algorithm>
#include <cmath>

namespace corvid::ravelon {

RavelonDsp::RavelonDsp(RavelonDspModel* model, HostContext, int index)
    : TipletDsp<RavelonDspModel>(model, index), inputBlock(model->inputBlock), outputBlock(model->outputBlock)
{
}

RavelonDsp::~RavelonDsp() = default;

void RavelonDsp::prepare(float rate)
{
    // The host re-announcing its rate keeps the sound running; a new rate starts afresh.
    if (std::fabs(rate - sampleRate) < 0.001f)
        return;
    // Stored before the reset, which leaves it alone, so announcing the same rate again returns
    // early.
    sampleRate = rate;
    TipletDsp::reset(); // ends with clearState
}

void RavelonDsp::clearState()
{
    sectionCount = unsetCount;
    for (SectionState& s : sections)
        s = SectionState{};
}

// The states stay through a sleep; the count is taken as it is, without a fade.
void RavelonDsp::onWake() { sectionCount = unsetCount; }

BiquadCoefficients RavelonDsp::design(float rate, float frequency, float q) noexcept
{
    const double fs = rate;
    // At 44100 Hz the cap is 21609 Hz, which keeps the centre below half the rate.
    const double f = std::min(0.49 * fs, static_cast<double>(frequency));
    return designBiquad(kAllPass, fs, f, q, 0.0);
}

void RavelonDsp::tap(AnalysisBlock* block, int32_t& position, const ProcessContext& ctx) noexcept
{
    const int n = ctx.frames;
    // While a block is still marked ready these frames are left out of the analysis; acquire keeps
    // the writes below from moving ahead of this check.
    if (!ctx.publishOutputs || !block || n < 1 || block->ready.load(std::memory_order_acquire) != 0)
        return;
    const float* left = ctx.main.left;
    const float* right = ctx.main.right;
    if (!right) {
        block->append(left, n, position);
        return;
    }
    float sum[maxFrames];
    const int m = std::min(n, maxFrames);
    // A plain sum, not halved: 0.5 in both channels is stored as 1.0.
    for (int k = 0; k < m; ++k)
        sum[k] = left[k] + right[k];
    block->append(sum, m, position);
}

namespace {

using FloatPair = float __attribute__((vector_size(8)));

struct PairCoefficients
{
    SamplePair b0, b1, b2, a1, a2;
};

inline SamplePair sectionStep(SectionState& s, SamplePair x, const PairCoefficients& c) noexcept
{
    // Computed before the histories shift; below, x2 and y2 must take the old x1 and y1 before
    // those are overwritten.
    const SamplePair y = c.b0 * x + c.b1 * s.x1 + c.b2 * s.x2 - c.a1 * s.y1 - c.a2 * s.y2;
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

// Sections exchange floats: what the next one reads is the output rounded to float.
inline SamplePair throughFloat(SamplePair y) noexcept
{
    return __builtin_convertvector(__builtin_convertvector(y, FloatPair), SamplePair);
}

inline SamplePair readFrame(const float (*frames)[2], int k, bool cleans) noexcept
{
    float l = frames[k][0];
    float r = frames[k][1];
    if (cleans) {
        l = std::isfinite(l) ? l : 0.0f;
        r = std::isfinite(r) ? r : 0.0f;
    }
    return SamplePair{l, r};
}

inline void writeFrame(float (*frames)[2], int k, SamplePair y) noexcept
{
    const FloatPair f = __builtin_convertvector(y, FloatPair);
    frames[k][0] = f[0];
    frames[k][1] = f[1];
}

} // namespace

void RavelonDsp::runSections(int first, int last, float (*frames)[2], int n, const BiquadCoefficients& c) noexcept
{
    const PairCoefficients p{{c.b0, c.b0}, {c.b1, c.b1}, {c.b2, c.b2}, {c.a1, c.a1}, {c.a2, c.a2}};
    // Two sections share one pass over the frames: each still runs its frames in order on
    // the float the one before it gave, so the result is that of one section after another,
    // while the two recursions overlap in the processor.
    int i = first;
    // With first 0 and last 5 the pairs are 0 and 1, then 2 and 3; section 4 runs alone below.
    for (; i + 1 < last; i += 2) {
        SectionState a = sections[i];
        SectionState b = sections[i + 1];
        const bool cleans = i == 0;
        for (int k = 0; k < n; ++k) {
            const SamplePair ya = throughFloat(sectionStep(a, readFrame(frames, k, cleans), p));
            writeFrame(frames, k, sectionStep(b, ya, p));
        }
        sections[i] = a;
        sections[i + 1] = b;
    }
    if (i < last) {
        SectionState a = sections[i];
        const bool cleans = i == 0;
        for (int k = 0; k < n; ++k)
            writeFrame(frames, k, sectionStep(a, readFrame(frames, k, cleans), p));
        sections[i] = a;
    }
}

void RavelonDsp::process(ProcessContext& ctx)
{
    tap(inputBlock.get(), inputPosition, ctx);

    const int n = std::clamp<int>(ctx.frames, 0, maxFrames);
    const int32_t wanted = std::clamp<int32_t>(fromRawData<int32_t>(productModel->amount.raw), 0, maxSections);
    const float frequency = fromRawData<float>(productModel->frequency.raw);
    const float q = fromRawData<float>(productModel->pinch.raw);
    if (sectionCount == unsetCount)
        sectionCount = wanted;
    const int32_t previous = sectionCount;
    if (previous == 0 && wanted == 0)
        return;

    float* left = ctx.main.left;
    float* right = ctx.main.right;
    alignas(16) float frames[maxFrames][2];
    // Without a right channel the left fills both lanes, and the second lane is dropped at the
    // end.
    for (int k = 0; k < n; ++k) {
        frames[k][0] = left[k];
        frames[k][1] = right ? right[k] : left[k];
    }

    const BiquadCoefficients c = design(sampleRate, frequency, q);
    const int common = std::min(previous, wanted);
    runSections(0, common, frames, n, c);
    if (previous != wanted) {
        alignas(16) float held[maxFrames][2];
        // Keeps the output of the shorter chain. As that chain is the start of the longer one,
        // running just the remaining sections gives the other end of the fade.
        std::copy(&frames[0][0], &frames[0][0] + 2 * n, &held[0][0]);
        runSections(common, std::max(previous, wanted), frames, n, c);
        const bool adding = previous < wanted;
        // From 4 to 8 sections over 64 frames, g goes from 0 to 63/64 and the next block has all
        // 8; on the way back it falls from 1 to 1/64.
        const float step = adding ? 1.0f / static_cast<float>(n) : -1.0f / static_cast<float>(n);
        float g = adding ? 0.0f : 1.0f;
        for (int k = 0; k < n; ++k, g += step)
            for (int ch = 0; ch < 2; ++ch)
                frames[k][ch] = held[k][ch] + (frames[k][ch] - held[k][ch]) * g;
        // Cleared only after the fade has used them, so sections added again later do not start on
        // old samples.
        if (!adding)
            for (int32_t i = wanted; i < previous; ++i)
                sections[i] = SectionState{};
    }
    sectionCount = wanted;

    for (int k = 0; k < n; ++k)
        left[k] = frames[k][0];
    if (right)
        for (int k = 0; k < n; ++k)
            right[k] = frames[k][1];

    tap(outputBlock.get(), outputPosition, ctx);
}

// Runs no section, so the filter states stay as they were.
void RavelonDsp::processSilence(ProcessContext& ctx)
{
    tap(inputBlock.get(), inputPosition, ctx);
    tap(outputBlock.get(), outputPosition, ctx);
}

} // namespace corvid::ravelon
