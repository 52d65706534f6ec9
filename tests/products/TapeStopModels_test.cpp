// The tape stop's models and instance: lists and identities, texts and normalised values,
// the saved bodies of this and older versions and formats, the published speed and the
// instances the registry builds.
#include "engine/control/Controller.h"
#include "engine/core/model/StateStream.h"
#include "engine/core/process/DspProcessHandler.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"
#include "products/ProductTestRig.h"
#include "products/tapestop/TapeStopDsp.h"
#include "products/tapestop/TapeStopModels.h"
#include "products/tapestop/TapeStopProduct.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace corvid::tapestop {
namespace {

// Binds the shared rig to the tape stop's factory. Host kinds 1 and 3 are the two used here; kind
// 3 saves no modulation entries, so its bodies are 301 words shorter, and its reads leave the
// configuration version alone.
struct Instance : test::ProductRig<TapeStopEditorModel>
{
    explicit Instance(int32_t hostKind = 1, int32_t processors = 1) : ProductRig(createPluginInstance, hostKind, processors)
    {
    }

    // Moves the controls off their defaults of play on, 0.2 s, 0.2 s and Curve 1, so one that was
    // not restored shows up.
    void moveControls()
    {
        model->play.setRawValue(false, ParameterSource::user);
        model->startTime.setRawValue(1.5f, ParameterSource::user);
        model->stopTime.setRawValue(0.05f, ParameterSource::user);
        model->curve.setRawValue(3.25f, ParameterSource::user);
        model->defaultsModel.enabled.setRawValue(0, ParameterSource::user);
    }
    std::vector<float> controls() const
    {
        const TapeStopEditorModel& m = *model;
        // Enabled stays last: the round-trip test drops it with pop_back for presets. Values are
        // compared as floats, so play becomes 1 or 0.
        return {m.play.value ? 1.0f : 0.0f, m.startTime.value, m.stopTime.value, m.curve.value,
                static_cast<float>(m.defaultsModel.enabled.value)};
    }
    int32_t configurationVersion() const { return model->globalsModel.modulationConfigurationVersion.value; }
};

TEST(TapeStopModels, HostSeesFiveWithEnabledFourthAndCurveFifth)
{
    Instance i;
    TapeStopEditorModel& m = *i.model;
    ASSERT_EQ(m.getHostParameterCount(), 5);
    const ParameterBase* host[] = {&m.play, &m.startTime, &m.stopTime, &m.defaultsModel.enabled, &m.curve};
    // Where each host parameter sits in the full list. Both orders agree but the positions do not:
    // Enabled is fourth for the host and at 309 here.
    const int32_t any[] = {0, 1, 2, 309, 310};
    for (int h = 0; h < 5; ++h) {
        SCOPED_TRACE(h);
        EXPECT_EQ(m.getHostParameter(h).get(), host[h]);
        EXPECT_EQ(host[h]->hostIndex, h);
        EXPECT_EQ(host[h]->index, any[h]);
        EXPECT_EQ(m.getAnyParameter(any[h]).get(), host[h]);
    }
    ASSERT_EQ(m.getParameterCount(), 8);
    const ParameterBase* own[] = {&m.play, &m.startTime, &m.stopTime, &m.curve, &m.currentSpeed, &m.leftReelPosition};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(m.getParameter(k).get(), own[k]) << k;
    // The own count of 8 includes two empty entries, so code that walks the list has to expect
    // null; the full list has two such entries at 412 and 413.
    EXPECT_FALSE(m.getParameter(6));
    EXPECT_FALSE(m.getParameter(7));
    EXPECT_EQ(m.getAnyParameterCount(), 419);
    // The counts fit together: 8 own, 406 global and the five of the defaults model named in these
    // tables make 419.
    EXPECT_EQ(m.getGlobalParameterCount(), 406);
    EXPECT_EQ(m.getOutputCount(), 0);
    EXPECT_EQ(m.getChildCount(), 2);
    const struct
    {
        int32_t at;
        const ParameterBase* p;
    } placed[] = {{3, &m.currentSpeed},
                  {4, &m.globalsModel.modulationConfigurationVersion},
                  {411, &m.leftReelPosition},
                  {412, nullptr},
                  {413, nullptr},
                  {414, &m.defaultsModel.minimized},
                  {415, &m.defaultsModel.lowPrecisionWorkaround},
                  {416, &m.defaultsModel.heldState},
                  {417, &m.globalsModel.sourceMaxedOut},
                  {418, &m.defaultsModel.locked}};
    for (const auto& c : placed)
        EXPECT_EQ(m.getAnyParameter(c.at).get(), c.p) << c.at;
    // A target is named by its position in the full list, not by its place in the own list (3) or
    // the host's (4).
    EXPECT_EQ(m.curve.targetId.index, 310);
    EXPECT_TRUE(m.play.modulatable);
    EXPECT_TRUE(m.curve.modulatable);
    EXPECT_FALSE(m.currentSpeed.modulatable);
    EXPECT_EQ(m.getPluginId(), productId("wtts"));
    EXPECT_EQ(m.getVersion(), 1034);

    auto* dsp = dynamic_cast<TapeStopDspModel*>(i.instance.dspModel.get());
    ASSERT_NE(dsp, nullptr);
    // The processor's table runs parallel to the editor's list: position 310 is the curve in both,
    // and 412 and 413 are null in both. An index means the same on either side, so a new parameter
    // has to take one position in both.
    ASSERT_EQ(dsp->parameters.size(), 419u);
    const struct
    {
        int32_t at;
        const DspParameterState* s;
    } states[] = {{0, &dsp->play},         {1, &dsp->startTime},          {2, &dsp->stopTime},
                  {3, &dsp->currentSpeed}, {309, &dsp->defaults.enabled}, {310, &dsp->curve},
                  {411, &dsp->leftReelPosition}, {412, nullptr},          {413, nullptr}};
    for (const auto& c : states)
        EXPECT_EQ(dsp->parameters[static_cast<size_t>(c.at)], c.s) << c.at;
}

TEST(TapeStopModels, FreshValuesTextsAndNormalisedDefaults)
{
    Instance i;
    TapeStopEditorModel& m = *i.model;
    EXPECT_TRUE(m.play.value);
    EXPECT_EQ(m.play.getText(), L"play");
    EXPECT_EQ(m.startTime.value, 0.2f);
    EXPECT_EQ(m.stopTime.value, 0.2f);
    EXPECT_EQ(m.startTime.getText(), L"200\u202Fms");
    EXPECT_EQ(m.stopTime.getText(), L"200\u202Fms");
    EXPECT_EQ(m.curve.getText(), L"1.000");
    EXPECT_EQ(m.currentSpeed.value, 0.0f);
    EXPECT_EQ(m.currentSpeed.getText(), L"0.000");
    EXPECT_NEAR(m.startTime.getNormalised(), 0.361f, 5e-4f);
    EXPECT_NEAR(m.stopTime.getNormalised(), 0.361f, 5e-4f);
    EXPECT_NEAR(m.curve.getNormalised(), 0.2f, 1e-6f);
    EXPECT_EQ(m.play.helpText.str(), L"The current state of the tape motor.");
    EXPECT_EQ(m.curve.helpText.str(), L"The speed curve of the tape motor starting/stopping.");

    // Typed texts are prefixes of "play" or "pause"; one of both or neither reads as 0.
    const struct
    {
        const wchar_t* typed;
        int32_t play;
    } typed[] = {{L"pl", 1}, {L"pa", 0}, {L"p", 0}, {L"PLAY", 1}, {L"x", 0}};
    const auto playText = std::dynamic_pointer_cast<ParameterFormatter<int32_t>>(m.play.getFormatter());
    // Stops here on a failed cast, since the loop below dereferences the pointer.
    ASSERT_TRUE(playText);
    for (const auto& c : typed)
        EXPECT_EQ(playText->parse(c.typed), c.play) << c.typed;
    // Just the three texts that match one word go through the setter; "p" and "x" are covered by
    // parse alone.
    for (const auto& c : {typed[0], typed[1], typed[3]}) {
        // Sets the opposite first, so the typed text has to change the value: before "pl" play is
        // off.
        m.play.setRawValue(c.play == 0, ParameterSource::user);
        m.play.setFromText(c.typed);
        EXPECT_EQ(m.play.value, c.play) << c.typed;
    }
    m.play.setRawValue(false, ParameterSource::user);
    EXPECT_EQ(m.play.getText(), L"pause");
    // Zero seconds is a time like any other.
    m.startTime.setRawValue(0.0f, ParameterSource::user);
    EXPECT_EQ(m.startTime.value, 0.0f);
    EXPECT_EQ(m.startTime.getNormalised(), 0.0f);
}

TEST(TapeStopModels, CurrentSpeedReachesTheEditorAfterTheFirstBlock)
{
    Instance i;
    ModelSynchronizer sync;
    sync.init(i.instance.editorModel, i.instance.dspModel);
    DspProcessHandler handler;
    handler.reset();
    // A processor has no ring until prepare, so this has to come before the handler's first block.
    i.instance.dsps[0]->prepare(48000.0f);
    i.instance.dsps[0]->reset();
    std::vector<float> l(256, 0.25f), r(256, 0.25f);
    float* in[] = {l.data(), r.data()};
    float* out[] = {l.data(), r.data()};
    EXPECT_EQ(i.model->currentSpeed.value, 0.0f);
    handler.process(makePluginDescriptor(HostContext{}), i.instance, sync, Transport{}, in, out, 256, 48000.0f,
                    false, nullptr);
    // Pull, then apply: the speed crosses from the processor's model to the editor's in two steps,
    // in this order.
    sync.pullDspOutputs();
    sync.applyDspOutputs();
    EXPECT_EQ(i.model->currentSpeed.value, 1.0f);
}

// Through the front end: stopping, then starting while the stop head still fades (both
// heads), with the times and curve moving; and the driver's sleep on silence.
TEST(TapeStopProcessing, NoAllocationThroughTheFrontEnd)
{
    const struct
    {
        const char* name;
        // The values are already packed as raw words, so the type matters: play comes from an
        // int32_t, the times and the curve from floats.
        std::vector<std::pair<int32_t, ParameterRawData>> changes;
    } cases[] = {
        {"stopping",
         {{TapeStopIndex::play, toRawData(int32_t{0})},
          {TapeStopIndex::stopTime, toRawData(0.01f)},
          {TapeStopIndex::curve, toRawData(0.5f)}}},
        {"both heads",
         {{TapeStopIndex::play, toRawData(int32_t{0})},
          {TapeStopIndex::stopTime, toRawData(2.0f)},
          {TapeStopIndex::startTime, toRawData(0.0f)},
          {TapeStopIndex::curve, toRawData(3.0f)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PluginInstance instance = createPluginInstance(HostContext{1, 1, 0});
        EXPECT_EQ(test::allocationsThroughFrontEnd(instance, makePluginDescriptor(HostContext{}), c.changes), 0u);
        auto& model = static_cast<TapeStopDspModel&>(*instance.dspModel);
        // Confirms that the changes arrived and play is off; otherwise switching it on below would
        // be no change at all.
        EXPECT_EQ(fromRawData<int32_t>(model.play.raw), 0);
        // Play back on in the middle of the stop: the start head joins the fading stop head.
        auto& dsp = static_cast<TapeStopDsp&>(*instance.dsps[0]);
        model.setParameterValue(TapeStopIndex::play, toRawData(int32_t{1}));
        std::vector<float> l(64, 0.5f), r(64, -0.5f);
        SignalTraces traces;
        // Made after the vectors and the traces, so their own allocations are not counted.
        test::AllocationCounter counter;
        // The first pass brings in the start head and the second also fills the traces. Silence
        // follows each processed block, so the path that sets the weights at once is measured too.
        for (int k = 0; k < 4; ++k) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(l.data(), r.data());
            ctx.frames = 64;
            ctx.traces = k == 1 ? &traces : nullptr;
            dsp.process(ctx);
            dsp.processSilence(ctx);
        }
        EXPECT_EQ(counter.allocations(), 0u);
    }
}

TEST(TapeStopState, FreshBodiesHoldNeitherDisplayValue)
{
    // In words of 4 bytes a host state of kind 1 has 310: flag, three controls, the modulation
    // count, 300 slots, Enabled, Curve and three switches. A preset lacks Minimized and the
    // workaround switch, 8 bytes less. Kind 3 lacks the 301 modulation words: 1240 − 1204 = 36.
    const struct
    {
        int32_t hostKind;
        int32_t mode;
        size_t bytes;
    } fresh[] = {{1, SaveScope::hostState, 1240},
                 {1, SaveScope::preset, 1232},
                 {3, SaveScope::hostState, 36},
                 {3, SaveScope::preset, 28}};
    for (const auto& c : fresh) {
        SCOPED_TRACE(testing::Message() << c.hostKind << ' ' << c.mode);
        Instance a(c.hostKind);
        const std::string body = a.write(c.mode);
        EXPECT_EQ(body.size(), c.bytes);
        a.model->currentSpeed.setRawValue(0.5f, ParameterSource::user);
        a.model->leftReelPosition.setRawValue(0.75f, ParameterSource::user);
        EXPECT_EQ(a.write(c.mode), body);
    }
}

TEST(TapeStopState, RoundTripsInEveryHostAndMode)
{
    for (int32_t hostKind : {1, 3})
        for (int32_t mode : {SaveScope::hostState, SaveScope::preset}) {
            SCOPED_TRACE(testing::Message() << hostKind << ' ' << mode);
            Instance a(hostKind);
            a.moveControls();
            const std::string body = a.write(mode);
            Instance b(hostKind);
            b.read(body, mode, 1034);
            std::vector<float> restored = b.controls(), moved = a.controls();
            if (mode == SaveScope::preset) {
                // "Enabled" is the host's, not a preset's.
                restored.pop_back();
                moved.pop_back();
            }
            EXPECT_EQ(restored, moved);
            // Bodies are compared as well as values, which also covers entries that controls()
            // does not list.
            EXPECT_EQ(b.write(mode), body);
        }
}

// "Curve" came in 1001, "Minimized" in 1008, the workaround switch in 1026 and the last
// "Locked" either with it or in 1034.
TEST(TapeStopState, OlderHostStatesResetWhatTheyLack)
{
    Instance a;
    a.moveControls();
    // Turns the switches on in the source, so that a switch restored from its bytes reads as true.
    a.setHostSwitches();
    const std::string full = a.write(SaveScope::hostState);
    // The offsets below rely on this length, so a changed layout stops the test here.
    ASSERT_EQ(full.size(), 1240u);
    // The stored entries in order: flag, the three controls, "Active modulations", 300 slot
    // words, "Enabled", "Curve", "Minimized", the workaround switch, "Locked".
    const std::string withoutCurve = full.substr(0, 4 + 4 * 305) + full.substr(4 + 4 * 306);
    // The body without Curve leaves out bytes 1224 to 1227. The others grow by one word at a time:
    // Curve ends at 1228, Minimized at 1232, the workaround switch at 1236 and Locked at 1240.
    // Version 1026 appears with and without the last word, so the version alone does not tell the
    // reader whether Locked is there.
    const struct
    {
        int32_t version;
        std::string body;
        bool curve;
        bool minimized;
        bool workaround;
        bool locked;
    } cases[] = {
        {1000, withoutCurve.substr(0, 1224), false, false, false, false},
        {1001, full.substr(0, 1228), true, false, false, false},
        {1008, full.substr(0, 1232), true, true, false, false},
        {1026, full.substr(0, 1236), true, true, true, false},
        {1026, full, true, true, true, true},
        {1034, full, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << ", " << c.body.size());
        Instance b;
        // The target's switches are on too, so false afterwards means the read reset them, not
        // that it passed them by.
        b.setHostSwitches();
        // 2.0 is neither the stored 3.25 nor the default 1.0, which tells a reset from an
        // untouched value.
        b.model->curve.setRawValue(2.0f, ParameterSource::user);
        b.read(c.body, SaveScope::hostState, c.version);
        const TapeStopEditorModel& m = *b.model;
        EXPECT_FALSE(m.play.value);
        EXPECT_EQ(m.startTime.value, 1.5f);
        EXPECT_EQ(m.stopTime.value, 0.05f);
        EXPECT_EQ(m.curve.value, c.curve ? 3.25f : 1.0f);
        const DefaultsEditorModel& d = m.defaultsModel;
        EXPECT_EQ(d.minimized.value != 0, c.minimized);
        EXPECT_EQ(d.lowPrecisionWorkaround.value != 0, c.workaround);
        EXPECT_EQ(d.locked.value != 0, c.locked);
    }
}

TEST(TapeStopState, AFormatThreeStreamHasNoFlagWord)
{
    Instance a;
    a.moveControls();
    const std::string body = a.write(SaveScope::hostState);
    Instance b;
    // Skips the 4-byte flag word, so the stream begins with play.
    std::istringstream in(body.substr(4));
    // Built by hand to give the stream format 3, while the version stays at 1034.
    StateStream s(3, 1034, in, SaveScope::hostState);
    b.model->readState(s, 0);
    EXPECT_EQ(b.controls(), a.controls());
    // Writing gives the current format again, flag word included.
    EXPECT_EQ(b.write(SaveScope::hostState), body);
}

TEST(TapeStopState, EachReadOutsideTheModularHostRaisesTheConfigurationVersion)
{
    for (int32_t hostKind : {1, 3}) {
        Instance b(hostKind);
        const std::string body = Instance(hostKind).write(SaveScope::hostState);
        const int32_t before = b.configurationVersion();
        for (int k = 1; k <= 2; ++k) {
            b.read(body, SaveScope::hostState, 1034);
            // For kind 1 a second read of the same body raises it again, to before + 2, so the
            // count follows reads and not changes of content. For kind 3 it stays at before.
            EXPECT_EQ(b.configurationVersion(), before + (hostKind == 3 ? 0 : k)) << hostKind;
        }
    }
}

TEST(TapeStopProduct, RegistryBuildsInstancesSharingOneModel)
{
    // With a count of 0 the two models and the controller must still be built.
    for (int count : {0, 2}) {
        PluginInstance instance = ModuleRegistry::create(productId("wtts"), HostContext{1, count, 0});
        auto dspModel = std::dynamic_pointer_cast<TapeStopDspModel>(instance.dspModel);
        auto editorModel = std::dynamic_pointer_cast<TapeStopEditorModel>(instance.editorModel);
        ASSERT_TRUE(editorModel);
        ASSERT_TRUE(dspModel);
        ASSERT_TRUE(instance.controller);
        ASSERT_EQ(instance.dsps.size(), static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            auto* dsp = dynamic_cast<TapeStopDsp*>(instance.dsps[static_cast<size_t>(k)].get());
            ASSERT_TRUE(dsp);
            EXPECT_EQ(dsp->index, k);
            // The processor holds a plain pointer to the model, which the instance owns through a
            // shared pointer, so the model has to outlive its processors.
            EXPECT_EQ(dsp->productModel, dspModel.get());
            // The latency is known before prepare; it does not wait for a sample rate.
            EXPECT_EQ(dsp->getLatency(), 6);
            EXPECT_FALSE(dsp->hasRing()) << "no ring before prepare";
        }
    }
}

} // namespace
} // namespace corvid::tapestop
