// "wUj Ring Mod" through its installed loaders, as a VST3 and as a VST2 host drives it: scan
// with the bypass and a key input, every block size and rate, the 7-sample latency,
// automation and bypass, byte-exact state with the modulator choice, the key input on the
// VST3 auxiliary bus and on VST2 inputs 3 and 4 (and the gain without one), no allocation
// while processing, and NaN or infinite input samples.
#include "host/LoadedEffects.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace corvid::test::ringmodhost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Plays sines into the ring modulator and reads the result mostly as the strength of single
// frequencies, since modulation moves a tone to the sum and difference of two frequencies. The
// modulator choice is no listed parameter, so tests that need another one patch a saved state with
// withChoice() and load it back, before any block that depends on it. amplitudeAt() then measures
// the last block played, once earlier blocks have taken in the parameter changes. Bypass and state
// are compared exactly instead.
constexpr const char* kProduct = "wUj Ring Mod";

// Host ids are positions in the product's complete list: "Enabled" first.
enum : ParamID
{
    enabledId = 0,
    frequencyId = 1,
    spreadId = 2,
    mixId = 3,
    biasId = 4,
    rectifyId = 5,
};

// The "Modulator" choice, stored last in the state ("Sine Oscillator" when fresh), switched to
// the choice with `id`.
std::string withChoice(std::string state, int32_t id)
{
    // The record is a 4-byte id (-4), a 4-byte length (15) and the 15 characters of the name, 23
    // bytes in all. The explicit 23 is needed because the literal holds zero bytes, at which a
    // plain C string would end.
    const std::string sine("\xfc\xff\xff\xff\x0f\x00\x00\x00Sine Oscillator", 23);
    // The size is tested first because the subtraction after it is unsigned and would wrap on a
    // shorter state.
    if (state.size() < sine.size() || state.compare(state.size() - sine.size(), sine.size(), sine) != 0) {
        // ASSERT macros need a function returning void, so this records the failure and hands the
        // state back unchanged.
        ADD_FAILURE() << "the state does not end with the \"Sine Oscillator\" choice";
        return state;
    }
    // Only the id is replaced; the old name and its length stay, so the state keeps its size and
    // the id alone tells the effect what to choose.
    std::memcpy(state.data() + state.size() - sine.size(), &id, 4);
    return state;
}

// The amplitude of one frequency in a block of 4800 frames at 48 kHz.
double amplitudeAt(const std::vector<float>& x, double frequency)
{
    // Correlates the block with a rotating phasor, which makes the phase of the tone irrelevant. A
    // sine of amplitude 0.4 over 4800 frames sums to a magnitude of 960, and 2 × 960 / 4800 gives
    // 0.4 back. At 0.1 s a block, multiples of 10 Hz fit whole cycles and don't leak into each
    // other.
    std::complex<double> sum;
    for (size_t i = 0; i < x.size(); ++i)
        sum += static_cast<double>(x[i]) * std::polar(1.0, -2.0 * std::numbers::pi * frequency * static_cast<double>(i) / 48000.0);
    return 2.0 * std::abs(sum) / static_cast<double>(x.size());
}

TEST(RingModVst3Host, ScansWithTheBypassFirstAndAKeyInput)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    const PClassInfo2 ci = p.classInfo();
    EXPECT_STREQ(ci.name, kProduct);
    EXPECT_STREQ(ci.subCategories, "Fx");
    EXPECT_EQ(p.inputs, 2) << "main and key input";
    EXPECT_EQ(p.bypass, static_cast<ParamID>(enabledId));
    const std::vector<std::pair<std::string, ParamID>> expected = {
        {"Frequency", frequencyId}, {"Spread", spreadId}, {"Mix", mixId}, {"Bias", biasId}, {"Rectify", rectifyId}};
    EXPECT_EQ(p.listedParameters(), expected);
    EXPECT_NEAR(p.plain(frequencyId), 440.0, 1e-3);
    // 440 Hz lies on the curve 10 × 2^(10x): log2(44) / 10 is 0.54594. The 0.25 in the restore
    // test follows it too, giving 10 × 2^2.5 = 56.5685 Hz.
    EXPECT_NEAR(p.controller->getParamNormalized(frequencyId), 0.54594, 1e-5);
}

