// "wUj Phase Distortion" through its installed loaders, as a VST3 and as a VST2 host drives it:
// scan with its class identifier, every block size and rate, automation and bypass,
// byte-exact state with the key-input choice, the key input on the VST3 auxiliary bus and on
// VST2 inputs 3 and 4, no allocation while processing, and NaN or infinite samples.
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

namespace corvid::test::phasedistortionhost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// The tests drive the effect with sine tones on the main pair and use the second input pair as a
// key. The key has no host parameter: it is chosen by patching the end of a saved state with
// withKeyInputChosen and loading the result, before processing or between two VST2 runs. Effects
// of the key are shown by comparing runs that differ in that choice or in the key signal. Since
// the effect has no latency, dry and bypassed output can be compared with the input sample for
// sample and without tolerance.
constexpr const char* kProduct = "wUj Phase Distortion";

// Host ids are positions in the product's complete list.
enum : ParamID
{
    // The six settings have ids 0 to 5, while the bypass sits far behind them at 411.
    driveId = 0,
    spreadId = 1,
    mixId = 2,
    normalizeId = 3,
    toneId = 4,
    biasId = 5,
    enabledId = 411,
};

// The key-input selector, stored last in the state, switched from "Off" to the host's input.
std::string withKeyInputChosen(std::string state)
{
    // Eleven bytes: a four-byte number, the text length 3 as four little-endian bytes, then the
    // text. The explicit size is needed because the literal contains zero bytes, where a plain
    // string constructor would stop.
    const std::string off("\xff\xff\xff\xff\x03\x00\x00\x00Off", 11);
    EXPECT_GE(state.size(), off.size());
    // The size test comes first because the subtraction is unsigned and would wrap for a short
    // state. On a mismatch the test is marked as failed and the state is returned unchanged.
    if (state.size() < off.size() || state.compare(state.size() - off.size(), off.size(), off) != 0) {
        ADD_FAILURE() << "the state does not end with the \"Off\" choice";
        return state;
    }
    // Only the number changes, from all ones to 0, and the total size stays the same. The stored
    // text still says "Off", so the loader has to go by the number.
    state.replace(state.size() - off.size(), 4, std::string(4, '\0'));
    return state;
}

TEST(PhaseDistortionVst3Host, ScansAsAnEffectWithSixParametersAndAKeyInput)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    const PClassInfo2 ci = p.classInfo();
    EXPECT_STREQ(ci.name, kProduct);
    EXPECT_STREQ(ci.subCategories, "Fx");
    // Hosts find a plug-in again in saved projects by its class identifier, so these bytes must
    // stay as they are.
    const uint8_t classBytes[16] = {0x6D, 0xBC, 0x10, 0x20, 0x00, 0xA4, 0x48, 0x5D,
                                    0x00, 0x3E, 0x4E, 0x96, 0x00, 0xED, 0x0B, 0x11};
    EXPECT_EQ(std::memcmp(ci.cid, classBytes, 16), 0);
    EXPECT_EQ(p.inputs, 2) << "main and key input";
    EXPECT_EQ(p.bypass, static_cast<ParamID>(enabledId));
    const std::vector<std::pair<std::string, ParamID>> expected = {{"Drive", driveId},         {"Spread", spreadId},
                                                        {"Mix", mixId},             {"Normalize", normalizeId},
                                                        {"Tone", toneId},           {"Bias", biasId}};
    // Comparing the whole list checks order, titles and ids at once, and also that the bypass is
    // not among the listed parameters.
    EXPECT_EQ(p.listedParameters(), expected);
    // Defaults as the user sees them: a tone of 440 and a mix of 1, which is fully wet.
    EXPECT_NEAR(p.plain(toneId), 440.0, 1e-2);
    EXPECT_NEAR(p.plain(mixId), 1.0, 1e-6);
}

