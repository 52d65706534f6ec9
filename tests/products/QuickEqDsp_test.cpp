// The equaliser's processor: its response against the designed shelves, the conversion to
// state-variable form, the coefficient glide, the spectrum stream and non-finite input.
#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/dsp/FilterDesign.h"
#include "products/ProductTestRig.h"
#include "products/quickeq/QuickEqDsp.h"
#include "products/quickeq/QuickEqModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace corvid::quickeq {
namespace {

// Gains are in dB and splits in Hz. A case that lists only three numbers sets the gains and keeps
// the splits at 220 and 2200 Hz, and the default value is a flat equaliser.
struct Settings
{
    float low = 0.0f;
    float mid = 0.0f;
    float high = 0.0f;
    float lowSplit = 220.0f;
    float highSplit = 2200.0f;
};

struct Rig
{
    // Settings go into the model before prepare, so the first block already runs on them instead
    // of gliding there from the defaults. The index is the processor's number, which decides
    // whether it feeds the spectrum stream.
    explicit Rig(float rate, const Settings& s = {}, int index = 0)
        : model(HostContext{1, 1, 0}), dsp(&model, HostContext{1, 1, 0}, index)
    {
        model.spectrumStream = makeQuickEqSpectrumStream();
        set(s);
        dsp.prepare(rate);
    }

    void set(const Settings& s)
    {
        model.setParameterValue(QuickEqIndex::low, toRawData(s.low));
        model.setParameterValue(QuickEqIndex::mid, toRawData(s.mid));
        model.setParameterValue(QuickEqIndex::high, toRawData(s.high));
        model.setParameterValue(QuickEqIndex::lowSplit, toRawData(s.lowSplit));
        model.setParameterValue(QuickEqIndex::highSplit, toRawData(s.highSplit));
    }

    // What the model holds: a value set goes through its mapping, which may move its last bits.
    Settings actual() const
    {
        return {fromRawData<float>(model.low.raw), fromRawData<float>(model.mid.raw),
                fromRawData<float>(model.high.raw), fromRawData<float>(model.lowSplit.raw),
                fromRawData<float>(model.highSplit.raw)};
    }

    // Straight into process, `block` frames at a time.
    void process(std::vector<float>& left, std::vector<float>& right, bool analysis = false, size_t block = 64)
    {
        // Works in place: the vectors hold the output afterwards. The last block takes what is
        // left, so 100 frames at the default size run as 64 and then 36. The right vector must be
        // at least as long as the left, whose size sets the count.
        for (size_t done = 0; done < left.size(); done += block) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + done, right.data() + done);
            ctx.frames = static_cast<int32_t>(std::min(block, left.size() - done));
            ctx.publishOutputs = analysis;
            dsp.process(ctx);
        }
    }
    void silence(int frames, bool analysis)
    {
        ProcessContext ctx;
        ctx.frames = frames;
        ctx.publishOutputs = analysis;
        dsp.processSilence(ctx);
    }
    std::vector<float> drain()
    {
        // Takes out everything waiting in the stream and shrinks the result to the number read.
        // Reading consumes the samples, so a second call returns only what was written in between.
        std::vector<float> out(65536);
        out.resize(static_cast<size_t>(model.spectrumStream->read(out.data(), 65536)));
        return out;
    }

    // Declared before the processor, which is built with this model's address. The model is
    // therefore constructed first and destroyed last.
    QuickEqDspModel model;
    QuickEqDsp dsp;
};

double decibels(double magnitude) { return 20.0 * std::log10(magnitude); }

// |DFT| of a response at f.
double measuredGain(const std::vector<float>& h, double f, double rate)
{
    // Sums in double over the whole vector, so the float samples are the main limit on precision.
    // The vector has to be long enough for the response to die away; the callers use 16384
    // samples.
    std::complex<double> sum = 0.0;
    const double w = 2.0 * std::numbers::pi * f / rate;
    for (size_t n = 0; n < h.size(); ++n)
        sum += static_cast<double>(h[n]) * std::polar(1.0, -w * static_cast<double>(n));
    return std::abs(sum);
}

