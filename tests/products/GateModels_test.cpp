/*
 * Checks the Gate's editor and processing models, its text formatters, its stored bodies and its
 * factory. Most tests start from an Instance, which builds the product through
 * createPluginInstance; bodies are then written by one instance and read by another, in mode 1 for
 * host states and mode 2 for presets. Sizes and offsets are spelled out in bytes, so a change to
 * the order or number of stored parameters fails here. Older bodies are made by cutting the later
 * switches out of a current one.
 */
#include "engine/control/Controller.h"
#include "engine/core/model/SidechainSelector.h"
#include "engine/registry/ModuleRegistry.h"
#include "products/gate/GateDsp.h"
#include "products/gate/GateModels.h"
#include "products/gate/GateProduct.h"
#include "tests/products/ProductTestRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace corvid::gate {
namespace {

// One Gate product with typed access to its editor model. Host kind 1 with one processor is the
// usual case; kind 3 acts as the modular host, whose bodies are shorter and whose reads leave the
// configuration version alone.
struct Instance : test::ProductRig<GateEditorModel>
{
    explicit Instance(int32_t hostKind = 1, int32_t processors = 1)
        : ProductRig(createPluginInstance, hostKind, processors)
    {
    }

    // The eight controls and "Enabled", as stored.
    std::vector<float> controls() const
    {
        // Switches become 1 or 0 so that a single vector comparison covers all nine values.
        GateEditorModel& m = *model;
        return {m.attack.value, m.hold.value,      m.release.value, m.threshold.value,
                m.tolerance.value, m.range.value, m.lookAhead.value ? 1.0f : 0.0f, m.flip.value ? 1.0f : 0.0f,
                m.defaultsModel.enabled.value ? 1.0f : 0.0f};
    }
    // Moves the controls off their defaults, so that one a read skips stays different. No float
    // control starts at a normalised 0.2; look-ahead starts on and flip off, hence the opposite
    // values for them.
    void moveControls()
    {
        GateEditorModel& m = *model;
        for (ParameterBase* p : std::initializer_list<ParameterBase*>{&m.attack, &m.hold, &m.release, &m.threshold,
                                                                      &m.tolerance, &m.range})
            p->setNormalised(0.2f, ParameterSource::user);
        m.lookAhead.setNormalised(0.0f, ParameterSource::user);
        m.flip.setNormalised(1.0f, ParameterSource::user);
        m.defaultsModel.enabled.setNormalised(0.0f, ParameterSource::user);
    }
    int32_t configurationVersion() const { return model->globalsModel.modulationConfigurationVersion.value; }
};

// Host-state offsets of the body (after the int32 flag): rows 0–7, "Active modulations",
// 300 slot values, then "Enabled", "Minimized", the workaround switch and the second "Locked".
struct GateBody
{
    // The flag takes 4 bytes and 8 + 1 + 300 = 309 values of 4 bytes follow, so "Enabled" starts
    // at 1240, "Minimized" at 1244 and the second "Locked" at 1252. The selector begins at 1256.
    static constexpr size_t enabled = 4 + 309 * 4;
    static constexpr size_t minimized = enabled + 4;
    static constexpr size_t secondLocked = enabled + 12;
};

TEST(GateEditorModel, ListsFollowTheParameterTable)
{
    Instance g;
    GateEditorModel& m = *g.model;
    ASSERT_EQ(m.getAnyParameterCount(), GateIndex::count);
    const ParameterBase* own[] = {&m.attack,    &m.hold,      &m.release,   &m.threshold,
                                  &m.tolerance, &m.range,     &m.lookAhead, &m.flip,
                                  &m.currentGain, &m.currentPeak, &m.currentGate};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(m.getAnyParameter(i).get(), own[i]) << i;
        EXPECT_EQ(m.getParameter(i).get(), own[i]) << i;
    }
    // A slot takes four positions, from its source to its multiplier: slot 0 starts at 16, so the
    // multiplier of slot 99 is at 16 + 99 * 4 + 3 = 415 and the defaults model follows at 416.
    const std::pair<int, const ParameterBase*> shared[] = {
        {11, &m.globalsModel.modulationConfigurationVersion}, {12, &m.globalsModel.activeModulations},
        {16, &m.globalsModel.slots[0].source},  {19, &m.globalsModel.slots[0].multiplier},
        {415, &m.globalsModel.slots[99].multiplier}, {416, &m.defaultsModel.enabled},
        {417, &m.defaultsModel.minimized}, {419, &m.defaultsModel.heldState}, {421, &m.defaultsModel.locked}};
    for (auto [position, parameter] : shared)
        EXPECT_EQ(m.getAnyParameter(position).get(), parameter) << position;
    const std::vector<std::wstring> host = {L"Attack",    L"Hold",  L"Release",    L"Threshold", L"Tolerance",
                                            L"Range",     L"Look-ahead", L"Flip", L"Enabled"};
    ASSERT_EQ(m.getHostParameterCount(), 9);
    for (int h = 0; h < 9; ++h)
        EXPECT_EQ(m.getHostParameter(h)->name, host[static_cast<size_t>(h)]);
    // A position in the host's list is not a model index: the three meters are left out of that
    // list, so "Enabled" comes right after Flip there. A parameter the host does not see has host
    // index -1.
    EXPECT_EQ(m.getHostParameter(8)->index, GateIndex::enabled);
    EXPECT_EQ(m.currentGate.hostIndex, -1);
    EXPECT_EQ(m.getGlobalParameterCount(), 406);
    EXPECT_EQ(m.getPluginId(), productId("wtgt"));
    EXPECT_EQ(m.getVersion(), 1029);
    ASSERT_EQ(m.getSidechainSelectorCount(), 1);
    EXPECT_EQ(m.getSidechainSelector(0)->getName(), L"Sidechain");
}

