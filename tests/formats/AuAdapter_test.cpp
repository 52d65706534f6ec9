// The Audio Unit adapter driven in-process by our own host over the format test products.

#include "formats/AuTestHost.h"
#include "formats/FormatTestProduct.h"
#include "formats/GestureCases.h"

#include "engine/formats/au/AuEntry.h"
#include "engine/formats/au/AuViewFactory.h"
#include "engine/formats/au/WUJAudioUnit.h"
#include "engine/platform/Paths.h"
#include "engine/platform/TextConversions.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace corvid::test::auadapter {
namespace {

using namespace au;
namespace fs = std::filesystem;

constexpr int32_t kInstrumentId = productId("Vt2d");
constexpr int32_t kBusesId = productId("Vt2e"); // four side-chain and four auxiliary channels
constexpr AudioUnitParameterID kGainId = 0;   // host id of "Gain"
constexpr AudioUnitParameterID kBypassId = 1; // host id of "Enabled", shown as "Bypass"
constexpr uint32_t kFrames = 64;

// Starts from the plain product's description and changes the id, the instrument flag and the
// extra channels. Four side-chain and four auxiliary channels make two further stereo buses on
// either side, which is why BusCountsFollowTheProduct expects 3 inputs and 3 outputs for kBusesId.
PluginDescriptor describeVariant(HostContext context, int32_t id)
{
    PluginDescriptor d = describeTest(kPlainId);
    d.id = id;
    d.isInstrument = id == kInstrumentId;
    d.sidechainChannels = id == kBusesId ? 4 : 0;
    d.auxOutputChannels = id == kBusesId ? 4 : 0;
    return d;
}

// Puts the id into the function itself, because the registry takes a function pointer whose only
// argument is the context.
template <int32_t Id>
PluginDescriptor describeVariantId(HostContext context)
{
    return describeVariant(context, Id);
}

// Both variants are created by the plain product's function, so they differ from it in their
// description alone and lastInstance is filled for them in the same way. The && stops at the first
// refused registration, and SetUp asserts the result before a test relies on either id.
const bool variantsRegistered =
    ModuleRegistry::add(kInstrumentId, &describeVariantId<kInstrumentId>, &createId<kPlainId>)
    && ModuleRegistry::add(kBusesId, &describeVariantId<kBusesId>, &createId<kPlainId>);

// Listener procedures record into the object their user data points at.
struct ListenerLog
{
    struct Call
    {
        AudioUnitPropertyID id;
        AudioUnitScope scope;
        AudioUnitElement element;
    };
    std::vector<Call> calls;
    // The space is taken up front so that record has no need to allocate. RenderAllocatesNothing
    // depends on this, as its listener runs inside the renders it counts.
    ListenerLog() { calls.reserve(256); }

    // Has the plain function form the host interface asks for and finds its log through the user
    // data. Once the reserved space is full a call is dropped instead of growing the vector, so a
    // log that has reached its capacity no longer tells the true number of calls.
    static void record(void* self, AudioUnit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element)
    {
        auto* log = static_cast<ListenerLog*>(self);
        if (log->calls.size() < log->calls.capacity())
            log->calls.push_back({id, scope, element});
    }
    int count(AudioUnitPropertyID id) const
    {
        int n = 0;
        for (const Call& c : calls)
            n += c.id == id ? 1 : 0;
        return n;
    }
};

// Owns the unit under test and plays the host around it, including the input callback that feeds
// it. The usual order in a test is open, then the parameters and input, then renders with a rising
// time stamp, since a repeated time stamp is taken for the same block.
class AuAdapter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(variantsRegistered);
        // auPlatform is shared by the tests of this process, so events left by an earlier test
        // would otherwise be counted in this one.
        auPlatform.clear();
    }
    void TearDown() override
    {
        // The unit is closed before the environment changes. The variable is set by the AuPresets
        // tests and, if it stayed, would point later tests to a folder that has been removed.
        unit.reset();
        ::unsetenv("CORVID_RESOURCES_DIR");
    }

    // Closes the old unit before making the new one, so references taken from record, model or dsp
    // before this call no longer describe the unit in use. The checks are EXPECT because a fatal
    // assertion can't be used in a function that returns a value. Events raised by opening are
    // cleared at the end, which lets a test count from zero.
    HostedUnit& open(int32_t id = kPlainId)
    {
        unit.reset();
        unit = std::make_unique<HostedUnit>(audioUnitFactory(id));
        EXPECT_TRUE(unit->valid());
        EXPECT_EQ(unit->open(), 0);
        EXPECT_EQ(unit->initialize(), 0);
        auPlatform.clear();
        return *unit;
    }
    // Finds the adapter's own object behind the interface pointer the host holds. The reference is
    // good only while this unit exists.
    WUJAudioUnit& record() { return *WUJAudioUnit::fromSelf(unit->plugIn()); }
    // Both accessors follow lastInstance, the most recently built instance. After a test opens a
    // second HostedUnit they mean that one and no longer the fixture's unit, so take what you need
    // before doing so.
    FormatTestModel& model() { return *lastInstance.model; }
    FormatTestDsp& dsp() { return *lastInstance.dsp; }

    // Renders one block of bus 0 from a callback that feeds left and right apart.
    OSStatus renderWithInput(HostBuffers& out, double time, uint32_t frames = kFrames, uint32_t bus = 0)
    {
        // Starts from cleared flags for each call and hands the status back unchecked, so the
        // refusal tests can use this helper too. Without a source set by feedInput or by the test,
        // the input is silent.
        AudioUnitRenderActionFlags flags = 0;
        return unit->render(&flags, time, bus, frames, out.list());
    }
    void feedInput(float left, float right)
    {
        // The callback reads input at render time, so a test may change the two levels later
        // without setting the callback again.
        input = {left, right};
        const AURenderCallbackStruct callback{&AuAdapter::inputCallback, this};
        ASSERT_EQ(unit->set(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, callback), 0);
    }
    // Fills the channels with the constant levels from input, which makes the expected output one
    // multiplication per channel. It also notes how often it was called and how many buffers were
    // offered, and tests use both to see whether the adapter pulled input at all. No more than two
    // buffers are filled, as input holds two levels.
    static OSStatus inputCallback(void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*, uint32_t,
                                  uint32_t frames, AudioBufferList* data)
    {
        auto* test = static_cast<AuAdapter*>(self);
        ++test->inputCalls;
        test->lastInputBuffers = data->mNumberBuffers;
        for (uint32_t c = 0; c < data->mNumberBuffers && c < 2; ++c)
            std::fill_n(static_cast<float*>(data->mBuffers[c].mData), frames, test->input[c]);
        return 0;
    }

    std::unique_ptr<HostedUnit> unit;
    std::array<float, 2> input{};
    int inputCalls = 0;
    uint32_t lastInputBuffers = 0;
};

// ---- entry points and life

TEST_F(AuAdapter, FactoryGivesNoUnitForAnUnknownProductAndAFailingProductDoesNotOpen)
{
    // An unknown id is turned down by the factory itself. A product whose creation fails still
    // gets a record, and the failure shows when that record is opened. Until it is closed the
    // record has to answer property calls with an error, as there is no instance behind it.
    EXPECT_EQ(audioUnitFactory(kUnknownId), nullptr);
    HostedUnit failing(audioUnitFactory(kFailingId));
    ASSERT_TRUE(failing.valid());
    EXPECT_EQ(failing.open(), kAudioUnitErr_FailedInitialization);
    uint32_t count = 0;
    EXPECT_EQ(failing.get(kAudioUnitProperty_ElementCount, kAudioUnitScope_Input, 0, count),
              kAudioUnitErr_Uninitialized);
    failing.close(); // frees the record without an instance
}

TEST_F(AuAdapter, OpenBuildsTheInstanceForAudioUnitHostsAt44100)
{
    open();
    EXPECT_EQ(lastInstance.context.hostKind, 2);
    EXPECT_EQ(lastInstance.context.processorCount, 1);
    // This is the rate before the host has set one. The latency checks further down divide by it,
    // for example 441 samples / 44100 = 0.01 seconds.
    EXPECT_FLOAT_EQ(dsp().sampleRate, 44100.0f);
    EXPECT_EQ(record().getMaxFrames(), 4096u);
    EXPECT_EQ(record().getPresentPresetNumber(), -1);
    EXPECT_EQ(record().getComponentInstance(), unit->unit());
    // The interface the host calls through sits at the start of the record, so both have the same
    // address. Moving it behind another member would break this.
    EXPECT_EQ(static_cast<void*>(&record()), static_cast<void*>(unit->plugIn()));
    AudioStreamBasicDescription format{};
    ASSERT_EQ(unit->get(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, format), 0);
    EXPECT_EQ(format.mSampleRate, 44100.0);
    EXPECT_EQ(format.mFormatID, kAudioFormatLinearPCM);
    // 0x29 is float (0x01), packed (0x08) and non-interleaved (0x20). With non-interleaved samples
    // a buffer carries one channel, so a frame is 4 bytes although the format has two channels.
    EXPECT_EQ(format.mFormatFlags, 0x29u);
    EXPECT_EQ(format.mBytesPerPacket, 4u);
    EXPECT_EQ(format.mFramesPerPacket, 1u);
    EXPECT_EQ(format.mBytesPerFrame, 4u);
    EXPECT_EQ(format.mChannelsPerFrame, 2u);
    EXPECT_EQ(format.mBitsPerChannel, 32u);
}

TEST_F(AuAdapter, BusCountsFollowTheProduct)
{
    struct Row
    {
        int32_t id;
        uint32_t inputs;
        uint32_t outputs;
    };
    // The main bus is counted with the side-chain pairs for input and with the auxiliary pairs for
    // output. The instrument takes no audio and so has no input bus at all, not even an empty main
    // one.
    for (const Row& row : {Row{kPlainId, 1, 1}, Row{kSidechainMidiId, 2, 1}, Row{kInstrumentId, 0, 1},
                           Row{kBusesId, 3, 3}}) {
        open(row.id);
        // No product has 99 buses, so a call that reports success without writing its answer is
        // noticed.
        uint32_t inputs = 99, outputs = 99, global = 99;
        EXPECT_EQ(unit->get(kAudioUnitProperty_ElementCount, kAudioUnitScope_Input, 0, inputs), 0);
        EXPECT_EQ(unit->get(kAudioUnitProperty_ElementCount, kAudioUnitScope_Output, 0, outputs), 0);
        EXPECT_EQ(unit->get(kAudioUnitProperty_ElementCount, kAudioUnitScope_Global, 0, global), 0);
        EXPECT_EQ(inputs, row.inputs) << row.id;
        EXPECT_EQ(outputs, row.outputs) << row.id;
        EXPECT_EQ(global, 0u);
    }
}

// The host asks for a function by its selector and takes null to mean that the call is not
// supported. The second list therefore holds the gaps and the neighbours of the known selectors:
// 257 is answered, while 256 and 258 are not.
TEST_F(AuAdapter, LookupKnowsExactlyTheTableSelectors)
{
    open();
    for (int16_t s : {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 14, 15, 16, 17, 18, 257})
        EXPECT_NE(unit->plugIn()->Lookup(s), nullptr) << s;
    for (int16_t s : {0, 8, 12, 13, 19, 20, 256, 258, -1})
        EXPECT_EQ(unit->plugIn()->Lookup(s), nullptr) << s;
}

// Only element 0 of the global scope can be reset. The two wrong calls differ in one argument
// each, so the error tells which of the checks refused them.
TEST_F(AuAdapter, ResetChecksScopeAndElement)
{
    open();
    EXPECT_EQ(unit->reset(kAudioUnitScope_Input, 0), kAudioUnitErr_InvalidScope);
    EXPECT_EQ(unit->reset(kAudioUnitScope_Global, 1), kAudioUnitErr_InvalidElement);
    EXPECT_EQ(unit->reset(kAudioUnitScope_Global, 0), 0);
    EXPECT_EQ(unit->uninitialize(), 0);
}

// The unit tells a new block from a repeated one by its time stamp, so a second render at 0.0 adds
// no processor run. Reset leaves the remembered time alone, while initialize forgets it. Without
// that, a host starting again at the same time would be handed the block from before.
TEST_F(AuAdapter, InitializeMakesTheNextRenderProcessWhateverItsTimeStamp)
{
    open();
    HostBuffers out(2, kFrames);
    ASSERT_EQ(renderWithInput(out, 0.0), 0);
    const size_t processed = dsp().runs.size();
    ASSERT_EQ(renderWithInput(out, 0.0), 0);
    EXPECT_EQ(dsp().runs.size(), processed); // the same block again
    ASSERT_EQ(unit->reset(kAudioUnitScope_Global, 0), 0);
    ASSERT_EQ(renderWithInput(out, 0.0), 0);
    EXPECT_EQ(dsp().runs.size(), processed); // reset keeps the time
    ASSERT_EQ(unit->initialize(), 0);
    ASSERT_EQ(renderWithInput(out, 0.0), 0);
    EXPECT_GT(dsp().runs.size(), processed);
}

// ---- the Component Manager entry

struct LegacyBlock
{
    // The first word lands in the header's own params and the others run on into more, so the two
    // members have to stay adjacent and in this order. Eight words is the most that fits; the
    // constructor doesn't check for more.
    ComponentParameters header{};
    long more[7] = {};

