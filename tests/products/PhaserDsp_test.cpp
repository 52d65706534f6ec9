// The phaser's processor: the dry signal at no mix, latency and tail, cancellation at the
// sections' centre by odd orders, where the sweep puts each channel's sections, the cap near
// the Nyquist frequency, sections dropped and added with the order, the LFO through a sleep
// and non-finite input.
#include "engine/core/dsp/CpuDispatch.h"
#include "products/phaser/PhaserDsp.h"
#include "products/phaser/PhaserModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

namespace corvid::phaser {
namespace {

// Runs the phaser's processor directly, without a plugin instance: Settings go into the model as
// raw data, Rig feeds buffers through block by block, and the tests look at the output or at the
// processor's inner state. That state lasts from one process() call to the next, so settings
// changed midway show the transition. The strictest test compares the output bit for bit with
// SectionBySection, a plain second form of the same algorithm. Its table fills Settings by
// position, so the order of the fields matters.
struct Settings
{
    int32_t order = 3;
    float cutoff = 500.0f;
    float depth = 0.5f;
    float rate = 0.6f;
    float spread = 0.5f;
    float mix = 1.0f;
};

struct Stereo
{
    std::vector<float> left;
    std::vector<float> right;
};

// A linear congruential generator, so a seed gives the same noise on every run. The upper 24 bits
// fit a float exactly; divided by 2^23 they span 0 to just under 2, and after subtracting 1 the
// result lies within ±amplitude.
std::vector<float> noise(size_t frames, uint32_t seed, float amplitude = 0.5f)
{
    std::vector<float> v(frames);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

// The phase is computed afresh from the sample index in double precision, so no error builds up
// over a long signal.
std::vector<float> sine(double frequency, double rate, size_t frames)
{
    std::vector<float> v(frames);
    for (size_t i = 0; i < frames; ++i)
        v[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    return v;
}

// Skips the samples before from, where a filter is still settling. from must be less than the
// size, or the mean would divide by zero.
double rms(const std::vector<float>& v, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < v.size(); ++i)
        sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(v.size() - from));
}

// Stricter than comparing floats: 0.0 and -0.0 differ here, and equal NaN patterns match. The
// sizes are compared first, so memcmp stays within both buffers.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

struct Rig
{
    explicit Rig(float rate = 48000.0f, const Settings& s = {})
        : model(HostContext{1, 1, 0}), dsp(&model, HostContext{1, 1, 0}, 0)
    {
        dsp.prepare(rate);
        set(s);
    }

    // All parameters pass through one raw entry point, so the type handed to toRawData must fit
    // the parameter: the order is an int32_t, the rest are floats.
    void set(const Settings& s)
    {
        model.setParameterValue(PhaserIndex::order, toRawData(s.order));
        model.setParameterValue(PhaserIndex::cutoff, toRawData(s.cutoff));
        model.setParameterValue(PhaserIndex::depth, toRawData(s.depth));
        model.setParameterValue(PhaserIndex::rate, toRawData(s.rate));
        model.setParameterValue(PhaserIndex::spread, toRawData(s.spread));
        model.setParameterValue(PhaserIndex::mix, toRawData(s.mix));
    }

    // Takes its buffers by value and works in place on that copy, so the caller's input stays
    // available for comparison. A last block may be shorter than n.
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

    // The centre frequency a channel's sections ran with at the end of the last block.
    double centre(bool right) const
    {
        // Inverts g = tan(π f / fs), the prewarped coefficient of the section's filter, to get
        // back to hertz.
        const double g = (right ? dsp.rightRamp : dsp.leftRamp).current.g;
        return std::atan(g) * dsp.sampleRate / std::numbers::pi;
    }

