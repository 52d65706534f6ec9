#include "products/equalizer/EqualizerDsp.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace corvid::equalizer {

namespace {

using C = EqualizerConstants;

float rawFloat(const DspParameterState& s) noexcept { return fromRawData<float>(s.raw); }
int32_t rawInt(const DspParameterState& s) noexcept { return fromRawData<int32_t>(s.raw); }

// The peak meters over n samples of both channels: the same bits as PeakHoldMeter::step
// sample by sample, with a shorter chain from one sample to the next, which is what bounds
// this loop. Both channels share one vector (lanes 0 and 1); the peak steps towards either
// goal before it picks one, without a branch.
using MeterLanes = float __attribute__((vector_size(16)));
using MeterMask = int32_t __attribute__((vector_size(16)));

void stepPeaks(PeakHoldMeter* peak, const float* left, const float* right, int n) noexcept
{
    const auto lanes = [](float l, float r) { return MeterLanes{l, r, 0.0f, 0.0f}; };
    MeterLanes v = lanes(peak[0].follower.value, peak[1].follower.value);
    MeterLanes shown = lanes(peak[0].shown, peak[1].shown);
    MeterLanes held = lanes(peak[0].held, peak[1].held);
    const MeterLanes rise = lanes(peak[0].follower.rise, peak[1].follower.rise);
    const MeterLanes fall = lanes(peak[0].follower.fall, peak[1].follower.fall);
    const MeterLanes perSample = lanes(peak[0].secondsPerSample, peak[1].secondsPerSample);
    const MeterLanes hold = lanes(PeakHoldMeter::holdSeconds, PeakHoldMeter::holdSeconds);
    const MeterLanes zero = {};
    for (int i = 0; i < n; ++i) {
        const MeterLanes x = lanes(left[i], right[i]);
        const MeterLanes level = std::bit_cast<MeterLanes>(std::bit_cast<MeterMask>(x) & 0x7fffffff);
        const MeterMask newMaximum = level > shown;
        const MeterMask towardsLevel = newMaximum | (held >= hold);
        const MeterLanes toLevel = v + (level - v) * (v < level ? rise : fall);
        const MeterLanes toShown = v + (shown - v) * (v < shown ? rise : fall);
        v = towardsLevel ? toLevel : toShown;
        held = (newMaximum ? zero : held) + perSample;
        shown = v;
    }
    for (int c = 0; c < 2; ++c) {
        peak[c].follower.value = v[c];
        peak[c].shown = shown[c];
        peak[c].held = held[c];
    }
}

// Whether no sample of x rises above `limit` (a NaN does).
bool noneAbove(const float* x, int n, float limit) noexcept
{
    MeterMask above = {};
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        MeterLanes v;
        std::memcpy(&v, x + i, sizeof(v));
        const MeterLanes level = std::bit_cast<MeterLanes>(std::bit_cast<MeterMask>(v) & 0x7fffffff);
        above |= ~(level <= limit);
    }
    bool clear = (above[0] | above[1] | above[2] | above[3]) == 0;
    for (; i < n; ++i)
        clear = clear && std::fabs(x[i]) <= limit;
    return clear;
}

// The block most meters see once the level has settled: no new maximum on either channel,
// and holds that still run at the last sample. Each sample then leaves the meters showing
// what they showed and only the timers run on, so that is all this does; false (and
// nothing changed) for any other block, which takes the steps sample by sample.
bool holdThroughout(PeakHoldMeter* peak, const float* left, const float* right, int n) noexcept
{
    for (int c = 0; c < 2; ++c)
        if (!(peak[c].shown == peak[c].follower.value) || !noneAbove(c == 0 ? left : right, n, peak[c].shown))
            return false;
    // The timers as the steps would run them, one addition per sample: at once where the sums
    // stay in one binade (most blocks), else both in one chain, which would bound the block.
    float before[2], held[2];
    if (!(runningSum(peak[0].held, peak[0].secondsPerSample, n, before[0], held[0]) &&
          runningSum(peak[1].held, peak[1].secondsPerSample, n, before[1], held[1]))) {
        const MeterLanes perSample = {peak[0].secondsPerSample, peak[1].secondsPerSample, 0.0f, 0.0f};
        MeterLanes sums = {peak[0].held, peak[1].held, 0.0f, 0.0f};
        MeterLanes previous = sums;
        for (int i = 0; i < n; ++i) {
            previous = sums;
            sums += perSample;
        }
        for (int c = 0; c < 2; ++c) {
            before[c] = previous[c];
            held[c] = sums[c];
        }
    }
    if (!(before[0] < PeakHoldMeter::holdSeconds && before[1] < PeakHoldMeter::holdSeconds))
        return false;
    peak[0].held = held[0];
    peak[1].held = held[1];
    return true;
}

} // namespace