    LegacyBlock(int16_t what, std::vector<long> words)
    {
        header.what = what;
        // The size leaves out the first word, the instance. The six words of a parameter call give
        // 5 * sizeof(long), and one word alone gives 0.
        header.paramSize = static_cast<uint8_t>(words.empty() ? 0 : (words.size() - 1) * sizeof(long));
        // The copy starts from the whole block's address and not from params, because it goes on
        // past the header into more.
        std::memcpy(reinterpret_cast<char*>(this) + offsetof(ComponentParameters, params), words.data(),
                    words.size() * sizeof(long));
    }
    void* get() { return &header; }
};

// Plays the older host, which opens a unit with a call block, keeps the storage the unit leaves
// with the platform and passes it back with each later call. The fixture's own unit stays empty
// here; model() still works because the open call builds an instance and so sets lastInstance.
TEST_F(AuAdapter, ComponentManagerEntryOpensCallsAndClosesAUnit)
{
    ComponentInstanceRecord instance{};
    const long handle = reinterpret_cast<long>(&instance);
    LegacyBlock openCall(kComponentOpenSelect, {handle});
    ASSERT_EQ(audioUnitLegacyEntry(kPlainId, openCall.get(), nullptr), 0);
    void* storage = auPlatform.storage[&instance];
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(WUJAudioUnit::fromSelf(storage)->getComponentInstance(), &instance);

    LegacyBlock version(kComponentVersionSelect, {handle});
    EXPECT_EQ(audioUnitLegacyEntry(kPlainId, version.get(), storage), model().getVersion());
    // Without storage there is no instance to ask, and the answer is 0 in place of the version.
    EXPECT_EQ(audioUnitLegacyEntry(kPlainId, version.get(), nullptr), 0);

    // A property call with its words after the instance, in block order.
    uint32_t count = 0;
    // The size goes in as the room available and comes back as the bytes written, so its address
    // is passed and not its value.
    uint32_t size = sizeof count;
    LegacyBlock get(kAudioUnitGetPropertySelect,
                    {handle, kAudioUnitProperty_ElementCount, kAudioUnitScope_Output, 0, reinterpret_cast<long>(&count),
                     reinterpret_cast<long>(&size)});
    EXPECT_EQ(audioUnitLegacyEntry(kPlainId, get.get(), storage), 0);
    EXPECT_EQ(count, 1u);

    // A float parameter value travels as its bits.
    float value = 0.25f;
    uint32_t bits = 0;
    // 0.25f has the bits 0x3E800000. Converting the float to long by value would send 0 instead,
    // so the bits are copied into an integer first.
    std::memcpy(&bits, &value, sizeof bits);
    LegacyBlock set(kAudioUnitSetParameterSelect, {handle, kGainId, 0, 0, static_cast<long>(bits), 0});
    EXPECT_EQ(audioUnitLegacyEntry(kPlainId, set.get(), storage), 0);
    EXPECT_FLOAT_EQ(model().gain.getNormalised(), 0.25f);

    // Too many words, no storage or an unknown selector: nothing is called.
    LegacyBlock tooLong(kAudioUnitSetParameterSelect, {handle, kGainId, 0, 0, static_cast<long>(bits), 0, 0, 0});
    value = 0.75f;
    EXPECT_EQ(audioUnitLegacyEntry(kPlainId, tooLong.get(), storage), 0);
    EXPECT_EQ(audioUnitLegacyEntry(kPlainId, set.get(), nullptr), 0);
    LegacyBlock unknown(8, {handle});
    EXPECT_EQ(audioUnitLegacyEntry(kPlainId, unknown.get(), storage), 0);
    LegacyBlock otherNegative(-5, {handle});
    EXPECT_EQ(audioUnitLegacyEntry(kPlainId, otherNegative.get(), storage), 0);
    EXPECT_FLOAT_EQ(model().gain.getNormalised(), 0.25f);

    LegacyBlock closeCall(kComponentCloseSelect, {handle});
    EXPECT_EQ(audioUnitLegacyEntry(kPlainId, closeCall.get(), storage), 0);
    // Closing has to take the storage back from the platform, since the host would otherwise go on
    // passing a pointer to a destroyed unit.
    EXPECT_EQ(auPlatform.storage[&instance], nullptr);
}

TEST_F(AuAdapter, ComponentManagerCanDoAnswersTheTableSelectors)
{
    struct Row
    {
        long selector;
        int32_t answer;
    };
    // The answers agree with the selectors that Lookup knows. The last row is 0x10000 + 4: the
    // selector counts in its low 16 bits, so the word reads as 4 and is answered with yes.
    const Row rows[] = {{1, 1},  {7, 1},  {8, 0},  {9, 1},   {11, 1},  {12, 0},         {13, 0},
                        {14, 1}, {18, 1}, {19, 0}, {256, 0}, {257, 1}, {0x10000 + 4, 1}};
    for (const Row& row : rows) {
        LegacyBlock canDo(kComponentCanDoSelect, {row.selector});
        // The question is asked with no storage, as a host may ask it before it has opened a unit.
        EXPECT_EQ(audioUnitLegacyEntry(kPlainId, canDo.get(), nullptr), row.answer) << row.selector;
    }
    // A null block is answered with 0 and not read.
    EXPECT_EQ(audioUnitLegacyEntry(kPlainId, nullptr, nullptr), 0);
}

// ---- properties

TEST_F(AuAdapter, PropertyInformationGivesSizeAndWritabilityInAnyScope)
{
    // The product with the further buses is used so that scopes 1 and 2 both have elements. The
    // sizes follow from the content: property 3 lists two parameter ids of 4 bytes, which gives 8
    // in the global scope and 0 in the input scope, and property 13 lists three channel pairs of 4
    // bytes, which gives 12.
    open(kBusesId);
    struct Row
    {
        AudioUnitPropertyID id;
        AudioUnitScope scope;
        uint32_t size;
        bool writable;
    };
    const Row rows[] = {
        {0, 0, 8, true},     {1, 1, 16, true},    {2, 1, 8, true},     {3, 0, 8, false},   {3, 1, 0, false},
        {4, 1, 104, false},  {8, 2, 40, true},    {11, 0, 4, false},   {12, 0, 8, false},  {13, 0, 12, false},
        {14, 0, 4, true},    {22, 0, 4, false},   {23, 1, 16, true},   {24, 0, 8, false},  {27, 0, 40, true},
        {30, 1, 8, false},   {31, 0, 16, false},  {33, 0, 24, false},  {36, 0, 16, true},  {38, 0, 24, false},
        {46, 0, 16, true},   {50, 0, 8, true},    {1586293, 2, 8, false},
    };
    for (const Row& row : rows) {
        // Neither start value may pass for an answer: 12345 is no size in the table, and 7 would
        // count as writable in the read-only rows.
        uint32_t size = 12345;
        Boolean writable = 7;
        EXPECT_EQ(unit->info(row.id, row.scope, 0, &size, &writable), 0) << row.id;
        EXPECT_EQ(size, row.size) << row.id;
        EXPECT_EQ(writable != 0, row.writable) << row.id;
        // A host may ask merely whether the property exists, so both result pointers can be null.
        EXPECT_EQ(unit->info(row.id, row.scope, 0, nullptr, nullptr), 0) << row.id;
    }
}

TEST_F(AuAdapter, PropertiesOutsideTheTableAreInvalidInEveryMode)
{
    open();
    // The list covers gaps between the known ids and the id just below the adapter's private one,
    // 1586293. The information, get and set calls must agree, or a host would find a property by
    // one call that another denies.
    for (AudioUnitPropertyID id : {16u, 19u, 20u, 21u, 26u, 29u, 32u, 34u, 37u, 51u, 54u, 1000u, 1586292u}) {
        uint32_t size = 0;
        char buffer[128] = {};
        uint32_t bufferSize = sizeof buffer;
        EXPECT_EQ(unit->info(id, 0, 0, &size, nullptr), kAudioUnitErr_InvalidProperty) << id;
        EXPECT_EQ(unit->getRaw(id, 0, 0, buffer, &bufferSize), kAudioUnitErr_InvalidProperty) << id;
        EXPECT_EQ(unit->setRaw(id, 0, 0, buffer, sizeof buffer), kAudioUnitErr_InvalidProperty) << id;
    }
}

// The information call describes a property without looking at scope or element, so a host can ask
// for the size in the input scope and still be refused when it asks for the data.
TEST_F(AuAdapter, ScopeAndElementAreCheckedOnlyWhenThereIsData)
{
    open();
    uint32_t size = 0;
    Boolean writable = 1;
    EXPECT_EQ(unit->info(kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Input, 0, &size, &writable), 0);
    EXPECT_EQ(size, 104u);
    EXPECT_EQ(writable, 0);
    AudioUnitParameterInfo info{};
    EXPECT_EQ(unit->get(kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Input, 0, info), kAudioUnitErr_InvalidScope);
    // For this property the element carries the parameter id. The plain product has ids 0 and 1,
    // so 2 is reported as an unknown parameter and not as an unknown element.
    EXPECT_EQ(unit->get(kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 2, info),
              kAudioUnitErr_InvalidParameter);
    Float64 latency = 0;
    EXPECT_EQ(unit->get(kAudioUnitProperty_Latency, kAudioUnitScope_Output, 0, latency), kAudioUnitErr_InvalidScope);
    EXPECT_EQ(unit->set(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, latency),
              kAudioUnitErr_PropertyNotWritable);
    uint32_t tooShort = 0;
    // Two bytes are offered for a 4-byte value. A short write is refused as an invalid property,
    // unlike a short read, which gives an invalid value.
    EXPECT_EQ(unit->setRaw(kAudioUnitProperty_MaximumFramesPerSlice, 0, 0, &tooShort, 2),
              kAudioUnitErr_InvalidProperty);
}

// The caller's size is both question and answer: it goes in one byte too small and comes back as
// the size needed, so a host can allocate and ask again.
TEST_F(AuAdapter, AShortBufferGetsNothingWrittenAndLearnsTheRealSize)
{
    open();
    struct Row
    {
        AudioUnitPropertyID id;
        AudioUnitScope scope;
        uint32_t size;
    };
    for (const Row& row : {Row{kAudioUnitProperty_StreamFormat, 1, 40}, Row{kAudioUnitProperty_ParameterInfo, 0, 104},
                           Row{kAudioUnitProperty_ParameterList, 0, 8}, Row{kAudioUnitProperty_Latency, 0, 8},
                           Row{kAudioUnitProperty_ClassInfo, 0, 8}}) {
        std::array<unsigned char, 128> buffer;
        // The fill pattern shows a partial write anywhere in the buffer. An adapter that copied
        // first and compared sizes afterwards would be caught by the loop below.
        buffer.fill(0xAB);
        uint32_t size = row.size - 1;
        EXPECT_EQ(unit->getRaw(row.id, row.scope, 0, buffer.data(), &size), kAudioUnitErr_InvalidPropertyValue)
            << row.id;
        EXPECT_EQ(size, row.size) << row.id;
        for (unsigned char b : buffer)
            ASSERT_EQ(b, 0xAB) << row.id;
        // Without a size pointer the adapter can't know how much room there is, so it has to
        // refuse even though this buffer is large enough.
        EXPECT_EQ(unit->getRaw(row.id, row.scope, 0, buffer.data(), nullptr), kAudioUnitErr_InvalidPropertyValue);
    }
}

TEST_F(AuAdapter, StreamFormatWritesTakeOnlyOneOrTwoChannelsOfNonInterleavedFloat)
{
    open(kBusesId);
    AudioStreamBasicDescription good{};
    ASSERT_EQ(unit->get(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, good), 0);
    // Makes a row from the format the unit itself reported with one field changed, so a refusal
    // can be put down to that field.
    auto with = [&](auto change) {
        AudioStreamBasicDescription f = good;
        change(f);
        return f;
    };
    struct Row
    {
        const char* what;
        AudioStreamBasicDescription format;
        AudioUnitScope scope;
        AudioUnitElement element;
        OSStatus expected;
    };
    // The flag values are variations of the accepted 0x29: 0x2C has signed integer (0x04) in place
    // of float, 0x09 lacks non-interleaved (0x20), and 0x2B adds big endian (0x02). Elements 0 to
    // 2 exist in both scopes of this product, which makes 3 the first invalid one. Channel count
    // and rate are reported as a bad value, the sample layout as an unsupported format.
    const Row rows[] = {
        {"three channels", with([](auto& f) { f.mChannelsPerFrame = 3; }), 1, 0, kAudioUnitErr_InvalidPropertyValue},
        {"no channel", with([](auto& f) { f.mChannelsPerFrame = 0; }), 1, 0, kAudioUnitErr_InvalidPropertyValue},
        {"integer samples", with([](auto& f) { f.mFormatFlags = 0x2C; }), 1, 0, kAudioUnitErr_FormatNotSupported},
        {"interleaved", with([](auto& f) { f.mFormatFlags = 0x09; }), 2, 0, kAudioUnitErr_FormatNotSupported},
        {"big endian", with([](auto& f) { f.mFormatFlags = 0x2B; }), 2, 0, kAudioUnitErr_FormatNotSupported},
        {"64-bit", with([](auto& f) { f.mBitsPerChannel = 64; }), 1, 0, kAudioUnitErr_FormatNotSupported},
        {"other format", with([](auto& f) { f.mFormatID = au::fourCharCode("aac "); }), 1, 0,
         kAudioUnitErr_FormatNotSupported},
        {"no rate", with([](auto& f) { f.mSampleRate = 0.0; }), 1, 0, kAudioUnitErr_InvalidPropertyValue},
        {"no such bus", good, 2, 3, kAudioUnitErr_InvalidElement},
        {"global scope", good, 0, 0, kAudioUnitErr_InvalidScope},
        {"mono side-chain", with([](auto& f) { f.mChannelsPerFrame = 1; }), 1, 2, 0},
        {"stereo output 2", good, 2, 2, 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(unit->set(kAudioUnitProperty_StreamFormat, row.scope, row.element, row.format), row.expected)
            << row.what;

    // An instrument offers the single combination of no input and stereo output, so a mono output
    // is refused although an effect may have one.
    open(kInstrumentId);
    EXPECT_EQ(unit->set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0,
                        with([](auto& f) { f.mChannelsPerFrame = 1; })),
              kAudioUnitErr_InvalidPropertyValue);
}

TEST_F(AuAdapter, MonoInputTakesOnlyTheLeftChannelFromTheHost)
{
    open();
    AudioStreamBasicDescription mono{};
    ASSERT_EQ(unit->get(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, mono), 0);
    mono.mChannelsPerFrame = 1;
    ASSERT_EQ(unit->set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, mono), 0);
    // The right level differs from the left so that it would show in the output: 0.25 in channel 1
    // would mean that the host's second channel had been used.
    feedInput(0.5f, 0.25f);
    HostBuffers out(2, kFrames);
    ASSERT_EQ(renderWithInput(out, 100.0), 0);
    EXPECT_EQ(lastInputBuffers, 2u); // asked for both, only channel 0 taken
    EXPECT_FLOAT_EQ(out.samples(0)[10], 0.5f);
    // The front end plays a missing right input as the left one: the host's right is unused.
    EXPECT_FLOAT_EQ(out.samples(1)[10], 0.5f);
}

