/*
 * Saturates a stereo block at twice the host's rate and mixes it with the dry input. process()
 * divides each channel by its envelope, filters and shapes it, multiplies the envelope back and
 * limits the result before returning to the host's rate. The dry lines delay the input by the
 * reported latency, so the mix adds matching moments. The stages carry state from call to call, so
 * blocks must come in order. prepare() sets rates and line sizes first, then resets through
 * clearState().
 */
#include "products/torvax/TorvaxDsp.h"

#include "engine/core/dsp/Followers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace corvid::torvax {

namespace {

// Sample k of a ramp's call: start + (end − start)·(k·step).
inline float rampAt(const StageRamp& r, int k) noexcept
{
    return r.start + (r.target - r.start) * (static_cast<float>(k) * r.step);
}

// Serves both as the smallest divisor and as the level below which a decaying state is set to 0,
// so it does not creep on through ever smaller floats.
constexpr float floorLevel = 0x1p-23f;
constexpr float releaseSeconds = 0.01f;
constexpr float lookaheadSeconds = 0.004f;
// Just above 0.01 s, so that a whole amount lands on its sample count.
constexpr float widthSeconds = 0.0100000007f;

using Lanes = float __attribute__((vector_size(16)));

inline Lanes lanesMax(Lanes a, Lanes b) noexcept { return a > b ? a : b; }

} // namespace

// Envelope ----------------------------------------------------------------------------------

void EnvelopeFollower::normalise(float* x, int count) noexcept
{
    // The envelope jumps up to a louder sample at once and decays towards a quieter one. With
    // state 1, release 0.9 and a sample of 0.5 it becomes 0.5 + 0.9 · 0.5 = 0.95, and the output
    // is about 0.53. As the envelope does not fall below the sample's magnitude, the result stays
    // within ±1.
    float s = state;
    const float c = release;
    for (int i = 0; i < count; ++i) {
        const float a = std::fabs(x[i]);
        if (a > s) {
            s = a;
        } else {
            s = a + c * (s - a);
            if (s < floorLevel)
                s = 0.0f;
        }
        // Kept for restore(), which must therefore follow on the same block with the same count,
        // before the next normalise() overwrites them.
        divisors[i] = std::max(s, floorLevel);
    }
    state = s;
    // Apart from the envelope's own recursion, so the divisions run side by side.
    for (int i = 0; i < count; ++i)
        x[i] = x[i] / divisors[i];
}

void EnvelopeFollower::restore(float* x, int count) const noexcept
{
    for (int i = 0; i < count; ++i)
        x[i] *= divisors[i];
}

// Shapers -----------------------------------------------------------------------------------

const ShaperTables& ShaperTables::get()
{
    static const ShaperTables tables = [] {
        ShaperTables t{};
        // Set by hand, because root is 0 at entry 0 and the formula would divide by it.
        t.curve[0] = 0.0f;
        for (int i = 1; i < 64; ++i) {
            const float fi = static_cast<float>(i);
            const float root = std::sqrt(0.078125f * fi);
            t.curve[i] = 0.77f * std::sin(1.0f / (fi * 0.03125f * root + 0.31830987f)) / root;
        }
        // Interpolation also reads the entry after the index. The index is capped at 63, so a 65th
        // entry is needed, and repeating the last one keeps the curve flat there.
        t.curve[64] = t.curve[63];
        for (int i = 0; i < 64; ++i)
            t.tanh[i] = std::tanh(0.046875f * static_cast<float>(i));
        // Entry 64 stands for an argument of 64 · 0.046875 = 3, where the table goes to exactly 1.
        // The index may reach 64 here, so entry 65 has to exist as well.
        t.tanh[64] = 1.0f;
        t.tanh[65] = 1.0f;
        return t;
    }();
    return tables;
}

