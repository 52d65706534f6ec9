// The frequency shifter's processor: where sines land and what the quadrature leaves of their
// images, the high-pass in front of downward shifts, a clear path at no shift, equal channels,
// latency and tail, the glide of a changed shift, a new rate, a sleep and non-finite input.
#include "products/frequencyshifter/FrequencyShifterDsp.h"
#include "engine/core/dsp/CpuDispatch.h"
#include "products/frequencyshifter/FrequencyShifterKernels.h"
#include "products/frequencyshifter/FrequencyShifterModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace corvid::frequencyshifter {
namespace {

struct Stereo
{
    std::vector<float> left;
    std::vector<float> right;
};

std::vector<float> noise(size_t frames, uint32_t seed, float amplitude = 0.5f)
{
    std::vector<float> v(frames);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

std::vector<float> sine(double frequency, double rate, size_t frames, double amplitude = 0.5)
{
    std::vector<float> v(frames);
    for (size_t i = 0; i < frames; ++i)
        v[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    return v;
}

// The amplitude of the component at `frequency` over the last `window` samples; the window
// holds whole cycles of every frequency asked for.
double amplitudeAt(const std::vector<float>& v, double frequency, double rate, size_t window)
{
    std::complex<double> sum = 0.0;
    const size_t from = v.size() - window;
    for (size_t i = from; i < v.size(); ++i)
        sum += static_cast<double>(v[i]) *
               std::polar(1.0, -2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate);
    return 2.0 * std::abs(sum) / static_cast<double>(window);
}

double rms(const std::vector<float>& v, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < v.size(); ++i)
        sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(v.size() - from));
}

double db(double ratio) { return 20.0 * std::log10(ratio); }

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

struct Rig
{
    explicit Rig(float rate = 48000.0f, float shift = 0.0f)
        : model(HostContext{1, 1, 0}), dsp(&model, HostContext{1, 1, 0}, 0)
    {
        dsp.prepare(rate);
        set(shift);
    }

    // Through the mapper, as the synchroniser hands values over (the raw value may move by a rounding).
    void set(float shift) { model.setParameterValue(FrequencyShifterIndex::shift, toRawData(shift)); }
    // Exactly this raw value.
    void setRaw(float shift) { model.shift.raw = toRawData(shift); }
    float shift() const { return fromRawData<float>(model.shift.raw); }
    double advance() const { return static_cast<double>(shift() / dsp.sampleRate); }

    Stereo process(Stereo io, int n = 64, bool nonFinite = false)
    {
        for (size_t done = 0; done < io.left.size(); done += static_cast<size_t>(n)) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(io.left.data() + done, io.right.data() + done);
            ctx.main.nonFinite = nonFinite;
            ctx.frames = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(n), io.left.size() - done));
            dsp.process(ctx);
        }
        return io;
    }
    std::vector<float> processMono(const std::vector<float>& in, int n = 64) { return process({in, in}, n).left; }

    FrequencyShifterDspModel model;
    FrequencyShifterDsp dsp;
};

constexpr double fs = 48000.0;
constexpr size_t settle = 9600;
constexpr size_t window = 4800; // whole cycles of every multiple of 10 Hz

TEST(FrequencyShifterDsp, SinesMoveByTheShiftWithTheirImagesSuppressed)
{
    const struct
    {
        float shift;
        double input;
        double lands;
        double image;
    } cases[] = {
        {-1000.0f, 3000.0, 2000.0, 4000.0},
        {500.0f, 1000.0, 1500.0, 500.0},
        {-2500.0f, 9000.0, 6500.0, 11500.0},
        {4000.0f, 200.0, 4200.0, 3800.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shift << " Hz on " << c.input << " Hz");
        Rig rig(48000.0f, c.shift);
        const std::vector<float> out = rig.processMono(sine(c.input, fs, settle + window));
        const double wanted = amplitudeAt(out, c.lands, fs, window);
        EXPECT_NEAR(db(wanted / 0.5), 0.0, 0.5);
        EXPECT_LT(db(amplitudeAt(out, c.image, fs, window) / wanted), -40.0);
        EXPECT_LT(db(amplitudeAt(out, c.input, fs, window) / wanted), -40.0) << "no carrier of the input left";
    }
}

