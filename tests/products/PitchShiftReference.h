/*
 * Two reference pitch shifters read a stereo ring through moving delays, which usually change by
 * one minus the pitch ratio per frame. LiteralGrains low-passes its input and sums seven windowed
 * voices that restart in turn as a phase runs from 0 to 7. LiteralCorrelated moves one tap between
 * two bounds and, on crossing either, jumps by a lag at which the signal resembles itself, fading
 * out the old tap. Rings, delays and filters carry over between blocks, so one instance must get
 * one stream's blocks in order.
 */
#pragma once

// The grain engine written out frame by frame and voice by voice, as plainly as it reads: the
// processor's four-voice passes must give exactly its bits.

#include "products/pitchshift/PitchShiftDsp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace corvid::test {

using pitchshift::GrainShifter;

struct LiteralGrains
{
    struct Voice
    {
        float delay = 0.0f;
        float rate = 0.0f;
    };

    explicit LiteralGrains(float sampleRate) : sampleRate(sampleRate), ring(65536 * 2, 0.0f) {}

    // Draws jitter first and the delay offset second; swapping them would change the grains. A
    // rise starts far enough back to last its grain: with r = 0, pitch 12 and a grain of 4410
    // frames, z is 2, the rate -1, and the delay falls from 4410 + u to u.
    void startVoice(Voice& v, float pitch, float jitter, float grain, float base, float spread)
    {
        const float r = random.nextFloatInRange(-jitter / 12.0f, jitter / 12.0f);
        const float z = std::exp2(pitch / 12.0f - r);
        v.rate = 1.0f - z;
        const float u = random.nextFloatScaled(spread);
        v.delay = std::max(grain * (z - 1.0f), 0.0f) + u + std::max(base - 0.5f * grain * std::fabs(1.0f - z), 0.0f);
    }

    // Negative offsets reach into the past. The cast wraps modulo 2^32, a multiple of the ring's
    // 65536 frames, so masking still finds the right frame.
    const float* frame(int64_t offset) const { return &ring[2 * ((writeIndex + static_cast<uint32_t>(offset)) & mask)]; }

    // One block of at most 64 frames of the engine with this product's fixed delays.
    void block(const float* inL, const float* inR, float* outL, float* outR, int n, float pitch, float jitter,
               float grainSize)
    {
        const SvfCoefficients target = svfFromBiquad(
            designBiquad(kLowPass, sampleRate, GrainShifter::cutoff(pitch + jitter), 0.7071067690849304, 0.0));
        SvfCoefficients step{0.0, 0.0, 0.0, 0.0, 0.0};
        if (firstBlock) {
            coefficients = target;
            firstBlock = false;
        } else {
            const double share = 1.0 / n;
            step = {(target.g - coefficients.g) * share, (target.R - coefficients.R) * share,
                    (target.cHP - coefficients.cHP) * share, (target.cBP - coefficients.cBP) * share,
                    (target.cLP - coefficients.cLP) * share};
        }
        std::vector<float> filtered[2] = {std::vector<float>(static_cast<size_t>(n)),
                                          std::vector<float>(static_cast<size_t>(n))};
        for (int i = 0; i < n; ++i) {
            filtered[0][static_cast<size_t>(i)] = static_cast<float>(svfStep(coefficients, filters[0], inL[i]));
            filtered[1][static_cast<size_t>(i)] = static_cast<float>(svfStep(coefficients, filters[1], inR[i]));
            coefficients.g += step.g;
            coefficients.R += step.R;
            coefficients.cHP += step.cHP;
            coefficients.cBP += step.cBP;
            coefficients.cLP += step.cLP;
        }
        // Drops the rounding error left by n additions, so it can't build up over blocks.
        coefficients = target;

        const float grain = sampleRate * grainSize;
        // A grain lasts 7 phase units. The cap keeps very short grains from skipping a voice's
        // slot and lets one subtraction wrap the phase.
        const float inc = std::min(7.0f / grain, 0.99f);
        const float base = (0.02f - 0.01f) * sampleRate;
        const float spread = 2.0f * 0.01f * sampleRate;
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
            // lastVoice begins at -1, so the very first frame starts voice 0 a second time; those
            // extra random draws are part of the sequence.
            if (v != lastVoice) {
                startVoice(voices[v], pitch, jitter, grain, base, spread);
                lastVoice = v;
            }
            float sumL = 0.0f, sumR = 0.0f;
            for (int k = 0; k < 7; ++k) {
                Voice& voice = voices[k];
                // Writing comes after the reads, so the newest frame in the ring is the one before
                // i. With delay 0, q is 6, t is 0 and only w1 is non-zero: the voice reads
                // frame(-5), the input six frames back. The added 6 also keeps the newest tap
                // within written frames.
                const float q = std::max(voice.delay, 0.0f) + 6.0f;
                const auto ip = static_cast<int32_t>(q);
                const float t = q - static_cast<float>(ip);
                const float t2 = t * t, t3 = t2 * t;
                const float w0 = -0.5f * t + t2 - 0.5f * t3;
                const float w1 = 1.0f - 2.5f * t2 + 1.5f * t3;
                const float w2 = 0.5f * t + 2.0f * t2 - 1.5f * t3;
                const float w3 = -0.5f * t2 + 0.5f * t3;
                const float *f0 = frame(2 - ip), *f1 = frame(1 - ip), *f2 = frame(-ip), *f3 = frame(-1 - ip);
                const float l = w0 * f0[0] + w1 * f1[0] + w2 * f2[0] + w3 * f3[0];
                const float r = w0 * f0[1] + w1 * f1[1] + w2 * f2[1] + w3 * f3[1];
                voice.delay += voice.rate;
                // The read position moves 1 - rate per frame, so this turns it round at equal
                // speed: rate -1 reads forward at 2, and the new rate 3 reads backward at 2.
                if (voice.delay < 0.0f) {
                    voice.delay = 0.0f;
                    voice.rate = 2.0f - voice.rate;
                }
                const float w = GrainShifter::window(phase - static_cast<float>(k));
                sumL += w * l;
                sumR += w * r;
            }
            writeIndex = (writeIndex + 1) & mask;
            ring[2 * writeIndex] = filtered[0][static_cast<size_t>(i)];
            ring[2 * writeIndex + 1] = filtered[1][static_cast<size_t>(i)];
            outL[i] = 4.0f * sumL;
            outR[i] = 4.0f * sumR;
        }
    }

    float sampleRate;
    Random random{1};
    float phase = 0.0f;
    int32_t lastVoice = -1;
    Voice voices[7];
    SvfState filters[2];
    SvfCoefficients coefficients;
    bool firstBlock = true;
    bool startVoices = true;
    std::vector<float> ring;
    uint32_t mask = 65535;
    uint32_t writeIndex = 65535;
};

