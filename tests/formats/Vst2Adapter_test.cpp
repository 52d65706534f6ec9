/*
 * Drives a VST2 plug-in the way a host does, through its entry function, its effect record and its
 * dispatcher, and checks the answers against what the plug-in's own objects and the recorded host
 * callbacks show. A test opens a product with the fixture, which keeps one effect at a time, and
 * then acts on it through helpers that dereference that effect, so open() has to succeed first.
 * The inside of the plug-in is reached through lastInstance, which follows the most recent open,
 * while the host member holds what the plug-in is told and what it calls back with. Many tests
 * clear the recorded calls just before the step they measure, so that setup traffic is not
 * counted.
 */
#include "formats/GestureCases.h"
#include "formats/Vst2TestProduct.h"

#include "engine/control/StateBlob.h"
#include "engine/core/model/StateStream.h"
#include "engine/formats/vst2/Vst2Entry.h"
#include "engine/platform/MainLoop.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace corvid::test {
namespace {

using namespace vst2;

constexpr int kGainIndex = 0;   // host index of "Gain"
constexpr int kBypassIndex = 1; // host index of the on/off switch, shown as bypass

// Runs the work that is already due on the main loop until runOnce reports nothing more. The zero
// timeout keeps it from waiting. When the current loop is not a PollMainLoop the cast gives null
// and nothing is run.
void pumpMainLoop()
{
    if (auto loop = std::dynamic_pointer_cast<PollMainLoop>(MainLoop::current()))
        while (loop->runOnce(std::chrono::milliseconds(0))) {
        }
}

// Pairs one recording host with at most one open effect. The host is a plain member, so each test
// starts with a new one, with no calls left over from the test before.
class Vst2Adapter : public ::testing::Test
{
protected:
    // The callback handed to the plug-in is a plain function that cannot carry the fixture with
    // it, so the host is published through this global before a test can open anything.
    void SetUp() override { currentHost = &host; }
    void TearDown() override
    {
        // Closing comes first, because the plug-in may still call its host while it shuts down and
        // currentHost must point at a live object until then.
        close();
        currentHost = nullptr;
    }

    // Closes the effect before it, so a test can call this in a loop over products or host
    // settings. The result is null when the entry refuses; effect is then null too, and the
    // helpers below must not be used.
    AEffect* open(int32_t id = kPlainId)
    {
        close();
        effect = vst2PluginMain(id, &testHostCallback);
        return effect;
    }
    void close()
    {
        // An effect that was never opened, or that the entry refused, is skipped. This lets
        // TearDown run after a test that ended with no instance.
        if (effect)
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        // A VST2 effect is gone once effClose returns, so the pointer is dropped to keep a second
        // close() from using it.
        effect = nullptr;
    }
    // The defaults send zeros and a null pointer, which the tests also use on purpose to see how a
    // request without a buffer is answered. The effect is not checked for null here.
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    std::string text(int32_t opcode, int32_t index = 0)
    {
        std::array<char, 128> buffer;
        // The filler makes an untouched buffer begin with '#'. An empty result therefore proves
        // that the adapter wrote a terminator into the first byte.
        buffer.fill('#');
        dispatch(opcode, index, 0, buffer.data());
        return std::string(buffer.data());
    }
    // Index 1 asks for the single program and index 0 for the whole bank. The bytes belong to the
    // plug-in, so they are copied out at once and a later save cannot change a string a test has
    // kept. A refused or empty save gives an empty string.
    std::string chunk(bool preset)
    {
        void* data = nullptr;
        const auto size = dispatch(effGetChunk, preset ? 1 : 0, 0, &data);
        return size > 0 && data ? std::string(static_cast<const char*>(data), static_cast<size_t>(size)) : "";
    }
    // Uses the same index convention as chunk() and passes the byte count as the value. The answer
    // is 1 when the chunk was loaded and 0 when it was refused.
    intptr_t setChunk(const std::string& bytes, bool preset)
    {
        return dispatch(effSetChunk, preset ? 1 : 0, static_cast<intptr_t>(bytes.size()),
                        const_cast<char*>(bytes.data()));
    }
    // Input and output share the same buffers, so a block is processed in place and the result
    // overwrites the input. Only two channels are supplied, so a product with four inputs needs
    // its own pointer arrays, as in the queued notes test.
    void process(int frames, std::vector<float>& left, std::vector<float>& right)
    {
        float* in[] = {left.data(), right.data()};
        float* out[] = {left.data(), right.data()};
        effect->processReplacing(effect, in, out, frames);
    }
    // Looks the model up on each call, because another open() makes lastInstance point at a
    // different plug-in. A reference kept across an open() would name the old one.
    FormatTestModel& model() { return *lastInstance.model; }

