// The dual delay's models and instance: lists and identities, texts, the saved bodies in and
// outside the modular host, and the instance the registry builds.
#include "engine/control/Controller.h"
#include "engine/core/model/StateStream.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"
#include "products/ProductTestRig.h"
#include "products/dualdelay/DualDelayDsp.h"
#include "products/dualdelay/DualDelayModels.h"
#include "products/dualdelay/DualDelayProduct.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace corvid::dualdelay {
namespace {

// Drives the dual delay's editor model through its parameter lists, texts and saved bodies, and
// checks what the registry builds around it. The rig wraps one instance for a given host kind,
// where 3 is the modular host. State tests share a pattern: move the controls of one instance,
// write a body, read it into a fresh one and compare the two control lists. The globals are moved
// and checked separately, because whether a body carries them depends on the host kind that wrote
// it, and what happens when they are absent depends on the one that reads it.
struct Instance : test::ProductRig<DualDelayEditorModel>
{
    explicit Instance(int32_t hostKind = 1) : ProductRig(createPluginInstance, hostKind, 1) {}

    // The eight values all differ from one another, so two controls swapped between writing and
    // reading would show up in the comparison.
    void moveControls()
    {
        model->time.setRawValue(0.75f, ParameterSource::user);
        model->ratio.setRawValue(1.5f, ParameterSource::user);
        model->decay.setRawValue(12.0f, ParameterSource::user);
        model->crosstalk.setRawValue(0.2f, ParameterSource::user);
        model->spread.setRawValue(0.9f, ParameterSource::user);
        model->tone.setRawValue(-0.35f, ParameterSource::user);
        model->mix.setRawValue(0.8f, ParameterSource::user);
        model->defaultsModel.enabled.setRawValue(0, ParameterSource::user);
    }
    // Same order as moveControls, with the integer switch widened to float so that one vector
    // comparison covers all eight. The comparison is exact, so a saved value has to come back
    // without rounding.
    std::vector<float> controls() const
    {
        const DualDelayEditorModel& m = *model;
        return {m.time.value,   m.ratio.value, m.decay.value, m.crosstalk.value, m.spread.value,
                m.tone.value,   m.mix.value,   static_cast<float>(m.defaultsModel.enabled.value)};
    }
    // Globals away from their defaults: the active modulations and slot 3's amount.
    void moveGlobals()
    {
        model->globalsModel.activeModulations.setRawValue(2, ParameterSource::user);
        model->globalsModel.slots[3].amount.setRawValue(0.5f, ParameterSource::user);
    }
    // Holds only while both globals keep their moved values. A false result means at least one has
    // changed, not that both are back at their defaults.
    bool globalsMoved() const
    {
        return model->globalsModel.activeModulations.value == 2 && model->globalsModel.slots[3].amount.value == 0.5f;
    }
    int32_t configurationVersion() const { return model->globalsModel.modulationConfigurationVersion.value; }
};

// Positions in the full list add up as 7 own parameters, then 406 globals at 7 to 412, then
// Enabled at 413 and four more up to 417, which makes 418. The host sees just the first seven and
// Enabled, so its list has 8 entries while getParameterCount stays at 7. Adding or moving a
// parameter shifts these positions and the identifiers with them.
TEST(DualDelayModels, HostSeesTheSevenThenEnabled)
{
    Instance i;
    DualDelayEditorModel& m = *i.model;
    const std::vector<std::wstring> names{L"Time",   L"Ratio", L"Decay", L"Crosstalk",
                                          L"Spread", L"Tone",  L"Mix",   L"Enabled"};
    const std::vector<int32_t> ids{0, 1, 2, 3, 4, 5, 6, 413};
    ASSERT_EQ(m.getHostParameterCount(), 8);
    ASSERT_EQ(m.getParameterCount(), 7);
    EXPECT_EQ(m.getAnyParameterCount(), 418);
    EXPECT_EQ(m.getGlobalParameterCount(), 406);
    for (int h = 0; h < 8; ++h) {
        SCOPED_TRACE(h);
        const auto p = m.getHostParameter(h);
        EXPECT_EQ(p->name.str(), names[static_cast<size_t>(h)]);
        // The two numberings part at the last entry: Enabled has hostIndex 7 but index 413. For
        // the first seven they coincide.
        EXPECT_EQ(p->hostIndex, h);
        EXPECT_EQ(p->index, ids[static_cast<size_t>(h)]) << "the host's identifier is the list position";
        EXPECT_EQ(m.getAnyParameter(ids[static_cast<size_t>(h)]), p);
        if (h < 7) {
            EXPECT_EQ(m.getParameter(h), p);
            EXPECT_TRUE(p->modulatable);
        }
    }
    EXPECT_EQ(m.getPluginId(), productId("wtdd"));
    EXPECT_EQ(m.getVersion(), 1000);
    // The globals follow the seven, then every modulation slot whole.
    const struct
    {
        int32_t at;
        const wchar_t* name;
    } places[] = {{7, L"Modulation configuration version"}, {8, L"Active modulations"},
                  {12, L"Modulation Source Maxed Out"},     {13, L"Source"},
                  {16, L"Multiplier"},                      {412, L"Multiplier"},
                  {414, L"Minimized"},                      {415, L"Use Low Precision Logic Workaround"},
                  {416, L"Locked"},                         {417, L"Locked"}};
    for (const auto& p : places)
        EXPECT_EQ(m.getAnyParameter(p.at)->name.str(), p.name) << p.at;

    auto* dsp = dynamic_cast<DualDelayDspModel*>(i.instance.dspModel.get());
    ASSERT_NE(dsp, nullptr);
    // The processor's list has to match the editor's 418 entries position for position, since an
    // index is the only link between a parameter and its state. Fatal here because the checks
    // below index into it.
    ASSERT_EQ(dsp->parameters.size(), 418u);
    const DspParameterState* states[] = {&dsp->time,   &dsp->ratio, &dsp->decay, &dsp->crosstalk,
                                         &dsp->spread, &dsp->tone,  &dsp->mix};
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(dsp->parameters[static_cast<size_t>(k)], states[k]) << k;
        EXPECT_TRUE(states[k]->ramped) << k;
        EXPECT_TRUE(states[k]->modulated) << k;
    }
    EXPECT_EQ(dsp->parameters[DualDelayIndex::enabled], &dsp->defaults.enabled);
    // The raw word holds the float's bits, so it is converted before comparing. Nothing in this
    // test has set the ratio, so this is the value the instance was built with.
    EXPECT_EQ(fromRawData<float>(dsp->ratio.raw), 0.618034f);
}

