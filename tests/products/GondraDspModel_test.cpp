/*
 * Pins the parameter layout and modulation behaviour of GondraDspModel with GoogleTest. Each test
 * that needs a model builds its own, so no state passes between tests. The layout tests look up a
 * position and compare its raw value, its state's address or its host number with fixed tables.
 * The behaviour tests change tiplet lists, latency words or source histories and then watch what
 * the model reports. Modulation runs in a fixed order: append to the history ring, call
 * applyModulations, read the target's modulationOffset.
 */
#include "products/gondra/GondraDspModel.h"

#include "engine/core/ProcessContext.h"
#include "engine/core/model/GlobalsDspModel.h"
#include "tests/core/FakeTiplet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

using namespace corvid;
using namespace corvid::gondra;

namespace {

// Only the processor count varies between tests; it sets how many sets of source histories the
// model creates.
HostContext gondraContext(int processors = 1)
{
    HostContext context;
    context.hostKind = 1;
    context.processorCount = processors;
    return context;
}

// A state holds its value as raw data, so the caller must pick the helper that matches the stored
// type. Both helpers dereference the state unchecked, so the index must be a position that has
// one.
float rawFloatAt(GondraDspModel& model, int32_t index) { return fromRawData<float>(model.state(index)->raw); }
int32_t rawIntAt(GondraDspModel& model, int32_t index) { return fromRawData<int32_t>(model.state(index)->raw); }

TEST(GondraDspModel, CollectionsOfAFreshModel)
{
    auto model = std::make_unique<GondraDspModel>(gondraContext());
    EXPECT_EQ(model->getTipletListCount(), 7);
    EXPECT_EQ(model->getSidechainSelectionCount(), 5);
    EXPECT_EQ(model->getSampleSlotCount(), 0);
    EXPECT_EQ(model->getObjectSlotCount(), 0);
    EXPECT_THROW(model->getSampleSlot(0), std::out_of_range);
    EXPECT_THROW(model->getObjectSlot(0), std::out_of_range);
    // 7 and 5 equal the counts checked above, which makes them the first indices past the end.
    EXPECT_THROW(model->getTipletList(7), std::out_of_range);
    EXPECT_THROW(model->getSidechainSelection(5), std::out_of_range);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(model->getSidechainSelection(i).getCurrent(), -1) << i;
    // Selections in the order LFO 1, LFO 2, envelope 1, envelope 2, pitch.
    EXPECT_EQ(&model->getSidechainSelection(1), &model->lfos[1].selection);
    EXPECT_EQ(&model->getSidechainSelection(4), &model->pitch.selection);
    EXPECT_EQ(model->queueCount, 8);
}

TEST(GondraDspModel, EveryPositionStartsAtItsDefault)
{
    auto model = std::make_unique<GondraDspModel>(gondraContext());
    ASSERT_EQ(model->parameters.size(), 544u);
    for (size_t i = 0; i < model->parameters.size(); ++i) {
        // This is the one position without a parameter, so it stays null while every other entry
        // must exist and carry its own position as its index.
        if (i == GondraIndex::unusedDefault)
            EXPECT_EQ(model->parameters[i], nullptr);
        else
            ASSERT_NE(model->parameters[i], nullptr) << i;
        // The guard keeps the null entry at unusedDefault from being dereferenced.
        if (model->parameters[i])
            EXPECT_EQ(model->parameters[i]->index, static_cast<int32_t>(i));
    }
    struct Case
    {
        int32_t index;
        float value;
    };
    // The + 10 entries reach the second LFO and the second envelope, whose blocks start ten
    // positions after the first.
    const Case floats[] = {
        {0, 169.0f}, {1, 488.0f}, {2, 1400.0f}, {3, 4040.0f}, {4, 0.0f}, {5, 8.0f},
        {laneIndex(0, LaneParameter::gain), 1.0f}, {laneIndex(6, LaneParameter::gain), 1.0f},
        {laneIndex(3, LaneParameter::mix), 1.0f}, {laneIndex(5, LaneParameter::post), 1.0f},
        {GondraIndex::firstLfo + LfoParameter::rate, 1.0f}, {GondraIndex::firstLfo + 10 + LfoParameter::threshold, 0.1f},
        {GondraIndex::firstEnvelope + EnvelopeParameter::attack, 0.1f}, {GondraIndex::firstEnvelope + 10 + EnvelopeParameter::depth, 1.0f},
        {GondraIndex::firstPitch + PitchParameter::sensitivity, 0.5f}, {GondraIndex::firstPitch + PitchParameter::threshold, 0.0031622776f},
        {GondraIndex::firstMacro + 7, 0.0f}, {GondraIndex::firstSlotMultiplier, 1.0f}, {GondraIndex::firstSlotMultiplier + 99, 1.0f},
    };
    // The tolerance grows with the value: about 0.4 at 4040, but 0.0001 at 0, where a purely
    // relative bound would allow no error at all.
    for (const Case& c : floats)
        EXPECT_NEAR(rawFloatAt(*model, c.index), c.value, 1e-4f * (1.0f + c.value)) << c.index;
    struct IntCase
    {
        int32_t index;
        int32_t value;
    };
    // Integers need their own table because they are stored as int32_t and must match exactly.
    const IntCase ints[] = {
        {laneIndex(2, LaneParameter::enabled), 1}, {laneIndex(4, LaneParameter::solo), 0},
        {GondraIndex::firstLfo + LfoParameter::rateNumerator, 4}, {GondraIndex::firstLfo + LfoParameter::rateDenominator, 4},
        {GondraIndex::firstEnvelope + EnvelopeParameter::linear, 1}, {GondraIndex::firstEnvelope + EnvelopeParameter::legato, 1},
        {GondraIndex::firstPitch + PitchParameter::lowestNote, 36}, {GondraIndex::firstPitch + PitchParameter::highestNote, 84},
        {GondraIndex::firstPitch + PitchParameter::root, 69}, {GondraIndex::enabled, 1}, {GondraIndex::outputMode, 0},
    };
    for (const IntCase& c : ints)
        EXPECT_EQ(rawIntAt(*model, c.index), c.value) << c.index;
    // The states of the shared sub-models sit at their places.
    EXPECT_EQ(model->state(GondraIndex::modulationConfigurationVersion), &model->globals.modulationConfigurationVersion);
    EXPECT_EQ(model->state(GondraIndex::activeModulations), &model->globals.activeModulations);
    // Each slot takes three consecutive positions with the amount third, so slot 99's amount lies
    // 3 * 99 + 2 = 299 past the first. Comparing addresses proves that position and sub-model
    // share one state, which equal values would not.
    EXPECT_EQ(model->state(GondraIndex::firstSlotTriple + 3 * 99 + 2), &model->globals.slots[99].amount);
    EXPECT_EQ(model->state(GondraIndex::locked), &model->defaults.locked);
    EXPECT_EQ(model->state(GondraIndex::heldState), &model->defaults.heldState);
    EXPECT_EQ(model->state(GondraIndex::sourceMaxedOut), &model->globals.modulationSourceMaxedOut);
    EXPECT_EQ(model->state(GondraIndex::pitchVisible), &model->pitch.states[PitchParameter::visible]);
    EXPECT_EQ(model->state(GondraIndex::firstMidiOutput + 2), &model->midi.outputs[2]);
    EXPECT_EQ(model->state(GondraIndex::firstMidiSource + 8), &model->midi.sources[8]);
    EXPECT_TRUE(model->state(GondraIndex::modulationConfigurationVersion)->affectsRouting);
}

TEST(GondraDspModel, TableListsTheHostParametersInHostOrder)
{
    const ProductParameterTable& table = gondraParameterTable();
    EXPECT_EQ(table.size(), 544);
    // Seven own parameters and the editor's placeholder at position 425.
    EXPECT_EQ(table.ownCount(), 8);
    // Own entries count from 0, so the eighth and last, number 7, is the placeholder that has no
    // parameter in the model.
    EXPECT_EQ(table.positionOf({ParameterEntry::Group::own, 7}), GondraIndex::unusedDefault);
    // The cases below ask for host numbers up to 110, so a wrong count stops the test here.
    ASSERT_EQ(table.getHostCount(), 111);
    struct Case
    {
        int32_t host;
        int32_t position;
    };
    // Host numbers match positions only at the start. From 4 on, each of the seven lanes takes six
    // numbers: lane 6 begins at 4 + 6 * 6 = 40 and ends with solo at 45, so the macros follow at
    // 46. Eight macros then put the first LFO at 54. The last host number, 110, lands on 543, the
    // last of the 544 positions.
    const Case cases[] = {
        {0, 0}, {3, 3}, {4, laneIndex(0, LaneParameter::gain)}, {9, laneIndex(0, LaneParameter::solo)},
        {45, laneIndex(6, LaneParameter::solo)}, {46, GondraIndex::firstMacro}, {54, GondraIndex::firstLfo},
        {62, GondraIndex::firstLfo + LfoParameter::retrigger}, {72, GondraIndex::firstEnvelope},
        {90, GondraIndex::modWheel}, {91, GondraIndex::pitchWheel}, {100, GondraIndex::firstMidiSource + 8},
        {101, GondraIndex::enabled}, {102, GondraIndex::outputMode}, {103, GondraIndex::firstPitch},
        {107, GondraIndex::firstPitch + PitchParameter::threshold}, {108, GondraIndex::firstMidiOutput}, {110, 543},
    };
    for (const Case& c : cases)
        EXPECT_EQ(table.hostPosition(c.host), c.position) << c.host;
}

TEST(GondraDspModel, LaneChangesTravelWithThePostLanesLatency)
{
    auto model = std::make_unique<GondraDspModel>(gondraContext());
    // Set after the model is built, so the expected 321 shows up only if the states point at this
    // word instead of holding a copy of it.
    model->lanes[kPostLane].record.latencyWord = 321;
    struct Case
    {
        int32_t index;
        int32_t queue;
        int32_t delay;
    };
    // Lane parameters use queue 7 and the post lane's latency whichever lane they belong to; the
    // other positions listed use queue 0 without delay.
    const Case cases[] = {
        {laneIndex(0, LaneParameter::enabled), 7, 321}, {laneIndex(6, LaneParameter::vuLevel), 7, 321},
        {laneIndex(3, LaneParameter::gain), 7, 321}, {0, 0, 0}, {3, 0, 0}, {GondraIndex::outputMode, 0, 0},
        {GondraIndex::firstMacro, 0, 0}, {GondraIndex::firstSlotTriple, 0, 0}, {543, 0, 0},
    };
    for (const Case& c : cases) {
        const DspParameterState* s = model->state(c.index);
        ASSERT_NE(s, nullptr) << c.index;
        EXPECT_EQ(s->queue, c.queue) << c.index;
        // Must stay fatal, because the next line dereferences the pointer.
        ASSERT_NE(s->delay, nullptr) << c.index;
        EXPECT_EQ(*s->delay, c.delay) << c.index;
    }
}

TEST(GondraDspModel, FindsTheInstanceOfTheLowestLane)
{
    auto model = std::make_unique<GondraDspModel>(gondraContext());
    // Both instances share id 42. The one in list 4 is appended first, so finding the other shows
    // that list order decides, not insertion order. That other one also sits behind id 7 in list
    // 1, so the search has to go past a list's first entry.
    auto high = std::make_shared<test::FakeTiplet>(42);
    auto low = std::make_shared<test::FakeTiplet>(42);
    model->getTipletList(4).append(high);
    model->getTipletList(1).append(std::make_shared<test::FakeTiplet>(7));
    model->getTipletList(1).append(low);
    EXPECT_EQ(model->findTipletInstance(42), low);
    EXPECT_EQ(model->findTipletInstance(7)->instanceId(), 7);
    EXPECT_EQ(model->findTipletInstance(43), nullptr);
}

TEST(GondraDspModel, ListChangesRebuildTheRouting)
{
    auto model = std::make_unique<GondraDspModel>(gondraContext());
    // A new model starts with its routing marked as changed; the first applyModulations clears the
    // mark.
    EXPECT_TRUE(model->routingChanged);
    ProcessContext context;
    model->applyModulations(context, 0);
    EXPECT_FALSE(model->routingChanged);
    for (int lane = 0; lane < kLaneCount; ++lane) {
        model->getTipletList(lane).append(std::make_shared<test::FakeTiplet>(uint16_t(10 + lane)));
        EXPECT_TRUE(model->routingChanged) << lane;
        // Clears the flag between the two changes; otherwise the check after removeAt would pass
        // on the mark left by append.
        model->applyModulations(context, 0);
        model->getTipletList(lane).removeAt(0);
        EXPECT_TRUE(model->routingChanged) << lane;
        model->applyModulations(context, 0);
    }
}

TEST(GondraDspModel, SampleRateAndResetsOfTheSourceHistories)
{
    auto model = std::make_unique<GondraDspModel>(gondraContext(4));
    ASSERT_EQ(model->rings.processorCount(), 4);
    model->setSampleRate(48000.0f);
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(model->rings.sampleRate(p), 48000.0f);
        for (int s = 0; s < kSourceCount; ++s) {
            // After setSampleRate every history stands at entry 1 and time 0, the starting point
            // for the appends below.
            EXPECT_EQ(model->rings.histories(p)[s].latest, 1);
            EXPECT_EQ(model->rings.histories(p)[s].now, 0);
        }
    }
    // Moves source 3 to time 64 on all four processors, so that a reset reaching too far would
    // show.
    for (int p = 0; p < 4; ++p)
        model->rings.append(p, 3, 0.5f, 64);
    // Resets one processor only: its time returns to 0, the others stay at 64, and the sample rate
    // survives on all of them.
    model->resetSourceRings(2);
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(model->rings.histories(p)[3].now, p == 2 ? 0 : 64) << p;
        EXPECT_EQ(model->rings.sampleRate(p), 48000.0f);
    }
}

