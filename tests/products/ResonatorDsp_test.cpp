// The resonator's processor: the ring's pulses and harmonics, the all-pass form, mix, the
// loop's feedback and shortest loop, tail and line sizes, the ramps, silence, non-finite
// input and a line that cannot be had.
#include "engine/core/process/DspProcessHandler.h"
#include "products/resonator/ResonatorDsp.h"
#include "products/resonator/ResonatorModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace corvid::resonator {
namespace {

// Runs the real processor on small buffers and compares its output, and its loop line and ramps,
// with values worked out by hand. A Rig owns the model and the processor: set writes raw parameter
// values into the model, prepare gives the processor its line, and the next processed block picks
// the settings up. Helpers then measure pulses, single frequencies or exact bits. Several tests
// process a block before reading a ramp, because a ramp holds its target only after a block has
// run.
struct Settings
{
    // A note number: 69 is 440 Hz, and 12 more doubles the frequency.
    float pitch = 69.0f;
    // Seconds in which the ring halves: the feedback is 0.5^(loop / decay), so a 440 Hz loop of
    // 2.27 ms gives 0.5^0.0733 = 0.95045.
    float decay = 0.031f;
    // 1 is the pure comb, 0 the all-pass form.
    float intensity = 1.0f;
    // Sent as Timbre 1: half the loop length with negated feedback.
    bool odd = false;
    float mix = 1.0f;
};

// Both channels must have the same length, as Rig::process takes its frame count from the left
// one.
struct Stereo
{
    std::vector<float> left;
    std::vector<float> right;
};

// Repeatable noise in [−0.5, 0.5): the same seed gives the same samples, which the tests that
// compare two runs rely on. The seed wraps at 32 bits by unsigned arithmetic.
std::vector<float> noise(size_t frames, uint32_t seed)
{
    std::vector<float> v(frames);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        // The shift leaves 24 bits, which a float holds exactly: 0 becomes −0.5 and 8388608
        // becomes 0.
        x = 0.5f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

// Stricter than ==: it tells +0 from −0, and it lets identical NaNs match.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Counter and switch live outside testLine because the allocator is handed nothing but a size.
// They outlast a test, so whoever uses them sets both first.
int allocations = 0;
bool allocationFails = false;
// Reports failure as null, not by throwing; prepare is what turns that into bad_alloc. A line it
// does give is zeroed.
float* testLine(std::size_t floats)
{
    ++allocations;
    return allocationFails ? nullptr : new (std::nothrow) float[floats]();
}

struct Rig
{
    // A rate of 0 skips prepare and leaves a processor without a line. The settings go in before
    // prepare.
    explicit Rig(const Settings& s = {}, float rate = 44100.0f) : model(HostContext{1, 1, 0}), dsp(&model, {}, 0)
    {
        set(s);
        if (rate > 0.0f)
            dsp.prepare(rate);
    }

    void set(const Settings& s)
    {
        // These calls must come before the direct raw writes at the end, which have the last word
        // on pitch and decay.
        model.setParameterValue(ResonatorIndex::pitch, toRawData(s.pitch));
        model.setParameterValue(ResonatorIndex::decay, toRawData(s.decay));
        model.setParameterValue(ResonatorIndex::intensity, toRawData(s.intensity));
        model.setParameterValue(ResonatorIndex::timbre, toRawData(int32_t{s.odd ? 1 : 0}));
        model.setParameterValue(ResonatorIndex::mix, toRawData(s.mix));
        // The raw values themselves: a value set through its curve may come back a rounding step off.
        model.pitch.raw = toRawData(s.pitch);
        model.decay.raw = toRawData(s.decay);
    }

    // Takes its input by value and works in place on that copy, so the caller keeps the original
    // to compare with. The processor's state carries over from one call to the next.
    Stereo process(Stereo io, int n = 64)
    {
        for (size_t done = 0; done < io.left.size(); done += static_cast<size_t>(n)) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(io.left.data() + done, io.right.data() + done);
            // The last block may be short: 5000 frames in blocks of 37 end with one of 5.
            ctx.frames = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(n), io.left.size() - done));
            dsp.process(ctx);
        }
        return io;
    }
    // Feeds both channels alike and returns the left one; needs at least one frame.
    std::vector<float> impulse(size_t frames)
    {
        std::vector<float> in(frames, 0.0f);
        in[0] = 1.0f;
        return process(Stereo{in, in}).left;
    }
    void silence(int n)
    {
        ProcessContext ctx;
        ctx.frames = n;
        dsp.processSilence(ctx);
    }

    // Declared before dsp, which is given its address: it is built first and destroyed last.
    ResonatorDspModel model;
    ResonatorDsp dsp;
};