// A downward shift first removes what it would fold through 0 Hz: 95 % of the shift and below.
TEST(FrequencyShifterDsp, DownwardShiftsRemoveWhatWouldFoldThroughZero)
{
    const struct
    {
        float shift;
        double input;
    } cases[] = {{-1000.0f, 500.0}, {-1000.0f, 900.0}, {-4000.0f, 2000.0}, {-100.0f, 20.0}};
    for (const auto& c : cases) {
        Rig rig(48000.0f, c.shift);
        const std::vector<float> in = sine(c.input, fs, settle + window);
        const std::vector<float> out = rig.processMono(in);
        EXPECT_LT(db(rms(out, settle) / rms(in, settle)), -55.0) << c.shift << " Hz on " << c.input << " Hz";
    }
    EXPECT_EQ(FrequencyShifterDsp::highPassCutoff(-1000.0f), 950.0f);
    EXPECT_EQ(FrequencyShifterDsp::highPassCutoff(-10.0f), 20.0f);
    EXPECT_EQ(FrequencyShifterDsp::highPassCutoff(3000.0f), 20.0f);
}

// The host check's case: its 1 kHz tone at Shift −900 Hz lies just above the 855 Hz cut-off,
// where the high-pass takes 3.58 dB, and comes out at 100 Hz.
TEST(FrequencyShifterDsp, TheHostChecksToneAtShiftMinus900)
{
    const double amplitude = 0.251189; // −12 dBFS
    Rig rig(48000.0f, -900.0f);
    const std::vector<float> out = rig.processMono(sine(1000.0, fs, settle + window, amplitude));
    EXPECT_NEAR(db(amplitudeAt(out, 100.0, fs, window) / amplitude), -3.58, 0.1);
    double peak = 0.0;
    for (size_t i = settle; i < out.size(); ++i)
        peak = std::max(peak, static_cast<double>(std::fabs(out[i])));
    EXPECT_NEAR(db(peak / amplitude), -3.58, 0.2) << "the meter reads the peak";
}

// Without a shift the oscillator stays at phase 0: the output is an all-pass of the input.
TEST(FrequencyShifterDsp, NoShiftAfterAClearKeepsTheMagnitudeFrom40HzUp)
{
    for (double f : {40.0, 60.0, 100.0, 1000.0, 5000.0, 15000.0, 21000.0}) {
        Rig rig;
        const std::vector<float> out = rig.processMono(sine(f, fs, settle + window));
        EXPECT_NEAR(db(amplitudeAt(out, f, fs, window) / 0.5), 0.0, 0.1) << f;
    }
}

TEST(FrequencyShifterDsp, EqualChannelsStayEqual)
{
    const std::vector<float> in = noise(8192, 3);
    for (float shift : {-3000.0f, 0.0f, 700.0f}) {
        Rig rig(44100.0f, shift);
        Stereo io{in, in};
        for (int block = 0; block < 16; ++block) {
            rig.set(shift + 37.0f * static_cast<float>(block));
            Stereo part{std::vector<float>(in.begin() + block * 512, in.begin() + (block + 1) * 512),
                        std::vector<float>(in.begin() + block * 512, in.begin() + (block + 1) * 512)};
            part = rig.process(part, 48);
            EXPECT_TRUE(sameBits(part.left, part.right)) << shift << ", block " << block;
        }
    }
}

TEST(FrequencyShifterDsp, NoLatencyAndATailOf64AtEveryRate)
{
    for (float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
        Rig rig(rate, -2000.0f);
        rig.processMono(noise(256, 4));
        EXPECT_EQ(rig.dsp.getLatency(), 0) << rate;
        EXPECT_EQ(rig.dsp.getTailLength(2.0), 64) << rate;
    }
}

bool sameCoefficients(const SvfCoefficients& a, const SvfCoefficients& b)
{
    return a.g == b.g && a.R == b.R && a.cHP == b.cHP && a.cBP == b.cBP && a.cLP == b.cLP;
}

