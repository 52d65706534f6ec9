// The reverb's models and instance: lists and identities, the knobs' travel and texts, the
// saved bodies of this and older versions, and the instance the registry builds.
#include "engine/control/Controller.h"
#include "engine/core/model/StateStream.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"
#include "products/ProductTestRig.h"
#include "products/reverb/ReverbDsp.h"
#include "products/reverb/ReverbModels.h"
#include "products/reverb/ReverbProduct.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace corvid::reverb {
namespace {

// Checks the reverb from the outside: its parameter lists, texts, saved state and registry entry.
// Instance builds a complete plug-in through the product's own factory, and the tests compare its
// editor model with the DSP model or pass saved bodies from one instance to another. List
// positions serve as host identifiers, and bodies of older versions are imitated by cutting
// entries off the end, so the order of parameters and saved entries matters throughout.
constexpr wchar_t nnbsp = L'\u202F';

struct Instance : test::ProductRig<ReverbEditorModel>
{
    // The host kind shapes the saved state: kind 3, the modular host, writes far shorter bodies
    // than kind 1.
    explicit Instance(int32_t hostKind = 1) : ProductRig(createPluginInstance, hostKind, 1) {}

    // Moves the controls away from their defaults, such as Size from 1 to 1.7 and Decay from 3 to
    // 12, so that a value lost in saving or reading shows up.
    void moveControls()
    {
        model->size.setRawValue(1.7f, ParameterSource::user);
        model->decay.setRawValue(12.0f, ParameterSource::user);
        model->dampen.setRawValue(60.0f, ParameterSource::user);
        model->width.setRawValue(0.3f, ParameterSource::user);
        model->mix.setRawValue(0.45f, ParameterSource::user);
        model->early.setRawValue(0.8f, ParameterSource::user);
        model->defaultsModel.enabled.setRawValue(0, ParameterSource::user);
    }
    // Puts the six knobs and the switch into one vector, so two instances can be compared in one
    // step. The switch is cast to float for that.
    std::vector<float> controls() const
    {
        return {model->size.value,  model->decay.value, model->dampen.value,
                model->width.value, model->mix.value,   model->early.value,
                static_cast<float>(model->defaultsModel.enabled.value)};
    }
    int32_t configurationVersion() const { return model->globalsModel.modulationConfigurationVersion.value; }
};

TEST(ReverbModels, HostSeesTheSixThenEnabled)
{
    Instance i;
    ReverbEditorModel& m = *i.model;
    const std::vector<std::wstring> names{L"Size", L"Decay", L"Dampen", L"Width", L"Mix", L"Early", L"Enabled"};
    // The host numbers its parameters 0 to 6 without gaps, but "Enabled" sits at position 311 of
    // the full list. The 305 entries between are not shown to the host.
    const std::vector<int32_t> ids{0, 1, 2, 3, 4, 5, 311};
    ASSERT_EQ(m.getHostParameterCount(), 7);
    ASSERT_EQ(m.getParameterCount(), 6);
    EXPECT_EQ(m.getAnyParameterCount(), ReverbIndex::count);
    EXPECT_EQ(m.getGlobalParameterCount(), 406);
    for (int h = 0; h < 7; ++h) {
        SCOPED_TRACE(h);
        const auto p = m.getHostParameter(h);
        EXPECT_EQ(p->name.str(), names[static_cast<size_t>(h)]);
        EXPECT_EQ(p->hostIndex, h);
        EXPECT_EQ(p->index, ids[static_cast<size_t>(h)]) << "the host's identifier is the list position";
        EXPECT_EQ(m.getAnyParameter(ids[static_cast<size_t>(h)]), p);
        if (h < 6) {
            EXPECT_EQ(m.getParameter(h), p);
            EXPECT_TRUE(p->modulatable);
        }
    }
    EXPECT_EQ(m.getPluginId(), productId("wtrv"));
    EXPECT_EQ(m.getVersion(), 1032);

    auto* dsp = dynamic_cast<ReverbDspModel*>(i.instance.dspModel.get());
    ASSERT_NE(dsp, nullptr);
    ASSERT_EQ(dsp->parameters.size(), static_cast<size_t>(ReverbIndex::count));
    // The DSP side finds its values by list position, so this order must match the editor's, or a
    // knob would move the wrong value.
    const DspParameterState* states[] = {&dsp->size, &dsp->decay, &dsp->dampen, &dsp->width, &dsp->mix, &dsp->early};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(dsp->parameters[static_cast<size_t>(k)], states[k]) << k;
        EXPECT_TRUE(states[k]->ramped) << k;
    }
    EXPECT_EQ(dsp->parameters[ReverbIndex::enabled], &dsp->defaults.enabled);
    // The globals' first entries follow the six, the modulation slots end before "Enabled".
    EXPECT_EQ(m.getAnyParameter(6)->name.str(), L"Modulation configuration version");
    EXPECT_EQ(m.getAnyParameter(310)->name.str(), L"Amount");
}