EqualizerDsp::EqualizerDsp(EqualizerDspModel* model, HostContext, int index)
    : TipletDsp<EqualizerDspModel>(model, index)
{
    clearState();
}

EqualizerDsp::~EqualizerDsp() = default;

void EqualizerDsp::prepare(float sampleRate)
{
    hostRate = sampleRate;
    for (HalfLifeFollower& f : meanSquares)
        f.prepare(sampleRate);
    for (PeakHoldMeter& p : peaks)
        p.prepare(sampleRate);
    meanSquareForm = meanSquareWeights(meanSquares[0].rise);
    TipletDsp::reset(); // ends with clearState
}

int EqualizerDsp::getTailLength(double) { return latency + 64; }

void EqualizerDsp::clearState()
{
    currentBank = 0;
    switching = false;
    crossfadeTime = 0.0f;
    banks[0].clear();
    banks[1].clear();
    bankMatches = false;
    matrix.encode.first = true;
    matrix.decode.first = true;
    lastShape = 0.0f;
    msPosition = rawInt(productModel->eqMode) == C::midSide ? 1.0f : 0.0f;
    for (HalfLifeFollower& f : meanSquares)
        f.value = 0.0f;
    upsampler.clear();
    for (PeakHoldMeter& p : peaks) {
        // The hold timer runs on.
        p.follower.clear();
        p.shown = 0.0f;
    }
    outputGain.first = true;
    updateOversampling();
}

void EqualizerDsp::updateOversampling() noexcept
{
    const int32_t mode = rawInt(productModel->oversample);
    const bool on = oversamplingOn(mode, hostRate);
    // What the history held belongs to audio long gone: replaying it would sound it again.
    if (on && !oversampling)
        upsampler.clear();
    oversampling = on;
    setLatency(on ? oversampledLatency : 0);
}

// Encoder and decoder each move linearly between their matrices, so while the blend glides
// their product strays from the identity by the square of the step: the glide takes knots
// every 16 frames, which keeps that stray below 1e-5.
void EqualizerDsp::applyMatrix(MatrixRamp& ramp, float from, float to, int count, bool forward) noexcept
{
    constexpr int knotFrames = 16;
    const int step = from == to ? count : knotFrames;
    for (int done = 0; done < count; done += step) {
        const int n = std::min(step, count - done);
        const float x = done + n == count ? to : from + (to - from) * (static_cast<float>(done + n) / count);
        if (forward)
            encode(ramp, work + done, n, x);
        else
            decode(ramp, work + done, n, x);
    }
}

// The streams take one writer: with several processors in an instance only the first feeds them.
bool EqualizerDsp::streaming(const ProcessContext& ctx) const noexcept
{
    return ctx.publishOutputs && index == 0;
}

// The mean squares in closed form over the block (they rise as fast as they fall), the same
// as the steps up to the steps' own rounding; the peaks step by step unless they hold.
void EqualizerDsp::stepMeters(const float* left, const float* right, int n) noexcept
{
    if (meanSquareForm.coefficient == meanSquares[0].rise && meanSquares[0].rise == meanSquares[0].fall &&
        meanSquares[1].rise == meanSquares[0].rise && meanSquares[1].fall == meanSquares[0].rise) {
        followMeanSquares(left, right, n, meanSquares[0].value, meanSquareForm, meanSquares[1].value,
                          meanSquareForm);
    } else {
        for (int i = 0; i < n; ++i) {
            meanSquares[0].step(left[i] * left[i]);
            meanSquares[1].step(right[i] * right[i]);
        }
    }
    if (!holdThroughout(peaks, left, right, n))
        stepPeaks(peaks, left, right, n);
}

