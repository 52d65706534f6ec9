// The formant filter's processor: its response on steady sines, the order of X and Y, the
// kernel's two builds against a plain form of the same sections, non-finite input, and the
// block driver's edge cases (empty sub-block, sleep and wake, a completed bypass).
#include "engine/core/dsp/CpuDispatch.h"
#include "products/ProductTestRig.h"
#include "products/vocalfilter/VocalFilterDsp.h"
#include "products/vocalfilter/VocalFilterModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace corvid::vocalfilter {
namespace {

// Measures the filter from outside, against fixed gains, a plain recomputation and its own earlier
// state. Rig owns a model and a processor built on it, writes the settings into the model, and
// feeds audio either straight into process or through the block driver, where sleep and bypass
// act. gainAt reads one point of the response; referenceRun repeats the filtering with the
// coefficients that design gives for the same model. The state tests copy the section histories
// out of the processor and compare their bytes, so audio has to go through first for them to prove
// anything.
struct Settings
{
    // The same values the processing model starts with, so empty settings measure the filter at
    // its defaults.
    float x = 550.0f;
    float y = 1500.0f;
    float q = 4.0f;
    bool lows = true;
    bool highs = true;
};

struct Rig
{
    // The model is complete before the processor takes its address, because members are built in
    // the order of their declaration, not in the order of this list. Keep model above dsp.
    explicit Rig(float rate, const Settings& s = {}) : model(HostContext{1, 1, 0}), dsp(&model, HostContext{1, 1, 0}, 0)
    {
        dsp.prepare(rate);
        set(s);
    }

    void set(const Settings& s)
    {
        // Raw values carry their type: the formants and Q go in as floats, the switches as 32-bit
        // integers. Passing a bool or a float for a switch would store other bits than its reader
        // expects.
        model.setParameterValue(VocalFilterIndex::x, toRawData(s.x));
        model.setParameterValue(VocalFilterIndex::y, toRawData(s.y));
        model.setParameterValue(VocalFilterIndex::q, toRawData(s.q));
        model.setParameterValue(VocalFilterIndex::lows, toRawData(int32_t{s.lows ? 1 : 0}));
        model.setParameterValue(VocalFilterIndex::highs, toRawData(int32_t{s.highs ? 1 : 0}));
    }

    // Straight into process, n frames at a time.
    void process(std::vector<float>& left, std::vector<float>& right, int n)
    {
        // The last piece may be short: 100 frames with n at 64 run as 64 and then 36. n must be
        // positive or the loop never ends, and right must be at least as long as left, whose size
        // alone is read.
        for (size_t done = 0; done < left.size(); done += static_cast<size_t>(n)) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + done, right.data() + done);
            ctx.frames = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(n), left.size() - done));
            dsp.process(ctx);
        }
    }
    // One sub-block through the block driver, as the front end hands it.
    void run(std::vector<float>& left, std::vector<float>& right)
    {
        ProcessContext ctx;
        ctx.main = StereoBuffer(left.data(), right.data());
        ctx.frames = static_cast<int32_t>(left.size());
        // The driver overwrites these buffers, so silence is judged on the input before it runs.
        // The sleep test depends on this step; the direct path above leaves it out.
        ctx.main.checkSilence(ctx.frames);
        dsp.run(ctx);
    }

    VocalFilterDspModel model;
    VocalFilterDsp dsp;
};