    TestHost host;
    AEffect* effect = nullptr;
};

TEST_F(Vst2Adapter, EntryGivesNoInstanceWhenTheHostAnswersZeroOrTheProductIsMissing)
{
    host.version = 0;
    EXPECT_EQ(open(), nullptr);
    // The version is put right before the product ids are tried, so the null results that follow
    // come from the ids and not from the host's answer.
    host.version = 2400;
    EXPECT_EQ(open(kUnknownId), nullptr);
    EXPECT_EQ(open(kFailingId), nullptr); // the product's exception stays inside
    EXPECT_EQ(vst2PluginMain(kPlainId, nullptr), nullptr);
}

TEST_F(Vst2Adapter, EffectRecordDescribesTheProduct)
{
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(effect->magic, kEffectMagic);
    EXPECT_EQ(effect->uniqueID, kPlainId);
    EXPECT_EQ(effect->version, 0x40010009);
    EXPECT_EQ(effect->numParams, 2);
    EXPECT_EQ(effect->numPrograms, 1);
    EXPECT_EQ(effect->numInputs, 2);
    EXPECT_EQ(effect->numOutputs, 2);
    // The synth flag is in the mask but not in the expected value, so this also checks that it is
    // clear. Other flags are left out of the comparison.
    EXPECT_EQ(effect->flags & (effFlagsCanReplacing | effFlagsProgramChunks | effFlagsIsSynth),
              effFlagsCanReplacing | effFlagsProgramChunks);
    EXPECT_EQ(effect->initialDelay, 0);
    EXPECT_EQ(dispatch(effGetPlugCategory), kPlugCategEffect);
    EXPECT_EQ(dispatch(effGetVstVersion), 2400);
    EXPECT_EQ(lastInstance.context.hostKind, 0);
    EXPECT_EQ(lastInstance.context.processorCount, 1);
    // No sample rate has been sent yet, so the processor must already be prepared at this rate
    // when the entry returns.
    EXPECT_FLOAT_EQ(lastInstance.dsp->sampleRate, 44100.0f);
}

TEST_F(Vst2Adapter, PinsOfASidechainProduct)
{
    ASSERT_NE(open(kSidechainMidiId), nullptr);
    EXPECT_EQ(effect->numInputs, 4);
    struct Row
    {
        int index;
        const char* label;
        const char* shortLabel;
        int flags;
    };
    // Flags 7 and 5 differ only in the bit worth 2, which is set on the first pin of each stereo
    // pair and clear on the second.
    const Row rows[] = {{0, "In L", "In L", 7}, {1, "In R", "In R", 5}, {2, "Aux 1 L", "Aux 1L", 7},
                        {3, "Aux 1 R", "Aux 1R", 5}};
    for (const Row& row : rows) {
        VstPinProperties pin;
        // Filled with a pattern so that a field the adapter forgets to write fails the comparison
        // instead of matching by luck.
        std::memset(&pin, 0x7f, sizeof pin);
        ASSERT_EQ(dispatch(effGetInputProperties, row.index, 0, &pin), 1) << row.index;
        EXPECT_STREQ(pin.label, row.label);
        EXPECT_STREQ(pin.shortLabel, row.shortLabel);
        EXPECT_EQ(pin.flags, row.flags);
        EXPECT_EQ(pin.arrangementType, kSpeakerArrStereo);
    }
    VstPinProperties untouched;
    std::memset(&untouched, 0x7f, sizeof untouched);
    // With four inputs, 4 is the first index past the end. Refused requests must also leave the
    // record alone, which the pattern in its label shows below.
    for (const int index : {4, -1, 1000})
        EXPECT_EQ(dispatch(effGetInputProperties, index, 0, &untouched), 0);
    EXPECT_EQ(dispatch(effGetOutputProperties, 2, 0, &untouched), 0);
    EXPECT_EQ(untouched.label[0], 0x7f);
    VstPinProperties out;
    ASSERT_EQ(dispatch(effGetOutputProperties, 1, 0, &out), 1);
    EXPECT_STREQ(out.label, "Out R");
}

TEST_F(Vst2Adapter, CanDoAnswers)
{
    struct Row
    {
        int32_t id;
        const char* request;
        intptr_t answer;
    };
    const Row rows[] = {{kPlainId, "supportsViewResize", 1},       {kPlainId, "receiveVstMidiEvent", 0},
                        {kSidechainMidiId, "receiveVstMidiEvent", 1}, {kPlainId, "sendVstMidiEvent", 0},
                        {kPlainId, "", 0}};
    // The answer can depend on the product, so each row opens its own: the same MIDI question gets
    // 0 from the plain product and 1 from the one that takes MIDI.
    for (const Row& row : rows) {
        ASSERT_NE(open(row.id), nullptr);
        EXPECT_EQ(dispatch(effCanDo, 0, 0, const_cast<char*>(row.request)), row.answer) << row.request;
    }
    EXPECT_EQ(dispatch(effCanDo), 0);
}

TEST_F(Vst2Adapter, ResumeAsksForMidiOnlyForProductsThatTakeIt)
{
    ASSERT_NE(open(), nullptr);
    dispatch(effMainsChanged, 0, 1);
    // The count runs on across both opens because the calls are not cleared. It has to be 0 here
    // for the 1 below to belong to the second product alone.
    EXPECT_EQ(host.count(audioMasterWantMidi), 0);
    ASSERT_NE(open(kSidechainMidiId), nullptr);
    dispatch(effMainsChanged, 0, 1);
    EXPECT_EQ(host.count(audioMasterWantMidi), 1);
}

TEST_F(Vst2Adapter, NamesAreFoldedAndBounded)
{
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(text(effGetEffectName), "Test Gain "); // what 7-bit text cannot hold is dropped
    EXPECT_EQ(text(effGetProductString), "Test Gain ");
    EXPECT_EQ(text(effGetVendorString), "Corvid Digital");
    EXPECT_EQ(dispatch(effGetEffectName), 0);
    EXPECT_EQ(dispatch(effGetVendorString), 0);

    // The full name has 44 characters and 31 survive, which leaves room for the terminator in 32
    // bytes. The test's own buffer holds 128, so the cut is the adapter's doing.
    const std::string name = text(effGetParamName, kGainIndex);
    EXPECT_EQ(name.size(), 31u);
    EXPECT_EQ(name, std::string("Gain with a name longer than the host buffer").substr(0, 31));
    EXPECT_EQ(text(effGetParamName, kBypassIndex), "Bypass");
    EXPECT_EQ(text(effGetParamDisplay, kGainIndex).size(), 31u);
    EXPECT_EQ(text(effGetParamLabel, kGainIndex), "");
}

TEST_F(Vst2Adapter, BypassIsTheInvertedOnOffSwitch)
{
    ASSERT_NE(open(), nullptr);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, kBypassIndex), 0.0f);
    EXPECT_EQ(text(effGetParamDisplay, kBypassIndex), "Off");

    // The host's value is one minus the model's: 1.0 from the host stores 0.0 in the enabled
    // switch, and reading it back turns that into 1.0 again. The text follows the host's side, so
    // it reads On while the switch is off.
    effect->setParameter(effect, kBypassIndex, 1.0f);
    EXPECT_FLOAT_EQ(model().defaultsModel.enabled.getNormalised(), 0.0f);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, kBypassIndex), 1.0f);
    EXPECT_EQ(text(effGetParamDisplay, kBypassIndex), "On");

    effect->setParameter(effect, kGainIndex, 0.25f);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, kGainIndex), 0.25f);
    EXPECT_EQ(text(effGetParamDisplay, kGainIndex), "Level 25 percent of a rather lo");
}

