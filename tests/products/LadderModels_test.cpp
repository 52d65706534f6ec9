// The ladder filter's models: lists and identities, texts, parsing and defaults, and the saved
// bodies: their size, the six values leading them and the bodies of older versions.
#include "engine/core/model/StateStream.h"
#include "engine/registry/ProductTable.h"
#include "products/ProductTestRig.h"
#include "products/ladder/LadderModels.h"
#include "products/ladder/LadderProduct.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace corvid::ladder {
namespace {

// Wraps a plugin instance made by createPluginInstance for one host kind. The tests move the
// editor model's controls, write a body and read it into another Instance, then compare the two
// through controls().
struct Instance : test::ProductRig<LadderEditorModel>
{
    explicit Instance(int32_t hostKind = 1) : ProductRig(createPluginInstance, hostKind, 1) {}

    // The values differ from the defaults that DefaultsAndTexts checks, so a read that left a
    // control alone would show up as a mismatch.
    void moveControls()
    {
        model->cutoff.setRawValue(2500.0f, ParameterSource::user);
        model->resonance.setRawValue(0.7f, ParameterSource::user);
        model->drive.setRawValue(12.0f, ParameterSource::user);
        model->bias.setRawValue(-0.4f, ParameterSource::user);
        model->topology.setRawValue(LadderConstants::Diode, ParameterSource::user);
        model->saturate.setRawValue(1, ParameterSource::user);
    }
    // Flattens the six values into floats in index order, so that two instances compare with one
    // exact ==. The two switches hold 0 or 1, which a float represents exactly.
    std::vector<float> controls() const
    {
        return {model->cutoff.value, model->resonance.value, model->drive.value, model->bias.value,
                static_cast<float>(model->topology.value), static_cast<float>(model->saturate.value)};
    }
};

// The narrow no-break space that the formatter puts between a number and its unit; an ordinary
// space in the expected texts would not match.
constexpr wchar_t nnbsp = L'\u202F';

TEST(LadderEditorModel, ListsAndIdentitiesFollowTheTable)
{
    Instance i;
    LadderEditorModel& m = *i.model;
    // Stops the test here on a mismatch, because the loop below looks up parameters 0 to 5 and
    // dereferences them.
    ASSERT_EQ(m.getParameterCount(), 6);
    EXPECT_EQ(m.getOutputCount(), 0);
    EXPECT_EQ(m.getModulationSourceCount(), 0);
    EXPECT_EQ(m.getAnyParameterCount(), LadderIndex::count);
    EXPECT_EQ(m.getGlobalParameterCount(), 406);
    ASSERT_EQ(m.getHostParameterCount(), 7);
    // The host's list holds the product's own six parameters first and the shared enabled switch
    // last, at position 6. The pointer comparison shows that it is the very object in
    // defaultsModel and not an equal copy.
    EXPECT_EQ(m.getHostParameter(6).get(), &m.defaultsModel.enabled);
    EXPECT_EQ(m.getAnyParameter(LadderIndex::enabled).get(), &m.defaultsModel.enabled);
    EXPECT_EQ(m.defaultsModel.enabled.index, LadderIndex::enabled);
    // The row number is the expected index, so the rows must stay in the order of LadderIndex.
    // Swapping two of them fails the pointer checks.
    const struct
    {
        ParameterBase* parameter;
        const wchar_t* name;
        bool modulatable;
        const wchar_t* help;
    } cases[] = {
        {&m.cutoff, L"Cutoff", true, L"The filter cutoff frequency."},
        {&m.resonance, L"Resonance", true, L"Adjusts filter resonance at the cutoff frequency."},
        {&m.drive, L"Drive", true, L"Simulates overdrive of the components in analog mode."},
        {&m.bias, L"Bias", true, L"Simulates bias voltage over the components in analog mode."},
        {&m.topology, L"Topology", false, L"Selects between transistor ladder and diode ladder filter toplogies."},
        {&m.saturate, L"Saturate", false, L"Simulate saturation of electronic components in the filter."},
    };
    // One k serves the own, host and combined lists, because the six parameters take the same
    // positions in all three.
    for (int k = 0; k < 6; ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(testing::Message() << "own " << k);
        EXPECT_EQ(m.getParameter(k).get(), c.parameter);
        EXPECT_EQ(c.parameter->name.str(), c.name);
        EXPECT_EQ(c.parameter->index, k);
        EXPECT_EQ(c.parameter->hostIndex, k);
        EXPECT_EQ(c.parameter->globalIndex, -1);
        EXPECT_EQ(m.getHostParameter(k).get(), c.parameter);
        EXPECT_EQ(m.getAnyParameter(k).get(), c.parameter);
        EXPECT_EQ(c.parameter->helpText.str(), c.help);
        EXPECT_EQ(c.parameter->modulatable, c.modulatable);
    }
    EXPECT_EQ(m.getPluginId(), productId("wtla"));
    EXPECT_EQ(m.getVersion(), 1029);

    // The cast gives null for a model of another type, and the assertion after it ends the test
    // before dsp is used.
    auto* dsp = dynamic_cast<LadderDspModel*>(i.instance.dspModel.get());
    ASSERT_NE(dsp, nullptr);
    ASSERT_EQ(dsp->parameters.size(), static_cast<size_t>(LadderIndex::count));
    EXPECT_EQ(dsp->parameters[LadderIndex::enabled], &dsp->defaults.enabled);
    // The processor side must use the same order as the editor side, since an index is what links
    // a value in one model to its state in the other.
    const DspParameterState* states[] = {&dsp->cutoff, &dsp->resonance, &dsp->drive,
                                         &dsp->bias,   &dsp->topology,  &dsp->saturate};
    for (int32_t k = 0; k < 6; ++k) {
        EXPECT_EQ(dsp->parameters[static_cast<size_t>(k)], states[k]);
        EXPECT_EQ(states[k]->index, k);
        // The four continuous values glide; the switches jump (the processor crossfades them).
        EXPECT_EQ(states[k]->ramped, k < 4) << k;
    }
}

TEST(LadderEditorModel, DefaultsAndTexts)
{
    Instance i;
    LadderEditorModel& m = *i.model;
    EXPECT_NEAR(m.cutoff.getNormalised(), 0.4459432f, 1e-6f);
    EXPECT_FLOAT_EQ(m.resonance.getNormalised(), 0.0f);
    EXPECT_FLOAT_EQ(m.drive.getNormalised(), 0.0f);
    EXPECT_FLOAT_EQ(m.bias.getNormalised(), 0.5f);
    EXPECT_FLOAT_EQ(m.topology.getNormalised(), 0.0f);
    EXPECT_FLOAT_EQ(m.saturate.getNormalised(), 0.0f);
    EXPECT_EQ(m.cutoff.getText(), std::wstring(L"440") + nnbsp + L"Hz");
    EXPECT_EQ(m.resonance.getText(), std::wstring(L"0") + nnbsp + L"%");
    EXPECT_EQ(m.topology.getText(), L"Transistor");
    EXPECT_EQ(m.saturate.getText(), L"off");
    // Full travel shows both the upper end of the range and the text form, with an explicit plus
    // sign and two decimals.
    m.drive.setNormalised(1.0f, ParameterSource::user);
    EXPECT_EQ(m.drive.getText(), std::wstring(L"+45.00") + nnbsp + L"dB");
    m.topology.setRawValue(LadderConstants::Diode, ParameterSource::user);
    EXPECT_EQ(m.topology.getText(), L"Diode");
    m.saturate.setRawValue(1, ParameterSource::user);
    EXPECT_EQ(m.saturate.getText(), L"on");
}

TEST(LadderEditorModel, TopologyTexts)
{
    Instance i;
    const auto& formatter = *i.model->topology.formatter;
    // Parsing ignores case and accepts a leading part of the name, so "d" and "Di" give 1.
    // "diodes" is longer than the name and therefore no prefix of it, and it falls back to 0, as
    // do the empty text and unknown words.
    const struct
    {
        const wchar_t* text;
        int32_t value;
    } cases[] = {{L"DIODE", 1},      {L"d", 1},      {L"", 0},       {L"t", 0},
                 {L"Transistor", 0}, {L"diodes", 0}, {L"ladder", 0}, {L"Di", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(formatter.parse(c.text), c.value) << '"' << std::wstring(c.text).size() << '"';
    EXPECT_EQ(formatter.format(0), L"Transistor");
    EXPECT_EQ(formatter.format(1), L"Diode");
    // Values on either side of the two choices give an empty text, so an out-of-range index must
    // not reach the list of names.
    EXPECT_EQ(formatter.format(2), L"");
    EXPECT_EQ(formatter.format(-1), L"");
}

TEST(LadderEditorModel, BodiesLeadWithTheSixValues)
{
    // The two modes differ by eight bytes in total size, yet the six values sit at the same
    // offsets in both, as the loop below checks.
    EXPECT_EQ(Instance().write(1).size(), 1248u);
    EXPECT_EQ(Instance().write(2).size(), 1240u);
    for (int32_t hostKind : {1, 3}) {
        for (int32_t mode : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "host kind " << hostKind << ", mode " << mode);
            Instance a(hostKind);
            a.moveControls();
            const std::string body = a.write(mode);
            // 28 is the end of the last value read below: 4 leading bytes, 4 floats of 4 bytes and
            // 2 integers of 4 bytes.
            ASSERT_GE(body.size(), 28u);
            float f[4];
            int32_t n[2];
            // The floats fill bytes 4 to 19 and the integers bytes 20 to 27. Copying with memcpy
            // avoids reading numbers through a char pointer that may not be aligned for them.
            std::memcpy(f, body.data() + 4, sizeof f);
            std::memcpy(n, body.data() + 20, sizeof n);
            EXPECT_EQ(f[0], 2500.0f);
            EXPECT_EQ(f[1], 0.7f);
            EXPECT_EQ(f[2], 12.0f);
            EXPECT_EQ(f[3], -0.4f);
            EXPECT_EQ(n[0], 1);
            EXPECT_EQ(n[1], 1);
            // A fresh instance still has its defaults, so equal controls can only come from the
            // body. Writing it again must then give the same bytes, which also covers the part of
            // the body after the six values.
            Instance b(hostKind);
            b.read(body, mode, 1029);
            EXPECT_EQ(b.controls(), a.controls());
            EXPECT_EQ(b.write(mode), body);
        }
    }
}

// Older bodies end earlier: what they lack returns to its default and takes no bytes.
TEST(LadderEditorModel, OlderBodiesResetWhatTheyLack)
{
    // Sizes count from the start of a full body of 1248 bytes: 1244 drops the last 4 bytes and
    // 1236 the last 12. The three flags tell which switches survive the cut.
    const struct
    {
        int32_t version;
        size_t bytes; // the body as that version wrote it
        bool minimized;
        bool workaround;
        bool locked;
    } cases[] = {
        {1000, 1236, false, false, false},
        {1025, 1244, true, true, false}, // without the second "Locked"
        {1025, 1248, true, true, true},  // and with it, as some hosts stored them
        {1029, 1248, true, true, true},
    };
    Instance a;
    a.moveControls();
    // Turns the switches on before the body is written, so a true read back below comes from saved
    // bytes.
    a.setHostSwitches();
    const std::string full = a.write(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << ", " << c.bytes << " bytes");
        Instance b;
        // The reading instance has its switches set as well. Without this, a false expected below
        // would pass even if read left the missing fields alone instead of resetting them.
        b.setHostSwitches();
        // A shorter prefix of today's body can play an older one because later versions added
        // their fields at the end.
        b.read(full.substr(0, c.bytes), 1, c.version);
        EXPECT_EQ(b.controls(), a.controls());
        const DefaultsEditorModel& d = b.model->defaultsModel;
        EXPECT_EQ(d.minimized.value, c.minimized);
        EXPECT_EQ(d.lowPrecisionWorkaround.value, c.workaround);
        EXPECT_EQ(d.locked.value, c.locked);
    }
}

} // namespace
} // namespace corvid::ladder
