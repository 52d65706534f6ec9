#include "engine/core/dsp/Oversampler.h"

#include "engine/core/dsp/CpuDispatch.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <complex>
#include <vector>

using namespace corvid;
using Complex = std::complex<double>;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr float kRate = 48000.f;
constexpr double kCutoff = 25000.0;
constexpr float kAttenuation = 55.f;
const int kFactors[] = {1, 2, 3, 4, 5, 7, 8, 12, 16};

// The target is an exact multiple of the rate, so the factor is exactly that.
Oversampler makeOversampler(int factor, double cutoff = kCutoff)
{
    Oversampler o(kRate * float(factor), cutoff, cutoff, kAttenuation);
    o.setSampleRate(kRate);
    o.reset();
    return o;
}

// Complex amplitude of the tone at frequency f (Hz) in one channel of frames
// sampled at rate; the frame count spans a whole number of cycles.
Complex toneAmplitude(const std::vector<StereoFrame>& frames, double f, double rate)
{
    Complex sum = 0.0;
    for (size_t n = 0; n < frames.size(); ++n)
        sum += double(frames[n].left) * std::exp(Complex(0.0, -2.0 * kPi * f * double(n) / rate));
    return sum * (2.0 / double(frames.size()));
}

std::vector<StereoFrame> tone(int count, double f, double rate, int start = 0)
{
    std::vector<StereoFrame> frames(count);
    for (int n = 0; n < count; ++n) {
        const float v = float(std::cos(2.0 * kPi * f * double(n + start) / rate));
        frames[n] = {v, -v};
    }
    return frames;
}

// Runs blocks of a base-rate tone up and down; returns the last block's output
// and, through raised, the last block at the raised rate.
std::vector<StereoFrame> roundTrip(Oversampler& o, double f, int blocks, int block,
                                   std::vector<StereoFrame>* raised = nullptr)
{
    const int factor = o.getFactor();
    std::vector<StereoFrame> work(size_t(block) * factor), out(block);
    for (int b = 0; b < blocks; ++b) {
        const auto in = tone(block, f, kRate, b * block);
        o.upsample(work.data(), in.data(), block);
        if (raised)
            *raised = work;
        o.downsample(out.data(), work.data(), block);
    }
    return out;
}

// The plain form of a side's filter: one channel at a time, section after section over the
// block, rounded to float between sections.
struct Plain
{
    BiquadCoefficients c[Oversampler::kSectionCount];
    double h[Oversampler::kSectionCount][2][4] = {}; // x1, x2, y1, y2 per channel

    void run(StereoFrame* frames, int n)
    {
        for (int s = 0; s < Oversampler::kSectionCount; ++s)
            for (int ch = 0; ch < 2; ++ch) {
                double* m = h[s][ch];
                for (int i = 0; i < n; ++i) {
                    float& slot = ch == 0 ? frames[i].left : frames[i].right;
                    const double x = slot;
                    const double y = c[s].b0 * x + c[s].b1 * m[0] + c[s].b2 * m[1] - c[s].a1 * m[2] - c[s].a2 * m[3];
                    m[1] = m[0], m[0] = x, m[3] = m[2], m[2] = y;
                    slot = float(y);
                }
            }
    }
};

} // namespace

TEST(Oversampler, FactorReachesTheTargetRate)
{
    const struct
    {
        float target, rate;
        int factor;
    } cases[] = {{150000, 44100, 4}, {150000, 96000, 2}, {150000, 192000, 1}, {1000000, 44100, 16},
                 {300000, 44100, 7}, {300000, 96000, 4}, {1000, 44100, 1},     {0, 48000, 1}};
    for (const auto& c : cases) {
        Oversampler o(c.target, 20000, 20000, 50);
        EXPECT_EQ(o.getFactor(), 1);
        o.setSampleRate(c.rate);
        EXPECT_EQ(o.getFactor(), c.factor) << c.target << " at " << c.rate;
        EXPECT_EQ(o.getOversampledRate(), c.rate * float(c.factor));
    }
}

