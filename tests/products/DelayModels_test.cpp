// The delay's models and instance: lists and identities, texts, the saved bodies of this and
// older versions, and the instance the registry builds.
#include "engine/control/Controller.h"
#include "engine/core/model/StateStream.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"
#include "products/ProductTestRig.h"
#include "products/delay/DelayDsp.h"
#include "products/delay/DelayModels.h"
#include "products/delay/DelayProduct.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace corvid::delay {
namespace {

// Checks that the delay's editor model, its DSP states and its saved bodies agree with each other.
// Instance wraps one plugin instance from createPluginInstance. The state tests set its controls,
// write a body, read that into a second Instance and compare the two through controls(). Older
// bodies are made by cutting a current one short, which works because the switches added later sit
// at its end. The last test goes through ModuleRegistry instead and looks at the parts of what it
// builds.
struct Instance : test::ProductRig<DelayEditorModel>
{
    // Kind 1 is the ordinary case here. Kind 3 is the modular host, whose bodies are far shorter
    // and whose reads leave the configuration version alone.
    explicit Instance(int32_t hostKind = 1) : ProductRig(createPluginInstance, hostKind, 1) {}

    // The values must differ from the defaults, or a read that restored nothing would still
    // compare equal. Steps go from 3 to 7, for example, and the sync mode from ms to sync.
    void moveControls()
    {
        model->time.setRawValue(0.75f, ParameterSource::user);
        model->steps.setRawValue(7, ParameterSource::user);
        model->denominator.setRawValue(DelayConstants::EighthTriplet, ParameterSource::user);
        model->syncMode.setRawValue(DelayConstants::Synchronised, ParameterSource::user);
        model->feedback.setRawValue(0.4f, ParameterSource::user);
        model->pan.setRawValue(-0.25f, ParameterSource::user);
        model->pingPong.setRawValue(1, ParameterSource::user);
        model->duck.setRawValue(0.6f, ParameterSource::user);
        model->mix.setRawValue(0.8f, ParameterSource::user);
        // Enabled belongs to the defaults model, so it is moved separately from the delay's own
        // nine controls.
        model->defaultsModel.enabled.setRawValue(0, ParameterSource::user);
    }
    // Integers are cast to float so that one vector comparison covers all ten controls; values
    // this small convert exactly. Enabled comes last here although it is host parameter 0, so the
    // order is not the host's.
    std::vector<float> controls() const
    {
        const DelayEditorModel& m = *model;
        return {m.time.value,
                static_cast<float>(m.steps.value),
                static_cast<float>(m.denominator.value),
                static_cast<float>(m.syncMode.value),
                m.feedback.value,
                m.pan.value,
                static_cast<float>(m.pingPong.value),
                m.duck.value,
                m.mix.value,
                static_cast<float>(m.defaultsModel.enabled.value)};
    }
    int32_t configurationVersion() const { return model->globalsModel.modulationConfigurationVersion.value; }
};

TEST(DelayModels, HostSeesEnabledThenTheNineAtTheirPlaces)
{
    Instance i;
    DelayEditorModel& m = *i.model;
    const std::vector<std::wstring> names{L"Enabled",   L"Delay Time (ms)", L"Delay Time (steps)", L"Delay Denominator",
                                          L"Sync Mode", L"Feedback",        L"Pan",                L"Ping-Pong",
                                          L"Duck",      L"Mix"};
    ASSERT_EQ(m.getHostParameterCount(), 10);
    ASSERT_EQ(m.getParameterCount(), 10);
    // The count of 10 includes an empty last slot: indices 0 to 8 hold the nine controls and 9
    // gives null. Code that walks this list has to test each pointer.
    EXPECT_FALSE(m.getParameter(9)) << "the own list ends empty";
    EXPECT_EQ(m.getAnyParameterCount(), DelayIndex::count);
    EXPECT_FALSE(m.getAnyParameter(DelayIndex::unused));
    EXPECT_EQ(m.getGlobalParameterCount(), 406);
    EXPECT_EQ(m.getOutputCount(), 0);
    EXPECT_EQ(m.getChildCount(), 2);
    for (int h = 0; h < 10; ++h) {
        SCOPED_TRACE(h);
        const auto p = m.getHostParameter(h);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->name.str(), names[static_cast<size_t>(h)]);
        EXPECT_EQ(p->hostIndex, h);
        EXPECT_EQ(p->index, h);
        EXPECT_EQ(m.getAnyParameter(h), p);
        EXPECT_EQ(p->globalIndex, -1);
        // Enabled has no place in the own list, so that list runs one behind the host's: Mix is
        // host parameter 9 and own parameter 8.
        if (h > 0) {
            EXPECT_EQ(m.getParameter(h - 1), p);
            EXPECT_TRUE(p->modulatable);
        }
    }
    // 416 is the 10 host parameters plus the 406 global ones; the window switches come after both.
    EXPECT_EQ(m.getAnyParameter(416).get(), &m.defaultsModel.minimized);
    EXPECT_EQ(m.getAnyParameter(420).get(), &m.defaultsModel.locked);
    EXPECT_EQ(m.steps.helpText.str(), L"How long the delay is.");
    EXPECT_EQ(m.denominator.helpText.str(), L"How long the delay is.");
    EXPECT_EQ(m.getPluginId(), productId("wtdl"));
    EXPECT_EQ(m.getVersion(), 1037);

