/*
 * Exercises the stereo product from its parameter tables through to instances built by the
 * registry. The editor tests build a StereoInstance with createPluginInstance, move controls on
 * its model and compare texts, values or saved bytes. Bodies travel as byte strings: one instance
 * writes, another reads under a given version, and a second write must give the same bytes. Older
 * layouts are put together word by word with stereoLe32, so they do not depend on the current
 * writer. The processor's model is checked on its own, without an instance.
 */
#include "engine/core/model/StateStream.h"
#include "engine/registry/ModuleRegistry.h"
#include "products/stereo/StereoDsp.h"
#include "products/stereo/StereoModels.h"
#include "products/stereo/StereoProduct.h"
#include "products/ProductTestRig.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace corvid::stereo {
namespace {

using StereoInstance = test::ProductRig<StereoEditorModel>;

// Shifts out the lowest byte first, so the result is the same on a machine of either byte order: 1
// becomes 01 00 00 00.
std::string stereoLe32(uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
}

TEST(StereoEditorModel, ListsFollowTheParameterTable)
{
    StereoInstance s(createPluginInstance, 1, 1);
    StereoEditorModel& m = *s.model;
    ASSERT_EQ(m.getAnyParameterCount(), StereoIndex::count);
    // Pairs a table position with the address of the member expected there; comparing addresses
    // catches two entries swapped even if their names and values agree.
    const std::pair<int32_t, ParameterBase*> placed[] = {{StereoIndex::enabled, &m.defaultsModel.enabled},
                                                         {StereoIndex::width, &m.width},
                                                         {StereoIndex::pan, &m.pan},
                                                         {StereoIndex::panPosition, &m.panPosition},
                                                         {StereoIndex::correlation, &m.correlation},
                                                         {StereoIndex::mid, &m.mid}};
    for (auto [position, parameter] : placed)
        EXPECT_EQ(m.getAnyParameter(position).get(), parameter) << position;
    // The own list and the host list have different orders: Mid is second here and last for the
    // host, and Pan Position and Correlation are missing from the host's list.
    const std::vector<std::wstring> own = {L"Width", L"Mid", L"Pan", L"Pan Position", L"Correlation"};
    ASSERT_EQ(m.getParameterCount(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(m.getParameter(i)->name, own[static_cast<size_t>(i)]);
    const std::vector<std::wstring> host = {L"Enabled", L"Width", L"Pan", L"Mid"};
    ASSERT_EQ(m.getHostParameterCount(), 4);
    for (int h = 0; h < 4; ++h)
        EXPECT_EQ(m.getHostParameter(h)->name, host[static_cast<size_t>(h)]);
    EXPECT_EQ(m.getSidechainSelectorCount(), 0);
    EXPECT_EQ(m.getVersion(), 1038);
    EXPECT_EQ(m.getPluginId(), productId("wtst"));
    EXPECT_EQ(m.mid.targetId.index, StereoIndex::mid);
}

struct StereoTextCase
{
    const char* name;
    float normalised;
    std::wstring text;
};

TEST(StereoEditorModel, KnobTravelAndTexts)
{
    StereoInstance s(createPluginInstance, 1, 1);
    StereoEditorModel& m = *s.model;
    // A new instance: 100 %, 100 %, centred.
    EXPECT_EQ(m.width.getText(), L"100\u202F%");
    EXPECT_EQ(m.mid.getText(), L"100\u202F%");
    EXPECT_EQ(m.pan.getText(), L"<C>");
    EXPECT_NEAR(m.width.getNormalised(), 0.5f, 1e-6f);
    EXPECT_EQ(m.mid.getNormalised(), 1.0f);
    // Width at 0.25 and Mid at 0.5 both read 17 %, Width at 0.5 and Mid at 1.0 both 100 %, so at
    // these points Width's lower half matches Mid's whole travel. Pan fits 2n − 1: 0.25 gives
    // −0.5, shown as 50 % L.
    const StereoTextCase cases[] = {{"width", 0.5f, L"100\u202F%"}, {"width", 1.0f, L"600\u202F%"},
                                    {"width", 0.25f, L"17\u202F%"},  {"mid", 1.0f, L"100\u202F%"},
                                    {"mid", 0.5f, L"17\u202F%"},     {"pan", 0.25f, L"50\u202F%\u202FL"},
                                    {"pan", 1.0f, L"100\u202F%\u202FR"}};
    for (const StereoTextCase& c : cases) {
        // A name other than width or mid selects Pan, so a case for another parameter needs its
        // own branch here.
        Parameter<float, false>& p = std::string(c.name) == "width" ? m.width : std::string(c.name) == "mid" ? m.mid : m.pan;
        p.setNormalised(c.normalised, ParameterSource::user);
        EXPECT_EQ(p.getText(), c.text) << c.name << " " << c.normalised;
    }
    // Twice the top of the range: the setter must clamp the raw value to 1, not store it.
    m.mid.setRawValue(2.0f, ParameterSource::user);
    EXPECT_EQ(m.mid.value, 1.0f);
}

TEST(StereoDspModel, StartsFromTheDefaultsAndRefusesLists)
{
    StereoDspModel m{HostContext{}};
    // The default comes back from the knob's curve within one rounding step.
    EXPECT_NEAR(fromRawData<float>(m.width.raw), 1.0f, 6e-8f);
    EXPECT_EQ(fromRawData<float>(m.mid.raw), 1.0f);
    EXPECT_EQ(m.pan.normalised, 0.5f);
    EXPECT_EQ(m.parameters.size(), static_cast<size_t>(StereoIndex::count));
    EXPECT_EQ(m.parameters[StereoIndex::mid], &m.mid);
    EXPECT_EQ(m.getSidechainSelectionCount(), 0);
    EXPECT_THROW(m.getSidechainSelection(0), std::out_of_range);
    EXPECT_EQ(m.getTipletListCount(), 0);
    EXPECT_THROW(m.getTipletList(0), std::out_of_range);
    ParameterRawData raw = 0;
    m.widthMapper.normalisedToRaw(0.5f, &raw);
    EXPECT_NEAR(fromRawData<float>(raw), 1.0f, 1e-6f);
}

TEST(StereoEditorModel, FreshBodiesAndRoundTrip)
{
    StereoInstance a(createPluginInstance, 1, 1);
    // Flag, Enabled, Width, Pan, active modulations, 300 slot entries, Mid, then Minimized and
    // the workaround switch (host state only) and the second "Locked".
    EXPECT_EQ(a.write(SaveScope::hostState).size(), 1236u);
    // Two words fewer than the host state: 307 words × 4 bytes = 1228, against 309 × 4 = 1236.
    EXPECT_EQ(a.write(SaveScope::preset).size(), 1228u);

    // The three controls leave their normalised defaults of 0.5, 1.0 and 0.5, so a value that was
    // not restored cannot match by chance.
    a.model->width.setNormalised(0.8f, ParameterSource::user);
    a.model->mid.setNormalised(0.3f, ParameterSource::user);
    a.model->pan.setNormalised(0.1f, ParameterSource::user);
    const std::string bytes = a.write(SaveScope::hostState);
    StereoInstance b(createPluginInstance, 1, 1);
    b.read(bytes, SaveScope::hostState, 1038);
    EXPECT_EQ(b.model->width.value, a.model->width.value);
    EXPECT_EQ(b.model->mid.value, a.model->mid.value);
    EXPECT_EQ(b.model->pan.value, a.model->pan.value);
    EXPECT_EQ(b.write(SaveScope::hostState), bytes);
}

// An old body: flag, Enabled, Width 2, Pan −0.5, the two meters when asked for, active
// modulations and 300 empty slot entries.
std::string oldStereoBody(bool meters)
{
    // These four words and the 301 modulation words make 16 + 1204 = 1220 bytes; the two meters
    // bring it to 1228. No Mid follows in either form.
    std::string bytes = stereoLe32(1) + stereoLe32(1) + stereoLe32(toRawData(2.0f)) + stereoLe32(toRawData(-0.5f));
    if (meters)
        bytes += stereoLe32(toRawData(0.9f)) + stereoLe32(toRawData(-0.9f));
    bytes += stereoLe32(0);
    for (int i = 0; i < 300; ++i)
        bytes += stereoLe32(0);
    return bytes;
}

TEST(StereoEditorModel, OlderBodiesResetMidAndSkipMeters)
{
    StereoInstance s(createPluginInstance, 1, 1);
    // Mid starts away from 1.0 so that the reset is visible. Correlation gets 0.5, which differs
    // from both stored meter words and must survive the reads.
    s.model->mid.setRawValue(0.25f, ParameterSource::user);
    s.model->correlation.setRawValue(0.5f, ParameterSource::user);
    s.read(oldStereoBody(false), SaveScope::preset, 1006);
    EXPECT_FLOAT_EQ(s.model->width.value, 2.0f);
    EXPECT_FLOAT_EQ(s.model->pan.value, -0.5f);
    EXPECT_EQ(s.model->mid.value, 1.0f);

    s.model->mid.setRawValue(0.25f, ParameterSource::user);
    // The same values must come out with 8 more bytes in the middle: the reader has to step over
    // the meters to stay aligned with the words behind them.
    s.read(oldStereoBody(true), SaveScope::hostState, 1003);
    EXPECT_FLOAT_EQ(s.model->width.value, 2.0f);
    EXPECT_FLOAT_EQ(s.model->pan.value, -0.5f);
    EXPECT_EQ(s.model->mid.value, 1.0f);
    EXPECT_EQ(s.model->correlation.value, 0.5f);
}

TEST(StereoProduct, FactoryAndRegistryBuildWorkingInstances)
{
    const PluginDescriptor d = makePluginDescriptor(HostContext{});
    EXPECT_EQ(std::wstring(d.name), L"Stereo");
    EXPECT_EQ(std::wstring(d.displayName), L"wUj Stereo");
    EXPECT_EQ(d.stateVersion, 1038);
    EXPECT_EQ(d.version, 0x10009u);
    // Zero processors is a valid count: the model must still be there, with an empty processor
    // list.
    for (int count : {0, 2}) {
        StereoInstance s(createPluginInstance, 1, count);
        ASSERT_TRUE(s.model);
        ASSERT_EQ(s.instance.dsps.size(), static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            auto* dsp = dynamic_cast<StereoDsp*>(s.instance.dsps[static_cast<size_t>(k)].get());
            ASSERT_TRUE(dsp);
            EXPECT_EQ(dsp->index, k);
            // The processors of one instance share one model, so a parameter set there reaches
            // both.
            EXPECT_EQ(dsp->model, s.instance.dspModel.get());
        }
    }
    PluginInstance registered = ModuleRegistry::create(productId("wtst"), HostContext{1, 1, 0});
    ASSERT_EQ(registered.dsps.size(), 1u);
    EXPECT_TRUE(registered.editor);
}

} // namespace
} // namespace corvid::stereo
