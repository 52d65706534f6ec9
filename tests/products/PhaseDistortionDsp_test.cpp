// The phase distortion's processor: oversampling factors, the dry path at Mix 0, the level of
// the all-pass path, the constant angles (Bias, Spread), the key input (silent, unfed,
// normalised), the ramps and non-finite samples; its sine and reciprocal root.
#include "engine/core/ProcessContext.h"
#include "engine/core/dsp/CpuDispatch.h"
#include "products/phasedistortion/PhaseDistortionDsp.h"
#include "products/phasedistortion/PhaseDistortionModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace corvid::phasedistortion {
namespace {

namespace I = PhaseDistortionIndex;

struct Stereo
{
    std::vector<float> left;
    std::vector<float> right;
};

// Both channels start at frame 0 of the tone, the right one ahead by rightPhase radians. The angle
// is computed in double, so it stays accurate over long signals, and is rounded to float only at
// the end.
Stereo sine(int frames, float rate, float frequency, float amplitude, float rightPhase = 0.0f)
{
    Stereo s{std::vector<float>(static_cast<size_t>(frames)), std::vector<float>(static_cast<size_t>(frames))};
    for (int i = 0; i < frames; ++i) {
        const double t = 2.0 * std::numbers::pi * frequency * i / rate;
        s.left[static_cast<size_t>(i)] = amplitude * static_cast<float>(std::sin(t));
        s.right[static_cast<size_t>(i)] = amplitude * static_cast<float>(std::sin(t + rightPhase));
    }
    return s;
}

// Holds a model and its processor, prepared for the given rate, so a test only sets raw parameter
// values and calls run. State carries over from one run to the next, which the ramp tests rely on.
struct Rig
{
    explicit Rig(float rate = 48000.0f) : model(HostContext{1, 1, 0}), dsp(&model, HostContext{1, 1, 0}, 0)
    {
        dsp.prepare(rate);
    }

    void set(int32_t index, float raw) { model.setParameterValue(index, toRawData(raw)); }
    // Selecting a bus takes two steps: the choice is stored as pending and then taken over by the
    // update. A bus of -1 means no key input, so the signal controls its own angle.
    void selectKeyBus(int32_t bus)
    {
        model.sidechain.setPending(bus);
        model.updateSidechainSelection();
    }

    // The signal in blocks of `block` frames, with `keys` key pairs (each the given key) fed.
    Stereo run(Stereo s, int block = 64, const Stereo* key = nullptr, int keys = 1)
    {
        // The signal is taken by value and processed in place, so the caller's input stays intact
        // for comparison. The last block may be shorter: 1000 frames in blocks of 37 make 27 full
        // blocks and one of a single frame.
        for (size_t done = 0; done < s.left.size(); done += static_cast<size_t>(block)) {
            const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), s.left.size() - done));
            ProcessContext ctx;
            ctx.main = StereoBuffer(s.left.data() + done, s.right.data() + done);
            ctx.frames = n;
            std::vector<float> keyLeft, keyRight;
            // There is room for two pairs, so keys must not exceed 2. The vectors and the pairs
            // live until the end of the loop body and so outlast the call to process that reads
            // them.
            StereoBuffer pairs[2];
            if (key) {
                // The key is const and the processor gets plain buffers, so it works on a copy of
                // this block's part. The key must be at least as long as the signal.
                keyLeft.assign(key->left.begin() + static_cast<std::ptrdiff_t>(done),
                               key->left.begin() + static_cast<std::ptrdiff_t>(done) + n);
                keyRight.assign(key->right.begin() + static_cast<std::ptrdiff_t>(done),
                                key->right.begin() + static_cast<std::ptrdiff_t>(done) + n);
                for (int k = 0; k < keys; ++k)
                    pairs[k] = StereoBuffer(keyLeft.data(), keyRight.data());
                ctx.sidechain = pairs;
                ctx.sidechainCount = keys;
            }
            dsp.process(ctx);
        }
        return s;
    }

    // The model has to be declared before the processor, which is constructed with a pointer to it
    // and must be destroyed first.
    PhaseDistortionDspModel model;
    PhaseDistortionDsp dsp;
};

// Root mean square from index from to the end, which leaves out the settling time at the start.
// There must be at least one sample after from, as the sum is divided by their number.
double rms(const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(x.size() - from));
}

