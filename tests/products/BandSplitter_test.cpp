/*
 * Feeds impulses and noise through the band splitter and compares its outputs with slower
 * references written out in double precision. The impulse tests collect each band's response and
 * check it against biquad cascades and the closed Linkwitz-Riley formula. The later tests use a
 * rig that owns a splitter and its buffers: a test sets the band count and crossover frequencies,
 * fills the inputs and runs one block. Filter state and coefficients carry over from block to
 * block, so tests of jumps, resets and recovery depend on the order of their blocks.
 */
#include "products/modular/BandSplitter.h"

#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/dsp/FilterDesign.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <vector>

using namespace corvid;
using namespace corvid::modular;

namespace {

constexpr double kRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;
// This is 1/√2 rounded to float and then widened. The full double value would give slightly
// different coefficients, and one test below compares with the reference for exact equality.
constexpr double kQ = static_cast<double>(0.70710677f);
constexpr int kLength = 16384;

using Signal = std::vector<double>;

// Every band's response to a unit impulse (the left channel; the right gets a scaled copy
// that must come out scaled the same way).
struct Responses
{
    std::vector<Signal> bands;
};

// The block length must divide kLength, because the copy loop writes whole blocks: 16384 / 64
// gives 256 of them. At most four splits fit, in the order of the crossovers. All five output
// pointers are set even when fewer bands are in use.
Responses impulseResponses(int bands, std::initializer_list<float> splits, int block = 64)
{
    BandSplitter splitter;
    splitter.setSampleRate(float(kRate));
    splitter.reset();
    splitter.bandCount = bands;
    int j = 0;
    for (float f : splits)
        splitter.crossoverFrequencies[j++] = f;
    Responses r;
    r.bands.assign(size_t(bands), Signal(kLength));
    std::vector<float> inL(static_cast<size_t>(block)), inR(static_cast<size_t>(block));
    std::vector<std::vector<float>> outL(5, std::vector<float>(static_cast<size_t>(block))), outR = outL;
    float* pl[5];
    float* pr[5];
    for (int k = 0; k < 5; ++k) {
        pl[k] = outL[size_t(k)].data();
        pr[k] = outR[size_t(k)].data();
    }
    // Counting starts after the buffers are sized, so only allocations made while processing show
    // up.
    test::AllocationCounter counter;
    for (int from = 0; from < kLength; from += block) {
        for (int i = 0; i < block; ++i) {
            inL[size_t(i)] = from + i == 0 ? 1.0f : 0.0f;
            // Scaling by −0.5 changes just the sign and the exponent of a normal float, which is
            // why the right channel can be held to so tight a tolerance.
            inR[size_t(i)] = from + i == 0 ? -0.5f : 0.0f;
        }
        splitter.process(inL.data(), inR.data(), pl, pr, block);
        for (int k = 0; k < bands; ++k)
            for (int i = 0; i < block; ++i) {
                r.bands[size_t(k)][size_t(from + i)] = pl[k][i];
                // Exact but where denormals round differently.
                EXPECT_NEAR(pr[k][i], -0.5f * pl[k][i], 1e-36f) << "band " << k << " frame " << from + i;
            }
    }
    EXPECT_EQ(counter.allocations(), 0u);
    return r;
}

// The response at one frequency by a direct DFT of the impulse response.
double magnitudeDb(const Signal& h, double frequency)
{
    std::complex<double> sum = 0.0;
    // The phasor is turned by one fixed step per sample instead of being computed anew. At 1000 Hz
    // the step is 1/48 of a turn, so it comes round every 48 samples.
    const std::complex<double> turn = std::polar(1.0, -2.0 * kPi * frequency / kRate);
    std::complex<double> w = 1.0;
    for (double x : h) {
        sum += x * w;
        w *= turn;
    }
    return 20.0 * std::log10(std::abs(sum));
}

// Spaces the points by a constant ratio and includes both ends, so count must be at least 2. From
// 20 to 20000 in 120 points each step is a factor of about 1.06.
std::vector<double> logFrequencies(double from, double to, int count)
{
    std::vector<double> f;
    for (int i = 0; i < count; ++i)
        f.push_back(from * std::pow(to / from, double(i) / double(count - 1)));
    return f;
}

// The textbook direct form, in double.
Signal directForm(const Signal& x, const BiquadCoefficients& c)
{
    Signal y(x.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t n = 0; n < x.size(); ++n) {
        y[n] = c.b0 * x[n] + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        // The older sample moves on first; the other order would overwrite x1 before x2 had taken
        // it.
        x2 = x1;
        x1 = x[n];
        y2 = y1;
        y1 = y[n];
    }
    return y;
}

Signal impulse()
{
    Signal x(kLength, 0.0);
    x[0] = 1.0;
    return x;
}

BiquadCoefficients design(int type, double frequency)
{
    return designBiquad(type, kRate, frequency, kQ, 0.0);
}

double largestDifference(const Signal& a, const Signal& b)
{
    double d = 0.0;
    for (size_t n = 0; n < a.size(); ++n)
        d = std::max(d, std::fabs(a[n] - b[n]));
    return d;
}

const float kFiveSplits[] = {169.0f, 488.0f, 1400.0f, 4040.0f};

} // namespace