TEST(RingModVst3Host, ProcessesEveryBlockSizeAtEveryRateAndReportsItsLatency)
{
    for (int32_t choice : {-4, -3, -2, -1, 0}) {
        // A new instance for each choice, because withChoice() recognises only a state that still
        // ends with the fresh sine entry.
        LoadedVst3Effect p(kProduct);
        ASSERT_TRUE(p.ready());
        MemoryStream chosen(withChoice(p.state(), choice));
        ASSERT_EQ(p.component->setState(&chosen), kResultOk);
        SCOPED_TRACE(::testing::Message() << "choice " << choice);
        EveryBlockSizeRun run;
        run.rates = {22050.0, 44100.0, 48000.0, 96000.0, 192000.0};
        run.block = [&](HostBlock& b) {
            b.changes.add(frequencyId, 0, 1.0);
            b.changes.add(spreadId, 0, 1.0);
            b.changes.add(rectifyId, 0, 0.2);
            for (int i = 0; i < b.frames; ++i) {
                mirror(p, i, sineAt(b.start + i, b.rate, 300.0, 0.4f));
                // The key input is fed for every choice, though choice 0 is the one that listens
                // to it.
                p.channel(2)[i] = p.channel(3)[i] = sineAt(b.start + i, b.rate, 50.0, 0.7f);
            }
        };
        run.frame = [&](const HostBlock&, int i) {
            ASSERT_TRUE(std::isfinite(p.outLeft()[i]) && std::isfinite(p.outRight()[i])) << i;
        };
        run.latency = [](double) { return 7u; };
        // An ASSERT inside the callbacks returns only from its lambda; this wrapper ends the test
        // afterwards instead of going on to the next choice.
        ASSERT_NO_FATAL_FAILURE(processEveryBlockSize(p, run));
    }
}

// Mix automated to 0 passes the tone; bypass gives it 7 samples late exactly. Blocks of 0.1 s
// hold whole cycles of the tone and of both sidebands.
TEST(RingModVst3Host, AutomatesMixAndBypasses)
{
    constexpr int frames = 4800;
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, frames);
    int64_t t = 0;
    std::vector<float> last;
    auto play = [&](int blocks, ParamChanges* first) {
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < frames; ++i)
                mirror(p, i, sineAt(t + i, 48000.0, 1000.0, 0.4f));
            t += frames;
            p.process(frames, b == 0 ? first : nullptr);
        }
        // Overwritten on each call, so the checks below see only the final block, well after a
        // change in the first.
        last.assign(p.outLeft(), p.outLeft() + frames);
        expectMirroredOutput(p.outLeft(), p.outRight(), frames);
    };
    play(3, nullptr);
    EXPECT_LT(amplitudeAt(last, 1000.0), 0.4 * 1e-3) << "the ring modulation takes the tone away";
    // A 1000 Hz tone times the default 440 Hz gives 560 and 1440 Hz, each at half the amplitude:
    // 0.4 / 2 = 0.2.
    EXPECT_NEAR(amplitudeAt(last, 560.0), 0.2, 0.2 * 0.012);
    ParamChanges changes;
    changes.add(mixId, 100, 0.0);
    play(3, &changes);
    EXPECT_NEAR(amplitudeAt(last, 1000.0), 0.4, 0.4 * 0.005);
    changes.clear();
    // Restores full modulation, so that a clean tone at the output can come only from the bypass.
    changes.add(mixId, 0, 1.0);
    changes.add(p.bypass, 7, 1.0);
    play(2, &changes);
    // t already points past the last block. After 3 + 3 + 2 blocks it is 38400, so output frame 0
    // must equal the input at 38400 - 4800 - 7 = 33593. The comparison is exact, so the bypass may
    // only delay the samples, not rescale them.
    for (int i = 0; i < frames; ++i)
        ASSERT_EQ(last[static_cast<size_t>(i)], sineAt(t - frames + i - 7, 48000.0, 1000.0, 0.4f)) << i;
}