    // Must stay declared ahead of dsp: members are built in order of declaration, and the
    // processor is given this model's address.
    PhaserDspModel model;
    PhaserDsp dsp;
};

TEST(PhaserDsp, NoMixReturnsTheInputBitForBit)
{
    for (int32_t order : {1, 4, 7}) {
        Settings s;
        s.order = order;
        s.mix = 0.0f;
        // A fast sweep keeps the sections busy, so the match shows that the blend alone removes
        // them: it adds the wet-dry difference times the mix, which is nothing at 0.
        s.rate = 6.0f;
        Rig rig(48000.0f, s);
        const Stereo in{noise(4096, 1), noise(4096, 2)};
        const Stereo out = rig.process(in);
        EXPECT_TRUE(sameBits(out.left, in.left) && sameBits(out.right, in.right)) << order;
    }
}

TEST(PhaserDsp, NoLatencyAndATailOf64AtEveryRate)
{
    for (float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
        Rig rig(rate);
        EXPECT_EQ(rig.dsp.getLatency(), 0) << rate;
        EXPECT_EQ(rig.dsp.getTailLength(2.0), 64) << rate;
    }
}

// At the sections' centre each shifts by half a cycle: odd orders cancel a steady sine there,
// even ones pass it.
TEST(PhaserDsp, OddOrdersCancelASineAtTheCutoff)
{
    for (int32_t order = 1; order <= 7; ++order) {
        Settings s;
        s.order = order;
        // Without depth the sweep stands still and the sections stay at the cutoff.
        s.depth = 0.0f;
        Rig rig(48000.0f, s);
        // Uses the frequency the processor arrives at after mapping, not the nominal 500, because
        // the cancellation is deepest exactly at the centre.
        const double f = rig.dsp.sectionFrequency(rig.model.cutoff.normalised);
        ASSERT_NEAR(f, 500.0, 0.01);
        const std::vector<float> in = sine(f, 48000.0, 48000);
        const Stereo out = rig.process({in, in});
        // Measures the second half second, after the sections have settled.
        const double ratio = rms(out.left, 24000) / rms(in, 24000);
        const double db = 20.0 * std::log10(ratio);
        // Full mix weighs dry and wet equally. An odd number of half-cycle shifts turns the wet
        // sine over and the sum vanishes; an even number brings it back in phase. The limit of -40
        // dB is a hundredth of the amplitude.
        if (order % 2 == 1)
            EXPECT_LT(db, -40.0) << order;
        else
            EXPECT_NEAR(db, 0.0, 0.1) << order;
        EXPECT_TRUE(sameBits(out.left, out.right)) << "no depth, no spread between the channels";
    }
}

TEST(PhaserDsp, TheSweepPlacesEachChannelsSections)
{
    // The range of 40 Hz to 10 kHz is a factor of 250, and depth 0.5 swings a quarter of it to
    // either side: 500 / 250^0.25 = 125.7 and 500 × 250^0.25 = 1988. Spread 1 puts the right
    // channel half a cycle ahead, at the top while the left is at the bottom.
    const struct
    {
        float spread;
        double left;
        double right;
    } cases[] = {
        {0.5f, 125.7, 500.0}, // the left at the bottom of its sweep, the right a quarter on
        {1.0f, 125.7, 1988.0},
        {0.0f, 125.7, 125.7},
    };
    for (const auto& c : cases) {
        Settings s;
        // So slow that one block moves the phase by less than a ten-thousandth of a cycle; the 1 %
        // tolerance absorbs that.
        s.rate = 0.05f;
        s.spread = c.spread;
        Rig rig(48000.0f, s);
        rig.process({noise(64, 3), noise(64, 4)});
        EXPECT_NEAR(rig.centre(false), c.left, 0.01 * c.left) << c.spread;
        EXPECT_NEAR(rig.centre(true), c.right, 0.01 * c.right) << c.spread;
    }
}

TEST(PhaserDsp, TheSweepStopsBelowNyquistAndStaysStable)
{
    Settings s;
    s.cutoff = 10000.0f;
    s.depth = 1.0f;
    s.rate = 6.0f;
    s.order = 7;
    Rig rig(44100.0f, s);
    // Cutoff at the top of its range plus half the travel is position 1.5, which would map to
    // about 158 kHz. It is held at 0.49 × 44100 = 21609 Hz.
    EXPECT_FLOAT_EQ(rig.dsp.sectionFrequency(1.5f), 21609.0f);
    // Depth 1 sweeps half the travel to either side: a factor of √250 below 10 kHz and below 40 Hz.
    EXPECT_NEAR(rig.dsp.sectionFrequency(0.5f), 632.456, 0.01);
    EXPECT_NEAR(rig.dsp.sectionFrequency(-0.5f), 2.5298, 0.001);
    double highest = 0.0;
    const Stereo in{noise(44100, 5), noise(44100, 6)};
    Stereo io = in;
    // One block per call, because centre() shows just the end of the last one. The second of audio
    // holds six sweeps, and its final block has 4 frames.
    for (size_t done = 0; done < io.left.size(); done += 64) {
        const size_t n = std::min<size_t>(64, io.left.size() - done);
        Stereo block{std::vector<float>(io.left.begin() + static_cast<long>(done), io.left.begin() + static_cast<long>(done + n)),
                     std::vector<float>(io.right.begin() + static_cast<long>(done), io.right.begin() + static_cast<long>(done + n))};
        block = rig.process(block);
        highest = std::max({highest, rig.centre(false), rig.centre(true)});
        // The input peaks at 0.5, so 4 leaves ample room for a stable filter. A NaN fails as well,
        // since it compares false with everything.
        for (size_t i = 0; i < n; ++i)
            ASSERT_TRUE(std::fabs(block.left[i]) < 4.0f && std::fabs(block.right[i]) < 4.0f) << done + i;
    }
    // The sweep has to reach the cap, not merely stay below it.
    EXPECT_NEAR(highest, 21609.0, 1.0);
}

TEST(PhaserDsp, LoweringTheOrderClearsAndRaisingItAddsFreshSections)
{
    Settings s;
    s.order = 7;
    s.rate = 6.0f;
    Rig rig(48000.0f, s);
    rig.process({noise(1024, 7), noise(1024, 8)});
    // Confirms that all sections carry state first; otherwise the zeros checked further down would
    // prove nothing.
    for (const AllpassStage& stage : rig.dsp.stages)
        EXPECT_NE(stage.state.s1[0], 0.0);
    rig.model.setParameterValue(PhaserIndex::order, toRawData(int32_t{3}));
    rig.process({noise(64, 9), noise(64, 10)});
    for (int k = 0; k < PhaserDsp::maxStages; ++k) {
        const AllpassStage& stage = rig.dsp.stages[k];
        SCOPED_TRACE(k);
        // Sections count from 0, so order 3 keeps 0 to 2 running and clears 3 to 6 in both
        // channels.
        EXPECT_EQ(stage.isFresh(), k >= 3);
        if (k >= 3) {
            for (int ch : {0, 1}) {
                EXPECT_EQ(stage.state.s1[ch], 0.0);
                EXPECT_EQ(stage.state.s2[ch], 0.0);
            }
        }
    }
    // Raised again, the added sections join from rest; the running ones glide on.
    rig.model.setParameterValue(PhaserIndex::order, toRawData(int32_t{5}));
    rig.process({noise(64, 11), noise(64, 12)});
    for (int k = 0; k < PhaserDsp::maxStages; ++k) {
        const AllpassStage& stage = rig.dsp.stages[k];
        EXPECT_EQ(stage.isFresh(), k >= 5) << k;
        // Sections 3 and 4 have picked up signal again, while 5 and 6 are still at rest.
        EXPECT_EQ(stage.state.s1[0] != 0.0, k < 5) << k;
    }
    EXPECT_NE(rig.dsp.leftRamp.increment.g, 0.0) << "the sweep moves";
}

// The sections one after another over the whole block, each with a coefficient ramp of its
// own: the form the processor's wavefront must give bit for bit.
struct SectionBySection
{
    explicit SectionBySection(float rate) : fs(rate), cutoffMapper(40.0f, 10000.0f, 0.0f) {}

