// The comb filter's models and instance: lists and identities, the Cutoff travel, texts, the
// saved bodies of this and older versions, and the instance the registry builds.
#include "engine/control/Controller.h"
#include "engine/core/model/StateStream.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"
#include "products/ProductTestRig.h"
#include "products/combfilter/CombFilterDsp.h"
#include "products/combfilter/CombFilterModels.h"
#include "products/combfilter/CombFilterProduct.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace corvid::combfilter {
namespace {

// Test rig for the comb filter: a complete instance from the product's own factory, with a helper
// that moves all controls and one that collects them. The state tests save one instance, load the
// body into another and compare what controls() returns for each.
struct Instance : test::ProductRig<CombFilterEditorModel>
{
    explicit Instance(int32_t hostKind = 1) : ProductRig(createPluginInstance, hostKind, 1) {}

    // Cutoff, Mix, Polarity and Stereo leave their fresh values of 440, 1, 0 and 0, so a control
    // that a loader skipped would be seen as a difference.
    void moveControls()
    {
        model->cutoff.setRawValue(1234.5f, ParameterSource::user);
        model->mix.setRawValue(0.3f, ParameterSource::user);
        model->polarity.setRawValue(1, ParameterSource::user);
        model->stereo.setRawValue(1, ParameterSource::user);
        model->defaultsModel.enabled.setRawValue(0, ParameterSource::user);
    }
    // Enabled has to stay last: the preset round trip removes it with pop_back before it compares.
    std::vector<float> controls() const
    {
        const CombFilterEditorModel& m = *model;
        return {m.cutoff.value, m.mix.value, static_cast<float>(m.polarity.value),
                static_cast<float>(m.stereo.value), static_cast<float>(m.defaultsModel.enabled.value)};
    }
};

TEST(CombFilterModels, HostSeesEnabledThenTheFour)
{
    Instance i;
    CombFilterEditorModel& m = *i.model;
    const std::vector<std::wstring> names{L"Enabled", L"Cutoff", L"Mix", L"Polarity", L"Stereo"};
    ASSERT_EQ(m.getHostParameterCount(), 5);
    ASSERT_EQ(m.getParameterCount(), 4);
    EXPECT_EQ(m.getAnyParameterCount(), CombFilterIndex::count);
    EXPECT_EQ(m.getGlobalParameterCount(), 406);
    EXPECT_EQ(m.getOutputCount(), 0);
    EXPECT_EQ(m.getChildCount(), 2);
    // Compares addresses: the host's first parameter is the Enabled member of the defaults model
    // itself, not a copy that could drift from it.
    EXPECT_EQ(m.getHostParameter(0).get(), &m.defaultsModel.enabled);
    for (int h = 0; h < 5; ++h) {
        SCOPED_TRACE(h);
        const auto p = m.getHostParameter(h);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->name.str(), names[static_cast<size_t>(h)]);
        EXPECT_EQ(p->hostIndex, h);
        EXPECT_EQ(p->index, h);
        EXPECT_EQ(m.getAnyParameter(h), p);
        // Enabled is left out of the product's own list of four, so host position h is product
        // position h - 1: Cutoff is 1 for the host and 0 here.
        if (h > 0) {
            EXPECT_EQ(m.getParameter(h - 1), p);
            EXPECT_TRUE(p->modulatable);
            EXPECT_EQ(p->saveScope, 2);
        }
    }
    // These positions in the full list lie far behind the five host parameters. They are pinned
    // one by one because a parameter inserted before them would shift them all.
    EXPECT_EQ(m.getAnyParameter(410).get(), &m.defaultsModel.minimized);
    EXPECT_EQ(m.getAnyParameter(411).get(), &m.defaultsModel.lowPrecisionWorkaround);
    EXPECT_EQ(m.getAnyParameter(414).get(), &m.defaultsModel.locked);
    EXPECT_EQ(m.getPluginId(), productId("wtcf"));
    EXPECT_EQ(m.getVersion(), 1038);

    auto* dsp = dynamic_cast<CombFilterDspModel*>(i.instance.dspModel.get());
    ASSERT_NE(dsp, nullptr);
    ASSERT_EQ(dsp->parameters.size(), static_cast<size_t>(CombFilterIndex::count));
    // Slot k of the processor's table must be the member that matches the editor's parameter k.
    // Addresses are compared, so two controls that happen to hold equal values cannot pass for
    // each other.
    const DspParameterState* states[] = {&dsp->defaults.enabled, &dsp->cutoff, &dsp->mix, &dsp->polarity,
                                         &dsp->stereo};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(dsp->parameters[static_cast<size_t>(k)], states[k]) << k;
    // Levels move across a block; the switches take their value at its start.
    EXPECT_TRUE(dsp->cutoff.ramped);
    EXPECT_TRUE(dsp->mix.ramped);
    EXPECT_FALSE(dsp->polarity.ramped);
    EXPECT_FALSE(dsp->stereo.ramped);
}