void EqualizerDsp::publishMeters() noexcept
{
    EqualizerDspModel& m = *productModel;
    m.publishOutput(m.msLeft, meanSquares[0].value);
    m.publishOutput(m.msRight, meanSquares[1].value);
    m.publishOutput(m.peakLeft, peaks[0].shown);
    m.publishOutput(m.peakRight, peaks[1].shown);
}

void EqualizerDsp::pushSidechain(const ProcessContext& ctx, int offset, int n) noexcept
{
    EqualizerDspModel& m = *productModel;
    if (rawInt(m.reference.mode) != ReferenceConstants::sidechain)
        return;
    // Frames a full ring would drop are not worked out (a ring nobody reads stays full).
    FrameStream* const stream = m.sidechainStream.get();
    if (!stream || stream->full())
        return;
    // A bus the host does not feed reads as silence.
    const StereoBuffer key = ctx.keyInput(0);
    StereoFrame frames[maxFrames];
    if (rawInt(m.eqMode) == C::midSide)
        packMidSide(frames, key.left + offset, key.right + offset, n);
    else
        packFinite(frames, key.left + offset, key.right + offset, n);
    stream->write(frames, n);
}

void EqualizerDsp::processSilence(ProcessContext& ctx)
{
    const int frames = std::max(0, ctx.frames);
    for (HalfLifeFollower& f : meanSquares)
        f.decay(frames);
    for (PeakHoldMeter& p : peaks)
        p.silence(frames, hostRate);
    publishMeters();
    updateOversampling();
    if (!streaming(ctx))
        return;
    EqualizerDspModel& m = *productModel;
    static constexpr StereoFrame zeroFrames[maxFrames] = {};
    static constexpr float zeros[maxFrames] = {};
    for (int done = 0; done < frames; done += maxFrames) {
        const int n = std::min(maxFrames, frames - done);
        if (m.processedStream)
            m.processedStream->write(zeroFrames, n);
        if (m.monoStream)
            m.monoStream->write(zeros, n);
        pushSidechain(ctx, done, n);
    }
}

void EqualizerDsp::process(ProcessContext& ctx)
{
    // The front end's sub-blocks fit one piece; a longer call runs in pieces of that size.
    for (int done = 0; done < ctx.frames; done += maxFrames)
        processPiece(ctx, done, std::min(maxFrames, ctx.frames - done));
}