TEST(BandSplitter, FiveBandsSumToTheCascadeOfTheirAllPasses)
{
    const Responses r = impulseResponses(5, {169.0f, 488.0f, 1400.0f, 4040.0f});
    Signal sum(kLength, 0.0);
    for (const Signal& band : r.bands)
        for (size_t n = 0; n < sum.size(); ++n)
            sum[n] += band[n];
    // The low and high outputs of one crossover add up to an all-pass, so the sum of all bands
    // must be flat. Flat magnitude says nothing about phase, which the sample-by-sample comparison
    // with the cascade then covers.
    for (double f : logFrequencies(20.0, 20000.0, 120))
        EXPECT_NEAR(magnitudeDb(sum, f), 0.0, 0.001) << f << " Hz";
    Signal cascade = impulse();
    for (float f : kFiveSplits)
        cascade = directForm(cascade, design(kAllPass, f));
    EXPECT_LT(largestDifference(sum, cascade), 1e-5);
}

// Every stage of the five-band tree at once: band k is the high pairs of the crossovers
// below it, the low pair of crossover k and the all-passes of the crossovers above.
TEST(BandSplitter, EveryBandIsTheDirectFormCascadeOfItsStages)
{
    const Responses r = impulseResponses(5, {169.0f, 488.0f, 1400.0f, 4040.0f});
    // Band 2, for example, is the high pairs at 169 and 488 Hz, the low pair at 1400 Hz and the
    // all-pass at 4040 Hz. Band 4 has no crossover above it and so no low pair.
    for (int k = 0; k < 5; ++k) {
        Signal expected = impulse();
        for (int j = 0; j < k; ++j)
            for (int s = 0; s < 2; ++s)
                expected = directForm(expected, design(kHighPass, kFiveSplits[j]));
        if (k < 4)
            for (int s = 0; s < 2; ++s)
                expected = directForm(expected, design(kLowPass, kFiveSplits[k]));
        for (int j = k + 1; j < 4; ++j)
            expected = directForm(expected, design(kAllPass, kFiveSplits[j]));
        EXPECT_LT(largestDifference(r.bands[size_t(k)], expected), 1e-6) << "band " << k;
    }
}