// The correlated engine written out frame by frame and lag by lag, its reads tap by tap with
// the kernel as written (h·sinc(πhx) under a seven-tap Hann window).
struct LiteralCorrelated
{
    explicit LiteralCorrelated(float sampleRate)
        : sampleRate(sampleRate), ring(65536 * 2, 0.0f), analysis(16384 * 2, 0.0f)
    {
        smoothing = 1.0f - std::exp2(-200.0f / sampleRate);
        fade = static_cast<int32_t>(sampleRate * 0.008f);
        rebuild();
        current = previous = (lower + upper) / 2.0;
    }

    // Lags rise in steps of 1/96 octave: at 44.1 kHz and a lagRate of 50, from 882 through 1764 at
    // index 96 to 1803. It reads fade and lagRate, so both must be set first.
    void rebuild()
    {
        for (int i = 0; i < 100; ++i)
            lag[i] = static_cast<int32_t>(
                std::floor(std::exp2(static_cast<float>(i) * 0.010416667f) * (sampleRate / lagRate) + 0.5f));
        // Leaves the fading tap room to keep falling: two octaves up it loses 3 frames per frame,
        // under 3 * fade in one fade.
        lower = static_cast<float>(4 * fade);
        // The bounds lie the longest lag apart, so a jump from outside one can't overshoot the
        // other.
        upper = static_cast<float>(4 * fade) + static_cast<float>(lag[99]);
    }

    // Scores lags by correlation over the root of both energies, then refines the best with a
    // parabola. While the sums are still zero, the scores are 0 and lag[96] is returned.
    double estimate()
    {
        float c[100];
        for (int j = 0; j < 100; ++j)
            c[j] = static_cast<float>(b[j] / (std::sqrt(a[j] * e) + 1e-12));
        int best = 0;
        for (int j = 1; j < 100; ++j)
            if (c[j] > c[best])
                best = j;
        // Index 0 has no left neighbour; index 96 is about twice its lag, where a repeating signal
        // matches too.
        if (best == 0)
            best = 96;
        if (best == 99)
            return lag[99];
        const double x0 = lag[best - 1], x1 = lag[best], x2 = lag[best + 1];
        const double y0 = c[best - 1], y1 = c[best], y2 = c[best + 1];
        if (y0 > y1 || y2 > y1)
            return y0 > y2 ? x0 : x2;
        // The parabola allows uneven spacing: lags 10, 12, 16 with scores 0.5, 1, 0.5 give s =
        // -0.125 and a peak at 13.
        const double a0 = y0 / ((x0 - x1) * (x0 - x2)), a1 = y1 / ((x1 - x0) * (x1 - x2)),
                     a2 = y2 / ((x2 - x0) * (x2 - x1));
        const double s = 2.0 * (a0 + a1 + a2);
        if (std::fabs(s) <= 1e-12)
            return x1;
        return std::clamp((a0 * (x1 + x2) + a1 * (x0 + x2) + a2 * (x0 + x1)) / s, x0, x2);
    }

