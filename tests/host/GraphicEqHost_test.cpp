// "Tollan EQ" through its built loaders, as a VST3 and as a VST2 host drives it: scan (an
// effect with four host parameters and a key input), every block size and rate, automation of
// Mix, EQ Mode, Gain and the bypass, byte-exact state holding both configurations, the key
// input on the VST3 auxiliary bus and on VST2 inputs 3 and 4, no allocation while processing,
// and NaN or infinite input samples.
#include "host/LoadedEffects.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace corvid::test::graphiceqhost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr const char* kProduct = "Tollan EQ";

// Host ids are positions in the product's complete list; the bands and the configuration
// choice are no host parameters, but the controller takes any position.
enum : ParamID
{
    mixId = 0,
    enabledId = 406,
    eqModeId = 444,
    configurationId = 447,
    gainId = 448,
    referenceModeId = 480,
};
constexpr ParamID bandA(int band) { return 409 + static_cast<ParamID>(band); }
constexpr ParamID bandB(int band) { return 449 + static_cast<ParamID>(band); }

// Band 17 is centred at 1 kHz.
constexpr int kiloBand = 17;
constexpr double kiloHertz = 999.99988;

// Band gains span −16 .. +16 dB.
double bandValue(double db) { return (db + 16.0) / 32.0; }

double rms(const float* x, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / n);
}

double decibels(double ratio) { return 20.0 * std::log10(ratio); }

struct GraphicEqVst3 : LoadedVst3Effect
{
    GraphicEqVst3() : LoadedVst3Effect(kProduct) {}

    // As a host sets a value: on the controller, and to the processor with the next block.
    void set(ParamID id, double normalised)
    {
        ASSERT_EQ(controller->setParamNormalized(id, normalised), kResultOk);
        pending.add(id, 0, normalised);
    }
    void process(int frames, IParameterChanges* changes = nullptr)
    {
        if (pending.count > 0) {
            LoadedVst3Effect::process(0, &pending);
            pending.clear();
        }
        LoadedVst3Effect::process(frames, changes);
    }

    // A tone of `amplitude` at `frequency` in both main channels, the right one multiplied by
    // `rightSign`; the key pair gets `key` (a function of channel and frame) when given.
    template <typename Key>
    void feed(int frames, int64_t t, double rate, double frequency, float rightSign, Key key)
    {
        for (int i = 0; i < frames; ++i) {
            const float x = sineAt(t + i, rate, frequency, 0.1f);
            channel(0)[i] = x;
            channel(1)[i] = rightSign * x;
            channel(2)[i] = key(0, t + i);
            channel(3)[i] = key(1, t + i);
        }
    }
    void feed(int frames, int64_t t, double rate, double frequency, float rightSign)
    {
        feed(frames, t, rate, frequency, rightSign, [](int, int64_t) { return 0.0f; });
    }

    // Level in dB of each output channel against the input tone (0.1) over the last block.
    double leftGain(int frames) { return decibels(rms(outLeft(), frames) / rms(channel(0), frames)); }
    double rightGain(int frames) { return decibels(rms(outRight(), frames) / rms(channel(0), frames)); }

    ParamChanges pending;
};

TEST(GraphicEqVst3Host, ScansAsAnEffectWithFourParametersAndAKeyInput)
{
    GraphicEqVst3 p;
    ASSERT_TRUE(p.ready());
    const PClassInfo2 ci = p.classInfo();
    EXPECT_STREQ(ci.name, kProduct);
    EXPECT_STREQ(ci.subCategories, "Fx");
    EXPECT_EQ(p.inputs, 2) << "main and key input";
    EXPECT_EQ(p.bypass, static_cast<ParamID>(enabledId));
    const std::vector<std::pair<std::string, ParamID>> expected = {{"Mix", mixId}, {"EQ Mode", eqModeId},
                                                                    {"Gain", gainId}};
    EXPECT_EQ(p.listedParameters(), expected);
    EXPECT_NEAR(p.plain(mixId), 1.0, 1e-6);
    EXPECT_NEAR(p.plain(gainId), 0.0, 1e-6);
    EXPECT_DOUBLE_EQ(p.controller->getParamNormalized(eqModeId), 1.0) << "Mid/Side";
    EXPECT_DOUBLE_EQ(p.controller->getParamNormalized(enabledId), 0.0) << "the bypass is off";
    p.start(48000.0, 512);
    EXPECT_EQ(p.processor->getLatencySamples(), 0u);
}