void ShaperStage::run(Mode mode, float* x, int count, float control) noexcept
{
    // Every mode begins the ramp here and skips it by count before leaving, so the next call
    // continues from this call's control.
    ramp.begin(control, count);
    const ShaperTables& tables = ShaperTables::get();
    if (mode == Mode::gap) {
        // Each sample is judged together with the one before it, so the last input, not the
        // output, is carried to the next call. Equal neighbours are handled apart, since their
        // distance is the divisor.
        float p = previous;
        for (int k = 0; k < count; ++k) {
            const float depth = rampAt(ramp, k);
            const float in = x[k];
            const float lo = std::min(p, in);
            const float d = std::max(p, in) - lo;
            p = in;
            float kappa;
            if (d == 0.0f)
                kappa = lo >= 0.1f && lo <= 0.5f ? 1.0f : 0.0f;
            else
                kappa = std::clamp((lo - 0.1f) / d, 0.0f, 1.0f) - std::clamp((lo - 0.5f) / d, 0.0f, 1.0f);
            x[k] = in - depth * kappa;
        }
        previous = p;
        ramp.skip(count);
        return;
    }
    // The gain g runs from 0.1 at control 0 to 5.1 at control 1, and the output is divided by n,
    // which is g capped at 1. At control 0 a positive sample of 1 in the tanh mode gives tanh(0.1)
    // / 0.1, about 0.997, so low settings barely change the signal; above control 0.18 only g
    // still grows.
    const float gStart = 5.0f * ramp.start + 0.1f;
    const float gEnd = 5.0f * control + 0.1f;
    const float nStart = std::min(gStart, 1.0f);
    const float nEnd = std::min(gEnd, 1.0f);
    const float share = 1.0f / static_cast<float>(count);
    const float gStep = (gEnd - gStart) * share;
    const float nStep = (nEnd - nStart) * share;
    if (mode == Mode::curve) {
        const float* c = tables.curve;
        // The sign over N first, then the curve: ±1/N is exact, so 1/N serves both signs.
        const bool holding = gStep == 0.0f && nStep == 0.0f;
        // Lets a steady control do one division for the block instead of one for each sample.
        const float heldScale = 1.0f / nStart;
        for (int k = 0; k < count; ++k) {
            const float fk = static_cast<float>(k);
            const float g = gStart + fk * gStep;
            const float scale = holding ? heldScale : 1.0f / (nStart + fk * nStep);
            const float u = g * x[k];
            float t = std::fabs(u) * 4.266667f;
            t = t < 63.0f ? t : 63.0f; // NaN-proof: a NaN reads the last entry
            const int i = static_cast<int>(t);
            const float f = t - static_cast<float>(i);
            x[k] = (u < 0.0f ? -scale : scale) * (c[i] + f * (c[i + 1] - c[i]));
        }
    } else {
        const float* h = tables.tanh;
        for (int k = 0; k < count; ++k) {
            // Zero, negative and NaN samples pass unchanged: this mode bends only the positive
            // half, which makes it asymmetric.
            if (!(x[k] > 0.0f))
                continue;
            const float fk = static_cast<float>(k);
            const float g = gStart + fk * gStep;
            const float n = nStart + fk * nStep;
            // The factor is 1 / 0.046875, the table's step: a driven value of 1.5 lands on entry
            // 32. The cap that follows also turns a NaN into the last index.
            float t = g * x[k] * 21.333334f;
            t = t < 64.0f ? t : 64.0f;
            const int i = static_cast<int>(t);
            const float f = t - static_cast<float>(i);
            x[k] = (h[i] + f * (h[i + 1] - h[i])) / n;
        }
    }
    ramp.skip(count);
}

// Colour filter -----------------------------------------------------------------------------

void ColorFilter::clear() noexcept
{
    b0 = b1 = b2 = a1 = a2 = 0.0;
    x1 = x2 = y1 = y2 = 0.0;
    w0 = 0.0;
    // Makes the next run() take its target frequency and coefficients at once instead of gliding
    // from the cleared ones.
    first = true;
}

