// The VST3 adapter over the format test products, whose processor records what reaches it:
// events and MIDI controllers handed over, what the adapter tells the host, and the
// lifecycle calls hosts repeat.
#include "formats/FormatTestProduct.h"
#include "formats/Vst3TestHost.h"

#include "engine/core/model/DspModel.h"
#include "engine/core/process/Dsp.h"
#include "engine/formats/vst3/Vst3.h"
#include "engine/formats/vst3/Vst3RunLoop.h"
#include "engine/platform/MidiBindings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace corvid::test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// The proxy parameter a host uses for a MIDI controller on a channel.
ParamID proxy(int channel, int controller)
{
    return static_cast<ParamID>(0x40000000 + channel * 130 + controller);
}

class Vst3Adapter : public ::testing::Test
{
protected:
    void SetUp() override { open(kSidechainMidiId); }
    void TearDown() override { close(); }

    void open(int32_t id)
    {
        close();
        FUnknown* unknown = Vst3::createInstance(reinterpret_cast<void*>(static_cast<intptr_t>(id)));
        ASSERT_NE(unknown, nullptr);
        ASSERT_EQ(unknown->queryInterface(IComponent::iid, reinterpret_cast<void**>(&component)), kResultOk);
        unknown->release();
        ASSERT_EQ(component->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&processor)), kResultOk);
        ASSERT_EQ(component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&controller)), kResultOk);
        vst3 = dynamic_cast<Vst3*>(controller);
        ASSERT_NE(vst3, nullptr);
        ASSERT_EQ(component->initialize(&host), kResultOk);
        ASSERT_EQ(controller->setComponentHandler(&handler), kResultTrue);
    }

    void close()
    {
        if (controller) {
            controller->setComponentHandler(nullptr);
            controller->release();
        }
        if (processor)
            processor->release();
        if (component) {
            component->terminate();
            component->release();
        }
        component = nullptr;
        processor = nullptr;
        controller = nullptr;
        vst3 = nullptr;
    }

    void prepare()
    {
        ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(component->setActive(true), kResultOk);
    }

    // One block with the pending changes and events, which are then cleared.
    void process(int frames = 64, bool withOutputChanges = true)
    {
        ProcessData d = block.data(frames, &changes, &events, withOutputChanges ? &outChanges : nullptr);
        ASSERT_EQ(processor->process(d), kResultOk);
        changes.clear();
        events.clear();
    }

    std::string saveState()
    {
        MemoryStream s;
        EXPECT_EQ(component->getState(&s), kResultOk);
        return s.data;
    }

    FormatTestModel& model() { return *lastInstance.model; }
    FormatTestDsp& dsp() { return *lastInstance.dsp; }

    HostApplication host;
    RecordingHandler handler;
    RestartHandler restarts; // notes the threads restarts come on
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    Vst3* vst3 = nullptr;
    StereoBlock block{512};
    ParamChanges changes;
    ParamChanges outChanges;
    EventList events;
};

TEST_F(Vst3Adapter, NotesReachTheProcessorAndVelocityZeroEndsTheNote)
{
    prepare();
    events.noteOn(0, 60, 0.5f);
    events.noteOn(8, 62, 0.0f); // a note-on of velocity 0 is a note-off
    events.noteOff(16, 64, 0.25f);
    events.polyPressure(24, 60, 0.75f);
    Event other{};
    other.type = Event::kNoteExpressionValueEvent;
    events.addEvent(other); // kinds the front end has no use for are skipped
    process();

    ASSERT_EQ(dsp().notes.size(), 3u);
    EXPECT_TRUE(dsp().notes[0].on);
    EXPECT_EQ(dsp().notes[0].note, 60);
    EXPECT_FLOAT_EQ(dsp().notes[0].velocity, 0.5f);
    EXPECT_FALSE(dsp().notes[1].on);
    EXPECT_EQ(dsp().notes[1].note, 62);
    EXPECT_FLOAT_EQ(dsp().notes[1].velocity, -1.0f);
    EXPECT_FALSE(dsp().notes[2].on);
    EXPECT_EQ(dsp().notes[2].note, 64);
    EXPECT_FLOAT_EQ(dsp().notes[2].velocity, 0.25f);
    bool sawPressure = false;
    for (const SourceRecord& s : dsp().sources)
        if (s.source == MidiSource::polyPressure) {
            sawPressure = true;
            EXPECT_EQ(s.note, 60);
            EXPECT_FLOAT_EQ(s.value, 0.75f);
        }
    EXPECT_TRUE(sawPressure);
}