// Compares over the length of a, so b must not be shorter. Tests pass from to leave out the start,
// where filters are still settling.
float largestDifference(const std::vector<float>& a, const std::vector<float>& b, size_t from = 0)
{
    float d = 0.0f;
    for (size_t i = from; i < a.size(); ++i)
        d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

TEST(PhaseDistortionDsp, OversamplesToAtLeast300kHzWithoutLatency)
{
    // The factor is the smallest whole number that brings the rate to 300 kHz, held to 16. 44100
    // needs 7, as 6 gives only 264600 and 7 gives 308700; 18750 reaches 300000 exactly with 16. At
    // 16000 and 8000 the limit applies, and the raised rate stays at 256000 and 128000.
    const struct
    {
        float rate;
        int32_t factor;
    } cases[] = {{44100, 7}, {48000, 7}, {88200, 4}, {96000, 4}, {176400, 2}, {192000, 2},
                 {300000, 1}, {384000, 1}, {18750, 16}, {16000, 16}, {8000, 16}};
    for (const auto& c : cases) {
        Rig r(c.rate);
        EXPECT_EQ(r.dsp.mainOversampler.getFactor(), c.factor) << c.rate;
        EXPECT_EQ(r.dsp.keyOversampler.getFactor(), c.factor) << c.rate;
        EXPECT_EQ(r.dsp.getLatency(), 0);
        EXPECT_EQ(r.dsp.getTailLength(2.0), 64);
    }
}

TEST(PhaseDistortionDsp, MixZeroGivesTheInputSampleForSample)
{
    Rig r;
    r.set(I::mix, 0.0f);
    // Drive, Bias and Spread are all set, so the wet signal differs clearly from the input and any
    // trace of it would break the exact comparison.
    r.set(I::drive, 0.8f);
    r.set(I::bias, 0.3f);
    r.set(I::spread, 0.1f);
    const Stereo in = sine(1000, 48000.0f, 330.0f, 0.7f, 1.0f);
    const Stereo out = r.run(in, 37);
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);
}

// With no angle the wet signal is the all-pass output: the tone's level is kept.
TEST(PhaseDistortionDsp, WithoutAngleTheLevelIsKept)
{
    for (float rate : {44100.0f, 48000.0f, 16000.0f}) {
        Rig r(rate);
        // Half a second of tone, of which the first tenth of a second is left out below: at 48000
        // that is 24000 frames with 4800 skipped.
        const Stereo in = sine(static_cast<int>(rate / 2), rate, 1000.0f, 0.5f);
        const Stereo out = r.run(in);
        const size_t settled = static_cast<size_t>(rate / 10);
        const double db = 20.0 * std::log10(rms(out.left, settled) / rms(in.left, settled));
        // 0.2 dB allows a ratio of the two levels between about 0.977 and 1.023.
        EXPECT_LT(std::fabs(db), 0.2) << rate;
        // The level alone would also match if the input were passed straight through, so the
        // samples themselves have to differ.
        EXPECT_GT(largestDifference(out.left, in.left, settled), 0.1f) << rate << ": phase-shifted, not the input";
    }
}

// Bias turns both channels: half a cycle inverts the wet signal, whatever the drive.
TEST(PhaseDistortionDsp, HalfACycleOfBiasInvertsTheWetSignal)
{
    for (float drive : {0.0f, 0.3f}) {
        // The two rigs get the same settings except for Bias, so any difference between their
        // outputs comes from the half cycle: sin(x + π) = -sin(x).
        Rig a, b;
        for (Rig* r : {&a, &b}) {
            r->set(I::drive, drive);
            r->set(I::tone, 2000.0f);
        }
        b.set(I::bias, 0.5f);
        const Stereo in = sine(4800, 48000.0f, 440.0f, 0.5f, 0.5f);
        const Stereo x = a.run(in);
        const Stereo y = b.run(in);
        // The tolerance scales with the loudest wet sample, so the check is equally strict at any
        // output level. With a peak of 0.5 it allows a difference of 5e-6.
        float peak = 0.0f;
        for (float v : x.left)
            peak = std::max(peak, std::fabs(v));
        for (size_t i = 0; i < x.left.size(); ++i) {
            ASSERT_NEAR(y.left[i], -x.left[i], 1e-5f * peak) << drive << " at " << i;
            ASSERT_NEAR(y.right[i], -x.right[i], 1e-5f * peak) << drive << " at " << i;
        }
    }
}

