// The distortion's models: lists and identities, texts, parsing and defaults, and the saved
// bodies: their size, the six values after "Enabled" and the bodies of older versions.
#include "engine/core/model/StateStream.h"
#include "engine/registry/ProductTable.h"
#include "products/ProductTestRig.h"
#include "products/distortion/DistortionModels.h"
#include "products/distortion/DistortionProduct.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace corvid::distortion {
namespace {

using C = DistortionConstants;

// Pins down the order, texts and saved layout of the distortion's six controls. Instance wraps one
// plugin instance from createPluginInstance; the tests query its editor model directly, or write a
// body from one Instance and read it into another. The body test also picks the values out at
// fixed byte offsets, so a change of order shows even when writing and reading still agree with
// each other. Older bodies are prefixes of a current one, which holds only while later additions
// go at the end.
struct Instance : test::ProductRig<DistortionEditorModel>
{
    explicit Instance(int32_t hostKind = 1) : ProductRig(createPluginInstance, hostKind, 1) {}

    // Each value differs from its default and is exact in binary, so the tests can compare with
    // EXPECT_EQ after a round trip. Enabled is left on, unlike in the delay's tests, and the body
    // test expects to find it as 1.
    void moveControls()
    {
        model->drive.setRawValue(4.0f, ParameterSource::user);
        model->bias.setRawValue(-0.25f, ParameterSource::user);
        model->spread.setRawValue(0.5f, ParameterSource::user);
        model->type.setRawValue(C::HardClip, ParameterSource::user);
        model->dynamics.setRawValue(0.75f, ParameterSource::user);
        model->mix.setRawValue(0.125f, ParameterSource::user);
    }
    // Follows the order of the own list, with the type cast to float so that a single vector holds
    // all six.
    std::vector<float> controls() const
    {
        return {model->drive.value,   model->bias.value,     model->spread.value, static_cast<float>(model->type.value),
                model->dynamics.value, model->mix.value};
    }
};

// The narrow no-break space between number and unit. An ordinary space looks the same in a failure
// message but compares unequal.
const std::wstring nnbsp = L"\u202F";

// Enabled takes index 0 in the host list and the full list, so own control k sits at k + 1 in
// both: Type is own 3 and index 4.
TEST(DistortionEditorModel, ListsAndIdentitiesFollowTheTable)
{
    Instance i;
    DistortionEditorModel& m = *i.model;
    ASSERT_EQ(m.getParameterCount(), 6);
    EXPECT_EQ(m.getOutputCount(), 0);
    EXPECT_EQ(m.getModulationSourceCount(), 0);
    EXPECT_EQ(m.getAnyParameterCount(), DistortionIndex::count);
    EXPECT_EQ(m.getGlobalParameterCount(), 406);
    ASSERT_EQ(m.getHostParameterCount(), 7);
    EXPECT_EQ(m.getHostParameter(0).get(), &m.defaultsModel.enabled);
    EXPECT_EQ(m.getAnyParameter(0).get(), &m.defaultsModel.enabled);
    const struct
    {
        // Pointers to the model's members, so the loop checks that the lists hold these very
        // objects and not others with the same name.
        ParameterBase* parameter;
        const wchar_t* name;
        bool modulatable;
        const wchar_t* help;
    } cases[] = {
        {&m.drive, L"Drive", true, L"The drive setting will boost the input signal, causing a heavier distortion."},
        {&m.bias, L"Bias", true,
         L"The bias will add a DC offset to the signal before distorting. Adding some bias can prevent the distorted "
         L"audio from sounding hollow and uninteresting."},
        {&m.spread, L"Spread", true,
         L"The spread will add different amount of bias to the left and right channels. This can give some nice and "
         L"subtle stereo widening."},
        {&m.type, L"Type", false,
         L"The flavor of distortion. Select between overdrive, saturate, foldback, sine, hard clip and quantize."},
        {&m.dynamics, L"Dynamics", true,
         L"A common problem with distortion is that it can remove the dynamic content of the input signal, forcing "
         L"the output to maximum volume. Turn up this knob to preserve the dynamics of the input."},
        {&m.mix, L"Mix", true,
         L"The dry/wet mix of this effect. A lower value will let some of the unmodified signal through."},
    };
    for (int k = 0; k < 6; ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(testing::Message() << "own " << k);
        EXPECT_EQ(m.getParameter(k).get(), c.parameter);
        EXPECT_EQ(c.parameter->name.str(), c.name);
        EXPECT_EQ(c.parameter->index, k + 1);
        EXPECT_EQ(c.parameter->hostIndex, k + 1);
        EXPECT_EQ(m.getHostParameter(k + 1).get(), c.parameter);
        EXPECT_EQ(m.getAnyParameter(k + 1).get(), c.parameter);
        EXPECT_EQ(c.parameter->helpText.str(), c.help);
        EXPECT_EQ(c.parameter->modulatable, c.modulatable);
    }
    // Both ends of the mapper's range are valid values, hence the + 1 to count six types.
    EXPECT_EQ(m.type.mapper->max - m.type.mapper->min + 1, 6);
    EXPECT_EQ(m.getPluginId(), productId("wtdt"));
    EXPECT_EQ(m.getVersion(), 1038);

    // The DSP model must repeat the editor's numbering, with Enabled at 0 and the six controls
    // from 1.
    auto* dsp = dynamic_cast<DistortionDspModel*>(i.instance.dspModel.get());
    ASSERT_NE(dsp, nullptr);
    ASSERT_EQ(dsp->parameters.size(), static_cast<size_t>(DistortionIndex::count));
    EXPECT_EQ(dsp->parameters[0], &dsp->defaults.enabled);
    const DspParameterState* states[] = {&dsp->drive, &dsp->bias, &dsp->spread, &dsp->type, &dsp->dynamics, &dsp->mix};
    for (int32_t k = 0; k < 6; ++k) {
        EXPECT_EQ(dsp->parameters[static_cast<size_t>(k + 1)], states[k]);
        EXPECT_EQ(states[k]->index, k + 1);
        // Own index 3 is Type, the one control that is not modulatable; the editor table above
        // says the same.
        EXPECT_EQ(states[k]->modulated, k != 3) << k;
    }
}

TEST(DistortionEditorModel, DefaultsAndTexts)
{
    Instance i;
    DistortionEditorModel& m = *i.model;
    // Position is linear in decibels: the range runs from -6.02 to +20 dB, and 0 dB lies 6.02 /
    // 26.02 = 0.2314 of the way up.
    EXPECT_NEAR(m.drive.getNormalised(), 0.2313782f, 1e-6f);
    EXPECT_EQ(m.drive.getText(), L"+0.00" + nnbsp + L"dB");
    EXPECT_FLOAT_EQ(m.bias.getNormalised(), 0.5f);
    EXPECT_EQ(m.bias.getText(), L"0" + nnbsp + L"%");
    EXPECT_EQ(m.spread.getNormalised(), 0.0f);
    EXPECT_EQ(m.type.getText(), L"Overdrive");
    EXPECT_EQ(m.dynamics.getNormalised(), 0.0f);
    EXPECT_EQ(m.mix.getNormalised(), 1.0f);
    EXPECT_EQ(m.mix.getText(), L"100" + nnbsp + L"%");
    // The ends are tried after the defaults have been checked, because these calls overwrite them.
    m.drive.setNormalised(0.0f, ParameterSource::user);
    // Negative numbers are shown with the minus sign U+2212, not the ASCII hyphen.
    EXPECT_EQ(m.drive.getText(), L"\u22126.02" + nnbsp + L"dB");
    m.drive.setNormalised(1.0f, ParameterSource::user);
    EXPECT_EQ(m.drive.getText(), L"+20.00" + nnbsp + L"dB");
    // Bias runs both ways from its centre: position 0.5 is 0 % and position 0 is -100 %.
    m.bias.setNormalised(0.0f, ParameterSource::user);
    EXPECT_EQ(m.bias.getText(), L"\u2212100" + nnbsp + L"%");
}

TEST(DistortionEditorModel, TypeTexts)
{
    Instance i;
    const auto& formatter = *i.model->type.formatter;
    // A text matches a name it begins, ignoring case, and the lowest value wins: "s" gives
    // Saturate, and it takes "si" to reach Sine. A text longer than the name, such as "sinex",
    // matches nothing and falls back to Overdrive, as does an empty one.
    const struct
    {
        const wchar_t* text;
        int32_t value;
    } cases[] = {{L"s", C::Saturate}, {L"si", C::Sine},       {L"HARD", C::HardClip}, {L"", C::Overdrive},
                 {L"sinex", C::Overdrive}, {L"f", C::Foldback}, {L"Quantize", C::Quantize}, {L"hard clip", C::HardClip},
                 {L"x", C::Overdrive}};
    for (const auto& c : cases)
        EXPECT_EQ(formatter.parse(c.text), c.value) << '"' << std::wstring(c.text).size() << '"';
    // Listed by value, so the order also fixes which number stands for which type. Saved bodies
    // store that number, and reordering the types would change what they mean.
    const wchar_t* names[] = {L"Overdrive", L"Saturate", L"Foldback", L"Sine", L"Hard Clip", L"Quantize"};
    for (int32_t v = 0; v < 6; ++v)
        EXPECT_EQ(formatter.format(v), names[v]);
    // Values just outside 0 to 5 give an empty text rather than a neighbour's name.
    EXPECT_EQ(formatter.format(6), L"");
    EXPECT_EQ(formatter.format(-1), L"");
}

TEST(DistortionEditorModel, BodiesHoldTheSixValuesAfterEnabled)
{
    // Mode 1 is 8 bytes longer than mode 2, the same difference as between the delay's host state
    // and preset.
    EXPECT_EQ(Instance().write(1).size(), 1248u);
    EXPECT_EQ(Instance().write(2).size(), 1240u);
    for (int32_t hostKind : {1, 3}) {
        for (int32_t mode : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "host kind " << hostKind << ", mode " << mode);
            Instance a(hostKind);
            a.moveControls();
            const std::string body = a.write(mode);
            // The last copy below ends at byte 24 + 8 = 32, so a shorter body has to stop the test
            // here.
            ASSERT_GE(body.size(), 32u);
            int32_t enabled, type;
            float f[3], g[2];
            // Copied with memcpy because the bytes of a string need not be aligned for an int or a
            // float. Enabled is at 4, three floats fill 8 to 19, the type is at 20 and two floats
            // fill 24 to 31.
            std::memcpy(&enabled, body.data() + 4, 4);
            std::memcpy(f, body.data() + 8, sizeof f);
            std::memcpy(&type, body.data() + 20, 4);
            std::memcpy(g, body.data() + 24, sizeof g);
            EXPECT_EQ(enabled, 1);
            EXPECT_EQ(f[0], 4.0f);
            EXPECT_EQ(f[1], -0.25f);
            EXPECT_EQ(f[2], 0.5f);
            EXPECT_EQ(type, C::HardClip);
            EXPECT_EQ(g[0], 0.75f);
            EXPECT_EQ(g[1], 0.125f);
            // The reader has the same host kind as the writer, so each kind is checked against its
            // own form of the body.
            Instance b(hostKind);
            b.read(body, mode, 1038);
            EXPECT_EQ(b.controls(), a.controls());
            EXPECT_EQ(b.write(mode), body);
        }
    }
}

