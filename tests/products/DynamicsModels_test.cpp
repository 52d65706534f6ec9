/*
 * Checks the dynamics plugin's editor and DSP models through their tables, text and bytes: which
 * parameter sits in which slot, how ratios are written and read, and what a stored body holds. The
 * tests build their own objects, so no value carries over from one to the next, but steps inside a
 * test often build on what the step before left. State tests write a body from one instance,
 * sometimes cut it, read it into another and compare the controls. The DynamicsIndex slots tie the
 * parts together, since the editor list and the DSP model are both held to them.
 */
#include "engine/registry/ModuleRegistry.h"
#include "products/dynamics/DynamicsController.h"
#include "products/dynamics/DynamicsDsp.h"
#include "products/dynamics/DynamicsModels.h"
#include "products/dynamics/DynamicsProduct.h"
#include "tests/products/ProductTestRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace corvid::dynamics {
namespace {

// One plugin built through the product's real factory, with host kind 1 and one processor unless a
// test asks for something else. Parameters are therefore set with the controller attached, and its
// threshold guard applies to the edits made here.
struct Instance : test::ProductRig<DynamicsEditorModel>
{
    explicit Instance(int32_t hostKind = 1, int32_t processors = 1)
        : ProductRig(createPluginInstance, hostKind, processors)
    {
    }