// Spread pulls the channels' constant angles apart: at 0.25 the left turns by −π/4 and the
// right by +π/4, as Bias ∓1/8 turns both.
TEST(PhaseDistortionDsp, FullSpreadPutsTheRightAQuarterTurnAhead)
{
    Rig spread, minus, plus;
    spread.set(I::spread, 0.25f);
    minus.set(I::bias, -0.125f);
    plus.set(I::bias, 0.125f);
    // Both channels carry the same tone, so only Spread can make the left and right outputs
    // differ.
    const Stereo in = sine(4800, 48000.0f, 700.0f, 0.5f);
    const Stereo s = spread.run(in);
    const Stereo l = minus.run(in);
    const Stereo r = plus.run(in);
    EXPECT_LT(largestDifference(s.left, l.left), 1e-6f);
    EXPECT_LT(largestDifference(s.right, r.right), 1e-6f);
    // The channels are compared with each other only over the second half, after the start-up of
    // the filters.
    EXPECT_GT(largestDifference(s.left, s.right, 2400), 0.3f);
}

// A chosen key input controls the angle; a silent one, or a bus the host does not feed,
// leaves only the constant angles, with Normalize too (its large gain multiplies 0).
TEST(PhaseDistortionDsp, SilentOrUnfedKeyLeavesOnlyTheConstantAngles)
{
    const Stereo in = sine(4800, 48000.0f, 300.0f, 0.6f, 0.3f);
    const Stereo silent{std::vector<float>(4800, 0.0f), std::vector<float>(4800, 0.0f)};
    const Stereo loud = sine(4800, 48000.0f, 90.0f, 0.9f);
    // Bias and Spread are the same in each run, so the constant angles are alike and the outputs
    // differ only through what controls the moving angle.
    auto run = [&](float drive, float normalize, int32_t bus, const Stereo* key, int keys) {
        Rig r;
        r.set(I::drive, drive);
        r.set(I::normalize, normalize);
        r.set(I::bias, 0.1f);
        r.set(I::spread, 0.05f);
        r.selectKeyBus(bus);
        return r.run(in, 64, key, keys);
    };
    for (float normalize : {0.0f, 1.0f}) {
        SCOPED_TRACE(normalize);
        // Two references: with no Drive only the constant angles are left, and with full Drive and
        // no key bus the input turns its own phase.
        const Stereo still = run(0.0f, normalize, -1, nullptr, 0);
        const Stereo self = run(1.0f, normalize, -1, nullptr, 0);
        EXPECT_GT(largestDifference(self.left, still.left), 0.05f) << "the input turns itself";
        const struct
        {
            const char* what;
            int32_t bus;
            const Stereo* key;
            int keys;
            bool moves;
        } cases[] = {
            {"silent key", 0, &silent, 1, false},
            {"no key pair fed", 0, nullptr, 0, false},
            {"a bus past the fed ones", 1, &loud, 1, false},
            {"a loud key", 0, &loud, 1, true},
            {"a loud second key", 1, &loud, 2, true},
        };
        for (const auto& c : cases) {
            const Stereo out = run(1.0f, normalize, c.bus, c.key, c.keys);
            if (c.moves) {
                // The output must differ from both references: from the first because the angle
                // moves, and from the second because the key moves it and not the input.
                EXPECT_GT(largestDifference(out.left, still.left), 0.05f) << c.what;
                EXPECT_GT(largestDifference(out.left, self.left), 0.05f) << c.what;
            } else {
                // Equality is exact: with nothing on the key, Drive has only zeros to multiply.
                // This also rules out falling back to the first key pair or to the signal itself,
                // either of which would move the angle.
                EXPECT_EQ(out.left, still.left) << c.what;
                EXPECT_EQ(out.right, still.right) << c.what;
            }
        }
    }
}