void ColorFilter::run(float* x, int count, float frequency, float amplitude, float gainScale) noexcept
{
    constexpr double q = 0.66;
    const double r = rate;
    // Held just below half the filter's rate and not below 0. After the first call the frequency
    // may move by at most 5 Hz per sample, so going from 1000 to 11000 Hz takes 2000 samples
    // however the blocks are cut.
    const double target = 2.0 * std::numbers::pi * std::min(std::max(static_cast<double>(frequency), 0.0) / r, 0.499);
    if (first)
        w0 = target;
    else
        w0 = std::clamp(target, w0 - 31.41592653589793 * count / r, w0 + 31.41592653589793 * count / r);
    const double A = amplitude;
    const double G = gainScale;
    // A peaking filter: its gain is amplitude² · gainScale at the centre and gainScale far from
    // it. With amplitude 2 and gainScale 0.5 that is 2 and 0.5; with both at 1 the two halves
    // cancel and the signal passes unchanged.
    const double alpha = std::sin(w0) / (2.0 * q);
    const double cosine = std::cos(w0);
    const double a0 = 1.0 + alpha / A;
    const double nb0 = (1.0 + alpha * A) * G / a0;
    const double nb1 = -2.0 * cosine * G / a0;
    const double nb2 = (1.0 - alpha * A) * G / a0;
    const double na1 = -2.0 * cosine / a0;
    const double na2 = (1.0 - alpha / A) / a0;
    double d0 = 0.0, d1 = 0.0, d2 = 0.0, e1 = 0.0, e2 = 0.0;
    if (first) {
        first = false;
        b0 = nb0, b1 = nb1, b2 = nb2, a1 = na1, a2 = na2;
    } else {
        // The coefficients move in equal steps and reach the new set after the block's last
        // sample, which avoids a jump at the block's start. count must not be 0.
        const double share = 1.0 / count;
        d0 = (nb0 - b0) * share, d1 = (nb1 - b1) * share, d2 = (nb2 - b2) * share;
        e1 = (na1 - a1) * share, e2 = (na2 - a2) * share;
    }
    double c0 = b0, c1 = b1, c2 = b2, c3 = a1, c4 = a2;
    double px1 = x1, px2 = x2, py1 = y1, py2 = y2;
    for (int k = 0; k < count; ++k) {
        const double in = x[k];
        const double y = c0 * in + c1 * px1 + c2 * px2 - c3 * py1 - c4 * py2;
        px2 = px1;
        px1 = in;
        py2 = py1;
        py1 = y;
        x[k] = static_cast<float>(y);
        c0 += d0, c1 += d1, c2 += d2, c3 += e1, c4 += e2;
    }
    b0 = c0, b1 = c1, b2 = c2, a1 = c3, a2 = c4;
    x1 = px1, x2 = px2, y1 = py1, y2 = py2;
}

// Limiter -----------------------------------------------------------------------------------

int LookaheadLimiter::windowLength(float oversampledRate) noexcept
{
    // At an oversampled rate of 96000 this is 384 frames, if the ring is long enough. Staying
    // below ringSize keeps the masked read position distinct from the write position.
    return std::clamp(static_cast<int>(lookaheadSeconds * oversampledRate + 0.5f), 0, ringSize - 1);
}

void LookaheadLimiter::prepare(float oversampledRate) noexcept
{
    rate = oversampledRate;
    length = windowLength(rate);
    std::fill(std::begin(weights), std::end(weights), 0.0f);
    // Weight 0 belongs to the oldest frame, the one about to leave, and is 1; halfway it is 0.5,
    // and at the newest frame it is close to 0. A peak therefore presses the gain down gradually
    // and counts in full when it goes out.
    for (int k = 0; k < length; ++k) {
        const float s = static_cast<float>(length - k) / static_cast<float>(length);
        weights[k] = s * s * (3.0f - 2.0f * s);
    }
    clear();
}

void LookaheadLimiter::clear() noexcept
{
    reduction = 0.0f;
    writeIndex = 0;
    // Starts as if no excess had been seen for a whole ring, so the scan is skipped until a loud
    // frame arrives.
    framesSinceExcess = ringSize;
    std::fill(std::begin(leftRing), std::end(leftRing), 0.0f);
    std::fill(std::begin(rightRing), std::end(rightRing), 0.0f);
    std::fill(std::begin(excess), std::end(excess), 0.0f);
}

// Each excess is stored twice, ringSize apart, so ringSize entries from any start lie in one
// unbroken run. The masks need ringSize to be a power of two, and the loop needs a multiple of 16.
float LookaheadLimiter::windowPeak(int j) const noexcept
{
    // Every weight beyond the window is 0 and every stored excess finite, so the whole ring
    // can be scanned, four lanes and four running maxima at a time; a maximum rounds nothing,
    // so the order does not change the result.
    const float* e = excess + ((j - length) & (ringSize - 1));
    Lanes peak[4] = {};
    for (int k = 0; k < ringSize; k += 16) {
        for (int a = 0; a < 4; ++a) {
            Lanes ek, wk;
            // Copied rather than read through a vector pointer, because the window may start at an
            // address that is not aligned for four lanes.
            __builtin_memcpy(&ek, e + k + 4 * a, sizeof ek);
            __builtin_memcpy(&wk, weights + k + 4 * a, sizeof wk);
            peak[a] = lanesMax(peak[a], ek * wk);
        }
    }
    const Lanes p = lanesMax(lanesMax(peak[0], peak[1]), lanesMax(peak[2], peak[3]));
    return std::max(std::max(p[0], p[1]), std::max(p[2], p[3]));
}