// Older bodies end earlier: what they lack returns to its default and takes no bytes; the
// six values are in every one of them.
TEST(DistortionEditorModel, OlderBodiesResetWhatTheyLack)
{
    // Each missing switch shortens the body by 4 bytes: 1248 less 12 gives 1236 for version 1000.
    // Versions 1037 and 1038 appear with both lengths, and there the length alone decides whether
    // "Locked" is restored or reset.
    const struct
    {
        int32_t version;
        size_t bytes; // the body as that version wrote it
        bool minimized;
        bool workaround;
        bool locked;
    } cases[] = {
        {1000, 1236, false, false, false},
        {1011, 1240, true, false, false},
        {1029, 1244, true, true, false},
        {1037, 1244, true, true, false}, // without the second "Locked"
        {1037, 1248, true, true, true},  // and with it
        {1038, 1244, true, true, false},
        {1038, 1248, true, true, true},
    };
    Instance a;
    a.moveControls();
    a.setHostSwitches();
    const std::string full = a.write(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << ", " << c.bytes << " bytes");
        Instance b;
        // Starts with the switches on, so that a false in the table proves the read turned that
        // switch off.
        b.setHostSwitches();
        b.read(full.substr(0, c.bytes), 1, c.version);
        EXPECT_EQ(b.controls(), a.controls());
        const DefaultsEditorModel& d = b.model->defaultsModel;
        // The expected bool promotes to 0 or 1, so a restored switch has to hold exactly 1 and not
        // just any nonzero value.
        EXPECT_EQ(d.minimized.value, c.minimized);
        EXPECT_EQ(d.lowPrecisionWorkaround.value, c.workaround);
        EXPECT_EQ(d.locked.value, c.locked);
    }
}

} // namespace
} // namespace corvid::distortion
