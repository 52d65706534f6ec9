/*
 * Exercises the modulation table of a product model: a row of 100 slots, each pairing a source
 * with a target, of which the first activeModulations are in use. Tests take a fresh model from
 * the fixture, change it through the add and remove calls, then read slots, count and version back
 * through the globals model. Active slots stay packed: adding writes just past the last one, and
 * removing moves the last one into the gap. A slot index or pointer taken earlier may therefore
 * describe another assignment after a removal. The version counter lets tests tell a real change
 * from a call that did nothing.
 */
#include "EditorModelTestProduct.h"
#include "FakeTiplet.h"

#include "engine/core/model/ModulationEditorModel.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

using namespace corvid;
using corvid::test::TestProductModel;

namespace {

constexpr uint16_t self = ModulationOwner::self;
constexpr uint16_t slotOwner = ModulationOwner::slot;

ModulationSourceId src(uint16_t owner, uint16_t index)
{
    return {owner, index};
}

ModulationTargetId tgt(uint16_t owner, uint16_t index)
{
    return {owner, index};
}

struct Assignments : ::testing::Test
{
    std::shared_ptr<TestProductModel> model = corvid::test::makeTestProduct({.modulationSources = 4});
    // Refers into the model, so it must be declared after it, and it is valid only while something
    // keeps that model alive.
    GlobalsEditorModel& g = model->globalsModel;

    int active() const { return g.activeModulations.value; }
    int version() const { return g.modulationConfigurationVersion.value; }
    ModulationEditorModel& slot(int i) { return g.slots[static_cast<size_t>(i)]; }

    // Fills slots 0..count-1 with a hosted module's source, each to its own target.
    void fill(int count, uint16_t owner = 7)
    {
        // The assertion returns from this helper only, so a calling test carries on after a
        // failure. The default owner 7 is not subject to the limit of 14 that own sources have,
        // which lets a single source fill all 100 slots.
        for (int i = 0; i < count; ++i)
            ASSERT_NE(model->addModulation(src(owner, 1), tgt(self, static_cast<uint16_t>(i))), nullptr);
    }
};

TEST_F(Assignments, AddingFillsTheNextSlot)
{
    // Both values start away from their defaults so the checks can tell a reset from an untouched
    // value: the amount must drop from 0.7 to 0, while the multiplier must still be 2.
    slot(0).amount.setRawValue(0.7f, ParameterSource::user);
    slot(0).multiplier.setRawValue(2.0f, ParameterSource::user);
    int blocks = 0;
    model->atomicBlockBegins.connect([&] { ++blocks; });

    auto added = model->addModulation(src(self, 1), tgt(self, 2));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added.get(), &slot(0));
    EXPECT_EQ(added->getIndex(), 0);
    EXPECT_EQ(added->source.value, src(self, 1));
    EXPECT_EQ(added->target.value, tgt(self, 2));
    EXPECT_EQ(added->amount.value, 0.0f);
    EXPECT_EQ(added->multiplier.value, 2.0f); // left as it was
    EXPECT_EQ(active(), 1);
    EXPECT_EQ(version(), 1);
    EXPECT_EQ(blocks, 1);
    EXPECT_EQ(model->getAtomicDepth(), 0);
}

TEST_F(Assignments, ExistingPairReturnsItsSlotUnchanged)
{
    model->addModulation(src(self, 1), tgt(self, 2));
    model->addModulation(src(self, 1), tgt(self, 3));
    const int before = version();
    // The pair already sits in slot 0, so the lookup must win over appending: the count stays at 2
    // and the version does not move.
    auto again = model->addModulation(src(self, 1), tgt(self, 2));
    EXPECT_EQ(again.get(), &slot(0));
    EXPECT_EQ(active(), 2);
    EXPECT_EQ(version(), before);
}

TEST_F(Assignments, FullTableRefusesUntilOneIsRemoved)
{
    fill(100);
    const int before = version();
    EXPECT_EQ(model->addModulation(src(9, 9), tgt(self, 300)), nullptr);
    EXPECT_EQ(active(), 100);
    EXPECT_EQ(version(), before);
    // The full-table check comes first: even an existing pair is refused.
    EXPECT_EQ(model->addModulation(src(7, 1), tgt(self, 5)), nullptr);

    model->removeModulationAt(37);
    auto added = model->addModulation(src(9, 9), tgt(self, 300));
    ASSERT_NE(added, nullptr);
    // Slot 37 was refilled by the former last assignment, so the free place is at the end: 99
    // remain active and the new one gets index 99, not 37.
    EXPECT_EQ(added->getIndex(), 99);
}

