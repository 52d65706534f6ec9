// The Haas product: its models and saved bodies, its processor (delay in whole samples,
// glide, crossfade, silence, rings sized off the audio thread and a pass-through without
// them) and its instance through the registry and the process front end.
#include "engine/control/Controller.h"
#include "engine/core/model/StateStream.h"
#include "engine/registry/ModuleRegistry.h"
#include "products/haas/HaasDsp.h"
#include "products/haas/HaasModels.h"
#include "products/haas/HaasProduct.h"
#include "products/ProductTestRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <string>
#include <vector>

namespace corvid::haas {
namespace {

using Rig = test::ProductRig<HaasEditorModel>;

// A processor on its own model, fed distinct left and right signals.
struct HaasRig
{
    explicit HaasRig(float rate) : model(HostContext{1, 1, 0}), dsp(&model, HostContext{1, 1, 0}, 0)
    {
        dsp.prepare(rate);
    }

    void setChannel(int32_t side) { model.setParameterValue(HaasIndex::channel, toRawData(side)); }
    void setDelay(float seconds) { model.setParameterValue(HaasIndex::delay, toRawData(seconds)); }

    // One block in place; returns {left, right}.
    std::pair<std::vector<float>, std::vector<float>> block(std::vector<float> left, std::vector<float> right)
    {
        ProcessContext ctx;
        ctx.main = StereoBuffer(left.data(), right.data());
        ctx.frames = static_cast<int32_t>(left.size());
        dsp.process(ctx);
        return {left, right};
    }
    void silence(int frames)
    {
        ProcessContext ctx;
        ctx.frames = frames;
        dsp.processSilence(ctx);
    }

    HaasDspModel model;
    HaasDsp dsp;
};

// An impulse at frame 0 of a block of n, on the channel asked for.
std::vector<float> impulse(int n, float value = 1.0f)
{
    std::vector<float> v(static_cast<size_t>(n), 0.0f);
    v[0] = value;
    return v;
}

// Where the first non-zero sample sits, -1 when none.
int firstNonZero(const std::vector<float>& v)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != 0.0f)
            return static_cast<int>(i);
    return -1;
}

// A ramp signal in blocks of 64 through the rig; returns the delayed side's offset per frame
// (the right channel, where the input is frame number + 1).
std::vector<float> runCounting(HaasRig& rig, int frames, int& counter)
{
    std::vector<float> out;
    for (int done = 0; done < frames; done += 64) {
        std::vector<float> l(64), r(64);
        for (int i = 0; i < 64; ++i)
            l[static_cast<size_t>(i)] = r[static_cast<size_t>(i)] = static_cast<float>(++counter);
        const auto [ol, orr] = rig.block(l, r);
        out.insert(out.end(), orr.begin(), orr.end());
    }
    return out;
}

// ---- models and state ----

TEST(HaasModels, ListsFollowTheProductTable)
{
    Rig h(&createPluginInstance, 1, 1);
    HaasEditorModel& m = *h.model;
    EXPECT_EQ(m.getParameterCount(), 2);
    EXPECT_EQ(m.getAnyParameterCount(), HaasIndex::count);
    ASSERT_EQ(m.getHostParameterCount(), 3);
    EXPECT_EQ(m.getHostParameter(0)->name.str(), L"Enabled");
    EXPECT_EQ(m.getHostParameter(1)->name.str(), L"Channel");
    EXPECT_EQ(m.getHostParameter(2)->name.str(), L"Delay");
    EXPECT_EQ(m.getAnyParameter(HaasIndex::channel).get(), &m.channel);
    EXPECT_EQ(m.getAnyParameter(HaasIndex::delay).get(), &m.delay);
    EXPECT_EQ(m.getPluginId(), productId("wtha"));
    EXPECT_EQ(m.getVersion(), 1037);
    auto* dsp = dynamic_cast<HaasDspModel*>(h.instance.dspModel.get());
    ASSERT_NE(dsp, nullptr);
    EXPECT_EQ(dsp->parameters.size(), static_cast<size_t>(HaasIndex::count));
}