// A changed shift glides: the advance reaches its new value at the block's last frame, and the
// high-pass, designed for the new value at the block's start, glides over the same block.
TEST(FrequencyShifterDsp, AChangedShiftGlidesOverTheNextBlock)
{
    const float rate = 48000.0f;
    for (int n : {1, 17, 64}) {
        SCOPED_TRACE(n);
        Rig rig(rate, -500.0f);
        rig.processMono(noise(256, 5));
        const double before = rig.advance();
        rig.set(-2000.0f);
        const double after = rig.advance();
        rig.processMono(noise(static_cast<size_t>(n), 6), n);
        const LinearRamp<double>& advance = rig.dsp.increment;
        // 1/n is a float: n of them land within its rounding of the target.
        const double rounding = 1e-7 * std::fabs(after - before);
        EXPECT_NEAR(advance.at(n - 1), after, rounding);
        EXPECT_NEAR(advance.current, after, rounding);
        if (n > 1) {
            EXPECT_GT(advance.at(0), after);
            EXPECT_LT(advance.at(0), before);
            EXPECT_NEAR(advance.at(0), before + (after - before) / n, 1e-9);
        }
        const float cutoff = FrequencyShifterDsp::highPassCutoff(rig.shift());
        EXPECT_NEAR(cutoff, 1900.0f, 0.01f);
        EXPECT_EQ(rig.dsp.designCutoff, cutoff);
        BiquadCoefficients expected[FrequencyShifterDsp::highPassSections];
        designInverseChebyshevHighPass(FrequencyShifterDsp::highPassSections, expected, rate, cutoff, 55.0f);
        for (int k = 0; k < FrequencyShifterDsp::highPassSections; ++k) {
            const CoefficientRamp& ramp = rig.dsp.highPass[k].ramp;
            EXPECT_TRUE(sameCoefficients(ramp.current, svfFromBiquad(expected[k]))) << k;
            EXPECT_NE(ramp.increment.g, 0.0) << "glided, not jumped: " << k;
        }
        // The next block holds.
        rig.processMono(noise(static_cast<size_t>(n), 7), n);
        EXPECT_EQ(rig.dsp.increment.at(0), after);
        EXPECT_EQ(rig.dsp.highPass[0].ramp.increment.g, 0.0);
    }
}

// The advance is a float quotient widened, so only changes near 0 Hz fall below 1e-15 cycles a
// sample: 1e-11 Hz is 2.1e-16 at 48 kHz and jumps, 1e-9 Hz is 2.1e-14 and glides.
TEST(FrequencyShifterDsp, AChangeBelowTheToleranceJumps)
{
    const struct
    {
        float to;
        bool glides;
    } cases[] = {{1e-11f, false}, {-1e-11f, false}, {1e-9f, true}, {-1e-9f, true}};
    for (const auto& c : cases) {
        Rig rig(48000.0f, 0.0f);
        rig.processMono(noise(128, 8));
        rig.setRaw(c.to);
        rig.processMono(noise(32, 9), 32);
        EXPECT_EQ(rig.dsp.increment.step != 0.0, c.glides) << c.to;
        EXPECT_EQ(rig.dsp.increment.current, static_cast<double>(c.to / 48000.0f)) << c.to;
    }
}

TEST(FrequencyShifterDsp, ANewRateDesignsAgainAndClears)
{
    const std::vector<float> in = noise(2048, 10);
    Rig moved(48000.0f, -1500.0f);
    moved.processMono(in);
    moved.dsp.prepare(96000.0f);
    EXPECT_EQ(moved.dsp.phase, 0.0);
    EXPECT_EQ(moved.dsp.designRate, -1.0f);
    Rig fresh(96000.0f, -1500.0f);
    const std::vector<float> a = moved.processMono(in), b = fresh.processMono(in);
    EXPECT_TRUE(sameBits(a, b));
    EXPECT_EQ(moved.dsp.designRate, 96000.0f);
}

// Asleep nothing runs; on waking the shift is taken at once from the kept phase, and the
// high-pass is designed again and glides there from the old coefficients.
TEST(FrequencyShifterDsp, WakingResumesFromTheKeptPhase)
{
    const float rate = 44100.0f;
    Rig rig(rate, -300.0f);
    rig.processMono(noise(1000, 11), 40);
    const double phase = rig.dsp.phase;
    const SvfCoefficients old = rig.dsp.highPass[2].ramp.current;
    EXPECT_NE(phase, 0.0);
    rig.dsp.onWake();
    rig.setRaw(-900.0f);
    const int n = 32;
    rig.processMono(noise(static_cast<size_t>(n), 12), n);
    const double advance = rig.advance();
    EXPECT_EQ(rig.dsp.increment.step, 0.0);
    EXPECT_EQ(rig.dsp.increment.current, advance);
    EXPECT_NEAR(rig.dsp.phase, phase - std::floor(phase) + n * advance, 1e-12);
    EXPECT_EQ(rig.dsp.designCutoff, FrequencyShifterDsp::highPassCutoff(-900.0f));
    const CoefficientRamp& ramp = rig.dsp.highPass[2].ramp;
    EXPECT_FALSE(sameCoefficients(old, ramp.current));
    EXPECT_NE(ramp.increment.g, 0.0);
}

