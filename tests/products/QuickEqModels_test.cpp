// The equaliser's models: lists and identities, mappings and texts, and the saved bodies with
// those of older versions.
#include "engine/core/model/StateStream.h"
#include "engine/registry/ProductTable.h"
#include "products/ProductTestRig.h"
#include "products/quickeq/QuickEqModels.h"
#include "products/quickeq/QuickEqProduct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace corvid::quickeq {
namespace {

// Adds to the product rig a way to move the five controls and read them back. The tests write a
// body from one instance, read it into another and compare the two control vectors, so a value
// that is lost or swapped shows at once.
struct Instance : test::ProductRig<QuickEqEditorModel>
{
    explicit Instance(int32_t hostKind = 1) : ProductRig(createPluginInstance, hostKind, 1) {}

    // The values differ from one another and from the defaults 0, 0, 0, 220 and 2200, so a control
    // that was not restored cannot pass by chance. They also lie within the ranges (gains ±16, low
    // split 25 to 600, high split 700 to 15000), so none is clamped on the way in.
    void moveControls()
    {
        model->low.setRawValue(7.5f, ParameterSource::user);
        model->mid.setRawValue(-3.25f, ParameterSource::user);
        model->high.setRawValue(12.0f, ParameterSource::user);
        model->lowSplit.setRawValue(88.0f, ParameterSource::user);
        model->highSplit.setRawValue(5100.0f, ParameterSource::user);
    }
    // The order is that of the parameter indices and of the floats at the head of a saved body,
    // which the body test compares with this vector directly. Keep the three in step.
    std::vector<float> controls() const
    {
        return {model->low.value, model->mid.value, model->high.value, model->lowSplit.value, model->highSplit.value};
    }
};

// The narrow no-break space that separates number and unit in the dB texts; an ordinary space
// would fail the comparisons.
constexpr wchar_t nnbsp = L'\u202F';

TEST(QuickEqEditorModel, ListsAndIdentitiesFollowTheTable)
{
    Instance i;
    QuickEqEditorModel& m = *i.model;
    // Fatal on a mismatch, because the loop below fetches parameters 0 to 4 by index.
    ASSERT_EQ(m.getParameterCount(), 5);
    EXPECT_EQ(m.getOutputCount(), 0);
    EXPECT_EQ(m.getModulationSourceCount(), 0);
    EXPECT_EQ(m.getChildCount(), 2);
    EXPECT_EQ(m.getAnyParameterCount(), QuickEqIndex::count);
    EXPECT_EQ(m.getGlobalParameterCount(), 406);
    EXPECT_EQ(m.getPluginId(), productId("wtqe"));
    EXPECT_EQ(m.getVersion(), 1015);
    ASSERT_EQ(m.getHostParameterCount(), 6);
    const wchar_t* hostNames[] = {L"Low", L"Mid", L"High", L"Low Split", L"High Split", L"Enabled"};
    for (int h = 0; h < 6; ++h)
        EXPECT_EQ(m.getHostParameter(h)->name.str(), hostNames[h]) << h;
    EXPECT_EQ(m.getHostParameter(5).get(), &m.defaultsModel.enabled);
    EXPECT_EQ(m.getAnyParameter(QuickEqIndex::enabled).get(), &m.defaultsModel.enabled);
    // Enabled has two positions: 410 in the list of all parameters, but 5 in the host's list,
    // right behind the five controls. For the controls the two numbers agree, so only this
    // parameter reveals code that takes one index for the other.
    EXPECT_EQ(m.defaultsModel.enabled.index, 410);
    EXPECT_EQ(m.defaultsModel.enabled.hostIndex, 5);
    const struct
    {
        ParameterBase* parameter;
        const wchar_t* help;
    } cases[] = {
        {&m.low, L"Bass gain."},
        {&m.mid, L"Midrange gain."},
        {&m.high, L"Treble gain."},
        {&m.lowSplit, L"Low/Mid split frequency."},
        {&m.highSplit, L"Mid/High split frequency."},
    };
    for (int32_t k = 0; k < 5; ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(k);
        // Compared by address: the list has to hand out the model's own members, not equal copies,
        // or a change made through the list would miss the named member.
        EXPECT_EQ(m.getParameter(k).get(), c.parameter);
        EXPECT_EQ(c.parameter->index, k);
        EXPECT_EQ(c.parameter->hostIndex, k);
        EXPECT_EQ(m.getAnyParameter(k).get(), c.parameter);
        EXPECT_TRUE(c.parameter->modulatable);
        EXPECT_EQ(c.parameter->helpText.str(), c.help);
        EXPECT_EQ(c.parameter->targetId, (ModulationTargetId{0xffff, static_cast<uint16_t>(k)}));
    }
    auto* dsp = dynamic_cast<QuickEqDspModel*>(i.instance.dspModel.get());
    ASSERT_NE(dsp, nullptr);
    // Fatal, since the loop below indexes this table; its first five entries must be the named
    // states in the same order as the editor's parameters.
    ASSERT_EQ(dsp->parameters.size(), static_cast<size_t>(QuickEqIndex::count));
    const DspParameterState* states[] = {&dsp->low, &dsp->mid, &dsp->high, &dsp->lowSplit, &dsp->highSplit};
    const float defaults[] = {0.0f, 0.0f, 0.0f, 220.0f, 2200.0f};
    for (size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(dsp->parameters[k], states[k]) << k;
        // The tolerance scales with the default, so the three gains must be exactly 0 while 2200
        // may be off by about 0.0022.
        EXPECT_NEAR(fromRawData<float>(states[k]->raw), defaults[k], defaults[k] * 1e-6f) << k;
    }
    ASSERT_NE(dsp->spectrumStream, nullptr);
    // Both models hold the same stream object, so what is written through one can be read through
    // the other.
    EXPECT_EQ(dsp->spectrumStream, m.spectrumStream);
}

TEST(QuickEqEditorModel, MappingsAndTexts)
{
    Instance i;
    QuickEqEditorModel& m = *i.model;
    EXPECT_EQ(m.low.getText(), std::wstring(L"+0.00") + nnbsp + L"dB");
    m.mid.setRawValue(-3.5f, ParameterSource::user);
    // Negative values are shown with the true minus sign U+2212, not the ASCII hyphen, and zero
    // gets a plus sign as above.
    EXPECT_EQ(m.mid.getText(), std::wstring(L"\u22123.50") + nnbsp + L"dB");
    // The gain scale is linear from -16 to 16: (8 + 16) / 32 = 0.75.
    EXPECT_FLOAT_EQ(m.low.mapper->toNormalised(8.0f), 0.75f);

    // Halfway on a split is the geometric mean of its ends.
    m.lowSplit.setNormalised(0.5f, ParameterSource::user);
    // The square root of 25 × 600 = 15000 is 122.47; a linear scale would give 312.5. For the high
    // split, the root of 700 × 15000 is 3240.37.
    EXPECT_NEAR(m.lowSplit.value, 122.47f, 0.01f);
    m.highSplit.setNormalised(0.5f, ParameterSource::user);
    EXPECT_NEAR(m.highSplit.value, 3240.37f, 0.02f);

    // Values past a limit land exactly on it, which is why the check below uses plain equality.
    // The low split ends at 600 and the high split begins at 700, so the two can never cross.
    const struct
    {
        Parameter<float, false>* p;
        float raw;
        float expected;
    } clamps[] = {{&m.lowSplit, 700.0f, 600.0f}, {&m.lowSplit, 10.0f, 25.0f}, {&m.highSplit, 600.0f, 700.0f},
                  {&m.highSplit, 20000.0f, 15000.0f}, {&m.high, 20.0f, 16.0f}, {&m.low, -30.0f, -16.0f}};
    for (const auto& c : clamps) {
        c.p->setRawValue(c.raw, ParameterSource::user);
        EXPECT_EQ(c.p->value, c.expected) << c.raw;
    }

    // Typed text may carry a k for thousands, so 2.2k reads as 2200, while a bare number is taken
    // in the parameter's own unit. The small tolerance below leaves room for rounding on the way
    // from text to float.
    const struct
    {
        Parameter<float, false>* p;
        const wchar_t* text;
        float expected;
    } typed[] = {{&m.highSplit, L"2.2k", 2200.0f}, {&m.highSplit, L"900", 900.0f}, {&m.lowSplit, L"1k", 600.0f},
                 {&m.low, L"-4.5", -4.5f}};
    for (const auto& c : typed) {
        c.p->setRawValue(c.expected == 900.0f ? 1000.0f : 800.0f, ParameterSource::user);
        c.p->setFromText(c.text);
        EXPECT_NEAR(c.p->value, c.expected, 1e-3f) << '"' << c.text << '"';
    }
}

TEST(QuickEqEditorModel, BodiesHoldTheStoredParameters)
{
    Instance a;
    // The preset body (2) is eight bytes shorter than the host body (1), and the same difference
    // of eight holds under host kind 3, where both are 1204 bytes shorter. A changed size means a
    // changed layout, which needs a new version to keep old bodies readable.
    EXPECT_EQ(a.write(1).size(), 1244u);
    EXPECT_EQ(a.write(2).size(), 1236u);
    Instance hosted(3);
    EXPECT_EQ(hosted.write(1).size(), 40u);
    EXPECT_EQ(hosted.write(2).size(), 32u);

    // Everything is moved off its initial state before the body is written, so the comparisons
    // below do not merely match defaults with defaults.
    a.moveControls();
    a.setHostSwitches();
    const std::string body = a.write(1);
    // The five values lead the body, after the globals-present word.
    float first[5];
    std::memcpy(first, body.data() + 4, sizeof first);
    EXPECT_EQ(std::vector<float>(first, first + 5), a.controls());
    Instance b;
    b.read(body, 1, 1015);
    EXPECT_EQ(b.controls(), a.controls());
    // Writing the loaded instance again has to give the same bytes. This also covers the stored
    // fields that controls() does not look at.
    EXPECT_EQ(b.write(1), body);

    // Presets leave the host-only switches alone.
    Instance c;
    // The switches are turned on before the preset is read, so a reader that reset them would be
    // caught by the two checks at the end.
    c.setHostSwitches();
    c.read(a.write(2), 2, 1015);
    EXPECT_EQ(c.controls(), a.controls());
    EXPECT_TRUE(c.model->defaultsModel.minimized.value);
    EXPECT_TRUE(c.model->defaultsModel.lowPrecisionWorkaround.value);
}

// Older bodies: before 1011 neither the workaround switch nor the second "Locked" was stored.
TEST(QuickEqEditorModel, OlderBodiesResetWhatTheyLack)
{
    Instance a;
    a.moveControls();
    a.setHostSwitches();
    const std::string full = a.write(1);
    // The two newer fields take up the last eight bytes, so cutting those off a current body gives
    // what a 1010 instance would have stored. Version 1011 is the first that reads the full
    // length.
    const struct
    {
        int32_t version;
        size_t bytes;
        bool workaround;
        bool locked;
    } cases[] = {{1010, full.size() - 8, false, false}, {1011, full.size(), true, true}, {1015, full.size(), true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        Instance b;
        // Turned on beforehand, so that a false result for 1010 proves the reader reset the
        // missing fields instead of leaving them as they were.
        b.setHostSwitches();
        b.read(full.substr(0, c.bytes), 1, c.version);
        EXPECT_EQ(b.controls(), a.controls());
        // This switch is older than 1011 and lies in the part of the body that was kept, so it
        // comes back on for each version.
        EXPECT_TRUE(b.model->defaultsModel.minimized.value);
        EXPECT_EQ(b.model->defaultsModel.lowPrecisionWorkaround.value, c.workaround);
        EXPECT_EQ(b.model->defaultsModel.locked.value, c.locked);
    }
}

} // namespace
} // namespace corvid::quickeq