TEST(RingModVst3Host, RestoresItsStateAndChoiceByteForByte)
{
    for (int32_t choice : {-3, -1, 0}) {
        LoadedVst3Effect a(kProduct);
        ASSERT_TRUE(a.ready());
        ASSERT_EQ(a.controller->setParamNormalized(frequencyId, 0.25), kResultOk);
        ASSERT_EQ(a.controller->setParamNormalized(rectifyId, 0.75), kResultOk);
        // The choice's stored name is the chosen entry's once the state is loaded.
        MemoryStream chosen(withChoice(a.state(), choice));
        ASSERT_EQ(a.component->setState(&chosen), kResultOk);
        // Saved after the patched state was loaded, not before: loading rewrites the stored name,
        // so the patched bytes themselves wouldn't match.
        const std::string saved = a.state();
        LoadedVst3Effect b(kProduct);
        ASSERT_TRUE(b.ready());
        MemoryStream in(saved);
        ASSERT_EQ(b.component->setState(&in), kResultOk);
        EXPECT_NEAR(b.plain(frequencyId), 56.5685, 1e-3);
        // Normalised 0.75 reads as 0.5, as on a linear scale from -1 to 1.
        EXPECT_NEAR(b.plain(rectifyId), 0.5, 1e-6);
        EXPECT_EQ(b.state(), saved) << choice;
    }
}

// The key choice with a 1 kHz key on a 100 Hz tone gives 900 and 1100 Hz; a silent key
// gives gain 1 − Mix + Mix·Bias.
TEST(RingModVst3Host, TheAuxiliaryBusModulatesOnceChosen)
{
    // The second case has to fall silent, 0.5 × (1 - 1 + 0) = 0, while the third keeps 0.5 × (1 -
    // 0.5 + 0.25) = 0.375 of the tone, which tells Mix and Bias apart from a plain mute.
    const struct
    {
        float key;
        double mix, bias;
    } cases[] = {{0.8f, 1.0, 0.0}, {0.0f, 1.0, 0.0}, {0.0f, 0.5, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << ", mix " << c.mix << ", bias " << c.bias);
        LoadedVst3Effect p(kProduct);
        ASSERT_TRUE(p.ready());
        MemoryStream chosen(withChoice(p.state(), 0));
        ASSERT_EQ(p.component->setState(&chosen), kResultOk);
        p.start(48000.0, 4800);
        ParamChanges changes;
        changes.add(mixId, 0, c.mix);
        changes.add(biasId, 0, c.bias);
        std::vector<float> out;
        for (int b = 0; b < 4; ++b) {
            for (int i = 0; i < 4800; ++i) {
                p.channel(0)[i] = p.channel(1)[i] = sineAt(b * 4800 + i, 48000.0, 100.0, 0.5f);
                p.channel(2)[i] = p.channel(3)[i] = sineAt(b * 4800 + i, 48000.0, 1000.0, c.key);
            }
            p.process(4800, b == 0 ? &changes : nullptr);
            // Each block replaces the last, so only the fourth is measured, three blocks after the
            // settings arrived.
            out.assign(p.outLeft(), p.outLeft() + 4800);
        }
        if (c.key > 0.0f) {
            EXPECT_NEAR(amplitudeAt(out, 900.0), 0.5 * 0.8 / 2, 0.01 * 0.2);
            EXPECT_NEAR(amplitudeAt(out, 1100.0), 0.5 * 0.8 / 2, 0.01 * 0.2);
        } else {
            EXPECT_NEAR(amplitudeAt(out, 100.0), 0.5 * (1.0 - c.mix + c.mix * c.bias), 0.005);
        }
    }
}

TEST(RingModVst3Host, AllocatesNothingWhileProcessing)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    for (int i = 0; i < 512; ++i) {
        mirror(p, i, sineAt(i, 48000.0f, 700.0f, 0.5f));
        // The fresh state uses the sine modulator, so here the key input carries signal without
        // being chosen.
        p.channel(2)[i] = p.channel(3)[i] = sineAt(i, 48000.0f, 70.0f, 0.5f);
    }
    for (int b = 0; b < 4; ++b)
        p.process(512);
    ParamChanges changes;
    changes.add(frequencyId, 10, 0.9);
    changes.add(spreadId, 20, 0.3);
    changes.add(biasId, 30, 1.0);
    changes.add(rectifyId, 40, 0.1);
    expectProcessingAllocatesNothing(p, changes);
}

