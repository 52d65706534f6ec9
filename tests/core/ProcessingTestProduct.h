/*
 * Builds a small plug-in whose processor scales stereo audio by one gain value and logs what it
 * was called with. The DSP model and the editor model list their parameters in the same order, so
 * one index means the same parameter on both sides. ProcessingTestInstance creates both models,
 * prepares one RecordingDsp on the DSP model and puts them all into a PluginInstance. A test then
 * drives that instance and reads the recorded lists and counters afterwards.
 */
#pragma once

// A minimal product for the processing-path tests: a ramped "Gain", "Enabled" and the other
// defaults, the globals, and a processor that records every call it gets.

#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/model/DefaultsDspModel.h"
#include "engine/core/model/DspModel.h"
#include "engine/core/model/GlobalsDspModel.h"
#include "engine/core/process/TipletDsp.h"
#include "engine/registry/PluginDescriptor.h"
#include "engine/registry/PluginInstance.h"
#include "tests/support/TestProductModelBase.h"

#include <memory>
#include <string>
#include <vector>

namespace corvid::test {

// Parameter order shared by both models: "Enabled", "Gain", the other four defaults, the globals.
inline constexpr int processingEnabledIndex = 0;
inline constexpr int processingGainIndex = 1;

class ProcessingDspModel : public DspModel
{
public:
    ProcessingDspModel()
    {
        gain.mapper = &gainMapper;
        gain.ramped = true;
        gain.raw = toRawData(1.0f);
        // Enabled has to be added before the gain, because add numbers states by arrival and the
        // index constants expect 0 and 1. The loop below starts at 1 since Enabled is already in.
        DspParameterState* first[] = {&defaults.enabled, &gain};
        for (DspParameterState* s : first)
            add(*s);
        for (int i = 1; i < DefaultsDspModel::parameterCount; ++i)
            add(*defaults.getState(i));
        for (int g = 0; g < GlobalsDspModel::parameterCount; ++g) {
            DspParameterState& s = *globals.getState(g);
            add(s);
            // Slots start at global 6 and span four parameters each, of which the first two are
            // flagged: 6 and 7 pass, 8 and 9 do not, 10 and 11 pass again.
            if (g >= 6 && (g - 6) % 4 < 2)
                s.affectsRouting = true; // slot source and target
        }
        // Runs only after every state has its index, because values are set by index. Each state
        // is given its own raw value, so the starting values go through the same call as later
        // changes.
        for (DspParameterState* s : parameters)
            setParameterValue(s->index, s->raw);
    }

    GlobalsDspModel& getGlobals() override { return globals; }
    DefaultsDspModel& getDefaults() override { return defaults; }

    // The switch is stored as the raw form of an integer, unlike the gain, which is read back as a
    // float.
    void setEnabled(bool on) { setParameterValue(processingEnabledIndex, toRawData(int32_t{on ? 1 : 0})); }
    float gainValue() const { return fromRawData<float>(gain.raw); }

    LinearMapper<float> gainMapper{0.0f, 1.0f};
    DspParameterState gain;
    DefaultsDspModel defaults;
    GlobalsDspModel globals;

private:
    // The index is the list size before the push, so the call order in the constructor fixes the
    // numbering. The list keeps the address of a member of this model, so the states must stay
    // where they are while it is in use.
    void add(DspParameterState& s)
    {
        s.index = static_cast<int32_t>(parameters.size());
        parameters.push_back(&s);
    }
};

// What the processor saw in one call of process or processSilence.
struct RunRecord
{
    bool silenceCall = false;
    int frames = 0;
    int eventCount = 0;
    int firstEventType = 0;
    bool inputSilent = false;
    bool inputNonFinite = false;
    float firstInput = 0.0f;
    float gain = 0.0f;
    bool hostBypass = false;
    Transport transport;
    float* left = nullptr;
    float* right = nullptr;
    bool sidechainSilent = false;
    bool sidechainNonFinite = false;
    float sidechainFirst = 0.0f;
    int auxCount = 0;        // auxiliary pairs the processor was told of
    bool auxCleared = true;  // every sample of those pairs was 0 when it ran
};

struct NoteRecord
{
    bool on = false;
    int note = 0;
    float velocity = 0.0f;
};

struct SourceRecord
{
    int source = 0;
    int note = 0;
    float value = 0.0f;
    float unipolar = 0.0f;
};

// Multiplies by "Gain" and records everything; the record lists keep reserved room so that
// recording allocates nothing on the audio path.
class RecordingDsp : public TipletDsp<ProcessingDspModel>
{
public:
    static constexpr size_t recordRoom = 20000;

