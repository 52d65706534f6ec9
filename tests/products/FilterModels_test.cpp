// The filter's models: lists and identities, texts typed and shown, and the saved bodies of
// the versions before and after "Slope" was stored.
#include "engine/core/model/StateStream.h"
#include "engine/registry/ProductTable.h"
#include "products/ProductTestRig.h"
#include "products/filter/FilterModels.h"
#include "products/filter/FilterProduct.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvid::filter {
namespace {

// Each test builds a fresh instance and checks its editor model from outside: the order of its
// parameter lists, text in both directions, and saved bodies. In the body tests the data runs from
// one instance through write into a string and through read into another instance, so only the
// string can carry a value across. moveControls must come before write, as it takes the five
// controls off their defaults, and controls() flattens them into one vector so that two instances
// compare in one step.
struct Instance : test::ProductRig<FilterEditorModel>
{
    // The host kind changes how much is saved: kind 3 writes 40 bytes where kind 1 writes 1244.
    explicit Instance(int32_t hostKind = 1) : ProductRig(createPluginInstance, hostKind, 1) {}

    // Without the slope, that control keeps its default of 1 and the caller can set its own value,
    // 5 in the test of older bodies.
    void moveControls(bool withSlope = true)
    {
        model->type.setRawValue(FilterConstants::peak, ParameterSource::user);
        model->cutoff.setRawValue(2500.0f, ParameterSource::user);
        model->q.setRawValue(3.5f, ParameterSource::user);
        model->gain.setRawValue(-6.0f, ParameterSource::user);
        if (withSlope)
            model->slope.setRawValue(4, ParameterSource::user);
    }
    std::vector<float> controls() const
    {
        // The vectors compare exactly, without a tolerance, so a body that rounded a value would
        // fail. The two integer controls are small enough to be exact as floats.
        return {static_cast<float>(model->type.value), model->cutoff.value, model->q.value, model->gain.value,
                static_cast<float>(model->slope.value)};
    }
};

// Stands between number and unit in the shown texts; an ordinary space in an expected text would
// not compare equal.
constexpr wchar_t nnbsp = L'\u202F';

TEST(FilterEditorModel, ListsAndIdentitiesFollowTheTable)
{
    Instance i;
    FilterEditorModel& m = *i.model;
    EXPECT_EQ(m.getParameterCount(), 5);
    // The host's list is one longer than the own list because "enabled" takes position 0. Own
    // parameter k is therefore host parameter k + 1: Cutoff is 1 in the own list and 2 in the
    // host's.
    EXPECT_EQ(m.getHostParameterCount(), 6);
    EXPECT_EQ(m.getAnyParameterCount(), FilterIndex::count);
    EXPECT_EQ(m.getGlobalParameterCount(), 406);
    EXPECT_EQ(m.getOutputCount(), 0);
    EXPECT_EQ(m.getChildCount(), 2);
    EXPECT_EQ(m.getPluginId(), productId("wtfi"));
    EXPECT_EQ(m.getVersion(), 1040);
    EXPECT_EQ(m.getHostParameter(0).get(), &m.defaultsModel.enabled);
    EXPECT_EQ(m.defaultsModel.enabled.index, 0);
    // The rows stand in the order of the own list, so the row number gives the own and host
    // positions, while "position" is the place in the full list.
    const struct
    {
        ParameterBase* parameter;
        const wchar_t* name;
        int32_t position;
        bool modulatable;
    } cases[] = {
        {&m.type, L"Type", FilterIndex::type, false},  {&m.cutoff, L"Cutoff", FilterIndex::cutoff, true},
        {&m.q, L"Q", FilterIndex::q, true},             {&m.gain, L"Gain", FilterIndex::gain, true},
        {&m.slope, L"Slope", FilterIndex::slope, false},
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(testing::Message() << "own " << k);
        EXPECT_EQ(m.getParameter(static_cast<int>(k)).get(), c.parameter);
        EXPECT_EQ(c.parameter->name.str(), c.name);
        EXPECT_EQ(c.parameter->index, c.position);
        EXPECT_EQ(c.parameter->hostIndex, static_cast<int32_t>(k) + 1);
        EXPECT_EQ(m.getHostParameter(static_cast<int>(k) + 1).get(), c.parameter);
        EXPECT_EQ(m.getAnyParameter(c.position).get(), c.parameter);
        EXPECT_EQ(c.parameter->modulatable, c.modulatable);
        // The second half of the target is the position in the full list, not the row number, so
        // moving a parameter there also changes its modulation target.
        EXPECT_EQ(c.parameter->targetId, (ModulationTargetId{0xffff, static_cast<uint16_t>(c.position)}));
    }
    EXPECT_TRUE(m.type.isOfType(typeid(FilterConstants::Type)));
    EXPECT_TRUE(m.type.isOfType(typeid(int32_t)));

    auto* dsp = dynamic_cast<FilterDspModel*>(i.instance.dspModel.get());
    ASSERT_NE(dsp, nullptr);
    // Stops here on a wrong size, since the loop below indexes the vector by these positions.
    ASSERT_EQ(dsp->parameters.size(), static_cast<size_t>(FilterIndex::count));
    // Must keep the order of the cases above, because the loop pairs both tables by k.
    const DspParameterState* states[] = {&dsp->type, &dsp->cutoff, &dsp->q, &dsp->gain, &dsp->slope};
    for (size_t k = 0; k < std::size(states); ++k)
        EXPECT_EQ(dsp->parameters[static_cast<size_t>(cases[k].position)], states[k]) << k;
    // Cutoff, Q and Gain glide; Type and Slope change the structure and crossfade instead.
    EXPECT_TRUE(dsp->cutoff.ramped && dsp->q.ramped && dsp->gain.ramped);
    EXPECT_FALSE(dsp->type.ramped || dsp->slope.ramped);
    // Both models see one stream, there from the start and empty.
    ASSERT_NE(dsp->analysisStream, nullptr);
    // This compares pointers, not contents: two separate empty streams would fail.
    EXPECT_EQ(dsp->analysisStream, m.analysisStream);
    EXPECT_EQ(dsp->panelAttached, m.panelAttached);
    EXPECT_EQ(m.analysisStream->available(), 0);
}

TEST(FilterEditorModel, DefaultsAndTexts)
{
    Instance i;
    FilterEditorModel& m = *i.model;
    EXPECT_EQ(m.type.getText(), L"Low pass");
    EXPECT_EQ(m.cutoff.getText(), std::wstring(L"440") + nnbsp + L"Hz");
    EXPECT_EQ(m.q.getText(), L"0.707");
    // Zero carries a plus sign, and negative gains use U+2212 instead of the ASCII hyphen.
    EXPECT_EQ(m.gain.getText(), std::wstring(L"+0.00") + nnbsp + L"dB");
    EXPECT_EQ(m.slope.getText(), L"\u00D7 1");
    m.gain.setRawValue(-3.5f, ParameterSource::user);
    EXPECT_EQ(m.gain.getText(), std::wstring(L"\u22123.50") + nnbsp + L"dB");
    m.slope.setRawValue(6, ParameterSource::user);
    EXPECT_EQ(m.slope.getText(), L"\u00D7 6");
}

TEST(FilterEditorModel, TypedTextSelects)
{
    // Part of a name is enough and case does not matter: "l" and "low" give 0, and "low s" is long
    // enough to reach 4. Text that fits nothing, such as "xyz" or the empty text, gives 0. A slope
    // may be typed with or without its sign, and 9 ends at 6.
    const struct
    {
        const wchar_t* text;
        bool slope;
        int32_t value;
    } cases[] = {
        {L"", false, 0},        {L"l", false, 0},         {L"low", false, 0},
        {L"Low", false, 0},     {L"low s", false, 4},     {L"h", false, 2},
        {L"high", false, 2},    {L"high s", false, 6},    {L"n", false, 3},
        {L"p", false, 5},       {L"Band", false, 1},      {L"bandpass", false, 0},
        {L"xyz", false, 0},     {L"9", true, 6},          {L"\u00D7 2", true, 2},
        {L"3", true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.slope ? "slope " : "type ") << '"' << c.text << '"');
        Instance i;
        // Start away from the expected value, so that a typed text that changes nothing fails.
        detail::ParameterImpl<int32_t>& p = c.slope ? static_cast<detail::ParameterImpl<int32_t>&>(i.model->slope)
                                                    : i.model->type;
        // "Band" expects 1 and so starts from 2; the other cases start from 1.
        p.setRawValue(c.value == 1 ? 2 : 1, ParameterSource::user);
        p.setFromText(c.text);
        EXPECT_EQ(p.value, c.value);
    }
}