// +12 dB at the 1 kHz band: every block size at every rate stays finite, adds no latency, and
// once settled the tone comes out 12 dB up on the left (set A) and unchanged on the right.
TEST(GraphicEqVst3Host, ProcessesEveryBlockSizeAtEveryRate)
{
    GraphicEqVst3 p;
    ASSERT_TRUE(p.ready());
    p.set(eqModeId, 0.0);
    p.set(bandA(kiloBand), bandValue(12.0));
    int checked = 0;
    EveryBlockSizeRun run;
    run.block = [&](HostBlock& b) {
        // A loud key that must not reach the output.
        p.feed(b.frames, b.start, b.rate, kiloHertz, 1.0f,
               [&](int c, int64_t t) { return sineAt(t, b.rate, c == 0 ? 70.0 : 5000.0, 0.9f); });
    };
    run.frame = [&](const HostBlock& b, int i) {
        ASSERT_TRUE(std::isfinite(p.outLeft()[i]) && std::isfinite(p.outRight()[i])) << i;
        // Bounded: +12 dB, a little more while the first 100 ms glide from the default
        // Mid/Side to Left/Right mixes the lanes.
        ASSERT_LE(std::fabs(p.outLeft()[i]), 0.1f * 5.0f) << i;
        ASSERT_LE(std::fabs(p.outRight()[i]), 0.1f * 5.0f) << i;
        if (i == b.frames - 1 && b.frames == 4096 && b.start > b.rate * 0.1) {
            ++checked;
            EXPECT_NEAR(p.leftGain(b.frames), 12.0, 0.05);
            EXPECT_NEAR(p.rightGain(b.frames), 0.0, 0.01);
        }
    };
    run.latency = [](double) { return 0u; };
    processEveryBlockSize(p, run);
    EXPECT_GE(checked, 5) << "a settled block of 4096 at each rate";
}

