// The flanger's models and instance: lists and identities, the two curved knobs and the
// texts, the saved bodies of this and older versions, the published values that no state
// touches, and the instance the registry builds.
#include "engine/control/Controller.h"
#include "engine/core/model/StateStream.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"
#include "products/ProductTestRig.h"
#include "products/flanger/FlangerDsp.h"
#include "products/flanger/FlangerModels.h"
#include "products/flanger/FlangerProduct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace corvid::flanger {
namespace {

// Test rig around one complete flanger instance, with its editor model at `model`. The tests move
// the controls, read them back as one list, and pass state bodies from one instance to another
// through the rig's `write` and `read`.
struct Instance : test::ProductRig<FlangerEditorModel>
{
    explicit Instance(int32_t hostKind = 1) : ProductRig(createPluginInstance, hostKind, 1) {}

    // Each of the ten values differs from its fresh one (Rate 2.5 against 1, Enabled 0 against 1),
    // so a control that a load skips or resets shows up when the lists are compared. Keep it so
    // when a default changes.
    void moveControls()
    {
        model->delay.setRawValue(0.004f, ParameterSource::user);
        model->depth.setRawValue(0.002f, ParameterSource::user);
        model->rate.setRawValue(2.5f, ParameterSource::user);
        model->offset.setRawValue(-0.25f, ParameterSource::user);
        model->motion.setRawValue(3.0f, ParameterSource::user);
        model->feedback.setRawValue(-0.5f, ParameterSource::user);
        model->spread.setRawValue(0.75f, ParameterSource::user);
        model->mix.setRawValue(0.4f, ParameterSource::user);
        model->scroll.setRawValue(1, ParameterSource::user);
        model->defaultsModel.enabled.setRawValue(0, ParameterSource::user);
    }
    // The ten host parameters in host order, so one vector comparison covers them all. The two
    // switches are cast to float, which is exact for 0 and 1. The published values are left out
    // because they are not part of a saved body.
    std::vector<float> controls() const
    {
        const FlangerEditorModel& m = *model;
        return {m.delay.value,  m.depth.value,    m.rate.value,   m.offset.value,
                m.motion.value, m.feedback.value, m.spread.value, m.mix.value,
                static_cast<float>(m.scroll.value), static_cast<float>(m.defaultsModel.enabled.value)};
    }
    // The two published values, as the synchroniser sets them.
    void publish(float delay, float phase)
    {
        model->currentDelay.setRawValue(delay, ParameterSource::host);
        model->currentPhase.setRawValue(phase, ParameterSource::host);
    }
};

TEST(FlangerModels, HostSeesTheNineThenEnabled)
{
    Instance i;
    FlangerEditorModel& m = *i.model;
    const std::vector<std::wstring> names{L"Delay",    L"Depth",  L"Rate", L"Offset", L"Motion",
                                          L"Feedback", L"Spread", L"Mix",  L"Scroll", L"Enabled"};
    // Asserted rather than expected, because the loop below asks for positions 0 to 9. The 11 on
    // the next line are the nine controls and the two published values; Enabled belongs to the
    // tail instead.
    ASSERT_EQ(m.getHostParameterCount(), 10);
    ASSERT_EQ(m.getParameterCount(), 11);
    EXPECT_EQ(m.getAnyParameterCount(), FlangerIndex::count);
    EXPECT_EQ(m.getGlobalParameterCount(), 406);
    EXPECT_EQ(m.getOutputCount(), 0);
    for (int h = 0; h < 10; ++h) {
        SCOPED_TRACE(h);
        const auto p = m.getHostParameter(h);
        EXPECT_EQ(p->name.str(), names[static_cast<size_t>(h)]);
        EXPECT_EQ(p->hostIndex, h);
        EXPECT_EQ(p->globalIndex, -1);
        // Enabled is excluded: its host position is 9, but its index is `FlangerIndex::enabled`.
        // In the processor's list, checked further down, index 9 is `currentDelay`.
        if (h < 9) {
            EXPECT_EQ(p->index, h) << "the host's identifier is the list position";
            EXPECT_EQ(m.getParameter(h), p);
            EXPECT_EQ(p->modulatable, h < 8) << "Scroll empties the lines: no modulation";
        }
    }
    // The bypass sits after the globals and the slots.
    EXPECT_EQ(m.getHostParameter(9)->index, FlangerIndex::enabled);
    // Compares pointers, so both lookups must lead to the same object and not merely to equal
    // ones.
    EXPECT_EQ(m.getAnyParameter(FlangerIndex::enabled), m.getHostParameter(9));
    // The tail in the order the bodies were written in.
    const std::vector<std::wstring> tail{L"Enabled", L"Minimized", L"Modulation Source Maxed Out",
                                         L"Use Low Precision Logic Workaround", L"Locked", L"Locked"};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(m.getAnyParameter(FlangerIndex::enabled + k)->name.str(), tail[static_cast<size_t>(k)]) << k;
    // Entries 4 and 5 of the tail are both called "Locked", so a name cannot tell them apart. The
    // address pins the last one to `defaultsModel.locked`, the field that OlderBodiesLoad checks.
    EXPECT_EQ(m.getAnyParameter(FlangerIndex::enabled + 5).get(), &m.defaultsModel.locked);
    // The host neither lists nor modulates the published values, although they have ordinary
    // parameter indices.
    for (Parameter<float, false>* output : {&m.currentDelay, &m.currentPhase}) {
        EXPECT_EQ(output->hostIndex, -1);
        EXPECT_FALSE(output->modulatable);
    }
    EXPECT_EQ(m.getPluginId(), productId("wtfl"));
    EXPECT_EQ(m.getVersion(), 1002);

    // The instance holds its processor model by a base type; the cast gives null for any other
    // product's model, and the assert stops the test before it is dereferenced.
    auto* dsp = dynamic_cast<FlangerDspModel*>(i.instance.dspModel.get());
    ASSERT_NE(dsp, nullptr);
    ASSERT_EQ(dsp->parameters.size(), static_cast<size_t>(FlangerIndex::count));
    // The members in index order: eight knobs, Scroll at 8, the published pair at 9 and 10.
    // Comparing addresses catches two swapped entries, which would send one control's value to
    // another's state.
    const DspParameterState* states[] = {&dsp->delay,    &dsp->depth,  &dsp->rate, &dsp->offset,
                                         &dsp->motion,   &dsp->feedback, &dsp->spread, &dsp->mix,
                                         &dsp->scroll,   &dsp->currentDelay, &dsp->currentPhase};
    for (int k = 0; k < 11; ++k)
        EXPECT_EQ(dsp->parameters[static_cast<size_t>(k)], states[k]) << k;
    EXPECT_EQ(dsp->parameters[static_cast<size_t>(FlangerIndex::enabled)], &dsp->defaults.enabled);
}

// Both ways through each curve: toNormalised where `normalised` is checked from `raw`, and
// fromNormalised the other way, both within the range's clamping.
TEST(FlangerModels, CurvedKnobs)
{
    // The expected numbers follow raw = ±10·u^2.5, where u is the distance from the middle,
    // |2·normalised − 1|. For 0.75, u is 0.5 and raw is 10·0.17678 = 1.7678; for 1 Hz, u is
    // 0.1^0.4 = 0.3981 and normalised is 0.69905.
    const ScrollMapper<float> scroll(-10.0f, 10.0f);
    // Here the distance from the middle is the square of raw/0.98: 0.49 gives 0.5² = 0.25, hence
    // 0.5 + 0.125 = 0.625. Back from 0.75, the distance 0.5 gives 0.98·√0.5 = 0.69296.
    const FeedbackMapper<float> feedback(-0.98f, 0.98f);
    const ExponentialMapper<float> depth(0.0f, 0.01f, 0.0001f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        const char* what;
        const RawParameterMapper* mapper;
        float raw;
        float normalised;
        // Rows beyond the range or with NaN are checked in this direction alone, since clamping
        // loses the input: 25 Hz becomes 1.0, and 1.0 leads back to 10 Hz. NaN has to land on 0,
        // the lower end, instead of passing through.
        bool toNormalised;
        bool fromNormalised;
    } cases[] = {
        {"scroll 0 Hz", &scroll, 0.0f, 0.5f, true, true},
        {"scroll 1 Hz", &scroll, 1.0f, 0.69905f, true, true},
        {"scroll -1 Hz", &scroll, -1.0f, 0.30095f, true, true},
        {"scroll 10 Hz", &scroll, 10.0f, 1.0f, true, true},
        {"scroll -10 Hz", &scroll, -10.0f, 0.0f, true, true},
        {"scroll beyond", &scroll, 25.0f, 1.0f, true, false},
        {"scroll below", &scroll, -25.0f, 0.0f, true, false},
        {"scroll 0.75", &scroll, 1.7678f, 0.75f, false, true},
        {"scroll 0.25", &scroll, -1.7678f, 0.25f, false, true},
        {"scroll NaN", &scroll, nan, 0.0f, true, false},
        {"feedback 0", &feedback, 0.0f, 0.5f, true, true},
        {"feedback 0.49", &feedback, 0.49f, 0.625f, true, true},
        {"feedback -0.49", &feedback, -0.49f, 0.375f, true, true},
        {"feedback 0.98", &feedback, 0.98f, 1.0f, true, true},
        {"feedback beyond", &feedback, 2.0f, 1.0f, true, false},
        {"feedback 0.75", &feedback, 0.69296f, 0.75f, false, true},
        {"feedback lowest", &feedback, -0.98f, 0.0f, false, true},
        {"feedback NaN", &feedback, nan, 0.0f, true, false},
        {"depth 0", &depth, 0.0f, 0.0f, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.toNormalised)
            EXPECT_NEAR(c.mapper->rawToNormalised(toRawData(c.raw)), c.normalised, 1e-5f);
        if (c.fromNormalised) {
            ParameterRawData raw = 0;
            c.mapper->normalisedToRaw(c.normalised, &raw);
            EXPECT_NEAR(fromRawData<float>(raw), c.raw, 1e-4f);
        }
    }
    // Beyond the ends the clamped forms stop; the unclamped ones follow the curve.
    ParameterRawData raw = 0;
    scroll.normalisedToRaw(1.2f, &raw);
    EXPECT_EQ(fromRawData<float>(raw), 10.0f);
    // Position 1.2 is a distance of 1.4 from the middle, so the continued curve gives about
    // 10·1.4^2.5 = 23.2, where the clamped form above stops at exactly 10.
    scroll.normalisedToRawUnclamped(1.2f, &raw);
    EXPECT_GT(fromRawData<float>(raw), 10.0f);
    EXPECT_GT(feedback.rawToNormalisedUnclamped(toRawData(1.5f)), 1.0f);
    EXPECT_EQ(scroll.getStepCount(), 0);
    // The limit is a float widened to double, which is not the double −0.98, so the expected value
    // has to take the same route.
    EXPECT_EQ(feedback.getMin(), double(-0.98f));
}

TEST(FlangerModels, FreshValuesAndTexts)
{
    Instance i;
    FlangerEditorModel& m = *i.model;
    // In the order of `controls()`: Delay 0.001, Rate 1, Mix 1 and Enabled 1, the rest 0. The
    // comparison is exact, so these have to be the same float literals as the defaults.
    const std::vector<float> fresh{0.001f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f};
    EXPECT_EQ(i.controls(), fresh);
    EXPECT_EQ(m.scroll.getText(), L"off");
    m.scroll.setFromText(L"on");
    EXPECT_EQ(m.scroll.value, 1);
    EXPECT_EQ(m.scroll.getText(), L"on");
    const struct
    {
        Parameter<float, false>* parameter;
        float raw;
        // Part of the text to look for, so a unit around the number does no harm. Offset counts in
        // turns and shows degrees (0.5 is 180), Feedback shows percent (0.98 is 98), and negative
        // numbers carry the minus sign U+2212 instead of a hyphen.
        std::wstring text;
    } cases[] = {
        {&m.offset, 0.5f, L"180"}, {&m.offset, -1.0f, L"\u2212360\u00b0"}, {&m.feedback, 0.98f, L"98"},
        {&m.feedback, -0.98f, L"\u221298"}, {&m.motion, -2.0f, L"\u22122.00"},
    };
    for (const auto& c : cases) {
        c.parameter->setRawValue(c.raw, ParameterSource::user);
        const std::wstring text = c.parameter->getText();
        EXPECT_NE(text.find(c.text), std::wstring::npos) << c.parameter->name.str() << ": " << text;
    }
    // Offset still holds −1 from its last row in the table.
    EXPECT_NE(m.offset.getText().find(L"\u00b0"), std::wstring::npos) << "degrees";
}

TEST(FlangerState, FreshBodiesAndARoundTrip)
{
    // The sizes are fixed numbers so that a field added to or dropped from a body fails here. A
    // preset is 8 bytes shorter than a host state.
    EXPECT_EQ(Instance().write(SaveScope::hostState).size(), 1260u);
    EXPECT_EQ(Instance().write(SaveScope::preset).size(), 1252u);
    for (int32_t mode : {SaveScope::hostState, SaveScope::preset}) {
        Instance a;
        a.moveControls();
        const std::string body = a.write(mode);
        Instance b;
        b.read(body, mode, 1002);
        EXPECT_EQ(b.controls(), a.controls()) << mode;
        // Writing again compares every byte, which also covers the parts of the body that
        // `controls()` does not list.
        EXPECT_EQ(b.write(mode), body) << mode;
    }
}

// Bodies of 1000 lack the workaround switch and the second "Locked", bodies of 1001 exist
// with and without the second "Locked", a body of format 3 has no flag.
TEST(FlangerState, OlderBodiesLoad)
{
    Instance a;
    a.moveControls();
    // The switches are saved as set, so a true read back below can come from the body, while a
    // false shows a reset.
    a.setHostSwitches();
    const std::string full = a.write(SaveScope::hostState);
    // The table's offsets and lengths count from this size, so a different one would make its
    // slices meaningless.
    ASSERT_EQ(full.size(), 1260u);
    const struct
    {
        int32_t format;
        int32_t version;
        // Older bodies are cut from the current one. The last two fields take 4 bytes each: 1256
        // bytes end before the second "Locked", 1252 before the workaround switch as well. Format
        // 3 starts at byte 4, past the flag, and runs to the end, 4 + 1256 = 1260.
        size_t from;
        size_t bytes;
        bool workaround;
        bool locked;
    } cases[] = {
        {StateStream::currentFormatVersion, 1000, 0, 1252, false, false},
        {StateStream::currentFormatVersion, 1001, 0, 1260, true, true},
        {StateStream::currentFormatVersion, 1001, 0, 1256, true, false},
        {3, 1002, 4, 1256, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << ", " << c.version << ", " << c.bytes);
        Instance b;
        // Away from the defaults, so a reset shows.
        b.setHostSwitches();
        std::istringstream in(full.substr(c.from, c.bytes));
        // Format and version are handed to the stream here, so the same bytes can be read as any
        // of the versions in the table.
        StateStream s(c.format, c.version, in, SaveScope::hostState);
        b.model->readState(s, 0);
        EXPECT_EQ(b.controls(), a.controls());
        EXPECT_TRUE(b.model->defaultsModel.minimized.value);
        EXPECT_EQ(b.model->defaultsModel.lowPrecisionWorkaround.value != 0, c.workaround);
        EXPECT_EQ(b.model->defaultsModel.locked.value != 0, c.locked);
    }
}

TEST(FlangerState, PresetsLeaveTheHostSwitchesAndNoStateTouchesThePublishedValues)
{
    Instance a;
    a.moveControls();
    a.publish(0.007f, 0.25f);
    for (int32_t mode : {SaveScope::hostState, SaveScope::preset}) {
        SCOPED_TRACE(mode);
        const std::string body = a.write(mode);
        Instance b;
        b.model->defaultsModel.minimized.setNormalised(1.0f, ParameterSource::user);
        b.model->defaultsModel.lowPrecisionWorkaround.setNormalised(1.0f, ParameterSource::user);
        // Different from what `a` published, so a value carried over by the body could not pass
        // for one left alone.
        b.publish(0.003f, 0.5f);
        b.read(body, mode, 1002);
        EXPECT_EQ(b.controls(), a.controls());
        EXPECT_EQ(b.model->currentDelay.value, 0.003f);
        EXPECT_EQ(b.model->currentPhase.value, 0.5f);
        // A host state may set these switches from `a`, so they are expected to survive a preset
        // alone.
        if (mode == SaveScope::preset) {
            EXPECT_TRUE(b.model->defaultsModel.minimized.value);
            EXPECT_TRUE(b.model->defaultsModel.lowPrecisionWorkaround.value);
        }
        // A body written with other published values is the same body.
        b.publish(0.009f, 0.75f);
        // For a preset this also shows that the two switches are not in the body: they are on in
        // `b` and were never turned on in `a`.
        EXPECT_EQ(b.write(mode), body);
    }
}

TEST(FlangerProduct, RegistryBuildsCompleteInstancesSharingOneModel)
{
    const PluginDescriptor d = ModuleRegistry::describe(productId("wtfl"), HostContext{});
    EXPECT_EQ(std::wstring(d.name), L"Flanger");
    EXPECT_EQ(std::wstring(d.displayName), L"wUj Flanger");
    EXPECT_EQ(d.product.getNames(), (std::vector<std::wstring>{L"Flanger"}));
    EXPECT_EQ(d.aaxCategory, 0x20);
    // With a count of 0 the models, the controller and the editor still have to be there, just
    // without processors.
    for (int count : {0, 2}) {
        PluginInstance instance = ModuleRegistry::create(productId("wtfl"), HostContext{1, count, 0});
        auto dspModel = std::dynamic_pointer_cast<FlangerDspModel>(instance.dspModel);
        ASSERT_TRUE(std::dynamic_pointer_cast<FlangerEditorModel>(instance.editorModel));
        ASSERT_TRUE(dspModel);
        ASSERT_TRUE(instance.controller);
        EXPECT_TRUE(instance.editor);
        ASSERT_EQ(instance.dsps.size(), static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            auto* dsp = dynamic_cast<FlangerDsp*>(instance.dsps[static_cast<size_t>(k)].get());
            ASSERT_TRUE(dsp);
            EXPECT_EQ(dsp->index, k);
            // Each processor points at the one model the instance holds, so a parameter change
            // reaches all of them; a copy per processor would fail here.
            EXPECT_EQ(dsp->productModel, dspModel.get());
            EXPECT_EQ(dsp->getLatency(), 16);
        }
    }
}

} // namespace
} // namespace corvid::flanger
