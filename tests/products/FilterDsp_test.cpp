// The filter's processor: its response on steady sines, the coefficient glide within a
// block, the crossfade on structure changes, the first block after prepare, non-finite
// input and the analysis stream.
#include "engine/core/dsp/FilterDesign.h"
#include "engine/core/dsp/Followers.h"
#include "products/ProductTestRig.h"
#include "products/filter/FilterDsp.h"
#include "products/filter/FilterModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

namespace corvid::filter {
namespace {

struct Settings
{
    int32_t type = FilterConstants::lowPass;
    float cutoff = 1000.0f;
    float q = 0.707f;
    float gain = 0.0f;
    int32_t slope = 1;
};

struct Rig
{
    explicit Rig(float rate, const Settings& s = {}, int index = 0)
        : model(HostContext{1, 1, 0}), dsp(&model, HostContext{1, 1, 0}, index)
    {
        analysis = makeFilterAnalysis();
        model.analysisStream = std::shared_ptr<FilterAnalysisStream>(analysis, &analysis->stream);
        model.panelAttached = std::shared_ptr<std::atomic<bool>>(analysis, &analysis->panelAttached);
        set(s);
        dsp.prepare(rate);
    }

    void set(const Settings& s)
    {
        model.setParameterValue(FilterIndex::type, toRawData(s.type));
        model.setParameterValue(FilterIndex::cutoff, toRawData(s.cutoff));
        model.setParameterValue(FilterIndex::q, toRawData(s.q));
        model.setParameterValue(FilterIndex::gain, toRawData(s.gain));
        model.setParameterValue(FilterIndex::slope, toRawData(s.slope));
    }

    // Straight into process, 64 frames at a time; the right channel carries `right` or the left.
    void process(std::vector<float>& left, std::vector<float>& right, bool publish = false)
    {
        for (size_t done = 0; done < left.size(); done += 64) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + done, right.data() + done);
            ctx.frames = static_cast<int32_t>(std::min<size_t>(64, left.size() - done));
            ctx.publishOutputs = publish;
            dsp.process(ctx);
        }
    }
    std::vector<float> mono(std::vector<float> in)
    {
        std::vector<float> right = in;
        process(in, right);
        return in;
    }

    std::shared_ptr<FilterAnalysis> analysis;
    FilterDspModel model;
    FilterDsp dsp;
};

// The amplitude of the steady part of `out` at `frequency` relative to the input's, in dB: a
// least-squares fit of a sine and a cosine, exact for any frequency (DC and Nyquist included).
double gainDb(const std::vector<float>& out, size_t from, double frequency, double rate)
{
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (size_t i = from; i < out.size(); ++i) {
        const double w = 2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate;
        const double s = std::sin(w), c = std::cos(w);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += out[i] * s;
        yc += out[i] * c;
    }
    double a = 0, b = 0;
    const double det = ss * cc - sc * sc;
    if (std::fabs(det) > 1e-9 * ss * cc) {
        a = (ys * cc - yc * sc) / det;
        b = (yc * ss - ys * sc) / det;
    } else {
        b = yc / cc; // DC or Nyquist: only the cosine exists
    }
    return 20.0 * std::log10(std::sqrt(a * a + b * b));
}

