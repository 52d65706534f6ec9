/*
 * Checks how a model turns modulation assignments, externally modulated parameters and source
 * histories into routes, and routes into parameter offsets. A test fills slots with assign or
 * names parameters with setExternallyModulated; the next applyModulations rebuilds the sorted
 * route table if needed, reads the sources from the histories or the host arrays, and updates
 * offset, normalised and raw value in the parameter states. Repeated calls on one model show what
 * is kept, recomputed or withdrawn. Further tests cover reading a history at a time lag, offsets
 * handed to a hosted module, and allocation during these calls.
 */
#include "DspTestModel.h"
#include "FakeTiplet.h"

#include "engine/core/model/TipletList.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <limits>
#include <vector>

using namespace corvid;
using namespace corvid::test;

namespace {

// Histories for sources 0..3 whose entries hold value v at times now − 127 .. now.
std::vector<ModulationHistory> steadyHistories(std::initializer_list<float> values, int64_t now = 1000)
{
    // The position in this vector is the source index, and applyModulations gets only the bare
    // pointer without a count. A test must therefore supply a history for each own source it
    // routes.
    std::vector<ModulationHistory> h(values.size());
    int s = 0;
    for (float v : values) {
        h[s].now = now;
        // latest is the index of the newest entry, so with 127 the ring lies in time order from
        // index 0. As all values are equal, any lag up to 127 samples reads the same value.
        h[s].latest = 127;
        for (int i = 0; i < 128; ++i)
            h[s].entries[i] = {v, now - 127 + i};
        ++s;
    }
    return h;
}

// Gives each test a fresh model and two zeroed host arrays, which are indexed by the target
// parameter. A test that wants outside offsets has to point ctx.hostData1 and ctx.hostData2 at
// them itself.
struct RoutingFixture : ::testing::Test
{
    DspTestModel m;
    ProcessContext ctx;
    std::vector<float> host1 = std::vector<float>(1024, 0.0f);
    std::vector<float> host2 = std::vector<float>(1024, 0.0f);