TEST(BandSplitter, TwoBandsAreTheLinkwitzRileyPairOfTheirSplit)
{
    const Responses r = impulseResponses(2, {1000.0f});
    // Each output is two equal stages in series, each 3.01 dB down at the split, which leaves half
    // the amplitude, or −6.02 dB.
    EXPECT_NEAR(magnitudeDb(r.bands[0], 1000.0), -6.0206, 0.01);
    EXPECT_NEAR(magnitudeDb(r.bands[1], 1000.0), -6.0206, 0.01);
    const double tc = std::tan(kPi * 1000.0 / kRate);
    int compared = 0;
    for (double f : logFrequencies(20.0, 23900.0, 200)) {
        // The tangents undo the frequency warping of the bilinear transform, so the analogue
        // formula holds exactly. At the split r4 is 1 and both bands give 1/2. Where the ratio of
        // tangents is 2, r4 is 16: the low band is 1/17, or −24.6 dB, and the high band 16/17, or
        // −0.5 dB.
        const double r4 = std::pow(std::tan(kPi * f / kRate) / tc, 4.0);
        const double expected[2] = {20.0 * std::log10(1.0 / (1.0 + r4)), 20.0 * std::log10(r4 / (1.0 + r4))};
        for (int k = 0; k < 2; ++k)
            // Each stage stores its output as a float: that rounding leaves about 2e−8
            // (−154 dB) of error in the response, 0.013 dB of a −97.6 dB response.
            if (expected[k] > -95.0) {
                EXPECT_NEAR(magnitudeDb(r.bands[size_t(k)], f), expected[k], 0.01) << "band " << k << ", " << f << " Hz";
                ++compared;
            }
    }
    // Guards against the level limit above skipping so many of the 400 possible points that the
    // test proves little.
    EXPECT_GT(compared, 300);
}

namespace {

// Owns a splitter and the buffers for one block. The constructor points pl and pr into the rig's
// own arrays, so a copied rig would still write to the original's outputs.
struct Rig
{
    Rig()
    {
        splitter.setSampleRate(float(kRate));
        splitter.reset();
        for (int k = 0; k < 5; ++k) {
            pl[k] = outL[k];
            pr[k] = outR[k];
        }
    }
    // The buffers hold 64 frames, so frames must not exceed that.
    void run(int frames = 64)
    {
        splitter.process(inL, inR, pl, pr, frames);
    }
    BandSplitter splitter;
    float inL[64] = {}, inR[64] = {};
    float outL[5][64] = {}, outR[5][64] = {};
    float* pl[5];
    float* pr[5];
};

// Hashes the index into a repeatable value, so two rigs or builds can be fed the same signal
// without storing it. The low 16 bits map to the range from −1 up to but not including 1, and each
// value is exact in a float. Callers add an offset such as 7000 to give the right channel a
// different sequence.
float noise(int n)
{
    uint32_t x = uint32_t(n) * 2654435761u + 12345u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return float(x & 0xffffu) / 32768.0f - 1.0f;
}

} // namespace

TEST(BandSplitter, OneBandCopiesTheInputAndNoBandWritesNothing)
{
    for (int bands : {1, 0}) {
        SCOPED_TRACE(bands);
        Rig rig;
        rig.splitter.bandCount = bands;
        for (int block = 0; block < 3; ++block) {
            for (int i = 0; i < 64; ++i) {
                rig.inL[i] = noise(block * 64 + i);
                rig.inR[i] = block == 1 && i == 9 ? std::numeric_limits<float>::quiet_NaN() : noise(7000 + i);
                // The marker value shows up any write to a band that should be left alone.
                for (int k = 0; k < 5; ++k)
                    rig.outL[k][i] = rig.outR[k][i] = 42.0f;
            }
            test::AllocationCounter counter;
            rig.run();
            EXPECT_EQ(counter.allocations(), 0u);
            for (int i = 0; i < 64; ++i) {
                if (bands == 1) {
                    // Bytes are compared because the NaN planted in the right input would not
                    // equal itself.
                    EXPECT_EQ(std::memcmp(&rig.outL[0][i], &rig.inL[i], 4), 0);
                    EXPECT_EQ(std::memcmp(&rig.outR[0][i], &rig.inR[i], 4), 0);
                }
                for (int k = bands; k < 5; ++k)
                    EXPECT_TRUE(rig.outL[k][i] == 42.0f && rig.outR[k][i] == 42.0f) << "band " << k;
            }
        }
    }
}