TEST(GondraDspModel, HistoriesForEveryProcessorCreatedAndNoOthers)
{
    // As many processors as the host asks for, at least one; other numbers change nothing.
    for (const int processors : {0, 1, 70}) {
        auto model = std::make_unique<GondraDspModel>(gondraContext(processors));
        // A host that reports 0 processors still gets one set of histories, while 70 gives 70.
        const int made = std::max(1, processors);
        EXPECT_EQ(model->rings.processorCount(), made);
        EXPECT_NE(model->rings.histories(made - 1), nullptr);
        EXPECT_EQ(model->rings.histories(made), nullptr);
        // These calls have no expectation of their own; the test only requires that processor
        // numbers past the end or below zero do no harm.
        model->rings.append(made + 5, 0, 1.0f, 64);
        model->resetSourceRings(made + 5);
        model->resetSourceRings(-1);
    }
}

// Reads further back than the history reaches give its oldest real value; with a fresh ring
// that means reading past the reset's placeholders, whose times must not enter any arithmetic.
TEST(GondraDspModel, ReadsBeforeTheHistoryGiveTheOldestRealValue)
{
    auto model = std::make_unique<GondraDspModel>(gondraContext());
    model->setSampleRate(48000.0f);
    // Slot 0: macro 1 modulates macro 2 at full amount; macro 2's Value lags by the lanes' word.
    GlobalsDspModel& g = model->globals;
    g.slots[0].source.raw = toRawData(ModulationSourceId{RouteOwner::instance, SourceNumber::firstMacro});
    g.slots[0].target.raw = toRawData(ModulationTargetId{RouteOwner::instance, uint16_t(GondraIndex::firstMacro + 1)});
    g.slots[0].amount.raw = toRawData(1.0f);
    // The slot's raw values are written directly into the states, so the flag is raised by hand to
    // make the next applyModulations take up the route.
    model->routingChanged = true;
    int32_t lag = 0;
    // Value reads its lag through this pointer, so each case only has to change the local
    // variable, which must outlive the applyModulations calls.
    model->macros[1].value.delay = &lag;
    struct Case
    {
        const char* name;
        int blocks;
        int32_t lag;
        float want;
    };
    // Block b appends 0.1·(b + 1) at time 64(b + 1).
    const Case cases[] = {
        {"fresh ring, no lag", 0, 0, 0.0f},
        {"one entry, far back", 1, 1 << 30, 0.1f},
        {"one entry, at its time", 1, 0, 0.1f},
        {"three entries, halfway between the first two", 3, 96, 0.15f},
        {"three entries, before the first", 3, 1000, 0.1f},
        {"ring wrapped, before the oldest", 200, 1 << 30, 0.1f * (200 - 127)},
        {"largest lag", 2, 2147483647, 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Returns the history to time 0, so that no case sees the entries of the one before.
        model->resetSourceRings(0);
        for (int b = 0; b < c.blocks; ++b)
            model->rings.append(0, SourceNumber::firstMacro, 0.1f * float(b + 1), 64);
        lag = c.lag;
        ProcessContext context;
        model->applyModulations(context, 0);
        // At amount 1 the offset equals the value read from the history, so it can be compared
        // directly.
        EXPECT_NEAR(model->macros[1].value.modulationOffset, c.want, 1e-4f);
    }
}

} // namespace
