// The chorus' models and instance: lists and identities, the knobs' travel and texts, the
// saved bodies of this and older versions, and the instance the registry builds.
#include "engine/control/Controller.h"
#include "engine/core/model/StateStream.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"
#include "products/ProductTestRig.h"
#include "products/chorus/ChorusDsp.h"
#include "products/chorus/ChorusModels.h"
#include "products/chorus/ChorusProduct.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace corvid::chorus {
namespace {

// Test rig for the chorus: a complete instance from the product's own factory, plus one helper
// that moves the knobs and one that collects their values. A state test moves one instance, saves
// it, loads the body into a second and compares the two vectors. Host kind 1 is the usual one;
// kind 3 is the modular host of the configuration version test.
struct Instance : test::ProductRig<ChorusEditorModel>
{
    explicit Instance(int32_t hostKind = 1) : ProductRig(createPluginInstance, hostKind, 1) {}

    // Delay, Rate, Spread, Mix and Taps leave their fresh values here (about 0.004, about 0.6, 1,
    // 1 and 0). A loader that skipped one of them would leave the second instance at its default
    // and fail the comparison, which a value equal to the default would hide.
    void moveControls()
    {
        model->delay.setRawValue(0.012f, ParameterSource::user);
        model->rate.setRawValue(2.5f, ParameterSource::user);
        model->depth.setRawValue(0.03f, ParameterSource::user);
        model->spread.setRawValue(0.25f, ParameterSource::user);
        model->mix.setRawValue(0.75f, ParameterSource::user);
        model->taps.setRawValue(1, ParameterSource::user);
        model->defaultsModel.enabled.setRawValue(0, ParameterSource::user);
    }
    // Taps and Enabled are integers, widened to float so that one vector comparison covers all
    // seven. Both are 0 or 1 in these tests, so the conversion loses nothing.
    std::vector<float> controls() const
    {
        return {model->delay.value, model->rate.value, model->depth.value, model->spread.value, model->mix.value,
                static_cast<float>(model->taps.value), static_cast<float>(model->defaultsModel.enabled.value)};
    }
    int32_t configurationVersion() const { return model->globalsModel.modulationConfigurationVersion.value; }
};

TEST(ChorusModels, HostSeesEnabledThenTheSixAtTheirPlaces)
{
    Instance i;
    ChorusEditorModel& m = *i.model;
    const std::vector<std::wstring> names{L"Enabled", L"Delay", L"Rate", L"Depth", L"Spread", L"Mix", L"Taps"};
    ASSERT_EQ(m.getHostParameterCount(), 7);
    ASSERT_EQ(m.getParameterCount(), 6);
    EXPECT_EQ(m.getAnyParameterCount(), ChorusIndex::count);
    EXPECT_EQ(m.getGlobalParameterCount(), 406);
    EXPECT_EQ(m.getOutputCount(), 0);
    // Enabled holds place 0 in the host's list and is absent from the product's own list of six,
    // so the two are one apart: Delay is host parameter 1 and product parameter 0. Pointers are
    // compared, so the lists must hand out the same object and not equal copies.
    for (int h = 0; h < 7; ++h) {
        SCOPED_TRACE(h);
        const auto p = m.getHostParameter(h);
        EXPECT_EQ(p->name.str(), names[static_cast<size_t>(h)]);
        EXPECT_EQ(p->hostIndex, h);
        EXPECT_EQ(p->index, h) << "the host's identifier is the list position";
        EXPECT_EQ(m.getAnyParameter(h), p);
        EXPECT_EQ(p->globalIndex, -1);
        if (h > 0) {
            EXPECT_EQ(m.getParameter(h - 1), p);
            EXPECT_TRUE(p->modulatable);
        }
    }
    EXPECT_EQ(m.taps.helpText.str(), L"The number of chorus voices.");
    EXPECT_EQ(m.getPluginId(), productId("wtch"));
    EXPECT_EQ(m.getVersion(), 1037);

    auto* dsp = dynamic_cast<ChorusDspModel*>(i.instance.dspModel.get());
    ASSERT_NE(dsp, nullptr);
    ASSERT_EQ(dsp->parameters.size(), static_cast<size_t>(ChorusIndex::count));
    // Compared by address: slot k of the processor's table has to be the very member whose editor
    // counterpart stands at position k, so that one index means the same control on both sides.
    const DspParameterState* states[] = {&dsp->defaults.enabled, &dsp->delay, &dsp->rate, &dsp->depth,
                                         &dsp->spread,           &dsp->mix,   &dsp->taps};
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(dsp->parameters[static_cast<size_t>(k)], states[k]) << k;
}

TEST(ChorusModels, KnobTravelAndTexts)
{
    Instance i;
    ChorusEditorModel& m = *i.model;
    // Delay, Depth and Rate travel geometrically, raw = low * (high / low)^normalised. Half way on
    // Delay is sqrt(0.0005 * 0.1) = 0.00707107; Rate's 0.707107 and 10 put its lower end at 0.05.
    // Spread is linear.
    const struct
    {
        Parameter<float, false>* parameter;
        float normalised;
        float raw;
    } cases[] = {
        {&m.delay, 0.0f, 0.0005f}, {&m.delay, 0.5f, 0.00707107f}, {&m.delay, 1.0f, 0.1f},
        {&m.depth, 0.0f, 0.0005f}, {&m.depth, 0.5f, 0.00707107f}, {&m.depth, 1.0f, 0.1f},
        {&m.rate, 0.5f, 0.707107f}, {&m.rate, 1.0f, 10.0f},       {&m.spread, 0.3f, 0.3f},
    };
    for (const auto& c : cases) {
        c.parameter->setNormalised(c.normalised, ParameterSource::user);
        // The tolerance scales with the expected value because 0.0005 and 10 share the table; a
        // fixed 1e-5 would let the shortest delay be two percent off.
        EXPECT_NEAR(c.parameter->value, c.raw, c.raw * 1e-5f) << c.parameter->name.str() << ' ' << c.normalised;
    }
    // A fresh instance.
    Instance fresh;
    ChorusEditorModel& f = *fresh.model;
    // The loop above left the first instance's knobs moved, so the defaults are read from a new
    // one. On the curves, 0.0005 * 200^0.39247 is about 0.004 and 0.05 * 200^0.469 is about 0.6.
    EXPECT_NEAR(f.delay.getNormalised(), 0.39247f, 1e-5f);
    EXPECT_NEAR(f.rate.getNormalised(), 0.46900f, 1e-5f);
    EXPECT_EQ(f.spread.value, 1.0f);
    EXPECT_EQ(f.mix.value, 1.0f);
    // Taps stores a list position, not the number of voices: 0 reads "2" and 1 reads "3". Parsing
    // a text has to undo that offset.
    EXPECT_EQ(f.taps.getText(), L"2");
    f.taps.setFromText(L"3");
    EXPECT_EQ(f.taps.value, 1);
    EXPECT_EQ(f.taps.getText(), L"3");
    f.taps.setFromText(L"2");
    EXPECT_EQ(f.taps.value, 0);
}

TEST(ChorusState, FreshBodiesAndARoundTrip)
{
    // The preset body is 8 bytes shorter, the room of two 4-byte fields. With the sizes pinned, a
    // field added to or dropped from either body shows up here.
    EXPECT_EQ(Instance().write(SaveScope::hostState).size(), 1248u);
    EXPECT_EQ(Instance().write(SaveScope::preset).size(), 1240u);
    for (int32_t mode : {SaveScope::hostState, SaveScope::preset}) {
        Instance a;
        a.moveControls();
        const std::string body = a.write(mode);
        Instance b;
        b.read(body, mode, 1037);
        EXPECT_EQ(b.controls(), a.controls()) << mode;
        // Saving the loaded instance again and comparing bytes also covers the parts of the body
        // that controls() does not look at.
        EXPECT_EQ(b.write(mode), body) << mode;
    }
}

// Bodies of 1035 exist with and without the second "Locked"; a body of format 3 has no flag.
TEST(ChorusState, OlderBodiesLoad)
{
    Instance a;
    a.moveControls();
    // With the switches on, a "Locked" that was loaded can be told from one that fell back to its
    // default of off.
    a.setHostSwitches();
    const std::string full = a.write(SaveScope::hostState);
    // Each case cuts an older body out of the current 1248 bytes. Without the last 4 it ends
    // before the second "Locked"; starting at byte 4 drops the leading flag word.
    const struct
    {
        int32_t format;
        int32_t version;
        size_t from;
        size_t bytes;
        bool locked;
    } cases[] = {
        {StateStream::currentFormatVersion, 1035, 0, 1248, true},
        {StateStream::currentFormatVersion, 1035, 0, 1244, false},
        {3, 1037, 4, 1244, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << ", " << c.version << ", " << c.bytes);
        Instance b;
        std::istringstream in(full.substr(c.from, c.bytes));
        // Built by hand because the rig's read takes a version but no format.
        StateStream s(c.format, c.version, in, SaveScope::hostState);
        b.model->readState(s, 0);
        EXPECT_EQ(b.controls(), a.controls());
        EXPECT_TRUE(b.model->defaultsModel.minimized.value);
        EXPECT_EQ(b.model->defaultsModel.locked.value, c.locked);
    }
}

TEST(ChorusState, EachReadOutsideTheModularHostRaisesTheConfigurationVersion)
{
    for (int32_t hostKind : {1, 3}) {
        Instance b(hostKind);
        const std::string body = Instance(hostKind).write(SaveScope::preset);
        // Taken after construction, so only the two reads below count. Kind 1 rises by 2, although
        // the second read brings the same body again; kind 3 stays where it was.
        const int32_t before = b.configurationVersion();
        b.read(body, SaveScope::preset, 1037);
        b.read(body, SaveScope::preset, 1037);
        EXPECT_EQ(b.configurationVersion(), before + (hostKind == 3 ? 0 : 2)) << hostKind;
    }
}

TEST(ChorusProduct, RegistryBuildsCompleteInstancesSharingOneModel)
{
    const PluginDescriptor d = ModuleRegistry::describe(productId("wtch"), HostContext{});
    EXPECT_EQ(std::wstring(d.name), L"Chorus");
    EXPECT_EQ(std::wstring(d.displayName), L"wUj Chorus");
    EXPECT_EQ(d.product.getNames(), (std::vector<std::wstring>{L"Chorus"}));
    EXPECT_EQ(d.aaxCategory, 0x20);
    // The second member of HostContext is the number of processors asked for. With 0 the models,
    // the controller and the editor must still be there.
    for (int count : {0, 2}) {
        PluginInstance instance = ModuleRegistry::create(productId("wtch"), HostContext{1, count, 0});
        auto dspModel = std::dynamic_pointer_cast<ChorusDspModel>(instance.dspModel);
        ASSERT_TRUE(std::dynamic_pointer_cast<ChorusEditorModel>(instance.editorModel));
        ASSERT_TRUE(dspModel);
        ASSERT_TRUE(instance.controller);
        EXPECT_TRUE(instance.editor);
        ASSERT_EQ(instance.dsps.size(), static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            auto* dsp = dynamic_cast<ChorusDsp*>(instance.dsps[static_cast<size_t>(k)].get());
            ASSERT_TRUE(dsp);
            EXPECT_EQ(dsp->index, k);
            // Both processors must point at the one model the instance holds; with a copy, a
            // parameter change would reach only one of them.
            EXPECT_EQ(dsp->productModel, dspModel.get());
            // Aligned 16-byte vector loads and stores need such an address, so the factory's
            // allocation has to respect it.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(dsp) % 16, 0u);
        }
    }
}

} // namespace
} // namespace corvid::chorus