namespace {

// One channel through the two low-pass stages of one crossover, with the coefficients of
// each frame given: the form the splitter's stages compute, in plain double.
struct ReferenceStage
{
    double s1 = 0.0, s2 = 0.0;
    double step(const SvfCoefficients& c, double x)
    {
        // The filter's feedback has no delay, so hp is solved for algebraically before bp and lp
        // follow from it. With g and R both 1, zero state and input 1, hp is 1 / (1 + 2 + 1) =
        // 0.25, bp and lp are 0.25 too, and both states become 0.5.
        const double hp = (x - (2.0 * c.R + c.g) * s1 - s2) / (1.0 + 2.0 * c.R * c.g + c.g * c.g);
        const double bp = s1 + c.g * hp;
        const double lp = s2 + c.g * bp;
        s1 += 2.0 * c.g * hp;
        s2 += 2.0 * c.g * bp;
        return c.cHP * hp + c.cBP * bp + c.cLP * lp;
    }
};

SvfCoefficients between(const SvfCoefficients& a, const SvfCoefficients& b, int k)
{
    // Frame 0 still has the old coefficients and frame 63 is 63/64 of the way; the new ones are
    // reached in full at the start of the next block.
    const double t = double(k) / 64.0;
    return {a.g + (b.g - a.g) * t, a.R + (b.R - a.R) * t, a.cHP + (b.cHP - a.cHP) * t,
            a.cBP + (b.cBP - a.cBP) * t, a.cLP + (b.cLP - a.cLP) * t};
}

} // namespace

// Blocks 0 and 1 at 1 kHz, block 2 after a jump to 2 kHz, block 3 settled. With `resetFirst`
// the splitter is reset before block 2, which then takes the new design at once.
TEST(BandSplitter, ASplitJumpGlidesAcrossTheNextBlockUnlessJustReset)
{
    const SvfCoefficients low1k = svfFromBiquad(design(kLowPass, 1000.0));
    const SvfCoefficients low2k = svfFromBiquad(design(kLowPass, 2000.0));
    const SvfCoefficients high1k = svfFromBiquad(design(kHighPass, 1000.0));
    const SvfCoefficients high2k = svfFromBiquad(design(kHighPass, 2000.0));
    for (bool resetFirst : {false, true}) {
        SCOPED_TRACE(resetFirst ? "reset before the jump" : "running");
        Rig rig;
        rig.splitter.bandCount = 2;
        ReferenceStage low[2], high[2];
        for (int block = 0; block < 4; ++block) {
            rig.splitter.crossoverFrequencies[0] = block < 2 ? 1000.0f : 2000.0f;
            if (resetFirst && block == 2) {
                rig.splitter.reset();
                // The references must lose their state together with the splitter, or the two
                // would no longer be comparable.
                low[0] = low[1] = high[0] = high[1] = ReferenceStage{};
            }
            for (int i = 0; i < 64; ++i)
                rig.inL[i] = rig.inR[i] = noise(block * 64 + i);
            test::AllocationCounter counter;
            rig.run();
            EXPECT_EQ(counter.allocations(), 0u);
            for (int i = 0; i < 64; ++i) {
                SvfCoefficients lc = block < 2 ? low1k : low2k, hc = block < 2 ? high1k : high2k;
                if (block == 2 && !resetFirst) {
                    lc = between(low1k, low2k, i);
                    hc = between(high1k, high2k, i);
                }
                const double x = rig.inL[i];
                // The inner call is the first stage and its result is rounded to float before the
                // second, as the splitter stores each stage's output in a float.
                const double l = low[1].step(lc, double(float(low[0].step(lc, x))));
                const double h = high[1].step(hc, double(float(high[0].step(hc, x))));
                EXPECT_NEAR(rig.outL[0][i], l, 1e-6) << "block " << block << " frame " << i;
                EXPECT_NEAR(rig.outL[1][i], h, 1e-6) << "block " << block << " frame " << i;
            }
        }
    }
}