std::vector<float> cosine(double frequency, double rate, size_t frames)
{
    std::vector<float> x(frames);
    for (size_t i = 0; i < frames; ++i)
        x[i] = static_cast<float>(std::cos(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    return x;
}

TEST(FilterDsp, ResponseOnSteadySines)
{
    constexpr double rate = 48000.0;
    const double t1 = std::tan(std::numbers::pi * 1000.0 / rate);
    // Where a high pass at 1 kHz is as far down as the low pass is at 2 kHz.
    const double mirrored = rate / std::numbers::pi * std::atan(t1 * t1 / std::tan(std::numbers::pi * 2000.0 / rate));
    using C = FilterConstants;
    const struct
    {
        Settings s;
        double frequency;
        double db;
        double tolerance;
    } cases[] = {
        {{C::lowPass, 1000, 0.707f, 0, 1}, 1000, -3.01, 0.02},   {{C::lowPass, 1000, 0.707f, 0, 2}, 1000, -3.01, 0.02},
        {{C::lowPass, 1000, 0.707f, 0, 3}, 1000, -3.01, 0.02},   {{C::lowPass, 1000, 0.707f, 0, 6}, 1000, -3.01, 0.02},
        {{C::lowPass, 1000, 0.707f, 0, 1}, 2000, -12.38, 0.05},  {{C::lowPass, 1000, 0.707f, 0, 2}, 2000, -24.25, 0.05},
        {{C::lowPass, 1000, 0.707f, 0, 3}, 2000, -36.35, 0.05},  {{C::lowPass, 1000, 0.707f, 0, 6}, 2000, -72.70, 0.05},
        {{C::highPass, 1000, 0.707f, 0, 1}, 1000, -3.01, 0.02},  {{C::highPass, 1000, 0.707f, 0, 6}, 1000, -3.01, 0.02},
        {{C::highPass, 1000, 0.707f, 0, 1}, mirrored, -12.38, 0.05},
        {{C::highPass, 1000, 0.707f, 0, 2}, mirrored, -24.25, 0.05},
        {{C::highPass, 1000, 0.707f, 0, 3}, mirrored, -36.35, 0.05},
        {{C::highPass, 1000, 0.707f, 0, 6}, mirrored, -72.70, 0.05},
        {{C::peak, 1000, 0.707f, 12, 1}, 1000, 12.0, 0.02},      {{C::peak, 1000, 0.707f, 12, 3}, 1000, 12.0, 0.02},
        {{C::peak, 1000, 0.707f, 0, 1}, 300, 0.0, 0.005},        {{C::peak, 1000, 0.707f, 0, 3}, 1000, 0.0, 0.005},
        {{C::peak, 1000, 0.707f, 0, 3}, 5000, 0.0, 0.005},       {{C::lowShelf, 1000, 0.707f, 12, 1}, 0, 12.0, 0.02},
        {{C::highShelf, 1000, 0.707f, 12, 1}, 23900, 12.0, 0.05},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.s.type << " slope " << c.s.slope << " gain " << c.s.gain
                                        << " at " << c.frequency << " Hz");
        Rig rig(static_cast<float>(rate), c.s);
        const std::vector<float> out = rig.mono(cosine(c.frequency, rate, 14400));
        EXPECT_NEAR(gainDb(out, 9600, c.frequency, rate), c.db, c.tolerance);
    }
    // The notch takes the cutoff out.
    Rig notch(static_cast<float>(rate), {C::notch, 1000, 0.707f, 0, 1});
    EXPECT_LE(gainDb(notch.mono(cosine(1000, rate, 14400)), 9600, 1000, rate), -60.0);
}

// Cutoff 100 Hz to 10 kHz within one block: the coefficients glide from the old values at
// frame 0, frame j adding j steps; the bank and its state stay.
TEST(FilterDsp, CutoffGlidesWithinOneBlock)
{
    constexpr float rate = 48000.0f;
    Rig rig(rate, {FilterConstants::lowPass, 100.0f, 0.707f, 0, 1});
    std::vector<float> warm = cosine(440, rate, 64);
    rig.mono(warm);
    const SvfCoefficients from = rig.dsp.activeBank().currentCoefficients(0);
    // The state the glide starts from: the same warm-up through a section holding its
    // coefficients, as the first block after prepare does.
    SvfState state[1];
    const SvfHeldCoefficients held = svfHeld(from);
    for (float x : warm)
        svfHeldStep(held, state[0], x);
    Settings moved{FilterConstants::lowPass, 10000.0f, 0.707f, 0, 1};
    rig.set(moved);
    std::vector<float> in = cosine(3000, rate, 64);
    const std::vector<float> out = rig.mono(in);
    EXPECT_FALSE(rig.dsp.isCrossfading());
    // The block ends on the new design (the model's 10 kHz within its mapper's rounding).
    const SvfCoefficients to = rig.dsp.activeBank().currentCoefficients(0);
    const SvfCoefficients designed = svfFromBiquad(designBiquad(kLowPass, rate, 10000.0, 0.707f, 0.0));
    EXPECT_NEAR(to.g, designed.g, 1e-6 * designed.g);
    EXPECT_NEAR(to.R, designed.R, 1e-6);
    ASSERT_NE(to.g, from.g);
    SvfCoefficients c = from;
    const double share = 1.0 / 64.0;
    for (int j = 0; j < 64; ++j) {
        const float expected = static_cast<float>(svfStep(c, state[0], in[static_cast<size_t>(j)]));
        ASSERT_EQ(out[static_cast<size_t>(j)], expected) << "frame " << j;
        c.g += (to.g - from.g) * share;
        c.R += (to.R - from.R) * share;
        c.cHP += (to.cHP - from.cHP) * share;
        c.cBP += (to.cBP - from.cBP) * share;
        c.cLP += (to.cLP - from.cLP) * share;
    }
}

// The bank's vector loops against a plain pass, section after section and channel after
// channel: the same bits, in both builds, for every section count and for blocks shorter and
// longer than the wavefront, through held blocks (the first after a reset among them) and
// glides.
TEST(FilterDsp, BankFiltersAsASectionBySectionPass)
{
    struct RestoreFma
    {
        ~RestoreFma() { dsp::useFma(true); }
    } restore;
    for (const bool fused : {false, true}) {
        dsp::useFma(fused);
        for (int32_t slope = 1; slope <= 6; ++slope)
            for (const int n : {1, 5, 11, 64}) {
                SCOPED_TRACE(testing::Message() << "fused " << fused << " slope " << slope << " frames " << n);
                FilterSectionBank bank;
                SvfState left[FilterSectionBank::maxSections], right[FilterSectionBank::maxSections];
                SvfCoefficients now[FilterSectionBank::maxSections];
                uint32_t seed = 7;
                const struct
                {
                    float cutoff;
                    bool glides;
                } blocks[] = {{500.0f, false}, {500.0f, false}, {900.0f, true}, {900.0f, false}, {300.0f, true}};
                for (const auto& [cutoff, glides] : blocks) {
                    const bool first = bank.isFresh();
                    bank.design(FilterConstants::highPass, 2 * slope, cutoff, 0.8f, 0.0f, 44100.0f);
                    std::vector<FloatLanes> frames(static_cast<size_t>(n)), expected;
                    for (FloatLanes& f : frames) {
                        seed = seed * 1664525u + 1013904223u;
                        const float l = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
                        f = FloatLanes{l, -0.5f * l, 0.0f, 0.0f};
                    }
                    expected = frames;
                    bank.process(frames.data(), n);
                    for (int k = 0; k < bank.sectionCount(); ++k) {
                        const SvfCoefficients to = svfFromBiquad(bank.sections()[k]);
                        const SvfCoefficients from = first ? to : now[k];
                        const bool holds = from.g == to.g && from.R == to.R && from.cHP == to.cHP &&
                                           from.cBP == to.cBP && from.cLP == to.cLP;
                        ASSERT_EQ(holds, !glides);
                        const SvfHeldCoefficients held = svfHeld(to);
                        SvfCoefficients c = from;
                        const double share = 1.0 / static_cast<double>(n);
                        for (FloatLanes& f : expected) {
                            const double l = holds ? svfHeldStep(held, left[k], f[0]) : svfStep(c, left[k], f[0]);
                            const double r = holds ? svfHeldStep(held, right[k], f[1]) : svfStep(c, right[k], f[1]);
                            f = FloatLanes{static_cast<float>(l), static_cast<float>(r), 0.0f, 0.0f};
                            c.g += (to.g - from.g) * share;
                            c.R += (to.R - from.R) * share;
                            c.cHP += (to.cHP - from.cHP) * share;
                            c.cBP += (to.cBP - from.cBP) * share;
                            c.cLP += (to.cLP - from.cLP) * share;
                        }
                        now[k] = to;
                    }
                    for (size_t i = 0; i < expected.size(); ++i)
                        for (int lane = 0; lane < 4; ++lane)
                            ASSERT_EQ(frames[i][lane], expected[i][lane]) << "cutoff " << cutoff << " frame " << i;
                }
            }
    }
}

// A bank of one held section filters the channels themselves with the bits of the frames'
// way, non-finite samples entering as silence, in both builds; a glide or a second section
// is left to the frames.
TEST(FilterDsp, ChannelsInPlaceGiveTheFramesBits)
{
    struct RestoreFma
    {
        ~RestoreFma() { dsp::useFma(true); }
    } restore;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Block
    {
        float cutoff;
        int32_t order;
        bool inPlace;
    };
    const Block blocks[] = {{500.0f, 2, false}, {500.0f, 2, true}, {500.0f, 2, true}, {900.0f, 2, false},
                            {900.0f, 2, true},  {900.0f, 4, false}, {900.0f, 4, false}};
    for (const bool fused : {false, true}) {
        dsp::useFma(fused);
        for (const int n : {1, 5, 64}) {
            SCOPED_TRACE(testing::Message() << "fused " << fused << " frames " << n);
            FilterSectionBank viaChannels, viaFrames;
            uint32_t seed = 3;
            int b = 0;
            for (const Block& block : blocks) {
                for (FilterSectionBank* bank : {&viaChannels, &viaFrames})
                    bank->design(FilterConstants::peak, block.order, block.cutoff, 0.8f, 6.0f, 48000.0f);
                std::vector<float> left(static_cast<size_t>(n)), right(static_cast<size_t>(n));
                for (int i = 0; i < n; ++i) {
                    seed = seed * 1664525u + 1013904223u;
                    left[size_t(i)] = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
                    right[size_t(i)] = -0.5f * left[size_t(i)];
                }
                const float odd[] = {nan, inf, -inf, -0.0f};
                left[size_t(b % n)] = odd[b % 4];
                right[size_t((b + 1) % n)] = odd[(b + 1) % 4];
                const auto frameOf = [&](int i) {
                    return FloatLanes{finiteOrZero(left[size_t(i)]), finiteOrZero(right[size_t(i)]), 0.0f, 0.0f};
                };
                std::vector<FloatLanes> frames(static_cast<size_t>(n));
                for (int i = 0; i < n; ++i)
                    frames[size_t(i)] = frameOf(i);
                viaFrames.process(frames.data(), n);
                const bool inPlace = viaChannels.processChannels(left.data(), right.data(), n);
                ASSERT_EQ(inPlace, block.inPlace) << "block " << b;
                if (!inPlace) {
                    // What a caller then does: the frames' way.
                    std::vector<FloatLanes> own(static_cast<size_t>(n));
                    for (int i = 0; i < n; ++i)
                        own[size_t(i)] = frameOf(i);
                    viaChannels.process(own.data(), n);
                    for (int i = 0; i < n; ++i) {
                        left[size_t(i)] = own[size_t(i)][0];
                        right[size_t(i)] = own[size_t(i)][1];
                    }
                }
                for (int i = 0; i < n; ++i) {
                    ASSERT_EQ(std::bit_cast<uint32_t>(left[size_t(i)]), std::bit_cast<uint32_t>(frames[size_t(i)][0]))
                        << "block " << b << " frame " << i;
                    ASSERT_EQ(std::bit_cast<uint32_t>(right[size_t(i)]), std::bit_cast<uint32_t>(frames[size_t(i)][1]))
                        << "block " << b << " frame " << i;
                }
                ++b;
            }
        }
    }
}

TEST(FilterDsp, TypeChangeCrossfadesToAFreshBank)
{
    constexpr float rate = 48000.0f;
    const std::vector<float> noise = [] {
        std::vector<float> x(64 * 200);
        uint32_t seed = 1;
        for (float& v : x) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
        }
        return x;
    }();
    auto blockOf = [&](size_t b) { return std::vector<float>(noise.begin() + 64 * b, noise.begin() + 64 * (b + 1)); };

    Rig rig(rate);
    Rig unchanged(rate);
    for (size_t b = 0; b < 20; ++b) {
        rig.mono(blockOf(b));
        unchanged.mono(blockOf(b));
    }
    rig.set({FilterConstants::highPass});
    // The new filter starts from silence when the change arrives.
    Rig fresh(rate, {FilterConstants::highPass});
    std::vector<float> last, fromFresh;
    for (size_t b = 20; b < 20 + 75; ++b) {
        last = rig.mono(blockOf(b));
        fromFresh = fresh.mono(blockOf(b));
        const std::vector<float> old = unchanged.mono(blockOf(b));
        if (b == 20)
            EXPECT_EQ(last[0], old[0]) << "the crossfade starts from the old filter";
        // 75 blocks of 64 frames pass 0.1 s (a float sum), so the crossfade ends with the 75th.
        EXPECT_EQ(rig.dsp.isCrossfading(), b < 20 + 74) << "block " << b - 20 + 1;
    }
    // Over: the output is the new filter's alone, as it ran from silence.
    EXPECT_EQ(rig.mono(blockOf(95)), fresh.mono(blockOf(95)));
}