TEST(DualDelayModels, TravelAndTexts)
{
    Instance i;
    DualDelayEditorModel& m = *i.model;
    const struct
    {
        Parameter<float, false>* parameter;
        // Time, ratio and decay do not sit at an arithmetic middle. Time's 0.16 is the geometric
        // mean of 0.01 and 2.56, the square root of 0.0256, as a logarithmic travel between those
        // two gives. Crosstalk, spread and mix land at 0.5, and tone, which runs to either side of
        // zero, at 0.
        float middle; // the raw value at half travel
    } knobs[] = {{&m.time, 0.16f},     {&m.ratio, 0.6324555f}, {&m.decay, 3.8729833f}, {&m.crosstalk, 0.5f},
                 {&m.spread, 0.5f},    {&m.tone, 0.0f},         {&m.mix, 0.5f}};
    for (const auto& k : knobs) {
        SCOPED_TRACE(k.parameter->name.str());
        k.parameter->setNormalised(0.5f, ParameterSource::user);
        EXPECT_NEAR(k.parameter->value, k.middle, 1e-5f);
    }
    m.ratio.setRawValue(0.618034f, ParameterSource::user);
    EXPECT_EQ(m.ratio.getText(), L"0.618");
    m.time.setRawValue(0.2f, ParameterSource::user);
    // The raw value is in seconds and the text in milliseconds: 0.2 reads as 200. A narrow
    // no-break space, U+202F, separates number and unit, so an ordinary space would fail the
    // comparison.
    EXPECT_EQ(m.time.getText(), L"200\u202Fms");
    m.decay.setRawValue(3.0f, ParameterSource::user);
    EXPECT_EQ(m.decay.getText(), m.decay.formatter->format(3.0f));
    EXPECT_EQ(m.decay.formatter->format(3.0f), m.time.formatter->format(3.0f)) << "the same formatter";
    m.tone.setRawValue(-0.25f, ParameterSource::user);
    // The sign is the true minus U+2212, not a hyphen, and the fraction is shown as a percentage.
    EXPECT_EQ(m.tone.getText(), L"\u221225\u202F%");
    // Only Mix explains itself.
    for (Parameter<float, false>* p : {&m.time, &m.ratio, &m.decay, &m.crosstalk, &m.spread, &m.tone})
        EXPECT_EQ(p->helpText.str(), L"") << p->name.str();
    EXPECT_EQ(m.mix.helpText.str(),
              L"The dry/wet mix of this effect. A lower value will let some of the unmodified signal through.");
}