    float tap(double delay, float h, int channel) const
    {
        const double pi = 3.1415927410125732;
        const double q = std::max(delay, 0.0) + 6.0;
        const auto ip = static_cast<int32_t>(q);
        const double t = q - ip;
        double sum = 0.0;
        for (int k = -7; k <= 8; ++k) {
            const double x = t + k;
            const double angle = pi * h * x;
            const double sinc = angle == 0.0 ? 1.0 : std::sin(angle) / angle;
            const double window = 0.5 + 0.5 * std::cos(std::clamp(x * pi / 7.0, -pi, pi));
            sum += h * sinc * window * ring[2 * ((writeIndex + static_cast<uint32_t>(k - ip)) & 65535u) + channel];
        }
        return static_cast<float>(sum);
    }

    void block(const float* inL, const float* inR, float* outL, float* outR, int n, float pitch, float grainSize)
    {
        if (4.0f / grainSize != lagRate) {
            lagRate = 4.0f / grainSize;
            rebuild();
        }
        lower = static_cast<float>(4 * fade);
        upper = static_cast<float>(4 * fade) + static_cast<float>(lag[99]);
        const double ratio = std::exp2(static_cast<double>(pitch) / 12.0);
        increment.begin(1.0 - ratio, n);
        // Reading faster than the input would alias, so a rise narrows the kernel: an octave up
        // gives 0.5, while a fall keeps 1.
        bandwidth.begin(static_cast<float>(std::min(1.0 / ratio, 1.0)), n);
        for (int i = 0; i < n; ++i) {
            const double d = increment.next();
            const float h = bandwidth.next();
            // Both taps take the same step, so they stay one lag apart, and in phase, during a
            // fade.
            current += d;
            previous += d;
            if (current < lower) {
                previous = current;
                current += estimate();
                fadeLeft = fade - 1;
            } else if (current > upper) {
                previous = current;
                current -= estimate();
                fadeLeft = fade - 1;
            }
            const float xl = inL[i], xr = inR[i];
            analysisIndex = (analysisIndex + 1) & 16383u;
            analysis[2 * analysisIndex] = xl;
            analysis[2 * analysisIndex + 1] = xr;
            // Subtracting 2e settles e at half the mean summed square; a and b do likewise, so the
            // half cancels in the score. At 44.1 kHz an old value halves in about 110 frames.
            e += smoothing * (xl * xl + xr * xr - 2.0f * e);
            for (int j = 0; j < 100; ++j) {
                const float* y = &analysis[2 * ((analysisIndex - static_cast<uint32_t>(lag[j])) & 16383u)];
                a[j] += smoothing * (y[0] * y[0] + y[1] * y[1] - 2.0f * a[j]);
                b[j] += smoothing * (xl * y[0] + xr * y[1] - 2.0f * b[j]);
            }
            writeIndex = (writeIndex + 1) & 65535u;
            ring[2 * writeIndex] = xl;
            ring[2 * writeIndex + 1] = xr;
            float l = tap(current, h, 0), r = tap(current, h, 1);
            if (fadeLeft >= 1) {
                // At 44.1 kHz fade is 352, so the old tap weighs 351/352 at the jump and 1/352 on
                // the last faded frame.
                const float share = static_cast<float>(fadeLeft) / static_cast<float>(fade);
                l += (tap(previous, h, 0) - l) * share;
                r += (tap(previous, h, 1) - r) * share;
                --fadeLeft;
            }
            outL[i] = l;
            outR[i] = r;
        }
    }

    float sampleRate;
    float lagRate = 50.0f;
    float smoothing;
    int32_t fade;
    int32_t lag[100] = {};
    double lower = 0.0, upper = 0.0, current = 0.0, previous = 0.0;
    int32_t fadeLeft = 0;
    LinearRamp<double> increment;
    LinearRamp<float> bandwidth;
    float e = 0.0f;
    float a[100] = {};
    float b[100] = {};
    std::vector<float> ring, analysis;
    uint32_t writeIndex = 65535, analysisIndex = 16383;
};

} // namespace corvid::test