// A change ramps across the next block and reaches its target on the block's last frame;
// the first block after clearState jumps.
TEST(PhaseDistortionDsp, ChangesRampAcrossTheNextBlockAndJumpAfterAClear)
{
    // 64 frames are the default block size of run, so each run in this test is exactly one block
    // and one ramp.
    const Stereo in = sine(64, 48000.0f, 500.0f, 0.5f, 0.2f);
    Rig r;
    r.set(I::drive, 0.5f);
    r.run(in);
    r.set(I::mix, 0.0f);
    r.set(I::drive, 1.0f);
    const Stereo ramped = r.run(in);
    EXPECT_EQ(ramped.left.back(), in.left.back()) << "Mix reaches 0 on the last frame";
    // One frame before the end, some wet signal must still be mixed in; an immediate jump to the
    // new Mix would make this sample equal too.
    EXPECT_NE(ramped.left[62], in.left[62]);
    EXPECT_FLOAT_EQ(r.dsp.drive.current, 12.566371f) << "and the drive 4π";
    // The ramp starts from where the first run ended. A raw Drive of 0.5 gives a quarter of the
    // full 4π, which is π, so the amount does not grow in proportion to the parameter.
    EXPECT_EQ(r.dsp.drive.start, 12.566371f * 0.25f);

    // The processor first plays a block with Mix at 1, so there is an old value to ramp from. The
    // clear after the change to 0 must discard it, and the output is dry from the first frame on.
    r.dsp.clearState();
    r.set(I::mix, 1.0f);
    r.run(in);
    r.set(I::mix, 0.0f);
    r.dsp.clearState();
    const Stereo jumped = r.run(in);
    EXPECT_EQ(jumped.left, in.left);
    EXPECT_EQ(jumped.right, in.right);
}

// A NaN or infinite sample, on the main or the key input, acts as 0 for every later sample.
TEST(PhaseDistortionDsp, NonFiniteSamplesActAsZeros)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (bool onKey : {false, true}) {
        const Stereo in = sine(2048, 48000.0f, 440.0f, 0.5f, 0.4f);
        const Stereo key = sine(2048, 48000.0f, 120.0f, 0.8f);
        Stereo cleanIn = in, dirtyIn = in, cleanKey = key, dirtyKey = key;
        std::vector<size_t> hits;
        // The hits fall on 100, 401 and so on up to 1906, seven in all. The left channel is hit at
        // i and the right one at i + 1, so the channels are never hit in the same frame.
        for (size_t i = 100; i < 2048; i += 301) {
            // The index is stored first because its count picks the value: the first hit puts
            // +infinity on the left and -infinity on the right, the next ones move on through the
            // three.
            hits.push_back(i);
            (onKey ? cleanKey : cleanIn).left[i] = 0.0f;
            (onKey ? dirtyKey : dirtyIn).left[i] = bad[hits.size() % 3];
            (onKey ? cleanKey : cleanIn).right[i + 1] = 0.0f;
            (onKey ? dirtyKey : dirtyIn).right[i + 1] = bad[(hits.size() + 1) % 3];
        }
        Rig a, b;
        for (Rig* r : {&a, &b}) {
            r->set(I::drive, 0.7f);
            r->set(I::normalize, 0.5f);
            // Mix below 1 keeps a share of the dry input in the output, so both paths are covered.
            r->set(I::mix, 0.8f);
            r->selectKeyBus(onKey ? 0 : -1);
        }
        // Both runs get a key, but it takes effect only when bus 0 is selected; with -1 the bad
        // samples on the main input are tested alone.
        const Stereo clean = a.run(cleanIn, 64, &cleanKey);
        const Stereo dirty = b.run(dirtyIn, 64, &dirtyKey);
        for (size_t i = 0; i < 2048; ++i) {
            // A bad sample on the main input may differ at its own place, as the dry share carries
            // it there. Other samples must match the run with zeros bit for bit, and with the hits
            // on the key no sample is excused.
            const bool hitLeft = !onKey && std::find(hits.begin(), hits.end(), i) != hits.end();
            const bool hitRight = !onKey && i > 0 && std::find(hits.begin(), hits.end(), i - 1) != hits.end();
            if (!hitLeft)
                ASSERT_EQ(dirty.left[i], clean.left[i]) << onKey << " left " << i;
            if (!hitRight)
                ASSERT_EQ(dirty.right[i], clean.right[i]) << onKey << " right " << i;
        }
    }
}