void LookaheadLimiter::run(float* left, float* right, int count) noexcept
{
    // The reduction halves every 0.01 s, which is 960 frames at 96000.
    const float fall = std::exp2(-1.0f / (rate * releaseSeconds));
    constexpr int m = ringSize - 1;
    int j = writeIndex;
    float s = reduction;
    int32_t quiet = framesSinceExcess;
    for (int i = 0; i < count; ++i) {
        leftRing[j] = left[i];
        rightRing[j] = right[i];
        // The louder channel decides for both, so they get the same gain and the stereo balance
        // holds.
        const float e = std::max(std::fabs(left[i]) - 0.999f, std::fabs(right[i]) - 0.999f);
        // A non-finite excess would poison the window (0 × ∞): it counts as the largest finite one.
        excess[j] = excess[j + ringSize] = std::fabs(e) <= 3.4028235e38f ? e : 3.4028235e38f;
        j = (j + 1) & m;
        // Capped so that a long quiet stretch cannot overflow the counter.
        quiet = e > 0.0f ? 0 : std::min(quiet + 1, ringSize);
        // A window without a positive excess weighs to at most 0: no scan needed.
        if (quiet < length)
            s = std::max(windowPeak(j), s);
        // A peak of 1.999 has an excess of 1, the gain becomes 0.5 and the peak leaves at 0.9995.
        // In general (0.999 + s) / (1 + s) stays below 1.
        const float gain = 1.0f / (1.0f + s);
        left[i] = gain * leftRing[(j - length) & m];
        right[i] = gain * rightRing[(j - length) & m];
        s *= fall;
        if (s < floorLevel)
            s = 0.0f;
    }
    writeIndex = j;
    reduction = s;
    framesSinceExcess = quiet;
}

// Delay lines -------------------------------------------------------------------------------

void DelayLine::prepare(float sampleRate, int32_t minimumSamples)
{
    const int32_t wanted = std::max(static_cast<int32_t>(maxSeconds * sampleRate + 5.0f), minimumSamples);
    // Rounded up to a power of two so that size − 1 can serve as the index mask: 100 wanted
    // samples become 128. A new buffer is not initialised, so clear() has to run before the line
    // is read.
    const auto newSize = static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(std::max(wanted, 1))));
    if (newSize != size) {
        buffer = std::make_unique_for_overwrite<float[]>(static_cast<size_t>(newSize));
        size = newSize;
    }
    mask = size - 1;
    rate = sampleRate;
    writeIndex = size - 1;
}

void DelayLine::clear() noexcept
{
    // A line that was never prepared has no buffer and is left alone.
    if (buffer)
        std::fill(buffer.get(), buffer.get() + size, 0.0f);
}

void StereoDelay::run(float* left, float* right, int count, float leftAmount, float rightAmount) noexcept
{
    float* channels[2] = {left, right};
    const float amounts[2] = {leftAmount, rightAmount};
    for (int c = 0; c < 2; ++c) {
        DelayLine& line = lines[c];
        StageRamp& time = times[c];
        // The delay glides across the block and is rounded to whole samples: an amount of 0.5 at
        // 48000 ends at 240 samples. Writing comes before reading, so the current sample is
        // already in the line.
        time.begin(amounts[c] * widthSeconds, count);
        float* x = channels[c];
        for (int i = 0; i < count; ++i) {
            line.write(x[i]);
            x[i] = line.at(static_cast<int32_t>(rampAt(time, i) * line.rate + 0.5f));
        }
        time.skip(count);
    }
}

// Processor ---------------------------------------------------------------------------------

TorvaxDsp::TorvaxDsp(TorvaxDspModel* model, HostContext, int index) : TipletDsp<TorvaxDspModel>(model, index)
{
    ShaperTables::get(); // made before any audio thread needs them
}

TorvaxDsp::~TorvaxDsp() = default;