TEST(PhaseDistortionVst3Host, ProcessesEveryBlockSizeAtEveryRate)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    ASSERT_EQ(p.controller->setParamNormalized(driveId, 0.7), kResultOk);
    EveryBlockSizeRun run;
    run.rates = {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};
    run.block = [&](HostBlock& b) {
        // The settings go with the rate's first two blocks, the first being empty.
        if (b.start == 0) {
            b.changes.add(driveId, 0, 0.7);
            b.changes.add(normalizeId, 0, 0.5);
        }
        for (int i = 0; i < b.frames; ++i) {
            mirror(p, i, sineAt(b.start + i, static_cast<float>(b.rate), 300.0f, 0.4f));
            p.channel(2)[i] = p.channel(3)[i] = 0.0f;
        }
    };
    // The limit is twice the input peak of 0.4, so the distortion may raise the level but not run
    // away.
    run.frame = [&](const HostBlock&, int i) { ASSERT_LE(std::fabs(p.outLeft()[i]), 0.8f) << i; };
    run.latency = [](double) { return 0u; };
    processEveryBlockSize(p, run);
}

// Mix automated to 0 gives the input back exactly once its ramp ends; so does bypass.
TEST(PhaseDistortionVst3Host, AutomatesMixAndBypasses)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    int64_t t = 0;
    // The tone runs on across calls, and the input stays in the channels for the comparison after
    // the last block.
    auto play = [&](IParameterChanges* changes) {
        for (int i = 0; i < 512; ++i)
            mirror(p, i, sineAt(t + i, 48000.0f, 1000.0f, 0.4f));
        t += 512;
        p.process(512, changes);
    };
    ParamChanges changes;
    changes.add(driveId, 0, 0.5);
    play(&changes);
    for (int b = 0; b < 4; ++b)
        play(nullptr);
    float moved = 0.0f;
    for (int i = 0; i < 512; ++i)
        moved = std::max(moved, std::fabs(p.outLeft()[i] - p.channel(0)[i]));
    // Proves that the effect alters the signal by now. Without this, the equality checks below
    // could pass on an effect that does nothing.
    EXPECT_GT(moved, 0.05f);

    changes.clear();
    // The ramp starts at frame 100, leaving 412 frames of this block, about 8.6 ms. The next block
    // is compared from its first frame, so the ramp must have ended by then.
    changes.add(mixId, 100, 0.0);
    play(&changes);
    play(nullptr);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(p.outLeft()[i], p.channel(0)[i]) << i;

    changes.clear();
    // Mix returns to fully wet together with the bypass. Left at 0, it would give the input back
    // by itself and hide a bypass that does not work.
    changes.add(mixId, 0, 1.0);
    changes.add(p.bypass, 7, 1.0);
    play(&changes);
    for (int b = 0; b < 4; ++b)
        play(nullptr);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(p.outLeft()[i], p.channel(0)[i]) << i;
}

TEST(PhaseDistortionVst3Host, RestoresItsStateWithTheChoiceByteForByte)
{
    LoadedVst3Effect a(kProduct);
    ASSERT_TRUE(a.ready());
    ASSERT_EQ(a.controller->setParamNormalized(driveId, 0.6), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(toneId, 0.8), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(biasId, 0.2), kResultOk);
    // The same layout as any stored text: the length 9, then nine characters, 13 bytes in all.
    const std::string keyName("\x09\x00\x00\x00INPUT 3+4", 13);
    for (bool chosen : {false, true}) {
        // The chosen state as a host would hold it: taken from an instance with the choice.
        std::string saved = a.state();
        if (chosen) {
            LoadedVst3Effect c(kProduct);
            // The patched state still carries the text "Off". Saving it again from this instance
            // must give the name that belongs to the number, so the saved bytes are what a host
            // would really hold.
            MemoryStream in(withKeyInputChosen(saved));
            ASSERT_EQ(c.component->setState(&in), kResultOk);
            saved = c.state();
            ASSERT_GE(saved.size(), keyName.size());
            EXPECT_EQ(saved.substr(saved.size() - keyName.size()), keyName);
        }
        LoadedVst3Effect b(kProduct);
        ASSERT_TRUE(b.ready());
        MemoryStream in(saved);
        ASSERT_EQ(b.component->setState(&in), kResultOk);
        EXPECT_NEAR(b.controller->getParamNormalized(driveId), 0.6, 1e-6);
        EXPECT_NEAR(b.controller->getParamNormalized(toneId), 0.8, 1e-6);
        // Byte equality covers the key choice as well, which the parameter checks above cannot
        // see.
        EXPECT_EQ(b.state(), saved) << chosen;
    }
}