// One write changes the rate of the whole unit, so input and output formats both follow and each
// bus is reported to the listeners.
TEST_F(AuAdapter, SampleRateWritesChangeBothFormatsAndNotifyEveryBusOnce)
{
    open(kSidechainMidiId);
    ListenerLog log;
    for (AudioUnitPropertyID id : {kAudioUnitProperty_SampleRate, kAudioUnitProperty_StreamFormat,
                                   kAudioUnitProperty_Latency})
        ASSERT_EQ(unit->addListener(id, &ListenerLog::record, &log), 0);
    const Float64 rate = 48000.0;
    // Element 5 doesn't exist on this product with its two input buses. The write succeeds all the
    // same, since the rate belongs to no single bus.
    ASSERT_EQ(unit->set(kAudioUnitProperty_SampleRate, kAudioUnitScope_Input, 5, rate), 0);
    AudioStreamBasicDescription out{};
    ASSERT_EQ(unit->get(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, out), 0);
    EXPECT_EQ(out.mSampleRate, 48000.0);
    EXPECT_FLOAT_EQ(dsp().sampleRate, 48000.0f);
    // Two input buses and one output bus, then the latency.
    ASSERT_EQ(log.calls.size(), 7u);
    // The calls come bus by bus, the rate first and then the format: 0 and 1 for input bus 0, 2
    // and 3 for input bus 1, 4 and 5 for the output. Three buses with two calls each and the
    // latency at the end make 7.
    EXPECT_EQ(log.calls[0].id, kAudioUnitProperty_SampleRate);
    EXPECT_EQ(log.calls[1].id, kAudioUnitProperty_StreamFormat);
    EXPECT_EQ(log.calls[2].element, 1u);
    EXPECT_EQ(log.calls[4].scope, kAudioUnitScope_Output);
    EXPECT_EQ(log.calls[6].id, kAudioUnitProperty_Latency);
    EXPECT_TRUE(auPlatform.events.empty()); // listeners take the place of platform events

    // Clearing a vector keeps its capacity, which record needs, as it drops calls when no reserved
    // space is left.
    log.calls.clear();
    // The same rate again is accepted but tells nobody, although it arrives through the other
    // scope.
    EXPECT_EQ(unit->set(kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, rate), 0);
    EXPECT_TRUE(log.calls.empty());
    // NaN is in the list because a comparison such as rate <= 0 is false for it and would let it
    // through. The rate read afterwards shows that none of the three was stored.
    for (const Float64 bad : {0.0, -44100.0, std::nan("")})
        EXPECT_EQ(unit->set(kAudioUnitProperty_SampleRate, kAudioUnitScope_Input, 0, bad),
                  kAudioUnitErr_InvalidPropertyValue);
    Float64 read = 0;
    ASSERT_EQ(unit->get(kAudioUnitProperty_SampleRate, kAudioUnitScope_Input, 0, read), 0);
    EXPECT_EQ(read, 48000.0);
    EXPECT_EQ(unit->set(kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, 0, rate), kAudioUnitErr_InvalidScope);
}

TEST_F(AuAdapter, MaximumFramesBoundTheRenderCallAndNotifyOnlyWhenChanged)
{
    open();
    ListenerLog log;
    ASSERT_EQ(unit->addListener(kAudioUnitProperty_MaximumFramesPerSlice, &ListenerLog::record, &log), 0);
    // 4096 is the limit a new unit starts with, so this write changes nothing and must stay
    // silent.
    ASSERT_EQ(unit->set(kAudioUnitProperty_MaximumFramesPerSlice, 0, 0, uint32_t{4096}), 0);
    EXPECT_TRUE(log.calls.empty());
    ASSERT_EQ(unit->set(kAudioUnitProperty_MaximumFramesPerSlice, 0, 0, uint32_t{512}), 0);
    EXPECT_EQ(log.count(kAudioUnitProperty_MaximumFramesPerSlice), 1);
    uint32_t frames = 0;
    ASSERT_EQ(unit->get(kAudioUnitProperty_MaximumFramesPerSlice, 0, 0, frames), 0);
    EXPECT_EQ(frames, 512u);

    // Observers are called before and after a render, so one accepted block counts 2.
    int renders = 0;
    ASSERT_EQ(unit->addRenderNotify(
                  [](void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*, uint32_t, uint32_t,
                     AudioBufferList*) -> OSStatus {
                      ++*static_cast<int*>(self);
                      return 0;
                  },
                  &renders),
              0);
    feedInput(0.5f, 0.5f);
    // The buffers have room for 513 frames, so the second render can be refused for the unit's own
    // limit alone and not for the size of the list.
    HostBuffers out(2, 513);
    EXPECT_EQ(renderWithInput(out, 1.0, 512), 0);
    EXPECT_EQ(renders, 2);
    EXPECT_EQ(renderWithInput(out, 2.0, 513), kAudioUnitErr_TooManyFramesToProcess);
    EXPECT_EQ(renders, 2); // refused before any notification
}

// An input bus has one source, so setting either kind drops the other. The listeners of the
// dropped kind are told as well, and the counts below rise for both properties where a source is
// replaced.
TEST_F(AuAdapter, RenderCallbackAndConnectionReplaceEachOther)
{
    open();
    ListenerLog log;
    ASSERT_EQ(unit->addListener(kAudioUnitProperty_MakeConnection, &ListenerLog::record, &log), 0);
    ASSERT_EQ(unit->addListener(kAudioUnitProperty_SetRenderCallback, &ListenerLog::record, &log), 0);
    const AURenderCallbackStruct callback{&AuAdapter::inputCallback, this};
    ASSERT_EQ(unit->set(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, callback), 0);
    EXPECT_EQ(log.count(kAudioUnitProperty_SetRenderCallback), 1);
    EXPECT_EQ(log.count(kAudioUnitProperty_MakeConnection), 0);

    // This unit is a local and is destroyed before TearDown closes the fixture's unit. By then the
    // callback set further down has taken the place of the connection.
    HostedUnit source(audioUnitFactory(kPlainId));
    ASSERT_EQ(source.open(), 0);
    const AudioUnitConnection connection{source.unit(), 0, 0};
    ASSERT_EQ(unit->set(kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, connection), 0);
    EXPECT_EQ(log.count(kAudioUnitProperty_MakeConnection), 1);
    EXPECT_EQ(log.count(kAudioUnitProperty_SetRenderCallback), 2); // the callback it cleared

    ASSERT_EQ(unit->set(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, callback), 0);
    EXPECT_EQ(log.count(kAudioUnitProperty_MakeConnection), 2); // the connection it cleared

    AURenderCallbackStruct read{};
    uint32_t size = sizeof read;
    // Both sources can be written and not read: a read answers as if the property didn't exist.
    EXPECT_EQ(unit->getRaw(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &read, &size),
              kAudioUnitErr_InvalidProperty);
    EXPECT_EQ(unit->getRaw(kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, &read, &size),
              kAudioUnitErr_InvalidProperty);
    EXPECT_EQ(unit->set(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Output, 0, callback),
              kAudioUnitErr_InvalidScope);
    // The plain product has input bus 0 alone, so element 1 is the first one out of range.
    EXPECT_EQ(unit->set(kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 1, connection),
              kAudioUnitErr_InvalidElement);
}

TEST_F(AuAdapter, ElementNamesOfMainAndFurtherBuses)
{
    open(kBusesId);
    struct Row
    {
        AudioUnitScope scope;
        AudioUnitElement element;
        const char* name;
    };
    // The spelling differs by direction: further inputs have a space after the sign and further
    // outputs don't. Element 0 is the main bus with its own name, so the numbers of the further
    // buses start at 1.
    for (const Row& row : {Row{1, 0, "In"}, Row{2, 0, "Out"}, Row{1, 2, "Aux # 2"}, Row{2, 2, "Aux #2"},
                           Row{2, 1, "Aux #1"}}) {
        cf::CFStringRef name = nullptr;
        ASSERT_EQ(unit->get(kAudioUnitProperty_ElementName, row.scope, row.element, name), 0);
        EXPECT_EQ(utf8(name), row.name);
        cf::CFRelease(name); // the host owns what it is given
    }
    cf::CFStringRef name = nullptr;
    // With two auxiliary pairs the outputs are 0, 1 and 2. The global scope has no buses and so no
    // names, not even for element 0.
    EXPECT_EQ(unit->get(kAudioUnitProperty_ElementName, 2, 3, name), kAudioUnitErr_InvalidElement);
    EXPECT_EQ(unit->get(kAudioUnitProperty_ElementName, 0, 0, name), kAudioUnitErr_InvalidScope);
}

// An effect offers three combinations, and the call reports the 12 bytes it wrote, 4 for each
// pair. The middle pair, mono in and stereo out, is what a mono input relies on.
TEST_F(AuAdapter, ChannelsLatencyAndLastRenderError)
{
    open();
    AUChannelInfo pairs[3] = {};
    uint32_t size = sizeof pairs;
    ASSERT_EQ(unit->getRaw(kAudioUnitProperty_SupportedNumChannels, 0, 0, pairs, &size), 0);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(pairs[0].inChannels, 2);
    EXPECT_EQ(pairs[1].inChannels, 1);
    EXPECT_EQ(pairs[1].outChannels, 2);
    EXPECT_EQ(pairs[2].outChannels, 1);
    // Starts from a value that is not the answer, so that the call has to write the 0.
    int32_t error = 5;
    ASSERT_EQ(unit->get(kAudioUnitProperty_LastRenderError, 0, 0, error), 0);
    EXPECT_EQ(error, 0);

    // The processor reports this once it is prepared, and the change of rate is what prepares it
    // again. The order matters: set after the rate, the number would come too late. The expected
    // latency is 441 / 88200 = 0.005 seconds.
    dsp().latencyOnPrepare = 441;
    ASSERT_EQ(unit->set(kAudioUnitProperty_SampleRate, kAudioUnitScope_Input, 0, Float64{44100.0 * 2}), 0);
    Float64 latency = 0;
    ASSERT_EQ(unit->get(kAudioUnitProperty_Latency, 0, 0, latency), 0);
    EXPECT_DOUBLE_EQ(latency, 441.0 / 88200.0);

    open(kInstrumentId);
    // One pair is all an instrument reports, so a single record is enough room here where the
    // effect needed three.
    AUChannelInfo instrument{};
    ASSERT_EQ(unit->get(kAudioUnitProperty_SupportedNumChannels, 0, 0, instrument), 0);
    EXPECT_EQ(instrument.inChannels, 0);
    EXPECT_EQ(instrument.outChannels, 2);
}

// The unit remembers that it has met this one host, and a later different name doesn't take that
// back. Code that depends on isLogicHost can therefore rely on it staying on for the life of the
// unit.
TEST_F(AuAdapter, HostIdentifierTurnsOnlyOneHostOnAndNeverOff)
{
    open();
    AUHostIdentifier other{cf::CFSTR("org.example.host"), {}};
    ASSERT_EQ(unit->set(kAudioUnitProperty_AUHostIdentifier, 0, 0, other), 0);
    EXPECT_FALSE(record().isLogicHost());
    AUHostIdentifier logic{cf::CFSTR("com.apple.logic.pro"), {}};
    // Scope 3 and element 9 are accepted, since this property ignores both. Eight bytes hold just
    // the pointer to the name without the version after it, and that is enough; the four bytes
    // further down cut the pointer itself and are refused.
    ASSERT_EQ(unit->setRaw(kAudioUnitProperty_AUHostIdentifier, 3, 9, &logic, 8), 0);
    EXPECT_TRUE(record().isLogicHost());
    ASSERT_EQ(unit->set(kAudioUnitProperty_AUHostIdentifier, 0, 0, other), 0);
    EXPECT_TRUE(record().isLogicHost());
    EXPECT_EQ(unit->setRaw(kAudioUnitProperty_AUHostIdentifier, 0, 0, &logic, 4), kAudioUnitErr_InvalidProperty);
}

