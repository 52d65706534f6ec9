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

    void startVoice(Voice& v, float pitch, float jitter, float grain, float base, float spread)
    {
        const float r = random.nextFloatInRange(-jitter / 12.0f, jitter / 12.0f);
        const float z = std::exp2(pitch / 12.0f - r);
        v.rate = 1.0f - z;
        const float u = random.nextFloatScaled(spread);
        v.delay = std::max(grain * (z - 1.0f), 0.0f) + u + std::max(base - 0.5f * grain * std::fabs(1.0f - z), 0.0f);
    }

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
        coefficients = target;

        const float grain = sampleRate * grainSize;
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
            if (v != lastVoice) {
                startVoice(voices[v], pitch, jitter, grain, base, spread);
                lastVoice = v;
            }
            float sumL = 0.0f, sumR = 0.0f;
            for (int k = 0; k < 7; ++k) {
                Voice& voice = voices[k];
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

} // namespace corvid::test