TEST_F(Assignments, MaxedOutFlagRefusesEverySource)
{
    // The table is empty here, so the refusal can come only from the flag.
    g.sourceMaxedOut.setRawValue(1, ParameterSource::user);
    EXPECT_EQ(model->addModulation(src(3, 1), tgt(self, 1)), nullptr);
    EXPECT_EQ(active(), 0);
}

TEST_F(Assignments, PerSourceLimits)
{
    model->sources[2]->maxTargets = 3;
    struct Case
    {
        ModulationSourceId source;
        int limit;
    };
    const Case cases[] = {
        {src(self, 0), 14},      // default of an own source
        {src(self, 2), 3},       // the source's own limit
        {src(self, 100), 14},    // no such source record: the default
        {src(self, 0x8000), 9},  // own sources with the top bit set
        {src(0xfffe, 0), 100},   // any other owner
        {src(23, 4), 100},
    };
    for (const Case& c : cases) {
        // A new product for each case keeps one source's assignments from using up the table or
        // the limits of the next.
        auto fresh = corvid::test::makeTestProduct({.modulationSources = 4});
        fresh->sources[2]->maxTargets = 3;
        for (int i = 0; i < c.limit; ++i)
            ASSERT_NE(fresh->addModulation(c.source, tgt(self, static_cast<uint16_t>(i))), nullptr)
                << c.source.owner << ":" << c.source.index << " target " << i;
        // A limit of 100 equals the table size. Those cases have already filled the table, where
        // even an existing pair is refused, so the checks below would not hold for them.
        if (c.limit < 100) {
            EXPECT_EQ(fresh->addModulation(c.source, tgt(self, 200)), nullptr) << c.source.index;
            // Its existing pairs are still found, and other sources are unaffected.
            EXPECT_EQ(fresh->addModulation(c.source, tgt(self, 0)).get(), &fresh->globalsModel.slots[0]);
            EXPECT_NE(fresh->addModulation(src(self, 1), tgt(self, 200)), nullptr);
        }
    }
}

TEST_F(Assignments, FindAndListCompareWholeIdentifiers)
{
    model->addModulation(src(self, 1), tgt(self, 2));
    model->addModulation(src(self, 2), tgt(self, 2));
    model->addModulation(src(self, 1), tgt(self, 3));
    // Shares its source index and target index with slot 0 and differs only in the owner, so a
    // comparison by index alone would wrongly include it in the lists below.
    model->addModulation(src(5, 1), tgt(5, 2));

    EXPECT_EQ(model->findModulation(src(self, 1), tgt(self, 3)).get(), &slot(2));
    EXPECT_EQ(model->findModulation(src(self, 3), tgt(self, 3)), nullptr);

    const auto fromOne = model->getModulationsFromSource(src(self, 1));
    ASSERT_EQ(fromOne.size(), 2u);
    EXPECT_EQ(fromOne[0].get(), &slot(0));
    EXPECT_EQ(fromOne[1].get(), &slot(2));

    const auto toTwo = model->getModulationsToTarget(tgt(self, 2));
    ASSERT_EQ(toTwo.size(), 2u);
    EXPECT_EQ(toTwo[1].get(), &slot(1));
    EXPECT_TRUE(model->getModulationsToTarget(tgt(5, 3)).empty());

    const auto toModuleFive = model->getModulationsToInstance(corvid::test::FakeTiplet(5));
    // Slot 3 is the only assignment with owner 5, and an owner without assignments gives an empty
    // list.
    ASSERT_EQ(toModuleFive.size(), 1u);
    EXPECT_EQ(toModuleFive[0].get(), &slot(3));
    EXPECT_TRUE(model->getModulationsToInstance(corvid::test::FakeTiplet(6)).empty());
}