void EqualizerDsp::processPiece(ProcessContext& ctx, int offset, int n) noexcept
{
    EqualizerDspModel& m = *productModel;
    float* left = ctx.main.left + offset;
    float* right = ctx.main.right + offset;

    updateOversampling();
    const int count = oversampling ? 2 * n : n;
    const float processingRate = designRate(hostRate, oversampling);

    // Into the channel domain along a smoothstep.
    const float move = static_cast<float>(n) / (matrixSeconds * hostRate);
    msPosition = std::clamp(rawInt(m.eqMode) == C::midSide ? msPosition + move : msPosition - move, 0.0f, 1.0f);
    const float shape = msPosition * msPosition * (3.0f - 2.0f * msPosition);
    const float shapeBefore = matrix.encode.first ? shape : lastShape;
    lastShape = shape;
    // Settled on Left/Right or Mid/Side, both ramps hold the matrices they ended on, of zeros
    // and powers of two, which they would apply as they are: that is done while the frames
    // are packed and unpacked, and the ramps (which the next move starts from their targets)
    // are left alone.
    const bool settled = !matrix.encode.first && !matrix.decode.first && shapeBefore == shape &&
                         (shape == 0.0f || shape == 1.0f) && !oversampling;
    // A NaN or an infinity would stay in the states for good: it enters as silence.
    if (oversampling)
        upsample(upsampler, left, right, work, n);
    else if (settled)
        packFiniteMatrix(work, left, right, n, matrix.encode.target);
    else
        packFinite(work, left, right, n);
    if (!settled)
        applyMatrix(matrix.encode, shapeBefore, shape, count, true);

    const float mix = rawFloat(m.mix);
    // Most blocks write no value at all: the bank that matched them still does, unchecked.
    if (!bankMatches || m.valuesWritten != valuesChecked || processingRate != rateChecked) {
        const float factor = frequencyFactor(rawFloat(m.offset));
        // Most blocks change no section: then the bank stays as it is.
        bankMatches = banks[currentBank].designedFrom(m.sections, mix, processingRate, factor);
        if (!bankMatches) {
            const bool structural = banks[currentBank].needsSwitch(m.sections);
            // A change during a fade waits for its end; the fading-out bank keeps its design.
            const bool waiting = structural && switching;
            if (structural && !switching) {
                currentBank ^= 1;
                switching = true;
                crossfadeTime = 0.0f;
                crossfade = {};
                crossfade.first = false;
            }
            if (!waiting)
                banks[currentBank].redesign(m.sections, mix, processingRate, factor);
            bankMatches = !waiting;
        }
        valuesChecked = m.valuesWritten;
        rateChecked = processingRate;
    }

    if (!switching) {
        banks[currentBank].process(work, count);
    } else {
        crossfadeTime += static_cast<float>(n) / hostRate;
        std::copy(work, work + count, fresh);
        banks[currentBank].process(fresh, count);
        banks[currentBank ^ 1].process(work, count);
        crossfade.begin(std::clamp(crossfadeTime / fadeSeconds, 0.0f, 1.0f), count);
        for (int i = 0; i < count; ++i) {
            const float u = crossfade.next();
            work[i] = {work[i].left + (fresh[i].left - work[i].left) * u,
                       work[i].right + (fresh[i].right - work[i].right) * u};
        }
        if (crossfadeTime / fadeSeconds > 1.0f) {
            switching = false;
            banks[currentBank ^ 1].clear();
        }
    }

    // 10^(Gain · Mix / 20).
    const float gain = std::exp2(rawFloat(m.gain) * mix * 0.1660964f);
    outputGain.begin(gain, count);
    if (outputGain.step != 0.0f || std::fabs(gain - 1.0f) > 0x1p-20f) {
        for (int i = 0; i < count; ++i) {
            const float g = outputGain.next();
            work[i] = {work[i].left * g, work[i].right * g};
        }
    }

    // The model holds its streams for as long as it lives. Frames a full ring would drop are
    // not worked out: a ring nobody reads fills up and stays full.
    const bool streams = streaming(ctx);
    if (streams) {
        if (FrameStream* const stream = m.processedStream.get(); stream && !stream->full()) {
            if (oversampling) {
                StereoFrame odd[maxFrames];
                for (int i = 0; i < n; ++i)
                    odd[i] = work[2 * i + 1];
                stream->write(odd, n);
            } else {
                stream->write(work, n);
            }
        }
    }

    if (!settled)
        applyMatrix(matrix.decode, shapeBefore, shape, count, false);

    // The interpolator's odd phase is the input delayed: those frames need no further filter.
    if (oversampling) {
        for (int i = 0; i < n; ++i) {
            left[i] = work[2 * i + 1].left;
            right[i] = work[2 * i + 1].right;
        }
    } else if (settled) {
        unpackMatrix(left, right, work, n, matrix.decode.target);
    } else {
        unpackFrames(left, right, work, n);
    }

    stepMeters(left, right, n);
    publishMeters();

    if (streams) {
        if (MonoStream* const stream = m.monoStream.get(); stream && !stream->full()) {
            float mono[maxFrames];
            for (int i = 0; i < n; ++i)
                mono[i] = (left[i] + right[i]) * 0.5f;
            stream->write(mono, n);
        }
        pushSidechain(ctx, offset, n);
    }
}

} // namespace corvid::equalizer
