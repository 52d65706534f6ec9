#pragma once

#include "engine/core/dsp/CpuDispatch.h"

namespace corvid {

// Splits each channel into two all-pass outputs 90° apart across the audio band: two
// chains of four sections (c − z⁻²)/(1 − c·z⁻²) in double precision, chain A one sample
// late. The constants are fixed, so the band where the pair holds 90° scales with the
// sample rate (about 20 Hz to 20 kHz at 44.1 kHz).
class HilbertPair
{
public:
    static constexpr int kSections = 4;
    static constexpr double kChainA[kSections] = {0.47940086558884, 0.8762184935393101, 0.9765975895081993,
                                                  0.9974992559355491};
    static constexpr double kChainB[kSections] = {0.16175849836770106, 0.7330289323414905, 0.9453497003291133,
                                                  0.9905991566845292};

    void reset() noexcept { *this = HilbertPair(); }

    // One frame of both channels: a is chain A's output (one sample late), b chain B's.
    CORVID_KERNEL void process(double left, double right, double& aLeft, double& aRight, double& bLeft,
                               double& bRight) noexcept
    {
        // The four chains (A and B of each channel) side by side: lanes {A left, A right,
        // B left, B right}. Separate multiplies and adds, so every build gives the same bits.
        Lanes x = {left, right, left, right};
        for (int k = 0; k < kSections; ++k) {
            const Lanes w = x + c[k] * w2[k];
            x = c[k] * w - w2[k];
            w2[k] = w1[k];
            w1[k] = w;
        }
        aLeft = lateLeft;
        aRight = lateRight;
        lateLeft = x[0];
        lateRight = x[1];
        bLeft = x[2];
        bRight = x[3];
    }

    // process() over n frames of float input and output, in the fused build where the CPU
    // has it (the same bits as the baseline build and as process()).
    void processBlock(const float* left, const float* right, float* aLeft, float* aRight, float* bLeft,
                      float* bRight, int n) noexcept;

private:
    using Lanes = double __attribute__((vector_size(32)));

    static constexpr Lanes c[kSections] = {
        {kChainA[0], kChainA[0], kChainB[0], kChainB[0]},
        {kChainA[1], kChainA[1], kChainB[1], kChainB[1]},
        {kChainA[2], kChainA[2], kChainB[2], kChainB[2]},
        {kChainA[3], kChainA[3], kChainB[3], kChainB[3]},
    };

    // Per section: the two previous values of its recursion, in every lane.
    Lanes w1[kSections] = {};
    Lanes w2[kSections] = {};
    double lateLeft = 0.0;
    double lateRight = 0.0;
};

} // namespace corvid