TEST(Oversampler, InvalidRateIsIgnored)
{
    Oversampler o(150000, 20000, 20000, 50);
    o.setSampleRate(44100);
    for (float bad : {0.f, -48000.f, NAN, INFINITY}) {
        o.setSampleRate(bad);
        EXPECT_EQ(o.getFactor(), 4);
        EXPECT_EQ(o.getOversampledRate(), 4 * 44100.f);
    }
}

// Each section has unity gain at DC in double precision; the signal is rounded
// to float after each of the ten sections, a relative error of at most
// 10 × 2^−24 ≈ 6e-7. The transient has died out long before the last block.
TEST(Oversampler, ConstantSignalComesBackUnchanged)
{
    for (int factor : kFactors) {
        auto o = makeOversampler(factor);
        const int block = 64;
        std::vector<StereoFrame> in(block, StereoFrame{0.5f, -0.25f}), work(block * factor), out(block);
        for (int b = 0; b < 200; ++b) {
            o.upsample(work.data(), in.data(), block);
            if (b == 199)
                for (const auto& s : work) {
                    ASSERT_NEAR(s.left, 0.5f, 1e-6f) << factor;
                    ASSERT_NEAR(s.right, -0.25f, 1e-6f) << factor;
                }
            o.downsample(out.data(), work.data(), block);
        }
        for (const auto& s : out) {
            EXPECT_NEAR(s.left, 0.5f, 1e-6f) << factor;
            EXPECT_NEAR(s.right, -0.25f, 1e-6f) << factor;
        }
    }
}

// The hold puts images of a tone at k·fs ± f with a gain below 1; the
// upsampling filter passes at most 10^(−A/20) of them above its stop edge
// (min(0.55·fs, cutoff) = 25 kHz). Float rounding adds noise near 1e-7.
TEST(Oversampler, UpsamplingRemovesTheImagesOfTheHold)
{
    const double stopLevel = std::pow(10.0, -kAttenuation / 20.0);
    const int block = 480; // whole cycles of every 100 Hz multiple
    for (int factor : kFactors) {
        if (factor == 1)
            continue;
        auto o = makeOversampler(factor);
        const double raisedRate = double(kRate) * factor;
        std::vector<StereoFrame> raised;
        roundTrip(o, 6000.0, 20, block, &raised);
        EXPECT_GT(std::abs(toneAmplitude(raised, 6000.0, raisedRate)), 0.9) << factor;
        for (int k = 1; k * double(kRate) - 6000.0 < raisedRate / 2; ++k) {
            for (double f : {k * double(kRate) - 6000.0, k * double(kRate) + 6000.0}) {
                if (f < raisedRate / 2) {
                    EXPECT_LT(std::abs(toneAmplitude(raised, f, raisedRate)), stopLevel + 1e-6)
                        << factor << " at " << f;
                }
            }
        }
    }
}

// A raised-rate tone above the stop edge would fold back into the base band on
// decimation; the downsampling filter leaves at most 10^(−A/20) of it.
TEST(Oversampler, DownsamplingRemovesWhatWouldAlias)
{
    const double stopLevel = std::pow(10.0, -kAttenuation / 20.0);
    const int block = 480;
    for (int factor : kFactors) {
        if (factor == 1)
            continue;
        auto o = makeOversampler(factor);
        const double raisedRate = double(kRate) * factor;
        for (double f : {30000.0, 40000.0, 47900.0, 100000.0, 300000.0}) {
            if (f >= raisedRate / 2)
                continue;
            const double alias = std::fabs(f - kRate * std::round(f / kRate));
            std::vector<StereoFrame> out(block);
            for (int b = 0; b < 20; ++b) {
                auto work = tone(block * factor, f, raisedRate, b * block * factor);
                o.downsample(out.data(), work.data(), block);
            }
            EXPECT_LT(std::abs(toneAmplitude(out, alias, kRate)), stopLevel + 1e-6) << factor << " tone " << f;
        }
    }
}