    // Works in place on one block. The design is made for the phase at the block's end, and the
    // ramps carry the coefficients there over n frames.
    void block(float* l, float* r, int n, const Settings& s)
    {
        const float c = cutoffMapper.toNormalised(s.cutoff);
        // Half the mix, so that a mix of 1 blends dry and wet in equal parts.
        mix.begin(0.5f * s.mix, n);
        // Dropping whole cycles before adding the step keeps the phase small and its precision
        // even. At 6 Hz, 64 frames at 44.1 kHz add about 0.0087.
        phase = s.rate * static_cast<float>(n) / fs + (phase - std::floor(phase));
        // A triangle from 0 at whole cycles to 2 at the half; 0.25 gives 1, the middle of the
        // sweep.
        const auto tri = [](float x) {
            const float a = x - std::floor(x);
            return 4.0f * (a > 0.5f ? 1.0f - a : a);
        };
        const float h = 0.5f * s.depth;
        // Equals h × (tri - 1), so the offset runs from -h to h. The single rounding of fma
        // matters here, as the result must agree to the last bit.
        const float offsets[2] = {std::fma(tri(phase), h, -h), std::fma(tri(std::fma(0.5f, s.spread, phase)), h, -h)};
        SvfCoefficients designs[2];
        for (int ch = 0; ch < 2; ++ch) {
            const float f = std::min(0.49f * fs, cutoffMapper.fromNormalised(offsets[ch] + c));
            designs[ch] = svfFromBiquad(designBiquad(kAllPass, fs, f, 0.7071067690849304, 0.0));
        }
        // The sections run on copies, because the blend at the end still needs the dry samples in
        // l and r.
        std::vector<float> x[2] = {std::vector<float>(l, l + n), std::vector<float>(r, r + n)};
        for (int k = 0; k < PhaserDsp::maxStages; ++k) {
            for (int ch = 0; ch < 2; ++ch) {
                if (k >= s.order) {
                    // Sections beyond the order are reset in every block, so one that is added
                    // later starts from silence and without a glide from old coefficients.
                    states[k][ch] = {};
                    ramps[k][ch].first = true;
                    continue;
                }
                ramps[k][ch].begin(designs[ch], n);
                for (int i = 0; i < n; ++i) {
                    // The sample is filtered before the ramp advances; swapping the two would
                    // shift the coefficients by one frame.
                    x[ch][static_cast<size_t>(i)] =
                        static_cast<float>(svfStep(ramps[k][ch].current, states[k][ch], x[ch][static_cast<size_t>(i)]));
                    ramps[k][ch].advance();
                }
                ramps[k][ch].end();
            }
        }
        for (int i = 0; i < n; ++i) {
            // Taken once per frame and shared by both channels; a call per channel would run the
            // ramp at double speed.
            const float m = mix.next();
            l[i] = std::fma(x[0][static_cast<size_t>(i)] - l[i], m, l[i]);
            r[i] = std::fma(x[1][static_cast<size_t>(i)] - r[i], m, r[i]);
        }
    }

