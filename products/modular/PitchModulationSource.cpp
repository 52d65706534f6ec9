/*
 * Tracks the pitch of a selected stereo input by autocorrelation and turns it into a modulation
 * value of one unit per ten octaves. Samples pass in chunks into two circular histories, while
 * smoothed sums compare the newest samples with those at a fixed set of lags; estimate then picks
 * the best peak among the lags, refines it between them and takes a median over recent results.
 * The tracker must be given its sample rate before audio, and its range and smoothing before each
 * block's samples. During silence the last period is held, so the modulation value stays put.
 */
#include "products/modular/PitchModulationSource.h"

#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/dsp/Followers.h"
#include "products/modular/PlotTimer.h"

#include <algorithm>
#include <cmath>

namespace corvid::modular {

namespace {

// Note 69 makes the exponent 0 and gives 440 Hz; each 12 notes double it, so 81 gives 880 Hz.
float noteFrequency(float note) noexcept
{
    return std::exp2(note / 12.0f - 5.75f) * 440.0f;
}

// The parabola through three points, relative to the middle one: value at x1 + t is
// y1 + b t + a t². Lags may repeat at short periods; a flat or degenerate set reads as a = 0.
struct Parabola
{
    Parabola(float x0, float y0, float x1, float y1, float x2, float y2) noexcept
    {
        const float d0 = x0 - x1;
        const float d2 = x2 - x1;
        if (d0 == 0.0f || d2 == 0.0f || d0 == d2)
            return;
        const float s0 = (y0 - y1) / d0;
        const float s2 = (y2 - y1) / d2;
        // For the points (9, 0.6), (10, 0.8) and (11, 0.8) the slopes are 0.2 and 0, so a = −0.1
        // and b = 0.1. The vertex then lies 0.5 past the middle point, with the value 0.825.
        a = (s0 - s2) / (d0 - d2);
        b = s0 - a * d0;
    }

    // The negated comparison also counts a NaN curvature as flat, so callers do not divide by it.
    bool flat() const noexcept { return !(std::fabs(2.0f * a) > 1e-12f); }
    float vertexOffset() const noexcept { return -b / (2.0f * a); }
    float vertexValue(float y1) const noexcept { return y1 - b * b / (4.0f * a); }

