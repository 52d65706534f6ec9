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

constexpr double pi = 3.1415927410125732; // π rounded to float, as the sinc read uses

// sin and cos of θ for 0 ≤ θ < π/7 by short series (to 1e-14).
inline void smallSinCos(double t, double& s, double& c) noexcept
{
    const double t2 = t * t;
    s = t * (1.0 + t2 * (-1.0 / 6 + t2 * (1.0 / 120 + t2 * (-1.0 / 5040 + t2 * (1.0 / 362880 - t2 / 39916800)))));
    c = 1.0 + t2 * (-0.5 + t2 * (1.0 / 24 + t2 * (-1.0 / 720 + t2 * (1.0 / 40320 + t2 * (-1.0 / 3628800 + t2 / 479001600)))));
}

// sin and cos of 7θ from those of θ.
inline void seventh(double s, double c, double& s7, double& c7) noexcept
{
    const double c2 = c * c - s * s, s2 = 2.0 * c * s;
    const double c4 = c2 * c2 - s2 * s2, s4 = 2.0 * c2 * s2;
    const double c3 = c2 * c - s2 * s, s3 = c2 * s + s2 * c;
    s7 = s4 * c3 + c4 * s3;
    c7 = c4 * c3 - s4 * s3;
}

} // namespace

void StereoRing::clear() noexcept
{
    if (frames)
        std::memset(frames.get(), 0, sizeof(float) * 2 * capacity);
}

void DryLine::clear() noexcept
{
    if (buffer)
        std::memset(buffer.get(), 0, sizeof(float) * capacity);
}

void DryLine::process(float* samples, int n, uint32_t delay) noexcept
{
    float* b = buffer.get();
    for (int i = 0; i < n; ++i) {
        writeIndex = (writeIndex + 1) & mask;
        b[writeIndex] = samples[i];
        samples[i] = b[(writeIndex - delay) & mask];
    }
}

// ---- Grains ----

void GrainShifter::reset(float rate) noexcept
{
    sampleRate = rate;
    random.setSeed(1);
    phase = 0.0f;
    lastVoice = -1;
    for (SvfState& f : filters)
        f = SvfState{};
    coefficients.first = true;
    for (Voice& v : voices)
        v = Voice{};
    startVoices = true;
}

double GrainShifter::cutoff(float semitones) noexcept
{
    return std::min(20000.0f * std::exp2(-semitones / 12.0f), 20000.0f);
}

void GrainShifter::startVoice(Voice& v, float pitch, float jitter, float grain, float base, float spread) noexcept
{
    const float r = random.nextFloatInRange(-jitter / 12.0f, jitter / 12.0f);
    const float z = std::exp2(pitch / 12.0f - r);
    v.rate = 1.0f - z;
    const float u = random.nextFloatScaled(spread);
    v.delay = std::max(grain * (z - 1.0f), 0.0f) + u + std::max(base - 0.5f * grain * std::fabs(1.0f - z), 0.0f);
}