TEST_F(Vst3Adapter, NotesOfAnEmptyBlockAreRenderedWithTheNext)
{
    prepare();
    events.noteOn(0, 60, 1.0f);
    events.noteOn(0, 67, 1.0f);
    process(0);
    EXPECT_TRUE(dsp().notes.empty());
    process(64);
    ASSERT_EQ(dsp().notes.size(), 2u);
    EXPECT_EQ(dsp().notes[0].note, 60);
    EXPECT_EQ(dsp().notes[1].note, 67);
}

// Hosts deliver controllers, channel pressure and pitch bend as changes of the proxies the
// controller named; only the last point of a queue counts.
TEST_F(Vst3Adapter, MidiProxiesBecomeControllerPressureAndPitchBend)
{
    prepare();
    struct Case
    {
        const char* name;
        ParamID id;
        double value;
        int source;
        float expected;   // what the processor gets as the source's value
        float unipolar;
    };
    const Case cases[] = {
        {"controller 7", proxy(0, 7), 0.25, 7, 0.25f, 0.25f},
        {"controller 1 on channel 15", proxy(15, 1), 1.0, 1, 1.0f, 1.0f},
        {"channel pressure", proxy(1, 128), 0.5, MidiSource::channelPressure, 0.5f, 0.5f},
        {"pitch bend up", proxy(2, 129), 0.75, MidiSource::pitchWheel, 0.5f, 0.75f},
        {"pitch bend centre", proxy(0, 129), 0.5, MidiSource::pitchWheel, 0.0f, 0.5f},
        {"pitch bend down", proxy(3, 129), 0.0, MidiSource::pitchWheel, -1.0f, 0.0f},
        {"pitch bend full up", proxy(0, 129), 1.0, MidiSource::pitchWheel, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        dsp().sources.clear();
        changes.add(c.id, 3, 0.1); // replaced by the last point
        changes.add(c.id, 9, c.value);
        process();
        ASSERT_EQ(dsp().sources.size(), 1u) << c.name;
        const SourceRecord& s = dsp().sources.front();
        EXPECT_EQ(s.source, c.source) << c.name;
        EXPECT_EQ(s.note, -1) << c.name;
        EXPECT_FLOAT_EQ(s.value, c.expected) << c.name;
        EXPECT_FLOAT_EQ(s.unipolar, c.unipolar) << c.name;
    }
}

// A controller the user bound to a parameter moves it through the host: the host's output
// changes carry the host value (inverted for the bypass) and the processor gets it too.
TEST_F(Vst3Adapter, MidiLearnedControllersReachTheHostAsOutputChanges)
{
    auto bindings = std::make_shared<MidiBindings>(L"vst3adapter.midi", ::testing::TempDir());
    bindings->setBinding(7, processingGainIndex);
    bindings->setBinding(8, processingEnabledIndex);
    vst3->getInstance().dspModel->midiBindings = bindings;
    prepare();

    struct Case
    {
        ParamID controllerProxy;
        double value;
        ParamID parameter;
        double hostValue;
    };
    const Case cases[] = {
        {proxy(0, 7), 0.25, processingGainIndex, 0.25},
        {proxy(0, 8), 1.0, processingEnabledIndex, 0.0},
        {proxy(0, 8), 0.0, processingEnabledIndex, 1.0},
    };
    for (const Case& c : cases) {
        outChanges.clear();
        changes.add(c.controllerProxy, 0, c.value);
        process();
        ASSERT_EQ(outChanges.getParameterCount(), 1) << c.parameter;
        IParamValueQueue* queue = outChanges.getParameterData(0);
        ASSERT_NE(queue, nullptr);
        EXPECT_EQ(queue->getParameterId(), c.parameter);
        ASSERT_EQ(queue->getPointCount(), 1);
        int32 offset = -1;
        ParamValue value = -1.0;
        ASSERT_EQ(queue->getPoint(0, offset, value), kResultOk);
        EXPECT_EQ(offset, 0);
        EXPECT_NEAR(value, c.hostValue, 1e-6);
    }
    // The processor got the internal values: the product is switched off and at 0.25.
    outChanges.clear();
    for (int i = 0; i < 40; ++i)
        process();
    EXPECT_EQ(fromRawData<int32_t>(vst3->getInstance().dspModel->parameters[processingEnabledIndex]->raw), 0);
    EXPECT_NEAR(dsp().productModel->gainValue(), 0.25f, 1e-6);
    EXPECT_EQ(outChanges.getParameterCount(), 0);
}

// A latency change the processor makes reaches the host with no editor open and no host
// call to carry it, off the audio thread; the host then reads the new latency.
TEST_F(Vst3Adapter, LatencyChangeReachesTheHostOffTheAudioThread)
{
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(controller->setComponentHandler(&restarts), kResultTrue);
        prepare();
        process();
        const size_t before = restarts.taken().size();
        const int latency = 32 + round;
        std::thread::id audio;
        std::thread([&] {
            audio = std::this_thread::get_id();
            dsp().latencyInProcess = latency;
            process();
        }).join();
        const auto heard = restarts.waitFor(before + 1);
        ASSERT_EQ(heard.size(), before + 1) << round;
        EXPECT_EQ(heard.back().flags, kLatencyChanged);
        EXPECT_NE(heard.back().thread, audio) << "not from the audio thread";
        EXPECT_EQ(processor->getLatencySamples(), static_cast<uint32>(latency));

        // Terminated and initialised again, the instance reports as before.
        component->setActive(false);
        ASSERT_EQ(component->terminate(), kResultOk);
        ASSERT_EQ(component->initialize(&host), kResultOk);
    }
}