TEST(FilterDsp, AChangeDuringACrossfadeWaits)
{
    constexpr float rate = 48000.0f;
    Rig rig(rate);
    const std::vector<float> block = cosine(700, rate, 64);
    rig.mono(block);
    rig.set({FilterConstants::highPass});
    int blocks = 0;
    for (; blocks < 10; ++blocks)
        rig.mono(block);
    // 13 ms into the first crossfade: a second change.
    rig.set({FilterConstants::bandPass});
    for (; blocks < 75; ++blocks) {
        ASSERT_TRUE(rig.dsp.isCrossfading()) << blocks;
        rig.mono(block);
    }
    EXPECT_FALSE(rig.dsp.isCrossfading());
    // The next block takes up the waiting change.
    rig.mono(block);
    EXPECT_TRUE(rig.dsp.isCrossfading());
    for (int b = 1; b < 75; ++b)
        rig.mono(block);
    EXPECT_FALSE(rig.dsp.isCrossfading());
    EXPECT_FALSE(rig.dsp.activeBank().needsCrossfade(FilterConstants::bandPass, 2));
}

// After prepare the first block runs with the designed coefficients, not a glide from the
// ones before: an impulse's first output is the product of the sections' b0.
TEST(FilterDsp, FirstBlockAfterPrepareDesignsInPlace)
{
    for (int32_t slope : {1, 3}) {
        // Played before at another cutoff: prepare forgets those coefficients.
        Rig rig(48000.0f, {FilterConstants::lowPass, 8000.0f, 0.707f, 0, slope});
        rig.mono(cosine(300, 48000.0, 128));
        rig.set({FilterConstants::lowPass, 1000.0f, 0.707f, 0, slope});
        rig.dsp.prepare(48000.0f);
        std::vector<float> impulse(64, 0.0f);
        impulse[0] = 1.0f;
        const std::vector<float> out = rig.mono(impulse);
        const FilterSectionBank& bank = rig.dsp.activeBank();
        ASSERT_EQ(bank.sectionCount(), slope);
        double b0 = 1.0;
        for (int i = 0; i < slope; ++i)
            b0 *= bank.sections()[i].b0;
        EXPECT_NEAR(out[0], b0, 1e-6 + 1e-4 * b0) << slope;
        EXPECT_FALSE(rig.dsp.isCrossfading());
    }
    Rig rig(48000.0f);
    EXPECT_EQ(rig.dsp.getLatency(), 0);
    EXPECT_EQ(rig.dsp.getTailLength(2.0), 64);
}