// Area and centre of the output between two frames.
struct Pulse
{
    double area = 0.0;
    double centre = 0.0;
};
// A loop that is not a whole number of samples spreads each pulse over several frames. Their sum
// recovers its gain, and their centre of mass its position to a fraction of a frame. The window
// must lie inside v, hold one pulse and not sum to zero; at 25 frames it fits loops of 50.
Pulse pulseAt(const std::vector<float>& v, double at, int half = 12)
{
    Pulse p;
    double moment = 0.0;
    for (int i = static_cast<int>(at) - half; i <= static_cast<int>(at) + half; ++i) {
        p.area += v[static_cast<size_t>(i)];
        moment += i * static_cast<double>(v[static_cast<size_t>(i)]);
    }
    p.centre = moment / p.area;
    return p;
}

// One term of a Fourier transform, not divided by the length, so results compare only between
// outputs of equal length.
double magnitudeAt(const std::vector<float>& v, double hz, double rate)
{
    std::complex<double> sum;
    for (size_t i = 0; i < v.size(); ++i)
        sum += static_cast<double>(v[i]) * std::polar(1.0, -2.0 * M_PI * hz * static_cast<double>(i) / rate);
    return std::abs(sum);
}

TEST(ResonatorDsp, AnImpulseRingsAsPulsesOneLoopApart)
{
    // A loop is 100.23 samples, or 50.11 for odd. Half the loop decays half as far in the
    // exponent, hence the square root.
    const struct
    {
        bool odd;
        double spacing;
        double gain; // feedback per loop pass
        float firstSign;
    } cases[] = {
        {false, 44100.0 / 440.0, 0.95045, -1.0f},        // wet gain −1, positive feedback
        {true, 44100.0 / 880.0, -std::sqrt(0.95045), 1.0f}, // half the loop, negated feedback, wet +1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.odd);
        Settings s;
        s.odd = c.odd;
        Rig rig(s);
        const std::vector<float> out = rig.impulse(2048);
        // The first pulse has been through the loop once without feedback, so its area is the wet
        // gain alone. For odd the areas then run 1, −0.9749, 0.9505 and so on, changing sign each
        // time.
        double expected = c.firstSign;
        for (int k = 1; k <= 6; ++k) {
            const Pulse p = pulseAt(out, k * c.spacing);
            EXPECT_NEAR(p.area, expected, 1e-3) << k;
            EXPECT_NEAR(p.centre, k * c.spacing, 1e-3) << k;
            expected *= c.gain;
        }
    }
}

TEST(ResonatorDsp, OddTimbrePeaksOnOddHarmonicsOnly)
{
    Settings s;
    s.odd = true;
    Rig rig(s);
    // One second of output, so the whole-number frequencies below fit a whole number of cycles.
    const std::vector<float> out = rig.impulse(44100);
    const double at880 = magnitudeAt(out, 880.0, 44100.0);
    for (double hz : {440.0, 1320.0, 2200.0})
        EXPECT_GT(magnitudeAt(out, hz, 44100.0), 20.0 * at880) << hz;

    // The counterpart with the full loop: 880 Hz is now a harmonic and stands out against 660 Hz,
    // halfway between two peaks.
    Rig all;
    const std::vector<float> allOut = all.impulse(44100);
    EXPECT_GT(magnitudeAt(allOut, 880.0, 44100.0), 20.0 * magnitudeAt(allOut, 660.0, 44100.0));
}