// A pass-band tone comes out scaled by the hold (the mean of e^(−jωm) over the
// factor's m), the two filters at the raised rate, and nothing else: decimation
// takes the first slot of each group, so there is no further delay. Images fold
// back at 2 × 55 dB below (3e-6) and float rounding over twenty sections stays
// near 1e-6, well inside the bound.
TEST(Oversampler, PassBandResponseIsHoldThenFiltersWithoutExtraDelay)
{
    const int block = 480;
    for (int factor : kFactors) {
        const double raisedRate = double(kRate) * factor;
        BiquadCoefficients sections[Oversampler::kSectionCount];
        designInverseChebyshevLowPass(Oversampler::kSectionCount, sections, float(raisedRate), float(kCutoff),
                                      kAttenuation);
        for (double f : {1000.0, 6000.0, 15000.0}) {
            auto o = makeOversampler(factor);
            const auto out = roundTrip(o, f, 30, block);
            Complex hold = 0.0;
            for (int m = 0; m < factor; ++m)
                hold += std::exp(Complex(0.0, -2.0 * kPi * f * m / raisedRate));
            hold /= double(factor);
            Complex filters = 1.0;
            for (const auto& s : sections)
                filters *= biquadResponse(s, f, raisedRate);
            const Complex expected = hold * filters * filters;
            EXPECT_LT(std::abs(toneAmplitude(out, f, kRate) - expected), 1e-4) << factor << " at " << f;
        }
    }
}

TEST(Oversampler, CutoffsAreHeldBetweenOneHertzAndFiftyFivePercentOfTheRate)
{
    const auto run = [](double cutoff) {
        auto o = makeOversampler(4, cutoff);
        return roundTrip(o, 3000.0, 4, 64);
    };
    const auto atLimit = run(0.55 * kRate);
    const auto above = run(1e6);
    const auto atOne = run(1.0);
    const auto below = run(0.001);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(above[i].left, atLimit[i].left);
        EXPECT_EQ(below[i].left, atOne[i].left);
    }
}

TEST(Oversampler, SetCutoffsRedesignsLikeAFreshInstance)
{
    auto moved = makeOversampler(2, 8000.0);
    moved.setCutoffs(12000.0, 12000.0);
    moved.reset();
    auto fresh = makeOversampler(2, 12000.0);
    const auto a = roundTrip(moved, 5000.0, 3, 64);
    const auto b = roundTrip(fresh, 5000.0, 3, 64);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(a[i].left, b[i].left);
}

// One glide of n samples at factor L moves a cutoff by at most e^(0.00025·L·n)
// and lands exactly on a target within that reach.
TEST(Oversampler, GlideMovesTheCutoffByABoundedStep)
{
    const int factor = 4, n = 64;
    const double step = std::exp(0.00025 * factor * n);
    auto glided = makeOversampler(factor, 1000.0);
    glided.glideCutoffs(n, 20000.0, 20000.0);
    glided.reset();
    auto expected = makeOversampler(factor, 1000.0 * step);
    const auto a = roundTrip(glided, 500.0, 3, 64);
    const auto b = roundTrip(expected, 500.0, 3, 64);
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR(a[i].left, b[i].left, 1e-6f);

    auto landed = makeOversampler(factor, 1000.0);
    landed.glideCutoffs(n, 1000.0 * step * 0.999, 950.0);
    landed.reset();
    auto target = Oversampler(kRate * factor, 1000.0 * step * 0.999, 950.0, kAttenuation);
    target.setSampleRate(kRate);
    target.reset();
    const auto c = roundTrip(landed, 500.0, 3, 64);
    const auto d = roundTrip(target, 500.0, 3, 64);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(c[i].left, d[i].left);
}

TEST(Oversampler, ResetClearsTheFilterHistory)
{
    auto used = makeOversampler(3);
    roundTrip(used, 7000.0, 5, 64);
    used.reset();
    auto fresh = makeOversampler(3);
    const auto a = roundTrip(used, 2000.0, 2, 64);
    const auto b = roundTrip(fresh, 2000.0, 2, 64);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(a[i].left, b[i].left);
}