TEST_F(Vst2Adapter, OutOfRangeIndexesAreRefused)
{
    ASSERT_NE(open(), nullptr);
    const float before = model().gain.getNormalised();
    // There are two parameters, so 2 is the first index past the end. The extreme values would
    // expose index arithmetic that overflows before the range check.
    for (const int32_t index : {-1, 2, 1000, INT32_MIN, INT32_MAX}) {
        effect->setParameter(effect, index, 0.9f);
        EXPECT_FLOAT_EQ(effect->getParameter(effect, index), 0.0f);
        EXPECT_EQ(text(effGetParamDisplay, index), "");
        EXPECT_EQ(text(effGetParamName, index), "");
        EXPECT_EQ(dispatch(effSetProgram, 0, index), 0);
    }
    // A bad index that was wrapped or clamped would have put 0.9 into a real parameter. The gain
    // is compared with its earlier value to rule that out.
    EXPECT_FLOAT_EQ(model().gain.getNormalised(), before);
    EXPECT_EQ(dispatch(effGetProgram), 0);
    dispatch(effGetParamDisplay, 0, 0, nullptr); // a null text is left alone
}

TEST_F(Vst2Adapter, EditorEditsReachTheHostAndHostChangesAreNotEchoed)
{
    ASSERT_NE(open(), nullptr);
    host.calls.clear();
    model().gain.beginGesture();
    model().gain.setNormalised(0.5f, ParameterSource::user);
    model().gain.endGesture();
    ASSERT_EQ(host.count(audioMasterAutomate), 1);
    for (const HostCall& c : host.calls) {
        if (c.opcode == audioMasterAutomate) {
            EXPECT_EQ(c.index, kGainIndex);
            EXPECT_FLOAT_EQ(c.opt, 0.5f);
        }
    }
    EXPECT_EQ(host.count(audioMasterBeginEdit), 1);
    EXPECT_EQ(host.count(audioMasterEndEdit), 1);

    // This edit has no gesture around it. The calls were not cleared, so the count rises from 1 to
    // 2, and the automation call must also be the last one recorded for the next check to hold.
    model().defaultsModel.enabled.setNormalised(0.0f, ParameterSource::user);
    ASSERT_EQ(host.count(audioMasterAutomate), 2);
    EXPECT_FLOAT_EQ(host.calls.back().opt, 1.0f); // inverted for the host

    host.calls.clear();
    // A change that comes from the host must reach the model without being sent back. An echo
    // would make the host record its own automation as a new edit.
    effect->setParameter(effect, kGainIndex, 0.75f);
    EXPECT_FLOAT_EQ(model().gain.getNormalised(), 0.75f);
    EXPECT_EQ(host.count(audioMasterAutomate), 0);
}

TEST_F(Vst2Adapter, AnEditorGestureReachesTheHostWithItsFirstChange)
{
    ASSERT_NE(open(), nullptr);
    for (const GestureCase& c : gestureCases()) {
        SCOPED_TRACE(c.what);
        // Puts the gain back to the same start for each case, since a case that sets the value
        // already present might cause no change. The calls are cleared only afterwards, so this
        // reset is not heard.
        effect->setParameter(effect, kGainIndex, 0.2f);
        host.calls.clear();
        c.act(model().gain);
        // The gesture is written as a string in call order, with b for begin, p for a parameter
        // value and e for end. Other callbacks are skipped, so a single comparison checks both
        // order and number.
        std::string heard;
        for (const HostCall& call : host.calls)
            if (call.opcode == audioMasterBeginEdit || call.opcode == audioMasterAutomate
                || call.opcode == audioMasterEndEdit)
                heard += call.opcode == audioMasterBeginEdit ? 'b' : call.opcode == audioMasterEndEdit ? 'e' : 'p';
        EXPECT_EQ(heard, c.heard);
    }
}