TEST(HaasModels, DefaultsAndTextsAreThoseOfANewInstance)
{
    Rig h(&createPluginInstance, 1, 1);
    HaasEditorModel& m = *h.model;
    EXPECT_EQ(m.channel.value, HaasConstants::right);
    // The shared on/off formatter shows its words in lower case.
    EXPECT_EQ(m.channel.getText(), L"right");
    m.channel.setRawValue(HaasConstants::left, ParameterSource::user);
    EXPECT_EQ(m.channel.getText(), L"left");
    EXPECT_FLOAT_EQ(m.delay.value, 0.005f);
    EXPECT_NEAR(m.delay.getNormalised(), 0.566f, 0.001f);
    EXPECT_EQ(m.channel.helpText.str(), L"Which channel to delay.");
    EXPECT_EQ(m.delay.helpText.str(), L"The delay time.");
    EXPECT_TRUE(m.channel.modulatable);
    EXPECT_TRUE(m.delay.modulatable);
}

TEST(HaasModels, DelayMapsItsEndsAndClampsOutsideThem)
{
    Rig h(&createPluginInstance, 1, 1);
    Parameter<float, false>& delay = h.model->delay;
    const struct
    {
        float raw;
        float normalised;
    } cases[] = {{0.00001f, 0.0f}, {0.0001f, 0.0f}, {0.1f, 1.0f}, {5.0f, 1.0f}};
    for (const auto& c : cases) {
        delay.setRawValue(c.raw, ParameterSource::user); // stored values are clamped first
        EXPECT_NEAR(delay.getNormalised(), c.normalised, 1e-6f) << c.raw;
    }
    EXPECT_NEAR(delay.mapper->fromNormalised(0.0f), 0.0001f, 1e-9f);
    EXPECT_NEAR(delay.mapper->fromNormalised(1.0f), 0.1f, 1e-7f);
}

TEST(HaasState, FreshBodiesHoldTheStoredEntriesOfTheTable)
{
    Rig h(&createPluginInstance, 1, 1);
    // The include-globals word, then Enabled, Channel, Delay, active modulations, 300 slot
    // entries, Minimized, the workaround switch and the second Locked.
    EXPECT_EQ(h.write(SaveScope::hostState).size(), 4u + 1228u);
    // Presets leave out Minimized and the workaround switch.
    EXPECT_EQ(h.write(SaveScope::preset).size(), 4u + 1220u);
}

TEST(HaasState, HostStateRoundTripsChannelAndDelay)
{
    Rig a(&createPluginInstance, 1, 1);
    a.model->channel.setRawValue(HaasConstants::left, ParameterSource::user);
    a.model->delay.setRawValue(0.02f, ParameterSource::user);
    const std::string body = a.write(SaveScope::hostState);
    Rig b(&createPluginInstance, 1, 1);
    b.read(body, SaveScope::hostState, 1037);
    EXPECT_EQ(b.model->channel.value, HaasConstants::left);
    EXPECT_FLOAT_EQ(b.model->delay.value, 0.02f);
    EXPECT_EQ(b.write(SaveScope::hostState), body);
}

// ---- processor ----