// The two shelves run in series, so their complex responses multiply and the magnitude is taken at
// the end. This is what the measured response is held against.
double designedGain(const Settings& s, double f, float rate)
{
    BiquadCoefficients a, b;
    designBandShelves(a, b, s.lowSplit, s.highSplit, s.low, s.mid, s.high, rate);
    return std::abs(biquadResponse(a, f, rate) * biquadResponse(b, f, rate));
}

TEST(QuickEqDsp, ImpulseResponseMatchesTheDesignedShelves)
{
    const struct
    {
        Settings s;
        float rate;
        const char* what;
    } cases[] = {
        {{}, 48000.0f, "flat"},
        {{6.0f, 6.0f, 6.0f, 40.0f, 9000.0f}, 48000.0f, "all +6"},
        {{16.0f, 0.0f, 0.0f}, 48000.0f, "low +16"},
        {{-12.0f, 4.0f, 9.0f, 600.0f, 700.0f}, 44100.0f, "close splits"},
        {{3.0f, -16.0f, 16.0f, 25.0f, 15000.0f}, 22050.0f, "high split past 0.49 fs"},
        {{-16.0f, 16.0f, -16.0f, 100.0f, 5000.0f}, 96000.0f, "mid boost"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(c.rate, c.s);
        std::vector<float> left(16384, 0.0f), right(16384, 0.0f);
        // A single 1 at frame 0 makes the output the impulse response itself, which measuredGain
        // can then evaluate at any frequency.
        left[0] = right[0] = 1.0f;
        rig.process(left, right);
        EXPECT_EQ(left, right);
        // The fixed frequencies stay below half the rate even at 22050 Hz, where that half is
        // 11025. The last entry adds half the rate of each case, and 0 covers the other end.
        for (double f : {0.0, 20.0, 100.0, 220.0, 1000.0, 2200.0, 5000.0, 10000.0, c.rate * 0.5}) {
            SCOPED_TRACE(testing::Message() << f << " Hz");
            EXPECT_NEAR(decibels(measuredGain(left, f, c.rate)), decibels(designedGain(c.s, f, c.rate)), 0.01);
        }
    }
}

// Expected gains come straight from the settings, not from the shelf designer, so an error shared
// by designer and processor would still show. For example, 6 dB is 10^(6/20) = 1.99526 and 16 dB
// is 10^0.8, about 6.31. At 0 Hz only the low gain counts, at half the rate only the high gain.
TEST(QuickEqDsp, GainsAtTheEndsAndBetween)
{
    const struct
    {
        Settings s;
        double f;
        double gain;
    } cases[] = {
        // Equal gains: both shelves are identities, the whole band moves alike.
        {{6.0f, 6.0f, 6.0f}, 0.0, 1.99526},   {{6.0f, 6.0f, 6.0f}, 1000.0, 1.99526},
        {{6.0f, 6.0f, 6.0f}, 24000.0, 1.99526}, {{16.0f, 0.0f, 0.0f}, 0.0, std::pow(10.0, 0.8)},
        {{16.0f, 0.0f, 0.0f}, 24000.0, 1.0},  {{0.0f, 0.0f, -9.0f}, 24000.0, std::pow(10.0, -9.0 / 20.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.s.low << "/" << c.s.mid << "/" << c.s.high << " at " << c.f);
        Rig rig(48000.0f, c.s);
        std::vector<float> left(16384, 0.0f), right(16384, 0.0f);
        left[0] = right[0] = 1.0f;
        rig.process(left, right);
        EXPECT_NEAR(decibels(measuredGain(left, c.f, 48000.0)), decibels(c.gain), 0.01);
    }
}

TEST(QuickEqDsp, FlatSettingsPassTheInput)
{
    for (const Settings& s : {Settings{0, 0, 0, 25.0f, 700.0f}, Settings{0, 0, 0, 600.0f, 15000.0f}}) {
        Rig rig(44100.0f, s);
        std::vector<float> left(4096), right(4096);
        uint32_t seed = 7;
        for (size_t i = 0; i < left.size(); ++i) {
            // A small generator with a fixed seed gives the same noise on every run. The unsigned
            // product wraps at 32 bits by definition.
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits fit a float exactly. Dividing by 2^24 gives 0 up to just below 1,
            // and the offset centres that on zero.
            left[i] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
            // Unlike the left channel in size and sign, so swapped or mixed channels would be
            // noticed.
            right[i] = -0.5f * left[i];
        }
        std::vector<float> l = left, r = right;
        rig.process(l, r);
        for (size_t i = 0; i < left.size(); ++i) {
            // Flat shelves still go through the filter arithmetic, so the result may differ from
            // the input by rounding and isn't compared bit for bit.
            ASSERT_NEAR(l[i], left[i], 4e-7f) << i;
            ASSERT_NEAR(r[i], right[i], 4e-7f) << i;
        }
    }
}

TEST(QuickEqDsp, HighSplitBeyondTheLimitActsAtItsEdge)
{
    // 0.49 × 22050 = 10804.5 Hz.
    BiquadCoefficients a1, b1, a2, b2;
    // A split of 15000 Hz and one at the limit must give the very same high shelf, which shows
    // that the designer clamps the split rather than scaling or skipping it.
    designBandShelves(a1, b1, 220.0f, 15000.0f, 0.0f, 0.0f, 12.0f, 22050.0f);
    designBandShelves(a2, b2, 220.0f, 10804.5f, 0.0f, 0.0f, 12.0f, 22050.0f);
    EXPECT_EQ(b1.b0, b2.b0);
    EXPECT_EQ(b1.a1, b2.a1);
    EXPECT_EQ(b1.a2, b2.a2);
    Settings s{0.0f, 0.0f, 12.0f, 220.0f, 15000.0f};
    Rig rig(22050.0f, s);
    std::vector<float> left(16384, 0.0f), right(16384, 0.0f);
    left[0] = right[0] = 1.0f;
    rig.process(left, right);
    // Half the shelf's gain (in dB) at the corner.
    EXPECT_NEAR(decibels(measuredGain(left, 10804.5, 22050.0)), decibels(designedGain(s, 10804.5, 22050.0f)), 0.01);
    // Guards the check above: with the split at 9000 Hz the gain at this frequency is different,
    // so the comparison really depends on where the shelf sits.
    EXPECT_NE(decibels(designedGain(s, 10804.5, 22050.0f)), decibels(designedGain({0, 0, 12.0f, 220.0f, 9000.0f}, 10804.5, 22050.0f)));
}

TEST(QuickEqDsp, ConversionHasTheShelvesDampingAndEndGains)
{
    const struct
    {
        float low, mid, high;
    } cases[] = {{0, 0, 0}, {16, 0, 0}, {-16, 16, -16}, {3, -7, 12}, {-5, -5, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.low << "/" << c.mid << "/" << c.high);
        BiquadCoefficients a, b;
        designBandShelves(a, b, 150.0f, 4000.0f, c.low, c.mid, c.high, 48000.0f);
        const SvfCoefficients lo = svfFromBiquad(a), hi = svfFromBiquad(b);
        // The expected R is 1/(2·0.6), about 0.8333, for both shelves and for all the gains in the
        // table. Gain must end up in the output weights, not in the damping.
        EXPECT_NEAR(lo.R, 1.0 / (2.0 * 0.6), 1e-6);
        EXPECT_NEAR(hi.R, 1.0 / (2.0 * 0.6), 1e-6);
        // Low-pass weights: gains at 0 Hz; high-pass weights: gains at fs/2.
        EXPECT_NEAR(lo.cLP, std::abs(biquadResponse(a, 0.0, 48000.0)), 1e-9);
        EXPECT_NEAR(hi.cLP, std::abs(biquadResponse(b, 0.0, 48000.0)), 1e-9);
        EXPECT_NEAR(lo.cHP, std::abs(biquadResponse(a, 24000.0, 48000.0)), 1e-9);
        EXPECT_NEAR(hi.cHP, std::abs(biquadResponse(b, 24000.0, 48000.0)), 1e-9);
        // In series the end gains multiply. For 3/-7/12 dB the two low-pass weights must give
        // 10^(3/20), about 1.413, and the two high-pass weights 10^(12/20), about 3.981; the mid
        // gain cancels at both ends.
        EXPECT_NEAR(lo.cLP * hi.cLP, std::pow(10.0, c.low / 20.0), 1e-5);
        EXPECT_NEAR(lo.cHP * hi.cHP, std::pow(10.0, c.high / 20.0), 1e-5);
    }
}

// The two sections one after the other, each over the whole block, per channel in plain
// doubles. `plain` takes the textbook step with the coefficients accumulated frame by frame;
// `held` takes each frame's coefficients (old + k·(new − old)/n) in held form, which the
// processor must give bit for bit.
enum class Form
{
    plain,
    held
};

struct Reference
{
    explicit Reference(Form form) : form(form) {}

    Form form;
    // Filter memory persists between calls to block, as it does in the processor, so the blocks
    // have to be fed in order and without gaps.
    SvfState states[2][2]; // section, channel
    SvfCoefficients current[2];
    bool first = true;

    // Filters n frames of l and r in place, starting at `from`, and glides from the previous
    // block's coefficients to those for s. The second section reads what the first one wrote,
    // already rounded to float, and that rounding is part of the result being matched.
    void block(const Settings& s, float rate, std::vector<float>& l, std::vector<float>& r, size_t from, int n)
    {
        BiquadCoefficients d[2];
        designBandShelves(d[0], d[1], s.lowSplit, s.highSplit, s.low, s.mid, s.high, rate);
        for (int sec = 0; sec < 2; ++sec) {
            const SvfCoefficients t = svfFromBiquad(d[sec]);
            SvfCoefficients inc{0, 0, 0, 0, 0};
            if (first) {
                // With no earlier block there is nothing to glide from: the targets apply from
                // frame 0 and the increments stay zero.
                current[sec] = t;
            } else {
                // Frame k uses old + k/n of the change, so frame 0 still has the old values and
                // the last frame is one step short of the target. If a weight goes from 1 to 2
                // over 64 frames, frame 63 uses 1 + 63/64 = 1.984375. A block of one frame runs
                // entirely on the old values.
                const double share = 1.0 / n;
                inc = {(t.g - current[sec].g) * share, (t.R - current[sec].R) * share,
                       (t.cHP - current[sec].cHP) * share, (t.cBP - current[sec].cBP) * share,
                       (t.cLP - current[sec].cLP) * share};
            }
            // Running copy for the plain form. It gathers a little rounding from repeated
            // addition, while the held form computes each frame afresh from the start values.
            SvfCoefficients c = current[sec];
            for (int k = 0; k < n; ++k) {
                const double at = k;
                const SvfCoefficients& o = current[sec];
                const SvfHeldCoefficients rows =
                    svfHeld({o.g + at * inc.g, o.R + at * inc.R, o.cHP + at * inc.cHP, o.cBP + at * inc.cBP,
                             o.cLP + at * inc.cLP});
                float* ch[2] = {&l[from + static_cast<size_t>(k)], &r[from + static_cast<size_t>(k)]};
                // Both channels use the same coefficients for a frame but keep separate states.
                // The coefficients may move on only after both have been stepped.
                for (int j = 0; j < 2; ++j) {
                    const double x = *ch[j];
                    *ch[j] = static_cast<float>(form == Form::plain ? svfStep(c, states[sec][j], x)
                                                                    : svfHeldStep(rows, states[sec][j], x));
                }
                c.g += inc.g;
                c.R += inc.R;
                c.cHP += inc.cHP;
                c.cBP += inc.cBP;
                c.cLP += inc.cLP;
            }
            // Stores the target itself rather than the accumulated value, so rounding in one glide
            // doesn't carry over to the next block.
            current[sec] = t;
        }
        // Cleared only after both sections are done; doing it inside the loop would make the
        // second section glide from zeroed coefficients in the first block.
        first = false;
    }
};

// Moving and held settings over uneven sub-blocks: bit for bit the held form section by
// section, and within a few float steps of the textbook step.
TEST(QuickEqDsp, BlocksMatchTheHeldFormSectionBySection)
{
    // Repeated settings give a block without movement after one that glides, and lengths of 1, 2
    // and 3 test very short glides. No entry exceeds 64 frames, so Rig::process makes one call per
    // entry and the glide lengths agree with the references.
    const struct
    {
        int frames;
        Settings s;
    } blocks[] = {
        {64, {4, -3, 8, 90, 3000}},      {17, {4, -3, 8, 90, 3000}},     {1, {-16, 16, 2, 600, 700}},
        {64, {-16, 16, 2, 600, 700}},    {2, {-16, 16, 2, 600, 700}},    {33, {0, 0, 0, 25, 15000}},
        {64, {9, 0, 0, 25, 15000}},      {64, {9, 0, 0, 25, 15000}},     {3, {16, -16, 16, 300, 1200}},
        {40, {16, -16, 16, 300, 1200}},  {64, {16, -16, -4, 300, 1200}}, {64, {16, -16, -4, 300, 1200}},
        {32, {-2, 5, 11, 120, 8000}},    {1, {-2, 5, 11, 120, 8000}},    {64, {-2, 5, 11, 120, 8000}},
    };
    size_t total = 0;
    for (const auto& b : blocks)
        total += static_cast<size_t>(b.frames);
    std::vector<float> left(total), right(total);
    for (size_t i = 0; i < total; ++i) {
        left[i] = static_cast<float>(std::sin(0.05 * static_cast<double>(i)) * 0.7);
        right[i] = static_cast<float>(std::cos(0.31 * static_cast<double>(i)) * 0.4);
    }
    Rig rig(48000.0f);
    Reference held{Form::held}, plain{Form::plain};
    std::vector<float> hl = left, hr = right, pl = left, pr = right;
    size_t at = 0;
    for (size_t b = 0; b < std::size(blocks); ++b) {
        const int n = blocks[b].frames;
        rig.set(blocks[b].s);
        const auto first = left.begin() + static_cast<long>(at);
        // Cut from the untouched input, since the references overwrite their own copies in hl, hr,
        // pl and pr.
        std::vector<float> l(first, first + n), r(right.begin() + static_cast<long>(at), right.begin() + static_cast<long>(at) + n);
        rig.process(l, r);
        // The references get the values the model really holds. Designing from the table's numbers
        // could differ in the last bits and break the exact comparison.
        held.block(rig.actual(), 48000.0f, hl, hr, at, n);
        plain.block(rig.actual(), 48000.0f, pl, pr, at, n);
        for (size_t k = 0; k < static_cast<size_t>(n); ++k) {
            // Compares bits rather than values, so that even a zero of the other sign counts as a
            // difference.
            ASSERT_EQ(std::memcmp(&l[k], &hl[at + k], 4), 0) << b << ":" << k;
            ASSERT_EQ(std::memcmp(&r[k], &hr[at + k], 4), 0) << b << ":" << k;
            // A few steps of a float of the output's size.
            ASSERT_NEAR(l[k], pl[at + k], 4e-7f * std::max(1.0f, std::fabs(pl[at + k]))) << b << ":" << k;
            ASSERT_NEAR(r[k], pr[at + k], 4e-7f * std::max(1.0f, std::fabs(pr[at + k]))) << b << ":" << k;
        }
        at += static_cast<size_t>(n);
    }
}

// The AVX2 build and the baseline build give the same bits, gliding and held, over uneven
// sub-blocks with a bad sample among them.
TEST(QuickEqDsp, BothCpuBuildsGiveTheSameBits)
{
    // Puts the choice back on every way out, including a failed assertion or the skip below, so
    // later tests don't run on the baseline build by accident.
    struct RestoreFma
    {
        ~RestoreFma() { dsp::useFma(true); }
    } restore;
    // Renders the same 40 blocks with the chosen build on a new rig and returns them in one
    // vector, each block's left samples followed by its right ones.
    const auto render = [](bool fma) {
        dsp::useFma(fma);
        Rig rig(44100.0f);
        std::vector<float> out;
        for (int k = 0; k < 40; ++k) {
            // The low gain steps through -9 to 9 dB and changes with every block, the mid gain
            // cycles through -4, 0 and 4, and the low split moves up 50 Hz every fourth block,
            // from 40 to 490.
            rig.set({static_cast<float>(k % 7) * 3.0f - 9.0f, static_cast<float>(k % 3) * 4.0f - 4.0f, 5.0f,
                     40.0f + static_cast<float>(k / 4) * 50.0f, 6000.0f});
            // Lengths from 1 to 64 in an uneven order: k = 0, 1, 2, 3 gives 1, 30, 59, 24. That
            // reaches any leftover handling at the end of a vector loop.
            const size_t n = 1 + static_cast<size_t>(k * 29) % 64;
            std::vector<float> l(n), r(n);
            for (size_t i = 0; i < n; ++i) {
                l[i] = static_cast<float>(std::sin(0.07 * static_cast<double>(out.size() + i)));
                r[i] = static_cast<float>(std::sin(0.003 * static_cast<double>(out.size() + i)));
            }
            // One bad sample at the start of a full block, as k = 11 gives 64 frames. Both builds
            // must replace it in the same way, and the blocks after it show whether the states
            // agree too.
            if (k == 11)
                l[0] = std::numeric_limits<float>::quiet_NaN();
            rig.process(l, r, false, n);
            out.insert(out.end(), l.begin(), l.end());
            out.insert(out.end(), r.begin(), r.end());
        }
        return out;
    };
    const std::vector<float> baseline = render(false);
    // The call reports whether the faster build could be selected. Where it can't, there is
    // nothing to compare and the test is skipped, not failed.
    if (!dsp::useFma(true))
        GTEST_SKIP() << "no AVX2 on this CPU";
    const std::vector<float> avx = render(true);
    ASSERT_EQ(baseline.size(), avx.size());
    for (size_t i = 0; i < baseline.size(); ++i)
        ASSERT_EQ(std::memcmp(&baseline[i], &avx[i], 4), 0) << "at " << i;
}

TEST(QuickEqDsp, GainStepGlidesFromTheOldCoefficients)
{
    const Settings before{}, after{12.0f, 0.0f, -6.0f};
    // A throwaway rig, used only to learn what the model stores for these settings, so that the
    // exact comparisons below start from the same numbers.
    const Settings held = Rig(48000.0f, after).actual();
    auto designed = [](const Settings& s) {
        BiquadCoefficients a, b;
        designBandShelves(a, b, s.lowSplit, s.highSplit, s.low, s.mid, s.high, 48000.0f);
        return std::pair{svfFromBiquad(a), svfFromBiquad(b)};
    };
    // The first block after prepare runs the new design from frame 0: a lone impulse gives
    // the held sections' first output, b0 of the cascade.
    {
        Rig rig(48000.0f, after);
        std::vector<float> l(64, 0.0f), r(64, 0.0f);
        l[0] = r[0] = 1.0f;
        rig.process(l, r);
        BiquadCoefficients a, b;
        designBandShelves(a, b, held.lowSplit, held.highSplit, held.low, held.mid, held.high, 48000.0f);
        // The inner cast mirrors the processor, where the first section's output becomes a float
        // before the second reads it.
        EXPECT_NEAR(l[0], static_cast<float>(b.b0 * static_cast<float>(a.b0)), 1e-6f);
        // Exact equality holds because the first block takes its targets directly instead of
        // approaching them in steps.
        EXPECT_EQ(rig.dsp.lowShelf().ramp.current.cLP, designed(held).first.cLP);
    }
    // A step between blocks: frame 0 of the next one is what the old settings give, the last
    // frame's coefficients reach the targets.
    Rig moved(48000.0f, before), kept(48000.0f, before);
    // Two rigs with the same history: one gets new settings after this block, the other stays as
    // it is and shows what the old coefficients would have given.
    std::vector<float> l(64, 0.25f), r(64, -0.25f), l2 = l, r2 = r;
    moved.process(l, r);
    kept.process(l2, r2);
    moved.set(after);
    std::vector<float> ml(64, 0.5f), mr(64, 0.5f), kl = ml, kr = mr;
    moved.process(ml, mr);
    kept.process(kl, kr);
    // Frame 0 carries none of the change and frame 1 carries 1/64 of it. Equal first samples and
    // different second ones show that the glide starts at the old coefficients, without a jump.
    EXPECT_EQ(ml[0], kl[0]);
    EXPECT_NE(ml[1], kl[1]);
    const auto [lo, hi] = designed(held);
    // After a full block the stored coefficients are the targets to the last bit, so the next
    // block with the same settings has no remainder to glide through.
    EXPECT_EQ(moved.dsp.lowShelf().ramp.current.g, lo.g);
    EXPECT_EQ(moved.dsp.lowShelf().ramp.current.cLP, lo.cLP);
    EXPECT_EQ(moved.dsp.highShelf().ramp.current.cHP, hi.cHP);
}

TEST(QuickEqDsp, StreamTakesTheOutputsMonoMixOnlyWhenAsked)
{
    Rig rig(48000.0f, {5.0f, -2.0f, 3.0f});
    std::vector<float> l(100), r(100);
    for (size_t i = 0; i < l.size(); ++i) {
        l[i] = 0.01f * static_cast<float>(i);
        r[i] = -0.003f * static_cast<float>(i);
    }
    std::vector<float> l0 = l, r0 = r;
    // Filters copies with publishing off. The filter runs as usual, but neither a block nor
    // silence may leave anything in the stream.
    rig.process(l0, r0, false);
    rig.silence(64, false);
    EXPECT_EQ(rig.model.spectrumStream->available(), 0);

    rig.process(l, r, true);
    const std::vector<float> got = rig.drain();
    ASSERT_EQ(got.size(), l.size());
    // l and r now hold the processed output, so this shows that the stream is fed after the
    // filter. The 100 samples came from blocks of 64 and 36 frames and must join without a gap.
    for (size_t i = 0; i < l.size(); ++i)
        EXPECT_EQ(got[i], (l[i] + r[i]) * 0.5f) << i;

    // Asleep: zeros reach the stream, the states stay for the next block.
    const SvfStatePair held = rig.dsp.lowShelf().state;
    rig.silence(48, true);
    const std::vector<float> zeros = rig.drain();
    EXPECT_EQ(zeros, std::vector<float>(48, 0.0f));
    EXPECT_EQ(rig.dsp.lowShelf().state.s1[0], held.s1[0]);
    EXPECT_EQ(rig.dsp.lowShelf().state.s2[1], held.s2[1]);
    // Makes sure the comparison above means something: states that were zero all along would also
    // count as unchanged.
    EXPECT_NE(held.s1[0], 0.0);
}

TEST(QuickEqDsp, AFullStreamDropsTheNewest)
{
    Rig rig(48000.0f);
    QuickEqSpectrumStream& stream = *rig.model.spectrumStream;
    // Leaves the stream nearly full with 65496 samples. It holds at most 65535, so 39 places
    // remain.
    std::vector<float> l(65536 - 40), r(l.size());
    for (size_t i = 0; i < l.size(); ++i)
        l[i] = r[i] = static_cast<float>(i % 1000) * 0.001f;
    rig.process(l, r, true);
    EXPECT_EQ(stream.available(), 65535 - 39);
    // 39 slots left: a block of 64 writes what fits, then nothing more.
    std::vector<float> more(64, 0.5f), more2 = more;
    // Of these 64 samples only the first 39 fit. The rest are dropped, and older samples that
    // haven't been read yet must not be overwritten.
    rig.process(more, more2, true);
    EXPECT_EQ(stream.available(), 65535);
    rig.silence(64, true);
    EXPECT_EQ(stream.available(), 65535);
    std::vector<float> out(65535);
    ASSERT_EQ(stream.read(out.data(), 65535), 65535);
    // The seam between old and new: index 65495 is the last sample of the first run and 65496 the
    // first of the next. The final entry is more[38], the 39th and last that fitted. Both channels
    // are alike, so the mono mix equals either one.
    EXPECT_EQ(out[65535 - 40], l.back());
    EXPECT_EQ(out[65535 - 39], more[0]);
    EXPECT_EQ(out.back(), more[38]);
}

TEST(QuickEqDsp, OnlyTheFirstProcessorFeedsTheStream)
{
    // Processor 1 has a stream in its model and is asked to publish, yet nothing may arrive.
    // Several processors writing would interleave their samples in one stream.
    Rig second(48000.0f, {}, 1);
    std::vector<float> l(64, 0.5f), r(64, 0.5f);
    second.process(l, r, true);
    second.silence(64, true);
    EXPECT_EQ(second.model.spectrumStream->available(), 0);
}

TEST(QuickEqDsp, NonFiniteSamplesActAsZeros)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (float b : bad) {
        SCOPED_TRACE(b);
        // Two rigs with the same settings: one gets the bad samples, the other gets zeros in their
        // place.
        Rig burst(48000.0f, {9.0f, -4.0f, 6.0f}), clean(48000.0f, {9.0f, -4.0f, 6.0f});
        std::vector<float> l(1024), r(1024);
        for (size_t i = 0; i < l.size(); ++i)
            l[i] = r[i] = static_cast<float>(std::sin(0.02 * static_cast<double>(i)));
        std::vector<float> lz = l, rz = r;
        for (size_t i = 100; i < 110; ++i) {
            l[i] = b;
            // Only odd frames are bad on the right, so frames with one bad channel occur as well
            // as frames with two. The clean signal has zeros in both cases.
            r[i] = i % 2 ? b : 0.0f;
            lz[i] = rz[i] = 0.0f;
        }
        burst.process(l, r);
        clean.process(lz, rz);
        // Covers all 1024 frames, including the long stretch after the burst, so nothing of it may
        // remain in the filter states. A NaN in the output would fail too, since it never compares
        // equal.
        EXPECT_EQ(l, lz);
        EXPECT_EQ(r, rz);
        // Asleep and awake again, the states are still finite.
        burst.silence(256, false);
        std::vector<float> after(64, 0.1f), after2 = after;
        burst.process(after, after2);
        EXPECT_TRUE(std::isfinite(after.back()));
    }
}

TEST(QuickEqDsp, ProcessingAllocatesNothing)
{
    Rig rig(48000.0f, {3.0f, 1.0f, -2.0f});
    std::vector<float> l(64, 0.3f), r(64, 0.3f);
    // One block before counting starts, so anything set up on first use isn't charged to the loop.
    rig.process(l, r, true);
    test::AllocationCounter counter;
    for (int k = 0; k < 8; ++k) {
        // New settings each round make the loop cover the shelf design and the glide as well as
        // plain filtering. Setting the parameters is itself within the counted stretch.
        rig.set({static_cast<float>(k), -1.0f, 2.0f, 100.0f + 10.0f * static_cast<float>(k), 3000.0f});
        rig.process(l, r, true);
        rig.silence(64, true);
    }
    EXPECT_EQ(counter.allocations(), 0u);
}

} // namespace
} // namespace corvid::quickeq