TEST_F(Vst2Adapter, ProgramNameIsCutToTheHostBuffer)
{
    ASSERT_NE(open(), nullptr);
    char shortName[] = "Warm";
    dispatch(effSetProgramName, 0, 0, shortName);
    EXPECT_EQ(text(effGetProgramName), "Warm");
    EXPECT_GE(host.count(audioMasterUpdateDisplay), 1);

    char longName[] = "A program name far longer than twenty-four bytes";
    dispatch(effSetProgramName, 0, 0, longName);
    const std::string name = text(effGetProgramName);
    // The limit here is 24 bytes with the terminator, which leaves 23 characters, fewer than the
    // 31 allowed for parameter texts.
    EXPECT_EQ(name.size(), 23u);
    EXPECT_EQ(name, std::string(longName).substr(0, 23));
}

TEST_F(Vst2Adapter, ChunksRoundTripWithIdenticalBytes)
{
    ASSERT_NE(open(), nullptr);
    effect->setParameter(effect, kGainIndex, 0.3f);
    const std::string state = chunk(false);
    const std::string preset = chunk(true);
    ASSERT_GE(state.size(), 12u);
    ASSERT_GE(preset.size(), 12u);
    int32_t stateMode = 0;
    int32_t presetMode = 0;
    // The mode is the third 32-bit word, at byte 8, which is why at least 12 bytes are asserted
    // first. It is copied out because string data need not be aligned for an int32_t. A state
    // carries 1 and a preset 2.
    std::memcpy(&stateMode, state.data() + 8, 4);
    std::memcpy(&presetMode, preset.data() + 8, 4);
    EXPECT_EQ(stateMode, 1);
    EXPECT_EQ(presetMode, 2);

    // The gain is moved away before each load, so that 0.3 afterwards can only have come out of
    // the chunk.
    effect->setParameter(effect, kGainIndex, 0.9f);
    EXPECT_EQ(setChunk(state, false), 1);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, kGainIndex), 0.3f);
    EXPECT_EQ(chunk(false), state);

    effect->setParameter(effect, kGainIndex, 0.9f);
    EXPECT_EQ(setChunk(preset, true), 1);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, kGainIndex), 0.3f);
    // A preset handed over as a bank and a state handed over as a program both go to the
    // state reader, which takes the state and refuses the preset.
    effect->setParameter(effect, kGainIndex, 0.9f);
    EXPECT_EQ(setChunk(preset, false), 0);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, kGainIndex), 0.9f);
    EXPECT_EQ(setChunk(state, true), 1);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, kGainIndex), 0.3f);
}

// Every chunk is saved into the room the chunk before it left. Whatever came before it, a
// longer or a shorter bank or program, a bank is the controller's own save of that moment and
// a program loads back to its own bytes.
TEST_F(Vst2Adapter, ChunksOfDifferentSizesInTurnKeepTheirOwnBytes)
{
    const std::wstring longName = L"A much longer name";
    const std::wstring shortName = L"B";
    struct Step
    {
        // Only a reference is held, so the two name strings above must outlive the rows.
        const std::wstring& name;
        bool program;
    };
    const struct
    {
        const char* name;
        std::vector<Step> steps;
    } rows[] = {
        {"long bank, short bank", {{longName, false}, {shortName, false}}},
        {"short bank, long bank", {{shortName, false}, {longName, false}}},
        {"long program, short bank", {{longName, true}, {shortName, false}}},
        {"long bank, short program, short bank", {{longName, false}, {shortName, true}, {shortName, false}}},
        {"long program, short program, long bank", {{longName, true}, {shortName, true}, {longName, false}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts with a new instance, so the first chunk of a row is not affected by the
        // sizes used in the row before.
        ASSERT_NE(open(), nullptr);
        Controller& controller = *lastInstance.controller;
        for (const Step& step : row.steps) {
            // The preset name is part of what is saved, so a longer or shorter name changes the
            // length of the next chunk.
            controller.setCurrentPresetFile(PresetFile{{}, step.name});
            if (step.program) {
                // A program is checked by loading it and saving again. Bytes left at the end by a
                // longer chunk before it would have to survive that round trip to go unnoticed.
                const std::string program = chunk(true);
                EXPECT_EQ(setChunk(program, true), 1);
                EXPECT_EQ(chunk(true), program);
            } else {
                std::ostringstream own;
                controller.saveState(own);
                EXPECT_EQ(chunk(false), own.str());
            }
        }
    }
}

TEST_F(Vst2Adapter, ShortNegativeAndMissingChunksAreRefused)
{
    ASSERT_NE(open(), nullptr);
    effect->setParameter(effect, kGainIndex, 0.3f);
    const std::string state = chunk(false);
    effect->setParameter(effect, kGainIndex, 0.6f);
    // The header is three words of four bytes, so each length from 0 to 11 cuts it short. For 0 a
    // byte is still allocated, which gives a real pointer and leaves the length as the only reason
    // to refuse.
    for (size_t n = 0; n < 12; ++n) {
        // Exactly n bytes on the heap, so reading past them would show under the sanitizer.
        std::unique_ptr<char[]> cut(new char[n == 0 ? 1 : n]);
        std::memcpy(cut.get(), state.data(), n);
        EXPECT_EQ(dispatch(effSetChunk, 0, static_cast<intptr_t>(n), cut.get()), 0) << n;
    }
    // Length and pointer are spoiled one at a time: first a negative size with good bytes, then
    // the right size with no bytes.
    EXPECT_EQ(dispatch(effSetChunk, 0, -1, const_cast<char*>(state.data())), 0);
    EXPECT_EQ(dispatch(effSetChunk, 0, static_cast<intptr_t>(state.size()), nullptr), 0);
    EXPECT_EQ(dispatch(effGetChunk, 0, 0, nullptr), 0);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, kGainIndex), 0.6f);

    // A blob with a good header and a cut body is read by the controller, which refuses it.
    EXPECT_EQ(setChunk(state.substr(0, state.size() - 3), false), 0);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, kGainIndex), 0.6f);
}