TEST(ResonatorDsp, MixZeroPassesTheInputExactly)
{
    for (bool odd : {false, true}) {
        Settings s;
        s.mix = 0.0f;
        s.odd = odd;
        // A value between the two forms keeps both in play, so the exact match must come from the
        // dry and wet gains alone.
        s.intensity = 0.4f;
        Rig rig(s);
        const Stereo in{noise(5000, 3), noise(5000, 4)};
        const Stereo out = rig.process(in, 37);
        EXPECT_EQ(out.left, in.left) << odd;
        EXPECT_EQ(out.right, in.right) << odd;
    }
}

TEST(ResonatorDsp, IntensityZeroWithAWholeSampleLoopKeepsASineLevel)
{
    Settings s;
    s.intensity = 0.0f;
    // 44100 / 441 = 100 samples. With no fraction to interpolate, nothing dulls the high
    // frequencies and the level can be held to 1e-4.
    s.pitch = 69.0f + 12.0f * std::log2(441.0f / 440.0f); // a 100-sample loop at 44.1 kHz
    for (double hz : {200.0, 1000.0, 5000.0}) {
        Rig rig(s);
        std::vector<float> sine(44100);
        for (size_t i = 0; i < sine.size(); ++i)
            sine[i] = static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / 44100.0));
        const std::vector<float> out = rig.process(Stereo{sine, sine}).left;
        float peak = 0.0f;
        // Skips the first half second: about 16 halvings of 0.031 s bring the start-up ring down
        // to some 1.5e-5, below the tolerance.
        for (size_t i = 22050; i < out.size(); ++i)
            peak = std::max(peak, std::fabs(out[i]));
        EXPECT_NEAR(peak, 1.0f, 1e-4) << hz;
    }
}

// The host check's tone (1 kHz at 48 kHz) at the default pitch: the all-pass form keeps its
// level; the comb puts 1 kHz between the 880 and 1320 Hz peaks, 3.37 dB down.
TEST(ResonatorDsp, IntensityTakesTheHostChecksToneDownByTheCombsDepth)
{
    float peaks[2] = {};
    for (int k = 0; k < 2; ++k) {
        Settings s;
        s.intensity = static_cast<float>(k);
        Rig rig(s, 48000.0f);
        std::vector<float> tone(96000);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.25f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / 48000.0));
        const std::vector<float> out = rig.process(Stereo{tone, tone}).left;
        for (size_t i = 48000; i < out.size(); ++i)
            peaks[k] = std::max(peaks[k], std::fabs(out[i]));
    }
    EXPECT_NEAR(20.0 * std::log10(peaks[0] / 0.25), 0.0, 0.01);
    // 1 kHz makes 2.27 turns in a 440 Hz loop, about 98° past a peak. With feedback 0.95045 the
    // divisor √(1 + g² − 2g·cos 98°) is 1.474, which is −3.37 dB.
    EXPECT_NEAR(20.0 * std::log10(peaks[1] / peaks[0]), -3.37, 0.05);
}

TEST(ResonatorDsp, FeedbackAndTheShortestLoop)
{
    Settings slow;
    slow.pitch = 0.0f;
    slow.decay = 1.0f;
    Rig longest(slow);
    // Feedback is worked out when a block runs, hence the impulse. Pitch 0 is 8.18 Hz, a loop of
    // 0.1223 s, and 0.5^0.1223 = 0.9187.
    longest.impulse(64);
    EXPECT_NEAR(longest.dsp.feedback.current, 0.9187f, 1e-4f);

    // Pitch 120 odd at 22050 Hz: the period is shorter than the cubic's two samples.
    Settings top;
    // 8372 Hz, halved for odd: 22050 / 16744 = 1.3 samples.
    top.pitch = 120.0f;
    top.odd = true;
    Rig shortest(top, 22050.0f);
    const std::vector<float> out = shortest.impulse(64);
    // delayTime counts what the loop has beyond the cubic's two samples, so here it stops at 0.
    EXPECT_EQ(shortest.dsp.delayTime.current, 0.0f);
    const float g = shortest.dsp.feedback.current;
    EXPECT_LT(g, 0.0f);
    // The loop is held at two samples: the impulse returns at frame 2 and then every second frame,
    // times g each time.
    const std::vector<float> expected{0.0f, 0.0f, 1.0f, 0.0f, g, 0.0f, g * g, 0.0f};
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(out[i], expected[i], 1e-6f) << i;
}