TEST(FilterEditorModel, BodiesHoldTheStoredParameters)
{
    Instance a;
    EXPECT_EQ(a.write(1).size(), 1244u);
    // Body kind 2 is 8 bytes shorter than kind 1 under both hosts: 1244 - 1236 and 40 - 32.
    EXPECT_EQ(a.write(2).size(), 1236u);
    Instance hosted(3);
    EXPECT_EQ(hosted.write(1).size(), 40u);
    EXPECT_EQ(hosted.write(2).size(), 32u);

    a.moveControls();
    a.setHostSwitches();
    const std::string body = a.write(1);
    Instance b;
    b.read(body, 1, 1040);
    EXPECT_EQ(b.controls(), a.controls());
    // Writing again must give the same bytes, which also covers stored values that controls()
    // leaves out.
    EXPECT_EQ(b.write(1), body);

    // Presets leave the host-only switches alone.
    Instance c;
    // Set before the read, so that finding them still true afterwards shows the preset body did
    // not reset them.
    c.setHostSwitches();
    c.read(a.write(2), 2, 1040);
    EXPECT_EQ(c.controls(), a.controls());
    EXPECT_TRUE(c.model->defaultsModel.minimized.value);
    EXPECT_TRUE(c.model->defaultsModel.lowPrecisionWorkaround.value);
}

// A body of the version before "Slope": one that ends at the second "Locked" returns the
// slope to 1; one that goes on holds the slope, and it is read.
TEST(FilterEditorModel, BodiesBeforeTheSlopeResetIt)
{
    Instance a;
    a.moveControls(false);
    a.setHostSwitches();
    // Differs from both the default 1 and the 3 that the reader starts with, so a 5 there can only
    // come from the body.
    a.model->slope.setRawValue(5, ParameterSource::user);
    const std::string full = a.write(1);
    const struct
    {
        size_t bytes;
        const char* what;
        // The slope is the last 4 bytes. Of a body of 1244 bytes the first case keeps 1240 and
        // expects 1, the second keeps them all and expects 5.
        int32_t slope;
    } cases[] = {{full.size() - 4, "without the slope", 1}, {full.size(), "with the slope", 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Instance b;
        // Neither expected result is 3, so both cases fail if the read leaves the slope untouched.
        b.model->slope.setRawValue(3, ParameterSource::user);
        b.read(full.substr(0, c.bytes), 1, 1039);
        EXPECT_EQ(b.model->type.value, FilterConstants::peak);
        EXPECT_EQ(b.model->gain.value, -6.0f);
        EXPECT_TRUE(b.model->defaultsModel.locked.value);
        EXPECT_EQ(b.model->slope.value, c.slope);
    }
}

} // namespace
} // namespace corvid::filter
