/*
 * Checks the compressor's parameter model, its text formats, its saved state and the factory that
 * builds it. Most tests create a plugin instance through a rig, change values on the editor model,
 * and then look at the text, the written bytes or the processing model. The state tests write a
 * body from one instance and read it into another, passing the body kind (1 for host state, 2 for
 * a preset) and the version it should be read as. Older bodies are cut from a current one by byte
 * offset, so those offsets must move with the stored layout.
 */
#include "engine/control/Controller.h"
#include "engine/core/model/SidechainSelector.h"
#include "engine/registry/ModuleRegistry.h"
#include "products/compressor/CompressorDsp.h"
#include "products/compressor/CompressorModels.h"
#include "products/compressor/CompressorProduct.h"
#include "tests/products/ProductTestRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace corvid::compressor {
namespace {

struct Instance : test::ProductRig<CompressorEditorModel>
{
    explicit Instance(int32_t hostKind = 1, int32_t processors = 1)
        : ProductRig(createPluginInstance, hostKind, processors)
    {
    }

    // The six controls and "Enabled", as stored.
    std::vector<float> controls() const
    {
        // Flattens the values to floats so that two instances compare with one EXPECT_EQ.
        // "Minimized" and the workaround switch are left out, which is why the state tests check
        // them separately.
        CompressorEditorModel& m = *model;
        return {m.attack.value, m.release.value, static_cast<float>(m.mode.value), m.ratio.value,
                m.threshold.value, m.makeup.value, m.defaultsModel.enabled.value ? 1.0f : 0.0f};
    }
    // Every control moved away from its default.
    void moveControls()
    {
        CompressorEditorModel& m = *model;
        m.attack.setNormalised(0.1f, ParameterSource::user);
        m.release.setNormalised(0.9f, ParameterSource::user);
        m.mode.setNormalised(1.0f, ParameterSource::user);
        m.ratio.setNormalised(0.7f, ParameterSource::user);
        m.threshold.setNormalised(0.3f, ParameterSource::user);
        m.makeup.setNormalised(0.6f, ParameterSource::user);
        // "Enabled" goes to 0 because the stored state has to differ from a fresh instance;
        // otherwise a read that skipped it would go unnoticed.
        m.defaultsModel.enabled.setNormalised(0.0f, ParameterSource::user);
        m.defaultsModel.minimized.setNormalised(1.0f, ParameterSource::user);
        m.defaultsModel.lowPrecisionWorkaround.setNormalised(1.0f, ParameterSource::user);
    }
};

TEST(CompressorEditorModel, ListsFollowTheParameterTable)
{
    Instance c;
    CompressorEditorModel& m = *c.model;
    ASSERT_EQ(m.getAnyParameterCount(), CompressorIndex::count);
    const std::pair<int32_t, ParameterBase*> placed[] = {
        {CompressorIndex::attack, &m.attack},       {CompressorIndex::release, &m.release},
        {CompressorIndex::mode, &m.mode},           {CompressorIndex::ratio, &m.ratio},
        {CompressorIndex::threshold, &m.threshold}, {CompressorIndex::makeup, &m.makeup},
        {CompressorIndex::currentGain, &m.currentGain}, {CompressorIndex::currentPeak, &m.currentPeak},
        {CompressorIndex::currentAttenuation, &m.currentAttenuation}};
    // The table position serves both as the lookup key and as the parameter's own index, so
    // reordering one without the other fails here.
    for (auto [position, parameter] : placed) {
        EXPECT_EQ(m.getAnyParameter(position).get(), parameter) << position;
        EXPECT_EQ(parameter->index, position);
    }
    // The host's order is not the table's: "Enabled" comes first and the meters are absent. A
    // parameter the host doesn't see has hostIndex -1, as "Current Peak" shows below.
    const std::vector<std::wstring> host = {L"Enabled", L"Attack", L"Release", L"Mode", L"Ratio", L"Threshold",
                                            L"Makeup"};
    ASSERT_EQ(m.getHostParameterCount(), 7);
    for (int h = 0; h < 7; ++h) {
        EXPECT_EQ(m.getHostParameter(h)->name, host[static_cast<size_t>(h)]);
        EXPECT_EQ(m.getHostParameter(h)->hostIndex, h);
    }
    EXPECT_EQ(m.currentPeak.hostIndex, -1);
    EXPECT_EQ(m.getParameterCount(), 9);
    EXPECT_EQ(m.getGlobalParameterCount(), 406);
    EXPECT_EQ(m.getPluginId(), productId("wtcp"));
    EXPECT_EQ(m.getVersion(), 1039);
    ASSERT_EQ(m.getSidechainSelectorCount(), 1);
    EXPECT_EQ(m.getSidechainSelector(0)->getName(), L"Sidechain");
    // Both defaults sit on logarithmic scales: log(100) / log(199.526) is about 0.8696 for the
    // threshold, and log(2) / log(30) is about 0.204 for a 2:1 ratio.
    EXPECT_NEAR(m.threshold.getNormalised(), std::log(100.0f) / std::log(199.526f), 1e-5f);
    EXPECT_NEAR(m.ratio.getNormalised(), std::log(2.0f) / std::log(30.0f), 1e-6f);
}

// The processing model's fresh values agree with the editor's defaults.
TEST(CompressorDspModel, StartsFromTheDefaults)
{
    CompressorDspModel m{HostContext{}};
    // Raw values carry no type of their own, so each has to be read back as the type it was stored
    // as: float here, int32_t for the mode.
    EXPECT_FLOAT_EQ(fromRawData<float>(m.attack.raw), 0.023f);
    EXPECT_EQ(fromRawData<int32_t>(m.mode.raw), CompressorConstants::peak);
    EXPECT_NEAR(m.ratio.normalised, std::log(2.0f) / std::log(30.0f), 1e-6f);
    EXPECT_NEAR(m.threshold.normalised, 0.8696f, 1e-4f);
    // Attenuation is a linear factor, so "no reduction" is 1 and not 0.
    EXPECT_EQ(fromRawData<float>(m.currentAttenuation.raw), 1.0f);
    EXPECT_EQ(m.sidechain.getCurrent(), -1);
    EXPECT_EQ(m.getSidechainSelectionCount(), 1);
    EXPECT_EQ(&m.getSidechainSelection(0), &m.sidechain);
    // There is one selection, so index 1 is the first one past the end and must throw.
    EXPECT_THROW(m.getSidechainSelection(1), std::out_of_range);
    EXPECT_THROW(m.getTipletList(0), std::out_of_range);
    EXPECT_EQ(m.getTipletListCount(), 0);
}

struct TextCase
{
    float value;
    const wchar_t* text;
};

// 29.96 rounds to "30.0:1" yet must not read "Inf:1": the infinite text depends on the value
// itself, not on its rounded digits. Parsing ignores case and accepts the text with or without
// ":1".
TEST(CompressorFormatters, RatioReadsAsXToOneAndInfAtTheTop)
{
    RatioFormatter<float> f;
    for (const TextCase c : {TextCase{30.0f, L"Inf:1"}, {2.0f, L"2.0:1"}, {29.96f, L"30.0:1"}, {1.0f, L"1.0:1"}})
        EXPECT_EQ(f.format(c.value), c.text) << c.value;
    for (const TextCase c : {TextCase{30.0f, L"INF"}, {30.0f, L"inf:1"}, {4.0f, L"4:1"}, {3.0f, L"3"}})
        EXPECT_EQ(f.parse(c.text), c.value) << c.text;
}

// The typed text must be a beginning of a mode's name, not the other way round: "Pea" finds Peak,
// but "peak mode" is longer than the name and falls back to RMS.
TEST(CompressorFormatters, ModeParsesByBeginningAndFallsBackToRms)
{
    Instance c;
    Parameter<CompressorConstants::Mode, true>& mode = c.model->mode;
    const std::pair<const wchar_t*, int32_t> cases[] = {
        {L"F", CompressorConstants::fast}, {L"Pea", CompressorConstants::peak}, {L"RM", CompressorConstants::rms},
        {L"x", CompressorConstants::rms},  {L"", CompressorConstants::rms},     {L"peak mode", CompressorConstants::rms}};
    for (auto [text, expected] : cases) {
        mode.setFromText(L"Fast");
        // Leaves the mode at Peak before each case, so an expected RMS has to come from the parse
        // and can't be left over from the case before.
        mode.setFromText(L"Peak");
        mode.setFromText(text);
        EXPECT_EQ(mode.value, expected) << text;
    }
    mode.setNormalised(1.0f, ParameterSource::user);
    EXPECT_EQ(mode.getText(), L"Fast");
}

TEST(CompressorFormatters, DefaultThresholdAndAttenuationReadZeroDecibels)
{
    Instance c;
    EXPECT_EQ(c.model->threshold.getText(), L"+0.00\u202FdB");
    EXPECT_EQ(c.model->currentAttenuation.getText(), L"+0.00\u202FdB");
    c.model->ratio.setFromText(L"INF");
    EXPECT_EQ(c.model->ratio.value, 30.0f);
    EXPECT_EQ(c.model->ratio.getText(), L"Inf:1");
}

TEST(CompressorEditorModel, BodiesHoldTheStoredParametersAndTheSelector)
{
    Instance a;
    // Sizes are taken from a fresh instance. A preset body is 8 bytes shorter than a host-state
    // body.
    EXPECT_EQ(a.write(1).size(), 1259u);
    EXPECT_EQ(a.write(2).size(), 1251u);
    a.moveControls();
    a.model->sidechainSelector->select(0);
    ASSERT_EQ(a.model->sidechainSelector->getCurrent().name, L"INPUT 3+4");
    const std::string body = a.write(1);

    Instance b;
    b.read(body, 1, 1039);
    EXPECT_EQ(b.controls(), a.controls());
    EXPECT_EQ(b.model->sidechainSelector->getCurrent().id, 0);
    EXPECT_EQ(b.model->defaultsModel.minimized.value, true);
    // Writing the loaded state again must give the same bytes, which also covers stored values
    // that controls() leaves out.
    EXPECT_EQ(b.write(1), body);
}

// Bodies of earlier versions, made from a current one: byte offsets of the host-state body.
struct OlderBody
{
    // Each offset passes 4 leading bytes and then counts four-byte values: 4 + 7 * 4 = 32, 4 + 308
    // * 4 = 1236 and 4 + 310 * 4 = 1244.
    static constexpr size_t afterMakeup = 4 + 7 * 4;
    static constexpr size_t minimized = 4 + 308 * 4;
    static constexpr size_t secondLocked = 4 + 310 * 4;
};

TEST(CompressorEditorModel, OlderBodiesLoadTheControls)
{
    Instance a;
    a.moveControls();
    const std::string current = a.write(1);

    // 1035, with the second "Locked" (as the version tables read it) and without it.
    std::string withoutLocked = current;
    withoutLocked.erase(OlderBody::secondLocked, 4);
    for (const std::string& body : {current, withoutLocked}) {
        Instance b;
        b.read(body, 1, 1035);
        EXPECT_EQ(b.controls(), a.controls()) << body.size();
        EXPECT_TRUE(b.model->defaultsModel.minimized.value) << body.size();
    }

    // 1010: no "Minimized" or workaround switch yet; both go back to their defaults.
    std::string v1010 = current;
    // Twelve bytes from 1236 run up to 1247, so this also takes out the second "Locked" at 1244.
    v1010.erase(OlderBody::minimized, 12);
    Instance c;
    // Both switches are turned on first; on a fresh instance, a read that left them alone would
    // look the same as one that reset them.
    c.model->defaultsModel.minimized.setNormalised(1.0f, ParameterSource::user);
    c.model->defaultsModel.lowPrecisionWorkaround.setNormalised(1.0f, ParameterSource::user);
    c.read(v1010, 1, 1010);
    EXPECT_EQ(c.controls(), a.controls());
    EXPECT_FALSE(c.model->defaultsModel.minimized.value);
    EXPECT_FALSE(c.model->defaultsModel.lowPrecisionWorkaround.value);

    // 1003 also stored "Current Gain" after "Makeup": stepped over.
    std::string v1003 = v1010;
    // The earlier erase lies behind offset 32, so this offset still holds. The explicit length 4
    // is needed because the bytes start with zeros, and a plain C string would end at the first.
    v1003.insert(OlderBody::afterMakeup, std::string("\x00\x00\x80\x3f", 4));
    Instance d;
    d.read(v1003, 1, 1003);
    EXPECT_EQ(d.controls(), a.controls());
    EXPECT_EQ(d.model->currentGain.value, 0.0f);
}

TEST(CompressorEditorModel, PresetsNeverTouchTheHostOnlySwitches)
{
    Instance a;
    a.moveControls();
    const std::string preset = a.write(2);
    Instance b;
    // Turned on so that a reset would show. A 1010 host-state body, which lacks these switches,
    // puts them back to their defaults; a preset must leave them as they are.
    b.model->defaultsModel.minimized.setNormalised(1.0f, ParameterSource::user);
    b.model->defaultsModel.lowPrecisionWorkaround.setNormalised(1.0f, ParameterSource::user);
    b.read(preset, 2, 1039);
    EXPECT_EQ(b.controls(), a.controls());
    EXPECT_TRUE(b.model->defaultsModel.minimized.value);
    EXPECT_TRUE(b.model->defaultsModel.lowPrecisionWorkaround.value);
}

struct KeyInputCase
{
    int32_t hostKind;
    std::vector<std::wstring> choices;
};

TEST(CompressorProduct, OffersTheHostsKeyInputByHostKind)
{
    // Kinds 3 and 4 offer no key input, so "Off" is their one choice. In every case "Off" is
    // selected at the start, with id -1.
    const KeyInputCase cases[] = {{0, {L"Off", L"INPUT 3+4"}}, {1, {L"Off", L"INPUT 3+4"}},
                                  {2, {L"Off", L"INPUT 3+4"}}, {5, {L"Off", L"Key Input"}},
                                  {3, {L"Off"}},               {4, {L"Off"}}};
    for (const KeyInputCase& c : cases) {
        Instance i(c.hostKind);
        const auto& selector = *i.model->sidechainSelector;
        std::vector<std::wstring> names;
        for (const InputConfigEntry& e : selector.getChoices()->getEntries())
            names.push_back(e.name);
        EXPECT_EQ(names, c.choices) << c.hostKind;
        EXPECT_EQ(selector.getCurrent().id, -1) << c.hostKind;
        if (names.size() > 1) {
            // The first real input has id 0 and bus 0, so the id given to select() is also the bus
            // number the processor is told to read.
            EXPECT_EQ(selector.getChoices()->getEntries()[1].id, 0);
            EXPECT_EQ(selector.getChoices()->getEntries()[1].bus, 0);
        }
    }
}

TEST(CompressorProduct, SelectorChoosesTheBusTheProcessorReads)
{
    Instance i;
    auto* dspModel = dynamic_cast<CompressorDspModel*>(i.instance.dspModel.get());
    ASSERT_TRUE(dspModel);
    i.model->sidechainSelector->select(0);
    // Selecting sets the pending bus on the processing model, so the test reads getPending(); the
    // current bus is a separate value.
    EXPECT_EQ(dspModel->sidechain.getPending(), 0);
    i.model->sidechainSelector->select(-1);
    EXPECT_EQ(dspModel->sidechain.getPending(), -1);
}

TEST(CompressorProduct, FactoryBuildsTheRequestedProcessorsOnOneModel)
{
    // A count of 0 must still build the models, just without processors.
    for (int count : {0, 2}) {
        Instance i(1, count);
        ASSERT_TRUE(i.model);
        ASSERT_EQ(i.instance.dsps.size(), static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            auto* dsp = dynamic_cast<CompressorDsp*>(i.instance.dsps[static_cast<size_t>(k)].get());
            ASSERT_TRUE(dsp);
            EXPECT_EQ(dsp->index, k);
            // The processors point at the model the instance holds, so a parameter change there
            // reaches each of them.
            EXPECT_EQ(dsp->model, i.instance.dspModel.get());
        }
    }
    const PluginDescriptor d = makePluginDescriptor(HostContext{});
    EXPECT_EQ(std::wstring(d.displayName), L"wUj Compressor");
    // Must agree with the editor model's getVersion() and with the version the tests above pass
    // when reading current bodies.
    EXPECT_EQ(d.stateVersion, 1039);
    EXPECT_EQ(d.sidechainChannels, 2);
    // Builds by product id alone, which works only if the module has registered itself with the
    // registry.
    PluginInstance registered = ModuleRegistry::create(productId("wtcp"), HostContext{1, 1, 0});
    EXPECT_EQ(registered.dsps.size(), 1u);
}

} // namespace
} // namespace corvid::compressor
