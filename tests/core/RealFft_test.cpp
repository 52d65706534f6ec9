/*
 * Checks a real FFT for accuracy against a slow direct transform, and for bit equality between its
 * builds, between in-place and separate buffers, and between threads. Random inputs come from
 * fixed seeds, so a failure repeats. Accuracy is judged with a tolerance scaled to the largest
 * output, while the other comparisons demand identical floats. A last test feeds a pure sine to
 * pin down the output layout and the sign of the sine half.
 */
#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/dsp/RealFft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

namespace corvid::dsp {
namespace {

// The layout's reference: a direct DFT in long double, cosines then +sines.
std::vector<long double> directDft(const std::vector<float>& x)
{
    const int m = static_cast<int>(x.size()), k2 = m / 2;
    std::vector<long double> out(m, 0.0L), cosine(m), sine(m);
    for (int i = 0; i < m; ++i) {
        cosine[i] = std::cos(2.0L * std::numbers::pi_v<long double> * i / m);
        sine[i] = std::sin(2.0L * std::numbers::pi_v<long double> * i / m);
    }
    // Cosine sums for k = 0 to K fill the first K + 1 slots, and sine sums for k = 1 to K - 1 fill
    // the rest, M in all. The sine sums at 0 and K are zero for real input, so they have no slot.
    // With M = 2048, bin 5 uses out[5] and out[1029].
    for (int k = 0; k <= k2; ++k) {
        long double re = 0.0L, im = 0.0L;
        for (int n = 0; n < m; ++n) {
            const int64_t angle = (int64_t{k} * n) % m; // exact angles, whatever k·n is
            re += x[n] * cosine[angle];
            im += x[n] * sine[angle];
        }
        out[k] = re;
        if (k > 0 && k < k2)
            out[k2 + k] = im;
    }
    return out;
}

template <int N>
void expectMatchesDft(uint32_t seed, float offset)
{
    RealFft<N> fft;
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(RealFft<N>::kSize);
    for (float& v : x)
        v = uniform(random) + offset;
    std::vector<float> got(x.size());
    fft.forward(x.data(), got.data());
    const std::vector<long double> want = directDft(x);
    long double largest = 0.0L;
    for (long double v : want)
        largest = std::max(largest, std::fabs(v));
    // The bound is absolute for all outputs, not relative to each. With 2048 inputs and an offset
    // of 0.25, bin 0 is near 512, so each output may be off by about 0.05.
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_LE(std::fabs(got[i] - want[i]), 1e-4L * largest) << "output " << i << " of " << x.size();
    // The same transform in place.
    std::vector<float> inPlace = x;
    fft.forward(inPlace.data(), inPlace.data());
    EXPECT_EQ(inPlace, got);
}

struct DftCase
{
    int log2Size;
    uint32_t seed;
    float offset; // a DC part makes bin 0 dominate, so the rest is checked against a large peak
};

class RealFftAgainstDft : public ::testing::TestWithParam<DftCase>
{
};

TEST_P(RealFftAgainstDft, EveryOutputWithinTheLargestMagnitudeTimes1e4)
{
    const DftCase c = GetParam();
    // N must be known at compile time, so the run-time size picks a branch. Every value other than
    // 11 runs as 13, so a new size needs its own branch.
    if (c.log2Size == 11)
        expectMatchesDft<11>(c.seed, c.offset);
    else
        expectMatchesDft<13>(c.seed, c.offset);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RealFftAgainstDft,
                         ::testing::Values(DftCase{11, 1, 0.0f}, DftCase{11, 2, 0.0f}, DftCase{11, 3, 0.25f},
                                           DftCase{13, 4, 0.0f}, DftCase{13, 5, 0.25f}));

template <int N>
void expectBuildsAgree()
{
    RealFft<N> fft;
    std::mt19937 random(99);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(RealFft<N>::kSize), baseline(x.size()), wide(x.size());
    for (float& v : x)
        v = uniform(random);
    // The switch is set before each transform, and the same fft object serves both runs. Where
    // useFma(true) returns false, both runs use one build and the comparison says nothing about
    // the other.
    useFma(false);
    fft.forward(x.data(), baseline.data());
    const bool hasWide = useFma(true);
    fft.forward(x.data(), wide.data());
    EXPECT_EQ(baseline, wide) << "N = " << N << (hasWide ? "" : " (one build on this CPU)");
}

TEST(RealFft, BaselineAndAvx2BuildsGiveTheSameBits)
{
    expectBuildsAgree<11>();
    expectBuildsAgree<13>();
}

// Transforms of one size made and run on several threads at once (the first of them making the
// size's shared tables) give the bits of one transform run alone: each has its own work buffer.
template <int N>
void expectConcurrentTransformsAgree()
{
    std::mt19937 random(7 + N);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(RealFft<N>::kSize);
    for (float& v : x)
        v = uniform(random);
    constexpr int threads = 4;
    // Sized before the threads start, so each one writes only to its own vector and nothing is
    // reallocated under them.
    std::vector<std::vector<float>> outs(threads, std::vector<float>(x.size()));
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&, t] {
            // Constructed inside the thread, so that making the transforms overlaps too, not just
            // running them.
            RealFft<N> fft;
            for (int round = 0; round < 20; ++round)
                fft.forward(x.data(), outs[size_t(t)].data());
        });
    for (auto& thread : running)
        thread.join();
    // Made only after the joins: built earlier, it would make the shared tables itself and the
    // threads would find them ready.
    RealFft<N> alone;
    std::vector<float> want(x.size());
    alone.forward(x.data(), want.data());
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(outs[size_t(t)], want) << "N = " << N << ", thread " << t;
}

TEST(RealFft, TransformsOfOneSizeOnSeveralThreadsGiveTheBitsOfOneAlone)
{
    expectConcurrentTransformsAgree<11>();
    expectConcurrentTransformsAgree<13>();
}

TEST(RealFft, SineOnABinLandsInItsSineSlotWithPositiveSign)
{
    // sin(2π·5n/M) gives +M/2 at out[K + 5] and nothing in the cosine half.
    RealFft2048 fft;
    constexpr int m = RealFft2048::kSize, k = RealFft2048::kHalf;
    std::vector<float> x(m), out(m);
    for (int n = 0; n < m; ++n)
        x[n] = static_cast<float>(std::sin(2.0 * std::numbers::pi * 5.0 * n / m));
    realFft2048(fft, x.data(), out.data());
    // With M = 2048 and K = 1024 this expects 1024 at out[1029], the sum of sin squared over the
    // block.
    EXPECT_NEAR(out[k + 5], m / 2.0f, 1e-2f);
    EXPECT_NEAR(out[5], 0.0f, 1e-2f);
}

} // namespace
} // namespace corvid::dsp
