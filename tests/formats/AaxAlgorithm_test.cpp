// The AAX algorithm as a host runs it: private data reset into each context, blocks with
// MIDI packets, transport and every kind of bus, several instances per call, latency reports
// from the timer, and nothing allocated on the way.

#include "formats/AaxTestProduct.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace corvid::test {
namespace {

using namespace aax;
using namespace aaxhost;

// The capacity given to each context, and also the largest block the tests process.
constexpr int kMaxFrames = 4096;

// Holds one open effect session and the contexts made from it. A test calls open() first, then
// instance() for a context, then process() on it, and reads what the processor recorded through
// dsp().
class AaxAlgorithm : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The contexts go first, then the session they were filled from. Only after that can the
        // count tell whether each interface reference taken in the test was released; one missing
        // Release() leaves it above zero.
        instances.clear();
        session.reset();
        EXPECT_EQ(CACFUnknown::liveObjectCount(), 0);
    }

    void open(const EffectSession::Registration& registration)
    {
        session = std::make_unique<EffectSession>(registration);
        // A failed assertion in a helper returns from the helper only, so the test body would
        // still go on after it.
        ASSERT_EQ(session->registration, AAX_SUCCESS);
        ASSERT_EQ(session->open(), AAX_SUCCESS);
        forgetWarmUp();
    }

    // What the processor saw while it was warmed up is not the host's doing.
    static void forgetWarmUp()
    {
        // lastAaxInstance is shared by all sessions and names the product created last, so this
        // clears the records of the session opened most recently.
        lastAaxInstance.dsp->runs.clear();
        lastAaxInstance.dsp->notes.clear();
        lastAaxInstance.dsp->sources.clear();
    }

    // The context of one component, with the host's stems set to the component's own.
    AlgorithmInstance& instance(size_t component, bool reset = true)
    {
        const FakeComponent& description = session->component(component);
        const int32_t in = description.properties->value(kPropertyInputStemFormat);
        const int32_t out = description.properties->value(kPropertyOutputStemFormat);
        // The host's stems are set before the private data is reset, because two of the private
        // fields are filled from them.
        session->instanceHost.controller.inputStem = in;
        session->instanceHost.controller.outputStem = out;
        // Held by pointer so that the reference returned here stays valid when a later call makes
        // the vector grow.
        instances.push_back(std::make_unique<AlgorithmInstance>(description, in, out, kMaxFrames));
        AlgorithmInstance& created = *instances.back();
        for (auto& channel : created.inputs)
            std::fill(channel.begin(), channel.end(), 1.0f);
        // A test passes false when it wants to fill the private data from another effect object
        // than the session's.
        if (reset)
            created.resetPrivateData(*session->parameters);
        return created;
    }

    FormatTestDsp& dsp() { return *lastAaxInstance.dsp; }
    int eventsSeen() const
    {
        // Summed over all runs, because one host block may reach the processor as several runs.
        int n = 0;
        for (const RunRecord& r : lastAaxInstance.dsp->runs)
            n += r.eventCount;
        return n;
    }

    std::unique_ptr<EffectSession> session;
    std::vector<std::unique_ptr<AlgorithmInstance>> instances;
};

TEST_F(AaxAlgorithm, PrivateDataHoldsTheInstanceAndTheHostsStems)
{
    open(aaxRegistrationOf<kAaxPlainId>());
    AlgorithmInstance& context = instance(0);
    // instance() has already reset this context. The second reset is for its result codes, one for
    // each field.
    std::map<AAX_CFieldIndex, AAX_Result> results = context.resetPrivateData(*session->parameters);
    for (const auto& [field, result] : results)
        EXPECT_EQ(result, AAX_SUCCESS) << field;
    // These four fields hold pointers in raw byte blocks, so the value is copied out with memcpy
    // and not read through a cast.
    for (AAX_CFieldIndex field = 16; field <= 19; ++field) {
        void* held = nullptr;
        std::memcpy(&held, context.blocks.at(field).data(), sizeof held);
        EXPECT_NE(held, nullptr) << field;
    }
    // The two stem fields are 32-bit values and not pointers; both are stereo for this component.
    for (AAX_CFieldIndex field : {20, 21}) {
        int32_t stem = 0;
        std::memcpy(&stem, context.blocks.at(field).data(), sizeof stem);
        EXPECT_EQ(stem, AAX_eStemFormat_Stereo);
    }
    // Placeholders, the MIDI one included, are zeroed.
    for (AAX_CFieldIndex field : {2, 11, 14}) {
        const std::vector<unsigned char>& block = context.blocks.at(field);
        EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](unsigned char b) { return b == 0; })) << field;
    }
    EXPECT_EQ(context.blocks.at(14).size(), 8u);
}