TEST(FrequencyShifterDsp, NonFiniteSamplesEnterAsZero)
{
    const float inf = std::numeric_limits<float>::infinity();
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), inf, -inf}) {
        Rig a(48000.0f, -700.0f), b(48000.0f, -700.0f);
        Stereo in{noise(2048, 13), noise(2048, 14)};
        Stereo zeroed = in;
        in.left[100] = bad;
        in.right[1000] = bad;
        zeroed.left[100] = 0.0f;
        zeroed.right[1000] = 0.0f;
        const Stereo x = a.process(in, 64, true), y = b.process(zeroed, 64, true);
        EXPECT_TRUE(sameBits(x.left, y.left) && sameBits(x.right, y.right)) << bad;
    }
}

// The oscillator's cosine and sine are exact to a few units in the last place,
// across quarter-cycle boundaries, for negative phases and for the phases a block reaches.
TEST(FrequencyShifterDsp, TheOscillatorsCosineAndSine)
{
    std::vector<double> phases = {0.0,   0.125,      0.25,   0.375, 0.5,  0.625, 0.75, 0.875, 1.0,
                                  -0.125, -0.3,      1e-300, 0.999999999, 14.56, -14.56, 0.1 + 0.2};
    for (int i = 0; i < 200; ++i)
        phases.push_back(-15.0 + 30.0 * i / 199.0 + 1e-3 * i);
    std::vector<double> c(phases.size()), s(phases.size());
    cosSinOfCycles(phases.data(), c.data(), s.data(), static_cast<int>(phases.size()));
    // The reference in long double: a double angle of a large phase is itself rounded.
    for (size_t i = 0; i < phases.size(); ++i) {
        const long double angle = 2.0L * std::numbers::pi_v<long double> * phases[i];
        EXPECT_NEAR(c[i], static_cast<double>(std::cos(angle)), 2e-15) << phases[i];
        EXPECT_NEAR(s[i], static_cast<double>(std::sin(angle)), 2e-15) << phases[i];
    }
}

// The front end's sub-blocks are at most 64 frames; a longer call gives the same as its pieces.
TEST(FrequencyShifterDsp, LongCallsRunInPieces)
{
    const std::vector<float> in = noise(1000, 15);
    Rig a(48000.0f, 321.0f), b(48000.0f, 321.0f);
    EXPECT_TRUE(sameBits(a.processMono(in, 1000), b.processMono(in, 64)));
}

// Switches between the baseline and the fused build; back to the fused one at the end.
struct RestoreFma
{
    ~RestoreFma() { dsp::useFma(true); }
};

// The builds this CPU can run: 0 baseline, 1 fused. Switches to none of them.
std::vector<int> availableBuilds()
{
    std::vector<int> builds = {0};
    if (dsp::cpuHasFma())
        builds.push_back(1);
    return builds;
}

// A run that visits every path of the frame loop: blocks of 1 to 100 frames (fewer frames than
// high-pass sections, a long call in pieces), shifts held, changed, changed below the tolerance
// and swept through 0, a sleep, a new rate and non-finite input; its output folded into a digest.
uint64_t digestOfARun(float rate)
{
    Rig rig(rate, -1200.0f);
    uint64_t digest = 1469598103934665603ull;
    const auto fold = [&](const std::vector<float>& v) {
        for (float x : v) {
            uint32_t bits;
            std::memcpy(&bits, &x, sizeof bits);
            digest = (digest ^ bits) * 1099511628211ull;
        }
    };
    const int sizes[] = {64, 64, 1, 2, 5, 6, 7, 13, 64, 100, 31, 64, 3, 64, 64, 48};
    const float shifts[] = {-1200.0f, -1200.0f, -1200.0f, 300.0f, 300.0f, -4999.0f, 5000.0f, 0.0f,
                            1e-12f,   -20.0f,   -21.0f,   -2500.0f, -2500.0f, 777.0f, 777.0f, -60.0f};
    uint32_t seed = 100;
    for (int round = 0; round < 3; ++round) {
        for (size_t b = 0; b < std::size(sizes); ++b) {
            rig.set(shifts[b] + 13.0f * static_cast<float>(round));
            const size_t n = static_cast<size_t>(sizes[b]);
            Stereo io{noise(n, seed++), noise(n, seed++, 0.9f)};
            const bool bad = b == 9 && round == 1;
            if (bad)
                io.left[n / 2] = std::numeric_limits<float>::quiet_NaN();
            io = rig.process(io, sizes[b], bad);
            fold(io.left);
            fold(io.right);
        }
        if (round == 0)
            rig.dsp.onWake();
    }
    return digest;
}

