/*
 * Checks the shaper's parameter model and product registration: the order of the parameter list,
 * the texts shown, the defaults the processor starts from, and saved bodies written by one
 * instance and read by another. The body tests rely on the byte layout, four-byte words followed
 * by an 11-byte selector record, so a stored parameter added or moved changes their numbers. Where
 * a load must change or keep a value, the target instance is set up before the read.
 */
#include "engine/core/model/SidechainSelector.h"
#include "engine/registry/ModuleRegistry.h"
#include "products/transientshaper/TransientShaperDsp.h"
#include "products/transientshaper/TransientShaperModels.h"
#include "products/transientshaper/TransientShaperProduct.h"
#include "tests/products/ProductTestRig.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace corvid::transientshaper {
namespace {

struct Instance : test::ProductRig<TransientShaperEditorModel>
{
    explicit Instance(int32_t hostKind = 1, int32_t processors = 1)
        : ProductRig(createPluginInstance, hostKind, processors)
    {
    }

    // The six host-visible controls in host order, with the two switches as 1 or 0, so that one
    // vector comparison covers two instances.
    std::vector<float> controls() const
    {
        TransientShaperEditorModel& m = *model;
        return {m.attack.value, m.pump.value, m.sustain.value, m.speed.value, m.clip.value ? 1.0f : 0.0f,
                m.defaultsModel.enabled.value ? 1.0f : 0.0f};
    }
    // Each control gets a different normalised position, so a load that exchanges two of them is
    // seen in controls().
    void moveControls()
    {
        TransientShaperEditorModel& m = *model;
        m.attack.setNormalised(0.9f, ParameterSource::user);
        m.pump.setNormalised(0.4f, ParameterSource::user);
        m.sustain.setNormalised(0.1f, ParameterSource::user);
        m.speed.setNormalised(0.8f, ParameterSource::user);
        m.clip.setNormalised(1.0f, ParameterSource::user);
        m.defaultsModel.enabled.setNormalised(0.0f, ParameterSource::user);
    }
};

TEST(TransientShaperEditorModel, ListsFollowTheParameterTable)
{
    Instance t;
    TransientShaperEditorModel& m = *t.model;
    ASSERT_EQ(m.getAnyParameterCount(), TransientShaperIndex::count);
    // The five controls come first, then the three outputs. They are compared by address, because
    // names repeat.
    const ParameterBase* own[] = {&m.attack, &m.pump, &m.sustain, &m.speed,
                                  &m.clip,   &m.transientOutput, &m.pumpOutput, &m.sustainOutput};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(m.getAnyParameter(i).get(), own[i]) << i;
    // Control and output of one name, told apart by position.
    EXPECT_EQ(m.pump.name, m.pumpOutput.name);
    EXPECT_EQ(m.sustain.name, m.sustainOutput.name);
    EXPECT_EQ(m.getAnyParameter(8).get(), &m.globalsModel.modulationConfigurationVersion);
    EXPECT_EQ(m.getAnyParameter(13).get(), &m.globalsModel.slots[0].source);
    EXPECT_EQ(m.getAnyParameter(418).get(), &m.defaultsModel.locked);
    const std::vector<std::wstring> host = {L"Attack", L"Pump", L"Sustain", L"Speed", L"Clip", L"Enabled"};
    ASSERT_EQ(m.getHostParameterCount(), 6);
    for (int h = 0; h < 6; ++h)
        EXPECT_EQ(m.getHostParameter(h)->name, host[static_cast<size_t>(h)]);
    EXPECT_EQ(m.getHostParameter(1).get(), &m.pump);
    EXPECT_EQ(m.getHostParameter(5)->index, TransientShaperIndex::enabled);
    EXPECT_EQ(m.getPluginId(), productId("wttr"));
    EXPECT_EQ(m.getVersion(), 1027);
}

TEST(TransientShaperEditorModel, ControlsReadInPercent)
{
    Instance t;
    TransientShaperEditorModel& m = *t.model;
    // Equal steps multiply the speed: 0.2 to 1 and 1 to 5 are both a factor of 5, which puts 100 %
    // in the middle. The percent sign follows a narrow no-break space, U+202F.
    const std::pair<float, const wchar_t*> speeds[] = {{0.0f, L"20\u202F%"}, {0.5f, L"100\u202F%"},
                                                       {1.0f, L"500\u202F%"}};
    for (auto [normalised, text] : speeds) {
        m.speed.setNormalised(normalised, ParameterSource::user);
        EXPECT_EQ(m.speed.getText(), text) << normalised;
    }
    // Still holds the last position set in the loop.
    EXPECT_FLOAT_EQ(m.speed.value, 5.0f);
    EXPECT_EQ(m.clip.getText(), L"off");
    m.clip.setNormalised(1.0f, ParameterSource::user);
    EXPECT_EQ(m.clip.getText(), L"on");
    EXPECT_EQ(m.attack.getText(), L"0\u202F%");
    EXPECT_FLOAT_EQ(m.attack.getNormalised(), 0.5f);
}

TEST(TransientShaperDspModel, StartsFromTheDefaults)
{
    TransientShaperDspModel m{HostContext{}};
    EXPECT_EQ(fromRawData<float>(m.attack.raw), 0.0f);
    EXPECT_EQ(fromRawData<float>(m.speed.raw), 1.0f);
    EXPECT_FLOAT_EQ(m.speed.normalised, 0.5f);
    EXPECT_FLOAT_EQ(m.attack.normalised, 0.5f);
    EXPECT_FALSE(m.clip.ramped);
    EXPECT_TRUE(m.clip.modulated);
    // -1 means that no key input is selected; the selectable ones start at 0.
    EXPECT_EQ(m.getSidechainSelection(0).getCurrent(), -1);
    // Room for all three output parameters, so that adding one change for each needs no
    // reallocation.
    EXPECT_GE(m.outputChanges.capacity(), 3u);
    EXPECT_THROW(m.getTipletList(0), std::out_of_range);
}

TEST(TransientShaperEditorModel, BodiesHoldTheStoredParametersAndTheSelector)
{
    // Length of the selector record at the end of a body.
    constexpr size_t off = 11;
    Instance a;
    // 1244 bytes are 311 four-byte words. A preset lacks two of them, the host-only switches,
    // hence 1236; host kind 3 stores just ten, 301 fewer.
    EXPECT_EQ(a.write(1).size(), 1244u + off);
    EXPECT_EQ(a.write(2).size(), 1236u + off);
    Instance hosted(3);
    EXPECT_EQ(hosted.write(1).size(), 40u + off);

    a.moveControls();
    a.setHostSwitches();
    a.model->sidechainSelector->select(0);
    const std::string body = a.write(1);
    Instance b;
    b.read(body, 1, 1027);
    EXPECT_EQ(b.controls(), a.controls());
    EXPECT_EQ(b.model->sidechainSelector->getCurrent().id, 0);
    // Writing the loaded instance again gives the same bytes, so the stored values survive the
    // round trip, including those controls() does not list.
    EXPECT_EQ(b.write(1), body);

    // Presets leave the host-only switches alone.
    Instance c;
    c.setHostSwitches();
    c.read(a.write(2), 2, 1027);
    EXPECT_EQ(c.controls(), a.controls());
    EXPECT_TRUE(c.model->defaultsModel.minimized.value);
    EXPECT_TRUE(c.model->defaultsModel.lowPrecisionWorkaround.value);
}

// A 1000 body: no "Minimized", workaround switch, second "Locked" or key-input choice yet.
TEST(TransientShaperEditorModel, BodyOfVersion1000KeepsTheKeyInputChoice)
{
    Instance a;
    a.moveControls();
    std::string v1000 = a.write(1);
    v1000.erase(v1000.size() - 11); // the selector
    // The offset is 4 leading bytes, 306 words and "Enabled" itself: 4 + 1224 + 4 = 1232. The 12
    // bytes from there up to 1244 are three words.
    v1000.erase(4 + 306 * 4 + 4, 12); // after "Enabled": the three later switches
    Instance b;
    b.setHostSwitches();
    // The shortened body has no selector, so this choice has to survive the read, whereas the
    // missing switches fall back to off.
    b.model->sidechainSelector->select(0);
    b.read(v1000, 1, 1000);
    EXPECT_EQ(b.controls(), a.controls());
    EXPECT_EQ(b.model->sidechainSelector->getCurrent().id, 0);
    EXPECT_FALSE(b.model->defaultsModel.minimized.value);
    EXPECT_FALSE(b.model->defaultsModel.lowPrecisionWorkaround.value);
    EXPECT_FALSE(b.model->defaultsModel.locked.value);
}

TEST(TransientShaperProduct, DescriptorAndFactory)
{
    const PluginDescriptor d = makePluginDescriptor(HostContext{});
    EXPECT_EQ(d.product.getNames(), (std::vector<std::wstring>{L"Transient Shaper", L"Trns. Shpr"}));
    EXPECT_EQ(d.product.getName(), L"Transient Shaper");
    EXPECT_EQ(d.stateVersion, 1027);
    EXPECT_EQ(d.sidechainChannels, 2);
    EXPECT_EQ(d.aaxCategory, 2);
    EXPECT_EQ(d.product.getColour(), 0xff446799u);
    for (auto [hostKind, count] : {std::pair{1, 2u}, std::pair{5, 2u}, std::pair{3, 1u}}) {
        Instance i(hostKind, 2);
        EXPECT_EQ(i.model->sidechainSelector->getChoices()->getEntries().size(), count) << hostKind;
        ASSERT_EQ(i.instance.dsps.size(), 2u);
        // Both processors point to one shared model, so a parameter change there reaches both.
        EXPECT_EQ(i.instance.dsps[1]->model, i.instance.dsps[0]->model);
    }
    EXPECT_EQ(ModuleRegistry::create(productId("wttr"), HostContext{1, 1, 0}).dsps.size(), 1u);
}

} // namespace
} // namespace corvid::transientshaper