TEST_F(AaxAlgorithm, PrivateFieldsOfTheWrongSizeAreLeftAlone)
{
    open(aaxRegistrationOf<kAaxPlainId>());
    struct Row
    {
        AAX_CFieldIndex field;
        uint32_t size;
    };
    // Each size is wrong for its field: 16 and 19 hold pointers, 20 and 21 hold 32-bit stems. The
    // 0x5A pattern shows that a refused reset wrote nothing, not even part of a value.
    for (const Row& row : {Row{16, 4}, Row{19, 16}, Row{20, 8}, Row{21, 2}}) {
        unsigned char block[16];
        std::memset(block, 0x5A, sizeof block);
        EXPECT_EQ(session->parameters->ResetFieldData(row.field, block, row.size), AAX_ERROR_INVALID_ARGUMENT)
            << row.field;
        EXPECT_TRUE(std::all_of(std::begin(block), std::end(block), [](unsigned char b) { return b == 0x5A; }));
        // A null block is refused too, even with a fitting size: for field 16 the 4 becomes 8, for
        // field 20 the 8 becomes 4.
        EXPECT_EQ(session->parameters->ResetFieldData(row.field, nullptr, row.size == 4 ? 8 : 4),
                  AAX_ERROR_INVALID_ARGUMENT);
    }
}

TEST_F(AaxAlgorithm, BlocksOfEverySizeRunThroughTheProduct)
{
    open(aaxRegistrationOf<kAaxPlainId>());
    AlgorithmInstance& context = instance(0);
    // The parameter scales the signal, so inputs of 1.0 have to come out as 0.5.
    session->parameters->UpdateParameterNormalizedValue("0", 0.5, AAX_eUpdateSource_Unspecified);
    int total = 0;
    // Covers an empty block, a single frame, the full capacity and a length that is no power of
    // two. The large block comes before a smaller one, so leftovers from it would show.
    for (const int32_t frames : {0, 1, 64, 4096, 333}) {
        SCOPED_TRACE(frames);
        // A value the product never produces here, so a frame left unwritten fails the comparison.
        for (auto& channel : context.outputs)
            std::fill(channel.begin(), channel.end(), -1.0f);
        context.process(frames);
        total += frames;
        for (int32_t i = 0; i < frames; ++i) {
            ASSERT_FLOAT_EQ(context.outputs[0][static_cast<size_t>(i)], 0.5f);
            ASSERT_FLOAT_EQ(context.outputs[1][static_cast<size_t>(i)], 0.5f);
        }
    }
    // The product may cut a block into shorter runs, so only the sum is fixed: 0 + 1 + 64 + 4096 +
    // 333 = 4494 frames.
    int seen = 0;
    for (const RunRecord& r : dsp().runs)
        seen += r.frames;
    EXPECT_EQ(seen, total);
}

