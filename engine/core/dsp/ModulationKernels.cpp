#include "engine/core/dsp/HilbertPair.h"

namespace corvid {

namespace {

CORVID_KERNEL void hilbertBlockBody(HilbertPair& pair, const float* left, const float* right, float* aLeft,
                                    float* aRight, float* bLeft, float* bRight, int n) noexcept
{
    for (int i = 0; i < n; ++i) {
        double a0, a1, b0, b1;
        pair.process(left[i], right[i], a0, a1, b0, b1);
        aLeft[i] = float(a0);
        aRight[i] = float(a1);
        bLeft[i] = float(b0);
        bRight[i] = float(b1);
    }
}

void hilbertBlockBaseline(HilbertPair& pair, const float* left, const float* right, float* aLeft, float* aRight,
                          float* bLeft, float* bRight, int n) noexcept
{
    hilbertBlockBody(pair, left, right, aLeft, aRight, bLeft, bRight, n);
}

// Here the four lanes of a section are one 256-bit register.
CORVID_TARGET_FMA void hilbertBlockFma(HilbertPair& pair, const float* left, const float* right, float* aLeft,
                                       float* aRight, float* bLeft, float* bRight, int n) noexcept
{
    hilbertBlockBody(pair, left, right, aLeft, aRight, bLeft, bRight, n);
}

} // namespace

void HilbertPair::processBlock(const float* left, const float* right, float* aLeft, float* aRight, float* bLeft,
                               float* bRight, int n) noexcept
{
    dsp::pick(hilbertBlockBaseline, hilbertBlockFma)(*this, left, right, aLeft, aRight, bLeft, bRight, n);
}

} // namespace corvid