TEST(HaasDsp, RingsAreSizedForTheRateOffTheAudioThread)
{
    const struct
    {
        float rate;
        int32_t size;
    } cases[] = {{22050, 4096}, {32000, 4096}, {44100, 8192}, {48000, 8192},
                 {88200, 16384}, {96000, 16384}, {176400, 32768}, {192000, 32768}};
    for (const auto& c : cases) {
        HaasRig rig(c.rate);
        EXPECT_EQ(rig.dsp.leftLine.size, c.size) << c.rate;
        EXPECT_EQ(rig.dsp.rightLine.size, c.size) << c.rate;
        EXPECT_EQ(rig.dsp.leftLine.writeIndex, c.size - 1);
    }
    // A rate change within one power keeps the ring's storage but zeroes it.
    HaasRig rig(44100);
    rig.block(std::vector<float>(64, 1.0f), std::vector<float>(64, 1.0f));
    const float* storage = rig.dsp.leftLine.samples.get();
    rig.dsp.prepare(48000);
    EXPECT_EQ(rig.dsp.leftLine.samples.get(), storage);
    for (int i = 0; i < rig.dsp.leftLine.size; ++i)
        ASSERT_EQ(rig.dsp.leftLine.samples[static_cast<size_t>(i)], 0.0f);
    // Rates beyond what the rings are made for are read at the fastest they allow.
    rig.dsp.prepare(4.0e9f);
    EXPECT_EQ(rig.dsp.leftLine.size, 131072);
    EXPECT_EQ(rig.dsp.leftLine.sampleRate, HaasDsp::maxSampleRate);
}

TEST(HaasDsp, DelaysTheChosenChannelByTheRoundedNumberOfSamples)
{
    const struct
    {
        float rate;
        float delay;
        int samples;
    } cases[] = {{44100, 0.005f, 221}, {48000, 0.005f, 240}, {44100, 0.0001f, 4}, {48000, 0.0001f, 5},
                 {96000, 0.0001f, 10},  {44100, 0.1f, 4410},   {96000, 0.1f, 9600}};
    for (const auto& c : cases) {
        for (int32_t side : {HaasConstants::left, HaasConstants::right}) {
            SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.delay << " s, side " << side);
            HaasRig rig(c.rate);
            rig.setChannel(side);
            rig.setDelay(c.delay);
            std::vector<float> left, right;
            for (int done = 0; done < c.samples + 64; done += 64) {
                const auto [l, r] = rig.block(done == 0 ? impulse(64, 0.5f) : std::vector<float>(64, 0.0f),
                                              done == 0 ? impulse(64, 0.25f) : std::vector<float>(64, 0.0f));
                left.insert(left.end(), l.begin(), l.end());
                right.insert(right.end(), r.begin(), r.end());
            }
            const std::vector<float>& delayed = side == HaasConstants::right ? right : left;
            const std::vector<float>& dry = side == HaasConstants::right ? left : right;
            EXPECT_EQ(firstNonZero(delayed), c.samples);
            EXPECT_EQ(delayed[static_cast<size_t>(c.samples)], side == HaasConstants::right ? 0.25f : 0.5f);
            EXPECT_EQ(firstNonZero(dry), 0);
            EXPECT_EQ(dry[0], side == HaasConstants::right ? 0.5f : 0.25f);
        }
    }
}

TEST(HaasDsp, AChannelSwitchCrossfadesOverOneBlock)
{
    // Silence, then a step of ones in the block where Channel moves from Right to Left.
    const std::vector<float> ones(64, 1.0f);
    HaasRig stepRig(48000);
    stepRig.setDelay(0.0001f); // 5 samples
    stepRig.block(std::vector<float>(64, 0.0f), std::vector<float>(64, 0.0f));
    stepRig.setChannel(HaasConstants::left);
    const auto [l, r] = stepRig.block(ones, ones);
    // Frame k of the switching block: left = dry + (1 − m)(delayed − dry), m from 1 to 0.
    for (int k = 0; k < 5; ++k) {
        const float m = 1.0f - static_cast<float>(k + 1) / 64.0f;
        EXPECT_NEAR(l[static_cast<size_t>(k)], m, 1e-6f) << k;          // delayed is still 0
        EXPECT_NEAR(r[static_cast<size_t>(k)], 1.0f - m, 1e-6f) << k;   // right fades to dry
    }
    EXPECT_EQ(l[63], 1.0f);
    EXPECT_EQ(r[63], 1.0f);
    // From the next block the left side is fully delayed.
    stepRig.block(std::vector<float>(64, 0.0f), std::vector<float>(64, 0.0f));
    const auto [l2, r2] = stepRig.block(impulse(64), impulse(64));
    EXPECT_EQ(firstNonZero(l2), 5);
    EXPECT_EQ(firstNonZero(r2), 0);
}

