// The equaliser's processor: its response against the designed shelves, the conversion to
// state-variable form, the coefficient glide, the spectrum stream and non-finite input.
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
        std::vector<float> out(65536);
        out.resize(static_cast<size_t>(model.spectrumStream->read(out.data(), 65536)));
        return out;
    }

    QuickEqDspModel model;
    QuickEqDsp dsp;
};

double decibels(double magnitude) { return 20.0 * std::log10(magnitude); }

// |DFT| of a response at f.
double measuredGain(const std::vector<float>& h, double f, double rate)
{
    std::complex<double> sum = 0.0;
    const double w = 2.0 * std::numbers::pi * f / rate;
    for (size_t n = 0; n < h.size(); ++n)
        sum += static_cast<double>(h[n]) * std::polar(1.0, -w * static_cast<double>(n));
    return std::abs(sum);
}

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
        left[0] = right[0] = 1.0f;
        rig.process(left, right);
        EXPECT_EQ(left, right);
        for (double f : {0.0, 20.0, 100.0, 220.0, 1000.0, 2200.0, 5000.0, 10000.0, c.rate * 0.5}) {
            SCOPED_TRACE(testing::Message() << f << " Hz");
            EXPECT_NEAR(decibels(measuredGain(left, f, c.rate)), decibels(designedGain(c.s, f, c.rate)), 0.01);
        }
    }
}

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
            seed = seed * 1664525u + 1013904223u;
            left[i] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
            right[i] = -0.5f * left[i];
        }
        std::vector<float> l = left, r = right;
        rig.process(l, r);
        for (size_t i = 0; i < left.size(); ++i) {
            ASSERT_NEAR(l[i], left[i], 4e-7f) << i;
            ASSERT_NEAR(r[i], right[i], 4e-7f) << i;
        }
    }
}

TEST(QuickEqDsp, HighSplitBeyondTheLimitActsAtItsEdge)
{
    // 0.49 × 22050 = 10804.5 Hz.
    BiquadCoefficients a1, b1, a2, b2;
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
        EXPECT_NEAR(lo.R, 1.0 / (2.0 * 0.6), 1e-6);
        EXPECT_NEAR(hi.R, 1.0 / (2.0 * 0.6), 1e-6);
        // Low-pass weights: gains at 0 Hz; high-pass weights: gains at fs/2.
        EXPECT_NEAR(lo.cLP, std::abs(biquadResponse(a, 0.0, 48000.0)), 1e-9);
        EXPECT_NEAR(hi.cLP, std::abs(biquadResponse(b, 0.0, 48000.0)), 1e-9);
        EXPECT_NEAR(lo.cHP, std::abs(biquadResponse(a, 24000.0, 48000.0)), 1e-9);
        EXPECT_NEAR(hi.cHP, std::abs(biquadResponse(b, 24000.0, 48000.0)), 1e-9);
        EXPECT_NEAR(lo.cLP * hi.cLP, std::pow(10.0, c.low / 20.0), 1e-5);
        EXPECT_NEAR(lo.cHP * hi.cHP, std::pow(10.0, c.high / 20.0), 1e-5);
    }
}

// The two sections one after the other, each over the whole block, as plain doubles per
// channel: what the processor must give bit for bit.
struct Reference
{
    SvfState states[2][2]; // section, channel
    SvfCoefficients current[2];
    bool first = true;

    void block(const Settings& s, float rate, std::vector<float>& l, std::vector<float>& r, size_t from, int n)
    {
        BiquadCoefficients d[2];
        designBandShelves(d[0], d[1], s.lowSplit, s.highSplit, s.low, s.mid, s.high, rate);
        for (int sec = 0; sec < 2; ++sec) {
            const SvfCoefficients t = svfFromBiquad(d[sec]);
            SvfCoefficients inc{0, 0, 0, 0, 0};
            if (first) {
                current[sec] = t;
            } else {
                const double share = 1.0 / n;
                inc = {(t.g - current[sec].g) * share, (t.R - current[sec].R) * share,
                       (t.cHP - current[sec].cHP) * share, (t.cBP - current[sec].cBP) * share,
                       (t.cLP - current[sec].cLP) * share};
            }
            SvfCoefficients c = current[sec];
            for (int k = 0; k < n; ++k) {
                float* ch[2] = {&l[from + static_cast<size_t>(k)], &r[from + static_cast<size_t>(k)]};
                for (int j = 0; j < 2; ++j)
                    *ch[j] = static_cast<float>(svfStep(c, states[sec][j], static_cast<double>(*ch[j])));
                c.g += inc.g;
                c.R += inc.R;
                c.cHP += inc.cHP;
                c.cBP += inc.cBP;
                c.cLP += inc.cLP;
            }
            current[sec] = t;
        }
        first = false;
    }
};

