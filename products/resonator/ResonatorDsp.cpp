/*
 * Runs a stereo feedback comb and owns the delay line behind it. prepare sizes the line and has to
 * succeed before process makes sound. For each block, process turns the raw parameters into five
 * ramp targets and hands ramps, line and channels to runResonatorLoop, which returns the newest
 * frame's position. processSilence moves that same position on, so either can follow the other.
 */
#include "products/resonator/ResonatorDsp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace corvid::resonator {

float* allocateResonatorLine(std::size_t floats) { return new float[floats]; }

float resonatorLoopHz(float pitch, bool odd) noexcept
{
    return (odd ? 880.0f : 440.0f) * std::exp2(std::fma(pitch, 0.083333336f, -5.75f));
}

int32_t ResonatorLine::lengthFor(float rate) noexcept
{
    const auto need = static_cast<int32_t>(std::fma(maxDelay, rate, 5.0f));
    // Rounds up to a power of two by copying the top bit of need − 1 into every lower bit: at 48
    // kHz need is 5875, 5874 becomes 8191 and the length 8192. Subtracting 1 first leaves an exact
    // power unchanged.
    uint32_t v = static_cast<uint32_t>(std::max(need, 1)) - 1;
    for (int shift = 1; shift < 32; shift <<= 1)
        v |= v >> shift;
    return static_cast<int32_t>(v + 1);
}

ResonatorDsp::ResonatorDsp(ResonatorDspModel* model, HostContext, int index)
    : TipletDsp<ResonatorDspModel>(model, index)
{
}

ResonatorDsp::~ResonatorDsp() = default;

void ResonatorDsp::prepare(float rate)
{
    sampleRate = rate;
    const int32_t length = ResonatorLine::lengthFor(rate);
    if (length != line.length || !line.frames) {
        // Allocate first: when that fails the old line stays whole with its length and mask.
        std::unique_ptr<float[]> frames(lineAllocator(2 * static_cast<std::size_t>(length)));
        if (!frames)
            throw std::bad_alloc();
        line.frames = std::move(frames);
        line.length = length;
        line.mask = length - 1;
    }
    line.sampleRate = rate;
    // The loop steps before it writes, so the first frame lands at index 0.
    line.writePosition = line.length - 1;
    TipletDsp::reset(); // ends with clearState
}

int ResonatorDsp::getTailLength(double)
{
    const ResonatorDspModel& m = *productModel;
    const float pitch = fromRawData<float>(m.pitch.raw);
    const bool odd = (fromRawData<int32_t>(m.timbre.raw) & 1) != 0;
    return static_cast<int>(sampleRate / resonatorLoopHz(pitch, odd)) + 64;
}

void ResonatorDsp::armRamps() noexcept
{
    delayTime.first = true;
    feedback.first = true;
    cross.first = true;
    dry.first = true;
    wet.first = true;
}

void ResonatorDsp::clearState()
{
    armRamps();
    if (line.frames)
        std::memset(line.frames.get(), 0, sizeof(float) * 2 * static_cast<std::size_t>(line.length));
}

// Unlike clearState, this leaves the line's frames as they are.
void ResonatorDsp::onWake() { armRamps(); }

void ResonatorDsp::processSilence(ProcessContext& ctx)
{
    if (!line.frames)
        return;
    // Advance, then zero, as process writes: the frames after the newest become silence.
    int remaining = ctx.frames;
    while (remaining > 0) {
        const int32_t from = (line.writePosition + 1) & line.mask;
        // Each pass stops at the line's end: with length 8192 and position 8190, four frames clear
        // index 8191 first, then 0 to 2.
        const int k = std::min(remaining, line.length - from);
        std::memset(line.frames.get() + 2 * from, 0, sizeof(float) * 2 * static_cast<std::size_t>(k));
        line.writePosition = (line.writePosition + k) & line.mask;
        remaining -= k;
    }
}

void ResonatorDsp::process(ProcessContext& ctx)
{
    const int n = ctx.frames;
    if (n <= 0)
        return;
    if (!line.frames) {
        std::fill_n(ctx.main.left, n, 0.0f);
        std::fill_n(ctx.main.right, n, 0.0f);
        return;
    }
    const ResonatorDspModel& m = *productModel;
    const float pitch = fromRawData<float>(m.pitch.raw);
    const float decay = fromRawData<float>(m.decay.raw);
    const float intensity = fromRawData<float>(m.intensity.raw);
    const bool odd = (fromRawData<int32_t>(m.timbre.raw) & 1) != 0;
    const float mixAmount = fromRawData<float>(m.mix.raw);

    const float period = 1.0f / resonatorLoopHz(pitch, odd);
    // The cubic read adds two samples, so the whole loop is one period from 2 samples up.
    const float delayTarget = std::max(period - 2.0f / sampleRate, 0.0f);
    // The gain of one pass, chosen so that the passes within `decay` seconds multiply to one half:
    // a period of 0.01 s and a decay of 0.1 s give 0.933, and ten passes give 0.5.
    const float g = std::exp2(-period / decay);
    const float feedbackTarget = odd ? -g : g;
    // Equals feedback × (intensity − 1). At intensity 0 it is −feedback, the all-pass form; at 1
    // it is 0 and the output is the plain delayed signal.
    const float crossTarget = std::fma(intensity, feedbackTarget, -feedbackTarget);
    delayTime.begin(delayTarget, n);
    feedback.begin(feedbackTarget, n);
    cross.begin(crossTarget, n);
    dry.begin(1.0f - mixAmount, n);
    // The sign follows the timbre so that cross × wet, the share of the input that passes without
    // delay, is never negative and adds to the dry signal in phase.
    wet.begin(odd ? mixAmount : -mixAmount, n);

    const ResonatorLoopArgs args{ctx.main.left, ctx.main.right, n, line.frames.get(), line.length, line.writePosition,
                                 line.sampleRate, &delayTime, &feedback, &cross, &dry, &wet};
    const bool held =
        delayTime.step == 0.0f && feedback.step == 0.0f && cross.step == 0.0f && dry.step == 0.0f && wet.step == 0.0f;
    line.writePosition = runResonatorLoop(args, held);
}

} // namespace corvid::resonator