// Dropping the top band leaves crossover 0 running on: its outputs are those of a splitter
// that had two bands all along.
TEST(BandSplitter, AChangedLayoutKeepsTheSectionsStates)
{
    Rig three, two;
    three.splitter.bandCount = 3;
    two.splitter.bandCount = 2;
    for (Rig* rig : {&three, &two}) {
        rig->splitter.crossoverFrequencies[0] = 700.0f;
        rig->splitter.crossoverFrequencies[1] = 3000.0f;
    }
    for (int block = 0; block < 6; ++block) {
        // The count changes between two blocks without a reset, so crossover 0 must go on from the
        // state it has.
        if (block == 3)
            three.splitter.bandCount = 2;
        for (Rig* rig : {&three, &two})
            for (int i = 0; i < 64; ++i) {
                rig->inL[i] = noise(block * 64 + i);
                rig->inR[i] = noise(9000 + block * 64 + i);
            }
        three.run();
        two.run();
        // With three bands, band 1 is still cut at 3000 Hz and band 0 passes an extra all-pass, so
        // the outputs can be equal only from block 3 on.
        if (block < 3)
            continue;
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < 64; ++i) {
                EXPECT_EQ(three.outL[k][i], two.outL[k][i]) << "block " << block << " band " << k;
                EXPECT_EQ(three.outR[k][i], two.outR[k][i]) << "block " << block << " band " << k;
            }
    }
}

TEST(BandSplitter, SplitsAtOrAboveTheDesignLimitUseTheLimitDesign)
{
    // This is 23520 Hz, just under the Nyquist frequency of 24000 Hz. The other values lie at
    // Nyquist or beyond, where a bilinear design no longer works.
    const float limit = float(0.49 * kRate);
    for (float f : {limit, 24000.0f, 30000.0f, 1.0e6f}) {
        SCOPED_TRACE(f);
        Rig atLimit, above;
        atLimit.splitter.bandCount = above.splitter.bandCount = 3;
        atLimit.splitter.crossoverFrequencies[0] = above.splitter.crossoverFrequencies[0] = 500.0f;
        atLimit.splitter.crossoverFrequencies[1] = limit;
        above.splitter.crossoverFrequencies[1] = f;
        for (int block = 0; block < 3; ++block) {
            for (Rig* rig : {&atLimit, &above})
                for (int i = 0; i < 64; ++i)
                    rig->inL[i] = rig->inR[i] = noise(block * 64 + i);
            atLimit.run();
            above.run();
            for (int k = 0; k < 3; ++k)
                for (int i = 0; i < 64; ++i)
                    ASSERT_EQ(atLimit.outL[k][i], above.outL[k][i]) << "band " << k;
        }
    }
}

// One bad sample must not leave a stage's recursion non-finite for good.
TEST(BandSplitter, TheBlockAfterANonFiniteSampleIsFiniteAgain)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (float value : bad) {
        SCOPED_TRACE(value);
        Rig rig;
        rig.splitter.bandCount = 5;
        for (int j = 0; j < 4; ++j)
            rig.splitter.crossoverFrequencies[j] = kFiveSplits[j];
        for (int block = 0; block < 4; ++block) {
            // The split moves in block 2, so both the settled and the gliding path see it.
            rig.splitter.crossoverFrequencies[2] = block < 2 ? 1400.0f : 1500.0f;
            for (int i = 0; i < 64; ++i) {
                rig.inL[i] = noise(block * 64 + i);
                rig.inR[i] = noise(500 + block * 64 + i);
            }
            // The bad sample comes at a different frame in each channel. Blocks 0 and 2 may give
            // non-finite output themselves; only blocks 1 and 3 after them are checked.
            if (block == 0 || block == 2)
                rig.inL[20] = rig.inR[40] = value;
            test::AllocationCounter counter;
            rig.run();
            EXPECT_EQ(counter.allocations(), 0u);
            if (block == 1 || block == 3)
                for (int k = 0; k < 5; ++k)
                    for (int i = 0; i < 64; ++i)
                        ASSERT_TRUE(std::isfinite(rig.outL[k][i]) && std::isfinite(rig.outR[k][i]))
                            << "block " << block << " band " << k << " frame " << i;
        }
    }
}