    auto* dsp = dynamic_cast<DelayDspModel*>(i.instance.dspModel.get());
    ASSERT_NE(dsp, nullptr);
    // Checked with ASSERT because the lines below index into this list.
    ASSERT_EQ(dsp->parameters.size(), static_cast<size_t>(DelayIndex::count));
    // The DSP list has to follow the editor's order, since the same index must reach the same
    // control on both sides.
    const DspParameterState* states[] = {&dsp->defaults.enabled, &dsp->time, &dsp->steps, &dsp->denominator,
                                         &dsp->syncMode,         &dsp->feedback, &dsp->pan, &dsp->pingPong,
                                         &dsp->duck,             &dsp->mix};
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(dsp->parameters[static_cast<size_t>(k)], states[k]) << k;
    // The slot that is empty in the editor's list is null here as well, so a walk over the DSP
    // list needs the same test.
    EXPECT_EQ(dsp->parameters[static_cast<size_t>(DelayIndex::unused)], nullptr);
}

TEST(DelayModels, TextsThroughTheParameters)
{
    Instance i;
    DelayEditorModel& m = *i.model;
    EXPECT_EQ(m.time.getText(), L"200\u202Fms");
    EXPECT_EQ(m.pingPong.getText(), L"off");
    // Parsing ignores case: "ON" is accepted although the text shown is "on".
    m.pingPong.setFromText(L"ON");
    EXPECT_EQ(m.pingPong.value, 1);
    EXPECT_EQ(m.pingPong.getText(), L"on");
    // "o" begins both texts: it reads as 0, and typed into the parameter it changes nothing.
    const auto onOff = std::dynamic_pointer_cast<ParameterFormatter<int32_t>>(m.pingPong.getFormatter());
    ASSERT_TRUE(onOff);
    EXPECT_EQ(onOff->parse(L"o"), 0);
    EXPECT_EQ(onOff->parse(L"ON"), 1);

    // The side comes from the sign before rounding: 0.004 shows as 0 % but still carries R, and
    // exactly 0 gives the centre text.
    const struct
    {
        float pan;
        std::wstring text;
    } shown[] = {{0.004f, L"0\u202F%\u202FR"}, {0.0f, L"<C>"}, {-0.25f, L"25\u202F%\u202FL"}, {1.0f, L"100\u202F%\u202FR"}};
    for (const auto& c : shown) {
        m.pan.setRawValue(c.pan, ParameterSource::user);
        EXPECT_EQ(m.pan.getText(), c.text) << c.pan;
    }
    // A letter after the number picks the side, so "30 L" gives -0.3. A letter in front does not
    // negate: "L30" gives +0.3.
    const struct
    {
        std::wstring text;
        float pan;
    } typed[] = {{L"L30", 0.3f}, {L"30 L", -0.3f}, {L"30R", 0.3f}, {L"-30", -0.3f}, {L"<C>", 0.0f}};
    for (const auto& c : typed) {
        m.pan.setFromText(c.text);
        // Compared with a tolerance because 0.3 has no exact float value.
        EXPECT_NEAR(m.pan.value, c.pan, 1e-6f);
    }

    EXPECT_EQ(m.syncMode.getText(), L"ms");
    m.syncMode.setFromText(L"S");
    EXPECT_EQ(m.syncMode.value, DelayConstants::Synchronised);
    EXPECT_EQ(m.syncMode.getText(), L"sync");
    EXPECT_EQ(m.denominator.getText(), L"16");
    m.denominator.setFromText(L"8T");
    EXPECT_EQ(m.denominator.value, DelayConstants::EighthTriplet);
    // The default is 3 steps. The expected text comes from the formatter itself, so this checks
    // the value and not the spelling.
    EXPECT_EQ(m.steps.getText(), m.steps.getFormatter()->formatRaw(toRawData(int32_t{3})));
}

TEST(DelayState, FreshBodiesAndARoundTrip)
{
    // A preset is 8 bytes shorter than a host state, the size of two 4-byte switches. The modular
    // host saves 1204 bytes less in either mode.
    const struct
    {
        int32_t hostKind;
        int32_t mode;
        size_t bytes;
    } fresh[] = {{1, SaveScope::hostState, 1260},
                 {1, SaveScope::preset, 1252},
                 {3, SaveScope::hostState, 56},
                 {3, SaveScope::preset, 48}};
    for (const auto& c : fresh)
        EXPECT_EQ(Instance(c.hostKind).write(c.mode).size(), c.bytes) << c.hostKind << ' ' << c.mode;
    for (int32_t mode : {SaveScope::hostState, SaveScope::preset}) {
        Instance a;
        a.moveControls();
        const std::string body = a.write(mode);
        Instance b;
        b.read(body, mode, 1037);
        EXPECT_EQ(b.controls(), a.controls()) << mode;
        // Writing again must give identical bytes, which also covers the parts of the body that
        // controls() does not look at.
        EXPECT_EQ(b.write(mode), body) << mode;
    }
}