int32_t TorvaxDsp::latencyAt(float rate) noexcept
{
    // The window counts oversampled frames, hence the halving: 384 frames at 96000 are 192 samples
    // at 48000, plus the resampler's own delay.
    return (LookaheadLimiter::windowLength(2.0f * rate) >> 1) + HalfBandResampler::kLatency;
}

void TorvaxDsp::prepare(float rate)
{
    if (std::fabs(sampleRate - rate) < 0.001f)
        return; // the same rate keeps every state
    // The dry lines hold the latency plus a whole sub-block at any rate.
    const int32_t dryMinimum = latencyAt(rate) + maxFrames;
    for (DelayLine& line : dry)
        line.prepare(rate, dryMinimum);
    for (DelayLine& line : width.lines)
        line.prepare(rate, 1);
    sampleRate = rate;
    followerCoefficient = 0.5f - 0.5f * std::exp(-100.0f / rate);
    for (EnvelopeFollower& e : envelopes) {
        e.rate = 2.0f * rate;
        e.state = 0.0f;
        // The same value that clearState() sets: exp(−50 / rate) equals exp(−100 / (2 · rate)),
        // and e.rate is 2 · rate.
        e.release = std::exp(-50.0f / rate);
    }
    limiter.prepare(2.0f * rate);
    for (ColorFilter& c : colors)
        c.rate = 2.0f * rate;
    // Comes last because clearState() reads the rates of the envelopes and the limiter and fills
    // the lines, which must have their buffers by then.
    TipletDsp::reset(); // ends with clearState
}

int TorvaxDsp::getTailLength(double) { return static_cast<int>(0.01f * sampleRate) + 64; }

void TorvaxDsp::clearState()
{
    resampler.reset();
    for (DelayLine* line : {&width.lines[0], &width.lines[1], &dry[0], &dry[1]})
        line->clear();
    width.times[0].first = width.times[1].first = true;
    mixRamp.first = true;
    for (EnvelopeFollower& e : envelopes) {
        e.state = 0.0f;
        e.release = std::exp(-100.0f / e.rate);
    }
    for (ShaperStage& s : shapers)
        s.clear();
    limiter.clear();
    for (ColorFilter& c : colors)
        c.clear();
    // limiter.rate is already the doubled rate, so this agrees with latencyAt(). process() reads
    // the dry lines with the same latency.
    setLatency((LookaheadLimiter::windowLength(limiter.rate) >> 1) + HalfBandResampler::kLatency);
}

void TorvaxDsp::onSleep()
{
    TorvaxDspModel& m = *productModel;
    // The meters fall only when process() publishes to them, so they are set to 0 here rather than
    // left at their last level.
    for (VuDspModel* meter : {&m.inputMeter, &m.outputMeter}) {
        m.publishOutput(meter->levels[1], 0.0f);
        m.publishOutput(meter->levels[2], 0.0f);
    }
}

void TorvaxDsp::processSilence(ProcessContext& ctx)
{
    // The envelopes fall as they would over the sub-block's oversampled frames.
    const int steps = 2 * std::max(ctx.frames, 0);
    for (EnvelopeFollower& e : envelopes) {
        // For silent input normalise() multiplies the state by release once per frame; the power
        // does all those steps at once.
        e.state = static_cast<float>(static_cast<double>(e.state) * std::pow(static_cast<double>(e.release), steps));
        if (e.state < floorLevel)
            e.state = 0.0f;
    }
}

void TorvaxDsp::publishLevels(VuDspModel& meter, const float* levels, float fall) noexcept
{
    for (int c = 0; c < 2; ++c) {
        DspParameterState& record = meter.levels[1 + c];
        // The record's last published value, divided by fall, is the falling display; a higher new
        // level replaces it at once.
        productModel->publishOutput(record, std::max(fromRawData<float>(record.raw) / fall, levels[c]));
    }
}