namespace {

// The builds a CPU can run: baseline, wide (two stages to a vector) and, where the CPU has
// 512-bit vectors, wide with four crossovers on eight doubles at a time.
struct Build
{
    const char* name;
    bool wide;
    bool eightWide;
};
// The baseline has to stay first, because the bit comparison takes outputs[0] as its reference.
constexpr Build kBuilds[] = {{"baseline", false, false}, {"wide", true, false}, {"wide, eight doubles", true, true}};

// Selects a build for the scope, then returns to the default; false when this CPU cannot run it.
class BuildInUse
{
public:
    // Each switch returns the setting now in force, so comparing it with the request tells whether
    // the CPU accepted it. If the first is refused, the second is not tried. The destructor runs
    // in either case and restores the defaults.
    explicit BuildInUse(const Build& build)
        : fmaBefore(dsp::fmaInUse()),
          available(dsp::useFma(build.wide) == build.wide && BandSplitter::useEightWide(build.eightWide) == build.eightWide)
    {
    }
    ~BuildInUse()
    {
        dsp::useFma(fmaBefore);
        BandSplitter::useEightWide(true);
    }
    explicit operator bool() const { return available; }

private:
    // Members are initialised in this order, and fmaBefore has to be read before setting up
    // available changes the FMA choice.
    bool fmaBefore, available;
};

} // namespace

// Every build gives the same bits, settled and gliding.
TEST(BandSplitter, EveryBuildGivesTheSameBits)
{
    std::vector<float> outputs[std::size(kBuilds)];
    int ran = 0;
    for (size_t build = 0; build < std::size(kBuilds); ++build) {
        BuildInUse use(kBuilds[build]);
        if (!use)
            continue;
        ++ran;
        Rig rig;
        rig.splitter.bandCount = 5;
        for (int block = 0; block < 8; ++block) {
            // Blocks 2 and 5 raise the splits by a tenth and the blocks after them go back, so
            // blocks 2, 3, 5 and 6 glide and the others are settled.
            for (int j = 0; j < 4; ++j)
                rig.splitter.crossoverFrequencies[j] = kFiveSplits[j] * (block % 3 == 2 ? 1.1f : 1.0f);
            for (int i = 0; i < 64; ++i) {
                rig.inL[i] = noise(block * 64 + i);
                rig.inR[i] = noise(3000 + block * 64 + i);
            }
            rig.run();
            for (int k = 0; k < 5; ++k) {
                outputs[build].insert(outputs[build].end(), rig.outL[k], rig.outL[k] + 64);
                outputs[build].insert(outputs[build].end(), rig.outR[k], rig.outR[k] + 64);
            }
        }
    }
    if (ran < 2)
        GTEST_SKIP() << "this CPU has only the baseline build";
    for (size_t build = 1; build < std::size(kBuilds); ++build) {
        if (outputs[build].empty())
            continue;
        ASSERT_EQ(outputs[0].size(), outputs[build].size());
        // Comparing bytes is stricter than ==, which would let 0 and −0 pass as equal.
        EXPECT_EQ(std::memcmp(outputs[0].data(), outputs[build].data(), outputs[0].size() * sizeof(float)), 0)
            << kBuilds[build].name;
    }
}

namespace {

// The tree of stages written out plainly, one channel and one stage at a time: each stage's
// weighted sum in full, its coefficients gliding across the block as `CoefficientRamp` moves
// them, every result stored as a float.
struct PlainTree
{
    struct Stage
    {
        double s1 = 0.0, s2 = 0.0;
        CoefficientRamp ramp;
        float step(float in)
        {
            const SvfCoefficients& c = ramp.current;
            const double x = in;
            // The order of operations matters here: the results are compared for exact equality,
            // and an algebraically equal form could round differently.
            const double damping = 2.0 * c.R + c.g;
            const double scale = 1.0 / (1.0 + c.g * damping);
            const double hp = (x - damping * s1 - s2) * scale;
            const double bp = s1 + c.g * hp;
            const double lp = s2 + c.g * bp;
            s1 = s1 + (2.0 * c.g) * hp;
            s2 = s2 + (2.0 * c.g) * bp;
            const double y = c.cHP * hp + c.cBP * bp + c.cLP * lp;
            // The ramp moves on only after the output is computed, because c refers to the ramp's
            // current coefficients and would change with it.
            ramp.advance();
            return static_cast<float>(y);
        }
    };
    // [crossover][low 1, low 2, high 1, high 2, all-pass of band 0, 1, 2][channel]
    Stage stages[4][7][2];

