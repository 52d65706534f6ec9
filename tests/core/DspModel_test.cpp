/*
 * Checks the starting state of the parameter models and what setting a parameter does. A new value
 * passes through the state's mapper, a modulation offset may be added, and the state's flags
 * decide which fields are written. Setting a slot's target or changing the external list raises
 * routingChanged, which applyModulations lowers again. The list getters throw for a missing index,
 * while getState returns null.
 */
#include "DspTestModel.h"

#include "engine/core/model/ReferenceDspModel.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace corvid;
using corvid::test::DspTestModel;

namespace {

// Overrides the two getters and nothing else, so the tests see the base class's own behaviour for
// a model without lists.
class EmptyModel : public DspModel
{
public:
    GlobalsDspModel& getGlobals() override { return globals; }
    DefaultsDspModel& getDefaults() override { return defaults; }
    GlobalsDspModel globals;
    DefaultsDspModel defaults;
};

// An exception of another type leaves this helper and fails the test in gtest. FAIL returns from
// the enclosing function, which therefore has to return void.
template <typename F>
void expectEmptyOutOfRange(F&& call)
{
    try {
        call();
        FAIL() << "no out-of-range error";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "");
    }
}

TEST(DspModel, FreshModel)
{
    EmptyModel m;
    EXPECT_TRUE(m.routingChanged);
    EXPECT_EQ(m.routingGeneration, 0);
    // Room for 100 entries matches the limit the list is held to, so filling it needs no
    // reallocation.
    EXPECT_GE(m.externallyModulated.capacity(), 100u);
    EXPECT_FALSE(m.suspended);
    EXPECT_EQ(m.delay, 0);
    EXPECT_EQ(m.structureRevision, 0);
    for (const ModulationRoute& r : m.routing) {
        EXPECT_EQ(r.target.owner, 0);
        EXPECT_EQ(r.source.owner, 0);
    }
    EXPECT_EQ(m.getRouting(), m.routing.data());
}

TEST(DspModel, EmptyListsRefuseEveryIndex)
{
    EmptyModel m;
    EXPECT_EQ(m.getTipletListCount(), 0);
    EXPECT_EQ(m.getSampleSlotCount(), 0);
    EXPECT_EQ(m.getObjectSlotCount(), 0);
    EXPECT_EQ(m.getSidechainSelectionCount(), 0);
    EXPECT_EQ(m.findTipletInstance(1), nullptr);
    expectEmptyOutOfRange([&] { m.getTipletList(0); });
    expectEmptyOutOfRange([&] { m.getSampleSlot(0); });
    expectEmptyOutOfRange([&] { m.getObjectSlot(0); });
    expectEmptyOutOfRange([&] { m.getSidechainSelection(0); });
}

TEST(DspModel, ModelWithoutParametersOnlyClearsTheFlag)
{
    EmptyModel m;
    ProcessContext ctx;
    m.applyModulations(ctx, nullptr);
    EXPECT_FALSE(m.routingChanged);
    EXPECT_EQ(m.routingGeneration, 0);
}