TEST(CombFilterModels, CutoffTravelsTenOctaves)
{
    Instance i;
    Parameter<float, false>& cutoff = i.model->cutoff;
    // The curve is 20 * 2^(10 * normalised), one octave for each tenth of the travel: 0.1 gives 40
    // and 0.5 gives 20 * 32 = 640.
    const struct
    {
        float normalised;
        float hz;
    } cases[] = {{0.0f, 20.0f}, {0.5f, 640.0f}, {0.1f, 40.0f}, {1.0f, 20480.0f}};
    for (const auto& c : cases) {
        cutoff.setNormalised(c.normalised, ParameterSource::user);
        EXPECT_NEAR(cutoff.value, c.hz, c.hz * 1e-5f) << c.normalised;
    }
    cutoff.setRawValue(440.0f, ParameterSource::user);
    // The inverse of the curve: log2(440 / 20) / 10 = 0.4459, within the tolerance of 0.446.
    EXPECT_NEAR(cutoff.getNormalised(), 0.446f, 5e-4f);
}

TEST(CombFilterModels, FreshValuesAndTexts)
{
    Instance i;
    CombFilterEditorModel& m = *i.model;
    EXPECT_EQ(m.cutoff.value, 440.0f);
    EXPECT_EQ(m.mix.value, 1.0f);
    EXPECT_EQ(m.polarity.value, 0);
    EXPECT_EQ(m.stereo.value, 0);
    EXPECT_EQ(m.polarity.getText(), L"plus");
    EXPECT_EQ(m.stereo.getText(), L"off");
    m.polarity.setRawValue(1, ParameterSource::user);
    m.stereo.setRawValue(1, ParameterSource::user);
    EXPECT_EQ(m.polarity.getText(), L"minus");
    EXPECT_EQ(m.stereo.getText(), L"on");
    // Held against the formatter's own output and not a literal, so this checks that getText goes
    // through the formatter, whatever style it uses.
    EXPECT_EQ(m.mix.getText(), m.mix.getFormatter()->formatRaw(toRawData(1.0f)));
    EXPECT_EQ(m.cutoff.helpText.str(), L"Cutoff setting for the filter, the distance between each peak.");
}

TEST(CombFilterState, FreshBodiesAndARoundTrip)
{
    // Host kind 3 saves a much shorter host state, 36 bytes against 1240. For kind 1 the preset is
    // 8 bytes shorter than the host state.
    const struct
    {
        int32_t hostKind;
        int32_t mode;
        size_t bytes;
    } fresh[] = {{1, SaveScope::hostState, 1240}, {1, SaveScope::preset, 1232}, {3, SaveScope::hostState, 36}};
    for (const auto& c : fresh)
        EXPECT_EQ(Instance(c.hostKind).write(c.mode).size(), c.bytes) << c.hostKind << ' ' << c.mode;
    for (int32_t hostKind : {1, 3})
        for (int32_t mode : {SaveScope::hostState, SaveScope::preset}) {
            SCOPED_TRACE(testing::Message() << hostKind << ' ' << mode);
            Instance a(hostKind);
            a.moveControls();
            const std::string body = a.write(mode);
            // Given the same host kind as the writer, since the layout of the body depends on it.
            Instance b(hostKind);
            b.read(body, mode, 1038);
            std::vector<float> restored = b.controls();
            std::vector<float> moved = a.controls();
            if (mode == SaveScope::preset) {
                // "Enabled" is the host's, not a preset's.
                restored.pop_back();
                moved.pop_back();
            }
            EXPECT_EQ(restored, moved);
            // Holds for presets as well, and covers what controls() does not return: a second save
            // must match the first byte for byte.
            EXPECT_EQ(b.write(mode), body);
        }
}

TEST(CombFilterState, TheFourLeadTheBody)
{
    Instance a;
    a.moveControls();
    const std::string body = a.write(SaveScope::hostState);
    // Guards the copy below, which takes six words of 4 bytes from the start of the body.
    ASSERT_GE(body.size(), 24u);
    int32_t words[6];
    std::memcpy(words, body.data(), sizeof words);
    // The floats are copied bit by bit out of the integer words; reading them through a cast
    // pointer would break the aliasing rules.
    float cutoff, mix;
    std::memcpy(&cutoff, &words[2], 4);
    std::memcpy(&mix, &words[3], 4);
    EXPECT_EQ(words[0], 1) << "globals present";
    // The moved values appear in the order flag, Enabled, Cutoff, Mix, Polarity, Stereo. Enabled
    // was moved to 0, which is why the second word is 0 while the flag before it is 1.
    EXPECT_EQ(words[1], 0) << "Enabled";
    EXPECT_EQ(cutoff, 1234.5f);
    EXPECT_EQ(mix, 0.3f);
    EXPECT_EQ(words[4], 1);
    EXPECT_EQ(words[5], 1);
}