    void run(int bands, const float* splits, const float* in, int frames, std::vector<std::vector<float>>& out)
    {
        for (int j = 0; j + 1 < bands; ++j) {
            const SvfCoefficients designs[3] = {svfFromBiquad(design(kLowPass, splits[j])),
                                                svfFromBiquad(design(kHighPass, splits[j])),
                                                svfFromBiquad(design(kAllPass, splits[j]))};
            // Each of the seven stages has a ramp per channel, and all ramps begin before the
            // first frame. Stages 0 and 1 take the low-pass, 2 and 3 the high-pass, and 4 to 6 the
            // all-pass design.
            for (int s = 0; s < 7; ++s)
                for (Stage& stage : stages[j][s])
                    stage.ramp.begin(designs[s < 2 ? 0 : s < 4 ? 1 : 2], frames);
        }
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i) {
                float band[5] = {in[2 * i + c]};
                for (int j = 0; j + 1 < bands; ++j) {
                    // Seen as a flat list, stage s of channel c is at 2 * s + c. The all-pass of
                    // band 1 in the right channel, stage 5, is thus at 8 + 2 + 1 = 11.
                    Stage* st = &stages[j][0][0];
                    // The input is kept because band[j] is overwritten with the low output before
                    // the high output is computed from the same value.
                    const float x = band[j];
                    band[j] = st[2 + c].step(st[0 + c].step(x));
                    band[j + 1] = st[6 + c].step(st[4 + c].step(x));
                    // Bands already split off pass through this crossover's all-pass, which gives
                    // them the phase shift that the bands still being split receive.
                    for (int k = 0; k < j; ++k)
                        band[k] = st[8 + 2 * k + c].step(band[k]);
                }
                for (int k = 0; k < bands; ++k)
                    out[size_t(k)][size_t(2 * i + c)] = band[k];
            }
        for (auto& crossover : stages)
            for (auto& stage : crossover)
                for (Stage& channel : stage)
                    channel.ramp.end();
    }
};

} // namespace

// The splitter's interleaved, paired and pipelined stages give the values of the plain tree,
// settled and gliding, in every build, in blocks longer and shorter than the pipeline.
TEST(BandSplitter, EqualsThePlainTreeOfStages)
{
    for (const Build& build : kBuilds) {
        BuildInUse use(build);
        if (!use)
            continue;
        for (int bands : {2, 3, 4, 5}) {
            SCOPED_TRACE(testing::Message() << build.name << ", " << bands << " bands");
            Rig rig;
            PlainTree plain;
            rig.splitter.bandCount = bands;
            std::vector<std::vector<float>> expected(5, std::vector<float>(128));
            for (int block = 0; block < 10; ++block) {
                float splits[4];
                // The factors 1.2 and 0.9 keep the splits moving for three blocks in every four.
                // The short block 5 of 17 frames is settled, and block 7 with only 3 frames is
                // gliding, so short blocks meet both paths.
                for (int j = 0; j < 4; ++j)
                    splits[j] = kFiveSplits[j] * (block % 4 == 2 ? 1.2f : block % 4 == 3 ? 0.9f : 1.0f);
                std::copy(splits, splits + 4, rig.splitter.crossoverFrequencies);
                const int frames = block == 5 ? 17 : block == 7 ? 3 : 64;
                float interleaved[128];
                for (int i = 0; i < frames; ++i) {
                    rig.inL[i] = interleaved[2 * i] = noise(block * 64 + i);
                    rig.inR[i] = interleaved[2 * i + 1] = noise(5000 + block * 64 + i);
                }
                rig.run(frames);
                plain.run(bands, splits, interleaved, frames, expected);
                for (int k = 0; k < bands; ++k)
                    for (int i = 0; i < frames; ++i) {
                        ASSERT_EQ(rig.outL[k][i], expected[size_t(k)][size_t(2 * i)])
                            << "block " << block << " band " << k << " frame " << i;
                        ASSERT_EQ(rig.outR[k][i], expected[size_t(k)][size_t(2 * i + 1)])
                            << "block " << block << " band " << k << " frame " << i;
                    }
            }
        }
    }
}