TEST_F(AuAdapter, HostCallbacksGiveTheTransportItsBeatAndTempo)
{
    open();
    // Stands in for the host's transport. The function is static because the interface takes a
    // plain function pointer, and the user data leads back to the object with the beat.
    struct Clock
    {
        static OSStatus beatAndTempo(void* self, Float64* beat, Float64* tempo)
        {
            *beat = static_cast<Clock*>(self)->beat;
            *tempo = 120.0;
            return 0;
        }
        double beat = 6.5;
    } clock;
    // A host of an older interface hands over a shorter record.
    HostCallbackInfo callbacks{&clock, &Clock::beatAndTempo, nullptr, nullptr, nullptr};
    // Sixteen bytes cover the user data and the first function pointer. The adapter must take the
    // callbacks beyond that as absent and not read them. Scope and element are ignored here too.
    ASSERT_EQ(unit->setRaw(kAudioUnitProperty_HostCallbacks, 1, 4, &callbacks, 16), 0);
    feedInput(0.5f, 0.5f);
    HostBuffers out(2, kFrames);
    // Remembers where the runs of this render begin, so that the transport is taken from the
    // block's first run.
    const size_t before = dsp().runs.size();
    ASSERT_EQ(renderWithInput(out, 44100.0), 0);
    ASSERT_GT(dsp().runs.size(), before);
    const Transport& t = dsp().runs[before].transport;
    // The sample time 44100 at 44100 samples a second is 1 second. The beat is passed through as
    // 6.5 quarter notes, and 120 beats a minute become 120 / 60 = 2 a second.
    EXPECT_NEAR(t.seconds, 1.0, 1e-9);
    EXPECT_NEAR(t.quarterNotes, 6.5, 1e-9);
    EXPECT_DOUBLE_EQ(t.beatsPerSecond, 2.0);

    uint32_t size = sizeof callbacks;
    EXPECT_EQ(unit->getRaw(kAudioUnitProperty_HostCallbacks, 0, 0, &callbacks, &size), kAudioUnitErr_InvalidProperty);
}

// Gives code in the same process the adapter's own object through the ordinary property call.
// Scope 2 and element 7 show that neither is looked at, and a write is refused because the address
// is the unit's to give.
TEST_F(AuAdapter, InstancePointerLeadsToTheRecord)
{
    open();
    void* address = nullptr;
    ASSERT_EQ(unit->get(WUJAudioUnit::instancePointerProperty, 2, 7, address), 0);
    EXPECT_EQ(address, &record());
    EXPECT_EQ(unit->set(WUJAudioUnit::instancePointerProperty, 0, 0, address), kAudioUnitErr_PropertyNotWritable);
}

TEST_F(AuAdapter, CocoaViewPropertyNamesTheEngineBundleAndTheFactoryClass)
{
    open();
    AudioUnitCocoaViewInfo info{};
    // The property hands over two references, the bundle's location and the class name. The host
    // releases both, which the end of this test does.
    ASSERT_EQ(unit->get(kAudioUnitProperty_CocoaUI, 0, 0, info), 0);
    char path[4096] = {};
    ASSERT_TRUE(cf::CFURLGetFileSystemRepresentation(info.mCocoaAUViewBundleLocation, true,
                                                     reinterpret_cast<cf::UInt8*>(path), sizeof path));
    EXPECT_EQ(std::string(path), getPaths().bundlePath);
    const std::string name = utf8(info.mCocoaAUViewClass[0]);
    EXPECT_TRUE(std::regex_match(name, std::regex("WUJCocoaViewFactory[0-9a-f]+"))) << name;
    // The class must already be in the table when the name is given out, as the host looks it up
    // by that name alone.
    const ViewFactoryClass* factory = viewFactoryClasses().find(fromUtf8(name));
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->interfaceVersion(), 0u);
    // The description is passed with ownership, so the holder releases it when the test ends.
    const cf::CFOwned<cf::CFStringRef> description(factory->description());
    EXPECT_EQ(utf8(description.get()), "Editor");
    cf::CFRelease(info.mCocoaAUViewBundleLocation);
    cf::CFRelease(info.mCocoaAUViewClass[0]);
}

TEST_F(AuAdapter, ViewFactoryClassTakesTheNextNameWhenOneIsTaken)
{
    // A local table keeps the names taken here out of the one the adapter uses for the whole
    // process.
    ViewFactoryClassTable table;
    ASSERT_NE(table.allocate(viewFactoryClassName(0xab0)), nullptr);
    // The name for 0xab0 is taken above, so the number is counted up until a name is free: first
    // ab1, then ab2 on the next call. The returned class is the one the table finds, and not a
    // copy of it.
    const ViewFactoryClass* taken = allocateViewFactoryClass(table, 0xab0);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->name, L"WUJCocoaViewFactoryab1");
    EXPECT_EQ(allocateViewFactoryClass(table, 0xab0)->name, L"WUJCocoaViewFactoryab2");
    EXPECT_EQ(table.find(L"WUJCocoaViewFactoryab1"), taken);
    // Zero still gives one digit, so the name never ends at the prefix.
    EXPECT_EQ(viewFactoryClassName(0), L"WUJCocoaViewFactory0");
}

// A view needs the record behind the unit, which the factory gets by a property call. With no
// unit, or with one that answers with an error, the result is 0 and no editor is built.
TEST_F(AuAdapter, ViewFactoryGivesNoViewWhenThePropertyCallFails)
{
    open();
    const ViewFactoryClass* factory = viewFactoryClass();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->uiViewForAudioUnit(nullptr, CGSize{100, 100}), 0u);
    // A unit that is not open answers the property with an error.
    HostedUnit closed(audioUnitFactory(kPlainId));
    EXPECT_EQ(factory->uiViewForAudioUnit(closed.unit(), CGSize{100, 100}), 0u);
}

// ---- factory presets and state

class AuPresets : public AuAdapter
{
protected:
    // Gives the test a resources folder of its own, with a subfolder for the product that open()
    // uses by default. The variable has to be set before open, because the unit makes its preset
    // list at that point.
    void SetUp() override
    {
        AuAdapter::SetUp();
        // mkdtemp writes the final name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/corvid-aupresets-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        fs::create_directories(folder / "Vt2a");
        ::setenv("CORVID_RESOURCES_DIR", folder.c_str(), 1);
    }
    // The base class closes the unit and drops the variable before the folder goes. Errors of the
    // removal are ignored, so leftovers don't fail a test that has passed.
    void TearDown() override
    {
        AuAdapter::TearDown();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    void write(const std::string& name, const std::string& text)
    {
        // The temporary stream is closed at the end of the statement, so the file is complete when
        // the next call reads the folder.
        std::ofstream(folder / "Vt2a" / name, std::ios::binary) << text;
    }

    fs::path folder;
};

TEST_F(AuPresets, FactoryPresetsAreTheAupresetFilesOfTheProductFolderInNameOrder)
{
    // The files are written out of order, next to another extension and a folder with the right
    // one. What remains is a as number 0 and c as number 1. Their content is no preset at all,
    // which doesn't matter, since making the list doesn't load them.
    write("c.aupreset", "x");
    write("b.txt", "x");
    write("a.aupreset", "x");
    fs::create_directory(folder / "Vt2a" / "d.aupreset"); // not a file
    open();
    cf::CFArrayRef presets = nullptr;
    ASSERT_EQ(unit->get(kAudioUnitProperty_FactoryPresets, 0, 0, presets), 0);
    ASSERT_EQ(cf::CFArrayGetCount(presets), 2);
    // The array holds pointers to the unit's own records, so they must not be used after the unit
    // is closed.
    const auto* first = static_cast<const AUPreset*>(cf::CFArrayGetValueAtIndex(presets, 0));
    const auto* second = static_cast<const AUPreset*>(cf::CFArrayGetValueAtIndex(presets, 1));
    EXPECT_EQ(first->presetNumber, 0);
    EXPECT_EQ(utf8(first->presetName), "a");
    EXPECT_EQ(second->presetNumber, 1);
    EXPECT_EQ(utf8(second->presetName), "c");
    cf::CFRelease(presets); // the records stay the unit's
    EXPECT_EQ(utf8(record().getFactoryPresets()[1].presetName), "c");
}

TEST_F(AuPresets, ChoosingAFactoryPresetLoadsItsFileAndNamesThePresent)
{
    // This first unit serves to produce a valid preset file with the gain at 0.125. Its own list
    // was made before the files existed, so the presets can be chosen only after the second open.
    open();
    model().gain.setNormalised(0.125f, ParameterSource::user);
    lastInstance.controller->setCurrentPresetFile({{}, L"Quiet"});
    write("Quiet.aupreset", toXmlPropertyList(unit->classInfo().get()));
    write("Broken.aupreset", "<plist><dict><key>version</key></dict></plist>");
    model().gain.setNormalised(0.9f, ParameterSource::user);
    open(); // the list is made at open
    // Moves the gain away from the saved value, so that 0.125 can come from the file alone.
    model().gain.setNormalised(0.9f, ParameterSource::user);
    ASSERT_EQ(record().getFactoryPresets().size(), 2u);

    ListenerLog log;
    ASSERT_EQ(unit->addListener(kAudioUnitProperty_PresentPreset, &ListenerLog::record, &log), 0);
    // Names are sorted, which puts Broken at 0 and Quiet at 1. The number picks the file.
    ASSERT_EQ(unit->set(kAudioUnitProperty_PresentPreset, 0, 0, AUPreset{1, cf::CFSTR("Quiet")}), 0);
    EXPECT_FLOAT_EQ(model().gain.getNormalised(), 0.125f);
    EXPECT_EQ(log.calls.size(), 1u);
    AUPreset present{};
    ASSERT_EQ(unit->get(kAudioUnitProperty_PresentPreset, 0, 0, present), 0);
    EXPECT_EQ(present.presetNumber, 1);
    EXPECT_EQ(utf8(present.presetName), "Quiet");
    // The name in the answer is handed over to the host, which has to release it, unlike the names
    // in the factory list.
    cf::CFRelease(present.presetName);

    // A broken file loads nothing; the choice is made all the same.
    ASSERT_EQ(unit->set(kAudioUnitProperty_PresentPreset, 0, 0, AUPreset{0, cf::CFSTR("Broken")}), 0);
    EXPECT_FLOAT_EQ(model().gain.getNormalised(), 0.125f);
    EXPECT_EQ(record().getPresentPresetNumber(), 0);
    // The failed load is reported to the listeners like a successful one, since the present preset
    // did change.
    EXPECT_EQ(log.calls.size(), 2u);
}

TEST_F(AuPresets, PresentPresetOutsideTheListOnlyRenames)
{
    // No preset files are written here, so no number can stand for a file. A new unit answers with
    // -1 and an empty name, and a write of -1 gives the sound a name and leaves its values alone.
    open();
    model().gain.setNormalised(0.4f, ParameterSource::user);
    AUPreset present{};
    ASSERT_EQ(unit->get(kAudioUnitProperty_PresentPreset, 0, 0, present), 0);
    EXPECT_EQ(present.presetNumber, -1);
    EXPECT_EQ(utf8(present.presetName), "");
    cf::CFRelease(present.presetName);
    ASSERT_EQ(unit->set(kAudioUnitProperty_PresentPreset, 0, 0, AUPreset{-1, cf::CFSTR("My Sound")}), 0);
    EXPECT_EQ(lastInstance.controller->getCurrentPresetFile().name, L"My Sound");
    EXPECT_FLOAT_EQ(model().gain.getNormalised(), 0.4f);
    // No listener is set in this test, so the change goes out as an event of the platform.
    EXPECT_EQ(auPlatform.countPropertyEvents(kAudioUnitProperty_PresentPreset), 1);
}

// A saved state has to load and save again to the same bytes, whichever way the host kept it. The
// gain is moved between save and restore, so an adapter that ignored the restore would be noticed.
TEST_F(AuAdapter, ClassInfoRoundTripsWithIdenticalBytes)
{
    open();
    model().gain.setNormalised(0.3f, ParameterSource::user);
    lastInstance.controller->setCurrentPresetFile({{L"User"}, L"Warm"});
    const auto saved = unit->classInfo();
    ASSERT_TRUE(saved);
    int version = 0, type = 0, subtype = 0, maker = 0;
    cf::CFNumberGetValue(static_cast<cf::CFNumberRef>(entry(saved.get(), "version")), cf::kCFNumberIntType, &version);
    cf::CFNumberGetValue(static_cast<cf::CFNumberRef>(entry(saved.get(), "type")), cf::kCFNumberIntType, &type);
    cf::CFNumberGetValue(static_cast<cf::CFNumberRef>(entry(saved.get(), "subtype")), cf::kCFNumberIntType, &subtype);
    cf::CFNumberGetValue(static_cast<cf::CFNumberRef>(entry(saved.get(), "manufacturer")), cf::kCFNumberIntType,
                         &maker);
    EXPECT_EQ(version, 1);
    EXPECT_EQ(static_cast<OSType>(type), kAudioUnitType_Effect);
    EXPECT_EQ(subtype, kPlainId);
    // Type, subtype and maker together tell whose state this is, and a restore refuses a
    // dictionary in which they don't fit. Changing one of them would shut out states that hosts
    // have already stored.
    EXPECT_EQ(static_cast<OSType>(maker), au::fourCharCode("CrVd"));
    EXPECT_EQ(utf8(static_cast<cf::CFStringRef>(entry(saved.get(), "name"))), "Warm");
    const std::string bytes = dataBytes(entry(saved.get(), "data"));
    ASSERT_GE(bytes.size(), 12u);

    model().gain.setNormalised(0.8f, ParameterSource::user);
    ListenerLog log;
    ASSERT_EQ(unit->addListener(kAudioUnitProperty_PresentPreset, &ListenerLog::record, &log), 0);
    ASSERT_EQ(unit->restore(saved.get()), 0);
    EXPECT_FLOAT_EQ(model().gain.getNormalised(), 0.3f);
    // A restore may bring another preset name with it, so the listeners of the present preset are
    // told once.
    EXPECT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(dataBytes(entry(unit->classInfo().get(), "data")), bytes);

    // Through a document and through a host's XML file alike.
    ASSERT_EQ(unit->restore(saved.get(), kAudioUnitProperty_ClassInfoFromDocument), 0);
    // Writing to XML and reading back turns the bytes into text and makes new objects, so the
    // restore can't lean on the identity of what it gave out.
    const auto reread = fromXmlPropertyList(toXmlPropertyList(saved.get()));
    ASSERT_TRUE(reread);
    ASSERT_EQ(unit->restore(reread.get()), 0);
    EXPECT_EQ(dataBytes(entry(unit->classInfo(kAudioUnitProperty_ClassInfoFromDocument).get(), "data")), bytes);

    // The restore cannot be undone.
    auto undo = std::dynamic_pointer_cast<UndoHandler>(model().undoHandler.lock());
    ASSERT_TRUE(undo);
    EXPECT_FALSE(undo->canUndo());
}

TEST_F(AuAdapter, EverySaveNamesThePresetItsStateBelongsToAndBytesEqualTheStates)
{
    open();
    // Each step names the preset (or leaves it), then saves; a save holds what the unit holds
    // at that moment, however the saves before it were made.
    struct Step
    {
        const wchar_t* name; // null: the name stays
        float gain;
        const char* saved;
    };
    // The steps change the name alone (2, 5, 7), the value alone (3), neither (4) or both (6, 8).
    // A save reused from an earlier step would therefore carry a wrong name or wrong bytes at some
    // point. The last name has characters beyond ASCII, one of them beyond 16 bits.
    const Step steps[] = {
        {nullptr, 0.3f, ""},      {L"Warm", 0.3f, "Warm"}, {nullptr, 0.6f, "Warm"},
        {L"Warm", 0.6f, "Warm"},  {L"Cold", 0.6f, "Cold"}, {L"", 0.2f, ""},
        {L"Warm", 0.2f, "Warm"},  {L"Warm é🎵", 0.9f, "Warm é🎵"},
    };
    cf::CFOwned<cf::CFPropertyListRef> previous;
    std::string previousName;
    std::string previousBytes;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.saved);
        if (step.name)
            lastInstance.controller->setCurrentPresetFile({{L"User"}, step.name});
        model().gain.setNormalised(step.gain, ParameterSource::user);
        auto saved = unit->classInfo();
        ASSERT_TRUE(saved);
        EXPECT_EQ(utf8(static_cast<cf::CFStringRef>(entry(saved.get(), "name"))), step.saved);
        std::ostringstream state;
        // The controller writes the same state directly, which gives bytes to compare with that
        // didn't pass through the adapter.
        lastInstance.controller->saveState(state);
        const std::string bytes = dataBytes(entry(saved.get(), "data"));
        EXPECT_EQ(bytes, state.str());
        // The save the host kept from the step before is as it was.
        if (previous) {
            EXPECT_EQ(utf8(static_cast<cf::CFStringRef>(entry(previous.get(), "name"))), previousName);
            EXPECT_EQ(dataBytes(entry(previous.get(), "data")), previousBytes);
        }
        // With nothing changed in between, a second save must equal the first in its whole
        // content.
        const auto again = unit->classInfo();
        EXPECT_TRUE(cf::CFEqual(saved.get(), again.get()));
        // Moved only after the last use of saved. The name and bytes are kept as separate copies,
        // so the next step can tell if the unit altered a dictionary the host still holds.
        previous = std::move(saved);
        previousName = step.saved;
        previousBytes = bytes;
    }
}