// While an editor has lent the host's run loop, the restart is made on the host's thread,
// when its run loop calls in.
TEST_F(Vst3Adapter, LatencyChangeComesOnTheHostsRunLoopWhileOneIsLent)
{
    using namespace std::chrono_literals;
    ASSERT_EQ(controller->setComponentHandler(&restarts), kResultTrue);
    prepare();
    process();
    RecordingRunLoop runLoop;
    std::shared_ptr<void> lent = Vst3RunLoop::install(&runLoop);
    std::thread([&] {
        dsp().latencyInProcess = 64;
        process();
    }).join();
    EXPECT_TRUE(restarts.waitFor(1, 100ms).empty()) << "only when the host's run loop calls in";
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (restarts.taken().empty() && std::chrono::steady_clock::now() < end) {
        runLoop.fireAll();
        std::this_thread::sleep_for(2ms);
    }
    const auto heard = restarts.taken();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].flags, kLatencyChanged);
    EXPECT_EQ(heard[0].thread, std::this_thread::get_id());
    EXPECT_EQ(processor->getLatencySamples(), 64u);
    lent.reset();
}

TEST_F(Vst3Adapter, TitleChangesAreReportedExceptWhileAStateLoads)
{
    model().gain.onNameChanged.emit(model().gain, -1);
    ASSERT_EQ(handler.kinds(), "r");
    EXPECT_EQ(handler.calls[0].value, static_cast<double>(kParamTitlesChanged));

    // While a state is read, its renames and values are not the user's edits: the host
    // hears nothing of them, and the values go to the processor directly.
    prepare();
    model().gain.setNormalised(0.3f, ParameterSource::user);
    const std::string state = saveState();
    model().gain.setNormalised(0.9f, ParameterSource::user);
    model().stateReadBegins.connect(
        [this](EditorModel&, unsigned) { model().gain.onNameChanged.emit(model().gain, -1); });
    handler.calls.clear();
    MemoryStream in(state);
    ASSERT_EQ(component->setState(&in), kResultOk);
    EXPECT_EQ(handler.kinds(), "");
    for (int i = 0; i < 40; ++i)
        process();
    EXPECT_NEAR(dsp().productModel->gainValue(), 0.3f, 1e-6);
}

