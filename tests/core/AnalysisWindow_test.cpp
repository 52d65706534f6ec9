#include "engine/core/dsp/AnalysisWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace corvid::dsp {
namespace {

template <int N>
void expectSumTwoAndSymmetric()
{
    constexpr int size = 1 << N;
    const float* w = analysisWindow<N>();
    EXPECT_EQ(w, analysisWindow<N>()) << "one table per size";
    double sum = 0.0;
    float largest = 0.0f;
    for (int k = 0; k < size; ++k) {
        sum += w[k];
        largest = std::max(largest, w[k]);
    }
    EXPECT_NEAR(sum, 2.0, 1e-5) << "N = " << N;
    // Zeros just outside: the centre is the largest, both ends near zero.
    EXPECT_NEAR(largest, 4.0f / float(size + 1), 1e-3f * largest);
    EXPECT_LT(w[0], 1e-5f * largest);
    for (int k = 0; k < size / 2; ++k)
        ASSERT_NEAR(w[k], w[size - 1 - k], 1e-6f * largest) << "N = " << N << ", k = " << k;
}

TEST(AnalysisWindow, SumsToTwoAndIsSymmetricAtBothSizes)
{
    expectSumTwoAndSymmetric<11>();
    expectSumTwoAndSymmetric<13>();
}

} // namespace
} // namespace corvid::dsp