TEST_F(AuAdapter, TypeFollowsInstrumentAndMidiInput)
{
    struct Row
    {
        int32_t id;
        OSType type;
    };
    // The instrument flag leads to a music device and MIDI input to a music effect; with neither,
    // the product is a plain effect. The type goes into the saved state, where a restore looks for
    // it.
    for (const Row& row : {Row{kPlainId, kAudioUnitType_Effect}, Row{kSidechainMidiId, kAudioUnitType_MusicEffect},
                           Row{kInstrumentId, kAudioUnitType_MusicDevice}}) {
        open(row.id);
        int type = 0;
        cf::CFNumberGetValue(static_cast<cf::CFNumberRef>(entry(unit->classInfo().get(), "type")), cf::kCFNumberIntType,
                             &type);
        EXPECT_EQ(static_cast<OSType>(type), row.type);
    }
}

TEST_F(AuAdapter, ClassInfoThatIsNotOursChangesNothing)
{
    open(kSidechainMidiId);
    // The state comes from another product and is valid there, so it tests the subtype against the
    // unit opened next. The dictionary stays usable after its unit is closed, because the test
    // owns it.
    const auto foreign = unit->classInfo();
    open();
    model().gain.setNormalised(0.6f, ParameterSource::user);
    const auto saved = unit->classInfo();
    const std::string before = dataBytes(entry(saved.get(), "data"));
    // One number serves two rows, as 2 is neither the known version nor the maker's code.
    const auto number = makeInt(2);
    const auto text = cf::CFOwned<cf::CFStringRef>(cf::toCFString(L"1"));
    // The header before the state is 60 bytes long, so 59 is the longest block that is still too
    // short.
    const auto shortVst = makeData(std::string(59, 'x'));

    struct Row
    {
        const char* what;
        cf::CFOwned<cf::CFMutableDictionaryRef> dictionary;
    };
    Row rows[] = {
        {"no version", withEntry(saved.get(), "version", nullptr)},
        {"version 2", withEntry(saved.get(), "version", number.get())},
        {"version as text", withEntry(saved.get(), "version", text.get())},
        {"no type", withEntry(saved.get(), "type", nullptr)},
        {"no subtype", withEntry(saved.get(), "subtype", nullptr)},
        {"other maker", withEntry(saved.get(), "manufacturer", number.get())},
        {"no data", withEntry(saved.get(), "data", nullptr)},
        {"data as text", withEntry(saved.get(), "data", text.get())},
        {"short vstdata", withEntry(withEntry(saved.get(), "data", nullptr).get(), "vstdata", shortVst.get())},
    };
    for (Row& row : rows) {
        // The log lives for one row. The listener is removed at the end of the loop body, as the
        // unit would otherwise keep a pointer to a destroyed object.
        ListenerLog log;
        ASSERT_EQ(unit->addListener(kAudioUnitProperty_PresentPreset, &ListenerLog::record, &log), 0);
        model().gain.setNormalised(0.6f, ParameterSource::user);
        EXPECT_EQ(unit->restore(row.dictionary.get()), kAudioUnitErr_FormatNotSupported) << row.what;
        EXPECT_EQ(dataBytes(entry(unit->classInfo().get(), "data")), before) << row.what;
        EXPECT_EQ(log.calls.size(), 1u) << row.what; // the present preset is forgotten all the same
        ASSERT_EQ(unit->removeListener(kAudioUnitProperty_PresentPreset, &ListenerLog::record), 0);
    }
    EXPECT_EQ(unit->restore(foreign.get()), kAudioUnitErr_FormatNotSupported); // another product
    EXPECT_EQ(unit->restore(text.get()), kAudioUnitErr_FormatNotSupported);   // not a dictionary
    EXPECT_EQ(unit->restore(nullptr), kAudioUnitErr_FormatNotSupported);
    EXPECT_EQ(dataBytes(entry(unit->classInfo().get(), "data")), before);
}

// The blob's header says which load reads it: a first word of 2 to 999 is a format with a mode
// word; any other first word (1, the oldest format) has none and is a preset.
TEST_F(AuAdapter, ABlobOfTheOldestFormatIsReadAsAPreset)
{
    open();
    model().gain.setNormalised(0.3f, ParameterSource::user);
    std::ostringstream preset;
    lastInstance.controller->savePreset(preset);
    const std::string current = preset.str();
    int32_t words[4] = {};
    ASSERT_GE(current.size(), sizeof words);
    std::memcpy(words, current.data(), sizeof words);
    // The byte positions used below fit this format alone. If the current format gets another
    // number or another header, this check fails first and the cutting has to be adapted.
    ASSERT_EQ(words[0], 6);
    ASSERT_EQ(words[2], 2); // the preset mode
    // The same values in the oldest format: no mode word and no globals word.
    std::string oldest = current.substr(4, 4);
    // The length is given because the text contains zero bytes and would otherwise end after the
    // first one. The four bytes are the word 1 in little-endian order.
    oldest.insert(0, "\x01\0\0\0", 4);
    // The result is the word 1, the second word of the current header and the values from byte 16
    // on. It is 8 bytes shorter than the current blob, by the two words the oldest format doesn't
    // have.
    oldest += current.substr(16);
    const auto saved = unit->classInfo();

    // The gain is moved to 0.8 before each load, so reading 0.3 shows that this very blob was
    // applied and not the one before it.
    for (const std::string* blob : {&current, static_cast<const std::string*>(&oldest)}) {
        model().gain.setNormalised(0.8f, ParameterSource::user);
        const auto data = makeData(*blob);
        EXPECT_EQ(unit->restore(withEntry(saved.get(), "data", data.get()).get()), 0) << (blob == &oldest);
        EXPECT_FLOAT_EQ(model().gain.getNormalised(), 0.3f) << (blob == &oldest);
    }
}

TEST_F(AuAdapter, ARefusedBlobIsTheFormatsErrorAndLeavesStateAndUndoAsTheyWere)
{
    open();
    model().gain.setNormalised(0.6f, ParameterSource::user);
    const auto saved = unit->classInfo();
    std::string corrupt = dataBytes(entry(saved.get(), "data"));
    // Three bytes off the end leave the header intact and the last word incomplete, so the damage
    // is met late in the reading and not at its start.
    corrupt.resize(corrupt.size() - 3);
    const auto cut = makeData(corrupt);
    auto undo = std::dynamic_pointer_cast<UndoHandler>(model().undoHandler.lock());
    ASSERT_TRUE(undo);
    // The gain now differs from the value in the cut blob. A load that had applied part of it
    // would show 0.6 in the comparison of bytes below.
    model().gain.setNormalised(0.7f, ParameterSource::user);
    const bool couldUndo = undo->canUndo();
    const std::string before = dataBytes(entry(unit->classInfo().get(), "data"));
    EXPECT_EQ(unit->restore(withEntry(saved.get(), "data", cut.get()).get()), kAudioUnitErr_FormatNotSupported);
    EXPECT_EQ(dataBytes(entry(unit->classInfo().get(), "data")), before);
    EXPECT_EQ(undo->canUndo(), couldUndo);
}

TEST_F(AuAdapter, AStateRefusedPartWayLeavesTheHistoryAsItWas)
{
    open();
    model().gain.setNormalised(0.3f, ParameterSource::state);
    const auto saved = unit->classInfo();
    const std::string valid = dataBytes(entry(saved.get(), "data"));
    // Leaves one edit to undo and one to redo, with the gain at 0.6. A refused load that touched
    // the history would lose at least one of the two.
    editTwiceUndoOnce(model(), 0.6f, 0.7f);
    auto undo = std::dynamic_pointer_cast<UndoHandler>(model().undoHandler.lock());
    ASSERT_TRUE(undo);
    // With the edited mark set and cleared: a load's resets set a cleared mark.
    for (const bool marked : {true, false}) {
        SCOPED_TRACE(marked ? "edited mark set" : "edited mark cleared");
        if (!marked)
            clearEditedMark(*lastInstance.controller);
        const HistoryView history = historyOf(*undo);
        ASSERT_TRUE(history.canUndo && history.canRedo);
        const std::string before = dataBytes(entry(unit->classInfo().get(), "data"));

        // Under "data" as it is, and under "vstdata" behind a program file's header.
        for (const bool vstData : {false, true})
            for (const auto& [what, bytes] : cutShort(valid)) {
                // The 60 zero bytes stand where the header is; the state begins behind them. The
                // "data" entry is removed in that case, since it would win over "vstdata" and the
                // cut bytes would not be read.
                const auto data = makeData(vstData ? std::string(60, '\0') + bytes : bytes);
                const auto state = vstData
                                       ? withEntry(withEntry(saved.get(), "data", nullptr).get(), "vstdata", data.get())
                                       : withEntry(saved.get(), "data", data.get());
                EXPECT_EQ(unit->restore(state.get()), kAudioUnitErr_FormatNotSupported) << what;
                EXPECT_EQ(dataBytes(entry(unit->classInfo().get(), "data")), before) << what;
                EXPECT_EQ(historyOf(*undo), history) << (vstData ? "vstdata " : "data ") << what;
            }
    }
    // The step that was undone before all the refused loads must still be there and bring back
    // 0.7.
    undo->redo();
    EXPECT_FLOAT_EQ(model().gain.getNormalised(), 0.7f);
}