TEST(ResonatorDsp, TailAndLineSizes)
{
    for (bool odd : {false, true}) {
        Settings s;
        s.odd = odd;
        Rig rig(s, 48000.0f);
        // The odd loop is 48000 / 880 = 54.5 frames shorter, which is the gap between the two
        // lengths.
        EXPECT_EQ(rig.dsp.getTailLength(2.0), odd ? 118 : 173);
    }
    // Lengths are powers of two, so a mask can wrap positions. The longest loop, 0.1223 s, takes
    // 5394 frames at 44.1 kHz and 11742 at 96 kHz; the next powers are 8192 and 16384.
    const struct
    {
        float rate;
        int32_t length;
    } lines[] = {{44100.0f, 8192}, {48000.0f, 8192}, {96000.0f, 16384}, {192000.0f, 32768}};
    for (const auto& c : lines) {
        Rig rig({}, c.rate);
        EXPECT_EQ(rig.dsp.line.length, c.length) << c.rate;
        EXPECT_EQ(rig.dsp.line.mask, c.length - 1);
        // The position names the newest frame, so the first write, one ahead, lands on frame 0.
        EXPECT_EQ(rig.dsp.line.writePosition, c.length - 1);
    }
}

TEST(ResonatorDsp, RampsHoldTinyChangesAndReachLargerOnesOnTheLastFrame)
{
    // The wet gain is −Mix: near 0 a change below 1e-15 is representable.
    const struct
    {
        float mix;
        bool ramps;
    } cases[] = {{1e-16f, false}, {1e-14f, true}, {0.5f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mix);
        Settings s;
        s.mix = 0.0f;
        Rig rig(s);
        // Settles the ramps at mix 0. Without it the next block would be the first one and would
        // jump instead of ramping.
        rig.impulse(64);
        s.mix = c.mix;
        rig.set(s);
        ProcessContext ctx;
        std::vector<float> l(16, 0.25f), r(16, 0.25f);
        ctx.main = StereoBuffer(l.data(), r.data());
        ctx.frames = 16;
        rig.dsp.process(ctx);
        // A change too small to ramp has no step, yet the target must still be reached exactly.
        EXPECT_EQ(rig.dsp.wet.step != 0.0f, c.ramps);
        EXPECT_EQ(rig.dsp.wet.current, -c.mix) << "the last frame reaches the target";
        EXPECT_EQ(rig.dsp.dry.current, 1.0f - c.mix);
    }
}

TEST(ResonatorDsp, TheFirstBlockAfterPrepareResetOrWakeJumps)
{
    enum Restart { prepare, reset, wake };
    for (Restart restart : {prepare, reset, wake}) {
        SCOPED_TRACE(restart);
        Settings s;
        Rig rig(s);
        // Gives the ramps an old pitch and mix to start from, so a glide would show.
        rig.impulse(64);
        s.mix = 0.3f;
        s.pitch = 50.0f;
        rig.set(s);
        if (restart == prepare)
            rig.dsp.prepare(44100.0f);
        else if (restart == reset)
            rig.dsp.reset();
        else
            rig.dsp.onWake();
        // Never ran with the old settings, so it shows what a jump straight to the new ones sounds
        // like.
        Rig fresh(s);
        const Stereo in{noise(64, 5), noise(64, 6)};
        if (restart == wake) // the same silent line as a fresh processor's, ramps untouched
            std::fill_n(rig.dsp.line.frames.get(), 2 * static_cast<size_t>(rig.dsp.line.length), 0.0f);
        const Stereo a = rig.process(in);
        const Stereo b = fresh.process(in);
        EXPECT_EQ(rig.dsp.dry.step, 0.0f);
        EXPECT_EQ(rig.dsp.delayTime.step, 0.0f);
        EXPECT_EQ(std::memcmp(a.left.data(), b.left.data(), 64 * sizeof(float)), 0);
    }
}