    // Counts entries up to the first one whose target owner is 0, which marks the end of the
    // table. The capacity bound keeps the scan inside the array if there is no such mark.
    int routeCount() const
    {
        int n = 0;
        while (n < DspModel::routingCapacity && m.routing[n].target.owner != 0)
            ++n;
        return n;
    }
};

TEST_F(RoutingFixture, EmptyRoutingAppliesNothing)
{
    m.setOwnValue(0, 4.0f);
    ctx.hostData1 = host1.data();
    host1[0] = 0.5f;
    // Parameter 0 was not named as externally modulated, so the 0.5 in the host array must not
    // reach it. The first call still counts as one build of the table, although that table is
    // empty.
    m.applyModulations(ctx, nullptr);
    EXPECT_EQ(routeCount(), 0);
    EXPECT_EQ(m.routingGeneration, 1);
    EXPECT_FLOAT_EQ(fromRawData<float>(m.own[0].raw), 4.0f);
    EXPECT_FLOAT_EQ(m.own[0].modulationOffset, 0.0f);
    m.applyModulations(ctx, nullptr);
    EXPECT_EQ(m.routingGeneration, 1); // no change, no rebuild
}

TEST_F(RoutingFixture, OwnSourcesAddTheirOffsetsWithHistories)
{
    m.setOwnValue(0, 4.0f);
    m.assign(0, {self, 0}, {self, 0}, 0.5f);
    // The last two arguments multiply: this route weighs its source by 1.0 × 0.25, the one above
    // by 0.5. Parameter 0 runs from 0 to 10, so 4.0 is 0.4 normalised, and 0.4 + 0.2 = 0.6 gives
    // the raw value 6.0.
    m.assign(1, {self, 1}, {self, 0}, 1.0f, 0.25f);
    auto h = steadyHistories({0.2f, 0.4f});
    m.applyModulations(ctx, h.data());
    // 0.5 × 0.2 + 0.25 × 0.4
    EXPECT_FLOAT_EQ(m.own[0].modulationOffset, 0.2f);
    EXPECT_FLOAT_EQ(m.own[0].modulationDisplayOffset, 0.2f);
    EXPECT_FLOAT_EQ(m.own[0].normalised, 0.6f);
    EXPECT_FLOAT_EQ(fromRawData<float>(m.own[0].raw), 6.0f);
    EXPECT_EQ(m.modulatedParameters, std::vector<int32_t>{0});

    // A sum beyond the range is clamped.
    m.assign(1, {self, 1}, {self, 0}, 1.0f, 10.0f);
    // The stored offset keeps the full sum, 0.5 × 0.2 + 10 × 0.4 = 4.1. Only the normalised value
    // is held at 1, which becomes 10 in the raw value.
    m.applyModulations(ctx, h.data());
    EXPECT_FLOAT_EQ(m.own[0].modulationOffset, 4.1f);
    EXPECT_FLOAT_EQ(m.own[0].normalised, 1.0f);
    EXPECT_FLOAT_EQ(fromRawData<float>(m.own[0].raw), 10.0f);
}

TEST_F(RoutingFixture, WithoutHistoriesOnlyTheHostingModuleCounts)
{
    m.setOwnValue(0, 4.0f);
    m.setOwnValue(1, 4.0f);
    m.assign(0, {self, 0}, {self, 0}, 1.0f);
    m.assign(1, {outside, 3}, {self, 1}, 1.0f);
    ctx.hostData1 = host1.data();
    ctx.hostData2 = host2.data();
    // Host arrays are read at the target's index, not the source's: the route from {outside, 3}
    // takes host1[1] as offset and host2[1] as display offset. Only the first enters the value,
    // 0.4 + 0.3 = 0.7. The 0.3 in host1[0] stays unused because parameter 0 has no outside route.
    host1[0] = host1[1] = 0.3f;
    host2[1] = 0.1f;
    m.applyModulations(ctx, nullptr);
    EXPECT_FLOAT_EQ(m.own[0].modulationOffset, 0.0f);
    EXPECT_FLOAT_EQ(m.own[0].normalised, 0.4f);
    EXPECT_FLOAT_EQ(m.own[1].modulationOffset, 0.3f);
    EXPECT_FLOAT_EQ(m.own[1].modulationDisplayOffset, 0.1f);
    EXPECT_FLOAT_EQ(fromRawData<float>(m.own[1].raw), 7.0f);

    // Without host data an outside route contributes nothing either.
    ctx.hostData1 = ctx.hostData2 = nullptr;
    // The routes are unchanged here, so this also shows that the 0.3 of the previous call is
    // replaced and does not linger in the state.
    m.applyModulations(ctx, nullptr);
    EXPECT_FLOAT_EQ(m.own[1].modulationOffset, 0.0f);
}

TEST_F(RoutingFixture, OutsideSourceOnAnExternallyModulatedParameterIsRoutedOnce)
{
    // The host supplies one number per parameter, so a second outside route onto parameter 1 would
    // add that same number again. The two registrations and the two assignments therefore collapse
    // into one route with slot −1 and source {outside, 0}, whichever outside source an assignment
    // names.
    m.setExternallyModulated(1);
    m.setExternallyModulated(1);
    m.assign(0, {outside, 0}, {self, 1});
    m.assign(1, {5, 2}, {self, 1}); // a hosted module's source, also from outside
    m.applyModulations(ctx, nullptr);
    ASSERT_EQ(routeCount(), 1);
    EXPECT_EQ(m.routing[0].slot, -1);
    EXPECT_EQ(m.routing[0].source, (ModulationSourceId{outside, 0}));
    EXPECT_EQ(m.routing[0].target, (ModulationTargetId{self, 1}));

    ctx.hostData1 = host1.data();
    host1[1] = 0.25f;
    m.applyModulations(ctx, nullptr);
    EXPECT_FLOAT_EQ(m.own[1].modulationOffset, 0.25f); // counted once, not three times
}

// A routing of outside routes alone leaves the states as they are while the hosting module's
// offsets keep their bits and nothing was written since: each step against a model made to
// run every pass, state by state and bit by bit.
TEST_F(RoutingFixture, HeldOutsideOffsetsSkipThePassWithTheSameStates)
{
    // The reference model gets the same changes as m but is forced through the pass each time, so
    // a difference between the two states means that m skipped a pass it needed.
    DspTestModel full;
    struct Step
    {
        const char* what;
        std::function<void(DspTestModel&, ProcessContext&)> change;
        // Whether applyModulations is expected to do the work in this step, seen from a change of
        // valuesWritten.
        bool passRuns;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Both models read the same host arrays, so the change is run twice per step; writing fixed
    // values makes the second run harmless.
    const auto setHost = [&](int p, float current, float latest) {
        return [&, p, current, latest](DspTestModel&, ProcessContext&) {
            host1[static_cast<size_t>(p)] = current;
            host2[static_cast<size_t>(p)] = latest;
        };
    };
    const auto nothing = [](DspTestModel&, ProcessContext&) {};
    // The order matters, since each step starts from the state the previous one left. The negative
    // zero step is held because the −0 becomes +0 in the sum and so has the bits of the step
    // before. The held NaN step needs a comparison of bits, as NaN is unequal to itself and would
    // otherwise force a pass each time. Once an own source has joined, even a step without changes
    // runs the pass.
    const Step steps[] = {
        {"first pass", setHost(0, 0.1f, 0.1f), true},
        {"held", nothing, false},
        {"held again", nothing, false},
        {"current offset moves", setHost(1, 0.2f, 0.0f), true},
        {"latest offset moves", setHost(1, 0.2f, 0.3f), true},
        {"held after a move", nothing, false},
        {"own modulated value set", [](DspTestModel& d, ProcessContext&) { d.setOwnValue(1, 5.0f); }, true},
        {"other value set", [](DspTestModel& d, ProcessContext&) { d.setOwnValue(2, 1.0f); }, true},
        {"held after a set", nothing, false},
        {"offset to zero", setHost(0, 0.0f, 0.0f), true},
        {"negative zero sums to zero", setHost(0, -0.0f, -0.0f), false},
        {"not a number", setHost(1, nan, nan), true},
        {"not a number held", nothing, false},
        {"no host data", [](DspTestModel&, ProcessContext& c) { c.hostData1 = c.hostData2 = nullptr; }, true},
        {"no host data held", nothing, false},
        {"host data back", [&](DspTestModel&, ProcessContext& c) { c.hostData1 = host1.data(); c.hostData2 = host2.data(); }, true},
        {"own source joins", [](DspTestModel& d, ProcessContext&) { d.assign(0, {self, 0}, {self, 0}); }, true},
        {"own source: every pass", nothing, true},
        {"own source leaves", [](DspTestModel& d, ProcessContext&) { d.assign(0, {}, {}); }, true},
        {"outside only again", nothing, false},
        {"a parameter that takes no offset is named", [](DspTestModel& d, ProcessContext&) { d.setExternallyModulated(3); }, true},
        {"held with the new route", nothing, false},
    };
    for (DspTestModel* d : {&m, &full}) {
        d->setOwnValue(0, 4.0f);
        d->setOwnValue(1, 6.0f);
        d->setExternallyModulated(0);
        d->setExternallyModulated(1);
    }
    ctx.hostData1 = host1.data();
    ctx.hostData2 = host2.data();
    // A separate context is needed because two steps change the hostData pointers through their
    // argument. The copy is taken after both pointers are set, so the two models start alike.
    ProcessContext fullCtx = ctx;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(m, ctx);
        step.change(full, fullCtx);
        // Taken after the change, because the question is whether applyModulations itself writes;
        // a count that setOwnValue may have raised must not be mistaken for a pass.
        const uint32_t before = m.valuesWritten;
        m.applyModulations(ctx, nullptr);
        // A moved counter tells the model that a value was written since its last pass, which
        // rules out the skip.
        ++full.valuesWritten; // every pass runs
        full.applyModulations(fullCtx, nullptr);
        EXPECT_EQ(m.valuesWritten != before, step.passRuns);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const DspParameterState& a = m.own[static_cast<size_t>(i)];
            const DspParameterState& b = full.own[static_cast<size_t>(i)];
            EXPECT_EQ(a.raw, b.raw);
            EXPECT_EQ(a.baseRaw, b.baseRaw);
            // Floats are compared by their bits: an ordinary comparison would fail on two equal
            // NaN offsets and would let +0 and −0 pass as the same.
            EXPECT_EQ(std::bit_cast<uint32_t>(a.base), std::bit_cast<uint32_t>(b.base));
            EXPECT_EQ(std::bit_cast<uint32_t>(a.normalised), std::bit_cast<uint32_t>(b.normalised));
            EXPECT_EQ(std::bit_cast<uint32_t>(a.modulationOffset), std::bit_cast<uint32_t>(b.modulationOffset));
            EXPECT_EQ(std::bit_cast<uint32_t>(a.modulationDisplayOffset),
                      std::bit_cast<uint32_t>(b.modulationDisplayOffset));
        }
    }
    EXPECT_FLOAT_EQ(m.own[1].normalised, 0.0f); // NaN offset: the processor reads 0
}