// Each automated parameter as a host sends it within a block; the tone at the +12 dB band,
// both channels alike. Levels are read from the last of 40 blocks of 512 after the change.
TEST(GraphicEqVst3Host, AutomatesMixEqModeGainAndBypass)
{
    struct Case
    {
        const char* what;
        ParamID id;
        double value;
        double left, right; // dB
        bool glides;        // no step beyond the louder tone's own
    };
    const Case cases[] = {
        {"nothing", mixId, 1.0, 12.0, 0.0, true},
        // Half of every corrected gain: about half the dB at the centre. The sections are
        // designed again at once, so Mix may step.
        {"Mix 0.5", mixId, 0.5, 6.0, 0.0, false},
        {"Mix 0", mixId, 0.0, 0.0, 0.0, false},
        // Set A on the mid, set B (flat) on the side: a tone in both channels alike is all mid.
        {"Mid/Side", eqModeId, 1.0, 12.0, 12.0, true},
        {"Gain -6", gainId, 0.4, 6.0, -6.0, true},
        {"bypass", enabledId, 1.0, 0.0, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GraphicEqVst3 p;
        ASSERT_TRUE(p.ready());
        p.set(eqModeId, 0.0);
        p.set(bandA(kiloBand), bandValue(12.0));
        p.start(48000.0, 512);
        int64_t t = 0;
        ParamChanges changes;
        changes.add(c.id, 100, c.value);
        float lastOut = 0.0f, largestStep = 0.0f;
        for (int b = 0; b < 40; ++b) {
            p.feed(512, t, 48000.0, kiloHertz, 1.0f);
            t += 512;
            p.process(512, b == 10 ? &changes : nullptr);
            for (int i = 0; i < 512; ++i) {
                // From a block before the change on, when the tone has settled.
                if (b >= 9)
                    largestStep = std::max(largestStep, std::fabs(p.outLeft()[i] - lastOut));
                lastOut = p.outLeft()[i];
            }
        }
        const double tolerance = c.id == mixId && c.value == 0.5 ? 0.5 : 0.02;
        EXPECT_NEAR(p.leftGain(512), c.left, tolerance);
        EXPECT_NEAR(p.rightGain(512), c.right, tolerance);
        // No jump: at most a little above the +12 dB tone's own largest step (a switch of the
        // sections' gains at once steps four times that).
        if (c.glides) {
            EXPECT_LE(largestStep, 0.4f * 2.0f * static_cast<float>(std::sin(std::numbers::pi * 1000.0 / 48000.0)) * 1.25f);
        }
        if (c.id == enabledId) {
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ(p.outLeft()[i], p.channel(0)[i]) << i;
        }
    }
}

// Gain from 0 to −6 dB at the start of a block: the first sample keeps the old gain and the
// gain is fully there by the next block (DC in, flat bands).
TEST(GraphicEqVst3Host, GainAutomationRampsAcrossOneSubBlock)
{
    GraphicEqVst3 p;
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    const auto fill = [&] { std::fill(p.channel(0), p.channel(0) + 512, 0.5f), std::fill(p.channel(1), p.channel(1) + 512, 0.5f); };
    fill();
    for (int b = 0; b < 4; ++b)
        p.process(512);
    ParamChanges changes;
    changes.add(gainId, 0, 0.4);
    p.process(512, &changes);
    EXPECT_NEAR(p.outLeft()[0], 0.5f, 1e-6f);
    EXPECT_NEAR(p.outLeft()[511], 0.5f * 0.501187f, 1e-6f);
    for (int i = 1; i < 512; ++i)
        ASSERT_LE(p.outLeft()[i], p.outLeft()[i - 1]) << i;
    p.process(512);
    for (int i = 0; i < 512; ++i)
        ASSERT_NEAR(p.outRight()[i], 0.5f * 0.501187f, 1e-6f) << i;
}

// Two configurations, each its own curve, Mix and Gain; the other one travels in the state.
struct TwoConfigurations
{
    explicit TwoConfigurations(GraphicEqVst3& p)
    {
        p.set(bandA(3), bandValue(5.0));
        p.set(eqModeId, 0.0);
        p.set(mixId, 0.75);
        p.set(gainId, 0.6);
        p.set(configurationId, 1.0);
        p.set(bandA(3), bandValue(-2.0));
        p.set(bandB(20), bandValue(-7.0));
        p.set(gainId, 0.3);
        p.set(eqModeId, 1.0);
    }
};

TEST(GraphicEqVst3Host, RestoresStateWithBothConfigurationsByteForByte)
{
    GraphicEqVst3 a;
    ASSERT_TRUE(a.ready());
    TwoConfigurations{a};
    const std::string saved = a.state();
    GraphicEqVst3 b;
    ASSERT_TRUE(b.ready());
    MemoryStream in(saved);
    ASSERT_EQ(b.component->setState(&in), kResultOk);
    EXPECT_EQ(b.state(), saved);
    // B is active as saved.
    EXPECT_NEAR(b.plain(gainId), a.plain(gainId), 1e-6);
    EXPECT_NEAR(b.controller->getParamNormalized(bandA(3)), bandValue(-2.0), 1e-6);
    EXPECT_NEAR(b.controller->getParamNormalized(bandB(20)), bandValue(-7.0), 1e-6);
    EXPECT_DOUBLE_EQ(b.controller->getParamNormalized(eqModeId), 1.0);
    // A comes back from the state's stored configuration.
    b.set(configurationId, 0.0);
    EXPECT_NEAR(b.controller->getParamNormalized(bandA(3)), bandValue(5.0), 1e-6);
    EXPECT_NEAR(b.controller->getParamNormalized(bandB(20)), bandValue(0.0), 1e-6);
    EXPECT_NEAR(b.controller->getParamNormalized(mixId), 0.75, 1e-6);
    EXPECT_NEAR(b.controller->getParamNormalized(gainId), 0.6, 1e-6);
    EXPECT_DOUBLE_EQ(b.controller->getParamNormalized(eqModeId), 0.0);
}

// With the reference following the key input, a loud key (NaN and infinities too) changes
// nothing of the output.
TEST(GraphicEqVst3Host, TheAuxiliaryBusFeedsNoAudio)
{
    GraphicEqVst3 clean, keyed;
    ASSERT_TRUE(clean.ready() && keyed.ready());
    for (GraphicEqVst3* p : {&clean, &keyed}) {
        p->set(bandA(kiloBand), bandValue(9.0));
        p->set(referenceModeId, 1.0);
        p->start(48000.0, 512);
    }
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 4.0f};
    for (int b = 0; b < 20; ++b) {
        const int64_t t = b * 512;
        clean.feed(512, t, 48000.0, 440.0, -0.5f);
        keyed.feed(512, t, 48000.0, 440.0, -0.5f, [&](int c, int64_t i) {
            return i % 101 == 7 ? bad[(i + c) % 3] : sineAt(i, 48000.0, 90.0 + 900.0 * c, 1.0f);
        });
        for (GraphicEqVst3* p : {&clean, &keyed})
            p->process(512);
        ASSERT_EQ(std::memcmp(clean.outLeft(), keyed.outLeft(), 512 * sizeof(float)), 0) << b;
        ASSERT_EQ(std::memcmp(clean.outRight(), keyed.outRight(), 512 * sizeof(float)), 0) << b;
    }
}