// The key input turns the phase once the state chooses it; "Off" leaves it unheard.
TEST(PhaseDistortionVst3Host, TheAuxiliaryBusDrivesTheAngleOnceChosen)
{
    std::vector<float> outputs[3];
    for (int run = 0; run < 3; ++run) {
        // 0: "Off" with a loud key; 1: "INPUT 3+4" with a loud key; 2: "Off" with a silent key.
        LoadedVst3Effect p(kProduct);
        ASSERT_TRUE(p.ready());
        ASSERT_EQ(p.controller->setParamNormalized(driveId, 1.0), kResultOk);
        // The state is taken after the drive was set, so loading it back changes the key choice
        // and nothing else.
        if (run == 1) {
            MemoryStream chosen(withKeyInputChosen(p.state()));
            ASSERT_EQ(p.component->setState(&chosen), kResultOk);
        }
        p.start(48000.0, 512);
        ParamChanges changes;
        changes.add(driveId, 0, 1.0);
        for (int b = 0; b < 8; ++b) {
            for (int i = 0; i < 512; ++i) {
                // The sample index continues over the eight blocks, so neither the tone nor the
                // key restarts at a block edge.
                mirror(p, i, sineAt(b * 512 + i, 48000.0f, 440.0f, 0.3f));
                p.channel(2)[i] = p.channel(3)[i] = run == 2 ? 0.0f : sineAt(b * 512 + i, 48000.0f, 60.0f, 0.9f);
            }
            p.process(512, b == 0 ? &changes : nullptr);
        }
        // Only the last block is kept, well after the start. It is copied because the instance
        // ends with this pass of the loop.
        outputs[run].assign(p.outLeft(), p.outLeft() + 512);
    }
    // Runs 0 and 2 differ only in the key signal, so exact equality means that not even a trace of
    // the key gets through.
    EXPECT_EQ(outputs[0], outputs[2]) << "\"Off\" does not hear the key";
    float difference = 0.0f;
    // Runs 0 and 1 hear the same loud key and differ only in the choice, so a difference above
    // 0.05 comes from the key being used.
    for (size_t i = 0; i < 512; ++i)
        difference = std::max(difference, std::fabs(outputs[1][i] - outputs[0][i]));
    EXPECT_GT(difference, 0.05f);
}

TEST(PhaseDistortionVst3Host, AllocatesNothingWhileProcessing)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    // The key is chosen and given a signal, so the allocation check also covers the path that
    // reads it.
    MemoryStream chosen(withKeyInputChosen(p.state()));
    ASSERT_EQ(p.component->setState(&chosen), kResultOk);
    p.start(48000.0, 512);
    for (int i = 0; i < 512; ++i) {
        mirror(p, i, sineAt(i, 48000.0f, 700.0f, 0.5f));
        p.channel(2)[i] = p.channel(3)[i] = sineAt(i, 48000.0f, 70.0f, 0.5f);
    }
    for (int b = 0; b < 4; ++b)
        p.process(512);
    ParamChanges changes;
    changes.add(driveId, 10, 0.9);
    changes.add(toneId, 20, 0.3);
    changes.add(normalizeId, 30, 1.0);
    changes.add(spreadId, 40, 0.7);
    expectProcessingAllocatesNothing(p, changes);
}

