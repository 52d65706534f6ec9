// The saturator's models: lists and identities, the meters' places, texts and defaults, and
// the saved bodies: their size, what presets leave out and the meters older versions held.
#include "engine/core/model/StateStream.h"
#include "engine/registry/ProductTable.h"
#include "products/ProductTestRig.h"
#include "products/torvax/TorvaxModels.h"
#include "products/torvax/TorvaxProduct.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace corvid::torvax::torvaxmodels {
namespace {

// Builds complete saturator instances and checks that the editor model, the processor model and
// the saved bodies agree on which value sits where. Instance puts one built instance in a known
// state with moveControls and setMeters, and reads it back with controls and meters in a fixed
// order. The rig's write and read carry a body from one instance to another. Mode 1 is the full
// body and mode 2 the shorter preset body, and the tests read a body back in the mode that wrote
// it.
struct Instance : test::ProductRig<TorvaxEditorModel>
{
    explicit Instance(int32_t hostKind = 1) : ProductRig(createPluginInstance, hostKind, 1) {}

    void moveControls()
    {
        // Five different values, so that two controls swapped in a body would show. Each is exact
        // in binary, which lets the tests compare floats without a tolerance.
        model->drive.setRawValue(0.25f, ParameterSource::user);
        model->fuzz.setRawValue(0.5f, ParameterSource::user);
        model->width.setRawValue(-0.75f, ParameterSource::user);
        model->color.setRawValue(900.0f, ParameterSource::user);
        model->mix.setRawValue(0.125f, ParameterSource::user);
    }
    std::vector<float> controls() const
    {
        // Same order as the floats in a saved body; BodiesRoundTripInBothModes compares this
        // vector with the raw bytes and depends on it.
        return {model->drive.value, model->fuzz.value, model->width.value, model->color.value, model->mix.value};
    }
    void setMeters(float value)
    {
        for (VuEditorModel* m : {&model->inputMeter, &model->outputMeter}) {
            m->left.setRawValue(value, ParameterSource::host);
            m->right.setRawValue(value, ParameterSource::host);
        }
    }
    std::vector<float> meters() const
    {
        return {model->inputMeter.left.value, model->inputMeter.right.value, model->outputMeter.left.value,
                model->outputMeter.right.value};
    }
};

TEST(TorvaxEditorModel, ListsAndIdentitiesFollowTheTable)
{
    Instance i;
    TorvaxEditorModel& m = *i.model;
    ASSERT_EQ(m.getParameterCount(), 7);
    // Places 5 and 6 count towards the seven but hold no parameter, so code that walks this list
    // has to allow for an empty pointer.
    EXPECT_FALSE(m.getParameter(5));
    EXPECT_FALSE(m.getParameter(6));
    EXPECT_EQ(m.getOutputCount(), 0);
    EXPECT_EQ(m.getModulationSourceCount(), 0);
    EXPECT_EQ(m.getAnyParameterCount(), TorvaxIndex::count);
    EXPECT_EQ(m.getGlobalParameterCount(), 406);
    EXPECT_EQ(m.getPluginId(), productId("wtvx"));
    EXPECT_EQ(m.getVersion(), 1040);

    // The host sees the five and "Enabled", under their complete-list positions.
    const struct
    {
        ParameterBase* parameter;
        const wchar_t* name;
        // Place in the complete list, which has gaps, while the host's numbering runs on without
        // any: "Enabled" is 312 here but has hostIndex 5.
        int32_t position;
    } host[] = {{&m.drive, L"Drive", 0}, {&m.fuzz, L"Fuzz", 1},  {&m.width, L"Width", 2},
                {&m.color, L"Color", 3}, {&m.mix, L"Mix", 4},    {&m.defaultsModel.enabled, L"Enabled", 312}};
    ASSERT_EQ(m.getHostParameterCount(), 6);
    for (int k = 0; k < 6; ++k) {
        const auto& c = host[k];
        SCOPED_TRACE(testing::Message() << "host " << k);
        EXPECT_EQ(m.getHostParameter(k).get(), c.parameter);
        EXPECT_EQ(c.parameter->name.str(), c.name);
        EXPECT_EQ(c.parameter->index, c.position);
        EXPECT_EQ(c.parameter->hostIndex, k);
        EXPECT_EQ(m.getAnyParameter(c.position).get(), c.parameter);
        // "Enabled" belongs to the defaults model and place 5 of the model's own list is empty, so
        // this part stops at Mix.
        if (k < 5) {
            EXPECT_EQ(m.getParameter(k).get(), c.parameter);
            EXPECT_EQ(c.parameter->helpText.str(), L"");
            EXPECT_TRUE(c.parameter->modulatable);
        }
    }

    // Children: globals, defaults, the input meter, the output meter, all unnamed.
    ASSERT_EQ(m.getChildCount(), 4);
    EXPECT_EQ(m.getChild(2).get(), &m.inputMeter);
    EXPECT_EQ(m.getChild(3).get(), &m.outputMeter);
    const struct
    {
        VuEditorModel* meter;
        // Complete-list place of the meter's empty parameter 0. From 313, left is at 314 and right
        // at 315, and the next meter starts at 313 + 3 = 316.
        int32_t first;
    } meters[] = {{&m.inputMeter, 313}, {&m.outputMeter, 316}};
    for (const auto& c : meters) {
        EXPECT_EQ(c.meter->getName(), L"");
        ASSERT_EQ(c.meter->getParameterCount(), 3);
        EXPECT_FALSE(c.meter->getParameter(0));
        EXPECT_FALSE(m.getAnyParameter(c.first));
        EXPECT_EQ(c.meter->getParameter(1).get(), &c.meter->left);
        EXPECT_EQ(c.meter->getParameter(2).get(), &c.meter->right);
        EXPECT_EQ(m.getAnyParameter(c.first + 1).get(), &c.meter->left);
        EXPECT_EQ(m.getAnyParameter(c.first + 2).get(), &c.meter->right);
        EXPECT_EQ(c.meter->left.name.str(), L"VU Left");
        EXPECT_EQ(c.meter->right.name.str(), L"VU Right");
        EXPECT_EQ(c.meter->left.index, c.first + 1);
        EXPECT_FALSE(c.meter->left.modulatable);
        EXPECT_EQ(c.meter->left.owner.lock().get(), c.meter) << "attached to the tree";
    }

    auto* dsp = dynamic_cast<TorvaxDspModel*>(i.instance.dspModel.get());
    ASSERT_NE(dsp, nullptr);
    ASSERT_EQ(dsp->parameters.size(), static_cast<size_t>(TorvaxIndex::count));
    // The list entries must point at these very members, so that a value written by index is the
    // one read through the name.
    const DspParameterState* states[] = {&dsp->drive, &dsp->fuzz, &dsp->width, &dsp->color, &dsp->mix};
    for (int32_t k = 0; k < 5; ++k) {
        EXPECT_EQ(dsp->parameters[static_cast<size_t>(k)], states[k]);
        EXPECT_TRUE(states[k]->modulated && states[k]->ramped) << k;
    }
    // The processor's list has null entries at the same places where the editor's is empty, so one
    // index means the same parameter on both sides.
    for (int32_t empty : {5, 6, 313, 316})
        EXPECT_EQ(dsp->parameters[static_cast<size_t>(empty)], nullptr) << empty;
    // Element 1, not 0, is the left level: the elements are numbered like the meter's parameters,
    // whose place 0 is empty.
    EXPECT_EQ(dsp->parameters[TorvaxIndex::inputLeft], &dsp->inputMeter.levels[1]);
    EXPECT_EQ(dsp->parameters[TorvaxIndex::inputRight], &dsp->inputMeter.levels[2]);
    EXPECT_EQ(dsp->parameters[TorvaxIndex::outputLeft], &dsp->outputMeter.levels[1]);
    EXPECT_EQ(dsp->parameters[TorvaxIndex::outputRight], &dsp->outputMeter.levels[2]);
    EXPECT_EQ(dsp->parameters[TorvaxIndex::enabled], &dsp->defaults.enabled);
    // Room for one entry per meter level, two meters with two channels each, before the list has
    // to grow.
    EXPECT_GE(dsp->outputChanges.capacity(), 4u);
}

// The narrow no-break space that stands between number and percent sign; an ordinary space looks
// alike but would not compare equal.
constexpr wchar_t nnbsp = L'\u202F';

TEST(TorvaxEditorModel, DefaultsAndTexts)
{
    Instance i;
    TorvaxEditorModel& m = *i.model;
    EXPECT_EQ(m.color.value, 50.0f);
    EXPECT_FLOAT_EQ(m.color.getNormalised(), 0.0f);
    EXPECT_FLOAT_EQ(m.width.getNormalised(), 0.5f);
    EXPECT_EQ(m.width.getText(), L"<C>");
    EXPECT_FLOAT_EQ(m.mix.getNormalised(), 1.0f);
    EXPECT_EQ(m.mix.getText(), std::wstring(L"100") + nnbsp + L"%");
    m.color.setNormalised(0.5f, ParameterSource::user);
    // The scale is not linear, which would give 1025 halfway. The three points checked fit a
    // squared curve: 50 + 1950 * 0.5 * 0.5 = 537.5.
    EXPECT_FLOAT_EQ(m.color.value, 537.5f);
    m.color.setNormalised(1.0f, ParameterSource::user);
    EXPECT_FLOAT_EQ(m.color.value, 2000.0f);
}

TEST(TorvaxEditorModel, FreshBodiesHoldNoMeters)
{
    EXPECT_EQ(Instance().write(1).size(), 1244u);
    // Eight bytes less than mode 1, the room of two four-byte values.
    EXPECT_EQ(Instance().write(2).size(), 1236u);
    Instance plain, metered;
    metered.setMeters(0.6f);
    EXPECT_EQ(metered.write(1), plain.write(1));
    // Presets leave out "Minimized" and the workaround switch.
    Instance switched;
    switched.model->defaultsModel.minimized.setNormalised(1.0f, ParameterSource::user);
    switched.model->defaultsModel.lowPrecisionWorkaround.setNormalised(1.0f, ParameterSource::user);
    EXPECT_EQ(switched.write(2), plain.write(2));
    // Shows that the two switches really moved; without this the equal preset bodies above would
    // prove nothing.
    EXPECT_NE(switched.write(1), plain.write(1));
}

TEST(TorvaxEditorModel, BodiesRoundTripInBothModes)
{
    for (int32_t hostKind : {1, 3}) {
        for (int32_t mode : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "host kind " << hostKind << ", mode " << mode);
            Instance a(hostKind);
            a.moveControls();
            const std::string body = a.write(mode);
            float f[5];
            // The five controls directly follow the four-byte flag, so they fill bytes 4 to 23 in
            // either mode.
            std::memcpy(f, body.data() + 4, sizeof f);
            EXPECT_EQ(std::vector<float>(f, f + 5), a.controls());
            Instance b(hostKind);
            // 1040 is the model's current version, so nothing here takes the path for older
            // bodies.
            b.read(body, mode, 1040);
            EXPECT_EQ(b.controls(), a.controls());
            // Writing again covers the rest of the body too, not just the five controls compared
            // above.
            EXPECT_EQ(b.write(mode), body);
        }
    }
}

// Up to version 1004 bodies carried the four meter values after "Enabled": they are read past
// and the meters keep what they show.
TEST(TorvaxEditorModel, OldBodiesSkipTheMeters)
{
    Instance a;
    a.moveControls();
    const std::string current = a.write(1);
    // The flag, the five, "Active modulations", the slots' triples and "Enabled".
    std::string old = current.substr(0, 4 + 4 * 307);
    const float stale[4] = {0.9f, 0.8f, 0.7f, 0.6f};
    old.append(reinterpret_cast<const char*>(stale), sizeof stale);
    for (int32_t version : {1000, 1004}) {
        Instance b;
        // Differs from all four stale values, so a meter loaded from the body by mistake would be
        // noticed.
        b.setMeters(0.25f);
        b.read(old, 1, version);
        EXPECT_EQ(b.controls(), a.controls()) << version;
        EXPECT_EQ(b.meters(), std::vector<float>(4, 0.25f)) << version;
    }
}

} // namespace
} // namespace corvid::torvax::torvaxmodels