void GrainShifter::process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n,
                           float pitch, float jitter, float baseDelay, float delaySpread, float grainSize,
                           float feedback) noexcept
{
    coefficients.begin(svfFromBiquad(designBiquad(kLowPass, sampleRate, cutoff(pitch + jitter), 0.7071067690849304, 0.0)),
                       n);
    float filtered[2][64];
    for (int i = 0; i < n; ++i) {
        filtered[0][i] = static_cast<float>(svfStep(coefficients.current, filters[0], inLeft[i]));
        filtered[1][i] = static_cast<float>(svfStep(coefficients.current, filters[1], inRight[i]));
        coefficients.advance();
    }
    coefficients.end();

    const float grain = sampleRate * grainSize;
    const float inc = std::min(7.0f / grain, 0.99f);
    const float base = (baseDelay - delaySpread) * sampleRate;
    const float spread = 2.0f * delaySpread * sampleRate;
    if (startVoices) {
        for (Voice& v : voices)
            startVoice(v, pitch, jitter, grain, base, spread);
        startVoices = false;
    }
    for (int i = 0; i < n; ++i) {
        phase += inc;
        if (phase >= 7.0f)
            phase -= 7.0f;
        const auto v = static_cast<int32_t>(phase);
        if (v != lastVoice) {
            startVoice(voices[v], pitch, jitter, grain, base, spread);
            lastVoice = v;
        }
        float sumLeft = 0.0f, sumRight = 0.0f;
        for (int k = 0; k < voiceCount; ++k) {
            Voice& voice = voices[k];
            const float q = std::max(voice.delay, 0.0f) + 6.0f;
            const auto ip = static_cast<int32_t>(q);
            const float t = q - static_cast<float>(ip);
            const float t2 = t * t, t3 = t2 * t;
            const float w0 = -0.5f * t + t2 - 0.5f * t3;
            const float w1 = 1.0f - 2.5f * t2 + 1.5f * t3;
            const float w2 = 0.5f * t + 2.0f * t2 - 1.5f * t3;
            const float w3 = -0.5f * t2 + 0.5f * t3;
            const float* f0 = ring->at(2 - ip);
            const float* f1 = ring->at(1 - ip);
            const float* f2 = ring->at(-ip);
            const float* f3 = ring->at(-1 - ip);
            const float left = w0 * f0[0] + w1 * f1[0] + w2 * f2[0] + w3 * f3[0];
            const float right = w0 * f0[1] + w1 * f1[1] + w2 * f2[1] + w3 * f3[1];
            voice.delay += voice.rate;
            if (voice.delay < 0.0f) {
                // The head bounces off the write position and moves away from it from then on.
                voice.delay = 0.0f;
                voice.rate = 2.0f - voice.rate;
            }
            const float window =
                (1.0f - std::cos((phase - static_cast<float>(k)) * 0.8975979f)) * 0.071428575f;
            sumLeft += window * left;
            sumRight += window * right;
        }
        const float outL = 4.0f * sumLeft;
        const float outR = 4.0f * sumRight;
        ring->write(filtered[0][i] + feedback * outL, filtered[1][i] + feedback * outR);
        outLeft[i] = outL;
        outRight[i] = outR;
    }
}

// ---- Period analyser ----

void PeriodAnalyser::rebuildLags() noexcept
{
    const float base = sampleRate / lagRate;
    for (int i = 0; i < lagCount; ++i)
        lag[i] = static_cast<int32_t>(std::floor(std::exp2(static_cast<float>(i) * 0.010416667f) * base + 0.5f));
}

void PeriodAnalyser::clear() noexcept
{
    smoothing = 1.0f - std::exp2(-200.0f / sampleRate);
    power = 0.0f;
    rebuildLags();
    std::fill(std::begin(delayedPower), std::end(delayedPower), 0.0f);
    std::fill(std::begin(crossProduct), std::end(crossProduct), 0.0f);
    std::fill(std::begin(correlation), std::end(correlation), 0.0f);
}

void PeriodAnalyser::analyse(float left, float right) noexcept
{
    ring.write(left, right);
    const float c = smoothing;
    power += c * (left * left + right * right - 2.0f * power);
    const float* frames = ring.frames.get();
    const uint32_t w = ring.writeIndex, mask = ring.mask;
    for (int j = 0; j < lagCount; ++j) {
        const float* y = frames + 2 * ((w - static_cast<uint32_t>(lag[j])) & mask);
        delayedPower[j] += c * (y[0] * y[0] + y[1] * y[1] - 2.0f * delayedPower[j]);
        crossProduct[j] += c * (left * y[0] + right * y[1] - 2.0f * crossProduct[j]);
    }
}

void PeriodAnalyser::clearNonFinite() noexcept
{
    if (!std::isfinite(power))
        power = 0.0f;
    for (int j = 0; j < lagCount; ++j) {
        if (!std::isfinite(delayedPower[j]))
            delayedPower[j] = 0.0f;
        if (!std::isfinite(crossProduct[j]))
            crossProduct[j] = 0.0f;
    }
}