TEST_F(Assignments, ReturnedSlotsKeepTheModelAlive)
{
    auto added = model->addModulation(src(self, 1), tgt(self, 2));
    std::weak_ptr<TestProductModel> weak = model;
    // Drops the fixture's own reference. The returned slot pointer must share ownership of the
    // whole model, otherwise reading the target afterwards would touch freed memory.
    model.reset();
    EXPECT_FALSE(weak.expired());
    EXPECT_EQ(added->target.value, tgt(self, 2));
}

TEST_F(Assignments, RemovingMovesTheLastIntoTheGapAndRetargets)
{
    for (uint16_t i = 0; i < 4; ++i)
        model->addModulation(src(self, 1), tgt(self, i));
    model->addModulation(src(self, 2), tgt(self, 9)); // slot 4
    model->addModulation(src(self, 3), tgt(slotOwner, 4)); // slot 5 modulates slot 4's amount
    slot(4).amount.setRawValue(-0.5f, ParameterSource::user);
    slot(4).multiplier.setRawValue(3.0f, ParameterSource::user);
    slot(5).amount.setRawValue(0.25f, ParameterSource::user);

    // Remove slot 2 of six: slot 5 moves into slot 2.
    const int before = version();
    model->removeModulationAt(2);
    EXPECT_EQ(active(), 5);
    EXPECT_EQ(version(), before + 1);
    EXPECT_EQ(slot(2).source.value, src(self, 3));
    // The target still names slot 4, because the modulating assignment moved but the one it
    // modulates did not.
    EXPECT_EQ(slot(2).target.value, tgt(slotOwner, 4));
    EXPECT_EQ(slot(2).amount.value, 0.25f);
    EXPECT_EQ(slot(5).source.value, src(0, 0));
    EXPECT_EQ(slot(5).target.value, tgt(0, 0));

    // Remove slot 1 of five: slot 4 moves into slot 1, and slot 2 follows it.
    model->removeModulationAt(1);
    EXPECT_EQ(active(), 4);
    EXPECT_EQ(slot(1).source.value, src(self, 2));
    EXPECT_EQ(slot(1).amount.value, -0.5f);
    EXPECT_EQ(slot(1).multiplier.value, 1.0f); // the multiplier stays with its slot
    EXPECT_EQ(slot(4).multiplier.value, 3.0f);
    // Slot 4's assignment now lives in slot 1, so the reference to it must be rewritten from 4 to
    // 1. Left alone, it would point at an emptied slot.
    EXPECT_EQ(slot(2).target.value, tgt(slotOwner, 1));
}

TEST_F(Assignments, RemovingTheLastOnlyClearsIt)
{
    model->addModulation(src(self, 1), tgt(self, 1));
    model->addModulation(src(self, 1), tgt(self, 2));
    slot(1).amount.setRawValue(0.5f, ParameterSource::user);
    // With two active, index 1 is the last, so nothing has to move. Only the source and target are
    // cleared; a leftover amount does no harm, since adding sets it back to 0.
    model->removeModulationAt(1);
    EXPECT_EQ(active(), 1);
    EXPECT_EQ(slot(0).target.value, tgt(self, 1));
    EXPECT_EQ(slot(1).source.value, src(0, 0));
    EXPECT_EQ(slot(1).target.value, tgt(0, 0));
    EXPECT_EQ(slot(1).amount.value, 0.5f); // not reset
}

TEST_F(Assignments, RemovingOutsideTheActiveRangeDoesNothing)
{
    model->addModulation(src(self, 1), tgt(self, 1));
    const int before = version();
    // Covers both edges: -1 lies below the range, 1 equals the active count, 99 is the last slot
    // but inactive, and 100 is the first index past the table.
    for (int k : {-1, 1, 99, 100, 1000})
        model->removeModulationAt(k);
    EXPECT_EQ(active(), 1);
    EXPECT_EQ(version(), before);
}