TEST(QuickEqDsp, GlidingBlocksMatchTheSectionBySectionLoop)
{
    const Settings steps[] = {{4, -3, 8, 90, 3000}, {-16, 16, 2, 600, 700}, {0, 0, 0, 25, 15000}, {16, -16, 16, 300, 1200}};
    Rig rig(48000.0f);
    Reference ref;
    std::vector<float> left(64 * 12), right(64 * 12);
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] = static_cast<float>(std::sin(0.05 * static_cast<double>(i)) * 0.7);
        right[i] = static_cast<float>(std::cos(0.31 * static_cast<double>(i)) * 0.4);
    }
    std::vector<float> el = left, er = right;
    const int sizes[] = {64, 17, 1, 64, 33, 64, 64, 40, 64, 64, 32, 64};
    size_t at = 0;
    for (size_t b = 0; b < std::size(sizes) && at < left.size(); ++b) {
        const int n = std::min<int>(sizes[b], static_cast<int>(left.size() - at));
        const Settings& s = steps[b % std::size(steps)];
        rig.set(s);
        std::vector<float> l(left.begin() + static_cast<long>(at), left.begin() + static_cast<long>(at) + n);
        std::vector<float> r(right.begin() + static_cast<long>(at), right.begin() + static_cast<long>(at) + n);
        rig.process(l, r);
        ref.block(rig.actual(), 48000.0f, el, er, at, n);
        for (int k = 0; k < n; ++k) {
            ASSERT_EQ(std::memcmp(&l[static_cast<size_t>(k)], &el[at + static_cast<size_t>(k)], 4), 0) << b << ":" << k;
            ASSERT_EQ(std::memcmp(&r[static_cast<size_t>(k)], &er[at + static_cast<size_t>(k)], 4), 0) << b << ":" << k;
        }
        at += static_cast<size_t>(n);
    }
}

TEST(QuickEqDsp, GainStepGlidesFromTheOldCoefficients)
{
    const Settings before{}, after{12.0f, 0.0f, -6.0f};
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
        EXPECT_NEAR(l[0], static_cast<float>(b.b0 * static_cast<float>(a.b0)), 1e-6f);
        EXPECT_EQ(rig.dsp.lowShelf().ramp.current.cLP, designed(held).first.cLP);
    }
    // A step between blocks: frame 0 of the next one is what the old settings give, the last
    // frame's coefficients reach the targets.
    Rig moved(48000.0f, before), kept(48000.0f, before);
    std::vector<float> l(64, 0.25f), r(64, -0.25f), l2 = l, r2 = r;
    moved.process(l, r);
    kept.process(l2, r2);
    moved.set(after);
    std::vector<float> ml(64, 0.5f), mr(64, 0.5f), kl = ml, kr = mr;
    moved.process(ml, mr);
    kept.process(kl, kr);
    EXPECT_EQ(ml[0], kl[0]);
    EXPECT_NE(ml[1], kl[1]);
    const auto [lo, hi] = designed(held);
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
    rig.process(l0, r0, false);
    rig.silence(64, false);
    EXPECT_EQ(rig.model.spectrumStream->available(), 0);

    rig.process(l, r, true);
    const std::vector<float> got = rig.drain();
    ASSERT_EQ(got.size(), l.size());
    for (size_t i = 0; i < l.size(); ++i)
        EXPECT_EQ(got[i], (l[i] + r[i]) * 0.5f) << i;

    // Asleep: zeros reach the stream, the states stay for the next block.
    const SvfStatePair held = rig.dsp.lowShelf().state;
    rig.silence(48, true);
    const std::vector<float> zeros = rig.drain();
    EXPECT_EQ(zeros, std::vector<float>(48, 0.0f));
    EXPECT_EQ(rig.dsp.lowShelf().state.s1[0], held.s1[0]);
    EXPECT_EQ(rig.dsp.lowShelf().state.s2[1], held.s2[1]);
    EXPECT_NE(held.s1[0], 0.0);
}

TEST(QuickEqDsp, AFullStreamDropsTheNewest)
{
    Rig rig(48000.0f);
    QuickEqSpectrumStream& stream = *rig.model.spectrumStream;
    std::vector<float> l(65536 - 40), r(l.size());
    for (size_t i = 0; i < l.size(); ++i)
        l[i] = r[i] = static_cast<float>(i % 1000) * 0.001f;
    rig.process(l, r, true);
    EXPECT_EQ(stream.available(), 65535 - 39);
    // 39 slots left: a block of 64 writes what fits, then nothing more.
    std::vector<float> more(64, 0.5f), more2 = more;
    rig.process(more, more2, true);
    EXPECT_EQ(stream.available(), 65535);
    rig.silence(64, true);
    EXPECT_EQ(stream.available(), 65535);
    std::vector<float> out(65535);
    ASSERT_EQ(stream.read(out.data(), 65535), 65535);
    EXPECT_EQ(out[65535 - 40], l.back());
    EXPECT_EQ(out[65535 - 39], more[0]);
    EXPECT_EQ(out.back(), more[38]);
}

TEST(QuickEqDsp, OnlyTheFirstProcessorFeedsTheStream)
{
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
        Rig burst(48000.0f, {9.0f, -4.0f, 6.0f}), clean(48000.0f, {9.0f, -4.0f, 6.0f});
        std::vector<float> l(1024), r(1024);
        for (size_t i = 0; i < l.size(); ++i)
            l[i] = r[i] = static_cast<float>(std::sin(0.02 * static_cast<double>(i)));
        std::vector<float> lz = l, rz = r;
        for (size_t i = 100; i < 110; ++i) {
            l[i] = b;
            r[i] = i % 2 ? b : 0.0f;
            lz[i] = rz[i] = 0.0f;
        }
        burst.process(l, r);
        clean.process(lz, rz);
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
    rig.process(l, r, true);
    test::AllocationCounter counter;
    for (int k = 0; k < 8; ++k) {
        rig.set({static_cast<float>(k), -1.0f, 2.0f, 100.0f + 10.0f * static_cast<float>(k), 3000.0f});
        rig.process(l, r, true);
        rig.silence(64, true);
    }
    EXPECT_EQ(counter.allocations(), 0u);
}

} // namespace
} // namespace corvid::quickeq