TEST(HaasDsp, ADelayChangeGlidesOverFiftyMilliseconds)
{
    HaasRig rig(48000);
    rig.setDelay(0.005f);
    int counter = 0;
    runCounting(rig, 64 * 20, counter);
    rig.setDelay(0.05f);
    // 50 ms at 48 kHz is 2400 frames: 37.5 blocks, so the glide ends with block 38.
    const std::vector<float> out = runCounting(rig, 64 * 40, counter);
    const int start = counter - 64 * 40;
    std::vector<int> offsets;
    for (size_t i = 0; i < out.size(); ++i)
        offsets.push_back(start + static_cast<int>(i) + 1 - static_cast<int>(out[i]));
    EXPECT_GT(offsets[0], 240);
    EXPECT_LT(offsets[0], 300);
    for (size_t i = 1; i < offsets.size(); ++i)
        ASSERT_GE(offsets[i], offsets[i - 1]) << i; // walks one way, in whole samples
    EXPECT_LT(offsets[64 * 37 - 1], 2400);
    EXPECT_EQ(offsets[64 * 38 - 1], 2400);
    EXPECT_EQ(offsets.back(), 2400);
}

TEST(HaasDsp, TinyDelayChangesDoNotRestartTheGlide)
{
    HaasDelayGlide glide;
    EXPECT_EQ(glide.advance(0.005f, 64, 48000), 0.005f);
    glide.advance(0.05f, 64, 48000);
    const float progress = glide.progress;
    glide.advance(0.05f + 5e-8f, 64, 48000);
    EXPECT_GT(glide.progress, progress) << "a change below 2^-23 s keeps the running glide";
    glide.advance(0.06f, 64, 48000);
    EXPECT_NEAR(glide.progress, 64.0f / 2400.0f, 1e-6f) << "a real change starts a new one";
}

TEST(HaasDsp, SilenceWritesZerosSoWakingReadsNothingFromBefore)
{
    HaasRig rig(44100);
    rig.setDelay(0.005f); // 221 samples
    rig.block(std::vector<float>(64, 1.0f), std::vector<float>(64, 1.0f));
    rig.silence(64);
    rig.silence(64);
    rig.silence(64);
    rig.silence(64); // 256 silent frames: more than the delay
    rig.dsp.onWake();
    const auto [l, r] = rig.block(std::vector<float>(64, 0.0f), std::vector<float>(64, 0.0f));
    EXPECT_EQ(firstNonZero(r), -1);
    EXPECT_EQ(firstNonZero(l), -1);
    // Silence split at the end of the ring zeroes both pieces.
    HaasRig wrap(44100);
    wrap.dsp.leftLine.writeIndex = wrap.dsp.leftLine.size - 10;
    for (int i = 0; i < wrap.dsp.leftLine.size; ++i)
        wrap.dsp.leftLine.samples[static_cast<size_t>(i)] = 1.0f;
    wrap.dsp.leftLine.zerosWritten = 0; // as processing the ones would have left it
    wrap.silence(64);
    EXPECT_EQ(wrap.dsp.leftLine.writeIndex, 54); // (size − 10 + 64) mod size
    for (int i = wrap.dsp.leftLine.size - 9; i < wrap.dsp.leftLine.size; ++i)
        EXPECT_EQ(wrap.dsp.leftLine.samples[static_cast<size_t>(i)], 0.0f);
    for (int i = 0; i <= 54; ++i)
        EXPECT_EQ(wrap.dsp.leftLine.samples[static_cast<size_t>(i)], 0.0f);
    EXPECT_EQ(wrap.dsp.leftLine.samples[55], 1.0f);
    EXPECT_EQ(wrap.dsp.leftLine.samples[static_cast<size_t>(wrap.dsp.leftLine.size - 10)], 1.0f);
}

