// The ring modulator's processor: latency and tail, the dry path at Mix 0, the sidebands of
// the sine, the input squared, a key input, a silent or missing key, non-finite input, and
// a modulator change that leaves the driver's dry path and sleep count alone.
#include "support/AllocationCounter.h"
#include "products/ringmod/RingModDsp.h"
#include "products/ringmod/RingModModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace corvid::ringmod {
namespace {

constexpr double pi = 3.141592653589793;
constexpr float rate = 48000.0f;

std::vector<float> sine(double frequency, double amplitude, int frames, double offset = 0.0)
{
    std::vector<float> s(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        s[static_cast<size_t>(i)] = static_cast<float>(offset + amplitude * std::sin(2.0 * pi * frequency * i / rate));
    return s;
}

// The amplitude (and phase) of one frequency over `count` frames from `first`.
std::complex<double> component(const std::vector<float>& x, double frequency, int first, int count)
{
    std::complex<double> sum;
    for (int i = first; i < first + count; ++i)
        sum += static_cast<double>(x[static_cast<size_t>(i)]) * std::polar(1.0, -2.0 * pi * frequency * i / rate);
    return sum * (2.0 / count);
}

double db(double ratio) { return 20.0 * std::log10(ratio); }

struct Rig
{
    explicit Rig(float sampleRate = rate) : model(HostContext{1, 1, 0}), dsp(&model, HostContext{1, 1, 0}, 0)
    {
        model.sidechain.setPending(RingModSource::sine);
        dsp.prepare(sampleRate);
    }

    void set(int32_t index, float raw) { model.setParameterValue(index, toRawData(raw)); }
    void source(int32_t bus) { model.sidechain.setPending(bus); }

    // Left and right carry the same signal; returns the left output (the right checked equal
    // where the modulator is the same on both).
    std::vector<float> run(const std::vector<float>& in, const std::vector<float>* key = nullptr, bool keyed = true)
    {
        std::vector<float> out;
        for (size_t done = 0; done < in.size(); done += 64) {
            const size_t n = std::min<size_t>(64, in.size() - done);
            std::vector<float> l(in.begin() + static_cast<std::ptrdiff_t>(done),
                                 in.begin() + static_cast<std::ptrdiff_t>(done + n));
            std::vector<float> r = l, kl, kr;
            StereoBuffer keyBuffer;
            ProcessContext ctx;
            ctx.main = StereoBuffer(l.data(), r.data());
            ctx.frames = static_cast<int32_t>(n);
            if (key) {
                kl.assign(key->begin() + static_cast<std::ptrdiff_t>(done),
                          key->begin() + static_cast<std::ptrdiff_t>(done + n));
                kr = kl;
                keyBuffer = StereoBuffer(kl.data(), kr.data());
                keyBuffer.checkSilence(static_cast<int>(n));
            }
            if (keyed && key) {
                ctx.sidechain = &keyBuffer;
                ctx.sidechainCount = 1;
            }
            for (float x : l)
                if (!std::isfinite(x))
                    ctx.main.nonFinite = true;
            dsp.updateParameters(ctx);
            dsp.process(ctx);
            for (size_t i = 0; i < n; ++i)
                if (l[i] != r[i]) {
                    ADD_FAILURE() << "channels differ at " << done + i;
                    break;
                }
            out.insert(out.end(), l.begin(), l.end());
        }
        return out;
    }

    RingModDspModel model;
    RingModDsp dsp;
};

TEST(RingModDsp, LatencySevenAndTailSeventyOneAtEveryRate)
{
    for (float r : {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
        Rig rig(r);
        EXPECT_EQ(rig.dsp.getLatency(), 7) << r;
        EXPECT_EQ(rig.dsp.getTailLength(2.0), 71) << r;
    }
}

// Mix 0: gain 1 from every source; the input comes out 7 frames late, its DC taken out.
TEST(RingModDsp, MixZeroDelaysTheInputAndRemovesDc)
{
    for (int32_t source : {RingModSource::sine, RingModSource::lowPassNoise, RingModSource::self}) {
        Rig rig;
        rig.set(RingModIndex::mix, 0.0f);
        rig.source(source);
        const std::vector<float> out = rig.run(sine(1000.0, 0.5, 48000, 0.3));
        const int first = 38400, count = 4800;
        const std::complex<double> in = component(sine(1000.0, 0.5, 48000), 1000.0, first, count);
        const std::complex<double> got = component(out, 1000.0, first, count);
        EXPECT_NEAR(db(std::abs(got) / std::abs(in)), 0.0, 0.01) << source;
        // The phase lag in frames: 7, less the high-pass's small lead at 1 kHz.
        const double lag = std::arg(in / got) / (2.0 * pi * 1000.0 / rate);
        EXPECT_NEAR(lag, 7.0, 0.25) << source;
        double mean = 0.0;
        for (int i = first; i < first + count; ++i)
            mean += out[static_cast<size_t>(i)];
        EXPECT_NEAR(mean / count, 0.0, 1e-3) << source;
    }
}

TEST(RingModDsp, DefaultsMakeTheTwoSidebands)
{
    Rig rig;
    const double a = 0.5;
    const std::vector<float> out = rig.run(sine(1000.0, a, 19200));
    const int first = 9600, count = 4800;
    EXPECT_NEAR(db(std::abs(component(out, 560.0, first, count)) / (a / 2)), 0.0, 0.1);
    EXPECT_NEAR(db(std::abs(component(out, 1440.0, first, count)) / (a / 2)), 0.0, 0.1);
    EXPECT_LT(db(std::abs(component(out, 1000.0, first, count)) / a), -60.0);
}

TEST(RingModDsp, SelfDoublesTheFrequency)
{
    Rig rig;
    rig.source(RingModSource::self);
    const double a = 0.5;
    const std::vector<float> out = rig.run(sine(1000.0, a, 19200));
    const int first = 9600, count = 4800;
    EXPECT_NEAR(db(std::abs(component(out, 2000.0, first, count)) / (a * a / 2)), 0.0, 0.1);
    EXPECT_LT(db(std::abs(component(out, 1000.0, first, count)) / a), -60.0);
}

TEST(RingModDsp, KeyInputModulates)
{
    Rig rig;
    rig.source(RingModSource::keyInput);
    const std::vector<float> key = sine(1000.0, 0.8, 19200);
    const std::vector<float> out = rig.run(sine(100.0, 0.5, 19200), &key);
    const int first = 9600, count = 4800;
    for (double f : {900.0, 1100.0})
        EXPECT_NEAR(db(std::abs(component(out, f, first, count)) / (0.5 * 0.8 / 2)), 0.0, 0.1) << f;
    EXPECT_LT(db(std::abs(component(out, 100.0, first, count)) / 0.5), -60.0);
}

// Without a key signal the modulator is 0: gain 1 − Mix + Mix·Bias. Also for a choice that
// no host feeds (a key input loaded inside the modular host, a corrupt id).
TEST(RingModDsp, SilentOrMissingKeyLeavesOneMinusMixPlusMixBias)
{
    const std::vector<float> silence(19200, 0.0f);
    const struct
    {
        int32_t source;
        bool keyed;
        float mix, bias;
    } cases[] = {{RingModSource::keyInput, true, 1.0f, 0.0f},  {RingModSource::keyInput, false, 1.0f, 0.0f},
                 {RingModSource::keyInput, true, 0.5f, 0.0f},  {RingModSource::keyInput, false, 0.6f, 0.5f},
                 {RingModSource::unoffered, true, 1.0f, 0.0f}, {RingModSource::unoffered, true, 0.25f, 0.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "source " << c.source << (c.keyed ? " keyed" : " unkeyed") << ", mix "
                                        << c.mix << ", bias " << c.bias);
        Rig rig;
        rig.source(c.source);
        rig.set(RingModIndex::mix, c.mix);
        rig.set(RingModIndex::bias, c.bias);
        const std::vector<float> out = rig.run(sine(1000.0, 0.5, 19200), &silence, c.keyed);
        const double gain = 1.0 - c.mix + c.mix * c.bias;
        const double got = std::abs(component(out, 1000.0, 9600, 4800)) / 0.5;
        EXPECT_NEAR(got, gain, 1e-3);
    }
}

// A NaN or an infinity reads as 0: the output matches a run with zeros there, and the
// high-pass does not keep it.
TEST(RingModDsp, NonFiniteInputActsAsZero)
{
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        for (int32_t source : {RingModSource::sine, RingModSource::self}) {
            std::vector<float> in = sine(1000.0, 0.5, 4800), zeroed = in;
            in[1000] = bad;
            zeroed[1000] = 0.0f;
            Rig a, b;
            a.source(source);
            b.source(source);
            EXPECT_EQ(a.run(in), b.run(zeroed)) << bad << ", source " << source;
        }
    }
}

// A key pair with a NaN or an infinity in it modulates as if that sample were 0.
TEST(RingModDsp, NonFiniteKeyActsAsZero)
{
    std::vector<float> key = sine(700.0, 0.5, 4800), zeroed = key;
    key[300] = std::numeric_limits<float>::quiet_NaN();
    zeroed[300] = 0.0f;
    const std::vector<float> in = sine(1000.0, 0.5, 4800);
    Rig a, b;
    a.source(RingModSource::keyInput);
    b.source(RingModSource::keyInput);
    // The front end flags the pair; the rig's buffers go through the same scan.
    std::vector<float> got;
    {
        std::vector<float> out;
        for (size_t done = 0; done < in.size(); done += 64) {
            std::vector<float> l(in.begin() + done, in.begin() + done + 64), r = l;
            std::vector<float> kl(key.begin() + done, key.begin() + done + 64), kr = kl;
            StereoBuffer keyBuffer(kl.data(), kr.data());
            keyBuffer.checkSilence(64);
            ProcessContext ctx;
            ctx.main = StereoBuffer(l.data(), r.data());
            ctx.frames = 64;
            ctx.sidechain = &keyBuffer;
            ctx.sidechainCount = 1;
            a.dsp.updateParameters(ctx);
            a.dsp.process(ctx);
            got.insert(got.end(), l.begin(), l.end());
        }
    }
    const std::vector<float> expected = b.run(in, &zeroed);
    EXPECT_EQ(got, expected);
}

// The driver's whole run: a modulator change clears only the processor's own state. Run A
// switches the modulator; run B keeps it and clears the processor by hand at the same
// block. At Mix 0 every modulator gives gain 1, so the two must match to the bit: a bypass
// fade right after the change mixes in the dry path (its 7 samples of history intact), and
// silence after it still plays the tail out.
TEST(RingModDsp, ModulatorChangeKeepsTheDryPathAndTheSleepCount)
{
    enum class After
    {
        bypass,
        silence
    };
    for (After after : {After::bypass, After::silence}) {
        auto play = [after](bool switchModulator) {
            Rig rig;
            rig.set(RingModIndex::mix, 0.0f);
            const std::vector<float> in = sine(1000.0, 0.5, 64 * 40);
            std::vector<float> out;
            for (int block = 0; block < 40; ++block) {
                std::vector<float> l(in.begin() + 64 * block, in.begin() + 64 * (block + 1)), r = l;
                if (after == After::silence && block > 20) {
                    std::fill(l.begin(), l.end(), 0.0f);
                    std::fill(r.begin(), r.end(), 0.0f);
                }
                if (block == 20) {
                    if (switchModulator)
                        rig.source(RingModSource::lowPassNoise);
                    else
                        rig.dsp.clearState();
                }
                ProcessContext ctx;
                ctx.main = StereoBuffer(l.data(), r.data());
                ctx.frames = 64;
                ctx.main.checkSilence(64);
                ctx.hostBypass = after == After::bypass && block > 20;
                rig.dsp.run(ctx);
                out.insert(out.end(), l.begin(), l.end());
            }
            return out;
        };
        const std::vector<float> switched = play(true);
        const std::vector<float> kept = play(false);
        EXPECT_EQ(switched, kept) << (after == After::bypass ? "bypass fade" : "tail");
        // The tail is there at all: the first silent block still carries the delayed sine.
        if (after == After::silence) {
            float peak = 0.0f;
            for (int i = 64 * 21; i < 64 * 21 + 7; ++i)
                peak = std::max(peak, std::fabs(switched[static_cast<size_t>(i)]));
            EXPECT_GT(peak, 0.05f);
        }
    }
}

// Every source, switched between blocks, with a key pair: nothing allocates.
TEST(RingModDsp, NoAllocationWhileProcessingAnySource)
{
    Rig rig;
    const std::vector<float> in = sine(1000.0, 0.5, 64 * 12), key = sine(300.0, 0.5, 64 * 12);
    rig.run(in, &key); // warm: the rig's own vectors
    std::vector<float> l(64, 0.25f), r(64, 0.25f), kl(64, 0.5f), kr(64, 0.5f);
    StereoBuffer keyBuffer(kl.data(), kr.data());
    ProcessContext ctx;
    ctx.sidechain = &keyBuffer;
    ctx.sidechainCount = 1;
    float frequency = 50.0f;
    test::AllocationCounter counter;
    for (int32_t source : {RingModSource::sine, RingModSource::lowPassNoise, RingModSource::bandPassNoise,
                           RingModSource::self, RingModSource::keyInput, RingModSource::unoffered}) {
        rig.source(source);
        rig.set(RingModIndex::frequency, frequency *= 3.0f);
        for (int block = 0; block < 3; ++block) {
            ctx.main = StereoBuffer(l.data(), r.data());
            ctx.frames = 64;
            rig.dsp.run(ctx);
        }
    }
    EXPECT_EQ(counter.allocations(), 0u);
}

} // namespace
} // namespace corvid::ringmod