TEST(GateEditorModel, FreshModelHasTheDefaults)
{
    Instance g;
    GateEditorModel& m = *g.model;
    // Each pair holds the stored value and its normalised position. The positions are rounded to
    // four digits, so they are compared with a tolerance: Tolerance 2 sits at log10(2), about
    // 0.3010.
    const std::pair<const Parameter<float, false>*, std::pair<float, float>> defaults[] = {
        {&m.attack, {0.005f, 0.3243f}},   {&m.hold, {0.025f, 0.4401f}},      {&m.release, {0.025f, 0.4455f}},
        {&m.threshold, {1.0f, 0.9091f}}, {&m.tolerance, {2.0f, 0.3010f}}, {&m.range, {1.0f, 1.0f}}};
    for (auto [p, values] : defaults) {
        EXPECT_FLOAT_EQ(p->value, values.first) << p->name.str();
        EXPECT_NEAR(p->getNormalised(), values.second, 1e-4f) << p->name.str();
    }
    EXPECT_TRUE(m.lookAhead.value);
    EXPECT_FALSE(m.flip.value);
    // Range follows the square of the normalised position: 0.5 * 0.5 = 0.25.
    m.range.setNormalised(0.5f, ParameterSource::user);
    EXPECT_FLOAT_EQ(m.range.value, 0.25f);
    // The bottom of Hold is 1 ms, whereas Attack reaches exactly 0.
    m.hold.setNormalised(0.0f, ParameterSource::user);
    EXPECT_FLOAT_EQ(m.hold.value, 0.001f);
    m.attack.setNormalised(0.0f, ParameterSource::user);
    EXPECT_EQ(m.attack.value, 0.0f);
}

// The processing model's fresh values agree with the editor's defaults.
TEST(GateDspModel, StartsFromTheDefaultsAndDetectsOnTheMainInput)
{
    GateDspModel m{HostContext{}};
    EXPECT_FLOAT_EQ(fromRawData<float>(m.attack.raw), 0.005f);
    EXPECT_NEAR(m.threshold.normalised, 10.0f / 11.0f, 1e-4f);
    EXPECT_EQ(fromRawData<int32_t>(m.lookAhead.raw), 1);
    EXPECT_TRUE(m.attack.ramped && m.range.modulated);
    EXPECT_FALSE(m.lookAhead.ramped || m.flip.modulated || m.currentGate.ramped);
    for (DspParameterState* s : {&m.currentGain, &m.currentPeak, &m.currentGate})
        EXPECT_EQ(fromRawData<float>(s->raw), 0.0f);
    // -1 means that no key bus is selected.
    EXPECT_EQ(m.getSidechainSelection(0).getCurrent(), -1);
    EXPECT_EQ(m.getSidechainSelectionCount(), 1);
    // One selection exists, so index 1 is the first outside the range; with no tiplet lists even
    // index 0 throws. Looking up an unknown tiplet id gives null and does not throw.
    EXPECT_THROW(m.getSidechainSelection(1), std::out_of_range);
    EXPECT_THROW(m.getTipletList(0), std::out_of_range);
    EXPECT_EQ(m.getTipletListCount(), 0);
    EXPECT_EQ(m.findTipletInstance(7), nullptr);
    EXPECT_EQ(m.parameters[GateIndex::enabled], &m.defaults.enabled);
}