TEST(ResonatorDsp, SilenceZeroesAheadOfTheNewestFrameAndWraps)
{
    Rig rig;
    ResonatorLine& line = rig.dsp.line;
    std::fill_n(line.frames.get(), 2 * static_cast<size_t>(line.length), 1.0f);
    // Ten frames from here cross the end: 8190 and 8191, then 0 to 7. Frame 8189, the newest, must
    // keep its 1.
    line.writePosition = line.length - 3;
    rig.silence(10);
    EXPECT_EQ(line.writePosition, 7);
    for (int32_t k = 0; k < line.length; ++k) {
        const bool zeroed = k >= line.length - 2 || k <= 7;
        // Frames are interleaved, left at 2k and right at 2k + 1.
        ASSERT_EQ(line.frames[2 * static_cast<size_t>(k)], zeroed ? 0.0f : 1.0f) << k;
        ASSERT_EQ(line.frames[2 * static_cast<size_t>(k) + 1], zeroed ? 0.0f : 1.0f) << k;
    }
}

// The oldest frame, just ahead of the newest, must not come back as the newest after a
// silence shorter than the line.
TEST(ResonatorDsp, AStaleFrameNeverRingsAfterAShortSilence)
{
    for (int silent : {1, 5, 64}) {
        Rig rig;
        ResonatorLine& line = rig.dsp.line;
        // The position that will be newest once the silence is over: from 8191, a silence of 5
        // ends on frame 4. Zeroing must reach that last frame.
        const int32_t stale = (line.writePosition + silent) & line.mask;
        line.frames[2 * static_cast<size_t>(stale)] = 0.75f;
        line.frames[2 * static_cast<size_t>(stale) + 1] = 0.75f;
        rig.silence(silent);
        const Stereo out = rig.process(Stereo{std::vector<float>(4096, 0.0f), std::vector<float>(4096, 0.0f)});
        for (size_t i = 0; i < out.left.size(); ++i)
            ASSERT_EQ(out.left[i], 0.0f) << silent << " at " << i;
    }
}

TEST(ResonatorDsp, NonFiniteInputEntersTheLoopAsZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Settings s;
    s.mix = 0.5f;
    s.intensity = 0.3f;
    Stereo burst{noise(4000, 7), noise(4000, 8)};
    Stereo zeros = burst;
    // A run of four bad frames in a row and a single one later on.
    std::vector<size_t> at{100, 101, 102, 103, 700};
    for (size_t i : at) {
        burst.left[i] = nan;
        burst.right[i] = i == 700 ? -inf : inf;
        zeros.left[i] = zeros.right[i] = 0.0f;
    }
    Rig a(s);
    Rig b(s);
    const Stereo outA = a.process(burst);
    const Stereo outB = b.process(zeros);
    for (size_t i = 0; i < outA.left.size(); ++i) {
        // The bad frames themselves are not compared; what matters is that nothing of them comes
        // round the loop into later frames.
        if (std::find(at.begin(), at.end(), i) != at.end())
            continue;
        ASSERT_TRUE(sameBits(outA.left[i], outB.left[i])) << i;
        ASSERT_TRUE(sameBits(outA.right[i], outB.right[i])) << i;
    }
}