TEST_F(Assignments, RemovingAModulatedAssignmentRemovesItsModulators)
{
    model->addModulation(src(self, 1), tgt(self, 1));      // 0
    model->addModulation(src(self, 2), tgt(slotOwner, 0)); // 1 modulates 0
    model->addModulation(src(self, 1), tgt(self, 2));      // 2 stays
    model->addModulation(src(self, 3), tgt(slotOwner, 1)); // 3 modulates 1
    model->addModulation(src(self, 3), tgt(self, 4));      // 4 stays

    {
        // Removal must also work inside a block the caller has already opened. It cascades:
        // removing 0 takes 1, which modulates it, and then 3, which modulates 1.
        AtomicBlock block(*model);
        model->removeModulation(model->findModulation(src(self, 1), tgt(self, 1)));
    }
    EXPECT_EQ(active(), 2);
    // The survivors are looked up in either order, because filling gaps during the cascade can
    // change which slot each one ends in.
    std::vector<ModulationTargetId> left{slot(0).target.value, slot(1).target.value};
    EXPECT_NE(std::find(left.begin(), left.end(), tgt(self, 2)), left.end());
    EXPECT_NE(std::find(left.begin(), left.end(), tgt(self, 4)), left.end());
}

TEST_F(Assignments, RemovingSeveralAtOnce)
{
    for (uint16_t i = 0; i < 6; ++i)
        model->addModulation(src(self, 1), tgt(self, i));
    // Slots shift while the list is worked through. Going naively in this order, removing slot 0
    // would move target 5 into it, the pointer to slot 5 would then name an empty slot, and target
    // 5 would survive. The null entry must be skipped.
    model->removeModulations({model->findModulation(src(self, 1), tgt(self, 0)),
                              model->findModulation(src(self, 1), tgt(self, 5)), nullptr,
                              model->findModulation(src(self, 1), tgt(self, 3))});
    EXPECT_EQ(active(), 3);
    for (int i = 0; i < 3; ++i) {
        const uint16_t index = slot(i).target.value.index;
        EXPECT_TRUE(index == 1 || index == 2 || index == 4) << index;
    }
}

TEST_F(Assignments, SlotsOfAnotherModelAreNotRemovedHere)
{
    auto other = corvid::test::makeTestProduct();
    model->addModulation(src(self, 1), tgt(self, 1));
    auto foreign = other->addModulation(src(self, 1), tgt(self, 1));
    // The foreign slot has the same index and the same pair as the local one, so only its identity
    // tells them apart. Neither model may lose its assignment.
    model->removeModulation(foreign);
    EXPECT_EQ(active(), 1);
    EXPECT_EQ(other->globalsModel.activeModulations.value, 1);
}

TEST_F(Assignments, CorruptActiveCountNeverWalksPastTheSlots)
{
    fill(3);
    // A count far above the table size must act as 100: adding is refused as full, while searching
    // still works within the real slots.
    g.activeModulations.setRawValue(100000, ParameterSource::state);
    EXPECT_EQ(model->addModulation(src(3, 3), tgt(self, 3)), nullptr);
    EXPECT_NE(model->findModulation(src(7, 1), tgt(self, 2)), nullptr);
    // Of the 100 slots, three are filled, and the other 97 hold the empty source 0:0.
    EXPECT_EQ(model->getModulationsFromSource(src(0, 0)).size(), 97u);
    model->removeModulationAt(150);
    model->removeModulationAt(0);
    // Index 150 is ignored although it is below the stored count. Removing slot 0 then counts down
    // from the limited 100, giving 99 rather than 99999.
    EXPECT_EQ(active(), 99);

    // A negative count acts as an empty table: lists are empty and removal leaves the value alone.
    // The next add repairs it by writing slot 0 and setting the count to 1.
    g.activeModulations.setRawValue(-5, ParameterSource::state);
    EXPECT_TRUE(model->getModulationsFromSource(src(7, 1)).empty());
    model->removeModulationAt(0);
    EXPECT_EQ(active(), -5);
    auto added = model->addModulation(src(3, 3), tgt(self, 3));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->getIndex(), 0);
    EXPECT_EQ(active(), 1);
}

TEST_F(Assignments, AtomicBlockClosesWhenAHandlerThrows)
{
    // The handler throws in the middle of the add, when the new target is written. The depth must
    // still return to 0 while the exception unwinds, or the model would stay inside an open block.
    slot(0).target.onValueChanged.connect([] { throw std::runtime_error("handler failed"); });
    EXPECT_THROW(model->addModulation(src(self, 1), tgt(self, 1)), std::runtime_error);
    EXPECT_EQ(model->getAtomicDepth(), 0);
}

} // namespace