// Speed work on the frame loop must keep every bit of the output, in both builds.
TEST(FrequencyShifterDsp, TheOutputKeepsItsBits)
{
    RestoreFma restore;
    const struct
    {
        float rate;
        uint64_t digest;
    } cases[] = {{44100.0f, 16517831323422130922ull}, {48000.0f, 9647871297502211831ull}, {96000.0f, 3627026086042102925ull}};
    for (int build : availableBuilds()) {
        dsp::useFma(build == 1);
        for (const auto& c : cases)
            EXPECT_EQ(digestOfARun(c.rate), c.digest) << c.rate << " Hz, build " << build;
    }
}

// The high-pass frame by frame and channel by channel: each section's step, its output rounded
// to a float for the next, its coefficients advanced after both channels.
void cascadeFrameByFrame(HighPassSection* sections, float* left, float* right, int n)
{
    for (int i = 0; i < n; ++i) {
        for (int channel = 0; channel < 2; ++channel) {
            float& sample = channel == 0 ? left[i] : right[i];
            float x = sample;
            for (int k = 0; k < kHighPassSections; ++k) {
                SvfState state{sections[k].state.s1[channel], sections[k].state.s2[channel]};
                x = static_cast<float>(svfStep(sections[k].ramp.current, state, x));
                sections[k].state.s1[channel] = state.s1;
                sections[k].state.s2[channel] = state.s2;
            }
            sample = x;
        }
        for (int k = 0; k < kHighPassSections; ++k)
            sections[k].ramp.advance();
    }
}

bool sameSections(const HighPassSection* a, const HighPassSection* b)
{
    for (int k = 0; k < kHighPassSections; ++k) {
        if (std::memcmp(&a[k].state, &b[k].state, sizeof a[k].state) != 0 ||
            std::memcmp(&a[k].ramp.current, &b[k].ramp.current, sizeof a[k].ramp.current) != 0)
            return false;
    }
    return true;
}

// The staggered cascade gives each frame the bits the frame-by-frame form gives it, in both
// builds: blocks shorter than the cascade, held and gliding coefficients, a first block that
// jumps, and held coefficients with a zero among them (which run as a glide).
TEST(FrequencyShifterDsp, TheHighPassKernelMatchesTheFrameByFrameForm)
{
    RestoreFma restore;
    BiquadCoefficients low[kHighPassSections], high[kHighPassSections];
    designInverseChebyshevHighPass(kHighPassSections, low, 48000.0f, 300.0f, 55.0f);
    designInverseChebyshevHighPass(kHighPassSections, high, 48000.0f, 3000.0f, 55.0f);
    // A held −0 turns into +0 once zero is added, as the glide's frames add it.
    const SvfCoefficients withZero = {0.2, 0.6, 1.0, -0.0, -0.5};
    enum Kind
    {
        held,
        glide,
        jump,
        heldWithZero
    };
    const struct
    {
        Kind kind;
        int frames;
    } cases[] = {{held, 1},  {held, 5},  {held, 6},  {held, 64},  {glide, 1},        {glide, 2},
                 {glide, 7}, {glide, 64}, {jump, 3},  {jump, 64}, {heldWithZero, 4}, {heldWithZero, 64}};
    for (int build : availableBuilds()) {
        dsp::useFma(build == 1);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", " << c.frames << " frames, build " << build);
            HighPassSection sections[kHighPassSections];
            for (int k = 0; k < kHighPassSections; ++k) {
                sections[k].ramp.begin(c.kind == heldWithZero ? withZero : svfFromBiquad(low[k]), 64);
                sections[k].state = {SvfPair{0.01 * (k + 1), -0.02 * k}, SvfPair{0.3 - 0.1 * k, 0.05}};
            }
            // A block of noise first, so that the states are those of a running filter.
            Stereo warm{noise(64, 21), noise(64, 22)};
            cascadeFrameByFrame(sections, warm.left.data(), warm.right.data(), 64);
            for (int k = 0; k < kHighPassSections; ++k) {
                CoefficientRamp& ramp = sections[k].ramp;
                ramp.end();
                ramp.first = c.kind == jump;
                ramp.begin(c.kind == glide || c.kind == jump ? svfFromBiquad(high[k]) : ramp.target, c.frames);
            }
            HighPassSection expected[kHighPassSections];
            std::copy(std::begin(sections), std::end(sections), expected);
            const Stereo in{noise(static_cast<size_t>(c.frames), 23), noise(static_cast<size_t>(c.frames), 24)};
            Stereo want = in, got = in;
            cascadeFrameByFrame(expected, want.left.data(), want.right.data(), c.frames);
            highPassCascade(sections, got.left.data(), got.right.data(), c.frames);
            EXPECT_TRUE(sameBits(want.left, got.left));
            EXPECT_TRUE(sameBits(want.right, got.right));
            EXPECT_TRUE(sameSections(expected, sections)) << "states and coefficients carried on alike";
        }
    }
}