    float a = 0.0f;
    float b = 0.0f;
};

} // namespace

PitchTracker::PitchTracker() noexcept
{
    makeLags();
}

void PitchTracker::setSampleRate(float rate)
{
    uint32_t size = 1;
    // The history holds at least 0.2 s, rounded up to a power of two so that positions wrap with a
    // mask: 48 kHz needs 9605 samples and gets 16384. The longest lag that process can ask for, at
    // note 23, is 1555 samples there.
    const int wanted = static_cast<int>(0.2f * rate + 5.0f);
    while (static_cast<int64_t>(size) < wanted)
        size <<= 1;
    if (size != leftHistory.size()) {
        leftHistory.assign(size, 0.0f);
        rightHistory.assign(size, 0.0f);
        mask = size - 1;
        writePosition = 0;
    }
    if (std::fabs(rate - sampleRate) > 0x1p-20f) {
        sampleRate = rate;
        attackCoefficient = halfLifeCoefficient(0.0001f, rate);
        releaseCoefficient = halfLifeCoefficient(0.03f, rate);
    }
    // The lags and the starting period depend on the rate, so this must follow its update.
    reset();
}

void PitchTracker::reset() noexcept
{
    makeLags();
    std::fill(leftHistory.begin(), leftHistory.end(), 0.0f);
    std::fill(rightHistory.begin(), rightHistory.end(), 0.0f);
    // The histories were just zeroed, so rest has no silence left to write.
    silentRun = static_cast<uint32_t>(leftHistory.size());
    level = 0x1p-20f;
    // Until something is measured, the pitch reads as the middle of the range: notes 24 to 108
    // give note 66.
    period = sampleRate / noteFrequency(static_cast<float>((lowest + highest) / 2));
    // The next chunk clears the power, the lag sums and the recent periods before it adds to them.
    restart = true;
}

void PitchTracker::makeLags() noexcept
{
    // The lags cover one note beyond each end of the range, so a peak at its edge still has
    // neighbours to compare with. For 24 to 108 the notes run from 23 to 109. Lags shrink as the
    // index rises, and rounding can make neighbouring ones equal at high notes.
    const float span = static_cast<float>(highest - lowest + 2);
    for (int i = 0; i < lagCount; ++i) {
        const float note = static_cast<float>(lowest - 1) + static_cast<float>(i) * span / 99.0f;
        lags[i] = static_cast<int32_t>(std::floor(sampleRate / noteFrequency(note) + 0.5f));
    }
}

void PitchTracker::clearSmoothed() noexcept
{
    std::fill(std::begin(delayedPowers), std::end(delayedPowers), 0.0f);
    std::fill(std::begin(correlations), std::end(correlations), 0.0f);
    std::fill(std::begin(normalised), std::end(normalised), 0.0f);
}

void PitchTracker::setRange(int32_t lowestNote, int32_t highestNote) noexcept
{
    if (lowestNote == lowest && highestNote == highest)
        return;
    lowest = lowestNote;
    highest = highestNote;
    makeLags();
    // The sums belong to the old lags and cannot carry over; the sample histories do not depend on
    // the lags and stay.
    clearSmoothed();
}

void PitchTracker::rest(int frames) noexcept
{
    if (frames <= 0)
        return;
    // As decayedBy, with the power worked out once for the usual sub-block length.
    if (releaseCoefficient != restCoefficient || frames != restFrames) {
        restCoefficient = releaseCoefficient;
        restFrames = frames;
        restDecay = std::pow(static_cast<double>(1.0f - releaseCoefficient), frames);
    }
    // The level falls just as the per-sample release would over this many frames, and the period
    // is left as it was.
    level = static_cast<float>(static_cast<double>(level) * restDecay);
    // Once a whole history of silence is written, more silence changes nothing.
    const auto size = static_cast<uint32_t>(leftHistory.size());
    if (silentRun < size) {
        for (int i = 0; i < frames; ++i) {
            writePosition = (writePosition + 1) & mask;
            leftHistory[writePosition] = 0.0f;
            rightHistory[writePosition] = 0.0f;
        }
        silentRun = std::min(size, silentRun + static_cast<uint32_t>(frames));
    }
    restart = true;
}

namespace {

// Σ w (u² + o²) and Σ w (a u + b o) over `count` samples, in eight running lanes so
// that the sums vectorise without reordering float additions behind the compiler's back.
CORVID_KERNEL void weightedSums(const float* w, const float* a, const float* b, const float* u, const float* o,
                                int count, float& powerSum, float& correlationSum) noexcept
{
    // Both results are added to the caller's values, so a run that wraps round the history can be
    // summed in two calls.
    float e[8] = {}, c[8] = {};
    int n = 0;
    for (; n + 8 <= count; n += 8)
        for (int k = 0; k < 8; ++k) {
            const float un = u[n + k], on = o[n + k];
            e[k] += w[n + k] * (un * un + on * on);
            c[k] += w[n + k] * (a[n + k] * un + b[n + k] * on);
        }
    for (int k = 0; n < count; ++n, ++k) {
        e[k] += w[n] * (u[n] * u[n] + o[n] * o[n]);
        c[k] += w[n] * (a[n] * u[n] + b[n] * o[n]);
    }
    powerSum += ((e[0] + e[1]) + (e[2] + e[3])) + ((e[4] + e[5]) + (e[6] + e[7]));
    correlationSum += ((c[0] + c[1]) + (c[2] + c[3])) + ((c[4] + c[5]) + (c[6] + c[7]));
}

// The chunk's two sums for every lag; the samples at `first` onwards are the chunk itself.
struct LagSums
{
    const float* weights;
    const float* a;
    const float* b;
    const float* leftHistory;
    const float* rightHistory;
    const int32_t* lags;
    uint32_t first;
    uint32_t mask;
    int frames;
    float decay;
    float* delayedPowers;
    float* correlations;
};

CORVID_KERNEL void lagSumsBody(const LagSums& q) noexcept
{
    const uint32_t size = q.mask + 1;
    for (int i = 0; i < PitchTracker::lagCount; ++i) {
        // The unsigned subtraction may wrap; masking still lands on the right slot because the
        // size is a power of two. With size 16384, first 100 and lag 110, s is 16374: ten samples
        // come from the end of the buffer and the rest from index 0.
        const uint32_t s = (q.first - static_cast<uint32_t>(q.lags[i])) & q.mask;
        const int m = static_cast<int>(std::min<uint32_t>(static_cast<uint32_t>(q.frames), size - s));
        float e = 0.0f, c = 0.0f;
        weightedSums(q.weights, q.a, q.b, q.leftHistory + s, q.rightHistory + s, m, e, c);
        if (m < q.frames)
            weightedSums(q.weights + m, q.a + m, q.b + m, q.leftHistory, q.rightHistory, q.frames - m, e, c);
        q.delayedPowers[i] = q.decay * q.delayedPowers[i] + e;
        q.correlations[i] = q.decay * q.correlations[i] + c;
    }
}

void lagSumsBaseline(const LagSums& q) noexcept { lagSumsBody(q); }
CORVID_TARGET_FMA void lagSumsFma(const LagSums& q) noexcept { lagSumsBody(q); }

} // namespace

void PitchTracker::addSamples(const float* left, const float* right, int frames) noexcept
{
    // Before the first setSampleRate there is no history to write to.
    if (leftHistory.empty())
        return;
    for (int done = 0; done < frames; done += chunkLength)
        addChunk(left + done, right + done, std::min(chunkLength, frames - done));
}

// Each smoothed value follows s += (x − 2 s) h per sample, that is s ← g s + h x with
// g = 1 − 2h. Over a chunk of N samples that is s ← g^N s + Σ h g^(N−1−n) x_n: the same
// recurrence, summed as one weighted sum per lag over samples that lie side by side in the
// histories, instead of 100 scattered reads per sample.
void PitchTracker::addChunk(const float* left, const float* right, int frames) noexcept
{
    silentRun = 0;
    if (restart) {
        power = 0.0f;
        clearSmoothed();
        std::fill(std::begin(history), std::end(history), 0.0f);
        restart = false;
    }
    float a[chunkLength], b[chunkLength];
    // Taken before the loop moves writePosition. The chunk must be in the histories before the lag
    // sums run, because a lag shorter than the chunk reads samples from the chunk itself.
    const uint32_t first = (writePosition + 1) & mask;
    for (int n = 0; n < frames; ++n) {
        // The sums feed back into themselves, so a single NaN would otherwise remain in them.
        a[n] = finiteOrZero(left[n]);
        b[n] = finiteOrZero(right[n]);
        writePosition = (writePosition + 1) & mask;
        leftHistory[writePosition] = a[n];
        rightHistory[writePosition] = b[n];
        const float x = std::max(0x1p-20f, std::max(std::fabs(a[n]), std::fabs(b[n])));
        level += (x - level) * (level < x ? attackCoefficient : releaseCoefficient);
    }

    if (smoothing != weightsSmoothing || frames != weightsLength) {
        weightsSmoothing = smoothing;
        weightsLength = frames;
        const float g = 1.0f - 2.0f * smoothing;
        float decay = 1.0f;
        // Filled from the newest sample backwards: smoothing 0.25 gives g = 0.5, and three frames
        // get weights 0.0625, 0.125 and 0.25 with a chunk decay of 0.125. The result is kept while
        // smoothing and length stay the same.
        for (int n = frames - 1; n >= 0; --n) {
            weights[n] = smoothing * decay;
            decay *= g;
        }
        chunkDecay = decay;
    }

    float p = 0.0f;
    for (int n = 0; n < frames; ++n)
        p += weights[n] * (a[n] * a[n] + b[n] * b[n]);
    // The undelayed power uses the same weights and decay as the lag sums, which is what lets
    // estimate normalise one by the other.
    power = chunkDecay * power + p;

    const LagSums q{weights, a, b, leftHistory.data(), rightHistory.data(), lags, first, mask, frames, chunkDecay,
                    delayedPowers, correlations};
    dsp::pick(lagSumsBaseline, lagSumsFma)(q);
}

void PitchTracker::append(float measured) noexcept
{
    history[historyPosition] = measured;
    historyPosition = (historyPosition + 1) % historyCount;
}

void PitchTracker::estimate() noexcept
{
    belowThreshold = level < threshold;
    noPitch = false;
    if (belowThreshold) {
        // A zero marks an estimate without a pitch; the median skips it, and the period keeps its
        // last value.
        append(0.0f);
        return;
    }
    float sumSquares = 0.0f;
    for (int i = 0; i < lagCount; ++i) {
        // Dividing by both powers brings the correlation to about −1 to 1 whatever the loudness;
        // the small constant prevents 0 / 0.
        normalised[i] = correlations[i] / (std::sqrt(delayedPowers[i] * power) + 1e-12f);
        sumSquares += normalised[i] * normalised[i];
    }
    // The scan goes from long lags to short ones. It begins at the first clear dip, which leaves
    // out a lobe cut off by the long end, and a lobe counts once a later dip closes it, so the
    // rise towards lag 0 is not taken for a pitch.
    int start = 1;
    while (start < lagCount && !(normalised[start] < -0.25f))
        ++start;

    // Lobes between falls below −0.25: the best-scored clear one wins.
    int winner = -1;
    float bestScore = 0.0f;
    int begin = start;
    float maximum = 0.0f;
    int peak = 0;
    bool rose = false;
    for (int i = start; i < lagCount; ++i) {
        const float n = normalised[i];
        if (n > maximum) {
            maximum = n;
            peak = i;
        }
        if (n > 0.25f) {
            rose = true;
        } else if (rose && n < -0.25f) {
            const int p = peak;
            // The peak needs a neighbour on each side and must exceed both, which the parabola
            // relies on.
            if (p >= 1 && p <= lagCount - 2 && i - begin > 1 && normalised[p - 1] < normalised[p] &&
                normalised[p] > normalised[p + 1] && maximum > 0.4f) {
                const Parabola parabola(static_cast<float>(lags[p - 1]), normalised[p - 1], static_cast<float>(lags[p]),
                                        normalised[p], static_cast<float>(lags[p + 1]), normalised[p + 1]);
                const float value = parabola.flat() ? normalised[p] : parabola.vertexValue(normalised[p]);
                // Longer lags score lower, so a multiple of the true period does not win on equal
                // height: at 48 kHz, peaks of 1.0 at lags 480 and 960 score 0.667 and 0.5.
                const float score = value / (1.0f + 50.0f * static_cast<float>(lags[p]) / sampleRate);
                if (winner < 0 || score > bestScore) {
                    winner = p;
                    bestScore = score;
                }
            }
            begin = i;
            maximum = 0.0f;
            peak = 0;
            rose = false;
        }
    }
    if (winner < 0) {
        append(0.0f);
        return;
    }
    // The factor 0.01 averages over the 100 lags. When the root mean square is below 0.3 the
    // correlation is weak overall, and neither the recent periods nor the current one change.
    if (std::sqrt(sumSquares * 0.01f) < 0.3f) {
        noPitch = true;
        return;
    }
    const int p = winner;
    float measured;
    if (normalised[p] > normalised[p - 1] && normalised[p] > normalised[p + 1]) {
        const Parabola parabola(static_cast<float>(lags[p - 1]), normalised[p - 1], static_cast<float>(lags[p]),
                                normalised[p], static_cast<float>(lags[p + 1]), normalised[p + 1]);
        measured = static_cast<float>(lags[p]) + (parabola.flat() ? 0.0f : parabola.vertexOffset());
    } else {
        measured = static_cast<float>(normalised[p - 1] > normalised[p + 1] ? lags[p - 1] : lags[p + 1]);
    }
    append(measured);

    float sorted[historyCount];
    std::copy(std::begin(history), std::end(history), sorted);
    std::sort(std::begin(sorted), std::end(sorted));
    int zeros = 0;
    // Sorting puts the zeros first, and the median is taken over what follows. With five entries
    // 0, 0, 200, 201 and 400, the index is 2 + 3 / 2 = 3, so the period is 201 and the outlier has
    // no effect.
    while (zeros < historyCount && sorted[zeros] == 0.0f)
        ++zeros;
    period = zeros == historyCount ? measured : sorted[zeros + (historyCount - zeros) / 2];
}

void PitchModulationSource::setSampleRate(float rate)
{
    sampleRate = rate;
    tracker.setSampleRate(rate);
}

void PitchModulationSource::plot(bool publish, float seconds) noexcept
{
    // Time is counted even when nothing is published; points are spaced 5 ms apart.
    plotTimer += seconds;
    if (!std::isfinite(plotTimer))
        plotTimer = 0.0f;
    const int64_t ticks = stepPlotTimer(plotTimer, 0.005f);
    if (publish && record.plot != nullptr) {
        // Once the stream is full the rest of the block's points find no room either.
        for (int64_t k = 0; k < ticks && record.plot->write(&tracked, 1) == 1; ++k) {
        }
    }
}

float PitchModulationSource::getValue() const noexcept
{
    // Shifts the zero point from note 69 to the root: root 57 adds 12 / 120 = 0.1.
    return tracked + static_cast<float>(69 - record.root) * 0.008333334f;
}

void PitchModulationSource::process(const StereoBuffer* sources, int count, int frames, bool publish) noexcept
{
    const int32_t source = record.source;
    if (source < 0 || source >= count) {
        record.inputLevel.set(0.0f);
        return;
    }
    const StereoBuffer& in = sources[source];
    // The correlation is costly, so it runs only when the value is routed or a visible display is
    // being published.
    const bool active = routed || (publish && record.visible != 0);
    if (!active || in.silent) {
        tracker.rest(frames);
    } else {
        const int32_t lowest = std::min(std::max(record.lowestNote, 24), 108);
        // The highest note stays at least one above the lowest, except when the lowest is 108,
        // where both are 108.
        const int32_t highest = std::min(std::max(record.highestNote, lowest + 1), 108);
        tracker.setRange(lowest, highest);
        tracker.setThreshold(record.threshold);
        // Sensitivity moves the speed geometrically from 10 at 0 to 400 at 1, about 63 at 0.5. The
        // smoothing derived from it makes g equal to 2^(−speed / sampleRate), so older samples
        // lose half their weight every 0.1 s at the slow end and every 2.5 ms at the fast end.
        const float speed = std::exp(2.3025851f + (5.9914646f - 2.3025851f) * record.sensitivity);
        tracker.setSmoothing(0.5f - 0.5f * std::exp2(-speed / sampleRate));
        tracker.addSamples(in.left, in.right, frames);
        tracker.estimate();
    }
    if (publish)
        record.inputLevel.set(tracker.level);
    const float frequency = sampleRate / tracker.period;
    // 440 Hz gives 0 and each octave adds 0.1. A frequency that is not positive and finite, as
    // from a period of 0, reads as note 0: (0 − 69) / 120 = −0.575.
    tracked = frequency > 0.0f && std::isfinite(frequency) ? std::log(frequency * 0.0022727272f) * 0.14426951f
                                                           : -0.57500005f;
}

} // namespace corvid::modular