// The processor passes over a design while the inputs hold their bits: after every kind of
// change (each input, a return to earlier values, a structure change, a change while a
// crossfade runs and one that waits for it, a prepare) the active bank holds the sections a
// fresh design of the states' values it should have taken gives.
TEST(FilterDsp, EveryChangeOfTheInputsReachesTheActiveBank)
{
    constexpr float rate = 48000.0f;
    using C = FilterConstants;
    struct Step
    {
        const char* what;
        Settings set;
        int blocks = 1;
        bool prepare = false;
        bool crossfading = false;
        int designedIn = -1; // the step whose values the bank holds; −1: this one
    };
    const Settings start{C::peak, 3000.0f, 0.8f, 2.0f, 1};
    const Settings cutoff{C::peak, 3100.0f, 0.8f, 2.0f, 1};
    const Settings q{C::peak, 3100.0f, 1.2f, 2.0f, 1};
    const Settings gain{C::peak, 3100.0f, 1.2f, -4.0f, 1};
    const Settings shelf{C::highShelf, 3100.0f, 1.2f, 2.0f, 1};
    const Settings shelfMoved{C::highShelf, 5000.0f, 1.2f, 2.0f, 1};
    const Settings steeper{C::highShelf, 5000.0f, 1.2f, 2.0f, 2};
    const Step steps[] = {
        {"held", start, 3},
        {"cutoff", cutoff},
        {"q", q},
        {"gain", gain},
        {"gain back", q, 2},
        {"type", shelf, 1, false, true},
        {"cutoff while fading", shelfMoved, 1, false, true},
        {"slope while fading waits", steeper, 3, false, true, 6},
        {"waiting slope after the fade", steeper, 75, false, true},
        {"fade over", steeper, 75},
        {"prepare", steeper, 1, true},
        {"back to the start", start, 80},
    };
    struct Values
    {
        int32_t type, order;
        float cutoff, q, gain;
    };
    std::vector<Values> taken;
    Rig rig(rate, start);
    const std::vector<float> block = cosine(700, rate, 64);
    for (const Step& step : steps) {
        rig.set(step.set);
        const FilterDspModel& m = rig.model;
        taken.push_back({fromRawData<int32_t>(m.type.raw), 2 * fromRawData<int32_t>(m.slope.raw),
                         fromRawData<float>(m.cutoff.raw), fromRawData<float>(m.q.raw), fromRawData<float>(m.gain.raw)});
        if (step.prepare)
            rig.dsp.prepare(rate);
        for (int b = 0; b < step.blocks; ++b)
            rig.mono(block);
        EXPECT_EQ(rig.dsp.isCrossfading(), step.crossfading) << step.what;
        const Values& d = taken[step.designedIn < 0 ? taken.size() - 1 : static_cast<size_t>(step.designedIn)];
        FilterSectionBank fresh;
        fresh.design(d.type, d.order, d.cutoff, d.q, d.gain, rate);
        const FilterSectionBank& bank = rig.dsp.activeBank();
        ASSERT_EQ(bank.sectionCount(), fresh.sectionCount()) << step.what;
        for (int i = 0; i < bank.sectionCount(); ++i) {
            const BiquadCoefficients& a = bank.sections()[i];
            const BiquadCoefficients& b = fresh.sections()[i];
            for (auto [x, y] : {std::pair{a.b0, b.b0}, {a.b1, b.b1}, {a.b2, b.b2}, {a.a1, b.a1}, {a.a2, b.a2}})
                EXPECT_EQ(std::bit_cast<uint64_t>(x), std::bit_cast<uint64_t>(y)) << step.what << " section " << i;
        }
    }
}