TEST_F(Vst3Adapter, AStateRefusedPartWayLeavesTheHistoryAsItWas)
{
    model().gain.setNormalised(0.3f, ParameterSource::state);
    const std::string state = saveState();
    editTwiceUndoOnce(model(), 0.6f, 0.7f);
    // With the edited mark set and cleared: a load's resets set a cleared mark.
    for (const bool marked : {true, false}) {
        SCOPED_TRACE(marked ? "edited mark set" : "edited mark cleared");
        if (!marked)
            clearEditedMark(*vst3->getInstance().controller);
        const HistoryView history = historyOf(*model().ownedUndo);
        ASSERT_TRUE(history.canUndo && history.canRedo);
        const std::string before = saveState();

        // The envelope is kept whole around the cut blob, so the controller reads it.
        for (const auto& [what, blob] : cutShort(state.substr(8))) {
            std::string envelope = state.substr(0, 4) + std::string(4, '\0') + blob;
            const auto n = static_cast<uint32_t>(blob.size());
            std::memcpy(envelope.data() + 4, &n, 4);
            MemoryStream in(envelope);
            EXPECT_EQ(component->setState(&in), kResultFalse) << what;
            EXPECT_EQ(saveState(), before) << what;
            EXPECT_EQ(historyOf(*model().ownedUndo), history) << what;
        }
    }
    model().ownedUndo->redo();
    EXPECT_FLOAT_EQ(model().gain.getNormalised(), 0.7f);
}