// Older host states: "Minimized" came in 1011, the workaround switch in 1029, the second
// "Locked" in 1037 (bodies of 1029 to 1036 with or without it).
TEST(DelayState, OlderHostStatesResetWhatTheyLack)
{
    Instance a;
    a.moveControls();
    a.setHostSwitches();
    const std::string full = a.write(SaveScope::hostState);
    ASSERT_EQ(full.size(), 1260u);
    // Each switch takes 4 bytes at the end, so 1260 less 12 gives the 1248 of version 1010. The
    // two rows for 1030 differ only in length: the bytes left, not the version, tell whether
    // "Locked" is there.
    const struct
    {
        int32_t version;
        size_t bytes;
        bool minimized;
        bool workaround;
        bool locked;
    } cases[] = {
        {1010, 1248, false, false, false},
        {1011, 1252, true, false, false},
        {1030, 1256, true, true, false},
        {1030, 1260, true, true, true},
        {1037, 1260, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << ", " << c.bytes);
        Instance b;
        // The switches are set before the read, so one that is off afterwards was reset by it and
        // was not merely off from the start.
        b.setHostSwitches();
        b.read(full.substr(0, c.bytes), SaveScope::hostState, c.version);
        EXPECT_EQ(b.controls(), a.controls());
        const DefaultsEditorModel& d = b.model->defaultsModel;
        EXPECT_EQ(d.minimized.value != 0, c.minimized);
        EXPECT_EQ(d.lowPrecisionWorkaround.value != 0, c.workaround);
        EXPECT_EQ(d.locked.value != 0, c.locked);
    }
}

TEST(DelayState, APresetLeavesTheWindowSwitchesAlone)
{
    Instance a;
    a.moveControls();
    const std::string preset = a.write(SaveScope::preset);
    Instance b;
    // Set beforehand so that the checks can tell "left alone" from "reset". An older host state
    // turns off the switches it lacks; a preset must not.
    b.setHostSwitches();
    b.read(preset, SaveScope::preset, 1037);
    EXPECT_EQ(b.controls(), a.controls());
    EXPECT_TRUE(b.model->defaultsModel.minimized.value);
    EXPECT_TRUE(b.model->defaultsModel.lowPrecisionWorkaround.value);
}

TEST(DelayState, EachReadOutsideTheModularHostRaisesTheConfigurationVersion)
{
    for (int32_t hostKind : {1, 3}) {
        Instance b(hostKind);
        // The body comes from an untouched instance of the same host kind, so reading it changes
        // no control. The version rises by one for each read all the same, whether or not a value
        // moved.
        const std::string body = Instance(hostKind).write(SaveScope::hostState);
        const int32_t before = b.configurationVersion();
        b.read(body, SaveScope::hostState, 1037);
        EXPECT_EQ(b.configurationVersion(), before + (hostKind == 3 ? 0 : 1)) << hostKind;
        b.read(body, SaveScope::hostState, 1037);
        EXPECT_EQ(b.configurationVersion(), before + (hostKind == 3 ? 0 : 2)) << hostKind;
    }
}

TEST(DelayProduct, RegistryBuildsCompleteInstancesSharingOneModel)
{
    const PluginDescriptor d = ModuleRegistry::describe(productId("wtdl"), HostContext{});
    EXPECT_EQ(std::wstring(d.name), L"Delay");
    EXPECT_EQ(std::wstring(d.displayName), L"wUj Delay");
    EXPECT_EQ(d.product.getNames(), (std::vector<std::wstring>{L"Delay"}));
    EXPECT_EQ(d.aaxCategory, 0x10);
    EXPECT_EQ(d.stateVersion, 1037);
    // With a count of 0 there are no processors, yet the models, controller and editor must still
    // be built.
    for (int count : {0, 2}) {
        PluginInstance instance = ModuleRegistry::create(productId("wtdl"), HostContext{1, count, 0});
        auto dspModel = std::dynamic_pointer_cast<DelayDspModel>(instance.dspModel);
        ASSERT_TRUE(std::dynamic_pointer_cast<DelayEditorModel>(instance.editorModel));
        ASSERT_TRUE(dspModel);
        ASSERT_TRUE(instance.controller);
        EXPECT_TRUE(instance.editor);
        ASSERT_EQ(instance.dsps.size(), static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            auto* dsp = dynamic_cast<DelayDsp*>(instance.dsps[static_cast<size_t>(k)].get());
            ASSERT_TRUE(dsp);
            EXPECT_EQ(dsp->index, k);
            // Compared by address: both processors must point at the instance's own model, not at
            // equal copies, or a parameter change would reach only one of them.
            EXPECT_EQ(dsp->productModel, dspModel.get());
            EXPECT_FALSE(dsp->hasLines()) << "no lines before prepare";
        }
    }
}

} // namespace
} // namespace corvid::delay