TEST(DualDelayState, FreshBodiesAndARoundTrip)
{
    const struct
    {
        int32_t hostKind;
        int32_t mode;
        // In either host kind a host state is 8 bytes longer than a preset. Between the host kinds
        // the difference is 1204 bytes in both modes, 1252 − 48 and 1244 − 40, which is the share
        // of the globals. A new saved field changes these sizes.
        size_t bytes;
    } fresh[] = {{1, SaveScope::hostState, 1252}, {1, SaveScope::preset, 1244},
                 {3, SaveScope::hostState, 48},   {3, SaveScope::preset, 40}};
    for (const auto& c : fresh)
        EXPECT_EQ(Instance(c.hostKind).write(c.mode).size(), c.bytes) << c.hostKind << " " << c.mode;
    for (int32_t hostKind : {1, 3})
        for (int32_t mode : {SaveScope::hostState, SaveScope::preset}) {
            SCOPED_TRACE(testing::Message() << hostKind << " " << mode);
            Instance a(hostKind);
            a.moveControls();
            const std::string body = a.write(mode);
            int32_t flag = -1;
            float time = 0;
            // The body opens with a four-byte flag telling whether globals follow, and the time
            // control comes straight after it. Copying the bytes out avoids reading an int or a
            // float through a char pointer.
            std::memcpy(&flag, body.data(), 4);
            std::memcpy(&time, body.data() + 4, 4);
            EXPECT_EQ(flag, hostKind == 3 ? 0 : 1);
            EXPECT_EQ(time, 0.75f);
            Instance b(hostKind);
            b.read(body, mode, 1000);
            EXPECT_EQ(b.controls(), a.controls());
            // Writing the copy again must give identical bytes, which also covers the saved fields
            // that controls does not return.
            EXPECT_EQ(b.write(mode), body);
        }
}

TEST(DualDelayState, AFormat3StreamHasNoFlagWord)
{
    Instance a;
    a.moveControls();
    const std::string full = a.write(SaveScope::hostState);
    Instance b;
    // Dropping the first four bytes removes the flag word and leaves the rest of a body that does
    // contain globals. If the reader still looked for a flag in format 3, it would take the time
    // value for it and every later field would be read four bytes off.
    std::istringstream in(full.substr(4));
    StateStream s(3, 1000, in, SaveScope::hostState);
    b.model->readState(s, 0);
    EXPECT_EQ(b.controls(), a.controls());
}