TEST(ReverbModels, DefaultsTravelAndTexts)
{
    Instance i;
    ReverbEditorModel& m = *i.model;
    const struct
    {
        Parameter<float, false>* parameter;
        float normalised;
        // Together with the default's position this pins down the curve of the knob. Decay is the
        // one that is not linear: it reaches √15 = 3.873 at half travel, which with 3 at 0.43762
        // fits a logarithmic travel from 0.5 to 30.
        float middle; // the raw value at half travel
    } knobs[] = {
        {&m.size, 0.5f, 1.0f},     {&m.decay, 0.43762f, 3.872983f}, {&m.dampen, 0.24f, 50.0f},
        {&m.width, 0.5f, 1.0f},    {&m.mix, 1.0f, 0.5f},             {&m.early, 0.0f, 0.5f},
    };
    // Has to run before the next loop, which moves the knobs away from their defaults.
    for (const auto& k : knobs) {
        SCOPED_TRACE(k.parameter->name.str());
        EXPECT_NEAR(k.parameter->getNormalised(), k.normalised, 1e-4f);
    }
    for (const auto& k : knobs) {
        SCOPED_TRACE(k.parameter->name.str());
        k.parameter->setNormalised(0.5f, ParameterSource::user);
        EXPECT_NEAR(k.parameter->value, k.middle, 1e-4f);
    }
    m.dampen.setRawValue(24.0f, ParameterSource::user);
    // Number and unit are joined by a narrow no-break space, so a text with an ordinary space
    // would not match.
    EXPECT_EQ(m.dampen.getText(), std::wstring(L"24.0") + nnbsp + L"dB/s");
    m.size.setRawValue(0.5f, ParameterSource::user);
    // The raw value is a factor and the text a percentage: 0.5 reads as 50 and 2.0 as 200.
    EXPECT_EQ(m.size.getText(), std::wstring(L"50") + nnbsp + L"%");
    m.width.setRawValue(2.0f, ParameterSource::user);
    EXPECT_EQ(m.width.getText(), std::wstring(L"200") + nnbsp + L"%");
    m.decay.setRawValue(3.0f, ParameterSource::user);
    // Compared with the knob's own formatter, and the next line checks only that the unit is in
    // seconds.
    EXPECT_EQ(m.decay.getText(), m.decay.formatter->format(3.0f));
    EXPECT_NE(m.decay.getText().find(L's'), std::wstring::npos) << "seconds above one second";
}

TEST(ReverbModels, HelpTexts)
{
    Instance i;
    ReverbEditorModel& m = *i.model;
    EXPECT_EQ(m.size.helpText.str(),
              L"Adjust the size of the virtual room that reverb simulates. Ranges from closet to church.");
    EXPECT_EQ(m.early.helpText.str(), L"Adjusts the balance between early and late reflections. A higher value will "
                                      L"give a brighter and more responsive reverb.");
}

TEST(ReverbState, FreshBodiesAndARoundTrip)
{
    const struct
    {
        int32_t hostKind;
        int32_t mode;
        // For either host kind a preset is 8 bytes shorter than a host state: 1248 against 1240
        // and 44 against 36.
        size_t bytes;
    } fresh[] = {{1, SaveScope::hostState, 1248}, {1, SaveScope::preset, 1240},
                 {3, SaveScope::hostState, 44},   {3, SaveScope::preset, 36}};
    for (const auto& c : fresh)
        EXPECT_EQ(Instance(c.hostKind).write(c.mode).size(), c.bytes) << c.hostKind << " " << c.mode;
    for (int32_t mode : {SaveScope::hostState, SaveScope::preset}) {
        Instance a;
        a.moveControls();
        const std::string body = a.write(mode);
        // The flag, then Size as the first value.
        int32_t flag = 0;
        float size = 0;
        // Copied out byte by byte, since the string's data need not be aligned for an int or a
        // float.
        std::memcpy(&flag, body.data(), 4);
        std::memcpy(&size, body.data() + 4, 4);
        EXPECT_EQ(flag, 1);
        EXPECT_EQ(size, 1.7f);
        Instance b;
        // Read into a fresh instance, so a match can only come from the body.
        b.read(body, mode, 1032);
        EXPECT_EQ(b.controls(), a.controls()) << mode;
        // Writing the state again must give the same bytes, which also covers the entries that
        // controls() does not list.
        EXPECT_EQ(b.write(mode), body) << mode;
    }
}