TEST_F(AuAdapter, VstDataIsReadAfterItsHeaderAndTurnsTheWorkaroundOnOnlyForDocumentsInThatHost)
{
    open();
    model().gain.setNormalised(0.2f, ParameterSource::user);
    const auto saved = unit->classInfo();
    const std::string blob = dataBytes(entry(saved.get(), "data"));
    // The header is filled with 0x7f instead of zeros, which shows that its content isn't
    // interpreted and just its length counts.
    const auto vst = makeData(std::string(60, '\x7f') + blob);
    const auto onlyVst = withEntry(withEntry(saved.get(), "data", nullptr).get(), "vstdata", vst.get());
    const auto both = withEntry(saved.get(), "vstdata", vst.get());

    struct Row
    {
        const char* what;
        bool logic;
        cf::CFPropertyListRef dictionary;
        AudioUnitPropertyID property;
        bool workaroundOn;
    };
    // The workaround needs three things at once: the named host, a restore from a document, and a
    // state that was really read from "vstdata". The rows take away one of them at a time, and the
    // values are loaded in all four cases.
    const Row rows[] = {
        {"document in the named host", true, onlyVst.get(), kAudioUnitProperty_ClassInfoFromDocument, true},
        {"plain restore in the named host", true, onlyVst.get(), kAudioUnitProperty_ClassInfo, false},
        {"document elsewhere", false, onlyVst.get(), kAudioUnitProperty_ClassInfoFromDocument, false},
        {"data wins", true, both.get(), kAudioUnitProperty_ClassInfoFromDocument, false},
    };
    for (const Row& row : rows) {
        // A fresh unit for each row is needed because the host flag can't be turned off again, and
        // a workaround switched on by the row before would hide a missing one.
        open();
        if (row.logic) {
            ASSERT_EQ(unit->set(kAudioUnitProperty_AUHostIdentifier, 0, 0,
                                AUHostIdentifier{cf::CFSTR("com.apple.logic.pro"), {}}),
                      0);
        }
        model().gain.setNormalised(0.9f, ParameterSource::user);
        EXPECT_EQ(unit->restore(row.dictionary, row.property), 0) << row.what;
        EXPECT_FLOAT_EQ(model().gain.getNormalised(), 0.2f) << row.what;
        EXPECT_EQ(model().defaultsModel.lowPrecisionWorkaround.value != 0, row.workaroundOn) << row.what;
    }
}

// With the workaround on, the parameter no longer claims a high resolution. The host has to learn
// of that, so switching it on is announced as a change of the parameter list.
TEST_F(AuAdapter, WorkaroundChangesTheParameterListAndTheResolutionFlagForThatHost)
{
    open();
    ASSERT_EQ(unit->set(kAudioUnitProperty_AUHostIdentifier, 0, 0,
                        AUHostIdentifier{cf::CFSTR("com.apple.logic.pro"), {}}),
              0);
    AudioUnitParameterInfo info{};
    ASSERT_EQ(unit->get(kAudioUnitProperty_ParameterInfo, 0, kGainId, info), 0);
    EXPECT_NE(info.flags & kAudioUnitParameterFlag_IsHighResolution, 0u);
    // Each description comes with a name made for that request. It is released before info is used
    // again, as the next call overwrites the pointer.
    cf::CFRelease(info.cfNameString);
    model().defaultsModel.lowPrecisionWorkaround.setNormalised(1.0f, ParameterSource::user);
    EXPECT_EQ(auPlatform.countPropertyEvents(kAudioUnitProperty_ParameterList), 1);
    ASSERT_EQ(unit->get(kAudioUnitProperty_ParameterInfo, 0, kGainId, info), 0);
    EXPECT_EQ(info.flags & kAudioUnitParameterFlag_IsHighResolution, 0u);
    cf::CFRelease(info.cfNameString);
}

// ---- parameters

TEST_F(AuAdapter, ParameterListAndDescriptions)
{
    open();
    uint32_t ids[2] = {9, 9};
    // The size is overwritten with the bytes returned, 8 here, and so has to be set anew before
    // the next call.
    uint32_t size = sizeof ids;
    ASSERT_EQ(unit->getRaw(kAudioUnitProperty_ParameterList, 0, 0, ids, &size), 0);
    EXPECT_EQ(ids[0], 0u);
    EXPECT_EQ(ids[1], 1u);
    size = sizeof ids;
    ASSERT_EQ(unit->getRaw(kAudioUnitProperty_ParameterList, kAudioUnitScope_Input, 0, ids, &size), 0);
    // Another scope is a valid question with an empty answer, not an error.
    EXPECT_EQ(size, 0u);

    // The C name is cut after 51 bytes, inside a character if need be.
    model().gain.name = std::wstring(60, L'x') + L"\u00e9 tail";
    AudioUnitParameterInfo gain{};
    ASSERT_EQ(unit->get(kAudioUnitProperty_ParameterInfo, 0, kGainId, gain), 0);
    const std::string full = toUtf8(lastInstance.controller->getParameterDisplayName(model().gain));
    ASSERT_GT(full.size(), 51u);
    // The C name has room for 51 bytes and a final zero. The CF name beside it carries the full
    // text, so a host that wants the long name has to use that one.
    EXPECT_EQ(std::string(gain.name), full.substr(0, 51));
    EXPECT_EQ(gain.name[51], 0);
    EXPECT_EQ(utf8(gain.cfNameString), full);
    // Made for this request: the host releases it.
    EXPECT_EQ(gain.flags,
              0xC8200000u | kAudioUnitParameterFlag_CFNameRelease | kAudioUnitParameterFlag_IsHighResolution);
    EXPECT_EQ(gain.minValue, 0.0f);
    EXPECT_EQ(gain.maxValue, 1.0f);
    EXPECT_EQ(gain.unit, kAudioUnitParameterUnit_Generic);
    EXPECT_FLOAT_EQ(gain.defaultValue, model().gain.getDefaultNormalised());
    // The host holds the single reference, so its one release frees the name.
    EXPECT_EQ(cf::CFGetRetainCount(gain.cfNameString), 1);
    cf::CFRelease(gain.cfNameString);

    AudioUnitParameterInfo bypass{};
    ASSERT_EQ(unit->get(kAudioUnitProperty_ParameterInfo, 0, kBypassId, bypass), 0);
    EXPECT_STREQ(bypass.name, "Bypass");
    EXPECT_EQ(utf8(bypass.cfNameString), "Bypass");
    // The host sees Bypass, which is Enabled turned round, so its default has to be turned round
    // as well.
    EXPECT_FLOAT_EQ(bypass.defaultValue, 1.0f - model().defaultsModel.enabled.getDefaultNormalised());
    // "Bypass" takes 6 bytes. The rest of the field must be zero throughout and not just after the
    // last letter, so that no old memory reaches the host.
    for (size_t i = 6; i < sizeof bypass.name; ++i)
        ASSERT_EQ(bypass.name[i], 0);
    cf::CFRelease(bypass.cfNameString);
}

// The model holds Enabled, and the adapter answers with 1 minus its value. A new unit is enabled
// and so reads 0; writing 1 switches Enabled off.
TEST_F(AuAdapter, BypassIsTheInvertedEnabledSwitchWithItsOwnTexts)
{
    open();
    float value = -1.0f;
    ASSERT_EQ(unit->getParameter(kBypassId, value), 0);
    EXPECT_EQ(value, 0.0f);
    ASSERT_EQ(unit->setParameter(kBypassId, 1.0f), 0);
    EXPECT_EQ(model().defaultsModel.enabled.value, 0);
    ASSERT_EQ(unit->getParameter(kBypassId, value), 0);
    EXPECT_EQ(value, 1.0f);

    const float one = 1.0f;
    AudioUnitParameterStringFromValue toText{kBypassId, &one, nullptr};
    ASSERT_EQ(unit->get(kAudioUnitProperty_ParameterStringFromValue, 0, 0, toText), 0);
    // The texts are those of the Enabled switch: a bypass of 1 reads "Off", meaning that the
    // effect is off.
    EXPECT_EQ(utf8(toText.outString), "Off");
    cf::CFRelease(toText.outString);

    struct Row
    {
        const char* text;
        float value;
    };
    // "on" in any of these spellings means enabled and gives a bypass of 0. Other text, the empty
    // one included, gives 1. The start value -5 shows that an answer was written.
    for (const Row& row : {Row{"ON", 0.0f}, Row{"On", 0.0f}, Row{"on", 0.0f}, Row{"yes", 1.0f}, Row{"off", 1.0f},
                           Row{"", 1.0f}}) {
        AudioUnitParameterValueFromString fromText{kBypassId, cf::CFSTR(row.text), -5.0f};
        ASSERT_EQ(unit->get(kAudioUnitProperty_ParameterValueFromString, 0, 0, fromText), 0);
        EXPECT_EQ(fromText.outValue, row.value) << row.text;
    }
}