void TorvaxDsp::process(ProcessContext& ctx)
{
    // The local and work buffers are sized for maxFrames, so a larger count must not get through.
    const int n = std::clamp<int>(ctx.frames, 0, maxFrames);
    // Unprepared there are no lines: the audio passes as it came.
    if (n == 0 || !dry[0].buffer)
        return;
    TorvaxDspModel& m = *productModel;
    float* io[2] = {ctx.main.left, ctx.main.right};
    // While the host bypasses, the driver fades to the dry path delayed by the latency: the
    // processing runs on so the two stay aligned, and the meters hold still.
    const bool metering = !ctx.hostBypass;
    const float rate = sampleRate;
    const float fall = std::exp2(664.3856f * 2.0f * static_cast<float>(n) / rate);
    const float K = followerCoefficient;

    auto follow = [K](float& follower, float s) {
        // The floor keeps the division below defined when a follower starts from 0.
        const float level = std::max(follower, floorLevel);
        follower = level + K * (std::fabs(s) / level - level);
    };

    float input[2][maxFrames];
    for (int i = 0; i < n; ++i) {
        // A single NaN or infinity would stay in the envelopes and filter history, so it is
        // replaced before anything stores it. The copy in input is also what the input meters read
        // later, when io has been overwritten.
        const float x = finiteOrZero(io[0][i]);
        const float y = finiteOrZero(io[1][i]);
        input[0][i] = x;
        input[1][i] = y;
        dry[0].write(x);
        dry[1].write(y);
        StereoFrame even, odd;
        resampler.up({x, y}, even, odd);
        work[0][2 * i] = even.left;
        work[0][2 * i + 1] = odd.left;
        work[1][2 * i] = even.right;
        work[1][2 * i + 1] = odd.right;
    }

    const int count = 2 * n;
    const float drive = fromRawData<float>(m.drive.raw);
    const float fuzz = fromRawData<float>(m.fuzz.raw);
    const float colorPosition = m.color.normalised;
    const float frequency = m.colorMapper.fromNormalised(colorPosition);
    // Rises from 1 at position 0 to 2 at position 0.1 and stays there. Position 0.05 gives 1.5; at
    // 0 the filter changes nothing.
    const float emphasis = std::min(10.0f * colorPosition, 1.0f) + 1.0f;
    for (int c = 0; c < 2; ++c) {
        // With the level divided out, drive and fuzz act alike on quiet and loud passages. The
        // envelope must come back after the last shaper and before the limiter, which works on
        // real levels.
        envelopes[c].normalise(work[c], count);
        colors[c].run(work[c], count, frequency, emphasis, 1.0f / emphasis);
    }
    for (int c = 0; c < 2; ++c)
        shapers[c].run(ShaperStage::Mode::curve, work[c], count, drive);
    for (int c = 0; c < 2; ++c)
        shapers[2 + c].run(ShaperStage::Mode::positiveTanh, work[c], count, drive);
    for (int c = 0; c < 2; ++c)
        shapers[4 + c].run(ShaperStage::Mode::gap, work[c], count, fuzz);
    for (int c = 0; c < 2; ++c)
        envelopes[c].restore(work[c], count);
    limiter.run(work[0], work[1], count);

    mixRamp.begin(fromRawData<float>(m.mix.raw), n);
    // All n inputs are already in the dry lines, so frame 0 lies n − 1 samples further back than
    // the latency, and the distance shrinks by one with each frame.
    const int32_t back = latency + n - 1;
    for (int i = 0; i < n; ++i) {
        const StereoFrame wet = resampler.down({work[0][2 * i], work[1][2 * i]}, {work[0][2 * i + 1], work[1][2 * i + 1]});
        const float share = rampAt(mixRamp, i);
        const float dl = dry[0].at(back - i);
        const float dr = dry[1].at(back - i);
        io[0][i] = wet.left * share + (dl - share * dl);
        io[1][i] = wet.right * share + (dr - share * dr);
    }
    mixRamp.skip(n);

    const float v = fromRawData<float>(m.width.raw);
    // Only one side is delayed: a positive width holds back the left channel, a negative one the
    // right. It comes after the mix, so the dry part is shifted too.
    width.run(io[0], io[1], n, std::max(v, 0.0f), std::max(-v, 0.0f));

    // The four levels in one loop: each follower waits on a division, so four side by side.
    for (int i = 0; i < n; ++i) {
        follow(followers[0], input[0][i]);
        follow(followers[1], input[1][i]);
        follow(followers[2], io[0][i]);
        follow(followers[3], io[1][i]);
    }
    // The followers run on during a bypass; only publishing stops, so the meters resume from
    // current levels.
    if (metering) {
        publishLevels(m.inputMeter, followers, fall);
        publishLevels(m.outputMeter, followers + 2, fall);
    }
}

} // namespace corvid::torvax