    // The ten controls and "Enabled", as stored.
    std::vector<float> controls() const
    {
        // The order is this list's own, not the slot order of a body: Attack is entry 6 and Knee
        // entry 8, and the round-trip test patches them by those numbers. "Enabled" becomes 1 or 0
        // so that one vector compares everything.
        DynamicsEditorModel& m = *model;
        return {m.inGain.value,        m.outGain.value,   m.lowThreshold.value, m.lowRatio.value,
                m.highThreshold.value, m.highRatio.value, m.attack.value,       m.release.value,
                m.knee.value,          m.mix.value,       m.defaultsModel.enabled.value ? 1.0f : 0.0f};
    }
    // Every control away from its default (the thresholds kept in order).
    void moveControls()
    {
        DynamicsEditorModel& m = *model;
        // High Threshold is written before Low Threshold because a single edit stops at the other
        // threshold. Low then meets the new High, not the default one.
        const std::pair<ParameterBase*, float> moves[] = {
            {&m.inGain, 0.7f},   {&m.outGain, 0.2f}, {&m.highThreshold, 0.9f}, {&m.lowThreshold, 0.3f},
            {&m.lowRatio, 0.8f}, {&m.highRatio, 0.6f}, {&m.attack, 0.1f},       {&m.release, 0.9f},
            {&m.knee, 0.5f},     {&m.mix, 0.25f},    {&m.defaultsModel.enabled, 0.0f}};
        for (auto [p, v] : moves)
            p->setNormalised(v, ParameterSource::user);
    }
};

// Reads one stored float by its position after the 4-byte flag that opens a body: position 313
// starts at byte 4 + 4 * 313 = 1256. The body must reach that far, as the length is not checked
// here.
float bodyFloat(const std::string& body, size_t position)
{
    float v = 0.0f;
    std::memcpy(&v, body.data() + 4 + 4 * position, 4);
    return v;
}

TEST(DynamicsEditorModel, ListsFollowTheParameterTable)
{
    Instance d;
    DynamicsEditorModel& m = *d.model;
    ASSERT_EQ(m.getAnyParameterCount(), DynamicsIndex::count);
    ASSERT_EQ(m.getParameterCount(), 12);
    ASSERT_EQ(m.getGlobalParameterCount(), 406);
    // A parameter has to agree with its slot in three places: the list of all parameters, its own
    // index and its target id. The editor's own lists use other orders, so a slot can't be worked
    // out from them.
    const std::pair<int32_t, ParameterBase*> placed[] = {
        {DynamicsIndex::inGain, &m.inGain},       {DynamicsIndex::outGain, &m.outGain},
        {DynamicsIndex::lowThreshold, &m.lowThreshold}, {DynamicsIndex::lowRatio, &m.lowRatio},
        {DynamicsIndex::highThreshold, &m.highThreshold}, {DynamicsIndex::highRatio, &m.highRatio},
        {DynamicsIndex::release, &m.release},     {DynamicsIndex::mix, &m.mix},
        {DynamicsIndex::inVu, &m.inVu},           {DynamicsIndex::gain, &m.gain},
        {DynamicsIndex::enabled, &m.defaultsModel.enabled}, {DynamicsIndex::attack, &m.attack},
        {DynamicsIndex::knee, &m.knee},           {420, &m.defaultsModel.locked},
        {419, &m.defaultsModel.heldState}};
    for (auto [position, parameter] : placed) {
        EXPECT_EQ(m.getAnyParameter(position).get(), parameter) << position;
        EXPECT_EQ(parameter->index, position);
        EXPECT_EQ(parameter->targetId.index, position);
    }
    // The globals lie in one unbroken run from firstGlobal, sampled here at the start, in the
    // middle and at the last of the 406.
    for (int g : {0, 1, 5, 6, 405})
        EXPECT_EQ(m.getAnyParameter(DynamicsIndex::firstGlobal + g).get(), m.getGlobalParameter(g).get()) << g;

    // Host order differs from the editor's order below: Attack and Knee come last, after
    // "Enabled". The count of 11 is the editor's twelve less the two meters, plus "Enabled".
    const std::vector<std::wstring> host = {L"In Gain",        L"Out Gain",   L"Low Threshold", L"Low Ratio",
                                            L"High Threshold", L"High Ratio", L"Release",       L"Mix",
                                            L"Enabled",        L"Attack",     L"Knee"};
    ASSERT_EQ(m.getHostParameterCount(), 11);
    for (int h = 0; h < 11; ++h) {
        EXPECT_EQ(m.getHostParameter(h)->name, host[static_cast<size_t>(h)]);
        EXPECT_EQ(m.getHostParameter(h)->hostIndex, h);
    }
    const std::vector<std::wstring> own = {L"In Gain", L"Out Gain", L"Low Threshold", L"Low Ratio",
                                           L"High Threshold", L"High Ratio", L"Attack", L"Release",
                                           L"Knee", L"Mix", L"In VU", L"Gain"};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(m.getParameter(i)->name, own[static_cast<size_t>(i)]);
    EXPECT_EQ(m.getSidechainSelectorCount(), 0);
    EXPECT_EQ(m.getModulationSourceCount(), 0);
    EXPECT_EQ(m.getVersion(), 1003);
    EXPECT_EQ(m.getPluginId(), productId("wtot"));
    EXPECT_EQ(m.inVu.flow, 2);
    EXPECT_EQ(m.gain.saveScope, 0);
    EXPECT_FALSE(m.gain.modulatable);
    EXPECT_TRUE(m.knee.modulatable && m.knee.undoable);
    // Minus zero compares equal to zero, so only the sign bit can tell them apart.
    EXPECT_TRUE(std::signbit(m.gain.value));
}

TEST(DynamicsEditorModel, DefaultsAndRangeEndsShowAsDesigned)
{
    Instance d;
    DynamicsEditorModel& m = *d.model;
    // The texts use a narrow no-break space before the unit and a true minus sign; a plain space
    // or hyphen would not match.
    const std::pair<ParameterBase*, std::wstring> shown[] = {
        {&m.lowRatio, L"1.0:1"},        {&m.highRatio, L"1.0:1"},     {&m.attack, L"100\u202F%"},
        {&m.release, L"100\u202F%"},    {&m.knee, L"2.5\u202FdB"},    {&m.mix, L"100\u202F%"},
        {&m.lowThreshold, L"\u221230.0\u202FdB"}, {&m.inGain, L"0.0\u202FdB"}};
    for (const auto& [p, text] : shown)
        EXPECT_EQ(p->getText(), text) << p->name.str();

    // The ratio falls as the control rises: the bottom is 30 (expansion, "1:30") and the top is
    // 1/30 (compression, "30:1").
    m.lowRatio.setNormalised(0.0f, ParameterSource::user);
    EXPECT_FLOAT_EQ(m.lowRatio.value, 30.0f);
    EXPECT_EQ(m.lowRatio.getText(), L"1:30");
    m.lowRatio.setNormalised(1.0f, ParameterSource::user);
    EXPECT_NEAR(m.lowRatio.value, 1.0f / 30.0f, 1e-7f);
    EXPECT_EQ(m.lowRatio.getText(), L"30:1");
    // High Ratio starts at 1 instead of 30, so its range holds compression only.
    m.highRatio.setNormalised(0.0f, ParameterSource::user);
    EXPECT_FLOAT_EQ(m.highRatio.value, 1.0f);
    m.attack.setNormalised(0.0f, ParameterSource::user);
    EXPECT_EQ(m.attack.getText(), L"20\u202F%");
    m.attack.setNormalised(1.0f, ParameterSource::user);
    EXPECT_EQ(m.attack.getText(), L"500\u202F%");
}

TEST(RatioFormatter, WritesRatios)
{
    const RatioFormatter<float> f;
    // Values below 1 are inverted and put on the left, so 0.3 gives 1/0.3 = 3.33, shown as
    // "3.3:1"; values above 1 go on the right. One decimal is kept below 10 and dropped from 10
    // on, judged after rounding: 9.96 shows as "1:10".
    const std::pair<float, std::wstring> cases[] = {
        {1.0f, L"1.0:1"}, {0.25f, L"4.0:1"}, {0.3f, L"3.3:1"},  {0.1f, L"10:1"}, {1.0f / 30.0f, L"30:1"},
        {2.0f, L"1:2.0"}, {2.5f, L"1:2.5"},  {9.96f, L"1:10"},  {30.0f, L"1:30"}, {0.0f, L"Inf:1"},
        {0.5f, L"2.0:1"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(f.format(value), text) << value;
}

TEST(RatioFormatter, ReadsRatiosAndRefusesTextWithoutANumber)
{
    const RatioFormatter<float> f;
    // The value is the right side divided by the left, with a lone number taken as N:1: "4" gives
    // 1/4 and "1:4" gives 4. An empty right side reads differently, "4:" giving 4. Infinity counts
    // only with a separator, so "inf:1" is 0 while "inf" is refused.
    const std::pair<std::wstring, std::optional<float>> cases[] = {
        {L"4", 0.25f},   {L"4:1", 0.25f},  {L"1:4", 4.0f},   {L"1/4", 4.0f},  {L"4:", 4.0f},
        {L"inf:1", 0.0f}, {L"Inf:1", 0.0f}, {L" 2 : 1 ", 0.5f}, {L"1:2.5", 2.5f}, {L"3.3:1", 1.0f / 3.3f},
        {L"abc", std::nullopt}, {L"", std::nullopt}, {L"x:1", std::nullopt}, {L"1:x", std::nullopt},
        {L":", std::nullopt}, {L"inf", std::nullopt}};
    for (const auto& [text, value] : cases) {
        const std::optional<float> read = f.tryParse(text);
        // Stops the test on a mismatch, so the dereference of the result below is reached only
        // when it holds a value.
        ASSERT_EQ(read.has_value(), value.has_value()) << std::string(text.begin(), text.end());
        if (value)
            EXPECT_FLOAT_EQ(*read, *value) << std::string(text.begin(), text.end());
    }
    // parse has no way to report a refusal and returns infinity, whereas tryParse gives an empty
    // optional.
    EXPECT_EQ(f.parse(L"abc"), std::numeric_limits<float>::infinity());
}

// Typed into the parameters: clamped to the range, and unreadable text changes nothing.
TEST(RatioFormatter, TypedTextSetsTheRatioOrLeavesItAlone)
{
    Instance d;
    DynamicsEditorModel& m = *d.model;
    // The entries run in order on one parameter. "inf:1" reads as 0 and is clamped to 1/30, and
    // the two unreadable texts after it must leave that "30:1" standing; "1:99" is then clamped to
    // 30.
    const std::pair<std::wstring, std::wstring> typed[] = {
        {L"4", L"4.0:1"}, {L"4:1", L"4.0:1"}, {L"1:4", L"1:4.0"}, {L"1/4", L"1:4.0"},
        {L"4:", L"1:4.0"}, {L"inf:1", L"30:1"}, {L"abc", L"30:1"}, {L"", L"30:1"}, {L"1:99", L"1:30"}};
    for (const auto& [text, shown] : typed) {
        m.lowRatio.setFromText(text);
        EXPECT_EQ(m.lowRatio.getText(), shown) << std::string(text.begin(), text.end());
    }
    m.highRatio.setFromText(L"1:4");
    EXPECT_EQ(m.highRatio.getText(), L"1.0:1"); // no expansion above the high threshold
    m.highRatio.setFromText(L"Inf:1");
    EXPECT_EQ(m.highRatio.getText(), L"30:1");
    m.highRatio.setFromText(L"nonsense");
    EXPECT_EQ(m.highRatio.getText(), L"30:1");
}

TEST(DynamicsDspModel, StartsFromTheDefaultsInTheSameSlots)
{
    // Built without a controller or editor model, so these values come from the DSP model's own
    // setup.
    DynamicsDspModel m{HostContext{}};
    ASSERT_EQ(m.parameters.size(), static_cast<size_t>(DynamicsIndex::count));
    const std::pair<int32_t, float> initial[] = {
        {DynamicsIndex::inGain, 0.0f},         {DynamicsIndex::lowThreshold, -30.0f},
        {DynamicsIndex::lowRatio, 1.0f},       {DynamicsIndex::highThreshold, -20.0f},
        {DynamicsIndex::highRatio, 1.0f},      {DynamicsIndex::release, 1.0f},
        {DynamicsIndex::mix, 1.0f},            {DynamicsIndex::inVu, -100.0f},
        {DynamicsIndex::attack, 1.0f},         {DynamicsIndex::knee, 2.5f}};
    for (auto [slot, raw] : initial) {
        ASSERT_NE(m.parameters[static_cast<size_t>(slot)], nullptr) << slot;
        EXPECT_FLOAT_EQ(fromRawData<float>(m.parameters[static_cast<size_t>(slot)]->raw), raw) << slot;
        EXPECT_EQ(m.parameters[static_cast<size_t>(slot)]->index, slot);
    }
    EXPECT_TRUE(std::signbit(fromRawData<float>(m.gain.raw)));
    EXPECT_TRUE(m.knee.ramped);
    EXPECT_FALSE(m.inVu.ramped || m.gain.modulated);
    EXPECT_EQ(m.getSidechainSelectionCount(), 0);
    EXPECT_THROW(m.getSidechainSelection(0), std::out_of_range);
    ParameterRawData raw = 0;
    // The mapping is geometric, so halfway is the square root of the product of the ends: sqrt(30
    // * 1/30) = 1. A linear one would give about 15.
    m.lowRatioMapper.normalisedToRaw(0.5f, &raw);
    EXPECT_NEAR(fromRawData<float>(raw), 1.0f, 1e-5f);
    // Here the ends are 1 and 1/30, which puts the middle at about 0.183.
    m.highRatioMapper.normalisedToRaw(0.5f, &raw);
    EXPECT_NEAR(fromRawData<float>(raw), 1.0f / std::sqrt(30.0f), 1e-5f);
}

// The version table holds Attack and Knee from 1001 on; 1000 bodies lack both.
TEST(DynamicsEditorModel, BodiesRoundTripAndOlderOnesLoad)
{
    Instance a;
    // 1264 bytes are the flag and 315 floats; the other kind of body is two floats shorter.
    EXPECT_EQ(a.write(1).size(), 1264u);
    EXPECT_EQ(a.write(2).size(), 1256u);
    a.moveControls();
    const std::string current = a.write(1);
    // Slots 0 to 7, then the stored globals and defaults, then Attack and Knee.
    EXPECT_EQ(bodyFloat(current, 2), a.model->lowThreshold.value);
    EXPECT_EQ(bodyFloat(current, 7), a.model->mix.value);
    EXPECT_EQ(bodyFloat(current, 313), a.model->attack.value);
    EXPECT_EQ(bodyFloat(current, 314), a.model->knee.value);

    Instance b;
    // Moves the meter off its default first, so that a load that reset or overwrote it would show.
    b.model->inVu.setRawValue(-12.0f, ParameterSource::host);
    b.read(current, 1, 1003);
    EXPECT_EQ(b.controls(), a.controls());
    EXPECT_EQ(b.write(1), current);
    EXPECT_EQ(b.model->inVu.value, -12.0f); // meters are never stored nor touched

    std::string v1000 = current;
    // Attack and Knee are the last two floats, at bytes 1256 to 1263, so cutting 8 bytes there
    // leaves the layout of version 1000.
    v1000.erase(4 + 313 * 4, 8);
    Instance c;
    // Both start away from their defaults, which shows that loading a body without them resets
    // them and doesn't just leave them as they were.
    c.model->attack.setNormalised(0.9f, ParameterSource::user);
    c.model->knee.setNormalised(0.9f, ParameterSource::user);
    c.read(v1000, 1, 1000);
    std::vector<float> expected = a.controls();
    expected[6] = 1.0f;
    expected[8] = 2.5f;
    EXPECT_EQ(c.controls(), expected);
}

TEST(DynamicsEditorModel, HostedBodyLeavesTheGlobalsOut)
{
    Instance hosted(3, 1);
    const std::string body = hosted.write(1);
    EXPECT_EQ(body.size(), 4u + 4u * (8 + 4 + 2)); // eight controls, four stored defaults, Attack, Knee
    // Starts at 1 so that the zero checked below can only come from the body.
    int32_t flag = 1;
    std::memcpy(&flag, body.data(), 4);
    EXPECT_EQ(flag, 0);

    Instance plain;
    // The body read below carries no globals, and this one is expected at its default afterwards,
    // not at the value set here.
    plain.model->getGlobalParameter(6)->setNormalised(0.5f, ParameterSource::user);
    plain.model->lowThreshold.setNormalised(0.2f, ParameterSource::user);
    hosted.model->lowThreshold.setNormalised(0.1f, ParameterSource::user);
    plain.read(hosted.write(1), 1, 1003);
    EXPECT_EQ(plain.model->lowThreshold.value, hosted.model->lowThreshold.value);
    EXPECT_EQ(plain.model->getGlobalParameter(6)->getNormalised(),
              plain.model->getGlobalParameter(6)->getDefaultNormalised());
}

TEST(DynamicsProduct, FactoryBuildsTheRequestedProcessorsOnOneModel)
{
    // With 0 the factory still has to supply a model and a controller, only without processors.
    for (int count : {0, 2}) {
        Instance i(1, count);
        ASSERT_TRUE(i.model);
        EXPECT_TRUE(std::dynamic_pointer_cast<DynamicsController>(i.instance.controller));
        ASSERT_EQ(i.instance.dsps.size(), static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            auto* dsp = dynamic_cast<DynamicsDsp*>(i.instance.dsps[static_cast<size_t>(k)].get());
            ASSERT_TRUE(dsp);
            EXPECT_EQ(dsp->index, k);
            // The processors share the instance's single DSP model and are told apart by index
            // alone.
            EXPECT_EQ(dsp->model, i.instance.dspModel.get());
        }
    }
    // The descriptor comes from the registry by product id, with no plugin instance involved.
    const PluginDescriptor d = ModuleRegistry::describe(productId("wtot"), HostContext{});
    EXPECT_EQ(std::wstring(d.displayName), L"wUj Dynamics");
    EXPECT_EQ(d.stateVersion, 1003);
    EXPECT_EQ(d.sidechainChannels, 0);
    EXPECT_EQ(d.product.getPresetExtension(), L"wtot");
}

} // namespace
} // namespace corvid::dynamics
