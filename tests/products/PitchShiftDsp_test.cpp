// The pitch shifter's processor: latency and the dry path, determinism, both engines' delays,
// lags and filters, sizes, and the faults of sleep, non-finite input, period estimates and
// buffers that cannot be had.
#include "engine/core/dsp/CpuDispatch.h"
#include "products/PitchShiftReference.h"
#include "products/ProductTestRig.h"
#include "products/pitchshift/PitchShiftDsp.h"
#include "products/pitchshift/PitchShiftModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <vector>

namespace corvid::pitchshift {
namespace {

using C = PitchShiftConstants;
using Rig = test::DspRig<PitchShiftDspModel, PitchShiftDsp>;
namespace I = PitchShiftIndex;

struct Settings
{
    float pitch = 0.0f;
    float jitter = 0.0f;
    float grainSize = 0.08f;
    float mix = 1.0f;
    int32_t algorithm = C::grains;
    int32_t latency = C::low;
};

void apply(PitchShiftDspModel& model, const Settings& s)
{
    model.setParameterValue(I::pitch, toRawData(s.pitch));
    model.setParameterValue(I::jitter, toRawData(s.jitter));
    model.setParameterValue(I::grainSize, toRawData(s.grainSize));
    model.setParameterValue(I::mix, toRawData(s.mix));
    model.setParameterValue(I::algorithm, toRawData(s.algorithm));
    model.setParameterValue(I::latency, toRawData(s.latency));
}

std::vector<float> noise(size_t frames, uint32_t seed, float amplitude = 0.5f)
{
    std::vector<float> v(frames);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

std::vector<float> sine(size_t frames, double hz, double rate, float amplitude = 0.5f)
{
    std::vector<float> v(frames);
    for (size_t i = 0; i < frames; ++i)
        v[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
    return v;
}

std::vector<float> impulseAt(size_t frames, size_t at)
{
    std::vector<float> v(frames, 0.0f);
    v[at] = 1.0f;
    return v;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Runs a check in the baseline build and, where the CPU has it, the fused-multiply-add build.
void inEachBuild(const std::function<void()>& check)
{
    struct RestoreFma
    {
        ~RestoreFma()
        {
            dsp::useFma(true);
            pitchshift::useWideKernels(true);
        }
    } restore;
    // The fused build, and where the CPU has AVX-512 the wide build that then runs instead.
    const struct
    {
        bool fma, wide;
        const char* name;
    } builds[] = {{false, false, "baseline build"}, {true, false, "fused build"}, {true, true, "wide build"}};
    for (const auto& b : builds) {
        if (dsp::useFma(b.fma) != b.fma || pitchshift::useWideKernels(b.wide) != b.wide)
            continue;
        SCOPED_TRACE(b.name);
        check();
    }
}

// Power of one frequency over a stretch (Goertzel).
double powerAt(const std::vector<float>& x, size_t from, double hz, double rate)
{
    const double w = 2.0 * M_PI * hz / rate, k = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = from; i < x.size(); ++i) {
        const double s0 = x[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

TEST(PitchShiftDsp, LatencyFollowsTheModeAndRate)
{
    const struct
    {
        float rate;
        int32_t mode;
        int latency;
    } cases[] = {
        {44100.0f, C::off, 0},    {44100.0f, C::low, 882},   {44100.0f, C::high, 1764}, {48000.0f, C::off, 0},
        {48000.0f, C::low, 960},  {48000.0f, C::high, 1920}, {384000.0f, C::low, 7680},
        // The driver's bypass line holds 10112 frames: more would misalign a bypass.
        {384000.0f, C::high, 10112}, {7.0f, C::high, 0},
    };
    // A fresh instance asks for Low.
    EXPECT_EQ(Rig(48000.0f).dsp.getLatency(), 960);
    // Asleep, the latency still follows the setting.
    Rig asleep(48000.0f);
    for (int32_t mode : {C::high, C::off, C::low}) {
        Settings s;
        s.latency = mode;
        apply(asleep.model, s);
        asleep.silence(64);
        EXPECT_EQ(asleep.dsp.getLatency(), mode == C::high ? 1920 : mode == C::low ? 960 : 0) << mode;
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, mode " << c.mode);
        Rig rig(c.rate);
        Settings s;
        s.latency = c.mode;
        apply(rig.model, s);
        rig.run(std::vector<float>(64, 0.0f));
        EXPECT_EQ(rig.dsp.getLatency(), c.latency);
        EXPECT_EQ(rig.dsp.dryDelay[0].delay, c.latency);
    }
}

// Mix 0 is the input held back by exactly the reported latency, whichever engine runs.
TEST(PitchShiftDsp, MixZeroIsTheInputDelayedByTheLatency)
{
    const std::vector<float> in = noise(12000, 5);
    for (float rate : {48000.0f, 384000.0f})
        for (int32_t mode : {C::off, C::low, C::high})
            for (int32_t algorithm : {C::grains, C::correlated}) {
                SCOPED_TRACE(testing::Message() << rate << " Hz, mode " << mode << ", algorithm " << algorithm);
                Rig rig(rate);
                Settings s;
                s.mix = 0.0f;
                s.pitch = 5.0f;
                s.latency = mode;
                s.algorithm = algorithm;
                apply(rig.model, s);
                const std::vector<float> out = rig.run(in);
                const auto latency = static_cast<size_t>(rig.dsp.getLatency());
                std::vector<float> expected(in.size(), 0.0f);
                for (size_t i = latency; i < in.size(); ++i)
                    expected[i] = in[i - latency];
                EXPECT_TRUE(sameBits(out, expected));
            }
}

// Pitch 0 in Correlated never jumps: the output is the input J + 6 frames late, and the dry
// share at Mix 1 is cos(π/2) in float, not 0.
TEST(PitchShiftDsp, CorrelatedAtPitchZeroDelaysByTheWindowMiddle)
{
    Rig rig(48000.0f);
    Settings s;
    s.algorithm = C::correlated;
    apply(rig.model, s);
    const std::vector<float> out = rig.run(impulseAt(4096, 0));
    const float dryGain = std::cos(1.5707964f);
    EXPECT_NEAR(dryGain, -4.371139e-8f, 1e-13f);
    for (size_t i = 0; i < out.size(); ++i) {
        const float expected = i == 2523 ? 1.0f : i == 960 ? dryGain : 0.0f;
        if (out[i] != expected) {
            ADD_FAILURE() << "frame " << i << ": " << out[i] << " instead of " << expected;
            break;
        }
    }
}

TEST(PitchShiftDsp, CorrelatedOctaveUpDoublesASine)
{
    for (float grain : {0.08f, 0.03f}) {
        SCOPED_TRACE(testing::Message() << "grain " << grain);
        Rig rig(48000.0f);
        Settings s;
        s.algorithm = C::correlated;
        s.pitch = 12.0f;
        s.grainSize = grain;
        s.latency = C::off;
        apply(rig.model, s);
        const std::vector<float> out = rig.run(sine(48000, 220.0, 48000.0));
        const double octave = powerAt(out, 24000, 440.0, 48000.0);
        for (double hz : {220.0, 330.0, 660.0, 880.0})
            EXPECT_GT(octave, 20.0 * powerAt(out, 24000, hz, 48000.0)) << hz;
    }
}

TEST(PitchShiftDsp, GrainsOctaveUpDoublesASine)
{
    Rig rig(48000.0f);
    Settings s;
    s.pitch = 12.0f;
    s.latency = C::off;
    apply(rig.model, s);
    const std::vector<float> out = rig.run(sine(48000, 220.0, 48000.0));
    const double octave = powerAt(out, 24000, 440.0, 48000.0);
    EXPECT_GT(octave, 10.0 * powerAt(out, 24000, 220.0, 48000.0));
}

// The correlated read against the kernel as written, tap by tap: h·sinc(πhx) under a Hann
// window of seven taps each side (taps at |x| ≥ 7 weigh nothing). The fractions reach close to
// 0 and 1, where the sines of the middle taps would lose their digits in float, and the ends
// of the weight pieces' stretches; the last delays read across the ring's end. Each read is
// checked with the weights formed on the spot and taken from the pieces.
TEST(PitchShiftDsp, SincReadsStayWithinAMillionthOfTheKernel)
{
    Rig rig(48000.0f);
    const std::vector<float> left = noise(4096, 31, 1.0f), right = noise(4096, 32, 1.0f);
    for (size_t i = 0; i < left.size(); ++i)
        rig.dsp.ring.write(left[i], right[i]);
    CorrelatedShifter& c = rig.dsp.correlated;
    const double pi = 3.1415927410125732;
    const double delays[] = {100.0,     100.25,      731.5,     1000.999, 2047.0001, 12.75,     500.0000001,
                             500.00001, 500.9999999, 500.99999, 500.4999, 300.015625, 300.984375, 300.0156249,
                             4083.5,    4088.001,    4095.75};
    inEachBuild([&] {
        for (const bool pieces : {false, true}) {
            SCOPED_TRACE(pieces ? "weight pieces" : "weights on the spot");
            for (float h : {1.0f, 0.999f, 0.7937005f, 0.5f, 0.25f}) {
                c.tabulate(h);
                c.piecesBandwidth = -1.0f;
                if (pieces)
                    c.tabulatePieces(h);
                for (double delay : delays) {
                    float l, r;
                    c.read(delay, h, l, r);
                    const double q = delay + 6.0;
                    const auto ip = static_cast<int>(q);
                    const double t = q - ip;
                    double wantL = 0.0, wantR = 0.0;
                    for (int k = -7; k <= 8; ++k) {
                        const double x = t + k;
                        const double a = pi * h * x;
                        const double sinc = a == 0.0 ? 1.0 : std::sin(a) / a;
                        const double window = 0.5 + 0.5 * std::cos(std::clamp(x * pi / 7.0, -pi, pi));
                        const double w = h * sinc * window;
                        const float* f = rig.dsp.ring.at(k - ip);
                        wantL += w * f[0];
                        wantR += w * f[1];
                    }
                    EXPECT_NEAR(l, wantL, 1e-6) << "h " << h << ", delay " << delay;
                    EXPECT_NEAR(r, wantR, 1e-6) << "h " << h << ", delay " << delay;
                }
            }
        }
    });
}

TEST(PitchShiftDsp, SizesAtTheCommonRates)
{
    const struct
    {
        float rate;
        uint32_t ring, analysis, line;
        int32_t fade;
        int tail;
    } cases[] = {{44100.0f, 65536, 16384, 4096, 352, 4 * 352 + 1803 + 64},
                 {48000.0f, 65536, 16384, 4096, 384, 3562},
                 {96000.0f, 131072, 32768, 8192, 768, 4 * 768 + 3924 + 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz");
        Rig rig(c.rate);
        EXPECT_EQ(rig.dsp.ring.capacity, c.ring);
        EXPECT_EQ(rig.dsp.correlated.analyser.ring.capacity, c.analysis);
        EXPECT_EQ(rig.dsp.dryLines[0].capacity, c.line);
        EXPECT_EQ(rig.dsp.dryLines[1].capacity, c.line);
        EXPECT_EQ(rig.dsp.correlated.fadeLength, c.fade);
        EXPECT_EQ(rig.dsp.getTailLength(2.0), c.tail);
    }
    // The ring never shrinks.
    Rig rig(96000.0f);
    rig.dsp.prepare(44100.0f);
    EXPECT_EQ(rig.dsp.ring.capacity, 131072u);
}

TEST(PitchShiftDsp, LagsSpanAnOctaveAndFollowTheGrainSize)
{
    Rig rig(48000.0f);
    const PeriodAnalyser& a = rig.dsp.correlated.analyser;
    EXPECT_EQ(a.lag[0], 960);
    EXPECT_EQ(a.lag[96], 1920);
    EXPECT_EQ(a.lag[99], 1962);
    for (int i = 1; i < PeriodAnalyser::lagCount; ++i)
        EXPECT_GT(a.lag[i], a.lag[i - 1]) << i;
    EXPECT_EQ(rig.dsp.getTailLength(2.0), 3562);

    Settings s;
    s.algorithm = C::correlated;
    s.grainSize = 0.04f;
    apply(rig.model, s);
    EXPECT_EQ(a.lag[0], 960); // until the next block
    rig.run(std::vector<float>(64, 0.1f));
    EXPECT_EQ(a.lag[0], 480);
    EXPECT_EQ(a.lag[99], 981);
    EXPECT_EQ(rig.dsp.getTailLength(2.0), 4 * 384 + 981 + 64);
}

TEST(PitchShiftDsp, SilenceEstimatesTheOctaveLag)
{
    Rig rig(48000.0f);
    PeriodAnalyser& a = rig.dsp.correlated.analyser;
    EXPECT_EQ(a.estimatePeriod(), a.lag[96]);
    for (int i = 0; i < 1000; ++i)
        a.analyse(0.0f, 0.0f);
    EXPECT_EQ(a.estimatePeriod(), a.lag[96]);
}

// A near-flat top gives a parabola whose vertex is ill-conditioned; the estimate stays between
// the neighbours of the best lag, and a non-finite analysis gives no head out of the ring.
TEST(PitchShiftDsp, PeriodEstimatesStayBetweenTheNeighbours)
{
    Rig rig(48000.0f);
    PeriodAnalyser& a = rig.dsp.correlated.analyser;
    const float top = 0.9f;
    const float steps[] = {0.0f, 6e-8f, 1.2e-7f, 1e-6f};
    a.power = 1.0f;
    for (float left : steps)
        for (float right : steps) {
            SCOPED_TRACE(testing::Message() << left << " " << right);
            std::fill(std::begin(a.delayedPower), std::end(a.delayedPower), 1.0f);
            std::fill(std::begin(a.crossProduct), std::end(a.crossProduct), 0.0f);
            a.crossProduct[39] = top - left;
            a.crossProduct[40] = top;
            a.crossProduct[41] = top - right;
            const double p = a.estimatePeriod();
            EXPECT_GE(p, a.lag[39]);
            EXPECT_LE(p, a.lag[41]);
        }

    // Overflowing sums: the next sub-block starts them again, and the head stays in the ring.
    Settings s;
    s.algorithm = C::correlated;
    s.pitch = 12.0f;
    apply(rig.model, s);
    rig.run(std::vector<float>(256, 3.0e38f));
    EXPECT_TRUE(std::isfinite(a.power));
    for (int j = 0; j < PeriodAnalyser::lagCount; ++j)
        EXPECT_TRUE(std::isfinite(a.delayedPower[j]) && std::isfinite(a.crossProduct[j])) << j;
    a.power = std::numeric_limits<float>::quiet_NaN();
    rig.run(noise(6000, 3));
    const CorrelatedShifter& c = rig.dsp.correlated;
    EXPECT_TRUE(c.current >= 0.0 && c.current <= static_cast<double>(rig.dsp.ring.capacity) - 24.0) << c.current;
    EXPECT_TRUE(std::isfinite(c.previous));
}

TEST(PitchShiftDsp, GrainsAtPitchZeroReadAtConstantDelays)
{
    Rig rig(48000.0f);
    Settings s;
    apply(rig.model, s);
    const std::vector<float> in = noise(64, 9);
    const GrainShifter& g = rig.dsp.grains;
    for (int block = 0; block < 200; ++block) {
        float before[GrainShifter::voiceCount];
        std::copy(g.delay, g.delay + GrainShifter::voiceCount, before);
        const int32_t last = g.lastVoice;
        rig.run(in);
        for (int k = 0; k < GrainShifter::voiceCount; ++k) {
            EXPECT_EQ(g.rate[k], 0.0f);
            const float q = g.delay[k] + 6.0f;
            EXPECT_GE(q, 0.01f * 48000.0f + 6.0f);
            EXPECT_LE(q, 0.03f * 48000.0f + 6.0f);
            // A voice that did not restart keeps its delay.
            if (block > 0 && k != last && k != g.lastVoice && k != (last + 1) % 7) {
                EXPECT_EQ(g.delay[k], before[k]) << k;
            }
        }
    }
}

// The eight-lane passes against the engine written out voice by voice, through pitch and
// jitter changes that move the filter's coefficients.
TEST(PitchShiftDsp, GrainsMatchTheLiteralEngineBitForBit)
{
    const struct
    {
        float pitch, jitter, grain;
    } cases[] = {{7.0f, 0.5f, 0.08f}, {24.0f, 0.0f, 0.2f}, {-13.5f, 1.0f, 0.02f}, {0.0f, 0.0f, 0.05f},
                 // Grains longer than the ring: the voices start further back than its length, so their
                 // reads reach round it until they come nearer.
                 {24.0f, 0.0f, 1.5f}};
    inEachBuild([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.pitch << " st, jitter " << c.jitter << ", grain " << c.grain);
            Rig rig(48000.0f);
            test::LiteralGrains literal(48000.0f);
            // Past the ring's end (65536 frames), where the voices' frames wrap round.
            const std::vector<float> left = noise(64 * 1100, 21), right = noise(64 * 1100, 22, 0.3f);
            for (int block = 0; block < 1100; ++block) {
                const float pitch = c.pitch + (block >= 300 ? -2.0f : 0.0f);
                float a[2][64], b[2][64];
                const float* l = left.data() + 64 * block;
                const float* r = right.data() + 64 * block;
                rig.dsp.grains.process(l, r, a[0], a[1], 64, pitch, c.jitter, 0.02f, 0.01f, c.grain);
                literal.block(l, r, b[0], b[1], 64, pitch, c.jitter, c.grain);
                if (std::memcmp(a, b, sizeof a) != 0) {
                    ADD_FAILURE() << "block " << block;
                    break;
                }
            }
        }
    });
}
// The correlated engine against the one written out frame by frame: the same jumps (the
// period estimates see the same bits), the reads within a few millionths.
TEST(PitchShiftDsp, CorrelatedFollowsTheLiteralEngine)
{
    const struct
    {
        float pitch, grain;
    } cases[] = {{7.0f, 0.08f}, {-12.0f, 0.03f}, {19.0f, 0.2f}, {-3.0f, 0.05f}};
    inEachBuild([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.pitch << " st, grain " << c.grain);
            Rig rig(48000.0f);
            test::LiteralCorrelated literal(48000.0f);
            std::vector<float> left = sine(64 * 300, 196.0, 48000.0), right = noise(64 * 300, 5, 0.2f);
            for (size_t i = 0; i < left.size(); ++i)
                left[i] += 0.3f * right[i];
            float worst = 0.0f;
            for (int block = 0; block < 300; ++block) {
                const float pitch = c.pitch + (block >= 150 ? 1.5f : 0.0f);
                float a[2][64], b[2][64];
                const float* l = left.data() + 64 * block;
                const float* r = right.data() + 64 * block;
                rig.dsp.correlated.process(l, r, a[0], a[1], 64, pitch, c.grain);
                literal.block(l, r, b[0], b[1], 64, pitch, c.grain);
                ASSERT_EQ(rig.dsp.correlated.current, literal.current) << "block " << block;
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 64; ++i)
                        worst = std::max(worst, std::fabs(a[ch][i] - b[ch][i]));
            }
            EXPECT_LT(worst, 4e-6f);
        }
    });
}

// A block analysed at once equals the same frames analysed one by one, also where the
// analysis ring is shorter than a block beyond the longest lag (low rates).
TEST(PitchShiftDsp, AnalysisRunsMatchFrameByFrame)
{
    inEachBuild([&] {
        for (float rate : {48000.0f, 2000.0f, 100.0f}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz");
            Rig whole(rate), single(rate);
            PeriodAnalyser& a = whole.dsp.correlated.analyser;
            PeriodAnalyser& b = single.dsp.correlated.analyser;
            const std::vector<float> left = noise(64 * 40, 51), right = noise(64 * 40, 52);
            for (int block = 0; block < 40; ++block) {
                a.analyseRun(left.data() + 64 * block, right.data() + 64 * block, 64);
                a.takeDelayedPowers();
                for (int i = 64 * block; i < 64 * (block + 1); ++i)
                    b.analyse(left[static_cast<size_t>(i)], right[static_cast<size_t>(i)]);
            }
            EXPECT_EQ(a.power, b.power);
            for (int j = 0; j < PeriodAnalyser::lagCount; ++j) {
                EXPECT_EQ(a.delayedPower[j], b.delayedPower[j]) << j;
                EXPECT_EQ(a.crossProduct[j], b.crossProduct[j]) << j;
            }
        }
    });
}

// Runs of any length, the ones a jump cuts a block into: the analysis takes frames four at a
// time where no lag's frames wrap, and the rest one by one.
TEST(PitchShiftDsp, AnalysisRunsOfAnyLengthMatchFrameByFrame)
{
    inEachBuild([&] {
        for (int length : {1, 2, 3, 5, 6, 7, 9, 13, 63}) {
            SCOPED_TRACE(testing::Message() << "runs of " << length);
            Rig runs(48000.0f), single(48000.0f);
            PeriodAnalyser& a = runs.dsp.correlated.analyser;
            PeriodAnalyser& b = single.dsp.correlated.analyser;
            // Past the ring's end, so that lags' frames wrap inside runs.
            const size_t frames = a.ring.capacity + 700;
            const std::vector<float> left = noise(frames, 61), right = noise(frames, 62);
            for (size_t at = 0; at < frames; at += static_cast<size_t>(length)) {
                const int n = static_cast<int>(std::min(frames - at, static_cast<size_t>(length)));
                a.analyseRun(left.data() + at, right.data() + at, n);
            }
            a.takeDelayedPowers();
            for (size_t i = 0; i < frames; ++i)
                b.analyse(left[i], right[i]);
            EXPECT_EQ(a.power, b.power);
            for (int j = 0; j < PeriodAnalyser::lagCount; ++j) {
                EXPECT_EQ(a.delayedPower[j], b.delayedPower[j]) << j;
                EXPECT_EQ(a.crossProduct[j], b.crossProduct[j]) << j;
            }
        }
    });
}

// The delayed powers are the input power as it stood a lag ago. After a Grain Size change
// they follow the new lags at once, where the running sums of the plain form still carry the
// old lags' share; once that has decayed (about 170 frames a factor e at 48 kHz) the two agree
// to float rounding.
TEST(PitchShiftDsp, DelayedPowersFollowALagChangeAsTheRunningSumsSettle)
{
    inEachBuild([&] {
        Rig rig(48000.0f);
        test::LiteralCorrelated literal(48000.0f);
        // A level that steps every 500 frames, so that powers at different lags differ.
        std::vector<float> left = noise(64 * 400, 41), right = noise(64 * 400, 42);
        for (size_t i = 0; i < left.size(); ++i) {
            const float level = 0.2f + 0.15f * static_cast<float>((i / 500) % 5);
            left[i] *= level;
            right[i] *= level;
        }
        const PeriodAnalyser& a = rig.dsp.correlated.analyser;
        for (int block = 0; block < 400; ++block) {
            const float grain = block < 200 ? 0.08f : 0.05f;
            float out[2][64], plain[2][64];
            const float* l = left.data() + 64 * block;
            const float* r = right.data() + 64 * block;
            rig.dsp.correlated.process(l, r, out[0], out[1], 64, 0.0f, grain);
            literal.block(l, r, plain[0], plain[1], 64, 0.0f, grain);
            if (block != 199 && block != 399)
                continue;
            SCOPED_TRACE(testing::Message() << "grain " << grain);
            ASSERT_EQ(a.lag[0], literal.lag[0]);
            for (int j = 0; j < PeriodAnalyser::lagCount; ++j) {
                EXPECT_NEAR(a.delayedPower[j], literal.a[j], 1e-5f * literal.a[j]) << j;
                EXPECT_EQ(a.crossProduct[j], literal.b[j]) << j;
            }
        }
    });
}
TEST(PitchShiftDsp, AntiAliasCutoffFollowsTheShift)
{
    const struct
    {
        float semitones;
        double hz;
    } cases[] = {{24.0f, 5000.0}, {12.0f, 10000.0}, {0.0f, 20000.0}, {-5.0f, 20000.0}, {-24.0f, 20000.0}};
    for (const auto& c : cases)
        EXPECT_NEAR(GrainShifter::cutoff(c.semitones), c.hz, 1e-3 * c.hz) << c.semitones;
    // Pitch and jitter add up.
    EXPECT_NEAR(GrainShifter::cutoff(23.0f + 1.0f), 5000.0, 0.01);
}

TEST(PitchShiftDsp, ANegativeDelayBouncesOffTheWritePosition)
{
    const struct
    {
        float delay, rate;
        float delayAfter, rateAfter;
    } cases[] = {{0.5f, -1.5f, 0.0f, 3.5f}, {3.0f, -1.0f, 2.0f, -1.0f}, {0.25f, -0.25f, 0.0f, -0.25f},
                 {0.0f, -0.5f, 0.0f, 2.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.delay << ", " << c.rate);
        Rig rig(48000.0f);
        GrainShifter& g = rig.dsp.grains;
        g.startVoices = false;
        g.lastVoice = 0;
        g.phase = 0.0f;
        g.delay[3] = c.delay;
        g.rate[3] = c.rate;
        float in[1] = {0.0f}, out[2][1];
        g.process(in, in, out[0], out[1], 1, 0.0f, 0.0f, 0.02f, 0.01f, 0.08f);
        EXPECT_EQ(g.delay[3], c.delayAfter);
        EXPECT_EQ(g.rate[3], c.rateAfter);
    }
}

TEST(PitchShiftDsp, TailCoversTheFarthestGrain)
{
    const struct
    {
        Settings s;
        int tail;
    } cases[] = {
        {{}, 3562},
        {{24.0f, 0.0f, 0.2f}, static_cast<int>(9600.0f * 3.0f + 1440.0f) + 70},
        {{24.0f, 0.0f, 0.2f, 1.0f, C::correlated}, static_cast<int>(9600.0f * 3.0f + 1440.0f) + 70},
        {{-12.0f, 1.0f, 0.2f}, 3562},
    };
    for (const auto& c : cases) {
        Rig rig(48000.0f);
        apply(rig.model, c.s);
        EXPECT_NEAR(rig.dsp.getTailLength(2.0), c.tail, 1) << c.s.pitch;
    }
}

struct Golden
{
    Settings s;
    float values[8];
};

std::vector<float> goldenRun(const Settings& s, Rig& rig)
{
    apply(rig.model, s);
    std::vector<float> in = sine(9600, 330.0, 48000.0);
    const std::vector<float> n = noise(9600, 11, 0.1f);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] += n[i];
    return rig.run(in);
}

// The same input gives the same bits after every prepare and reset. (A fresh processor's
// first run differs where the Grain Size is not the default: its correlated window starts from
// the default's lags and moves at the first block, as the lag table follows the setting.)
TEST(PitchShiftDsp, OutputIsDeterministic)
{
    const Settings settings[] = {{7.0f, 0.5f, 0.08f, 1.0f, C::grains}, {7.0f, 0.5f, 0.08f, 1.0f, C::correlated},
                                 {-5.0f, 0.0f, 0.03f, 0.7f, C::correlated, C::high}};
    for (const Settings& s : settings) {
        SCOPED_TRACE(testing::Message() << "algorithm " << s.algorithm << ", pitch " << s.pitch);
        Rig rig(48000.0f);
        goldenRun(s, rig);
        rig.dsp.reset();
        const std::vector<float> first = goldenRun(s, rig);
        rig.dsp.reset();
        EXPECT_TRUE(sameBits(goldenRun(s, rig), first));
        rig.dsp.prepare(48000.0f);
        EXPECT_TRUE(sameBits(goldenRun(s, rig), first));
        rig.dsp.prepare(44100.0f);
        rig.run(noise(5000, 2));
        rig.dsp.prepare(48000.0f);
        EXPECT_TRUE(sameBits(goldenRun(s, rig), first));
    }
}

TEST(PitchShiftDsp, GoldenOutputs)
{
    const Golden cases[] = {
#include "PitchShiftGolden.inc"
    };
    for (const Golden& g : cases) {
        SCOPED_TRACE(testing::Message() << "algorithm " << g.s.algorithm << ", pitch " << g.s.pitch);
        Rig rig(48000.0f);
        const std::vector<float> out = goldenRun(g.s, rig);
        std::ostringstream got;
        got << std::hexfloat;
        for (size_t i = 0; i < 8; ++i)
            got << out[9000 + 50 * i] << "f, ";
        SCOPED_TRACE(got.str());
        for (size_t i = 0; i < 8; ++i) {
            const float got = out[9000 + 50 * i];
            // The sinc weights are a fast form of the kernel; the grains' arithmetic is exact.
            if (g.s.algorithm == C::grains)
                EXPECT_EQ(got, g.values[i]) << i;
            else
                EXPECT_NEAR(got, g.values[i], 1e-6f) << i;
        }
    }
}

// Asleep, the rings take silence. Put to sleep with short reach and woken with 0.2 s grains
// at +24 (which start about 0.6 s back), the engines would otherwise replay the audio from
// before the silence.
TEST(PitchShiftDsp, NoAudioFromBeforeTheSleepAfterTheWake)
{
    for (int32_t algorithm : {C::grains, C::correlated}) {
        SCOPED_TRACE(testing::Message() << "algorithm " << algorithm);
        Rig rig(48000.0f);
        Settings s;
        s.algorithm = algorithm;
        apply(rig.model, s);
        rig.run(noise(48000, 4, 0.9f)); // the marker
        const int tail = rig.dsp.getTailLength(2.0);
        rig.run(std::vector<float>(static_cast<size_t>(tail) + 64, 0.0f));
        for (int i = 0; i < 48000 / 64; ++i)
            rig.silence(64);
        s.pitch = 24.0f;
        s.grainSize = 0.2f;
        apply(rig.model, s); // changed while asleep
        rig.dsp.onWake();
        const std::vector<float> out = rig.run(std::vector<float>(48000, 0.0f));
        float peak = 0.0f;
        for (float x : out)
            peak = std::max(peak, std::fabs(x));
        EXPECT_LT(peak, 1e-6f);
    }
}

// A NaN burst gives what zeros there would, but for the dry share, which carries it delayed.
TEST(PitchShiftDsp, NonFiniteInputActsAsZeroInTheEngines)
{
    for (int32_t algorithm : {C::grains, C::correlated}) {
        SCOPED_TRACE(testing::Message() << "algorithm " << algorithm);
        Settings s;
        s.pitch = 7.0f;
        s.jitter = 0.5f;
        s.mix = 0.5f;
        s.algorithm = algorithm;
        std::vector<float> zeros = noise(12000, 8);
        std::vector<float> nans = zeros;
        for (size_t i = 3000; i < 3100; ++i) {
            zeros[i] = 0.0f;
            nans[i] = i % 3 == 0 ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
        }
        Rig a(48000.0f), b(48000.0f);
        apply(a.model, s);
        apply(b.model, s);
        const std::vector<float> clean = a.run(zeros);
        const std::vector<float> dirty = b.run(nans);
        const size_t latency = 960;
        for (size_t i = 0; i < clean.size(); ++i) {
            const bool dryBurst = i >= 3000 + latency && i < 3100 + latency;
            if (dryBurst) {
                if (!(!std::isfinite(dirty[i]))) {
                    ADD_FAILURE() << "frame " << i << " should carry the burst";
                    break;
                }
            } else if (std::memcmp(&clean[i], &dirty[i], sizeof(float)) != 0) {
                ADD_FAILURE() << "frame " << i << ": " << dirty[i] << " instead of " << clean[i];
                break;
            }
        }
    }
}

int failAfter = -1;
float* countingAllocator(std::size_t count)
{
    if (failAfter == 0)
        return nullptr;
    if (failAfter > 0)
        --failAfter;
    return allocateZeroedSamples(count);
}

// Every new buffer is had before any old one goes; failing, the processor holds none and is
// silent, and a later prepare that succeeds brings it back.
TEST(PitchShiftDsp, BuffersThatCannotBeHadLeaveSilence)
{
    for (int fail : {0, 1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "allocation " << fail << " fails");
        PitchShiftDspModel model(HostContext{1, 1, 0});
        PitchShiftDsp dsp(&model, HostContext{1, 1, 0}, 0, countingAllocator);
        failAfter = -1;
        dsp.prepare(44100.0f);
        ASSERT_TRUE(dsp.hasBuffers());
        failAfter = fail;
        dsp.prepare(192000.0f);
        failAfter = -1;
        EXPECT_FALSE(dsp.hasBuffers());
        EXPECT_EQ(dsp.dryLines[0].capacity, 0u);
        EXPECT_EQ(dsp.correlated.analyser.ring.capacity, 0u);
        EXPECT_EQ(dsp.getLatency(), 0);
        std::vector<float> l = noise(64, 1), r = noise(64, 2);
        ProcessContext ctx;
        ctx.main = StereoBuffer(l.data(), r.data());
        ctx.frames = 64;
        dsp.process(ctx);
        dsp.processSilence(ctx);
        EXPECT_TRUE(std::all_of(l.begin(), l.end(), [](float x) { return x == 0.0f; }));
        EXPECT_TRUE(std::all_of(r.begin(), r.end(), [](float x) { return x == 0.0f; }));
        dsp.prepare(48000.0f);
        EXPECT_TRUE(dsp.hasBuffers());
        EXPECT_EQ(dsp.getLatency(), 960);
    }
}

TEST(PitchShiftDsp, ProcessingAllocatesNothing)
{
    for (int32_t algorithm : {C::grains, C::correlated}) {
        Rig rig(48000.0f);
        Settings s;
        s.algorithm = algorithm;
        s.pitch = 9.0f;
        apply(rig.model, s);
        std::vector<float> left = noise(64, 1), right = noise(64, 2);
        ProcessContext ctx;
        ctx.main = StereoBuffer(left.data(), right.data());
        ctx.frames = 64;
        for (int i = 0; i < 100; ++i)
            rig.dsp.process(ctx);
        test::AllocationCounter counter;
        for (int i = 0; i < 100; ++i)
            rig.dsp.process(ctx);
        s.latency = C::high;
        s.grainSize = 0.03f;
        s.pitch = -20.0f;
        apply(rig.model, s);
        for (int i = 0; i < 100; ++i)
            rig.dsp.process(ctx);
        rig.dsp.processSilence(ctx);
        rig.dsp.clearState();
        EXPECT_EQ(counter.allocations(), 0u) << algorithm;
    }
}

} // namespace
} // namespace corvid::pitchshift