// A NaN or infinite sample enters as 0: the output is a run with zeros there, but for the
// samples themselves (their dry part).
TEST(PhaseDistortionVst3Host, NonFiniteSamplesActAsZeros)
{
    LoadedVst3Effect clean(kProduct), dirty(kProduct);
    ASSERT_TRUE(clean.ready() && dirty.ready());
    // Both instances start alike, so a difference between their outputs can only come from the
    // samples they are fed.
    for (LoadedVst3Effect* p : {&clean, &dirty})
        p->start(48000.0, 256);
    ParamChanges settings;
    settings.add(driveId, 0, 0.8);
    // With the mix at 0.7 a dry part remains in the output, which is why the bad samples
    // themselves are treated apart from their neighbours.
    settings.add(mixId, 0, 0.7);
    // The key input stays silent.
    expectNonFiniteSamplesActAsZeros(clean, dirty, [](int c, int64_t t) { const float x = sineAt(t, 48000.0, 550.0, 0.3f); return c == 0 ? x : 0.0f - x; }, {.settings = &settings, .dryLatency = 0});
}

// ---------------------------------------------------------------------------- VST2

TEST(PhaseDistortionVst2Host, ProcessesRestoresTheChunkAndHearsInputsThreeAndFour)
{
    LoadedVst2Effect p(kProduct, 4096);
    ASSERT_TRUE(p.effect);
    EXPECT_EQ(p.effect->numInputs, 4);
    EXPECT_EQ(p.effect->initialDelay, 0);
    // The index is looked up by name because VST2 numbers parameters separately from the VST3 ids.
    const int32_t drive = p.parameterIndex("Drive");
    ASSERT_GE(drive, 0);
    p.effect->setParameter(p.effect, drive, 1.0f);
    // The sine restarts at 0 on every call, so two calls of the same length get identical input.
    // The counter is created after the filling and read before the result is copied, so it sees
    // process alone.
    auto play = [&](int frames, float key) {
        for (int i = 0; i < frames; ++i) {
            p.channels[0][static_cast<size_t>(i)] = sineAt(i, 48000.0f, 440.0f, 0.3f);
            p.channels[1][static_cast<size_t>(i)] = sineAt(i, 48000.0f, 440.0f, 0.3f);
            p.channels[2][static_cast<size_t>(i)] = key;
            p.channels[3][static_cast<size_t>(i)] = key;
        }
        AllocationCounter counter;
        p.process(frames);
        EXPECT_EQ(counter.allocations(), 0u) << frames;
        return std::vector<float>(p.channels[4].begin(), p.channels[4].begin() + frames);
    };
    // Includes an empty block, a single sample, the largest size of 4096 and an odd size after it.
    for (int frames : {0, 1, 64, 4096, 333})
        play(frames, 0.9f);
    // Switching off and on again precedes both compared runs, so neither carries on from the
    // blocks played before it.
    p.dispatch(vst2::effMainsChanged, 0, 0);
    p.dispatch(vst2::effMainsChanged, 0, 1);
    const std::vector<float> off = play(4096, 0.9f);

    // The chunk must end with the same key selector as the VST3 state, since the same patch is
    // applied to it.
    const std::string chosen = withKeyInputChosen(p.chunk());
    ASSERT_EQ(p.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(chosen.size()),
                         const_cast<char*>(chosen.data())),
              1);
    p.dispatch(vst2::effMainsChanged, 0, 0);
    p.dispatch(vst2::effMainsChanged, 0, 1);
    const std::vector<float> keyed = play(4096, 0.9f);
    float difference = 0.0f;
    for (size_t i = 0; i < off.size(); ++i)
        difference = std::max(difference, std::fabs(keyed[i] - off[i]));
    // Input, key level and restart are the same in both runs, so the difference comes from the
    // chunk's choice.
    EXPECT_GT(difference, 0.05f) << "inputs 3 and 4 turn the phase once chosen";

    LoadedVst2Effect q(kProduct);
    std::string saved = p.chunk();
    ASSERT_EQ(q.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(saved.size()), saved.data()), 1);
    // The index found on the first instance holds here because both load the same product. The
    // value 1 must come back exactly, without tolerance.
    EXPECT_EQ(q.effect->getParameter(q.effect, drive), 1.0f);
    EXPECT_EQ(q.chunk(), saved);
}

} // namespace
} // namespace corvid::test::phasedistortionhost