// Held values take whole runs of frames at once where the reads lie behind the writes and do
// not wrap; they must give the bits of the frame-by-frame loop, across the line's end and for
// loops shorter than a sub-block.
TEST(ResonatorDsp, HeldRunsGiveTheFrameByFrameBits)
{
    // Delays leave out the cubic's two samples, so 98.227 is the 440 Hz loop. Position 8190 writes
    // across the end, 50 reads across it, and 20.5 and 0 read frames written within the same
    // block.
    const struct
    {
        float delaySeconds;
        int32_t position;
        int n;
    } cases[] = {
        {98.227f / 44100.0f, 4000, 64}, {98.227f / 44100.0f, 8190, 64}, {98.227f / 44100.0f, 50, 64},
        {20.5f / 44100.0f, 3000, 64},   {0.0f, 1000, 64},                {0.12f, 8000, 37},
        {63.0f / 44100.0f, 8150, 64},   {62.75f / 44100.0f, 7000, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.delaySeconds * 44100.0f << " at " << c.position << ", " << c.n);
        // Noise in the line makes a read from the wrong place change the result.
        std::vector<float> line = noise(2 * 8192, 11);
        std::vector<float> lineRef = line;
        std::vector<float> left = noise(static_cast<size_t>(c.n), 12), right = noise(static_cast<size_t>(c.n), 13);
        left[0] = std::numeric_limits<float>::quiet_NaN();
        std::vector<float> leftRef = left, rightRef = right;
        // One set for each run, so that neither loop sees ramps the other has moved on.
        BlockRamp ramps[2][5];
        const float values[5] = {c.delaySeconds, 0.93f, -0.4f, 0.3f, -0.7f};
        for (auto& set : ramps)
            for (int k = 0; k < 5; ++k)
                set[k].begin(values[k], c.n);
        const auto args = [&](int k, float* l, float* r, float* frames) {
            return ResonatorLoopArgs{l,         r,         c.n,       frames,    8192,     c.position, 44100.0f,
                                     &ramps[k][0], &ramps[k][1], &ramps[k][2], &ramps[k][3], &ramps[k][4]};
        };
        // The flag allows whole runs at once; the second call below, without it, is the reference.
        const int32_t a = runResonatorLoop(args(0, left.data(), right.data(), line.data()), true);
        const int32_t b = runResonatorLoop(args(1, leftRef.data(), rightRef.data(), lineRef.data()), false);
        EXPECT_EQ(a, b);
        EXPECT_EQ(a, (c.position + c.n) & 8191);
        // Covers the whole line, so a write outside the block's own frames would show as well.
        EXPECT_EQ(std::memcmp(line.data(), lineRef.data(), line.size() * sizeof(float)), 0);
        for (int j = 0; j < c.n; ++j) {
            ASSERT_TRUE(sameBits(left[static_cast<size_t>(j)], leftRef[static_cast<size_t>(j)])) << j;
            ASSERT_TRUE(sameBits(right[static_cast<size_t>(j)], rightRef[static_cast<size_t>(j)])) << j;
        }
    }
}

TEST(ResonatorDsp, WithoutALineTheOutputIsSilentAndAFailedPrepareKeepsTheOldLine)
{
    Rig unprepared({}, 0.0f);
    EXPECT_FALSE(unprepared.dsp.hasLine());
    const Stereo out = unprepared.process(Stereo{noise(128, 1), noise(128, 2)});
    for (size_t i = 0; i < out.left.size(); ++i)
        ASSERT_TRUE(out.left[i] == 0.0f && out.right[i] == 0.0f) << i;
    unprepared.silence(64);

    Rig rig;
    rig.dsp.lineAllocator = testLine;
    allocations = 0;
    allocationFails = true;
    // 96 kHz needs 16384 frames in place of 8192, so a new line must be asked for.
    EXPECT_THROW(rig.dsp.prepare(96000.0f), std::bad_alloc);
    EXPECT_EQ(allocations, 1);
    ASSERT_TRUE(rig.dsp.hasLine());
    EXPECT_EQ(rig.dsp.line.length, 8192);
    EXPECT_EQ(rig.dsp.line.mask, 8191);
    rig.impulse(256); // the old line still runs within its bounds
    allocationFails = false;
    rig.dsp.prepare(96000.0f);
    EXPECT_EQ(rig.dsp.line.length, 16384);
    EXPECT_EQ(allocations, 2);
    // 0.1223 s is 10788 frames here, which again rounds up to 16384.
    rig.dsp.prepare(88200.0f); // the same length keeps the line
    EXPECT_EQ(allocations, 2);
}

} // namespace
} // namespace corvid::resonator