TEST(GraphicEqVst3Host, AllocatesNothingWhileProcessing)
{
    GraphicEqVst3 p;
    ASSERT_TRUE(p.ready());
    p.set(referenceModeId, 1.0);
    p.start(48000.0, 512);
    p.feed(512, 0, 48000.0, 700.0, -1.0f, [](int c, int64_t t) { return sineAt(t, 48000.0, 50.0 + c, 0.5f); });
    for (int b = 0; b < 4; ++b)
        p.process(512);
    ParamChanges changes;
    changes.add(mixId, 10, 0.2);
    changes.add(eqModeId, 20, 1.0);
    changes.add(gainId, 30, 0.9);
    changes.add(bandA(4), 40, 0.9);
    changes.add(bandB(30), 50, 0.1);
    changes.add(enabledId, 60, 1.0);
    expectProcessingAllocatesNothing(p, changes);
}

// A NaN or infinite sample enters the cascades as 0: the output is a run with zeros there,
// in either EQ mode.
TEST(GraphicEqVst3Host, NonFiniteSamplesActAsZeros)
{
    for (const double mode : {0.0, 1.0}) {
        SCOPED_TRACE(mode == 0.0 ? "Left/Right" : "Mid/Side");
        GraphicEqVst3 clean, dirty;
        ASSERT_TRUE(clean.ready() && dirty.ready());
        ParamChanges settings;
        for (int band = 0; band < 31; band += 3)
            settings.add(bandA(band), 0, bandValue(band % 2 ? 10.0 : -10.0));
        settings.add(bandB(12), 0, bandValue(16.0));
        settings.add(eqModeId, 0, mode);
        for (GraphicEqVst3* p : {&clean, &dirty})
            p->start(48000.0, 256);
        NonFiniteRun run;
        run.settings = &settings;
        expectNonFiniteSamplesActAsZeros(
            clean, dirty, [](int c, int64_t t) { return sineAt(t, 48000.0, c == 0 ? 550.0 : 130.0, 0.3f); }, run);
    }
}