TEST_F(AaxAlgorithm, TransportComesFromTheHostsNode)
{
    open(aaxRegistrationOf<kAaxPlainId>());
    AlgorithmInstance& context = instance(0);
    FakeTransport& transport = context.transport.transport;
    // A quarter note is 960000 ticks, so this is 4.0 quarter notes. The 96000 samples become 2.0
    // seconds, which means a rate of 48000, and 90 beats a minute are 1.5 a second.
    transport.ticks = 4 * 960000;
    transport.sampleLocation = 96000;
    transport.tempo = 90.0;
    context.process(64);
    ASSERT_FALSE(dsp().runs.empty());
    const Transport& seen = dsp().runs.front().transport;
    EXPECT_DOUBLE_EQ(seen.quarterNotes, 4.0);
    EXPECT_DOUBLE_EQ(seen.seconds, 2.0);
    EXPECT_DOUBLE_EQ(seen.beatsPerSecond, 1.5);

    // A tempo the host cannot give leaves the front end's default.
    dsp().runs.clear();
    // The tempo falls back to 2.0 beats a second, which is 120 a minute, and not to the 90 seen in
    // the block before. The position is still taken from the host.
    transport.tempoAnswer = AAX_ERROR_UNIMPLEMENTED;
    transport.sampleLocation = 0;
    context.process(64);
    ASSERT_FALSE(dsp().runs.empty());
    EXPECT_DOUBLE_EQ(dsp().runs.front().transport.beatsPerSecond, 2.0);
    EXPECT_DOUBLE_EQ(dsp().runs.front().transport.seconds, 0.0);
}

TEST_F(AaxAlgorithm, MidiPacketsBecomeEventsOfTheBlock)
{
    open(aaxRegistrationOf<kAaxRichId>());
    AlgorithmInstance& context = instance(0);
    // Of the four packets three become events, as active sensing is dropped, and two of those are
    // notes; the controller change counts as an event only.
    context.midi.add(5, 0x90, 60, 100);
    context.midi.add(6, 0x91, 61, 0); // velocity 0: a note off for the processor
    context.midi.add(7, 0xFE, 0, 0);  // active sensing: dropped
    context.midi.add(8, 0xB3, 7, 127);
    context.process(64);
    ASSERT_EQ(dsp().notes.size(), 2u);
    EXPECT_TRUE(dsp().notes[0].on);
    EXPECT_EQ(dsp().notes[0].note, 60);
    // Velocities 1 to 127 are spread over 0 to 1 as (velocity - 1) / 126, so 100 gives 99 / 126.
    EXPECT_FLOAT_EQ(dsp().notes[0].velocity, 99.0f / 126.0f);
    EXPECT_FALSE(dsp().notes[1].on);
    EXPECT_EQ(dsp().notes[1].note, 61);
    EXPECT_EQ(eventsSeen(), 3);

    dsp().runs.clear();
    // The packets stay in the fake node after a block, so they have to be cleared or they would be
    // delivered again.
    context.midi.packets.clear();
    context.midi.add(0, 0xC2, 9, 0);
    context.process(64);
    EXPECT_EQ(eventsSeen(), 1);
    // The type is the upper half of the status byte: 0xC2 gives 0xC, which is 12, and the 2 is the
    // channel.
    EXPECT_EQ(dsp().runs.front().firstEventType, 12);
}

TEST_F(AaxAlgorithm, PacketsBeyondWhatABlockHoldsAreDropped)
{
    open(aaxRegistrationOf<kAaxRichId>());
    AlgorithmInstance& context = instance(0);
    for (int i = 0; i < 3000; ++i)
        context.midi.add(0, 0xB0, 1, static_cast<uint8_t>(i % 128));
    context.process(64);
    // A block holds 2048 events, so the last 952 of the 3000 packets are lost while the block
    // itself still runs.
    EXPECT_EQ(eventsSeen(), 2048);
}

TEST_F(AaxAlgorithm, AProductWithoutMidiInputHasNoNodeToRead)
{
    open(aaxRegistrationOf<kAaxPlainId>());
    AlgorithmInstance& context = instance(0);
    // Without a MIDI input, field 14 points at its zeroed private block and not at a node, so the
    // algorithm must not read it as one.
    EXPECT_EQ(context.fields[14], context.blocks.at(14).data());
    context.process(64);
    EXPECT_EQ(eventsSeen(), 0);
    EXPECT_GT(dsp().processCalls(), 0);
}