TEST(Oversampler, ProcessingAllocatesNothing)
{
    auto o = makeOversampler(16);
    std::vector<StereoFrame> in(64, StereoFrame{0.1f, 0.2f}), work(64 * 16), out(64);
    corvid::test::AllocationCounter counter;
    for (int b = 0; b < 10; ++b) {
        o.upsample(work.data(), in.data(), 64);
        o.downsample(out.data(), work.data(), 64);
        o.glideCutoffs(64, 10000.0 + b * 1000.0, 8000.0);
        o.setCutoffs(12000.0 + b, 9000.0);
    }
    EXPECT_EQ(counter.allocations(), 0u);
}

// The filters run both channels and several sections at once; they give the bits of the plain
// form.
TEST(Oversampler, FiltersGiveThePlainFormsBits)
{
    for (float rate : {44100.f, 16000.f}) {
        Oversampler o(300000.f, 22500.0, 21000.0, 60.f);
        o.setSampleRate(rate);
        const int factor = o.getFactor();
        Plain up, down;
        designInverseChebyshevLowPass(Oversampler::kSectionCount, up.c, rate * float(factor),
                                      float(std::min(0.55 * rate, 22500.0)), 60.f);
        designInverseChebyshevLowPass(Oversampler::kSectionCount, down.c, rate * float(factor),
                                      float(std::min(0.55 * rate, 21000.0)), 60.f);
        uint32_t seed = 7;
        auto noise = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 23);
        };
        for (int block : {64, 1, 13, 64}) {
            std::vector<StereoFrame> in(static_cast<size_t>(block));
            for (auto& f : in)
                f = {noise(), noise()};
            std::vector<StereoFrame> raised(static_cast<size_t>(block * factor)), expected(raised.size());
            o.upsample(raised.data(), in.data(), block);
            for (int i = 0; i < block * factor; ++i)
                expected[size_t(i)] = in[size_t(i / factor)];
            up.run(expected.data(), block * factor);
            for (size_t i = 0; i < raised.size(); ++i) {
                ASSERT_EQ(raised[i].left, expected[i].left) << rate << " up " << i;
                ASSERT_EQ(raised[i].right, expected[i].right) << rate << " up " << i;
            }
            std::vector<StereoFrame> out(static_cast<size_t>(block));
            o.downsample(out.data(), raised.data(), block);
            down.run(expected.data(), block * factor);
            for (int i = 0; i < block; ++i) {
                ASSERT_EQ(out[size_t(i)].left, expected[size_t(i * factor)].left) << rate << " down " << i;
                ASSERT_EQ(out[size_t(i)].right, expected[size_t(i * factor)].right) << rate << " down " << i;
            }
        }
    }
}

// Runs of every length around the ones the filters treat apart (too short to overlap the
// sections, just long enough, long), in either build, carry their history from one run to the
// next and give the plain form's bits.
TEST(Oversampler, EveryRunLengthGivesThePlainFormsBitsInEitherBuild)
{
    struct RestoreFma
    {
        ~RestoreFma() { dsp::useFma(true); }
    } restore;
    for (bool fused : {false, true}) {
        if (dsp::useFma(fused) != fused)
            continue; // no fused build on this CPU
        Oversampler o(48000.f, 9000.0, 9000.0, 60.f);
        o.setSampleRate(48000.f);
        ASSERT_EQ(o.getFactor(), 1);
        Plain plain;
        designInverseChebyshevLowPass(Oversampler::kSectionCount, plain.c, 48000.f, 9000.f, 60.f);
        uint32_t seed = 11;
        for (int n : {1, 2, 11, 12, 13, 14, 3, 25, 40, 7, 64, 16, 1, 100}) {
            std::vector<StereoFrame> frames(static_cast<size_t>(n)), expected(frames.size());
            for (auto& f : frames) {
                seed = seed * 1664525u + 1013904223u;
                f.left = float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 23);
                seed = seed * 1664525u + 1013904223u;
                f.right = float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 22);
            }
            expected = frames;
            o.upsample(frames.data(), frames.data(), n);
            plain.run(expected.data(), n);
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(frames[size_t(i)].left, expected[size_t(i)].left) << fused << " run " << n << " at " << i;
                ASSERT_EQ(frames[size_t(i)].right, expected[size_t(i)].right) << fused << " run " << n << " at " << i;
            }
        }
    }
}