// The control path's float routines: the sine within a few ulp of 1 (plus the angle's own
// rounding), the reciprocal root correctly rounded, the same bits in both builds.
TEST(PhaseDistortionDsp, SineAndReciprocalRootArePrecise)
{
    double worst = 0.0;
    // x covers about ±146 in small steps, and the lanes widen that: the second mirrors it, the
    // third adds a quarter turn to reach the cosine, and the fourth goes to about ±439.
    for (int i = -200000; i <= 200000; ++i) {
        const float x = static_cast<float>(i) * 0.000731f;
        const FloatLanes s = phaseSines(FloatLanes{x, -x, x + 1.5707964f, 3.0f * x});
        const float xs[4] = {x, -x, x + 1.5707964f, 3.0f * x};
        for (int k = 0; k < 4; ++k) {
            // The exact value is taken from the float that went into the lane, so the rounding of
            // the argument does not count as an error of the routine.
            const double exact = std::sin(static_cast<double>(xs[k]));
            worst = std::max(worst, std::fabs(s[k] - exact));
        }
    }
    // 2.5e-7 is about two steps of a float at 1, each about 1.19e-7.
    EXPECT_LT(worst, 2.5e-7);
    // Larger angles, up to the limit of 8192, get a wider tolerance. Beyond the limit the angle is
    // held, so 1e9 gives the sine of 8192.
    for (float x : {1000.0f, -4096.5f, 8191.0f, 8192.0f})
        EXPECT_NEAR(phaseSines(FloatLanes{x, x, x, x})[0], std::sin(static_cast<double>(x)), 1e-6) << x;
    EXPECT_NEAR(phaseSines(FloatLanes{1e9f, 0, 0, 0})[0], std::sin(8192.0), 1e-6) << "held to the largest angle";

    for (float v : {1e-6f, 0.25f, 1.0f, 2.0f, 3.0f, 1234.5f, 1e30f}) {
        const float r = phaseReciprocalRoots(FloatLanes{v, v, v, v})[0];
        // The result must equal the float square root followed by a float division, bit for bit,
        // from very small to very large values.
        EXPECT_EQ(r, 1.0f / std::sqrt(v)) << v;
    }
}

TEST(PhaseDistortionDsp, BothBuildsGiveTheSameBits)
{
    if (!dsp::cpuHasFma())
        GTEST_SKIP() << "no fused multiply-add on this CPU";
    const Stereo in = sine(3000, 44100.0f, 523.0f, 0.6f, 0.9f);
    const Stereo key = sine(3000, 44100.0f, 77.0f, 0.8f);
    Stereo outs[2];
    for (bool fused : {false, true}) {
        // The setting is made outside any processor and before the rig exists, so construction,
        // prepare and both runs all use the same build.
        dsp::useFma(fused);
        Rig r(44100.0f);
        r.set(I::drive, 0.9f);
        r.set(I::normalize, 0.4f);
        r.set(I::spread, 0.2f);
        r.selectKeyBus(0);
        // The first run only fills the filter state. Bias then changes, so the second run, which
        // is the one compared, also covers a ramp.
        r.run(in, 64, &key);
        r.set(I::bias, -0.3f);
        outs[fused] = r.run(in, 64, &key);
    }
    // The setting would outlast this test, so the fused build is switched back on for the tests
    // that follow.
    dsp::useFma(true);
    EXPECT_EQ(outs[0].left, outs[1].left);
    EXPECT_EQ(outs[0].right, outs[1].right);
}

// The per-frame work runs in passes over runs of raised frames; how the host cuts its blocks
// moves where the runs start and end, never the output, with the key input off and on.
TEST(PhaseDistortionDsp, BlockSizesGiveTheSameBits)
{
    const Stereo in = sine(1500, 44100.0f, 523.0f, 0.6f, 0.9f);
    const Stereo key = sine(1500, 44100.0f, 77.0f, 0.8f);
    for (bool keyed : {false, true}) {
        Stereo outs[3];
        // 1500 frames divide evenly by neither 37 nor 512: they leave last blocks of 20 and 476
        // frames. The run with one frame a block is the reference.
        const int blocks[] = {1, 37, 512};
        for (int b = 0; b < 3; ++b) {
            Rig r(44100.0f);
            // Parameters are set once, before the first block. A change in the middle would ramp
            // across one block, so its course would depend on the block size and the outputs could
            // not match.
            r.set(I::drive, 0.9f);
            r.set(I::normalize, 0.4f);
            r.set(I::spread, 0.2f);
            if (keyed)
                r.selectKeyBus(0);
            outs[b] = r.run(in, blocks[b], keyed ? &key : nullptr);
        }
        for (int b = 1; b < 3; ++b) {
            EXPECT_EQ(outs[b].left, outs[0].left) << keyed << " block " << blocks[b];
            EXPECT_EQ(outs[b].right, outs[0].right) << keyed << " block " << blocks[b];
        }
    }
}

} // namespace
} // namespace corvid::phasedistortion