    RecordingDsp(DspModel* model, int index = 0) : TipletDsp(model, index)
    {
        runs.reserve(recordRoom);
        notes.reserve(recordRoom);
        sources.reserve(recordRoom);
    }

    // The latency is read from latencyOnPrepare at this moment. ProcessingTestInstance already
    // prepares once in its constructor, so a test that changes the field must call prepare again
    // for it to count.
    void prepare(float rate) override
    {
        sampleRate = rate;
        setLatency(latencyOnPrepare);
        reset();
    }

    void clearState() override { ++clearStateCalls; }
    void onSleep() override { ++sleepCalls; }
    void onWake() override { ++wakeCalls; }
    int getTailLength(double beatsPerSecond) override
    {
        return useOwnTail ? ownTail : TipletDsp::getTailLength(beatsPerSecond);
    }

    void process(ProcessContext& ctx) override
    {
        // Recording comes first because the loop below overwrites the buffers in place; firstInput
        // is therefore the sample before the gain.
        record(ctx, false);
        // Read once per call, so one gain applies to the whole block and a ramp shows up as
        // different values between successive records.
        const float g = productModel->gainValue();
        for (int i = 0; i < ctx.frames; ++i) {
            ctx.main.left[i] *= g;
            ctx.main.right[i] *= g;
        }
    }
    // Leaves the buffers untouched and only logs the call, marked so that processCalls skips it.
    void processSilence(ProcessContext& ctx) override { record(ctx, true); }

    void noteOn(int note, Transport*, float velocity) override { push(notes, {true, note, velocity}); }
    void noteOff(int note, Transport*, float velocity) override { push(notes, {false, note, velocity}); }
    void setModulationSource(int source, int note, Transport*, float value, float unipolar) override
    {
        push(sources, {source, note, value, unipolar});
    }

    int processCalls() const
    {
        int n = 0;
        for (const RunRecord& r : runs)
            n += r.silenceCall ? 0 : 1;
        return n;
    }

    float sampleRate = 0.0f;
    int latencyOnPrepare = 0;
    bool useOwnTail = false;
    int ownTail = 0;
    int clearStateCalls = 0;
    int sleepCalls = 0;
    int wakeCalls = 0;
    std::vector<RunRecord> runs;
    std::vector<NoteRecord> notes;
    std::vector<SourceRecord> sources;

private:
    template <typename T>
    static void push(std::vector<T>& list, const T& item)
    {
        // A full list drops new items instead of growing, since growth would allocate. Counts
        // taken from a list, processCalls included, stop rising at that point.
        if (list.size() < list.capacity())
            list.push_back(item);
    }