// Gives the four bytes of a value in the machine's own order, matching how the round trip test
// reads the mode word. It is used to build old headers by hand.
std::string int32Bytes(int32_t value)
{
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

// Which reader gets a chunk follows the blob's header: formats 2 to 999 carry their mode
// in the third word; older blobs, and those whose first word is a state version, have no
// mode word and count as presets. A program chunk that is a preset goes to the preset
// reader, everything else to the state reader.
TEST_F(Vst2Adapter, ChunksOfOlderFormatsGoToTheReaderTheirHeaderCalls)
{
    ASSERT_NE(open(), nullptr);
    // The chunks and bodies below are all made while the gain is 0.25. Each case then starts from
    // 0.75, so the gain afterwards tells a chunk that was loaded from one that was refused.
    effect->setParameter(effect, kGainIndex, 0.25f);
    // The model's body as the current format writes it for a mode, without the flag word
    // that formats before 4 do not have.
    auto body = [this](int32_t mode, bool withFlag) {
        std::ostringstream out;
        StateStream s(StateBlob::newestKnownFormat, 1, out, mode);
        model().writeState(s);
        return withFlag ? out.str() : out.str().substr(4);
    };
    // A format 1 state carries the path of its preset file. The program name expected from this
    // one is Warm Pad, with the folders and the extension removed.
    std::ostringstream path;
    StateBlob::writeText(path, L"/home/user/presets/Warm Pad.fxp");

    struct Case
    {
        const char* name;
        std::string chunk;
        bool asProgram;
        intptr_t answer;
        const char* programName; // after the call; null where a preset leaves it to the controller
    };
    const Case cases[] = {
        {"current preset as program", chunk(true), true, 1, nullptr},
        {"current state as program", chunk(false), true, 1, ""},
        {"current preset as bank", chunk(true), false, 0, "Cold"},
        {"format 1 preset as program", int32Bytes(1) + int32Bytes(1) + body(2, false), true, 1, nullptr},
        {"format 1 state as bank", int32Bytes(1) + int32Bytes(1) + path.str() + body(1, false), false, 1, "Warm Pad"},
        {"state version as format, preset as program", int32Bytes(1001) + int32Bytes(1001) + body(2, true), true, 1,
         nullptr},
    };
    for (const Case& c : cases) {
        effect->setParameter(effect, kGainIndex, 0.75f);
        char cold[] = "Cold";
        // A known name is set before each load. It must still be there after a refusal, while a
        // current state brings back the empty name it was saved with.
        dispatch(effSetProgramName, 0, 0, cold);
        EXPECT_EQ(setChunk(c.chunk, c.asProgram), c.answer) << c.name;
        EXPECT_FLOAT_EQ(effect->getParameter(effect, kGainIndex), c.answer == 1 ? 0.25f : 0.75f) << c.name;
        if (c.programName) {
            EXPECT_EQ(text(effGetProgramName), c.programName) << c.name;
        }
    }
}

// A state read renames the program and may rename parameters; the host hears none of it
// one by one while the chunk loads.
TEST_F(Vst2Adapter, DisplayUpdatesAreHeldWhileAChunkLoads)
{
    ASSERT_NE(open(), nullptr);
    char warm[] = "Warm";
    dispatch(effSetProgramName, 0, 0, warm);
    const std::string state = chunk(false);
    char cold[] = "Cold";
    dispatch(effSetProgramName, 0, 0, cold);
    // Makes the model announce a parameter rename in the middle of the load, the moment at which
    // the adapter has to hold display updates back.
    model().stateReadBegins.connect(
        [this](EditorModel&, unsigned) { model().gain.onNameChanged.emit(model().gain, -1); });

    // Both renames above have already asked the host for display updates, so they are cleared
    // before the load is measured.
    host.calls.clear();
    EXPECT_EQ(setChunk(state, false), 1);
    EXPECT_EQ(text(effGetProgramName), "Warm");
    EXPECT_EQ(host.count(audioMasterUpdateDisplay), 0);

    // Outside a load, a rename reaches the host at once.
    model().gain.onNameChanged.emit(model().gain, -1);
    EXPECT_EQ(host.count(audioMasterUpdateDisplay), 1);
}

TEST_F(Vst2Adapter, RestoredChunkCannotBeUndone)
{
    ASSERT_NE(open(), nullptr);
    const std::string state = chunk(false);
    const std::string preset = chunk(true);
    char name[] = "Edited";
    // Renaming the program is an undoable step, which gives the history an entry that a successful
    // load must remove and a refused one must keep.
    dispatch(effSetProgramName, 0, 0, name);
    ASSERT_TRUE(model().ownedUndo->canUndo());

    // What the controller refuses or cannot read restores nothing: the history stays.
    const std::string refused[] = {preset, state.substr(0, state.size() - 3)};
    for (const std::string& bytes : refused) {
        EXPECT_EQ(setChunk(bytes, false), 0);
        EXPECT_TRUE(model().ownedUndo->canUndo());
        EXPECT_EQ(text(effGetProgramName), "Edited");
    }

    EXPECT_EQ(setChunk(state, false), 1);
    EXPECT_FALSE(model().ownedUndo->canUndo());
    EXPECT_FALSE(model().ownedUndo->canRedo());
}

TEST_F(Vst2Adapter, AChunkRefusedPartWayLeavesTheHistoryAsItWas)
{
    ASSERT_NE(open(), nullptr);
    // Set as state and not as a user edit. The bank and program saved next hold 0.3, so a load
    // that got part of the way would show against the 0.6 the gain has after the edits.
    model().gain.setNormalised(0.3f, ParameterSource::state);
    const std::string bank = chunk(false);
    const std::string program = chunk(true);
    // Leaves the gain at 0.6 with an entry on each side of the history: an undo for the first edit
    // and a redo that leads to 0.7.
    editTwiceUndoOnce(model(), 0.6f, 0.7f);
    // With the edited mark set and cleared: a load's resets set a cleared mark.
    for (const bool marked : {true, false}) {
        SCOPED_TRACE(marked ? "edited mark set" : "edited mark cleared");
        if (!marked)
            clearEditedMark(*lastInstance.controller);
        const HistoryView history = historyOf(*model().ownedUndo);
        ASSERT_TRUE(history.canUndo && history.canRedo);
        const std::string before = chunk(false);

        for (const bool asProgram : {false, true})
            for (const auto& [what, bytes] : cutShort(asProgram ? program : bank)) {
                EXPECT_EQ(setChunk(bytes, asProgram), 0) << what;
                // Comparing whole saves catches a change in any saved value. A bank save leaves
                // the edited mark alone, so taking one here does not disturb the state being
                // checked.
                EXPECT_EQ(chunk(false), before) << what;
                EXPECT_EQ(historyOf(*model().ownedUndo), history) << (asProgram ? "program " : "bank ") << what;
            }
    }
    // Matching views could still hide a broken entry, so the redo is carried out and must bring
    // back 0.7.
    model().ownedUndo->redo();
    EXPECT_FLOAT_EQ(model().gain.getNormalised(), 0.7f);
}

TEST_F(Vst2Adapter, AHostsSaveOfTheProgramClearsTheEditedMarkWithoutAnUndoEntry)
{
    ASSERT_NE(open(), nullptr);
    editTwiceUndoOnce(model(), 0.6f, 0.7f);
    ASSERT_TRUE(lastInstance.controller->isPresetEdited());
    const HistoryView history = historyOf(*model().ownedUndo);
    ASSERT_TRUE(history.canUndo && history.canRedo);

    struct Row
    {
        bool program;
        bool editedAfter;
    };
    // The bank goes first because it must leave the mark set. After the program save has cleared
    // the mark, a bank save could no longer show that.
    for (const Row row : {Row{false, true}, Row{true, false}}) {
        EXPECT_FALSE(chunk(row.program).empty());
        EXPECT_EQ(lastInstance.controller->isPresetEdited(), row.editedAfter) << row.program;
        EXPECT_EQ(historyOf(*model().ownedUndo), history) << row.program;
    }
    // The next undo takes back the user's edit, and with it the mark it set.
    model().ownedUndo->undo();
    EXPECT_FALSE(lastInstance.controller->isPresetEdited());
    EXPECT_NE(model().gain.getNormalised(), 0.6f);
    model().ownedUndo->redo();
    EXPECT_FLOAT_EQ(model().gain.getNormalised(), 0.6f);
    EXPECT_TRUE(lastInstance.controller->isPresetEdited());
}

TEST_F(Vst2Adapter, ProcessesAtSeveralBlockSizesWithTheHostTransport)
{
    ASSERT_NE(open(), nullptr);
    effect->setParameter(effect, kGainIndex, 0.5f);
    host.time.samplePos = 44100.0;
    host.time.ppqPos = 2.0;
    host.time.tempo = 120.0;
    dispatch(effMainsChanged, 0, 1);
    // The runs recorded so far are counted, so that the transport checked at the end is that of
    // the first block sent below.
    const size_t firstRun = lastInstance.dsp->runs.size();
    for (const int frames : {1, 64, 100, 4096, 0}) {
        // One sample longer than the largest block, so there is a guard sample to check after 4096
        // frames. With 0 frames the guard is the very first sample.
        std::vector<float> left(4097, 1.0f);
        std::vector<float> right(4097, -0.25f);
        process(frames, left, right);
        for (size_t i = 0; i < static_cast<size_t>(frames); ++i) {
            ASSERT_FLOAT_EQ(left[i], 0.5f) << frames;
            ASSERT_FLOAT_EQ(right[i], -0.125f) << frames;
        }
        EXPECT_FLOAT_EQ(left[static_cast<size_t>(frames)], 1.0f); // nothing beyond the block
        EXPECT_FLOAT_EQ(right[static_cast<size_t>(frames)], -0.25f);
    }
    ASSERT_GT(lastInstance.dsp->runs.size(), firstRun);
    const Transport& t = lastInstance.dsp->runs[firstRun].transport;
    // 44100 samples at 44100 Hz make 1 second, and 120 beats per minute make 2 beats per second.
    EXPECT_DOUBLE_EQ(t.seconds, 1.0);
    EXPECT_DOUBLE_EQ(t.quarterNotes, 2.0);
    EXPECT_DOUBLE_EQ(t.beatsPerSecond, 2.0);
}

TEST_F(Vst2Adapter, MonoOutputPassesOnlyTheFirstChannels)
{
    ASSERT_NE(open(), nullptr);
    effect->setParameter(effect, kGainIndex, 0.5f);
    VstSpeakerArrangement in{};
    VstSpeakerArrangement out{};
    in.type = kSpeakerArrStereo;
    in.numChannels = 2;
    out.type = kSpeakerArrMono;
    out.numChannels = 1;
    // The answer is 0, yet the arrangement still takes effect: the block below writes the left
    // channel and leaves the right one at 1.0.
    EXPECT_EQ(dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&in), &out), 0);
    std::vector<float> left(64, 1.0f);
    std::vector<float> right(64, 1.0f);
    process(64, left, right);
    EXPECT_FLOAT_EQ(left[0], 0.5f);
    EXPECT_FLOAT_EQ(right[0], 1.0f); // not handed to the front end

    out.type = kSpeakerArrStereo;
    out.numChannels = 2;
    EXPECT_EQ(dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&in), &out), 1);
    EXPECT_EQ(dispatch(effSetSpeakerArrangement, 0, 0, &out), 0);
    EXPECT_EQ(dispatch(effGetSpeakerArrangement), 0);
}