// A body written inside the modular host carries no globals: read elsewhere they return to
// their defaults; read inside it they stay as they were, and the configuration version too.
TEST(DualDelayState, AFlagZeroBodyAndTheGlobals)
{
    Instance hosted(3);
    hosted.moveControls();
    const std::string body = hosted.write(SaveScope::hostState);
    for (int32_t hostKind : {1, 3}) {
        SCOPED_TRACE(hostKind);
        Instance b(hostKind);
        b.moveGlobals();
        // Taken after moveGlobals, so a difference at the end can only come from the read.
        const int32_t before = b.configurationVersion();
        b.read(body, SaveScope::hostState, 1000);
        EXPECT_EQ(b.controls(), hosted.controls());
        EXPECT_EQ(b.globalsMoved(), hostKind == 3);
        if (hostKind == 1) {
            // Checked by value, because globalsMoved would also be false if only the slot's amount
            // had returned to its default.
            EXPECT_EQ(b.model->globalsModel.activeModulations.value, 0);
        } else {
            EXPECT_EQ(b.configurationVersion(), before);
        }
    }
}

TEST(DualDelayState, APresetLeavesTheWindowSwitchesAlone)
{
    Instance a;
    a.moveControls();
    const std::string preset = a.write(SaveScope::preset);
    Instance b;
    b.setHostSwitches();
    b.read(preset, SaveScope::preset, 1000);
    EXPECT_EQ(b.controls(), a.controls());
    EXPECT_TRUE(b.model->defaultsModel.minimized.value);
    EXPECT_TRUE(b.model->defaultsModel.lowPrecisionWorkaround.value);
    // A host state does carry them.
    b.read(Instance().write(SaveScope::hostState), SaveScope::hostState, 1000);
    // The body came from a fresh instance with the window not minimized, so this read switches it
    // off. That shows the preset read above left the switch alone, and not that reading never
    // touches it.
    EXPECT_FALSE(b.model->defaultsModel.minimized.value);
}

TEST(DualDelayProduct, RegistryBuildsCompleteInstancesSharingOneModel)
{
    const PluginDescriptor d = ModuleRegistry::describe(productId("wtdd"), HostContext{});
    EXPECT_EQ(std::wstring(d.name), L"Dual Delay");
    EXPECT_EQ(std::wstring(d.displayName), L"wUj Dual Delay");
    EXPECT_EQ(d.product.getNames(), (std::vector<std::wstring>{L"Dual Delay"}));
    EXPECT_EQ(d.aaxCategory, 0x10);
    EXPECT_EQ(d.stateVersion, 1000);
    // With no processors requested, the models, controller and editor are still complete and only
    // dsps is empty.
    for (int count : {0, 1, 2}) {
        PluginInstance instance = ModuleRegistry::create(productId("wtdd"), HostContext{1, count, 0});
        auto dspModel = std::dynamic_pointer_cast<DualDelayDspModel>(instance.dspModel);
        auto editorModel = std::dynamic_pointer_cast<DualDelayEditorModel>(instance.editorModel);
        ASSERT_TRUE(editorModel);
        ASSERT_TRUE(dspModel);
        ASSERT_TRUE(instance.controller);
        EXPECT_TRUE(instance.editor);
        EXPECT_EQ(dspModel->midiBindings, editorModel->midiBindings);
        ASSERT_EQ(instance.dsps.size(), static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            auto* dsp = dynamic_cast<DualDelayDsp*>(instance.dsps[static_cast<size_t>(k)].get());
            ASSERT_TRUE(dsp);
            EXPECT_EQ(dsp->index, k);
            // Each processor points at the one model the instance owns, so with two of them a
            // parameter change reaches both.
            EXPECT_EQ(dsp->productModel, dspModel.get());
            EXPECT_EQ(reinterpret_cast<uintptr_t>(dsp) % 16, 0u);
        }
    }
}

} // namespace
} // namespace corvid::dualdelay