struct TextCase
{
    float value;
    const wchar_t* text;
};

TEST(GateFormatters, RangeReadsAsDecibelsOfAttenuation)
{
    // The text is the attenuation of the gain that is left, 1 - value: 0.999 leaves 0.001, which
    // is 60 dB down. At 1 nothing is left, hence the "Inf" text.
    RangeFormatter<float> f;
    for (const TextCase c : {TextCase{0.0f, L"0 dB"}, {0.5f, L"6.02\u202FdB"}, {0.9f, L"20.00\u202FdB"},
                             {0.999f, L"60.00\u202FdB"}, {1.0f, L"Inf dB"}})
        EXPECT_EQ(f.format(c.value), c.text) << c.value;
    // Parsing inverts the formula: 6 dB gives 1 - 10^(-6/20) = 1 - 0.5012 = 0.4988. A decimal
    // comma and a trailing unit are accepted too.
    EXPECT_NEAR(f.parse(L"6"), 0.4988f, 1e-4f);
    EXPECT_NEAR(f.parse(L"12"), 0.7488f, 1e-4f);
    EXPECT_NEAR(f.parse(L"6,0 dB"), 0.4988f, 1e-4f);
    EXPECT_EQ(f.parse(L"Inf dB"), 1.0f);
}

TEST(GateFormatters, ControlsReadInTheirUnits)
{
    Instance g;
    GateEditorModel& m = *g.model;
    EXPECT_EQ(m.tolerance.getText(), L"+6.02\u202FdB");
    EXPECT_EQ(m.lookAhead.getText(), L"on");
    EXPECT_EQ(m.flip.getText(), L"off");
    EXPECT_EQ(m.range.getText(), L"Inf dB");
    m.range.setFromText(L"6");
    EXPECT_NEAR(m.range.value, 0.4988f, 1e-4f);
    // The normalised position is the square root of the value: sqrt(0.4988) is about 0.7063.
    EXPECT_NEAR(m.range.getNormalised(), 0.7063f, 1e-4f);
    EXPECT_EQ(m.currentGate.getText(), L"0.000");
}

TEST(GateEditorModel, BodiesHoldTheStoredParametersAndTheSelector)
{
    constexpr size_t off = 11; // int32 id, int32 length, "Off"
    Instance a;
    // 4 + 309 * 4 + 4 * 4 = 1256 bytes come before the selector. A preset is 8 bytes shorter, the
    // size of the two switches that presets leave alone.
    EXPECT_EQ(a.write(1).size(), 1256u + off);
    EXPECT_EQ(a.write(2).size(), 1248u + off);
    Instance hosted(3);
    // 1256 - 301 * 4 = 52: the size without "Active modulations" and the 300 slot values.
    EXPECT_EQ(hosted.write(1).size(), 52u + off);

    a.moveControls();
    a.setHostSwitches();
    a.model->sidechainSelector->select(0);
    const std::string body = a.write(1);
    // The selector's id and name length take 8 bytes, followed by the nine characters of the
    // chosen input in place of "Off".
    EXPECT_EQ(body.size(), 1256u + 8 + std::string("INPUT 3+4").size());
    Instance b;
    b.read(body, 1, 1029);
    EXPECT_EQ(b.controls(), a.controls());
    EXPECT_EQ(b.model->sidechainSelector->getCurrent().id, 0);
    EXPECT_TRUE(b.model->defaultsModel.minimized.value);
    EXPECT_TRUE(b.model->defaultsModel.locked.value);
    // Writing the loaded state again has to give the same bytes, which also covers values not
    // compared above.
    EXPECT_EQ(b.write(1), body);
}

TEST(GateEditorModel, ReadsOutsideTheModularHostRaiseTheConfigurationVersion)
{
    for (int32_t hostKind : {1, 3}) {
        Instance a(hostKind);
        const std::string body = a.write(1);
        const int32_t before = a.configurationVersion();
        a.read(body, 1, 1029);
        a.read(a.write(2), 2, 1029);
        // The version is not among the stored values, so the rise comes from the reads themselves,
        // one for the host state and one for the preset.
        EXPECT_EQ(a.configurationVersion(), before + (hostKind == 3 ? 0 : 2)) << hostKind;
    }
}