TEST_F(Vst2Adapter, ZeroFrameBlockDiscardsQueuedNotes)
{
    ASSERT_NE(open(kSidechainMidiId), nullptr);
    VstMidiEvent notes[2]{};
    for (int i = 0; i < 2; ++i) {
        notes[i].type = kVstMidiType;
        notes[i].byteSize = sizeof(VstMidiEvent);
        // Two note-on messages on the first channel, for keys 60 and 61 with velocity 100.
        notes[i].midiData[0] = static_cast<char>(0x90);
        notes[i].midiData[1] = static_cast<char>(60 + i);
        notes[i].midiData[2] = 100;
    }
    VstEvents events{};
    events.numEvents = 2;
    events.events[0] = reinterpret_cast<VstEvent*>(&notes[0]);
    events.events[1] = reinterpret_cast<VstEvent*>(&notes[1]);
    EXPECT_EQ(dispatch(effProcessEvents, 0, 0, &events), 0);

    std::vector<float> a(64, 0.0f), b(64, 0.0f), c(64, 0.0f), d(64, 0.0f);
    float* in[] = {a.data(), b.data(), c.data(), d.data()};
    float* out[] = {a.data(), b.data()};
    // Queued notes belong to the next block. This one has no frames to place them in and drops
    // them, so the 64 frames after it must hear nothing.
    effect->processReplacing(effect, in, out, 0);
    effect->processReplacing(effect, in, out, 64);
    EXPECT_TRUE(lastInstance.dsp->notes.empty());

    dispatch(effProcessEvents, 0, 0, &events);
    effect->processReplacing(effect, in, out, 64);
    EXPECT_EQ(lastInstance.dsp->notes.size(), 2u);
    // A negative event count is answered like an empty list, although the pointers behind it are
    // still valid.
    events.numEvents = -5;
    EXPECT_EQ(dispatch(effProcessEvents, 0, 0, &events), 0);
    EXPECT_EQ(dispatch(effProcessEvents), 0);
}