TEST_F(AuAdapter, ParameterTextsGoThroughTheMapperAndFormatter)
{
    open();
    // The value is passed by address, because a null pointer has a meaning of its own here: the
    // text of the present value, which is asked for further down.
    const float quarter = 0.25f;
    AudioUnitParameterStringFromValue toText{kGainId, &quarter, nullptr};
    ASSERT_EQ(unit->get(kAudioUnitProperty_ParameterStringFromValue, 0, 0, toText), 0);
    EXPECT_EQ(utf8(toText.outString), "Level 25 percent of a rather long scale");
    cf::CFRelease(toText.outString);

    model().gain.setNormalised(0.5f, ParameterSource::user);
    AudioUnitParameterStringFromValue present{kGainId, nullptr, nullptr};
    ASSERT_EQ(unit->get(kAudioUnitProperty_ParameterStringFromValue, 0, 0, present), 0);
    EXPECT_EQ(utf8(present.outString), "Level 50 percent of a rather long scale");
    cf::CFRelease(present.outString);

    AudioUnitParameterValueFromString fromText{kGainId, cf::CFSTR("anything"), -1.0f};
    ASSERT_EQ(unit->get(kAudioUnitProperty_ParameterValueFromString, 0, 0, fromText), 0);
    EXPECT_FLOAT_EQ(fromText.outValue, 0.5f);

    // Ids 0 and 1 exist, so 2 is the first unknown one.
    AudioUnitParameterValueFromString unknown{2, cf::CFSTR("1"), 0.0f};
    EXPECT_EQ(unit->get(kAudioUnitProperty_ParameterValueFromString, 0, 0, unknown), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(unit->get(kAudioUnitProperty_ParameterStringFromValue, 1, 0, toText), kAudioUnitErr_InvalidScope);
}

TEST_F(AuAdapter, GetAndSetCheckScopeAndId)
{
    open();
    float value = 0;
    EXPECT_EQ(unit->getParameter(kGainId, value, kAudioUnitScope_Input), kAudioUnitErr_InvalidScope);
    EXPECT_EQ(unit->getParameter(2, value), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(unit->setParameter(kGainId, 0.5f, kAudioUnitScope_Output), kAudioUnitErr_InvalidScope);
    EXPECT_EQ(unit->setParameter(2, 0.5f), kAudioUnitErr_InvalidParameter);
    const float before = model().gain.getNormalised();
    // NaN is accepted without an error and then ignored. If it were stored it would spread through
    // the gain into the audio.
    EXPECT_EQ(unit->setParameter(kGainId, std::nanf("")), 0);
    EXPECT_FLOAT_EQ(model().gain.getNormalised(), before);
}

TEST_F(AuAdapter, HostValuesReachTheProcessorAtTheNextBlock)
{
    open();
    ASSERT_EQ(unit->setParameter(kGainId, 0.5f), 0);
    EXPECT_FLOAT_EQ(model().gain.getNormalised(), 0.5f);
    // The levels have different signs and sizes, so swapped channels would show. After the ramp
    // the gain is 0.5, giving 0.8 * 0.5 = 0.4 and -0.4 * 0.5 = -0.2.
    feedInput(0.8f, -0.4f);
    HostBuffers out(2, kFrames);
    ASSERT_EQ(renderWithInput(out, 0.0), 0); // the gain ramps over this block
    // The time moves on by the 64 frames of the block before. With the same time stamp the ramping
    // block would be handed out again.
    ASSERT_EQ(renderWithInput(out, 64.0), 0);
    EXPECT_FLOAT_EQ(out.samples(0)[kFrames - 1], 0.4f);
    EXPECT_FLOAT_EQ(out.samples(1)[kFrames - 1], -0.2f);
}

TEST_F(AuAdapter, GetOffTheMainThreadReadsWhatTheProcessingSideWasGiven)
{
    open();
    ASSERT_EQ(unit->setParameter(kGainId, 0.75f), 0);
    ASSERT_EQ(unit->setParameter(kBypassId, 1.0f), 0);
    float gain = -1.0f, bypass = -1.0f;
    // The thread is joined before the values are compared, so the checks run on the main thread
    // and see what it wrote. Both values start at -1, which would remain if a call gave no answer.
    std::thread([&] {
        unit->getParameter(kGainId, gain);
        unit->getParameter(kBypassId, bypass);
    }).join();
    EXPECT_FLOAT_EQ(gain, 0.75f);
    EXPECT_FLOAT_EQ(bypass, 1.0f);
}

TEST_F(AuAdapter, ScheduledEventsApplyUntilTheFirstRefusedOne)
{
    open();
    auto immediate = [](AudioUnitParameterID id, float value, AudioUnitElement element = 0) {
        AudioUnitParameterEvent e{};
        e.scope = kAudioUnitScope_Global;
        e.element = element;
        e.parameter = id;
        e.eventType = kParameterEvent_Immediate;
        e.eventValues.immediate.value = value;
        return e;
    };
    // A ramp over 64 frames from 0.1 to 0.9. It is accepted without an error, yet the parameter
    // doesn't jump to the end value.
    AudioUnitParameterEvent ramp = immediate(kGainId, 0.9f);
    ramp.eventType = kParameterEvent_Ramped;
    ramp.eventValues.ramp = {0, 64, 0.1f, 0.9f};
    EXPECT_EQ(unit->schedule({ramp}), 0);
    EXPECT_NE(model().gain.getNormalised(), 0.9f);

    // Events are taken in order and the first refused one ends the call with its error. Here the
    // gain has already changed, while the bypass event with element 1 leaves Enabled as it was.
    EXPECT_EQ(unit->schedule({immediate(kGainId, 0.3f), immediate(kBypassId, 1.0f, 1)}), kAudioUnitErr_InvalidElement);
    EXPECT_FLOAT_EQ(model().gain.getNormalised(), 0.3f);
    EXPECT_EQ(model().defaultsModel.enabled.value, 1);
    // The other way round, the bypass comes first and is applied before the unknown id stops the
    // list. Nothing is rolled back, so a host must not take an error to mean that nothing changed.
    EXPECT_EQ(unit->schedule({immediate(kBypassId, 1.0f), immediate(2, 0.5f)}), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(model().defaultsModel.enabled.value, 0);
    AudioUnitParameterEvent wrongScope = immediate(kGainId, 0.5f);
    wrongScope.scope = kAudioUnitScope_Input;
    EXPECT_EQ(unit->schedule({wrongScope}), kAudioUnitErr_InvalidScope);
}

TEST_F(AuAdapter, EditorEditsReachTheHostAsGesturesAndValues)
{
    open();
    // The host needs the begin and end around the value to record the edit as one movement, so the
    // order of the three events matters as well as their number.
    model().gain.beginGesture();
    model().gain.setNormalised(0.5f, ParameterSource::user);
    model().gain.endGesture();
    ASSERT_EQ(auPlatform.events.size(), 3u);
    EXPECT_EQ(auPlatform.events[0].mEventType, kAudioUnitEvent_BeginParameterChangeGesture);
    EXPECT_EQ(auPlatform.events[1].mEventType, kAudioUnitEvent_ParameterValueChange);
    EXPECT_EQ(auPlatform.events[2].mEventType, kAudioUnitEvent_EndParameterChangeGesture);
    for (const AudioUnitEvent& e : auPlatform.events) {
        EXPECT_EQ(e.mArgument.mParameter.mAudioUnit, unit->unit());
        EXPECT_EQ(e.mArgument.mParameter.mParameterID, kGainId);
    }
    ASSERT_EQ(auPlatform.parameters.size(), 1u);
    EXPECT_EQ(auPlatform.parameters[0].mParameterID, kGainId);

    // The host's own changes and modulation display updates are not echoed.
    auPlatform.clear();
    // The source given with the change decides whether the host hears of it. Echoing the host's
    // own value would send it back to where it came from.
    model().gain.setNormalised(0.6f, ParameterSource::host);
    model().gain.setNormalised(0.7f, ParameterSource::modulation);
    EXPECT_TRUE(auPlatform.events.empty());

    // A parameter the host does not see reaches the processing side without a host event.
    auto& global = *model().getGlobalParameter(0);
    ASSERT_EQ(global.hostIndex, -1);
    global.beginGesture();
    // Switches to the far end from wherever the value is, so that it surely changes and a missing
    // event can't be put down to an unchanged value.
    global.setNormalised(global.getNormalised() > 0.5f ? 0.0f : 1.0f, ParameterSource::user);
    global.endGesture();
    EXPECT_TRUE(auPlatform.events.empty());
    EXPECT_TRUE(auPlatform.parameters.empty());

    // A new name makes the host read the description again.
    model().gain.name = L"Louder";
    // Assigning the name tells nobody, so the signal has to be emitted by hand.
    model().gain.onNameChanged.emit(model().gain);
    EXPECT_EQ(auPlatform.countPropertyEvents(kAudioUnitProperty_ParameterInfo), 1);
}

TEST_F(AuAdapter, AnEditorGestureReachesTheListenersWithItsFirstChange)
{
    open();
    for (const GestureCase& c : gestureCases()) {
        SCOPED_TRACE(c.what);
        // Sets the same start for each case. The host is given as the source so that this isn't
        // reported, and the events are cleared before the case acts.
        model().gain.setNormalised(0.2f, ParameterSource::host);
        auPlatform.clear();
        c.act(model().gain);
        // Turns the events into a short text, b for begin, p for a value and e for end, so that
        // one comparison covers both their order and their number.
        std::string heard;
        for (const AudioUnitEvent& e : auPlatform.events)
            heard += e.mEventType == kAudioUnitEvent_BeginParameterChangeGesture ? 'b'
                     : e.mEventType == kAudioUnitEvent_EndParameterChangeGesture ? 'e'
                                                                                  : 'p';
        EXPECT_EQ(heard, c.heard);
    }
}

TEST_F(AuAdapter, PropertyListenersAreBoundedAndRemovedByProcedureOrUserData)
{
    open();
    // Created at its full size, so the addresses given as user data stay valid; a vector growing
    // later would move the logs.
    std::vector<ListenerLog> logs(257);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(unit->addListener(kAudioUnitProperty_PresentPreset, &ListenerLog::record, &logs[i]), 0);
    // The unit takes 256 listeners and refuses the next one with an error instead of growing its
    // list.
    EXPECT_EQ(unit->addListener(kAudioUnitProperty_PresentPreset, &ListenerLog::record, &logs[256]),
              kAudio_MemFullError);
    // With user data given, one entry goes and its place can be taken at once. Log 3 therefore
    // stays empty below while log 256 hears the change. The removal without user data, used
    // further down, takes out the procedure's entries for that property together.
    ASSERT_EQ(unit->removeListener(kAudioUnitProperty_PresentPreset, &ListenerLog::record, &logs[3]), 0);
    ASSERT_EQ(unit->addListener(kAudioUnitProperty_PresentPreset, &ListenerLog::record, &logs[256]), 0);
    EXPECT_EQ(unit->removeListener(kAudioUnitProperty_Latency, &ListenerLog::record), 0); // never added
    ASSERT_EQ(unit->set(kAudioUnitProperty_PresentPreset, 0, 0, AUPreset{-1, cf::CFSTR("x")}), 0);
    EXPECT_EQ(logs[3].calls.size(), 0u);
    EXPECT_EQ(logs[4].calls.size(), 1u);
    EXPECT_EQ(logs[256].calls.size(), 1u);
    EXPECT_TRUE(auPlatform.events.empty());

    // Listeners of other properties only: the change reaches nobody, and no platform event.
    ASSERT_EQ(unit->removeListener(kAudioUnitProperty_PresentPreset, &ListenerLog::record), 0);
    ASSERT_EQ(unit->addListener(kAudioUnitProperty_Latency, &ListenerLog::record, &logs[0]), 0);
    // The count of log 4 stays at 1 from the change before, as its listener is gone. The remaining
    // listener is for another property, and its presence alone still keeps the platform event
    // back.
    ASSERT_EQ(unit->set(kAudioUnitProperty_PresentPreset, 0, 0, AUPreset{-1, cf::CFSTR("y")}), 0);
    EXPECT_EQ(logs[4].calls.size(), 1u);
    EXPECT_TRUE(auPlatform.events.empty());

    // Without any listener the platform's event carries the change.
    ASSERT_EQ(unit->removeListener(kAudioUnitProperty_Latency, &ListenerLog::record), 0);
    ASSERT_EQ(unit->set(kAudioUnitProperty_PresentPreset, 0, 0, AUPreset{-1, cf::CFSTR("z")}), 0);
    ASSERT_EQ(auPlatform.events.size(), 1u);
    EXPECT_EQ(auPlatform.events[0].mArgument.mProperty.mPropertyID, kAudioUnitProperty_PresentPreset);
    EXPECT_EQ(auPlatform.events[0].mArgument.mProperty.mAudioUnit, unit->unit());
}

// The list of listeners changes while it is being walked, which an index or iterator kept across
// the call would not survive.
TEST_F(AuAdapter, AListenerMayRemoveItselfWhileCalled)
{
    open();
    struct SelfRemoving
    {
        HostedUnit* unit;
        int calls = 0;
        static void call(void* self, AudioUnit, AudioUnitPropertyID id, AudioUnitScope, AudioUnitElement)
        {
            auto* s = static_cast<SelfRemoving*>(self);
            ++s->calls;
            s->unit->removeListener(id, &SelfRemoving::call);
        }
    } removing{unit.get()};
    ListenerLog after;
    ASSERT_EQ(unit->addListener(kAudioUnitProperty_PresentPreset, &SelfRemoving::call, &removing), 0);
    ASSERT_EQ(unit->addListener(kAudioUnitProperty_PresentPreset, &ListenerLog::record, &after), 0);
    ASSERT_EQ(unit->set(kAudioUnitProperty_PresentPreset, 0, 0, AUPreset{-1, cf::CFSTR("a")}), 0);
    ASSERT_EQ(unit->set(kAudioUnitProperty_PresentPreset, 0, 0, AUPreset{-1, cf::CFSTR("b")}), 0);
    EXPECT_EQ(removing.calls, 1);
    // The second listener may miss the round in which the list moved under it, so at least one
    // call is asked for and not exactly two.
    EXPECT_GE(after.calls.size(), 1u);
}

// ---- render

TEST_F(AuAdapter, RenderProcessesBothChannelsOfTheInputApart)
{
    open();
    ASSERT_EQ(unit->setParameter(kGainId, 0.5f), 0);
    // At gain 0.5 the levels 0.6 and -0.2 become 0.3 and -0.1. The input is pulled once for each
    // of the two blocks.
    feedInput(0.6f, -0.2f);
    HostBuffers out(2, kFrames);
    ASSERT_EQ(renderWithInput(out, 0.0), 0); // the gain ramps over this block
    ASSERT_EQ(renderWithInput(out, 64.0), 0);
    EXPECT_EQ(inputCalls, 2);
    for (uint32_t i = 0; i < kFrames; i += 16) {
        EXPECT_FLOAT_EQ(out.samples(0)[i], 0.3f);
        EXPECT_FLOAT_EQ(out.samples(1)[i], -0.1f);
    }
}

TEST_F(AuAdapter, InputWithoutCallbackOrConnectionIsSilent)
{
    open();
    HostBuffers out(2, kFrames);
    // The buffer starts with 9, so silence has to be written by the unit and can't be left over
    // from the allocation.
    std::fill(out.own(0).begin(), out.own(0).end(), 9.0f);
    ASSERT_EQ(renderWithInput(out, 0.0), 0);
    EXPECT_EQ(out.samples(0)[5], 0.0f);
    EXPECT_EQ(out.samples(1)[5], 0.0f);
}

TEST_F(AuAdapter, InputFromAConnectedUnitIsRenderedThroughThePlatform)
{
    open();
    ASSERT_EQ(unit->setParameter(kGainId, 0.5f), 0);
    // Made directly and not through open(), which would close the unit under test. It is now the
    // most recent instance, so dsp() and model() would mean this source.
    HostedUnit source(audioUnitFactory(kPlainId));
    ASSERT_EQ(source.open(), 0);
    ASSERT_EQ(source.initialize(), 0);
    const AURenderCallbackStruct sourceInput{&AuAdapter::inputCallback, this};
    ASSERT_EQ(source.set(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, sourceInput), 0);
    ASSERT_EQ(source.setParameter(kGainId, 1.0f), 0);
    // The source passes the levels on at gain 1 and the unit halves them: 0.4 becomes 0.2 and 0.8
    // becomes 0.4. Two calls of the input for two blocks show that the source is rendered once per
    // block.
    input = {0.4f, 0.8f};
    ASSERT_EQ(unit->set(kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0,
                        AudioUnitConnection{source.unit(), 0, 0}),
              0);
    HostBuffers out(2, kFrames);
    ASSERT_EQ(renderWithInput(out, 0.0), 0); // the gain ramps over this block
    ASSERT_EQ(renderWithInput(out, 64.0), 0);
    EXPECT_EQ(inputCalls, 2);
    EXPECT_FLOAT_EQ(out.samples(0)[3], 0.2f);
    EXPECT_FLOAT_EQ(out.samples(1)[3], 0.4f);
}

TEST_F(AuAdapter, ACallbackAnsweringWithItsOwnBuffersIsCopied)
{
    open();
    struct Own
    {
        std::vector<float> left = std::vector<float>(kFrames, 0.25f);
        std::vector<float> right = std::vector<float>(kFrames, 0.75f);
        static OSStatus call(void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*, uint32_t, uint32_t,
                             AudioBufferList* data)
        {
            auto* own = static_cast<Own*>(self);
            // The callback may point the list at its own memory instead of filling what it was
            // offered. The adapter has to read the pointers after the call; its own buffers hold
            // nothing useful then.
            data->mBuffers[0].mData = own->left.data();
            (&data->mBuffers[0])[1].mData = own->right.data();
            return 0;
        }
    } own;
    ASSERT_EQ(unit->set(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                        AURenderCallbackStruct{&Own::call, &own}),
              0);
    ASSERT_EQ(unit->setParameter(kGainId, 1.0f), 0);
    HostBuffers out(2, kFrames);
    ASSERT_EQ(renderWithInput(out, 0.0), 0);
    EXPECT_FLOAT_EQ(out.samples(0)[7], 0.25f);
    EXPECT_FLOAT_EQ(out.samples(1)[7], 0.75f);
}

TEST_F(AuAdapter, HostBufferListsOfOneTwoOrThreeBuffersAndWithoutStorage)
{
    open();
    ASSERT_EQ(unit->setParameter(kGainId, 1.0f), 0);
    feedInput(0.5f, 0.25f);
    HostBuffers one(1, kFrames);
    ASSERT_EQ(renderWithInput(one, 0.0), 0);
    // With one buffer the host gets the left channel as it is. A mix of both would be something
    // other than 0.5.
    EXPECT_FLOAT_EQ(one.samples(0)[1], 0.5f);

    HostBuffers three(3, kFrames);
    // The third buffer is marked with 7 to show that the unit leaves buffers beyond its two
    // channels untouched.
    std::fill(three.own(2).begin(), three.own(2).end(), 7.0f);
    ASSERT_EQ(renderWithInput(three, 64.0), 0);
    EXPECT_FLOAT_EQ(three.samples(1)[1], 0.25f);
    EXPECT_EQ(three.samples(2)[1], 7.0f);

    HostBuffers none(2, kFrames);
    // Two ways of having no usable storage: no pointer at all, and 4 bytes where 32 frames need 32
    // * 4 = 128. In both cases the unit puts in memory of its own and corrects size and channel
    // count, so the host must read the pointers after the call.
    none.buffer(0).mData = nullptr;
    none.buffer(1).mDataByteSize = 4; // too small to take the block
    ASSERT_EQ(renderWithInput(none, 128.0, 32), 0);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_NE(none.buffer(i).mData, nullptr);
        EXPECT_NE(none.buffer(i).mData, none.own(i).data());
        EXPECT_EQ(none.buffer(i).mDataByteSize, 32u * 4);
        EXPECT_EQ(none.buffer(i).mNumberChannels, 1u);
    }
    EXPECT_FLOAT_EQ(none.samples(0)[31], 0.5f);
    EXPECT_FLOAT_EQ(none.samples(1)[31], 0.25f);
}

TEST_F(AuAdapter, FurtherBusesOfTheSameBlockAreServedWithoutProcessingAgain)
{
    open(kBusesId);
    feedInput(0.5f, 0.5f);
    HostBuffers main(2, kFrames), aux(2, kFrames);
    std::fill(aux.own(0).begin(), aux.own(0).end(), 3.0f);
    ASSERT_EQ(renderWithInput(main, 640.0, kFrames, 0), 0);
    // Taken after the main bus was rendered. The call for bus 1 has the same time stamp and is
    // served from that block, so neither the number of runs nor the number of input calls may
    // grow.
    const size_t runs = dsp().runs.size();
    ASSERT_EQ(renderWithInput(aux, 640.0, kFrames, 1), 0);
    EXPECT_EQ(dsp().runs.size(), runs);
    EXPECT_EQ(inputCalls, 1);
    EXPECT_EQ(aux.samples(0)[0], 0.0f); // the block's (cleared) auxiliary output
    // This time stamp is new, 640 + 64, so a valid bus would start a block. Bus 3 is refused
    // before that happens, and the input is not pulled.
    EXPECT_EQ(renderWithInput(aux, 704.0, kFrames, 3), kAudioUnitErr_InvalidElement);
    EXPECT_EQ(inputCalls, 1);
}

TEST_F(AuAdapter, SidechainBusFeedsTheProcessorsSidechain)
{
    open(kSidechainMidiId);
    feedInput(0.5f, 0.5f);
    struct Side
    {
        static OSStatus call(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, uint32_t bus, uint32_t frames,
                             AudioBufferList* data)
        {
            // The level depends on the bus number the adapter passes, so 0.125 reaches the
            // side-chain only if it asks for bus 1.
            for (uint32_t c = 0; c < 2; ++c)
                std::fill_n(static_cast<float*>((&data->mBuffers[0])[c].mData), frames, bus == 1 ? 0.125f : 0.0f);
            return 0;
        }
    };
    ASSERT_EQ(unit->set(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 1,
                        AURenderCallbackStruct{&Side::call, nullptr}),
              0);
    HostBuffers out(2, kFrames);
    ASSERT_EQ(renderWithInput(out, 0.0), 0);
    ASSERT_FALSE(dsp().runs.empty());
    EXPECT_FALSE(dsp().runs.back().sidechainSilent);
    EXPECT_FLOAT_EQ(dsp().runs.back().sidechainFirst, 0.125f);
}

TEST_F(AuAdapter, RenderObserversSeeACopyOfTheFlagsBeforeAndAfter)
{
    open();
    struct Observer
    {
        std::vector<AudioUnitRenderActionFlags> seen;
        static OSStatus call(void* self, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, uint32_t, uint32_t,
                             AudioBufferList*)
        {
            static_cast<Observer*>(self)->seen.push_back(*flags);
            *flags |= 0x100;
            return 0;
        }
    } a, b;
    // The space is taken beforehand, so noting the flags doesn't allocate inside a render.
    a.seen.reserve(16);
    b.seen.reserve(16);
    ASSERT_EQ(unit->addRenderNotify(&Observer::call, &a), 0);
    ASSERT_EQ(unit->addRenderNotify(&Observer::call, &b), 0);
    ASSERT_EQ(unit->addRenderNotify(&Observer::call, &b), 0); // duplicates are kept
    AudioUnitRenderActionFlags hostFlags = 0x40;
    HostBuffers out(2, 0);
    // Zero frames are a valid render with nothing to fill, and the observers are still called
    // before and after it.
    ASSERT_EQ(unit->render(&hostFlags, 0.0, 0, 0, out.list()), 0); // zero frames
    EXPECT_EQ(hostFlags, 0x40u);
    ASSERT_EQ(a.seen.size(), 2u);
    // One word for all observers of the call: what one sets the next sees.
    EXPECT_EQ(a.seen[0], 0x40u | kAudioUnitRenderAction_PreRender);
    // The word starts as the host's 0x40. The first observer adds 0x100, so the second sees 0x140,
    // and this bit survives into the call after the render, where the mark for before is replaced
    // by the one for after. The host's own flags stay 0x40, since the observers work on a copy.
    EXPECT_EQ(b.seen[0], 0x140u | kAudioUnitRenderAction_PreRender);
    EXPECT_EQ(a.seen[1], 0x140u | kAudioUnitRenderAction_PostRender);
    EXPECT_EQ(b.seen.size(), 4u);
    ASSERT_EQ(unit->removeRenderNotify(&Observer::call, &b), 0);
    ASSERT_EQ(unit->removeRenderNotify(&Observer::call, &b), 0);
    // Without flags from the host the word starts at 0, and the 0x100 from the earlier render is
    // gone. It comes back in the second call because the observer sets it again.
    ASSERT_EQ(unit->render(nullptr, 64.0, 0, 0, out.list()), 0);
    EXPECT_EQ(a.seen.size(), 4u);
    EXPECT_EQ(a.seen[2], kAudioUnitRenderAction_PreRender);
    EXPECT_EQ(a.seen[3], 0x100u | kAudioUnitRenderAction_PostRender);
    EXPECT_EQ(b.seen.size(), 4u);

    // The first observer is still there, so 255 more fill the 256 places and the next one is
    // refused.
    for (int i = 0; i < 255; ++i)
        ASSERT_EQ(unit->addRenderNotify(&Observer::call, &b), 0);
    EXPECT_EQ(unit->addRenderNotify(&Observer::call, &b), kAudio_MemFullError);
}

TEST_F(AuAdapter, MidiChannelMessagesAreQueuedForTheNextBlock)
{
    open(kSidechainMidiId);
    // The messages are taken with success, even those that are dropped, and reach the processor
    // with the next render and not before. 0x91 is a note-on on the second channel.
    ASSERT_EQ(unit->midi(0x91, 60, 100, 3), 0);
    ASSERT_EQ(unit->midi(0x90, 62, 0, 5), 0);  // velocity 0: a note-on the processor takes as note-off
    ASSERT_EQ(unit->midi(0xF0, 1, 2, 0), 0);   // system message: dropped
    ASSERT_EQ(unit->midi(0x40, 60, 100, 0), 0); // a data byte: dropped
    EXPECT_TRUE(dsp().notes.empty());
    HostBuffers out(2, kFrames);
    ASSERT_EQ(renderWithInput(out, 0.0), 0);
    ASSERT_EQ(dsp().notes.size(), 2u);
    EXPECT_TRUE(dsp().notes[0].on);
    EXPECT_EQ(dsp().notes[0].note, 60);
    EXPECT_FALSE(dsp().notes[1].on);
    EXPECT_EQ(dsp().notes[1].note, 62);
}

TEST_F(AuAdapter, ALatencyChangeDuringABlockRunsTheListenersBeforeRenderReturns)
{
    open();
    struct Watch
    {
        HostedUnit* unit;
        double latency = -1.0;
        static void call(void* self, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement)
        {
            auto* w = static_cast<Watch*>(self);
            // The listener calls back into the unit from within a render, so it must not be run
            // while the unit holds something that a property call needs.
            w->unit->get(kAudioUnitProperty_Latency, 0, 0, w->latency);
        }
    } watch{unit.get()};
    ASSERT_EQ(unit->addListener(kAudioUnitProperty_Latency, &Watch::call, &watch), 0);
    // Reported from inside the processing of the next block: 441 samples / 44100 = 0.01 seconds.
    // The listener has to see the new number and not the one from before the block.
    dsp().latencyInProcess = 441;
    HostBuffers out(2, kFrames);
    ASSERT_EQ(renderWithInput(out, 0.0), 0);
    EXPECT_DOUBLE_EQ(watch.latency, 0.01);
    // Set back to a value that is no latency, so a second call of the listener would overwrite it
    // and show.
    watch.latency = -1.0;
    ASSERT_EQ(renderWithInput(out, 64.0), 0);
    EXPECT_EQ(watch.latency, -1.0); // unchanged: nobody is told
}

TEST_F(AuAdapter, AProcessorFailureGivesSilenceAndTheUnitGoesOn)
{
    open();
    feedInput(0.5f, 0.5f);
    // The exception must not leave the render call, where the host couldn't handle it. The host
    // gets success and a cleared buffer, and the 9 written beforehand would show if the buffer
    // were left alone.
    dsp().throwInProcess = true;
    HostBuffers out(2, kFrames);
    std::fill(out.own(0).begin(), out.own(0).end(), 9.0f);
    EXPECT_EQ(renderWithInput(out, 0.0), 0);
    EXPECT_EQ(out.samples(0)[0], 0.0f);
    dsp().throwInProcess = false;
    ASSERT_EQ(unit->setParameter(kGainId, 1.0f), 0);
    EXPECT_EQ(renderWithInput(out, 64.0), 0);
    EXPECT_FLOAT_EQ(out.samples(0)[10], 0.5f);
}

TEST_F(AuAdapter, RenderAllocatesNothing)
{
    open(kSidechainMidiId);
    feedInput(0.5f, 0.25f);
    ListenerLog log;
    ASSERT_EQ(unit->addListener(kAudioUnitProperty_Latency, &ListenerLog::record, &log), 0);
    struct Observer
    {
        int calls = 0;
        static OSStatus call(void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*, uint32_t, uint32_t,
                             AudioBufferList*)
        {
            ++static_cast<Observer*>(self)->calls;
            return 0;
        }
    } observer;
    ASSERT_EQ(unit->addRenderNotify(&Observer::call, &observer), 0);
    HostBuffers out(2, 512), unbacked(2, 512);
    // One full render runs before the counter starts, so whatever is set up on first use isn't
    // counted.
    ASSERT_EQ(renderWithInput(out, 0.0, 512), 0);
    float value = 0.0f;
    AllocationCounter counter;
    for (int i = 1; i < 9; ++i) {
        unit->midi(0x90, 60 + i, 100, static_cast<uint32_t>(i));
        unit->setParameter(kGainId, 0.1f * static_cast<float>(i));
        // The latency changes from block to block between 64 and 0, which makes the listener run
        // inside the counted renders as well.
        dsp().latencyInProcess = i % 2 ? 64 : 0;
        // The unit fills in a pointer when it finds none, so it has to be cleared again for each
        // round to go through that path. Odd rounds use the host's own storage, even ones this
        // list.
        unbacked.buffer(0).mData = nullptr;
        ASSERT_EQ(renderWithInput(i % 2 ? out : unbacked, 512.0 * i, 512), 0);
        unit->getParameter(kGainId, value);
    }
    EXPECT_EQ(counter.allocations(), 0u);
    // One render before the counter and 8 in the loop make 9, with a call before and after each,
    // which gives 18.
    EXPECT_EQ(observer.calls, 18);
    EXPECT_GT(log.calls.size(), 0u);
}

} // namespace
} // namespace corvid::test::auadapter