TEST(DspModel, SetParameterValueFollowsTheStateKind)
{
    struct Case
    {
        const char* name;
        bool modulated, normalisedOnly, ramped;
        float offset;
        float value;
        float wantRaw, wantNormalised, wantBase, wantBaseRaw;
    };
    // Mapper 0..10. A modulated state keeps its offset; plain states take the raw value.
    const Case cases[] = {
        {"modulated", true, false, false, 0.25f, 5.0f, 7.5f, 0.75f, 0.5f, 5.0f},
        {"modulated, clamped sum", true, false, false, 0.75f, 5.0f, 10.0f, 1.0f, 0.5f, 5.0f},
        {"modulated, value clamped", true, false, false, 0.0f, 20.0f, 10.0f, 1.0f, 1.0f, 10.0f},
        {"modulated, normalised only", true, true, false, 0.1f, 5.0f, 0.0f, 0.6f, 0.5f, 0.0f},
        {"plain", false, false, false, 0.0f, 4.0f, 4.0f, 0.0f, 0.0f, 0.0f},
        {"plain ramped", false, false, true, 0.0f, 4.0f, 4.0f, 0.4f, 0.0f, 0.0f},
        {"plain normalised only", false, true, false, 0.0f, 4.0f, 0.0f, 0.4f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DspTestModel m;
        DspParameterState& s = m.own[2];
        // Starting from a default state makes a wanted 0 mean that the field was not written;
        // index and mapper have to be put back afterwards.
        s = DspParameterState{};
        s.index = 2;
        s.mapper = &m.mapper;
        s.modulated = c.modulated;
        s.normalisedOnly = c.normalisedOnly;
        s.ramped = c.ramped;
        s.modulationOffset = c.offset;
        m.setOwnValue(2, c.value);
        EXPECT_FLOAT_EQ(fromRawData<float>(s.raw), c.wantRaw);
        EXPECT_FLOAT_EQ(s.normalised, c.wantNormalised);
        EXPECT_FLOAT_EQ(s.base, c.wantBase);
        EXPECT_FLOAT_EQ(fromRawData<float>(s.baseRaw), c.wantBaseRaw);
    }
}

TEST(DspModel, SetParameterValueIgnoresMissingParameters)
{
    DspTestModel m;
    m.routingChanged = false;
    for (int index : {-1, 4, static_cast<int>(m.parameters.size()), 1 << 20})
        m.setParameterValue(index, toRawData(1.0f)); // must not touch memory outside the list
    EXPECT_FALSE(m.routingChanged);
}

TEST(DspModel, RoutingParametersRaiseTheFlag)
{
    DspTestModel m;
    m.routingChanged = false;
    m.setOwnValue(0, 3.0f);
    EXPECT_FALSE(m.routingChanged);
    // The state's index field gives its place in the model's list, so the test does not depend on
    // where the globals begin.
    m.setParameterValue(m.globals.slots[7].target.index, toRawData(ModulationTargetId{0xFFFF, 0}));
    EXPECT_TRUE(m.routingChanged);
}

TEST(DspModel, ExternalListIsBoundedAndRaisesTheFlag)
{
    DspTestModel m;
    m.routingChanged = false;
    m.setExternallyModulated(0);
    EXPECT_TRUE(m.routingChanged);
    // Duplicates are not merged: of the 1 + 150 calls with the same index, the first 100 leave an
    // entry and the others are ignored.
    for (int i = 0; i < 150; ++i)
        m.setExternallyModulated(0);
    EXPECT_EQ(m.externallyModulated.size(), 100u);
    m.routingChanged = false;
    m.clearExternallyModulated();
    EXPECT_TRUE(m.routingChanged);
    EXPECT_TRUE(m.externallyModulated.empty());
}

TEST(GlobalsDspModel, SlotsStartEmptyWithTheirMappers)
{
    GlobalsDspModel g;
    for (const ModulationSlotDspModel& slot : g.slots) {
        EXPECT_EQ(slot.source.raw, 0u);
        EXPECT_EQ(slot.target.raw, 0u);
        EXPECT_EQ(slot.source.mapper, nullptr);
        EXPECT_EQ(slot.target.mapper, nullptr);
        EXPECT_EQ(fromRawData<float>(slot.amount.raw), 0.0f);
        EXPECT_EQ(fromRawData<float>(slot.multiplier.raw), 1.0f);
        EXPECT_TRUE(slot.amount.ramped && slot.amount.modulated);
        EXPECT_TRUE(slot.multiplier.ramped);
        EXPECT_FALSE(slot.multiplier.modulated);
        EXPECT_EQ(slot.amount.mapper, &slot.amountMapper);
        EXPECT_EQ(slot.multiplier.mapper, &slot.multiplierMapper);
    }
    // An amount of 0 maps to the middle of its range, so amounts can go to either side of it.
    EXPECT_FLOAT_EQ(g.slots[0].amountMapper.rawToNormalised(toRawData(0.0f)), 0.5f);
    EXPECT_FLOAT_EQ(g.slots[0].multiplierMapper.rawToNormalised(toRawData(50.0f)), 0.5f);
    EXPECT_EQ(g.modulationSourceMaxedOut.mapper, &g.maxedOutMapper);
    EXPECT_EQ(g.activeModulations.mapper, nullptr);
}

TEST(GlobalsDspModel, GlobalIndexesFollowTheEditorOrder)
{
    GlobalsDspModel g;
    struct Case
    {
        int globalIndex;
        const DspParameterState* want;
    };
    const Case cases[] = {
        {0, &g.modulationConfigurationVersion}, {5, &g.modulationSourceMaxedOut}, {6, &g.slots[0].source},
        {7, &g.slots[0].target},  {8, &g.slots[0].amount}, {9, &g.slots[0].multiplier},
        {405, &g.slots[99].multiplier}, {-1, nullptr}, {406, nullptr},
    };
    // Six states come first, then four for each slot, so slot s begins at 6 + 4s. The multiplier
    // of slot 99 is 6 + 396 + 3 = 405, and 406 is the first index past the end.
    for (const Case& c : cases)
        EXPECT_EQ(g.getState(c.globalIndex), c.want) << c.globalIndex;
}

TEST(DefaultsDspModel, StartValues)
{
    DefaultsDspModel d;
    EXPECT_EQ(d.enabled.raw, 1u);
    EXPECT_TRUE(d.enabled.modulated);
    for (int i = 1; i < DefaultsDspModel::parameterCount; ++i) {
        EXPECT_EQ(d.getState(i)->raw, 0u) << i;
        EXPECT_FALSE(d.getState(i)->modulated) << i;
    }
    for (int i = 0; i < DefaultsDspModel::parameterCount; ++i)
        EXPECT_EQ(d.getState(i)->mapper, &d.mappers[i]);
    EXPECT_EQ(d.getState(3), &d.heldState);
    EXPECT_EQ(d.getState(5), nullptr);
}

TEST(ReferenceDspModel, StartValues)
{
    ReferenceDspModel r;
    EXPECT_EQ(r.mode.raw, 1u);
    EXPECT_EQ(r.stereo.raw, 0u);
    EXPECT_EQ(r.modeMapper.getStepCount(), 2);
    EXPECT_EQ(r.mode.mapper, &r.modeMapper);
    EXPECT_EQ(r.stereo.mapper, &r.stereoMapper);
    // No block is attached at the start; the pointer is null until one is assigned.
    EXPECT_EQ(r.referenceBlock, nullptr);
}

} // namespace