TEST_F(AaxAlgorithm, TheSidechainChannelReachesItsBus)
{
    open(aaxRegistrationOf<kAaxRichId>());
    AlgorithmInstance& context = instance(0);
    ASSERT_EQ(context.inputs.size(), 3u);
    // Index 2 follows the stereo main pair. The level differs from the 1.0 in the main inputs, so
    // a sidechain bus wired to one of those would be noticed.
    std::fill(context.inputs[2].begin(), context.inputs[2].end(), 0.25f);
    context.process(64);
    ASSERT_FALSE(dsp().runs.empty());
    EXPECT_FALSE(dsp().runs.front().sidechainSilent);
    EXPECT_FLOAT_EQ(dsp().runs.front().sidechainFirst, 0.25f);
}

TEST_F(AaxAlgorithm, AuxiliaryOutputsArePairsInStereoAndSingleChannelsInMono)
{
    open(aaxRegistrationOf<kAaxRichId>());
    struct Row
    {
        size_t component;
        size_t outputs;
    };
    // Six channels are the main pair and two auxiliary pairs, so the auxiliary check starts at
    // channel 2. Three channels are one main and two single auxiliaries, so it starts at 1.
    for (const Row& row : {Row{0, 6}, Row{1, 6}, Row{2, 3}}) {
        SCOPED_TRACE(row.component);
        AlgorithmInstance& context = instance(row.component);
        ASSERT_EQ(context.outputs.size(), row.outputs);
        for (auto& channel : context.outputs)
            std::fill(channel.begin(), channel.end(), 9.0f);
        context.process(64);
        // The front end clears every auxiliary output it was given.
        for (size_t channel = row.outputs == 6 ? 2 : 1; channel < row.outputs; ++channel)
            EXPECT_EQ(context.outputs[channel][0], 0.0f) << channel;
        EXPECT_FLOAT_EQ(context.outputs[0][0], 1.0f);
    }
}

TEST_F(AaxAlgorithm, NothingRunsBeforeTheEffectIsInitialised)
{
    open(aaxRegistrationOf<kAaxPlainId>());
    session->close();
    // A fresh object whose private data the host resets before initialising it.
    IACFUnknown* object = session->effect->creator(kProcPtrCreateEffectParameters)();
    ASSERT_NE(object, nullptr);
    void* found = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IAAXEffectParameters, &found), kAcfOk);
    auto* effect = static_cast<AAX_IACFEffectParameters*>(found);
    // Left without private data here, because it has to come from the new object and not from the
    // closed session.
    AlgorithmInstance& context = instance(0, false);
    context.resetPrivateData(*effect);
    for (auto& channel : context.outputs)
        std::fill(channel.begin(), channel.end(), 7.0f);
    // The effect is not initialised yet, so the call must return with the outputs untouched, still
    // 7.0 from the first frame to the last.
    context.process(64);
    EXPECT_EQ(context.outputs[0][0], 7.0f);
    EXPECT_EQ(context.outputs[1][63], 7.0f);

    ASSERT_EQ(effect->Initialize(&session->instanceHost), AAX_SUCCESS);
    // Filled again after Initialize(), and the same context now processes normally.
    context.resetPrivateData(*effect);
    context.process(64);
    EXPECT_EQ(context.outputs[0][0], 1.0f);
    effect->Uninitialize();
    // Two references are held, one from QueryInterface() and one from the creator. Both must be
    // released, or the live object count in TearDown() is not zero.
    effect->Release();
    object->Release();
}

TEST_F(AaxAlgorithm, OneCallServesEveryInstanceInItsList)
{
    open(aaxRegistrationOf<kAaxPlainId>());
    AlgorithmInstance& first = instance(0);
    // Taken before the second session opens, because lastAaxInstance names the newer product from
    // then on.
    std::shared_ptr<FormatTestDsp> firstDsp = lastAaxInstance.dsp;
    EffectSession other(aaxRegistrationOf<kAaxPlainId>());
    ASSERT_EQ(other.open(), AAX_SUCCESS);
    forgetWarmUp();
    // Declared after the session it belongs to and therefore destroyed before it, and both are
    // gone when TearDown() counts the live objects.
    AlgorithmInstance second(other.component(0), AAX_eStemFormat_Stereo, AAX_eStemFormat_Stereo, kMaxFrames);
    second.resetPrivateData(*other.parameters);
    for (auto& channel : second.inputs)
        std::fill(channel.begin(), channel.end(), 1.0f);
    firstDsp->throwInProcess = true; // a failing instance takes no other with it
    first.frames = 32;
    second.frames = 32;
    // The null entry in the middle must be skipped. The second argument of the call is the end of
    // the list, one past the last context.
    void* const contexts[] = {first.fields.data(), nullptr, second.fields.data()};
    first.description.process(contexts, contexts + 3);
    // The second processor ran exactly once, although the context before it threw and an empty
    // entry lay between them.
    EXPECT_EQ(lastAaxInstance.dsp->processCalls(), 1);
    EXPECT_NE(lastAaxInstance.dsp, firstDsp);
}

