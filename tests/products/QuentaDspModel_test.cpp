/*
 * Checks the data side of Quenta: which state sits at which of the 517 positions, what the host
 * list shows of them, what a fresh model holds, and how the model finds modules and keeps
 * modulation histories for each processor. Each test builds its own model through quentaContext,
 * so nothing passes from one test to the next. Most use the model alone; the routing test also
 * hands it to a QuentaDsp, because running a block clears the flag a list change raises.
 */
#include "products/quenta/QuentaDspModel.h"

#include "engine/core/ProcessContext.h"
#include "engine/core/model/GlobalsDspModel.h"
#include "engine/registry/ProductTable.h"
#include "products/quenta/QuentaDsp.h"
#include "tests/core/FakeTiplet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

using namespace corvid;
using namespace corvid::quenta;

namespace {

HostContext quentaContext(int processors = 1)
{
    HostContext context;
    context.hostKind = 1;
    context.processorCount = processors;
    return context;
}

TEST(QuentaDspModel, CollectionsOfAFreshModel)
{
    auto model = std::make_unique<QuentaDspModel>(quentaContext());
    // Four lists and five selections make 3 and 4 the last valid indices, so the throws below ask
    // for the first index past each end; the two empty collections must throw at 0 already.
    EXPECT_EQ(model->getTipletListCount(), 4);
    EXPECT_EQ(model->getSidechainSelectionCount(), 5);
    EXPECT_EQ(model->getSampleSlotCount(), 0);
    EXPECT_EQ(model->getObjectSlotCount(), 0);
    EXPECT_THROW(model->getSampleSlot(0), std::out_of_range);
    EXPECT_THROW(model->getObjectSlot(0), std::out_of_range);
    EXPECT_THROW(model->getTipletList(4), std::out_of_range);
    EXPECT_THROW(model->getSidechainSelection(5), std::out_of_range);
    // Selections in the order LFO 1, LFO 2, ENV 1, ENV 2, pitch.
    EXPECT_EQ(&model->getSidechainSelection(0), &model->lfos[0].selection);
    EXPECT_EQ(&model->getSidechainSelection(3), &model->envelopes[1].selection);
    EXPECT_EQ(&model->getSidechainSelection(4), &model->pitch.selection);
}

// Every position holds the state the layout puts there, 310 none; the host list in its order.
TEST(QuentaDspModel, PositionsOfTheCompleteAndTheHostList)
{
    auto model = std::make_unique<QuentaDspModel>(quentaContext());
    ASSERT_EQ(model->parameters.size(), 517u);
    for (size_t i = 0; i < model->parameters.size(); ++i) {
        // A walk over the positions has to allow for this null entry; it is skipped before the
        // pointer is followed.
        if (i == QuentaIndex::unusedDefault) {
            EXPECT_EQ(model->parameters[i], nullptr);
            continue;
        }
        ASSERT_NE(model->parameters[i], nullptr) << i;
        // A state carries its own position, so code that holds a state can pass state.index to
        // setParameterValue.
        EXPECT_EQ(model->parameters[i]->index, static_cast<int32_t>(i));
    }
    QuentaDspModel& m = *model;
    GlobalsDspModel& g = m.globals;
    struct Case
    {
        int32_t position;
        const DspParameterState* state;
    };
    // A slot takes three positions, so slot 99 begins at 9 + 3 · 99 = 306 and its amount is at
    // 308, while the multipliers lie apart, one per slot: 402 + 99 = 501. The four lanes fill 311
    // to 342, eight positions each.
    const Case cases[] = {
        {0, &m.dspLatency},
        {1, &m.switches[0]},
        {3, &m.switches[2]},
        {4, &g.modulationConfigurationVersion},
        {9, &g.slots[0].source},
        {308, &g.slots[99].amount},
        {309, &m.defaults.enabled},
        {311, &m.lanes[0].enabled},
        {324, &m.lanes[1].mute},
        {342, &m.lanes[3].vuLevel},
        {343, &m.macros[0].value},
        {350, &m.macros[7].value},
        {360, &m.lfos[0].states[LfoParameter::inputLevel]},
        {361, &m.lfos[1].states[LfoParameter::rate]},
        {379, &m.envelopes[0].states[EnvelopeParameter::mode]},
        {390, &m.envelopes[1].states[EnvelopeParameter::inputLevel]},
        {391, &m.midi.modWheel},
        {392, &m.midi.pitchWheel},
        {393, &m.midi.sources[0]},
        {401, &m.midi.sources[8]},
        {402, &g.slots[0].multiplier},
        {501, &g.slots[99].multiplier},
        {502, &m.pitch.states[PitchParameter::lowestNote]},
        {507, &m.pitch.states[PitchParameter::inputLevel]},
        {508, &m.defaults.minimized},
        {509, &m.defaults.lowPrecisionWorkaround},
        {510, &m.defaults.heldState},
        {511, &g.modulationSourceMaxedOut},
        {512, &m.defaults.locked},
        {513, &m.pitch.states[PitchParameter::visible]},
        {514, &m.midi.outputs[0]},
        {516, &m.midi.outputs[2]},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m.parameters[size_t(c.position)], c.state) << c.position;

    const ProductParameterTable& table = quentaParameterTable();
    EXPECT_EQ(table.getProductId(), productId("wqnt"));
    EXPECT_EQ(table.size(), 517);
    EXPECT_EQ(table.ownCount(), 4);
    ASSERT_EQ(table.getHostCount(), 88);
    struct HostCase
    {
        int32_t host, position;
    };
    // The host list leaves positions out, so host numbers fall behind. Lane 1 shows six of its
    // eight: hosts 1 to 6 are 312 to 317, without Enabled at 311 and the meter at 318, and host 7
    // is already 320 in lane 2. With 88 entries, 88 is the first number past the end and gives -1.
    const HostCase hosts[] = {{0, 309},  {1, 312},  {6, 317},  {7, 320},  {24, 341}, {25, 343}, {32, 350}, {33, 351},
                              {41, 359}, {42, 361}, {51, 371}, {68, 389}, {69, 391}, {79, 401}, {80, 502}, {84, 506},
                              {85, 514}, {87, 516}, {88, -1}};
    for (const HostCase& c : hosts)
        EXPECT_EQ(table.hostPosition(c.host), c.position) << c.host;
}

TEST(QuentaDspModel, FreshValues)
{
    auto model = std::make_unique<QuentaDspModel>(quentaContext());
    for (int k = 0; k < 3; ++k)
        EXPECT_FALSE(model->switchOn(k)) << k;
    // raw holds bits, so the type given to fromRawData has to match the state: Enabled and Mute
    // are integers, gain and mix floats.
    for (const LaneDspModel& lane : model->lanes) {
        EXPECT_EQ(fromRawData<int32_t>(lane.enabled.raw), 1);
        EXPECT_FLOAT_EQ(fromRawData<float>(lane.gain.raw), 1.0f);
        EXPECT_EQ(fromRawData<float>(lane.mix.raw), 1.0f);
        EXPECT_EQ(fromRawData<int32_t>(lane.mute.raw), 0);
    }
    EXPECT_TRUE(model->globals.modulationConfigurationVersion.affectsRouting);
    // Source numbers run on from kind to kind and index the histories: macros 0 to 7, the second
    // LFO 9, the first envelope 10, pitch 12.
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(model->macros[size_t(k)].sourceNumber, k);
    EXPECT_EQ(model->lfos[1].sourceNumber, 9);
    EXPECT_EQ(model->envelopes[0].sourceNumber, 10);
    EXPECT_EQ(model->pitch.sourceNumber, 12);
}

TEST(QuentaDspModel, FindsAHostedModuleById)
{
    auto model = std::make_unique<QuentaDspModel>(quentaContext());
    model->getTipletList(0).append(std::make_shared<test::FakeTiplet>(40));
    auto inLane3 = std::make_shared<test::FakeTiplet>(42);
    // The wanted module is the second entry of the third list, so a search that stops at the first
    // list, or at a list's first entry, would miss it.
    model->getTipletList(2).append(std::make_shared<test::FakeTiplet>(41));
    model->getTipletList(2).append(inLane3);
    EXPECT_EQ(model->findTipletInstance(42), inLane3);
    EXPECT_EQ(model->findTipletInstance(43), nullptr);
}

// A module added to lane 2 may be a modulation target: the next block rebuilds the routing.
TEST(QuentaDspModel, AModuleAddedToALaneRebuildsTheRouting)
{
    auto model = std::make_unique<QuentaDspModel>(quentaContext());
    ProcessContext context;
    // Uses up any rebuild a fresh model asks for, so that the flag seen later can come from the
    // append alone.
    model->applyModulations(context, 0);
    EXPECT_FALSE(model->routingChanged);
    const int32_t generation = model->routingGeneration;
    model->getTipletList(1).append(std::make_shared<test::FakeTiplet>(12));
    EXPECT_TRUE(model->routingChanged);
    QuentaDsp dsp(*model, nullptr, 0);
    dsp.prepare(48000.0f);
    float left[64] = {}, right[64] = {};
    context.main = StereoBuffer(left, right);
    context.frames = 64;
    dsp.run(context);
    EXPECT_FALSE(model->routingChanged);
    EXPECT_GT(model->routingGeneration, generation);
}

TEST(QuentaDspModel, SampleRateResetsEveryHistory)
{
    auto model = std::make_unique<QuentaDspModel>(quentaContext(3));
    // Gives each history something to lose; resetting untouched ones would prove nothing.
    for (int p = 0; p < 3; ++p)
        for (int s = 0; s < kSourceCount; ++s)
            model->rings.append(p, s, 0.5f, 64);
    model->setSampleRate(48000.0f);
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(model->rings.sampleRate(p), 48000.0f);
        for (int s = 0; s < kSourceCount; ++s) {
            EXPECT_EQ(model->rings.histories(p)[s].latest, 1);
            EXPECT_EQ(model->rings.histories(p)[s].now, 0);
        }
    }
    // Both rows move on by 64 samples, then one is reset: row 0 keeps now at 64 while row 1 goes
    // back to 0.
    model->rings.append(0, 3, 0.5f, 64);
    model->rings.append(1, 3, 0.5f, 64);
    model->resetSourceValues(1);
    EXPECT_EQ(model->rings.histories(0)[3].now, 64);
    EXPECT_EQ(model->rings.histories(1)[3].now, 0);
}

// Histories for every processor created, also past 65; other rows do nothing.
TEST(QuentaDspModel, HistoriesForEveryProcessorCreated)
{
    for (const int processors : {0, 3, 66}) {
        auto model = std::make_unique<QuentaDspModel>(quentaContext(processors));
        const int made = std::max(1, processors);
        EXPECT_EQ(model->rings.processorCount(), made);
        EXPECT_NE(model->rings.histories(made - 1), nullptr);
        EXPECT_EQ(model->rings.histories(made), nullptr);
        // Row made is one past the last. Nothing is compared afterwards: the test passes if both
        // calls simply return.
        model->rings.append(made, 0, 1.0f, 64);
        model->resetSourceValues(made);
    }
}

} // namespace