// Older host states: "Minimized" came in 1012, the workaround switch and the second
// "Locked" in 1030; presets never carry "Minimized".
TEST(CombFilterState, OlderStatesResetWhatTheyLack)
{
    Instance a;
    a.moveControls();
    a.setHostSwitches();
    const std::string full = a.write(SaveScope::hostState);
    ASSERT_EQ(full.size(), 1240u);
    // The later fields stand at the end of the body, so an older one is the current body cut
    // short: 1228 bytes, 4 more with "Minimized" make 1232, and two further words make 1240. At
    // 1236 the workaround switch is there but the second "Locked" is not.
    const struct
    {
        int32_t version;
        size_t bytes;
        bool minimized;
        bool workaround;
        bool locked;
    } cases[] = {
        {1011, 1228, false, false, false},
        {1012, 1232, true, false, false},
        {1030, 1240, true, true, true},
        // A 1030–1037 body may end before the second "Locked": it then takes its default.
        {1037, 1236, true, true, false},
        {1038, 1240, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << ", " << c.bytes);
        Instance b;
        // The switches are turned on in the reader as well. On a fresh instance they would be off
        // anyway, and the expected false could not show that loading really resets what the body
        // does not carry.
        b.setHostSwitches();
        b.read(full.substr(0, c.bytes), SaveScope::hostState, c.version);
        EXPECT_EQ(b.controls(), a.controls());
        const DefaultsEditorModel& d = b.model->defaultsModel;
        EXPECT_EQ(d.minimized.value != 0, c.minimized);
        EXPECT_EQ(d.lowPrecisionWorkaround.value != 0, c.workaround);
        EXPECT_EQ(d.locked.value != 0, c.locked);
    }
    // Unlike a host state of 1011, a preset of any of these versions must leave the reader's own
    // "Minimized" alone, so it is turned on first and has to survive.
    for (int32_t version : {1011, 1012, 1038}) {
        Instance b;
        b.model->defaultsModel.minimized.setNormalised(1.0f, ParameterSource::user);
        b.read(a.write(SaveScope::preset), SaveScope::preset, version);
        EXPECT_EQ(b.model->defaultsModel.minimized.value, 1) << version;
    }
}

TEST(CombFilterProduct, RegistryBuildsCompleteInstancesSharingOneBindings)
{
    const PluginDescriptor d = ModuleRegistry::describe(productId("wtcf"), HostContext{});
    EXPECT_EQ(std::wstring(d.name), L"Comb Filter");
    EXPECT_EQ(std::wstring(d.displayName), L"wUj Comb Filter");
    EXPECT_EQ(d.stateVersion, 1038);
    EXPECT_EQ(d.product.getColour(), 0xff008e42u);
    // The second member of HostContext asks for a number of processors. An instance with none must
    // still have its models, controller and editor.
    for (int count : {0, 2}) {
        PluginInstance instance = ModuleRegistry::create(productId("wtcf"), HostContext{1, count, 0});
        auto dspModel = std::dynamic_pointer_cast<CombFilterDspModel>(instance.dspModel);
        auto editorModel = std::dynamic_pointer_cast<CombFilterEditorModel>(instance.editorModel);
        ASSERT_TRUE(editorModel);
        ASSERT_TRUE(dspModel);
        ASSERT_TRUE(editorModel->midiBindings);
        // The same bindings object on both sides, compared as pointers: with one each, a binding
        // changed through the editor's model would not be seen by the processor's.
        EXPECT_EQ(editorModel->midiBindings, dspModel->midiBindings);
        ASSERT_TRUE(instance.controller);
        EXPECT_TRUE(instance.editor);
        ASSERT_EQ(instance.dsps.size(), static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            auto* dsp = dynamic_cast<CombFilterDsp*>(instance.dsps[static_cast<size_t>(k)].get());
            ASSERT_TRUE(dsp);
            EXPECT_EQ(dsp->index, k);
            EXPECT_EQ(dsp->productModel, dspModel.get());
            // Construction alone allocates no ring. Its size depends on the sample rate, which the
            // processor first learns in prepare.
            EXPECT_FALSE(dsp->hasRing()) << "no ring before prepare";
        }
    }
}

} // namespace
} // namespace corvid::combfilter