TEST(RingModVst3Host, NonFiniteSamplesActAsZeros)
{
    LoadedVst3Effect clean(kProduct), dirty(kProduct);
    ASSERT_TRUE(clean.ready() && dirty.ready());
    for (LoadedVst3Effect* p : {&clean, &dirty})
        p->start(48000.0, 256);
    ParamChanges settings;
    settings.add(mixId, 0, 0.7);
    settings.add(biasId, 0, 0.3);
    expectNonFiniteSamplesActAsZeros(clean, dirty, [](int c, int64_t t) {
        const float x = sineAt(t, 48000.0, 550.0, 0.3f);
        // Opposite channels, so a mix-up of left and right would show as a change of sign.
        return c == 0 ? x : 0.0f - x;
    }, {.settings = &settings});
}

// ---------------------------------------------------------------------------- VST2

TEST(RingModVst2Host, ProcessesRestoresTheChunkAndHearsInputsThreeAndFour)
{
    LoadedVst2Effect p(kProduct, 4800);
    ASSERT_TRUE(p.effect);
    EXPECT_EQ(p.effect->numInputs, 4);
    EXPECT_EQ(p.effect->initialDelay, 7);
    // Each call starts its sines at phase 0. Blocks of 4800 frames hold 10 and 100 whole cycles,
    // so successive ones join without a jump and can be measured.
    auto play = [&](int frames, float key) {
        for (int i = 0; i < frames; ++i) {
            p.channels[0][static_cast<size_t>(i)] = sineAt(i, 48000.0f, 100.0f, 0.5f);
            p.channels[1][static_cast<size_t>(i)] = sineAt(i, 48000.0f, 100.0f, 0.5f);
            p.channels[2][static_cast<size_t>(i)] = sineAt(i, 48000.0f, 1000.0f, key);
            p.channels[3][static_cast<size_t>(i)] = sineAt(i, 48000.0f, 1000.0f, key);
        }
        AllocationCounter counter;
        p.process(frames);
        // The count is read before the returned vector is built, as that allocates while the
        // counter still exists.
        EXPECT_EQ(counter.allocations(), 0u) << frames;
        // Four inputs come first in channels, so index 4 is the left output.
        return std::vector<float>(p.channels[4].begin(), p.channels[4].begin() + frames);
    };
    for (int frames : {0, 1, 64, 4800, 333})
        play(frames, 0.8f);

    // The chunk ends with the same choice record as the VST3 state, so the same patch works on it.
    const std::string chosen = withChoice(p.chunk(), 0);
    ASSERT_EQ(p.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(chosen.size()),
                         const_cast<char*>(chosen.data())),
              1);
    // Switches the effect off and on again, so the keyed blocks begin from a restart with the
    // loaded choice.
    p.dispatch(vst2::effMainsChanged, 0, 0);
    p.dispatch(vst2::effMainsChanged, 0, 1);
    std::vector<float> keyed;
    for (int b = 0; b < 3; ++b)
        keyed = play(4800, 0.8f);
    EXPECT_NEAR(amplitudeAt(keyed, 900.0), 0.2, 0.01 * 0.2) << "inputs 3 and 4 modulate once chosen";
    EXPECT_NEAR(amplitudeAt(keyed, 1100.0), 0.2, 0.01 * 0.2);
    // The first unkeyed block still begins with keyed sound because of the 7-sample delay; the
    // third, which is measured, is clear of it.
    std::vector<float> unkeyed;
    for (int b = 0; b < 3; ++b)
        unkeyed = play(4800, 0.0f);
    EXPECT_LT(amplitudeAt(unkeyed, 100.0), 1e-4) << "a silent key: gain 1 - Mix + Mix·Bias, 0 here";

    LoadedVst2Effect q(kProduct);
    // Taken from the instance that loaded the key choice, so the round trip covers a choice other
    // than the fresh one.
    std::string saved = p.chunk();
    ASSERT_EQ(q.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(saved.size()), saved.data()), 1);
    EXPECT_EQ(q.chunk(), saved);
}

} // namespace
} // namespace corvid::test::ringmodhost
