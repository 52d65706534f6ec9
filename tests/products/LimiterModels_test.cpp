/*
 * Checks the limiter's parameter models, its saved bodies and its factory. An Instance builds the
 * plug-in through the same creation function a host kind and processor count would go to, then
 * moves controls, writes the state to a string and reads it back. Bodies of earlier state versions
 * are made by cutting or inserting four-byte words in a current one, so the offsets in those tests
 * depend on the present layout.
 */
#include "engine/registry/ModuleRegistry.h"
#include "products/limiter/LimiterDsp.h"
#include "products/limiter/LimiterModels.h"
#include "products/limiter/LimiterProduct.h"
#include "tests/products/ProductTestRig.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace corvid::limiter {
namespace {

struct Instance : test::ProductRig<LimiterEditorModel>
{
    explicit Instance(int32_t hostKind = 1, int32_t processors = 1)
        : ProductRig(createPluginInstance, hostKind, processors)
    {
    }

    // The values a saved body must bring back, in one comparable list. "Minimized" is not in it
    // and needs a check of its own.
    std::vector<float> controls() const
    {
        LimiterEditorModel& m = *model;
        return {m.inputGain.value, m.outputGain.value, m.threshold.value, m.release.value,
                m.defaultsModel.enabled.value ? 1.0f : 0.0f};
    }
    // Gives each control its own position, so a body that mixed up two fields would show.
    // "Enabled" goes off and "Minimized" on.
    void moveControls()
    {
        LimiterEditorModel& m = *model;
        m.inputGain.setNormalised(0.7f, ParameterSource::user);
        m.outputGain.setNormalised(0.2f, ParameterSource::user);
        m.threshold.setNormalised(0.4f, ParameterSource::user);
        m.release.setNormalised(0.9f, ParameterSource::user);
        m.defaultsModel.enabled.setNormalised(0.0f, ParameterSource::user);
        m.defaultsModel.minimized.setNormalised(1.0f, ParameterSource::user);
    }
};

TEST(LimiterEditorModel, ListsFollowTheParameterTable)
{
    Instance l;
    LimiterEditorModel& m = *l.model;
    ASSERT_EQ(m.getAnyParameterCount(), LimiterIndex::count);
    // Compares addresses, not names: each table position must return the very member object that
    // the rest of the code uses.
    const std::pair<int32_t, ParameterBase*> placed[] = {
        {LimiterIndex::inputGain, &m.inputGain},     {LimiterIndex::outputGain, &m.outputGain},
        {LimiterIndex::threshold, &m.threshold},     {LimiterIndex::release, &m.release},
        {LimiterIndex::currentGain, &m.currentGain}, {LimiterIndex::currentPeak, &m.currentPeak},
        {LimiterIndex::currentAttenuation, &m.currentAttenuation}};
    for (auto [position, parameter] : placed)
        EXPECT_EQ(m.getAnyParameter(position).get(), parameter) << position;
    // The host sees the switch and the four controls in this order; the three read-outs stay out
    // of its list.
    const std::vector<std::wstring> host = {L"Enabled", L"Input gain", L"Output gain", L"Threshold", L"Release"};
    ASSERT_EQ(m.getHostParameterCount(), 5);
    for (int h = 0; h < 5; ++h)
        EXPECT_EQ(m.getHostParameter(h)->name, host[static_cast<size_t>(h)]);
    EXPECT_EQ(m.getSidechainSelectorCount(), 0);
    EXPECT_EQ(m.getVersion(), 1038);
    EXPECT_EQ(m.getPluginId(), productId("wtlt"));
    // The default threshold is 0 dB, a linear 1.0. The character before the unit is a narrow
    // no-break space, so a plain space would not match.
    EXPECT_EQ(m.threshold.getText(), L"+0.00\u202FdB");
}

TEST(LimiterDspModel, StartsFromTheDefaultsAndMapsHalfWay)
{
    LimiterDspModel m{HostContext{}};
    EXPECT_FLOAT_EQ(fromRawData<float>(m.release.raw), 0.023f);
    EXPECT_EQ(fromRawData<float>(m.currentAttenuation.raw), 1.0f);
    EXPECT_EQ(m.getSidechainSelectionCount(), 0);
    // There are no selections, so even index 0 is out of range and must throw instead of returning
    // something empty.
    EXPECT_THROW(m.getSidechainSelection(0), std::out_of_range);
    ParameterRawData raw = 0;
    m.thresholdMapper.normalisedToRaw(0.5f, &raw);
    // 0.44668 is −7 dB, as 10^(−7 / 20), so the middle position is halfway in decibels and not in
    // amplitude.
    EXPECT_NEAR(fromRawData<float>(raw), 0.44668f, 1e-4f);
    m.releaseMapper.normalisedToRaw(0.5f, &raw);
    // 0.022361 is the square root of 0.0005, which fits a logarithmic scale whose two ends
    // multiply to that.
    EXPECT_NEAR(fromRawData<float>(raw), 0.022361f, 1e-5f);
}

TEST(LimiterEditorModel, BodiesRoundTripAndOlderOnesLoad)
{
    Instance a;
    // 1240 bytes are 4 bytes followed by 309 words of four bytes; the second format is two words
    // shorter.
    EXPECT_EQ(a.write(1).size(), 1240u);
    EXPECT_EQ(a.write(2).size(), 1232u);
    a.moveControls();
    const std::string current = a.write(1);

    Instance b;
    b.read(current, 1, 1038);
    EXPECT_EQ(b.controls(), a.controls());
    // Writing again must give the same bytes, which also covers the fields that controls() leaves
    // out.
    EXPECT_EQ(b.write(1), current);

    // 1010: no "Minimized", workaround switch or second "Locked"; 1003 adds "Current Gain".
    std::string v1010 = current;
    // Words 306 to 308 are the last three of the body: 4 + 306 × 4 = 1228, and 12 more bytes reach
    // the end at 1240.
    v1010.erase(4 + 306 * 4, 12);
    Instance c;
    // Switched on beforehand, so the check below proves that loading a body without the field
    // resets it and does not leave the old value.
    c.model->defaultsModel.minimized.setNormalised(1.0f, ParameterSource::user);
    c.read(v1010, 1, 1010);
    EXPECT_EQ(c.controls(), a.controls());
    EXPECT_FALSE(c.model->defaultsModel.minimized.value);
    std::string v1003 = v1010;
    // The extra word goes in as word 5 with an arbitrary filling. The reader has to step over it,
    // or everything behind it would shift by four bytes.
    v1003.insert(4 + 5 * 4, std::string(4, '\x11'));
    Instance d;
    d.read(v1003, 1, 1003);
    EXPECT_EQ(d.controls(), a.controls());

    // 1035 without the second "Locked".
    std::string v1035 = current;
    // Removes word 308, the last one, and leaves the two before it in place.
    v1035.erase(4 + 308 * 4, 4);
    Instance e;
    e.read(v1035, 1, 1035);
    EXPECT_EQ(e.controls(), a.controls());
}

TEST(LimiterProduct, FactoryBuildsTheRequestedProcessorsOnOneModel)
{
    // With a count of 0 the model must still be built, just without processors.
    for (int count : {0, 2}) {
        Instance i(1, count);
        ASSERT_TRUE(i.model);
        ASSERT_EQ(i.instance.dsps.size(), static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            // Gives null if the factory built another type, which the next line catches.
            auto* dsp = dynamic_cast<LimiterDsp*>(i.instance.dsps[static_cast<size_t>(k)].get());
            ASSERT_TRUE(dsp);
            EXPECT_EQ(dsp->index, k);
            EXPECT_EQ(dsp->model, i.instance.dspModel.get());
        }
    }
    // The description is asked for by product id, without an instance, and its version must agree
    // with the one the editor model reports.
    const PluginDescriptor d = ModuleRegistry::describe(productId("wtlt"), HostContext{});
    EXPECT_EQ(std::wstring(d.displayName), L"wUj Limiter");
    EXPECT_EQ(d.stateVersion, 1038);
    EXPECT_EQ(d.sidechainChannels, 0);
    EXPECT_EQ(d.product.getPresetExtension(), L"wtlt");
}

} // namespace
} // namespace corvid::limiter