TEST_F(RoutingFixture, ClearingAssignmentsRestoresUnmodulatedValues)
{
    m.setOwnValue(0, 4.0f);
    m.setOwnValue(1, 2.0f);
    m.assign(0, {self, 0}, {self, 0}, 1.0f);
    m.assign(1, {self, 0}, {self, 1}, 1.0f);
    auto h = steadyHistories({0.5f});
    // Raises parameter 1 from 0.2 to 0.7 normalised, so there is a real offset to take back. The
    // raw value 7 is asserted first, since without it the checks after clearing would prove
    // nothing.
    m.applyModulations(ctx, h.data());
    ASSERT_FLOAT_EQ(fromRawData<float>(m.own[1].raw), 7.0f);

    m.assign(0, {}, {}, 0.0f);
    m.assign(1, {}, {}, 0.0f);
    // Both parameters have left the routing by now, so the rebuild itself must reset them; no
    // remaining route would write their offsets back to 0.
    m.applyModulations(ctx, h.data());
    EXPECT_EQ(routeCount(), 0);
    EXPECT_TRUE(m.modulatedParameters.empty());
    for (int p : {0, 1}) {
        EXPECT_FLOAT_EQ(m.own[p].modulationOffset, 0.0f);
        EXPECT_FLOAT_EQ(m.own[p].modulationDisplayOffset, 0.0f);
        EXPECT_FLOAT_EQ(m.own[p].normalised, m.own[p].base);
    }
    EXPECT_FLOAT_EQ(fromRawData<float>(m.own[0].raw), 4.0f);
    EXPECT_FLOAT_EQ(fromRawData<float>(m.own[1].raw), 2.0f);
}