    float fs;
    ExponentialMapper<float> cutoffMapper;
    BlockRamp mix;
    float phase = 0.0f;
    SvfState states[PhaserDsp::maxStages][2];
    CoefficientRamp ramps[PhaserDsp::maxStages][2];
};

TEST(PhaserDsp, SectionsRunAsOneAfterAnotherWouldBitForBit)
{
    // The order goes 7, 3, 5, 1, 6, so sections are both dropped and added while the others run
    // on.
    const Settings changes[] = {{7, 800.0f, 0.9f, 6.0f, 0.3f, 1.0f}, {3, 800.0f, 0.9f, 6.0f, 0.3f, 0.7f},
                                {5, 3000.0f, 0.4f, 2.0f, 1.0f, 0.7f}, {1, 40.0f, 1.0f, 6.0f, 0.0f, 1.0f},
                                {6, 10000.0f, 1.0f, 0.05f, 0.5f, 0.2f}};
    // Both builds of the kernels, with n frames a block.
    for (const auto& [fused, n] : {std::pair{true, 64}, std::pair{true, 17}, std::pair{true, 1}, std::pair{false, 64}}) {
        if (fused && !dsp::cpuHasFma())
            continue;
        dsp::useFma(fused);
        // Each pass starts with a fresh processor and a fresh reference, both at rest and at phase
        // 0.
        Rig rig(44100.0f, changes[0]);
        SectionBySection reference(44100.0f);
        uint32_t seed = 20;
        for (const Settings& s : changes) {
            // Changed without a reset, so the first blocks after it compare the glides from the
            // previous settings too.
            rig.set(s);
            for (int b = 0; b < 40; ++b) {
                Stereo in{noise(static_cast<size_t>(n), ++seed), noise(static_cast<size_t>(n), ++seed)};
                Stereo expected = in;
                reference.block(expected.left.data(), expected.right.data(), n, s);
                const Stereo out = rig.process(in, n);
                ASSERT_TRUE(sameBits(out.left, expected.left) && sameBits(out.right, expected.right))
                    << "order " << s.order << ", block " << b << " of " << n << (fused ? ", fused" : ", baseline");
            }
        }
    }
    // The choice of kernels outlasts this test, so it goes back to what the CPU supports.
    dsp::useFma(dsp::cpuHasFma());
}

TEST(PhaserDsp, SleepKeepsTheLfoInTime)
{
    Settings s;
    s.rate = 5.3f;
    Rig awake(44100.0f, s), asleep(44100.0f, s);
    // 700 blocks at 5.3 Hz are about 5.4 cycles, enough for the phase to wrap several times.
    for (int k = 0; k < 700; ++k) {
        awake.process({std::vector<float>(64, 0.0f), std::vector<float>(64, 0.0f)});
        ProcessContext ctx;
        ctx.frames = 64;
        asleep.dsp.processSilence(ctx);
    }
    // Only the fraction decides where the sweep stands. Exact equality asks that sleeping blocks
    // advance the phase with the same arithmetic as processed ones.
    EXPECT_EQ(awake.dsp.lfoPhase - std::floor(awake.dsp.lfoPhase), asleep.dsp.lfoPhase - std::floor(asleep.dsp.lfoPhase));
}

TEST(PhaserDsp, NonFiniteSamplesEnterAsZero)
{
    const float inf = std::numeric_limits<float>::infinity();
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), inf, -inf}) {
        Settings s;
        s.order = 7;
        Rig a(48000.0f, s), b(48000.0f, s);
        Stereo in{noise(2048, 13), noise(2048, 14)};
        Stereo zeroed = in;
        // One bad sample per channel, in different blocks. The sections feed back, so one let
        // through would live on in their state; comparing the whole output covers that and the dry
        // path.
        in.left[100] = bad;
        in.right[1000] = bad;
        zeroed.left[100] = 0.0f;
        zeroed.right[1000] = 0.0f;
        const Stereo x = a.process(in, 64, true), y = b.process(zeroed, 64, true);
        EXPECT_TRUE(sameBits(x.left, y.left) && sameBits(x.right, y.right)) << bad;
    }
}

} // namespace
} // namespace corvid::phaser