TEST_F(Vst2Adapter, LatencyChangeIsReportedOnceOnTheMainThread)
{
    ASSERT_NE(open(), nullptr);
    // Work that opening the plug-in may have queued is run first, so it cannot be mistaken for the
    // latency report.
    pumpMainLoop();
    host.calls.clear();
    std::vector<float> left(64, 0.0f), right(64, 0.0f);
    lastInstance.dsp->latencyInProcess = 32;
    process(64, left, right);
    EXPECT_EQ(effect->initialDelay, 32);
    lastInstance.dsp->latencyInProcess = 48;
    process(64, left, right);
    EXPECT_EQ(effect->initialDelay, 48);
    // The new delay is in the effect record as soon as each block returns, but the host is called
    // only from the main loop. The changes to 32 and then 48 are merged into one call.
    EXPECT_EQ(host.count(audioMasterIOChanged), 0);
    pumpMainLoop();
    EXPECT_EQ(host.count(audioMasterIOChanged), 1);
}

TEST_F(Vst2Adapter, SampleRateChangeReportsLatencyDirectly)
{
    ASSERT_NE(open(), nullptr);
    host.calls.clear();
    lastInstance.dsp->latencyOnPrepare = 10;
    // Here the host hears of the new latency inside the call itself, with no main loop turn
    // needed, unlike a change found while processing.
    dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    EXPECT_EQ(effect->initialDelay, 10);
    EXPECT_EQ(host.count(audioMasterIOChanged), 1);
    EXPECT_FLOAT_EQ(lastInstance.dsp->sampleRate, 48000.0f);
    EXPECT_DOUBLE_EQ(model().getSampleRate(), 48000.0);

    dispatch(effSetSampleRate, 0, 0, nullptr, 0.0f); // ignored
    EXPECT_FLOAT_EQ(lastInstance.dsp->sampleRate, 48000.0f);
}

