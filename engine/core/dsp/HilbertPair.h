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
        const double newestLeft = runChain(kChainA, stateA, 0, left);
        const double newestRight = runChain(kChainA, stateA, 1, right);
        aLeft = lateA[0];
        aRight = lateA[1];
        lateA[0] = newestLeft;
        lateA[1] = newestRight;
        bLeft = runChain(kChainB, stateB, 0, left);
        bRight = runChain(kChainB, stateB, 1, right);
    }

private:
    // Per section and channel: the two previous values of the section's recursion.
    struct State
    {
        double w1 = 0.0;
        double w2 = 0.0;
    };

    CORVID_KERNEL static double runChain(const double (&c)[kSections], State (&state)[kSections][2], int channel,
                                         double x) noexcept
    {
        for (int k = 0; k < kSections; ++k) {
            State& s = state[k][channel];
            const double w = x + c[k] * s.w2;
            x = c[k] * w - s.w2;
            s.w2 = s.w1;
            s.w1 = w;
        }
        return x;
    }

    State stateA[kSections][2];
    State stateB[kSections][2];
    double lateA[2] = {0.0, 0.0};
};

} // namespace corvid