TEST_F(AaxAlgorithm, ProcessingAllocatesNothing)
{
    open(aaxRegistrationOf<kAaxRichId>());
    AlgorithmInstance& context = instance(0);
    context.transport.transport.ticks = 960000;
    context.process(512); // the first block may set things up
    dsp().runs.clear();
    dsp().notes.clear();
    // Counting starts after the warm-up block. The blocks then alternate between 1000 and 64
    // frames, so growing beyond the 512 of the first one must not allocate either.
    AllocationCounter counter;
    for (int block = 0; block < 20; ++block) {
        context.midi.packets.clear();
        context.midi.add(3, 0x90, 64, 90);
        context.midi.add(40, 0x80, 64, 0);
        context.midi.add(50, 0xE0, 0, 64);
        context.process(block % 2 ? 64 : 1000);
    }
    EXPECT_EQ(counter.allocations(), 0u);
    // Each of the 20 blocks brings a note on and a note off; the pitch bend is not a note.
    EXPECT_EQ(dsp().notes.size(), 40u);
}

TEST_F(AaxAlgorithm, LatencyChangesAreReportedFromTheTimer)
{
    // Has to be set before open(), which prepares the processor, and is put back at once so that
    // later products start without latency.
    nextLatencyOnPrepare = 12;
    open(aaxRegistrationOf<kAaxPlainId>());
    nextLatencyOnPrepare = 0;
    std::vector<int32_t>& reported = session->instanceHost.controller.latencies;
    // The first latency is reported while the effect opens. The timer call after it adds nothing,
    // because the value has not changed.
    EXPECT_EQ(reported, std::vector<int32_t>{12});
    EXPECT_EQ(session->parameters->TimerWakeup(), AAX_SUCCESS);
    EXPECT_EQ(reported.size(), 1u);

    AlgorithmInstance& context = instance(0);
    // Makes the processor change its latency during the next block. The change waits until
    // TimerWakeup() passes it to the host, once.
    dsp().latencyInProcess = 32;
    context.process(64);
    EXPECT_EQ(reported.size(), 1u); // not from the processing thread
    EXPECT_EQ(session->parameters->TimerWakeup(), AAX_SUCCESS);
    EXPECT_EQ(reported, (std::vector<int32_t>{12, 32}));
    EXPECT_EQ(session->parameters->TimerWakeup(), AAX_SUCCESS);
    EXPECT_EQ(reported.size(), 2u);

    // Without the host's controller there is no one to tell.
    dsp().latencyInProcess = 64;
    context.process(64);
    // The change to 64 is still waiting when the controller goes away. The timer must drop it and
    // still return success.
    session->parameters->Uninitialize();
    EXPECT_EQ(session->parameters->TimerWakeup(), AAX_SUCCESS);
    EXPECT_EQ(reported.size(), 2u);
}

TEST_F(AaxAlgorithm, AnInstrumentRunsWithoutInputs)
{
    open(aaxRegistrationOf<kAaxInstrumentId>());
    AlgorithmInstance& context = instance(0);
    // An instrument gets a null input pointer, so its processor must see silence and the algorithm
    // must not follow the pointer.
    EXPECT_EQ(context.fields[0], nullptr);
    context.process(64);
    ASSERT_FALSE(dsp().runs.empty());
    EXPECT_FLOAT_EQ(dsp().runs.front().firstInput, 0.0f);
}

} // namespace
} // namespace corvid::test