TEST_F(Vst2Adapter, ProcessorFailureStaysInsideTheAdapter)
{
    ASSERT_NE(open(), nullptr);
    std::vector<float> left(64, 0.0f), right(64, 0.0f);
    lastInstance.dsp->throwInProcess = true;
    // The exception must not cross the plain function pointer into the host. The same instance
    // then has to process another block and answer requests.
    process(64, left, right);
    lastInstance.dsp->throwInProcess = false;
    process(64, left, right);
    EXPECT_EQ(dispatch(effGetVstVersion), 2400);
}

TEST_F(Vst2Adapter, ProcessingAllocatesNothingAfterWarmUp)
{
    ASSERT_NE(open(), nullptr);
    dispatch(effMainsChanged, 0, 1);
    std::vector<float> left(512, 0.5f), right(512, 0.5f);
    process(512, left, right);
    effect->setParameter(effect, kGainIndex, 0.2f);
    // Counting starts only after one block and one parameter change, which may allocate on first
    // use. The values in the loop run from 0.0 to 0.7, so each round makes a real change.
    AllocationCounter counter;
    for (int i = 0; i < 8; ++i) {
        process(512, left, right);
        effect->setParameter(effect, kGainIndex, 0.1f * static_cast<float>(i));
        (void)effect->getParameter(effect, kGainIndex);
    }
    EXPECT_EQ(counter.allocations(), 0u);
}

TEST_F(Vst2Adapter, RecognisesOurOwnHostOnlyFromItsExactProductCode)
{
    struct Row
    {
        const char* productString;
        bool confirm;
        bool extraInput;
        int32_t hostKind;
    };
    // The second row begins with the right code but has one letter too many, so a prefix match
    // would fail it. The last row gets its host kind from the confirmation alone and still
    // receives no vendor calls.
    const Row rows[] = {{"CvHs", true, true, 3}, {"CvHsX", false, false, 0}, {"Other", false, false, 0},
                        {"Other", true, false, 3}};
    for (const Row& row : rows) {
        // The host's answers are set before open(), because the host kind is already fixed in the
        // context the product is created with.
        host.productString = row.productString;
        host.confirmHostKind = row.confirm;
        ASSERT_NE(open(), nullptr);
        EXPECT_EQ(lastInstance.context.hostKind, row.hostKind) << row.productString;
        // With the extra input the host hands one more channel behind the declared inputs.
        std::vector<float> a(64, 1.0f), b(64, 1.0f), extra(64, 0.0f);
        float* in[] = {a.data(), b.data(), row.extraInput ? extra.data() : nullptr};
        float* out[] = {a.data(), b.data()};
        effect->processReplacing(effect, in, out, 64);
        host.calls.clear();
        model().gain.setNormalised(0.4f, ParameterSource::user);
        EXPECT_EQ(host.count(audioMasterVendorSpecific) > 0, row.extraInput) << row.productString;
    }
}

TEST_F(Vst2Adapter, VendorSpecificRequests)
{
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(dispatch(effVendorSpecific, vst2exchange::kIdentityProbe), 1);
    EXPECT_EQ(dispatch(effVendorSpecific, 0x12345678), 0);

    char buffer[64];
    // The request uses one buffer both ways: the value goes in as the first four bytes and the
    // text comes back over it. That is why the value is copied in again before the second request.
    float value = 0.25f;
    std::memcpy(buffer, &value, sizeof value);
    EXPECT_EQ(dispatch(effVendorSpecific, vst2exchange::kValueToText, kBypassIndex, buffer), 1);
    EXPECT_STREQ(buffer, "On");
    std::memcpy(buffer, &value, sizeof value);
    EXPECT_EQ(dispatch(effVendorSpecific, vst2exchange::kValueToText, kGainIndex, buffer), 1);
    // This text is limited to 23 characters, while the ordinary display request allows 31.
    EXPECT_EQ(std::string(buffer).size(), 23u);

    std::memset(buffer, 0x7f, sizeof buffer);
    EXPECT_EQ(dispatch(effVendorSpecific, vst2exchange::kValueToText, 2, buffer), 0);
    EXPECT_EQ(buffer[0], 0x7f);
    char on[] = "ON";
    EXPECT_EQ(dispatch(effVendorSpecific, vst2exchange::kTextToValue, kBypassIndex, on), 1);
    EXPECT_EQ(dispatch(effVendorSpecific, vst2exchange::kTextToValue, -1, on), 0);
}

} // namespace
} // namespace corvid::test