double PeriodAnalyser::estimatePeriod() noexcept
{
    for (int j = 0; j < lagCount; ++j)
        correlation[j] = static_cast<float>(crossProduct[j] / (std::sqrt(delayedPower[j] * power) + 1e-12));
    int best = 0;
    for (int j = 1; j < lagCount; ++j)
        if (correlation[j] > correlation[best])
            best = j;
    if (best == 0)
        best = 96; // one octave above the shortest lag
    if (best == lagCount - 1)
        return lag[lagCount - 1];
    const double x0 = lag[best - 1], x1 = lag[best], x2 = lag[best + 1];
    const double y0 = correlation[best - 1], y1 = correlation[best], y2 = correlation[best + 1];
    if (y0 > y1 || y2 > y1)
        return y0 > y2 ? x0 : x2;
    const double a0 = y0 / ((x0 - x1) * (x0 - x2));
    const double a1 = y1 / ((x1 - x0) * (x1 - x2));
    const double a2 = y2 / ((x2 - x0) * (x2 - x1));
    const double s = 2.0 * (a0 + a1 + a2);
    if (std::fabs(s) <= 1e-12)
        return x1;
    // The vertex lies between the neighbours; a near-flat fit must not throw it anywhere else.
    return std::clamp((a0 * (x1 + x2) + a1 * (x0 + x2) + a2 * (x0 + x1)) / s, x0, x2);
}

// ---- Correlated ----

void CorrelatedShifter::updateWindow() noexcept
{
    const auto four = static_cast<float>(4 * fadeLength);
    lower = four;
    upper = four + static_cast<float>(analyser.lag[PeriodAnalyser::lagCount - 1]);
}

void CorrelatedShifter::reset() noexcept
{
    analyser.sampleRate = sampleRate;
    analyser.clear();
    fadeLength = std::max(static_cast<int32_t>(sampleRate * 0.008f), 1);
    updateWindow();
    current = previous = (lower + upper) / 2.0;
    increment.first = true;
    bandwidth.first = true;
    fadeLeft = 0;
}

bool CorrelatedShifter::headsValid() const noexcept
{
    const double top = static_cast<double>(ring->capacity) - 24.0;
    const auto valid = [top](double d) { return d >= 0.0 && d <= top; }; // false for NaN
    return valid(current) && (fadeLeft < 1 || valid(previous));
}

void CorrelatedShifter::tabulate(float h) noexcept
{
    if (h == tabledBandwidth)
        return;
    tabledBandwidth = h;
    for (int k = -7; k <= 6; ++k) {
        const double a = pi * static_cast<double>(h) * k;
        tapSin[k + 7] = std::sin(a);
        tapCos[k + 7] = std::cos(a);
    }
}

void CorrelatedShifter::read(double delay, float h, float& left, float& right) const noexcept
{
    const double q = std::max(delay, 0.0) + 6.0;
    const auto ip = static_cast<int32_t>(q);
    const double t = q - static_cast<double>(ip);
    if (t == 0.0 && h == 1.0f) {
        // The full-band sinc's zeros: a whole delay returns the stored frame exactly.
        const float* f = ring->at(-ip);
        left = f[0];
        right = f[1];
        return;
    }
    // sin(πh(t + k)) from sin and cos of πht and πhk; the window's cos((t + k)π/7) by rotating
    // that of tπ/7 in steps of π/7. Taps 7 and 8 lie where the window is 0.
    double s1, c1, sPhT, cPhT, sW, cW;
    smallSinCos(t * static_cast<double>(h) * (pi / 7.0), s1, c1);
    seventh(s1, c1, sPhT, cPhT);
    smallSinCos(t * (pi / 7.0), sW, cW);
    const double hd = h;
    double sumLeft = 0.0, sumRight = 0.0;
    for (int k = -7; k <= 6; ++k) {
        const double x = t + k;
        double w;
        if (x == 0.0) {
            w = hd;
        } else {
            const double sinTap = sPhT * tapCos[k + 7] + cPhT * tapSin[k + 7];
            const double window = 0.5 + 0.5 * (cW * sinc_detail::stepCos[k + 7] - sW * sinc_detail::stepSin[k + 7]);
            w = sinTap / (pi * x) * window;
        }
        const float* f = ring->at(k - ip);
        sumLeft += w * f[0];
        sumRight += w * f[1];
    }
    left = static_cast<float>(sumLeft);
    right = static_cast<float>(sumRight);
}