// Saves and loads each keep their room for the next one. Whatever came before, a longer or a
// shorter state, loaded or refused, every save holds the controller's own save of that moment
// and an accepted state saves as its own bytes.
TEST_F(Vst3Adapter, StatesOfDifferentSizesInTurnKeepTheirOwnBytes)
{
    Controller& own = *vst3->getInstance().controller;
    const auto ownBlob = [&] {
        std::ostringstream out;
        own.saveState(out);
        return out.str();
    };
    // The state with a long and with a short preset name, and each cut short so it is refused.
    std::string states[2];
    std::string refused[2];
    const std::wstring names[2] = {L"A preset of a much longer name", L"B"};
    for (int i = 0; i < 2; ++i) {
        own.setCurrentPresetFile(PresetFile{{}, names[i]});
        const std::string blob = ownBlob();
        states[i] = saveState();
        ASSERT_EQ(states[i].substr(8), blob);
        refused[i] = states[i].substr(0, 4) + std::string(4, '\0') + blob.substr(0, blob.size() - 3);
        const auto n = static_cast<uint32_t>(blob.size() - 3);
        std::memcpy(refused[i].data() + 4, &n, 4);
    }
    ASSERT_GT(states[0].size(), states[1].size());

    struct Step
    {
        int state;
        bool cut;
    };
    const struct
    {
        const char* name;
        std::vector<Step> steps;
    } rows[] = {
        {"long, short", {{0, false}, {1, false}}},
        {"short, long", {{1, false}, {0, false}}},
        {"long, short refused, short", {{0, false}, {1, true}, {1, false}}},
        {"long refused, short", {{0, true}, {1, false}}},
        {"short, long refused, long", {{1, false}, {0, true}, {0, false}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const Step& step : row.steps) {
            MemoryStream in(step.cut ? refused[step.state] : states[step.state]);
            EXPECT_EQ(component->setState(&in), step.cut ? kResultFalse : kResultOk);
            const std::string saved = saveState();
            EXPECT_EQ(saved.substr(8), ownBlob());
            if (!step.cut)
                EXPECT_EQ(saved, states[step.state]);
        }
    }
}

TEST_F(Vst3Adapter, OnlyAnAcceptedStateClearsTheUndoHistory)
{
    const std::string state = saveState();
    std::ostringstream preset;
    vst3->getInstance().controller->savePreset(preset);
    std::string presetEnvelope = state.substr(0, 8) + preset.str();
    const auto n = static_cast<uint32_t>(preset.str().size());
    std::memcpy(presetEnvelope.data() + 4, &n, 4);

    vst3->getInstance().controller->setCurrentPresetFile(PresetFile{{}, L"Edited"});
    ASSERT_TRUE(model().ownedUndo->canUndo());
    MemoryStream refused(presetEnvelope);
    EXPECT_EQ(component->setState(&refused), kResultFalse);
    EXPECT_TRUE(model().ownedUndo->canUndo());

    MemoryStream accepted(state);
    EXPECT_EQ(component->setState(&accepted), kResultOk);
    EXPECT_FALSE(model().ownedUndo->canUndo());
    EXPECT_FALSE(model().ownedUndo->canRedo());
}

// Hosts read plain(0)..plain(1) as a parameter's range and refuse values outside it. A range
// that falls reports the normalised position as its plain value, one that rises its own unit;
// either way a plain value set reads back, and values beyond the ends (or NaN) land on one.
TEST_F(Vst3Adapter, PlainRangesRiseWhicheverWayTheMappingRuns)
{
    struct Case
    {
        const char* name;
        std::shared_ptr<ParameterMapper<float>> mapper;
        double low;  // plain(0)
        double high; // plain(1)
    };
    const Case cases[] = {
        {"falling linear", std::make_shared<LinearMapper<float>>(1.0f, -1.0f), 0.0, 1.0},
        {"falling exponential", std::make_shared<ExponentialMapper<float>>(30.0f, 1.0f / 30.0f), 0.0, 1.0},
        {"rising linear", std::make_shared<LinearMapper<float>>(-24.0f, 24.0f), -24.0, 24.0},
    };
    const auto id = static_cast<ParamID>(model().gain.index);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model().gain.mapper = c.mapper;
        model().gain.setNormalised(0.75f, ParameterSource::user); // a new value: its position follows the mapper
        EXPECT_EQ(controller->normalizedParamToPlain(id, 0.0), c.low);
        EXPECT_EQ(controller->normalizedParamToPlain(id, 1.0), c.high);
        for (const double position : {0.0, 0.3, 0.5, 1.0}) {
            const double plain = c.low + position * (c.high - c.low);
            ASSERT_EQ(controller->setParamNormalized(id, controller->plainParamToNormalized(id, plain)), kResultOk);
            const ParamValue normalised = controller->getParamNormalized(id);
            EXPECT_NEAR(normalised, position, 1e-6) << plain;
            EXPECT_NEAR(controller->normalizedParamToPlain(id, normalised), plain, 1e-5 * (c.high - c.low));
        }
        EXPECT_EQ(controller->plainParamToNormalized(id, c.low - 1.0), 0.0);
        EXPECT_EQ(controller->plainParamToNormalized(id, c.high + 1.0), 1.0);
        EXPECT_EQ(controller->plainParamToNormalized(id, std::nan("")), 0.0);
        EXPECT_EQ(controller->normalizedParamToPlain(id, -0.5), c.low);
        EXPECT_EQ(controller->normalizedParamToPlain(id, 1.5), c.high);
        EXPECT_EQ(controller->normalizedParamToPlain(id, std::nan("")), c.low);
    }
}

} // namespace
} // namespace corvid::test