// ---------------------------------------------------------------------------- VST2

struct GraphicEqVst2 : LoadedVst2Effect
{
    GraphicEqVst2() : LoadedVst2Effect(kProduct, 4096) {}

    // Main pair a 1 kHz tone (right = left), key pair `key` on inputs 3 and 4.
    void feed(int frames, int64_t t, float key)
    {
        for (int i = 0; i < frames; ++i) {
            const size_t k = static_cast<size_t>(i);
            channels[0][k] = channels[1][k] = sineAt(t + i, 48000.0, kiloHertz, 0.1f);
            channels[2][k] = key;
            channels[3][k] = -key;
        }
    }
};

TEST(GraphicEqVst2Host, ScansProcessesAutomatesWithTheKeyOnInputsThreeAndFour)
{
    GraphicEqVst2 p, keyed;
    ASSERT_TRUE(p.effect && keyed.effect);
    EXPECT_EQ(p.effect->numInputs, 4) << "main pair and key pair";
    EXPECT_EQ(p.effect->numOutputs, 2);
    EXPECT_EQ(p.effect->initialDelay, 0);
    ASSERT_EQ(p.effect->numParams, 4);
    const int32_t mix = p.parameterIndex("Mix");
    const int32_t gain = p.parameterIndex("Gain");
    const int32_t mode = p.parameterIndex("EQ Mode");
    EXPECT_EQ(mix, 0);
    EXPECT_GE(gain, 0);
    EXPECT_GE(mode, 0);
    int64_t t = 0;
    const auto play = [&](int frames) {
        p.feed(frames, t, 0.0f);
        keyed.feed(frames, t, t % 3 ? 1.0f : std::numeric_limits<float>::infinity());
        t += frames;
        for (GraphicEqVst2* e : {&p, &keyed}) {
            AllocationCounter counter;
            e->process(frames);
            EXPECT_EQ(counter.allocations(), 0u) << frames;
        }
        for (int c = 4; c < 6; ++c)
            for (int i = 0; i < frames; ++i) {
                const size_t k = static_cast<size_t>(i);
                ASSERT_TRUE(std::isfinite(p.channels[static_cast<size_t>(c)][k])) << i;
                ASSERT_EQ(p.channels[static_cast<size_t>(c)][k], keyed.channels[static_cast<size_t>(c)][k])
                    << "the key reaches no output, at " << i;
            }
    };
    for (int frames : {0, 1, 64, 4096, 333, 4096, 17, 4096})
        play(frames);
    EXPECT_NEAR(decibels(rms(p.channels[4].data(), 4096) / rms(p.channels[0].data(), 4096)), 0.0, 0.01)
        << "flat at the defaults";
    // Gain −6 dB and Left/Right, both channels alike.
    for (GraphicEqVst2* e : {&p, &keyed}) {
        e->effect->setParameter(e->effect, gain, 0.4f);
        e->effect->setParameter(e->effect, mode, 0.0f);
    }
    for (int b = 0; b < 4; ++b)
        play(4096);
    EXPECT_NEAR(decibels(rms(p.channels[4].data(), 4096) / rms(p.channels[0].data(), 4096)), -6.0, 0.02);
    EXPECT_NEAR(decibels(rms(p.channels[5].data(), 4096) / rms(p.channels[0].data(), 4096)), -6.0, 0.02);
    EXPECT_FLOAT_EQ(p.effect->getParameter(p.effect, gain), 0.4f);
}