// What bodies of older versions lack returns to its default; a preset never holds the host's
// switches, so it leaves "Minimized" and the workaround switch alone.
TEST(ReverbState, OlderVersionsResetWhatTheyLack)
{
    const struct
    {
        int32_t mode;
        int32_t version;
        // The number of bytes kept. A full host state has 1248, so 1244 drops the last entry of
        // four bytes and 1236 drops twelve bytes. A full preset has 1240, so 1236 drops four.
        size_t bytes; // of a fresh body of this instance
        bool minimized, workaround, locked;
    } cases[] = {
        {SaveScope::hostState, 1005, 1236, false, false, false},
        {SaveScope::hostState, 1024, 1244, true, true, false},
        {SaveScope::hostState, 1031, 1244, true, true, false},
        {SaveScope::hostState, 1031, 1248, true, true, true}, // the optional trailing entry
        {SaveScope::preset, 1005, 1236, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.version << " " << c.bytes);
        Instance a;
        a.moveControls();
        a.setHostSwitches();
        // The entries a version lacks are the last ones of the body.
        const std::string body = a.write(c.mode).substr(0, c.bytes);
        Instance b;
        // The switches are on before reading, so a false afterwards proves a reset and a true in a
        // preset case proves they were left alone.
        b.setHostSwitches();
        b.read(body, c.mode, c.version);
        EXPECT_EQ(b.controls(), a.controls());
        const DefaultsEditorModel& d = b.model->defaultsModel;
        EXPECT_EQ(d.minimized.value, c.minimized);
        EXPECT_EQ(d.lowPrecisionWorkaround.value, c.workaround);
        EXPECT_EQ(d.locked.value, c.locked);
    }
}

TEST(ReverbState, AFormat3BodyStartsWithSize)
{
    Instance a;
    a.moveControls();
    const std::string full = a.write(SaveScope::hostState);
    Instance b;
    // Drops the first four bytes, the flag that a current body starts with, so that Size comes
    // first.
    std::istringstream in(full.substr(4));
    StateStream s(3, 1032, in, SaveScope::hostState);
    b.model->readState(s, 0);
    EXPECT_EQ(b.controls(), a.controls());
}

TEST(ReverbState, EachReadOutsideTheModularHostRaisesTheConfigurationVersion)
{
    for (int32_t hostKind : {1, 3}) {
        Instance b(hostKind);
        // The body comes from an instance of the same host kind, because the two kinds write
        // different layouts.
        const std::string body = Instance(hostKind).write(SaveScope::hostState);
        for (int round = 1; round <= 2; ++round) {
            const int32_t before = b.configurationVersion();
            b.read(body, SaveScope::hostState, 1032);
            // Measured against the value just before the read, so reading the same body a second
            // time has to raise it once more.
            EXPECT_EQ(b.configurationVersion(), before + (hostKind == 3 ? 0 : 1)) << hostKind << " " << round;
        }
    }
}

TEST(ReverbProduct, RegistryBuildsCompleteInstancesSharingOneModel)
{
    const PluginDescriptor d = ModuleRegistry::describe(productId("wtrv"), HostContext{});
    EXPECT_EQ(std::wstring(d.name), L"Reverb");
    EXPECT_EQ(std::wstring(d.displayName), L"wUj Reverb");
    EXPECT_EQ(d.product.getNames(), (std::vector<std::wstring>{L"Reverb"}));
    EXPECT_EQ(d.aaxCategory, 0x8);
    EXPECT_EQ(d.stateVersion, 1032);
    // The count is the number of processors to build. With 0 there are none, but models,
    // controller and editor must still be there.
    for (int count : {0, 1, 2}) {
        PluginInstance instance = ModuleRegistry::create(productId("wtrv"), HostContext{1, count, 0});
        auto dspModel = std::dynamic_pointer_cast<ReverbDspModel>(instance.dspModel);
        auto editorModel = std::dynamic_pointer_cast<ReverbEditorModel>(instance.editorModel);
        ASSERT_TRUE(editorModel);
        ASSERT_TRUE(dspModel);
        ASSERT_TRUE(instance.controller);
        EXPECT_TRUE(instance.editor);
        EXPECT_EQ(dspModel->midiBindings, editorModel->midiBindings);
        ASSERT_EQ(instance.dsps.size(), static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            auto* dsp = dynamic_cast<ReverbDsp*>(instance.dsps[static_cast<size_t>(k)].get());
            ASSERT_TRUE(dsp);
            EXPECT_EQ(dsp->index, k);
            // All processors of an instance point to the one DSP model, so a parameter change
            // reaches each of them.
            EXPECT_EQ(dsp->productModel, dspModel.get());
            // The address must be a multiple of 16, which a plain allocation does not promise on
            // all platforms.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(dsp) % 16, 0u);
        }
    }
}

} // namespace
} // namespace corvid::reverb