TEST(GateEditorModel, PresetsNeverTouchTheHostOnlySwitches)
{
    Instance a;
    a.moveControls();
    const std::string preset = a.write(2);
    Instance b;
    // The switches are set before the read, so a preset that reset them would be noticed.
    b.setHostSwitches();
    b.read(preset, 2, 1029);
    EXPECT_EQ(b.controls(), a.controls());
    EXPECT_TRUE(b.model->defaultsModel.minimized.value);
    EXPECT_TRUE(b.model->defaultsModel.lowPrecisionWorkaround.value);
}

// 1025 bodies, with the second "Locked" (as the version tables read it) and without it
// (as bodies of that version were written), and a 1002 body without any of the later switches.
TEST(GateEditorModel, OlderBodiesLoadTheControls)
{
    Instance a;
    a.moveControls();
    a.setHostSwitches();
    const std::string current = a.write(1);
    std::string withoutLocked = current;
    withoutLocked.erase(GateBody::secondLocked, 4);
    for (const std::string& body : {current, withoutLocked}) {
        Instance b;
        b.read(body, 1, 1025);
        EXPECT_EQ(b.controls(), a.controls()) << body.size();
        EXPECT_TRUE(b.model->defaultsModel.minimized.value) << body.size();
        // The selector follows the switches, so reading it correctly shows that the missing four
        // bytes did not shift what comes after them.
        EXPECT_EQ(b.model->sidechainSelector->getCurrent().id, a.model->sidechainSelector->getCurrent().id);
    }

    std::string v1002 = withoutLocked;
    // The second "Locked" is already gone, and it lay behind this offset, so the offset still
    // holds. The 8 bytes are "Minimized" and the workaround switch.
    v1002.erase(GateBody::minimized, 8);
    Instance c;
    // All three switches are on beforehand: a host state from before they existed has to turn them
    // off, unlike a preset, which leaves its host-only switches as they were.
    c.setHostSwitches();
    c.read(v1002, 1, 1002);
    EXPECT_EQ(c.controls(), a.controls());
    EXPECT_FALSE(c.model->defaultsModel.minimized.value);
    EXPECT_FALSE(c.model->defaultsModel.lowPrecisionWorkaround.value);
    EXPECT_FALSE(c.model->defaultsModel.locked.value);
}

TEST(GateProduct, OffersTheHostsKeyInputByHostKind)
{
    // Kinds 3 and 4 get no key input at all, and kind 5 gets one under another name.
    const std::pair<int32_t, std::vector<std::wstring>> cases[] = {
        {0, {L"Off", L"INPUT 3+4"}}, {1, {L"Off", L"INPUT 3+4"}}, {2, {L"Off", L"INPUT 3+4"}},
        {5, {L"Off", L"Key Input"}}, {3, {L"Off"}},               {4, {L"Off"}}};
    for (const auto& [hostKind, choices] : cases) {
        Instance i(hostKind);
        std::vector<std::wstring> names;
        for (const InputConfigEntry& e : i.model->sidechainSelector->getChoices()->getEntries())
            names.push_back(e.name);
        EXPECT_EQ(names, choices) << hostKind;
    }
}

TEST(GateProduct, FactoryBuildsProcessorsOnOneModelBoundToTheSelector)
{
    Instance i(1, 2);
    ASSERT_EQ(i.instance.dsps.size(), 2u);
    for (int k = 0; k < 2; ++k) {
        auto* dsp = dynamic_cast<GateDsp*>(i.instance.dsps[static_cast<size_t>(k)].get());
        ASSERT_TRUE(dsp);
        EXPECT_EQ(dsp->index, k);
        EXPECT_EQ(dsp->model, i.instance.dspModel.get());
    }
    auto* dspModel = dynamic_cast<GateDspModel*>(i.instance.dspModel.get());
    i.model->sidechainSelector->select(0);
    // The choice made in the editor model reaches the processing model as a pending value; no
    // block has run that could take it over.
    EXPECT_EQ(dspModel->sidechain.getPending(), 0);
    const PluginDescriptor d = makePluginDescriptor(HostContext{});
    EXPECT_EQ(std::wstring(d.displayName), L"wUj Gate");
    EXPECT_EQ(d.stateVersion, 1029);
    EXPECT_EQ(d.sidechainChannels, 2);
    EXPECT_EQ(d.aaxCategory, 128);
    EXPECT_EQ(ModuleRegistry::create(productId("wtgt"), HostContext{1, 1, 0}).dsps.size(), 1u);
}

} // namespace
} // namespace corvid::gate