TEST(FilterDsp, SlopeSetsTheSectionCountForEveryType)
{
    for (int32_t type = 0; type < FilterConstants::typeCount; ++type)
        for (int32_t slope = 1; slope <= 6; ++slope) {
            Rig rig(44100.0f, {type, 2000.0f, 1.0f, 6.0f, slope});
            rig.mono(cosine(100, 44100.0, 64));
            EXPECT_EQ(rig.dsp.activeBank().sectionCount(), slope) << "type " << type << " slope " << slope;
        }
}

TEST(FilterDsp, NonFiniteSamplesActAsSilence)
{
    constexpr float rate = 44100.0f;
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (float b : bad) {
        Rig withBad(rate, {FilterConstants::peak, 3000.0f, 2.0f, 9.0f, 4});
        Rig withZero(rate, {FilterConstants::peak, 3000.0f, 2.0f, 9.0f, 4});
        std::vector<float> x = cosine(500, rate, 640), z = x;
        x[100] = b;
        x[101] = b;
        z[100] = z[101] = 0.0f;
        const std::vector<float> out = withBad.mono(x);
        EXPECT_EQ(out, withZero.mono(z)) << b;
    }
}

TEST(FilterDsp, StreamCarriesTheOutputsMonoMixWhileAPanelListens)
{
    constexpr float rate = 48000.0f;
    Rig rig(rate, {FilterConstants::lowPass, 2000.0f});
    std::vector<float> left = cosine(500, rate, 128), right = cosine(3000, rate, 128);
    rig.process(left, right, true);
    EXPECT_EQ(rig.analysis->stream.available(), 0) << "nobody listens";

    rig.analysis->panelAttached = true;
    left = cosine(500, rate, 128);
    right = cosine(3000, rate, 128);
    rig.process(left, right, true);
    std::vector<float> read(256);
    ASSERT_EQ(rig.analysis->stream.read(read.data(), 256), 128);
    for (size_t i = 0; i < 128; ++i)
        ASSERT_EQ(read[i], (left[i] + right[i]) * 0.5f) << i;

    // Unpublished blocks are not written; asleep, each silent frame writes a zero.
    rig.process(left, right, false);
    EXPECT_EQ(rig.analysis->stream.available(), 0);
    rig.analysis->stream.write(std::vector<float>(10, 5.0f).data(), 10);
    ProcessContext silent;
    silent.frames = 64;
    silent.publishOutputs = true;
    rig.dsp.processSilence(silent);
    ASSERT_EQ(rig.analysis->stream.read(read.data(), 256), 74);
    EXPECT_TRUE(std::all_of(read.begin() + 10, read.begin() + 74, [](float v) { return v == 0.0f; }));

    // A full stream drops what does not fit and leaves the audio alone.
    std::vector<float> fill(65535, 1.0f);
    rig.analysis->stream.write(fill.data(), 65535);
    Rig twin(rate, {FilterConstants::lowPass, 2000.0f});
    std::vector<float> l1 = cosine(500, rate, 128), r1 = l1, l2 = l1, r2 = l1;
    rig.dsp.prepare(rate);
    rig.process(l1, r1, true);
    twin.process(l2, r2, true);
    EXPECT_EQ(l1, l2);
    EXPECT_EQ(rig.analysis->stream.available(), 65535);
}

// Two processors of one instance: only the first writes, so the stream holds one signal.
TEST(FilterDsp, OnlyTheFirstProcessorPublishes)
{
    Rig second(48000.0f, {}, 1);
    second.analysis->panelAttached = true;
    std::vector<float> l = cosine(500, 48000.0, 64), r = l;
    second.process(l, r, true);
    EXPECT_EQ(second.analysis->stream.available(), 0);
}

} // namespace
} // namespace corvid::filter