TEST_F(RoutingFixture, UnusableAssignmentsAreSkipped)
{
    struct Case
    {
        const char* name;
        ModulationSourceId source;
        ModulationTargetId target;
    };
    // An owner of 0 means empty, for sources and targets alike. The index 3000 lies below 0x8000
    // and so gets past the limit of the two index cases; it has to be caught against the parameter
    // list.
    const Case cases[] = {
        {"empty source", {0, 0}, {self, 0}},
        {"empty target", {self, 0}, {0, 0}},
        {"source index too large", {self, 0x8000}, {self, 0}},
        {"target index too large", {self, 0}, {self, 0x8000}},
        {"both outside", {outside, 0}, {7, 0}},
        {"target beyond the parameters", {self, 0}, {self, 3000}},
        {"target on a null entry", {self, 0}, {self, 4}},
        {"target that takes no modulation", {self, 0}, {self, 2}},
        {"slot target beyond the slots", {self, 0}, {slotOwner, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model per case keeps a route from one case out of the next. The single history
        // below covers source 0 only, so an assignment with source index 0x8000 must be dropped
        // before its history is read.
        DspTestModel model;
        model.setOwnValue(2, 3.0f);
        model.assign(0, c.source, c.target);
        auto h = steadyHistories({1.0f});
        model.applyModulations(ctx, h.data());
        EXPECT_EQ(model.routing[0].target.owner, 0);
        EXPECT_TRUE(model.modulatedParameters.empty());
        EXPECT_FLOAT_EQ(fromRawData<float>(model.own[2].raw), 3.0f);
    }
}

TEST_F(RoutingFixture, ExternalEntriesOutsideTheListAreSkipped)
{
    // Beside the two indices outside the list, 2 is a parameter that takes no modulation and 4 is
    // a null entry. Only parameter 0, added next, may become a route.
    for (int p : {-1, 2, 4, 9999})
        m.setExternallyModulated(p);
    m.setExternallyModulated(0);
    m.applyModulations(ctx, nullptr);
    ASSERT_EQ(routeCount(), 1);
    EXPECT_EQ(m.routing[0].target.index, 0);
    EXPECT_EQ(m.modulatedParameters, std::vector<int32_t>{0});
}

TEST_F(RoutingFixture, RoutesAreSortedByTargetAndCounted)
{
    m.assign(0, {self, 0}, {self, 1});
    m.assign(1, {self, 0}, {slotOwner, 0});
    m.assign(2, {self, 1}, {self, 0});
    m.assign(3, {self, 2}, {self, 1});
    m.setExternallyModulated(1);
    m.applyModulations(ctx, nullptr);
    // Four assignments and one external registration make five routes. Parameter 1 has three of
    // them, because an outside route and own sources on the same target are kept apart.
    ASSERT_EQ(routeCount(), 5);
    for (int i = 1; i < 5; ++i) {
        const auto& a = m.routing[i - 1].target;
        const auto& b = m.routing[i].target;
        EXPECT_TRUE(a.owner < b.owner || (a.owner == b.owner && a.index <= b.index)) << i;
    }
    EXPECT_EQ(m.routing[0].target, (ModulationTargetId{slotOwner, 0}));
    EXPECT_EQ(m.routing[4].target, (ModulationTargetId{self, 1}));
    EXPECT_EQ(m.routingGeneration, 1);
    // Listed once each, external first, then in slot order.
    const int amount0 = m.globals.slots[0].amount.index;
    // Parameter 1 comes first as the external one. Slot 0 names it again without a second entry,
    // slot 1 adds the amount, slot 2 adds parameter 0, and slot 3 repeats parameter 1.
    EXPECT_EQ(m.modulatedParameters, (std::vector<int32_t>{1, amount0, 0}));
}

TEST_F(RoutingFixture, FullTableHoldsEveryRouteAndTheEndMark)
{
    // 100 external routes (onto the slots' amounts, which take modulation) and 100 assigned ones.
    for (const ModulationSlotDspModel& slot : m.globals.slots)
        m.setExternallyModulated(slot.amount.index);
    for (int k = 0; k < 100; ++k)
        m.assign(k, {self, static_cast<uint16_t>(k)}, {self, 0});
    // No histories are passed, as the slots name sources up to index 99 and only the table is of
    // interest. The end mark must still fit behind the 200 routes, or a scan such as routeCount
    // would run on. The modulated list has 101 entries: 100 amounts and parameter 0.
    m.applyModulations(ctx, nullptr);
    EXPECT_EQ(routeCount(), 200);
    EXPECT_EQ(m.routing[200].target.owner, 0);
    EXPECT_EQ(m.modulatedParameters.size(), 101u);
}

TEST_F(RoutingFixture, SlotTargetScalesTheAmount)
{
    // Slot 1's amount is modulated through slot 0.
    m.assign(1, {self, 0}, {self, 0}, 0.5f);
    m.assign(0, {self, 1}, {slotOwner, 1}, 0.8f);
    auto h = steadyHistories({0.0f, 0.25f});
    // A source value of 1 would leave the amount alone, and lower values pull it towards zero.
    // Here f = −0.15, so 0.75 becomes 0.6, which is 0.2 on the range −1..1.
    m.applyModulations(ctx, h.data());
    DspParameterState& amount1 = m.globals.slots[1].amount;
    // base of slot 1's amount: 0.5 on −1..1 → 0.75; f = (0.75 − 0.5) × (0.25 − 1) × 0.8
    const float f = 0.25f * -0.75f * 0.8f;
    EXPECT_FLOAT_EQ(amount1.modulationOffset, f);
    EXPECT_FLOAT_EQ(amount1.modulationDisplayOffset, f);
    EXPECT_FLOAT_EQ(amount1.normalised, 0.75f + f);
    EXPECT_FLOAT_EQ(fromRawData<float>(amount1.raw), 2.0f * (0.75f + f) - 1.0f);
}

TEST(ModulationHistory, InterpolatesAtTheParameterLag)
{
    struct Case
    {
        const char* name;
        int32_t lag;
        float want;
    };
    // Entries at times 0, 10, 20 ... with values 0, 1, 2 ...; latest at 1270 = now.
    const Case cases[] = {
        {"no lag: the newest value", 0, 127.0f},
        {"between two entries", 15, 125.5f},
        {"exactly on an entry", 20, 125.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DspTestModel m;
        m.lag = c.lag;
        ModulationHistory h;
        h.now = 1270;
        h.latest = 127;
        for (int i = 0; i < 128; ++i)
            h.entries[i] = {static_cast<float>(i), 10 * i};
        m.assign(0, {self, 0}, {self, 0}, 1.0f, 0.001f);
        ProcessContext ctx;
        m.applyModulations(ctx, &h);
        EXPECT_NEAR(m.own[0].modulationOffset, 0.001f * c.want, 1e-5f);
        // The display offset takes the newest value whatever the lag is, so it is 0.127 in each
        // case.
        EXPECT_NEAR(m.own[0].modulationDisplayOffset, 0.001f * 127.0f, 1e-5f);
    }
}

TEST(ModulationHistory, EqualTimesGiveTheNewerValue)
{
    // A fresh history: every entry at time 0. Nothing lies before τ = 0, so the oldest entry
    // and its successor are used; they share a time, so the fraction is 1.
    DspTestModel m;
    ModulationHistory h;
    h.now = 0;
    // With the newest entry at index 10 the oldest is its successor in the ring, 11, followed by
    // 12. A fraction of 1 between those two gives 0.012, while the display offset reads entry 10
    // itself.
    h.latest = 10;
    for (int i = 0; i < 128; ++i)
        h.entries[i] = {0.001f * i, 0};
    m.assign(0, {self, 0}, {self, 0});
    ProcessContext ctx;
    m.applyModulations(ctx, &h);
    EXPECT_FLOAT_EQ(m.own[0].modulationOffset, 0.012f);
    EXPECT_FLOAT_EQ(m.own[0].modulationDisplayOffset, 0.010f);
}

TEST(ModulationHistory, StaleHistoryHoldsItsNewestValue)
{
    // All entries lie before τ: the newest one counts, not its successor in the ring (the oldest).
    DspTestModel m;
    ModulationHistory h;
    h.now = 10000;
    // In time order the ring starts at index 6 with time 6 and ends at index 5 with time 9005,
    // well before now. Index 5 holds 0.05, the value expected below.
    h.latest = 5;
    for (int i = 0; i < 128; ++i)
        h.entries[i] = {0.01f * i, i <= 5 ? 9000 + i : i};
    m.assign(0, {self, 0}, {self, 0});
    ProcessContext ctx;
    m.applyModulations(ctx, &h);
    EXPECT_FLOAT_EQ(m.own[0].modulationOffset, 0.05f);
}

// A host with one processing-side list holding the module with instance id 42.
class HostingModel : public DspTestModel
{
public:
    HostingModel()
    {
        // The body runs after all members are initialised, so module exists here although it is
        // declared after list. List and tests share the one instance.
        list.insert(module, 0);
    }
    SlaveTipletList& getTipletList(int i) override
    {
        if (i != 0)
            throw std::out_of_range("module list");
        return list;
    }
    int getTipletListCount() override { return 1; }

    SlaveTipletList list;
    std::shared_ptr<FakeTiplet> module = std::make_shared<FakeTiplet>(42, 16);
};

TEST(HostedTargets, OffsetsReachTheInstanceAndAreWithdrawn)
{
    HostingModel m;
    m.assign(0, {self, 0}, {42, 9}, 0.5f);
    m.assign(1, {self, 0}, {43, 9}, 0.5f);  // no such instance: nothing to hand on
    m.assign(2, {self, 0}, {42, 300}, 0.5f); // beyond the module's parameters: ignored
    auto h = steadyHistories({0.4f});
    ProcessContext ctx;
    m.applyModulations(ctx, h.data());
    EXPECT_FLOAT_EQ(m.module->currentOffset(9), 0.2f);
    EXPECT_FLOAT_EQ(m.module->latestOffset(9), 0.2f);
    EXPECT_EQ(m.findTipletInstance(42), m.module);
    EXPECT_EQ(m.findTipletInstance(43), nullptr);

    m.assign(0, {}, {});
    // The instance still holds 0.2 from the first call, and no route leads to it any more. The
    // model must therefore write zeros to the targets it has dropped.
    m.applyModulations(ctx, h.data());
    EXPECT_EQ(m.module->currentOffset(9), 0.0f);
    EXPECT_EQ(m.module->latestOffset(9), 0.0f);
}

TEST(HostedTargets, ModulationOfAHostedModuleLagsByTheLatencyBeforeIt)
{
    HostingModel m;
    m.module->setLatencyOffset(100);
    m.assign(0, {self, 0}, {42, 3});
    // The source stood at 0.1 until 50 samples ago and at 0.9 since.
    std::vector<ModulationHistory> h(1);
    h[0].now = 1000;
    h[0].latest = 127;
    for (int i = 0; i < 128; ++i) {
        // The module's latency offset of 100 puts the wanted time at 1000 − 100 = 900, which is
        // before the step at 950 and so reads 0.1.
        const int64_t time = 1000 - 127 + i;
        h[0].entries[i] = {time < 950 ? 0.1f : 0.9f, time};
    }
    ProcessContext ctx;
    m.applyModulations(ctx, h.data());
    EXPECT_FLOAT_EQ(m.module->currentOffset(3), 0.1f); // aligned with the audio that reaches it
    EXPECT_FLOAT_EQ(m.module->latestOffset(3), 0.9f);  // the newest value, for display
}

TEST_F(RoutingFixture, AudioSideCallsAllocateNothing)
{
    ctx.hostData1 = host1.data();
    ctx.hostData2 = host2.data();
    auto h = steadyHistories({0.1f, 0.2f, 0.3f});
    m.applyModulations(ctx, h.data()); // first build outside the count
    size_t allocations = 0;
    {
        AllocationCounter counter;
        for (int round = 0; round < 3; ++round) {
            // Fills all slots with sources 0 to 2, which the three histories cover, and makes
            // parameters 0 and 1 share many routes. Changing the assignments again in each round
            // forces rebuilds inside the counted block.
            for (int k = 0; k < 100; ++k)
                m.assign(k, {self, static_cast<uint16_t>(k % 3)}, {self, static_cast<uint16_t>(k % 2)});
            m.assign(5, {outside, 0}, {self, 0}); // an outside source as well
            for (int p = 0; p < 100; ++p)
                m.setExternallyModulated(p % 2);
            m.applyModulations(ctx, h.data());
            m.applyModulations(ctx, nullptr);
            m.clearExternallyModulated();
            m.assign(1, {self, 0}, {slotOwner, 2});
            m.applyModulations(ctx, h.data());
            m.setOwnValue(0, 3.0f);
        }
        // Read while the counter is still alive and checked after its block, so that the test
        // framework's own allocations cannot enter the count.
        allocations = counter.allocations();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_GT(m.routingGeneration, 3);
}

} // namespace