// At every rate: Gain −6 dB takes hold, the bypass ("Enabled" shown inverted as "Bypass")
// passes the input through unchanged, and switching it off again brings the gain back.
TEST(GraphicEqVst2Host, BypassesAtEveryRate)
{
    for (const float rate : {44100.0f, 88200.0f, 96000.0f, 192000.0f}) {
        SCOPED_TRACE(rate);
        GraphicEqVst2 p;
        ASSERT_TRUE(p.effect);
        p.dispatch(vst2::effMainsChanged, 0, 0);
        p.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, rate);
        p.dispatch(vst2::effMainsChanged, 0, 1);
        const int32_t gain = p.parameterIndex("Gain");
        const int32_t bypass = p.parameterIndex("Bypass");
        ASSERT_GE(gain, 0);
        ASSERT_GE(bypass, 0);
        int64_t t = 0;
        const auto play = [&] {
            for (int b = 0; b < 4; ++b) {
                p.feed(4096, t, 0.0f);
                t += 4096;
                p.process(4096);
            }
            return decibels(rms(p.channels[4].data(), 4096) / rms(p.channels[0].data(), 4096));
        };
        p.effect->setParameter(p.effect, gain, 0.4f);
        EXPECT_NEAR(play(), -6.0, 0.02);
        p.effect->setParameter(p.effect, bypass, 1.0f);
        play();
        for (size_t i = 0; i < 4096; ++i) {
            ASSERT_EQ(p.channels[4][i], p.channels[0][i]) << i;
            ASSERT_EQ(p.channels[5][i], p.channels[1][i]) << i;
        }
        p.effect->setParameter(p.effect, bypass, 0.0f);
        EXPECT_NEAR(play(), -6.0, 0.02);
    }
}

// A NaN or infinite sample on the main pair acts as a zero there: the output is bit for bit
// that of a run with zeros in its place.
TEST(GraphicEqVst2Host, NonFiniteMainSamplesActAsZeros)
{
    GraphicEqVst2 clean, dirty;
    ASSERT_TRUE(clean.effect && dirty.effect);
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (GraphicEqVst2* e : {&clean, &dirty})
        e->effect->setParameter(e->effect, e->parameterIndex("Gain"), 0.7f);
    for (int b = 0; b < 8; ++b) {
        const int64_t t = b * 1024;
        clean.feed(1024, t, 0.0f);
        dirty.feed(1024, t, 0.0f);
        for (size_t i = 0; i < 1024; ++i)
            if ((t + static_cast<int64_t>(i)) % 97 == 5) {
                const size_t c = i % 2;
                clean.channels[c][i] = 0.0f;
                dirty.channels[c][i] = bad[i % 3];
            }
        clean.process(1024);
        dirty.process(1024);
        for (size_t c = 4; c < 6; ++c)
            for (size_t i = 0; i < 1024; ++i) {
                ASSERT_TRUE(std::isfinite(dirty.channels[c][i])) << b << ", " << i;
                ASSERT_EQ(dirty.channels[c][i], clean.channels[c][i]) << b << ", " << i;
            }
    }
}

// A chunk holding both configurations (made through the VST3 loader, whose state is the same
// blob in an envelope of two words) reads back byte for byte and switches back to A.
TEST(GraphicEqVst2Host, RestoresAChunkWithBothConfigurationsByteForByte)
{
    GraphicEqVst3 made;
    ASSERT_TRUE(made.ready());
    TwoConfigurations{made};
    const std::string blob = made.state().substr(8);
    GraphicEqVst2 p;
    ASSERT_TRUE(p.effect);
    std::string in = blob;
    ASSERT_EQ(p.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(in.size()), in.data()), 1);
    const int32_t gain = p.parameterIndex("Gain");
    EXPECT_NEAR(p.effect->getParameter(p.effect, gain), 0.3f, 1e-6f);
    const std::string saved = p.chunk();
    EXPECT_EQ(saved, blob);
    GraphicEqVst2 q;
    ASSERT_TRUE(q.effect);
    in = saved;
    ASSERT_EQ(q.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(in.size()), in.data()), 1);
    EXPECT_EQ(q.chunk(), saved);
}

} // namespace
} // namespace corvid::test::graphiceqhost
