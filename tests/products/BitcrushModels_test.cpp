// The bitcrush's models: lists and identities (Mix after the modulation slots), texts and
// defaults, and the saved bodies of every version, from before Mix on.
#include "engine/core/model/StateStream.h"
#include "engine/registry/ProductTable.h"
#include "products/ProductTestRig.h"
#include "products/bitcrush/BitcrushModels.h"
#include "products/bitcrush/BitcrushProduct.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace corvid::bitcrush {
namespace {

// Checks the bitcrush's editor and processor models against fixed tables of positions, texts and
// defaults, then passes saved bodies from one instance to another. The tests build fresh instances
// through the product rig; the body tests move the controls of one, write its state and read that
// into a second whose values differ beforehand. Six of the controls are compared as one vector,
// while Mix is checked apart because the oldest bodies lack it. Those older bodies are made by
// cutting the end off a full one and reading it under an earlier version number.
struct Instance : test::ProductRig<BitcrushEditorModel>
{
    explicit Instance(int32_t hostKind = 1) : ProductRig(createPluginInstance, hostKind, 1) {}

    // Each value here differs from its default, so a control that is reset or skipped on reading
    // cannot pass for a restored one. The numbers are exact in binary floating point, which lets
    // the tests compare with equality.
    void moveControls()
    {
        model->rate.setRawValue(3000.0f, ParameterSource::user);
        model->bits.setRawValue(5.5f, ParameterSource::user);
        model->adcQuality.setRawValue(0.25f, ParameterSource::user);
        model->dacQuality.setRawValue(0.75f, ParameterSource::user);
        model->dither.setRawValue(0.5f, ParameterSource::user);
        model->quantize.setRawValue(0.125f, ParameterSource::user);
        model->mix.setRawValue(0.375f, ParameterSource::user);
    }
    // Without Mix.
    std::vector<float> firstSix() const
    {
        // The order is that of the saved body: one test compares this vector directly with the six
        // floats stored from byte 8 on. Reordering it would break that comparison.
        return {model->rate.value,       model->bits.value,   model->adcQuality.value,
                model->dacQuality.value, model->dither.value, model->quantize.value};
    }
};

// The narrow no-break space that the texts put between a number and its unit. Bits shows a bare
// number and has none.
constexpr wchar_t nnbsp = L'\u202F';

TEST(BitcrushEditorModel, ListsAndIdentitiesFollowTheTable)
{
    Instance i;
    BitcrushEditorModel& m = *i.model;
    ASSERT_EQ(m.getParameterCount(), 7);
    EXPECT_EQ(m.getOutputCount(), 0);
    EXPECT_EQ(m.getModulationSourceCount(), 0);
    EXPECT_EQ(m.getAnyParameterCount(), BitcrushIndex::count);
    EXPECT_EQ(m.getGlobalParameterCount(), 406);
    // The host sees the seven own parameters plus the enable switch of the defaults model, which
    // takes host position 0.
    ASSERT_EQ(m.getHostParameterCount(), 8);
    EXPECT_EQ(m.getHostParameter(0).get(), &m.defaultsModel.enabled);
    EXPECT_EQ(m.getAnyParameter(BitcrushIndex::enabled).get(), &m.defaultsModel.enabled);
    const struct
    {
        ParameterBase* parameter;
        const wchar_t* name;
        // The position in the full parameter table, which both the editor and the processor model
        // must use. The first six run from 1 to 6, but Mix is at 312.
        int32_t position;
        const wchar_t* help;
    } cases[] = {
        {&m.rate, L"Rate", 1, L"Down sample the signal to a minimum of 200 Hz."},
        {&m.bits, L"Bits", 2,
         L"Quantize the amplitude of each sample of the signal. A lower value will result in a more distorted sound."},
        {&m.adcQuality, L"ADC Quality", 3,
         L"Quality of the analog-to-digital conversion. A lower value will add dissonant aliasing in the low "
         L"frequencies."},
        {&m.dacQuality, L"DAC Quality", 4,
         L"Quality of the digital-to-analog conversion. A lower value will add dissonant aliasing in the high "
         L"frequencies."},
        {&m.dither, L"Dither", 5, L"Adds noise to the signal in order to reduce distortion caused by quantization."},
        {&m.quantize, L"Quantize", 6, L"Adjust dry/wet mix for the quantization part of the algorithm."},
        {&m.mix, L"Mix", 312,
         L"The dry/wet mix of this effect. A lower value will let some of the unmodified signal through."},
    };
    for (int k = 0; k < 7; ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(testing::Message() << "own " << k);
        EXPECT_EQ(m.getParameter(k).get(), c.parameter);
        EXPECT_EQ(c.parameter->name.str(), c.name);
        EXPECT_EQ(c.parameter->index, c.position);
        // Host positions run on without the gap in the table: Mix is the last own parameter, k =
        // 6, so its host index is 7 while its table index is 312.
        EXPECT_EQ(c.parameter->hostIndex, k + 1);
        EXPECT_EQ(c.parameter->globalIndex, -1);
        EXPECT_EQ(m.getHostParameter(k + 1).get(), c.parameter);
        EXPECT_EQ(m.getAnyParameter(c.position).get(), c.parameter);
        EXPECT_EQ(c.parameter->helpText.str(), c.help);
        EXPECT_TRUE(c.parameter->modulatable);
    }
    // A modulation target names the table position, 312, and not the host position 7.
    EXPECT_EQ(m.mix.targetId, (ModulationTargetId{0xffff, 312}));
    EXPECT_EQ(m.getPluginId(), productId("wtbc"));
    EXPECT_EQ(m.getVersion(), 1038);

    auto* dsp = dynamic_cast<BitcrushDspModel*>(i.instance.dspModel.get());
    // The cast gives null if the registry built another model type, so the test must stop here
    // before the pointer is used.
    ASSERT_NE(dsp, nullptr);
    ASSERT_EQ(dsp->parameters.size(), static_cast<size_t>(BitcrushIndex::count));
    EXPECT_EQ(dsp->parameters[BitcrushIndex::enabled], &dsp->defaults.enabled);
    // This list has to keep the order of the cases above, because the loop below pairs the two by
    // k.
    const DspParameterState* states[] = {&dsp->rate,   &dsp->bits,     &dsp->adcQuality, &dsp->dacQuality,
                                         &dsp->dither, &dsp->quantize, &dsp->mix};
    for (int32_t k = 0; k < 7; ++k) {
        const int32_t position = cases[k].position;
        EXPECT_EQ(dsp->parameters[static_cast<size_t>(position)], states[k]);
        EXPECT_EQ(states[k]->index, position);
        EXPECT_TRUE(states[k]->ramped && states[k]->modulated) << k;
    }
}

TEST(BitcrushEditorModel, DefaultsAndTexts)
{
    Instance i;
    BitcrushEditorModel& m = *i.model;
    const std::wstring percent = std::wstring(1, nnbsp) + L"%";
    const struct
    {
        ParameterBase* parameter;
        std::wstring text;
        // DAC Quality and Dither rest at the bottom of their ranges and the other five at the top.
        float normalised;
    } cases[] = {
        {&m.rate, std::wstring(L"44.1") + nnbsp + L"kHz", 1.0f},
        {&m.bits, L"16.00", 1.0f},
        {&m.adcQuality, L"100" + percent, 1.0f},
        {&m.dacQuality, L"0" + percent, 0.0f},
        {&m.dither, L"0" + percent, 0.0f},
        {&m.quantize, L"100" + percent, 1.0f},
        {&m.mix, L"100" + percent, 1.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.parameter->getText(), c.text) << c.parameter->name.str();
        EXPECT_EQ(c.parameter->getNormalised(), c.normalised) << c.parameter->name.str();
    }
    // The range starts at 44100 / 256, an eighth of the range per octave.
    m.rate.setNormalised(0.0f, ParameterSource::user);
    // 44100 / 256 is 172.265625, which the text shows without decimals.
    EXPECT_NEAR(m.rate.value, 172.265625f, 1e-4f);
    EXPECT_EQ(m.rate.getText(), std::wstring(L"172") + nnbsp + L"Hz");
    // The range spans eight octaves, so 0.875 lies seven octaves above its start: 172.265625 × 128
    // = 22050.
    m.rate.setNormalised(0.875f, ParameterSource::user);
    EXPECT_NEAR(m.rate.value, 22050.0f, 0.01f);
    m.bits.setRawValue(5.437f, ParameterSource::user);
    EXPECT_EQ(m.bits.getText(), L"5.44");
}

TEST(BitcrushEditorModel, FreshBodiesAndPresetsLeaveTheHostSwitchesOut)
{
    // A preset body (mode 2) is eight bytes shorter than a full one (mode 1).
    EXPECT_EQ(Instance().write(1).size(), 1252u);
    EXPECT_EQ(Instance().write(2).size(), 1244u);
    for (int32_t mode : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        Instance a;
        a.moveControls();
        a.setHostSwitches();
        const std::string body = a.write(mode);
        float lead[6];
        // The six floats follow the first eight bytes of the body. They are copied out because a
        // string's bytes cannot portably be read through a float pointer.
        std::memcpy(lead, body.data() + 8, sizeof lead);
        EXPECT_EQ(std::vector<float>(lead, lead + 6), a.firstSix());
        Instance b;
        b.setHostSwitches();
        // Switched off here although it is on in the first instance, so the check at the end can
        // tell a value that was read from one that was left alone.
        b.model->defaultsModel.minimized.setNormalised(0.0f, ParameterSource::user);
        b.read(body, mode, 1038);
        EXPECT_EQ(b.firstSix(), a.firstSix());
        EXPECT_EQ(b.model->mix.value, 0.375f);
        // Writing the state again must give the same bytes, which also covers the entries that are
        // not compared one by one.
        EXPECT_EQ(b.write(mode), body);
        // A preset neither holds nor touches "Minimized".
        EXPECT_EQ(b.model->defaultsModel.minimized.value, mode == 1);
    }
}

// Older bodies: "Mix" first stored in 1009, "Minimized" in 1012, the workaround switch and the
// second "Locked" in 1030 (bodies up to 1038 may lack the latter). What a body lacks returns
// to its default; the body's last entries are the newest, so each older body is a prefix.
TEST(BitcrushEditorModel, OlderBodiesResetWhatTheyLack)
{
    const struct
    {
        int32_t version;
        // How much of the full 1252 bytes is kept. Each of the last four entries takes four bytes,
        // so 1248 drops only the second "Locked" and 1236 drops all four. Version 1035 comes with
        // both lengths, so the version alone does not tell whether that entry is there.
        size_t bytes;
        bool mix;
        bool minimized;
        bool workaround;
        bool locked;
    } cases[] = {
        {1008, 1236, false, false, false, false}, {1011, 1240, true, false, false, false},
        {1029, 1244, true, true, false, false},   {1030, 1252, true, true, true, true},
        {1035, 1248, true, true, true, false},    {1035, 1252, true, true, true, true},
        {1038, 1252, true, true, true, true},
    };
    Instance a;
    a.moveControls();
    a.setHostSwitches();
    const std::string full = a.write(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << ", " << c.bytes << " bytes");
        Instance b;
        // 0.5 is neither the saved 0.375 nor the default 1, so a Mix that was left untouched fails
        // in every case.
        b.model->mix.setRawValue(0.5f, ParameterSource::user);
        // The switches start on, so one that the body lacks must be actively turned off to match
        // the expected false.
        b.setHostSwitches();
        b.read(full.substr(0, c.bytes), 1, c.version);
        EXPECT_EQ(b.firstSix(), a.firstSix());
        EXPECT_EQ(b.model->mix.value, c.mix ? 0.375f : 1.0f);
        const DefaultsEditorModel& d = b.model->defaultsModel;
        EXPECT_EQ(d.minimized.value, c.minimized);
        EXPECT_EQ(d.lowPrecisionWorkaround.value, c.workaround);
        EXPECT_EQ(d.locked.value, c.locked);
    }
}

} // namespace
} // namespace corvid::bitcrush
