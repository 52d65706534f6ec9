#include "products/pitchshift/PitchShiftDsp.h"

#include "engine/core/dsp/Followers.h"
#include "engine/core/dsp/LatencyDelay.h"
#include "engine/core/dsp/WindowedSincRead.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvid::pitchshift {

namespace {

uint32_t powerOfTwoAtLeast(uint32_t n) noexcept
{
    uint32_t c = 1;
    while (c < n)
        c <<= 1;
    return c;
}

} // namespace

void StereoRing::clear() noexcept
{
    if (frames)
        std::memset(frames.get(), 0, sizeof(float) * 2 * capacity);
}

void PlanarRing::clear() noexcept
{
    if (frames)
        std::memset(frames.get(), 0, sizeof(float) * floatsFor(capacity));
}

void DryLine::clear() noexcept
{
    if (buffer)
        std::memset(buffer.get(), 0, sizeof(float) * capacity);
}

void DryLine::process(float* samples, int n, uint32_t delay) noexcept
{
    float* b = buffer.get();
    const uint32_t start = (writeIndex + 1) & mask;
    const uint32_t from = (start - delay) & mask;
    if (start + static_cast<uint32_t>(n) <= capacity && from + static_cast<uint32_t>(n) <= capacity
        && delay + static_cast<uint32_t>(n) <= capacity) {
        // Neither run wraps, and no write lands on a frame still to be read: the block is
        // stored at once and its delayed copy read at once, with the bits of the frame by frame
        // form below. (A delay under n reads frames this block wrote, which are in place.)
        std::memcpy(b + start, samples, sizeof(float) * static_cast<size_t>(n));
        std::memmove(samples, b + from, sizeof(float) * static_cast<size_t>(n));
        writeIndex = (start + static_cast<uint32_t>(n) - 1) & mask;
        return;
    }
    for (int i = 0; i < n; ++i) {
        writeIndex = (writeIndex + 1) & mask;
        b[writeIndex] = samples[i];
        samples[i] = b[(writeIndex - delay) & mask];
    }
}

// ---- The processor ----

PitchShiftDsp::PitchShiftDsp(PitchShiftDspModel* model, HostContext, int index, SampleBufferAllocator allocate)
    : TipletDsp<PitchShiftDspModel>(model, index), allocate(allocate ? allocate : allocateZeroedSamples)
{
    grains.ring = &ring;
    correlated.ring = &ring;
}

PitchShiftDsp::~PitchShiftDsp() = default;

void PitchShiftDsp::prepare(float rate)
{
    // Everything new is had before anything old goes: a failure leaves no buffers (and
    // silence), never a mix of sizes.
    const bool usable = std::isfinite(rate) && rate >= 1.0f && rate <= 4.0e6f;
    const uint32_t ringSize =
        usable ? std::max(ring.capacity, powerOfTwoAtLeast(static_cast<uint32_t>(rate + 17.0f))) : 0;
    const uint32_t lineSize = usable ? powerOfTwoAtLeast(static_cast<uint32_t>(latencyLineSeconds * rate + 5.0f)) : 0;
    const uint32_t analysisSize =
        usable ? powerOfTwoAtLeast(static_cast<uint32_t>(PeriodAnalyser::analysisSeconds * rate + 5.0f)) : 0;
    Samples newRing, newLines[2], newAnalysis, newHistory;
    bool failed = !usable;
    if (!failed && ringSize != ring.capacity)
        failed = !(newRing = Samples(allocate(2 * static_cast<size_t>(ringSize))));
    for (int c = 0; c < 2 && !failed; ++c)
        if (lineSize != dryLines[c].capacity)
            failed = !(newLines[c] = Samples(allocate(lineSize)));
    PeriodAnalyser& analyser = correlated.analyser;
    if (!failed && analysisSize != analyser.ring.capacity) {
        failed = !(newAnalysis = Samples(allocate(PlanarRing::floatsFor(analysisSize))));
        failed = failed || !(newHistory = Samples(allocate(analysisSize)));
    }

    const auto place = [](Samples& held, uint32_t& capacity, Samples& fresh, uint32_t size, bool drop) {
        if (drop) {
            held.reset();
            capacity = 0;
        } else if (fresh) {
            held = std::move(fresh);
            capacity = size;
        }
    };
    place(ring.frames, ring.capacity, newRing, ringSize, failed);
    for (int c = 0; c < 2; ++c)
        place(dryLines[c].buffer, dryLines[c].capacity, newLines[c], lineSize, failed);
    uint32_t historySize = analyser.ring.capacity;
    place(analyser.powerHistory, historySize, newHistory, analysisSize, failed);
    place(analyser.ring.frames, analyser.ring.capacity, newAnalysis, analysisSize, failed);
    ring.mask = ring.capacity > 0 ? ring.capacity - 1 : 0;
    ring.writeIndex = ring.mask;
    analyser.ring.mask = analyser.ring.capacity > 0 ? analyser.ring.capacity - 1 : 0;
    analyser.ring.writeIndex = analyser.ring.mask;
    for (DryLine& line : dryLines) {
        line.mask = line.capacity > 0 ? line.capacity - 1 : 0;
        line.writeIndex = line.mask;
    }
    sampleRate = failed ? 1.0f : rate;
    written = true;
    TipletDsp::reset(); // ends with clearState
}