// cos and sin of 2π·phase one phase at a time, as the kernel must match it bit for bit.
void cosSinOneByOne(double phase, double& cosine, double& sine)
{
    constexpr double twoPi = 6.283185307179586;
    constexpr double round = 6755399441055744.0;
    const double q = (4.0 * phase + round) - round;
    const double t = twoPi * (phase - 0.25 * q);
    const double t2 = t * t;
    double s = 1.0 / 1307674368000.0;
    for (double term : {1.0 / 6227020800.0, 1.0 / 39916800.0, 1.0 / 362880.0, 1.0 / 5040.0, 1.0 / 120.0, 1.0 / 6.0})
        s = s * -t2 + term;
    s = t - t * t2 * s;
    double c = 1.0 / 20922789888000.0;
    for (double term : {1.0 / 87178291200.0, 1.0 / 479001600.0, 1.0 / 3628800.0, 1.0 / 40320.0, 1.0 / 720.0, 1.0 / 24.0})
        c = c * -t2 + term;
    c = c * t2 - 0.5;
    c = 1.0 + t2 * c;
    const long k = static_cast<long>(q) & 3;
    const double swap = static_cast<double>(k & 1);
    const double keep = 1.0 - swap;
    cosine = (k == 1 || k == 2 ? -1.0 : 1.0) * (keep * c + swap * s);
    sine = (k >= 2 ? -1.0 : 1.0) * (keep * s + swap * c);
}

// Four phases side by side give the bits of one at a time, in both builds, for every quarter,
// for phases that round to a quarter boundary, and for counts that leave one to three over.
TEST(FrequencyShifterDsp, TheOscillatorKernelMatchesOnePhaseAtATime)
{
    RestoreFma restore;
    std::vector<double> phases = {0.0, -0.0, 0.125, -0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, -0.875, 1e-300};
    for (int i = 0; i < 301; ++i)
        phases.push_back(-20.0 + 40.0 * i / 300.0 + 1e-4 * i);
    for (int build : availableBuilds()) {
        dsp::useFma(build == 1);
        for (int n : {1, 2, 3, 4, 5, 7, static_cast<int>(phases.size())}) {
            std::vector<double> c(static_cast<size_t>(n)), s(static_cast<size_t>(n));
            cosSinOfCycles(phases.data() + phases.size() - static_cast<size_t>(n), c.data(), s.data(), n);
            for (int i = 0; i < n; ++i) {
                const double phase = phases[phases.size() - static_cast<size_t>(n) + static_cast<size_t>(i)];
                double wantCos, wantSin;
                cosSinOneByOne(phase, wantCos, wantSin);
                EXPECT_EQ(std::memcmp(&wantCos, &c[static_cast<size_t>(i)], sizeof wantCos), 0) << phase << ", build " << build;
                EXPECT_EQ(std::memcmp(&wantSin, &s[static_cast<size_t>(i)], sizeof wantSin), 0) << phase << ", build " << build;
            }
        }
    }
}

} // namespace
} // namespace corvid::frequencyshifter