TEST(HaasDsp, TailCoversTheDelayTarget)
{
    HaasRig rig(44100);
    EXPECT_EQ(rig.dsp.getTailLength(2.0), 284);
    rig.setDelay(0.1f);
    const float delay = fromRawData<float>(rig.model.delay.raw);
    EXPECT_NEAR(delay, 0.1f, 1e-6f);
    EXPECT_EQ(rig.dsp.getTailLength(2.0), static_cast<int>(44100.0f * delay) + 64) << "the target, not the glide";
}

float* haasTestFailingRing(std::size_t) { throw std::bad_alloc(); }

TEST(HaasDsp, WithoutRingsTheSignalPassesUntouched)
{
    // Never prepared: no rings at all.
    {
        HaasDspModel model(HostContext{1, 1, 0});
        HaasDsp dsp(&model, HostContext{1, 1, 0}, 0);
        std::vector<float> l(64, 0.3f), r(64, -0.7f);
        ProcessContext ctx;
        ctx.main = StereoBuffer(l.data(), r.data());
        ctx.frames = 64;
        dsp.process(ctx);
        dsp.processSilence(ctx);
        EXPECT_EQ(l, std::vector<float>(64, 0.3f));
        EXPECT_EQ(r, std::vector<float>(64, -0.7f));
    }
    // A prepare whose new rings cannot be had throws to its caller, leaves the lines empty
    // and the processor passing audio as it came, until a later prepare succeeds.
    HaasRig rig(48000);
    rig.dsp.ringAllocator = &haasTestFailingRing;
    EXPECT_THROW(rig.dsp.prepare(96000), std::bad_alloc);
    EXPECT_FALSE(rig.dsp.leftLine.ready());
    EXPECT_EQ(rig.dsp.leftLine.size, 0);
    std::vector<float> l(64), r(64);
    for (int i = 0; i < 64; ++i)
        l[static_cast<size_t>(i)] = r[static_cast<size_t>(i)] = static_cast<float>(i) * 0.01f;
    const auto [ol, orr] = rig.block(l, r);
    EXPECT_EQ(ol, l);
    EXPECT_EQ(orr, r);
    rig.silence(64);
    rig.dsp.ringAllocator = &allocateHaasRing;
    rig.dsp.prepare(96000);
    EXPECT_EQ(rig.dsp.leftLine.size, 16384);
    const auto [l2, r2] = rig.block(impulse(64), impulse(64));
    EXPECT_EQ(firstNonZero(r2), -1) << "the 5 ms delay is 480 samples at 96 kHz";
}

// ---- instance ----

TEST(HaasProduct, RegistryBuildsACompleteInstance)
{
    for (int count : {0, 1, 2}) {
        PluginInstance instance = ModuleRegistry::create(productId("wtha"), HostContext{1, count, 0});
        ASSERT_TRUE(std::dynamic_pointer_cast<HaasEditorModel>(instance.editorModel));
        ASSERT_TRUE(instance.controller);
        EXPECT_TRUE(instance.editor) << "registered with its panel";
        ASSERT_EQ(instance.dsps.size(), static_cast<size_t>(count));
        for (const auto& dsp : instance.dsps)
            EXPECT_TRUE(dynamic_cast<HaasDsp*>(dsp.get()));
    }
    const PluginDescriptor d = makePluginDescriptor(HostContext{});
    EXPECT_EQ(std::wstring(d.displayName), L"wUj Haas");
    EXPECT_EQ(d.stateVersion, 1037);
    EXPECT_EQ(d.version, 0x10009u);
    EXPECT_EQ(d.product.getColour(), 0xFF3D8C30u);
}

} // namespace
} // namespace corvid::haas