void CorrelatedShifter::process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n,
                                float pitch, float grainSize) noexcept
{
    const float rate = 4.0f / grainSize;
    if (rate != analyser.lagRate) {
        analyser.lagRate = rate;
        analyser.rebuildLags();
    }
    updateWindow();
    const double ratio = std::exp2(static_cast<double>(pitch) / 12.0);
    increment.begin(1.0 - ratio, n);
    bandwidth.begin(static_cast<float>(std::min(1.0 / ratio, 1.0)), n);
    const double middle = (lower + upper) / 2.0;
    for (int i = 0; i < n; ++i) {
        const double d = increment.next();
        const float h = bandwidth.next();
        tabulate(h);
        current += d;
        previous += d;
        if (current < lower) {
            previous = current;
            current += analyser.estimatePeriod();
            fadeLeft = fadeLength - 1;
        } else if (current > upper) {
            previous = current;
            current -= analyser.estimatePeriod();
            fadeLeft = fadeLength - 1;
        }
        if (!headsValid()) {
            current = previous = middle;
            fadeLeft = 0;
        }
        analyser.analyse(inLeft[i], inRight[i]);
        ring->write(inLeft[i], inRight[i]);
        float left, right;
        read(current, h, left, right);
        if (fadeLeft >= 1) {
            float oldLeft, oldRight;
            read(previous, h, oldLeft, oldRight);
            const float share = static_cast<float>(fadeLeft) / static_cast<float>(fadeLength);
            left += (oldLeft - left) * share;
            right += (oldRight - right) * share;
            --fadeLeft;
        }
        outLeft[i] = left;
        outRight[i] = right;
    }
    analyser.clearNonFinite();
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
    Samples newRing, newLines[2], newAnalysis;
    bool failed = !usable;
    if (!failed && ringSize != ring.capacity)
        failed = !(newRing = Samples(allocate(2 * static_cast<size_t>(ringSize))));
    for (int c = 0; c < 2 && !failed; ++c)
        if (lineSize != dryLines[c].capacity)
            failed = !(newLines[c] = Samples(allocate(lineSize)));
    if (!failed && analysisSize != correlated.analyser.ring.capacity)
        failed = !(newAnalysis = Samples(allocate(2 * static_cast<size_t>(analysisSize))));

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
    place(correlated.analyser.ring.frames, correlated.analyser.ring.capacity, newAnalysis, analysisSize, failed);
    for (StereoRing* r : {&ring, &correlated.analyser.ring}) {
        r->mask = r->capacity > 0 ? r->capacity - 1 : 0;
        r->writeIndex = r->mask;
    }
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
        correlated.analyser.ring.clear();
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

// Asleep, the rings take silence: a grain reaching back past the quiet part must find zeros,
// not the audio from before it.
void PitchShiftDsp::processSilence(ProcessContext& ctx)
{
    if (!hasBuffers())
        return;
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
        grains.process(in[0], in[1], wet[0], wet[1], n, pitch, jitter, 0.02f, 0.01f, grainSize, 0.0f);

    const auto delay = static_cast<uint32_t>(getLatency());
    dryLines[0].process(left, n, delay);
    dryLines[1].process(right, n, delay);

    const float angle = mix * 1.5707964f;
    dryGain.begin(std::cos(angle), n);
    wetGain.begin(std::sin(angle), n);
    for (int i = 0; i < n; ++i) {
        const float d = dryGain.next();
        const float w = wetGain.next();
        left[i] = left[i] * d + wet[0][i] * w;
        right[i] = right[i] * d + wet[1][i] * w;
    }
}

} // namespace corvid::pitchshift