    void record(const ProcessContext& ctx, bool silence)
    {
        RunRecord r;
        r.silenceCall = silence;
        r.frames = ctx.frames;
        r.eventCount = ctx.eventCount;
        // With no events the type stays 0, so read it together with eventCount.
        r.firstEventType = ctx.eventCount > 0 ? ctx.events[0].type : 0;
        r.inputSilent = ctx.main.silent;
        r.inputNonFinite = ctx.main.nonFinite;
        r.firstInput = ctx.frames > 0 ? ctx.main.left[0] : 0.0f;
        r.gain = productModel->gainValue();
        r.hostBypass = ctx.hostBypass;
        r.transport = ctx.transport;
        // Only the addresses are kept, for comparing buffers; the samples behind them may have
        // changed by the time a test looks.
        r.left = ctx.main.left;
        r.right = ctx.main.right;
        // Without a sidechain the three fields keep their defaults, false, false and 0, which
        // alone do not prove that one was connected.
        if (ctx.sidechain) {
            r.sidechainSilent = ctx.sidechain[0].silent;
            r.sidechainNonFinite = ctx.sidechain[0].nonFinite;
            r.sidechainFirst = ctx.sidechain[0].left ? ctx.sidechain[0].left[0] : 0.0f;
        }
        // A null array counts as no pairs, whatever auxOutputCount says. The loops then do not run
        // and auxCleared stays true, so check auxCount along with it.
        r.auxCount = ctx.auxOutputs ? ctx.auxOutputCount : 0;
        for (int j = 0; j < r.auxCount; ++j)
            for (int i = 0; i < ctx.frames; ++i)
                if (ctx.auxOutputs[j].left[i] != 0.0f || ctx.auxOutputs[j].right[i] != 0.0f)
                    r.auxCleared = false;
        push(runs, r);
    }
};

// The editor side of the same product, for the tests that drive the synchroniser.
class ProcessingEditorModel : public TestProductModelBase
{
public:
    explicit ProcessingEditorModel(const PluginDescriptor& descriptor) : TestProductModelBase(descriptor, 1)
    {
        setName(L"Processing Test");
        // The default of 1 and the range 0 to 1 repeat those of the gain in ProcessingDspModel;
        // change both together.
        gain.setup(L"Gain", 1.0f, std::make_shared<LinearMapper<float>>(0.0f, 1.0f), nullptr, true, L"", false, 1, 2,
                   true);
        own = {&gain};
        // This order must match the one built in the ProcessingDspModel constructor: Enabled,
        // gain, remaining defaults, globals.
        complete.push_back(&defaultsModel.enabled);
        complete.push_back(&gain);
        for (int i = 1; i < DefaultsEditorModel::parameterCount; ++i)
            complete.push_back(defaultsModel.getParameter(i).get());
        for (int g = 0; g < GlobalsEditorModel::globalParameterCount; ++g)
            complete.push_back(globalsModel.globalParameter(g));
        // Here the gain comes before Enabled, the reverse of the complete list, so look up host
        // positions with hostIndexOf rather than the processing index constants.
        host = {&gain, &defaultsModel.enabled};
        finishSetup();
    }

    // Nothing stored.
    void readState(StateStream&, int) override {}
    void writeState(StateStream&) override {}
    int32_t getVersion() override { return 1; }

    // The host index of the parameter with this name, −1 when the host does not see it.
    int hostIndexOf(const std::wstring& parameterName)
    {
        // Null entries are skipped and the first matching name wins.
        for (int i = 0; i < getHostParameterCount(); ++i)
            if (auto p = getHostParameter(i); p && p->name == parameterName)
                return i;
        return -1;
    }

    Parameter<float, false> gain;
};

inline PluginDescriptor processingTestDescriptor(int sidechainChannels = 0, int auxOutputChannels = 0)
{
    PluginDescriptor d;
    d.id = 0x50726f63;
    d.stateVersion = 1;
    d.sidechainChannels = sidechainChannels;
    d.auxOutputChannels = auxOutputChannels;
    return d;
}

// An instance as a create function would build it: both models and one prepared processor.
struct ProcessingTestInstance
{
    explicit ProcessingTestInstance(const PluginDescriptor& descriptor = processingTestDescriptor(),
                                    float sampleRate = 48000.0f)
    {
        editorModel = std::make_shared<ProcessingEditorModel>(descriptor);
        editorModel->initialize();
        dspModel = std::make_shared<ProcessingDspModel>();
        // The processor gets a plain pointer to the model, so the model must outlive it. Members
        // are destroyed in reverse order, which releases dsp before dspModel.
        dsp = std::make_shared<RecordingDsp>(dspModel.get());
        dsp->prepare(sampleRate);
        instance.editorModel = editorModel;
        instance.dspModel = dspModel;
        instance.dsps.push_back(dsp);
    }

    // These share ownership with the instance below and give tests the concrete types of the same
    // objects.
    std::shared_ptr<ProcessingEditorModel> editorModel;
    std::shared_ptr<ProcessingDspModel> dspModel;
    std::shared_ptr<RecordingDsp> dsp;
    PluginInstance instance;
};

} // namespace corvid::test
