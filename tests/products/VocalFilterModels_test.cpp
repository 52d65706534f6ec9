// The formant filter's models: its lists and identities, texts and defaults, the switches'
// rounding and the saved bodies of every version its table knows.
#include "engine/core/model/StateStream.h"
#include "engine/registry/ProductTable.h"
#include "products/ProductTestRig.h"
#include "products/vocalfilter/VocalFilterModels.h"
#include "products/vocalfilter/VocalFilterProduct.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvid::vocalfilter {
namespace {

// Builds the whole product through its factory and checks its models from the side of the editor,
// the processor and the saved state. Instance adds two helpers to the shared rig: one moves the
// five controls off their defaults, the other collects them for comparison. The state tests write
// a body from one instance and read it into another, so a value can arrive only through the bytes.
struct Instance : test::ProductRig<VocalFilterEditorModel>
{
    explicit Instance(int32_t hostKind = 1) : ProductRig(createPluginInstance, hostKind, 1) {}

    void moveControls()
    {
        // Each value differs from its default, switches included, so a control that a read skips
        // or resets shows up in the comparison.
        model->x.setRawValue(300.0f, ParameterSource::user);
        model->y.setRawValue(2200.0f, ParameterSource::user);
        model->q.setRawValue(9.5f, ParameterSource::user);
        model->lows.setRawValue(0, ParameterSource::user);
        model->highs.setRawValue(0, ParameterSource::user);
    }
    std::vector<float> controls() const
    {
        // The switches are 0 or 1, which a float holds exactly, so whole vectors can be compared
        // with ==.
        return {model->x.value, model->y.value, model->q.value, static_cast<float>(model->lows.value),
                static_cast<float>(model->highs.value)};
    }
};

// The narrow no-break space between number and unit; an ordinary space would fail the text
// comparisons.
constexpr wchar_t nnbsp = L'\u202F';

TEST(VocalFilterEditorModel, ListsAndIdentitiesFollowTheTable)
{
    Instance i;
    VocalFilterEditorModel& m = *i.model;
    ASSERT_EQ(m.getParameterCount(), 7);
    // The count of 7 includes two empty slots after the five controls, so code that walks this
    // list must accept null.
    EXPECT_EQ(m.getParameter(5), nullptr);
    EXPECT_EQ(m.getParameter(6), nullptr);
    EXPECT_EQ(m.getOutputCount(), 0);
    EXPECT_EQ(m.getAnyParameterCount(), VocalFilterIndex::count);
    EXPECT_EQ(m.getGlobalParameterCount(), 406);
    EXPECT_EQ(m.getAnyParameter(411), nullptr);
    EXPECT_EQ(m.getAnyParameter(412), nullptr);
    // Six: the Enabled switch at 0, then the five controls.
    ASSERT_EQ(m.getHostParameterCount(), 6);
    EXPECT_EQ(m.getHostParameter(0).get(), &m.defaultsModel.enabled);
    EXPECT_EQ(m.defaultsModel.enabled.index, 0);
    const struct
    {
        ParameterBase* parameter;
        const wchar_t* name;
        int32_t position;
        const wchar_t* help;
    } cases[] = {
        {&m.x, L"X", VocalFilterIndex::x, L"Selects two frequencies to boost."},
        {&m.y, L"Y", VocalFilterIndex::y, L"Selects two frequencies to boost."},
        {&m.q, L"Q", VocalFilterIndex::q, L"Adjust how powerful and narrow the frequency boost is."},
        {&m.lows, L"Lows", VocalFilterIndex::lows, L"Allow low frequencies through the filter."},
        {&m.highs, L"Highs", VocalFilterIndex::highs, L"Allow high frequencies through the filter."},
    };
    // k counts within the product's own list, where X is 0; c.position counts in the host's list,
    // where Enabled comes first. The two must not be mixed up.
    for (size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(testing::Message() << "own " << k);
        EXPECT_EQ(m.getParameter(static_cast<int>(k)).get(), c.parameter);
        EXPECT_EQ(c.parameter->name.str(), c.name);
        // One number serves as index, host index and place in the full list.
        EXPECT_EQ(c.parameter->index, c.position);
        EXPECT_EQ(c.parameter->hostIndex, c.position);
        EXPECT_EQ(c.parameter->globalIndex, -1);
        EXPECT_EQ(m.getHostParameter(c.position).get(), c.parameter);
        EXPECT_EQ(m.getAnyParameter(c.position).get(), c.parameter);
        EXPECT_EQ(c.parameter->helpText.str(), c.help);
        EXPECT_TRUE(c.parameter->modulatable);
    }
    EXPECT_EQ(m.getPluginId(), productId("wtvf"));
    EXPECT_EQ(m.getVersion(), 1037);

    auto* dsp = dynamic_cast<VocalFilterDspModel*>(i.instance.dspModel.get());
    ASSERT_NE(dsp, nullptr);
    // Checked with ASSERT because the lines below index the list directly, as far as 412.
    ASSERT_EQ(dsp->parameters.size(), static_cast<size_t>(VocalFilterIndex::count));
    EXPECT_EQ(dsp->parameters[0], &dsp->defaults.enabled);
    // The processing side keeps the same order as the editor side, the five states at 1 to 5, so a
    // position means the same parameter in both models.
    const DspParameterState* states[] = {&dsp->x, &dsp->y, &dsp->q, &dsp->lows, &dsp->highs};
    for (int32_t k = 0; k < 5; ++k) {
        EXPECT_EQ(dsp->parameters[static_cast<size_t>(k + 1)], states[k]);
        EXPECT_EQ(states[k]->index, k + 1);
    }
    EXPECT_EQ(dsp->parameters[411], nullptr);
    EXPECT_EQ(dsp->parameters[412], nullptr);
    // Formants and Q glide; the switches jump.
    EXPECT_TRUE(dsp->x.ramped && dsp->y.ramped && dsp->q.ramped);
    EXPECT_FALSE(dsp->lows.ramped || dsp->highs.ramped);
}

TEST(VocalFilterEditorModel, DefaultsAndTexts)
{
    Instance i;
    VocalFilterEditorModel& m = *i.model;
    // X runs from 200 to 900, so (550 - 200) / (900 - 200) = 0.5.
    EXPECT_FLOAT_EQ(m.x.getNormalised(), 0.5f);
    EXPECT_FLOAT_EQ(m.y.getNormalised(), 0.5f);
    // Fits a linear range from 2 to 16: (4 - 2) / (16 - 2) = 2 / 14.
    EXPECT_FLOAT_EQ(m.q.getNormalised(), 0.14285715f);
    EXPECT_FLOAT_EQ(m.lows.getNormalised(), 1.0f);
    EXPECT_FLOAT_EQ(m.highs.getNormalised(), 1.0f);
    EXPECT_EQ(m.x.getText(), std::wstring(L"550") + nnbsp + L"Hz");
    EXPECT_EQ(m.y.getText(), std::wstring(L"1.50") + nnbsp + L"kHz");
    EXPECT_EQ(m.q.getText(), L"4.000");
    EXPECT_EQ(m.lows.getText(), L"on");
    m.highs.setRawValue(0, ParameterSource::user);
    EXPECT_EQ(m.highs.getText(), L"off");
    // Three significant digits: the rounding decides the unit.
    m.y.setRawValue(999.4f, ParameterSource::user);
    EXPECT_EQ(m.y.getText(), std::wstring(L"999") + nnbsp + L"Hz");
    // Still below 1000, but three digits round it to 1000, which is written in the larger unit.
    m.y.setRawValue(999.6f, ParameterSource::user);
    EXPECT_EQ(m.y.getText(), std::wstring(L"1.00") + nnbsp + L"kHz");
    // Typed values are limited to each range.
    m.x.setRawValue(50.0f, ParameterSource::user);
    EXPECT_EQ(m.x.value, 200.0f);
    m.q.setRawValue(40.0f, ParameterSource::user);
    EXPECT_EQ(m.q.value, 16.0f);
}

TEST(VocalFilterDspModel, ASwitchIsOnFromHalfWay)
{
    VocalFilterDspModel m{HostContext{}};
    EXPECT_EQ(fromRawData<float>(m.x.raw), 550.0f);
    EXPECT_EQ(fromRawData<float>(m.y.raw), 1500.0f);
    EXPECT_EQ(fromRawData<float>(m.q.raw), 4.0f);
    // 0.49 and 0.51 lie on either side of the threshold, and 0.5 itself counts as on; cutting off
    // the fraction would turn 0.51 into 0.
    const struct
    {
        float normalised;
        int32_t on;
    } cases[] = {{0.0f, 0}, {0.49f, 0}, {0.5f, 1}, {0.51f, 1}, {1.0f, 1}};
    for (const auto& c : cases) {
        // What the modulation pass stores for a modulated normalised value.
        for (const DspParameterState* s : {&m.lows, &m.highs}) {
            ParameterRawData raw = 0;
            // Asks the mapper directly, leaving the model's own values untouched, and the result
            // is read back as an integer, the type the switches are stored in.
            s->mapper->normalisedToRaw(c.normalised, &raw);
            EXPECT_EQ(fromRawData<int32_t>(raw), c.on) << c.normalised;
        }
    }
}

TEST(VocalFilterEditorModel, BodiesHoldTheStoredParameters)
{
    Instance a;
    // The second kind is 8 bytes shorter, two values of 4 bytes each. The instance with host kind
    // 3 below shows the same difference, 40 against 32.
    EXPECT_EQ(a.write(1).size(), 1244u);
    EXPECT_EQ(a.write(2).size(), 1236u);
    Instance hosted(3);
    EXPECT_EQ(hosted.write(1).size(), 40u);
    EXPECT_EQ(hosted.write(2).size(), 32u);

    a.moveControls();
    a.setHostSwitches();
    const std::string body = a.write(1);
    Instance b;
    b.read(body, 1, 1037);
    EXPECT_EQ(b.controls(), a.controls());
    // Writing again covers every stored byte, including values that controls() does not collect.
    EXPECT_EQ(b.write(1), body);

    // Presets leave the host-only switches alone.
    Instance c;
    // Switched on before the read, so a preset that reset them would be noticed.
    c.setHostSwitches();
    c.read(a.write(2), 2, 1037);
    EXPECT_EQ(c.controls(), a.controls());
    EXPECT_TRUE(c.model->defaultsModel.minimized.value);
    EXPECT_TRUE(c.model->defaultsModel.lowPrecisionWorkaround.value);
}

// Older bodies end earlier: what they lack returns to its default and takes no bytes.
TEST(VocalFilterEditorModel, OlderBodiesResetWhatTheyLack)
{
    // Each later value was added at the end and takes 4 bytes: 1232 holds none of the three, 1236
    // adds minimized, 1240 the workaround and 1244 locked. Version 1030 appears with two lengths,
    // so the number alone cannot tell whether locked is present.
    const struct
    {
        int32_t version;
        size_t bytes; // the body as that version wrote it
        bool minimized;
        bool workaround;
        bool locked;
    } cases[] = {
        {1010, 1232, false, false, false},
        {1028, 1236, true, false, false},
        {1030, 1240, true, true, false}, // without the second "Locked"
        {1030, 1244, true, true, true},  // and with it
    };
    Instance a;
    a.moveControls();
    a.setHostSwitches();
    const std::string full = a.write(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << ", " << c.bytes << " bytes");
        Instance b;
        // Starting with the switches on proves the reset: in a new instance they would be off
        // already, and a read that ignored the lacking values would pass.
        b.setHostSwitches();
        // An older body is made by cutting the current one short, which works only while new
        // values go at the end. A value inserted earlier would need bodies built another way.
        b.read(full.substr(0, c.bytes), 1, c.version);
        EXPECT_EQ(b.controls(), a.controls());
        const DefaultsEditorModel& d = b.model->defaultsModel;
        EXPECT_EQ(d.minimized.value, c.minimized);
        EXPECT_EQ(d.lowPrecisionWorkaround.value, c.workaround);
        EXPECT_EQ(d.locked.value, c.locked);
    }
}

} // namespace
} // namespace corvid::vocalfilter