// Steady-state gain at `frequency`: the output's amplitude (from its mean square) over the last
// tenth of a second, a whole number of periods of each frequency used, of a one-second sine of
// amplitude 0.25 (a constant 0.25 at 0 Hz).
float gainAt(const Settings& s, float frequency, float rate = 48000.0f)
{
    // A new rig for each point, so no ringing from an earlier frequency enters the measurement.
    Rig rig(rate, s);
    const auto frames = static_cast<size_t>(rate);
    std::vector<float> left(frames), right(frames);
    // Cosine rather than sine, because at 0 Hz it stays at 1 and gives the constant 0.25; a sine
    // would give silence.
    for (size_t i = 0; i < frames; ++i)
        left[i] = right[i] =
            0.25f * static_cast<float>(std::cos(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    rig.process(left, right, 64);
    double square = 0.0;
    // At 48 kHz this skips 43200 frames of settling and measures 4800, which is 55 whole periods
    // at 550 Hz. A partial period would bias the mean square.
    for (size_t i = frames - frames / 10; i < frames; ++i) {
        square += static_cast<double>(left[i]) * left[i];
        EXPECT_EQ(left[i], right[i]);
    }
    const double meanSquare = square / static_cast<double>(frames / 10);
    // A sine's mean square is half its squared amplitude, hence the factor 2; a constant has no
    // such half. At the default lower formant the mean square is about 0.5208, doubled 1.0416, its
    // root 1.0206, and divided by 0.25 this gives 4.0824.
    return static_cast<float>(std::sqrt(frequency > 0.0f ? 2.0 * meanSquare : meanSquare) / 0.25);
}

TEST(VocalFilterDsp, ResponseOnSteadySines)
{
    // Gains are linear, not decibels. The two sections run in series and their gains multiply:
    // equal formants at Q 2 give 2 * 2 = 4, while at the defaults a peak of 4 gains a factor of
    // about 1.02 from the slope of the other formant.
    const struct
    {
        const char* name;
        Settings settings;
        float frequency;
        float gain;
        float tolerance;
    } cases[] = {
        // X stops at 900 Hz: equal formants where the two ranges overlap.
        {"equal formants at Q 2 boost by Q squared", {800.0f, 800.0f, 2.0f, true, true}, 800.0f, 4.000f, 0.004f},
        {"defaults at the lower formant", {}, 550.0f, 4.0824f, 0.004f},
        {"defaults at the higher formant", {}, 1500.0f, 4.0824f, 0.004f},
        {"both on pass DC at unity", {}, 0.0f, 1.0f, 1e-4f},
        {"both on pass far highs at unity", {300.0f, 600.0f, 4.0f, true, true}, 16000.0f, 1.0f, 0.01f},
        {"Lows off stops DC", {550.0f, 1500.0f, 4.0f, false, true}, 0.0f, 0.0f, 1e-6f},
        // Both off: a band-pass whose edges ring at the two formants.
        {"both off stop lows", {550.0f, 1500.0f, 4.0f, false, false}, 50.0f, 0.00833f, 0.0005f},
        {"both off stop highs", {550.0f, 1500.0f, 4.0f, false, false}, 15000.0f, 0.00435f, 0.0005f},
        {"both off ring at the lower edge", {550.0f, 1500.0f, 4.0f, false, false}, 550.0f, 4.5918f, 0.005f},
        {"both off ring at the higher edge", {550.0f, 1500.0f, 4.0f, false, false}, 1500.0f, 4.5918f, 0.005f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(gainAt(c.settings, c.frequency), c.gain, c.tolerance) << c.name;
}

// The plain form of the two sections, one channel: no fused operations, non-finite as 0.
struct ReferenceSection
{
    // The last two inputs and outputs, in double and zero at the start, as a freshly prepared
    // processor is expected to behave.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    double step(const BiquadCoefficients& c, double x)
    {
        // The feedback terms are subtracted, so the coefficients must come with that sign and
        // already be divided by the leading one.
        const double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - (c.a1 * y1 + c.a2 * y2);
        // The older value moves first; assigning x1 before x2 would lose the previous input.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

std::vector<float> referenceRun(const std::vector<float>& in, const BiquadCoefficients& low,
                                const BiquadCoefficients& high)
{
    ReferenceSection a, b;
    std::vector<float> out(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        // Replaced before it reaches a section: one NaN in y1 or y2 would feed back into every
        // later output.
        const float x = std::isfinite(in[i]) ? in[i] : 0.0f;
        // The value between the sections is rounded to float, and the lower section runs first.
        const auto mid = static_cast<float>(a.step(low, x));
        out[i] = static_cast<float>(b.step(high, mid));
    }
    return out;
}

std::vector<float> signal(const std::string& kind, size_t n, uint32_t seed)
{
    // A fixed seed makes each run repeat the same noise. Only the two kinds that draw from it
    // depend on the seed; the others give both channels the same signal.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> v(n, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        // No branch matches "silent", so it keeps the zeros of the vector, as a misspelt kind
        // would too.
        if (kind == "random")
            v[i] = uniform(random);
        else if (kind == "spiky")
            v[i] = i % 97 == 3 ? (i % 2 ? 1.0f : -1.0f) : 0.0f;
        else if (kind == "denormal")
            v[i] = (i % 2 ? 1.0f : -1.0f) * std::numeric_limits<float>::denorm_min() * static_cast<float>(i % 50);
        else if (kind == "non-finite") {
            const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity()};
            // Bad samples fall on frames 5, 18, 31 and 44 as NaN, plus infinity, minus infinity
            // and NaN again, with ordinary noise between them to show any trace they leave.
            v[i] = i % 13 == 5 ? bad[(i / 13) % 3] : uniform(random);
        }
    }
    return v;
}

// Both kernel builds give the same bits; both stay within rounding of the plain form; a NaN or
// infinite sample acts as 0 and leaves no trace after it.
TEST(VocalFilterDsp, KernelBuildsMatchThePlainFormOnEveryInput)
{
    const Settings settings[] = {{}, {900.0f, 900.0f, 16.0f, true, true}, {210.0f, 2490.0f, 16.0f, false, false}};
    // The choice of build outlives this test, so it is noted here and put back below.
    const bool hadFma = dsp::fmaInUse();
    for (const Settings& s : settings) {
        for (const char* kind : {"random", "silent", "spiky", "denormal", "non-finite"}) {
            // 4096 frames then take 4096, 64 or 1 calls. The reference knows no blocks, so state
            // lost between calls would show as a difference.
            for (int block : {1, 64, 4096}) {
                SCOPED_TRACE(testing::Message() << kind << ", blocks of " << block << ", X " << s.x << " Q " << s.q);
                const size_t n = 4096;
                const std::vector<float> left = signal(kind, n, 1), right = signal(kind, n, 2);
                std::vector<float> outs[2][2];
                for (int build = 0; build < 2; ++build) {
                    // Chosen before the rig exists, so one build serves its whole life.
                    dsp::useFma(build == 1);
                    Rig rig(48000.0f, s);
                    outs[build][0] = left;
                    outs[build][1] = right;
                    rig.process(outs[build][0], outs[build][1], block);
                }
                // Restored ahead of the assertions, since a failed ASSERT leaves the function at
                // once and later tests would run with the wrong build.
                dsp::useFma(hadFma);
                ASSERT_EQ(std::memcmp(outs[0][0].data(), outs[1][0].data(), n * sizeof(float)), 0);
                ASSERT_EQ(std::memcmp(outs[0][1].data(), outs[1][1].data(), n * sizeof(float)), 0);

                // No audio goes through this one; it only supplies a model with the same settings
                // for design.
                Rig designer(48000.0f, s);
                BiquadCoefficients low, high;
                VocalFilterDsp::design(designer.model, 48000.0f, low, high);
                const std::vector<float> reference[2] = {referenceRun(left, low, high), referenceRun(right, low, high)};
                for (int c = 0; c < 2; ++c)
                    for (size_t i = 0; i < n; ++i) {
                        ASSERT_TRUE(std::isfinite(outs[0][c][i])) << i;
                        // The margin is 2e-5 for small values and grows with larger ones: a
                        // reference of 10 allows 2e-4. Checking one build is enough, as the other
                        // has just been found identical.
                        ASSERT_NEAR(outs[0][c][i], reference[c][i], 2e-5f * std::max(1.0f, std::fabs(reference[c][i])))
                            << "channel " << c << ", frame " << i;
                    }
            }
        }
    }
}

TEST(VocalFilterDsp, SwappingXAndYGivesTheSameBits)
{
    const std::vector<float> in = signal("random", 2048, 7);
    std::vector<float> outs[2];
    // Lows off with Highs on makes the two ends of the filter behave differently, so tying X to
    // one section would change the output when the values swap.
    const Settings orders[] = {{900.0f, 500.0f, 7.0f, false, true}, {500.0f, 900.0f, 7.0f, false, true}};
    for (int k = 0; k < 2; ++k) {
        Rig rig(44100.0f, orders[k]);
        std::vector<float> right = in;
        outs[k] = in;
        rig.process(outs[k], right, 64);
    }
    EXPECT_EQ(std::memcmp(outs[0].data(), outs[1].data(), in.size() * sizeof(float)), 0);
}

TEST(VocalFilterDsp, AnEmptySubBlockChangesNothingAndTheTailIs64)
{
    Rig rig(48000.0f);
    std::vector<float> l = signal("random", 64, 3), r = signal("random", 64, 4);
    rig.process(l, r, 64);
    // Taken after a block of noise; against untouched zero histories, a processor that cleared
    // them would pass as well.
    const SectionHistory before = rig.dsp.lowSection;
    std::vector<float> one{0.5f}, two{-0.5f};
    ProcessContext ctx;
    ctx.main = StereoBuffer(one.data(), two.data());
    // The buffers hold one real sample each, so a kernel that handled a frame before checking the
    // count would alter it.
    ctx.frames = 0;
    rig.dsp.process(ctx);
    EXPECT_EQ(one[0], 0.5f);
    EXPECT_EQ(two[0], -0.5f);
    EXPECT_EQ(std::memcmp(&before, &rig.dsp.lowSection, sizeof before), 0);
    EXPECT_EQ(rig.dsp.getLatency(), 0);
    EXPECT_EQ(rig.dsp.getTailLength(2.0), 64);
}

bool historyIsZero(const SectionHistory& h)
{
    // Compared byte by byte with a new history, so even a negative zero counts as something left
    // behind.
    const SectionHistory zero;
    return std::memcmp(&h, &zero, sizeof h) == 0;
}

TEST(VocalFilterDsp, SleepsOnSilenceAndWakesFromTheKeptHistories)
{
    Rig rig(48000.0f);
    std::vector<float> l(64, 0.0f), r(64, 0.0f);
    rig.run(l, r);
    EXPECT_TRUE(rig.dsp.isSleeping()) << "a silent first sub-block after prepare";

    for (int b = 0; b < 4; ++b) {
        l = signal("random", 64, 10 + static_cast<uint32_t>(b));
        r = signal("random", 64, 20 + static_cast<uint32_t>(b));
        rig.run(l, r);
    }
    EXPECT_FALSE(rig.dsp.isSleeping());
    // Ends only when the driver falls asleep. The buffers are cleared on every pass because run
    // writes the filter's ringing back into them.
    while (!rig.dsp.isSleeping()) {
        l.assign(64, 0.0f);
        r.assign(64, 0.0f);
        rig.run(l, r);
    }
    const SectionHistory low = rig.dsp.lowSection, high = rig.dsp.highSection;
    // What remains is small but not zero. Without this check, a driver that cleared its state on
    // sleeping would pass the comparisons below.
    EXPECT_FALSE(historyIsZero(low));
    for (int b = 0; b < 10; ++b) {
        l.assign(64, 0.0f);
        r.assign(64, 0.0f);
        rig.run(l, r);
    }
    EXPECT_EQ(std::memcmp(&low, &rig.dsp.lowSection, sizeof low), 0) << "asleep, the histories stay";

    // Waking carries on from them: the same block through a processor holding them.
    Rig reference(48000.0f);
    // The copy goes through process directly, so equal output also shows that the driver adds no
    // fade or reset when it wakes.
    reference.dsp.lowSection = low;
    reference.dsp.highSection = high;
    std::vector<float> l2 = signal("random", 64, 30), r2 = signal("random", 64, 31);
    l = l2;
    r = r2;
    rig.run(l, r);
    reference.process(l2, r2, 64);
    EXPECT_FALSE(rig.dsp.isSleeping());
    EXPECT_EQ(l, l2);
    EXPECT_EQ(r, r2);
}

TEST(VocalFilterDsp, ACompletedBypassClearsTheHistories)
{
    Rig rig(48000.0f);
    std::vector<float> l, r;
    for (int b = 0; b < 4; ++b) {
        l = signal("random", 64, 40 + static_cast<uint32_t>(b));
        r = l;
        rig.run(l, r);
    }
    // Confirms there is something to clear before the bypass begins.
    ASSERT_FALSE(historyIsZero(rig.dsp.lowSection));
    rig.model.setParameterValue(VocalFilterIndex::enabled, toRawData(int32_t{0}));
    // 20 blocks make 1280 samples; the fade ends within the 16th, at 1024. The noise goes on so
    // that silence and sleep play no part.
    for (int b = 0; b < 20; ++b) { // the fade takes 1000 samples
        l = signal("random", 64, 50 + static_cast<uint32_t>(b));
        r = l;
        rig.run(l, r);
    }
    EXPECT_TRUE(historyIsZero(rig.dsp.lowSection));
    EXPECT_TRUE(historyIsZero(rig.dsp.highSection));
}

} // namespace
} // namespace corvid::vocalfilter