int32_t PitchShiftDsp::wantedLatency() const noexcept
{
    const int32_t mode = fromRawData<int32_t>(productModel->latency.raw);
    const float factor = mode == PitchShiftConstants::high ? 0.04f : mode == PitchShiftConstants::low ? 0.02f : 0.0f;
    const auto samples = static_cast<int32_t>(factor * sampleRate);
    // The driver's bypass line holds no more; the dry path here is delayed by the same.
    return std::min(samples, LatencyDelay::maxDelay);
}

void PitchShiftDsp::clearState()
{
    if (written) {
        ring.clear();
        for (DryLine& line : dryLines)
            line.clear();
        PeriodAnalyser& analyser = correlated.analyser;
        analyser.ring.clear();
        if (analyser.powerHistory)
            std::memset(analyser.powerHistory.get(), 0, sizeof(float) * analyser.ring.capacity);
        written = false;
    }
    dryGain.first = true;
    wetGain.first = true;
    grains.reset(sampleRate);
    correlated.sampleRate = sampleRate;
    correlated.reset();
    setLatency(hasBuffers() ? wantedLatency() : 0);
}

void PitchShiftDsp::onWake()
{
    dryGain.first = true;
    wetGain.first = true;
}

int PitchShiftDsp::getTailLength(double)
{
    const PitchShiftDspModel& m = *productModel;
    const float pitch = fromRawData<float>(m.pitch.raw);
    const float jitter = fromRawData<float>(m.jitter.raw);
    const float grain = sampleRate * fromRawData<float>(m.grainSize.raw);
    const auto correlatedTail = static_cast<int>(correlated.upper) + 64;
    // The grains' farthest start: a rising grain begins about G·(Z − 1) back, plus the spread.
    const float rise = std::max(std::exp2((pitch + jitter) / 12.0f) - 1.0f, 0.0f);
    const auto grainTail = static_cast<int>(grain * rise + 0.03f * sampleRate) + 70;
    return std::max(correlatedTail, grainTail);
}

// Asleep, the rings take silence: a grain reaching back past the quiet stretch must find zeros,
// not the audio from before it. The latency follows its setting asleep too, so a host that
// changes it during silence hears of it at once, not when sound returns.
void PitchShiftDsp::processSilence(ProcessContext& ctx)
{
    if (!hasBuffers())
        return;
    setLatency(wantedLatency());
    const int n = std::max(ctx.frames, 0);
    for (int i = 0; i < n; ++i)
        ring.write(0.0f, 0.0f);
    float zeros[maxFrames];
    for (int done = 0; done < n; done += maxFrames) {
        const int m = std::min(maxFrames, n - done);
        std::fill(zeros, zeros + m, 0.0f);
        for (DryLine& line : dryLines)
            line.process(zeros, m, 0);
    }
}

void PitchShiftDsp::process(ProcessContext& ctx)
{
    float* left = ctx.main.left;
    float* right = ctx.main.right;
    const int total = std::max(ctx.frames, 0);
    if (!hasBuffers()) {
        std::fill(left, left + total, 0.0f);
        std::fill(right, right + total, 0.0f);
        return;
    }
    written = true;
    for (int done = 0; done < total; done += maxFrames)
        subBlock(left + done, right + done, std::min(maxFrames, total - done));
}

void PitchShiftDsp::subBlock(float* left, float* right, int n) noexcept
{
    const PitchShiftDspModel& m = *productModel;
    const float pitch = fromRawData<float>(m.pitch.raw);
    const float jitter = fromRawData<float>(m.jitter.raw);
    const float grainSize = fromRawData<float>(m.grainSize.raw);
    const float mix = fromRawData<float>(m.mix.raw);
    const int32_t algorithm = fromRawData<int32_t>(m.algorithm.raw);

    setLatency(wantedLatency());

    // A NaN or infinity would stay in the filters, sums and rings for good: the engines take 0.
    float in[2][maxFrames];
    for (int i = 0; i < n; ++i) {
        in[0][i] = finiteOrZero(left[i]);
        in[1][i] = finiteOrZero(right[i]);
    }
    float wet[2][maxFrames];
    if (algorithm != PitchShiftConstants::grains)
        correlated.process(in[0], in[1], wet[0], wet[1], n, pitch, grainSize);
    else
        grains.process(in[0], in[1], wet[0], wet[1], n, pitch, jitter, 0.02f, 0.01f, grainSize);

    const auto delay = static_cast<uint32_t>(getLatency());
    dryLines[0].process(left, n, delay);
    dryLines[1].process(right, n, delay);

    const float angle = mix * 1.5707964f;
    dryGain.begin(std::cos(angle), n);
    wetGain.begin(std::sin(angle), n);
    mixDryWet(dryGain, wetGain, left, right, wet[0], wet[1], n);
}

} // namespace corvid::pitchshift
