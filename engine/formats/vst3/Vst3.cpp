/*
 * Joins a VST3 host to one product: initialize builds the models and DSP from the registry and
 * declares the buses, setupProcessing prepares the DSP for a sample rate, and process then runs it
 * block by block. Within a block, notes and MIDI proxies go to frontEnd and product parameters to
 * the synchronizer before frontEnd renders. isReady guards processing, activation and view
 * creation, so after a failed initialize or a terminate they leave the product alone. A latency
 * change found after a block is kept in an atomic and reaches the host as a restart request.
 */
#include "engine/formats/vst3/Vst3.h"
#include "engine/formats/vst3/Vst3EditorView.h"

#include "engine/control/Controller.h"
#include "engine/control/UndoHandler.h"
#include "engine/ui/editor/ParameterListEditor.h"
#include "engine/core/Library.h"
#include "engine/core/Parameter.h"
#include "engine/core/model/DefaultsEditorModel.h"
#include "engine/core/model/DspModel.h"
#include "engine/core/model/EditorModel.h"
#include "engine/core/process/Dsp.h"
#include "engine/platform/ExceptionReporting.h"
#include "engine/platform/TextConversions.h"
#include "engine/registry/ModuleRegistry.h"

#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace corvid {

using namespace Steinberg;
using namespace Steinberg::Vst;

Vst3Module::Vst3Module()
{
    // Taken in a base class, so the library is held before any member of Vst3 is built and let go
    // after the last is destroyed.
    acquireGlobals();
}

Vst3Module::~Vst3Module()
{
    releaseGlobals();
}

Vst3::Vst3(int32_t productId)
    : productId(productId), lifeToken(makeLifeToken())
{
}

Vst3::~Vst3()
{
    // Members go in reverse order of construction; the connections lapse first.
    lifeToken.reset();
}

FUnknown* Vst3::createInstance(void* context)
{
    // The word is a number in a pointer's place and must not be dereferenced: a context of 7 makes
    // product 7.
    auto* effect = new Vst3(static_cast<int32_t>(reinterpret_cast<intptr_t>(context)));
    // FUnknown is a base along several paths, so the cast names one of them to make the conversion
    // unambiguous. The new object's first reference passes to the caller.
    return static_cast<IAudioProcessor*>(effect);
}

tresult PLUGIN_API Vst3::queryInterface(const TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    if (FUnknownPrivate::iidEqual(iid, IMidiMapping::iid)) {
        addRef();
        *obj = static_cast<IMidiMapping*>(this);
        return kResultOk;
    }
    // A single component has no peer to talk to.
    if (FUnknownPrivate::iidEqual(iid, IConnectionPoint::iid)) {
        *obj = nullptr;
        // The SDK's controller base implements IConnectionPoint, so the call below would otherwise
        // hand one out.
        return kNoInterface;
    }
    return Vst3Module::queryInterface(iid, obj);
}

bool Vst3::isReady() const
{
    return instance.editorModel && instance.dspModel && instance.controller && !instance.dsps.empty()
           && instance.dsps.front();
}

tresult PLUGIN_API Vst3::initialize(FUnknown* context)
{
    // One object is reached as component and as controller, and many hosts initialise both
    // sides: a second call answers as the SDK's base does and keeps the working instance.
    if (initialized)
        return kResultFalse;
    return runGuarded(tresult(kResultFalse), [&]() -> tresult {
        // The host may have created the object on another thread.
        synchronizer.claimUiThread();
        // The outer guard turns an exception into a result but undoes nothing, so the cleanup
        // happens here and the exception then goes on to the guard.
        try {
            descriptor = ModuleRegistry::describe(productId, HostContext{1, 0, 0});
            instance = ModuleRegistry::create(productId, HostContext{1, 1, 0});
            ensureParameterListEditor(instance, 1);
            // An unknown product yields an empty instance; nothing could work on it.
            if (!isReady()) {
                dropInstance();
                return kResultFalse;
            }
            auto undo = std::dynamic_pointer_cast<UndoHandler>(instance.editorModel->undoHandler.lock());
            if (undo)
                undo->setContext(&instance);
            DefaultsEditorModel* defaults = instance.editorModel->getDefaults();
            // With no defaults model the id is -1, which no id that passes the range check in
            // takeParameterChanges can equal.
            onOffId = defaults ? defaults->enabled.index : -1;
            synchronizer.init(instance.editorModel, instance.dspModel, nullptr);
            synchronizer.setHooks(this);
            connectParameters();
            if (Vst3Module::initialize(context) != kResultOk) {
                dropInstance();
                return kResultFalse;
            }
            declareBuses();
            instance.controller->loadUserDefaultPreset();
            // Clears whatever loading the preset recorded, so undo cannot step back past the
            // user's default preset.
            if (undo)
                undo->clear();
            // Set last, so an attempt that failed on the way can be repeated.
            initialized = true;
            return kResultOk;
        } catch (...) {
            // Leave nothing half-built for the calls that follow.
            dropInstance();
            // The exception may have come before or after the base was initialised; the base is
            // ended in both cases, so that a later initialize can start over.
            Vst3Module::terminate();
            throw;
        }
    });
}

tresult PLUGIN_API Vst3::terminate()
{
    // Safe to repeat: hosts terminate the controller side and the component side alike.
    return runGuarded(tresult(kInternalError), [&] {
        initialized = false;
        // Hosts free their handler once terminated: no restart may reach it afterwards.
        restarts.setHandler(nullptr);
        dropInstance();
        return Vst3Module::terminate();
    });
}

void Vst3::dropInstance()
{
    synchronizer.setHooks(nullptr);
    // Cuts every connection made for this instance, so a later initialise starts clean.
    lifeToken = makeLifeToken();
    instance = PluginInstance{};
    hostVisible.clear();
}

void Vst3::declareBuses()
{
    if (!descriptor.isInstrument)
        addAudioInput(u"In", SpeakerArr::kStereo, kMain);
    // Two channels make a bus: 4 sidechain channels give Aux #1 and Aux #2, and an odd last
    // channel gets none.
    for (int32_t i = 1; i <= descriptor.sidechainChannels / 2; ++i) {
        const std::u16string name = u"Aux #" + toUtf16(std::to_wstring(i));
        addAudioInput(name.c_str(), SpeakerArr::kStereo, kAux);
    }
    addAudioOutput(u"Out", SpeakerArr::kStereo, kMain);
    for (int32_t j = 1; j <= descriptor.auxOutputChannels / 2; ++j) {
        const std::u16string name = u"Aux #" + toUtf16(std::to_wstring(j));
        addAudioOutput(name.c_str(), SpeakerArr::kStereo, kAux);
    }
    addEventInput(u"Event In", 1, kMain);
}

tresult PLUGIN_API Vst3::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                            int32 numOuts)
{
    return runGuarded(tresult(kResultFalse), [&]() -> tresult {
        if (numIns < 0 || numOuts < 0 || (numIns > 0 && !inputs) || (numOuts > 0 && !outputs))
            return kResultFalse;
        // Mono is accepted because a missing second channel simply becomes a null slot in
        // vst3FillChannelSlots.
        auto usable = [](SpeakerArrangement a) { return a == SpeakerArr::kStereo || a == SpeakerArr::kMono; };
        for (int32 i = 0; i < numIns; ++i)
            if (!usable(inputs[i]))
                return kResultFalse;
        for (int32 i = 0; i < numOuts; ++i)
            if (!usable(outputs[i]))
                return kResultFalse;
        // Each bus counts as two channels, and the extra 2 stands for the main bus. With 2
        // sidechain channels, two inputs pass (4 against 4) and three are refused (6 against 4).
        // The 64-bit type keeps the doubling from overflowing.
        if (int64_t{numIns} * 2 > int64_t{descriptor.sidechainChannels} + 2
            || int64_t{numOuts} * 2 > int64_t{descriptor.auxOutputChannels} + 2)
            return kResultFalse;
        return Vst3Module::setBusArrangements(inputs, numIns, outputs, numOuts);
    });
}

tresult PLUGIN_API Vst3::setupProcessing(ProcessSetup& setup)
{
    return runGuarded(tresult(kResultFalse), [&]() -> tresult {
        // A rate the processors cannot be prepared for would poison every filter.
        if (!std::isfinite(setup.sampleRate) || setup.sampleRate <= 0.0)
            return kResultFalse;
        if (isReady()) {
            sampleRate = setup.sampleRate;
            instance.editorModel->setSampleRate(sampleRate);
            instance.dspModel->setSampleRate(static_cast<float>(sampleRate));
            Dsp& dsp = *instance.dsps.front();
            // Has to come before the latency is read, which may depend on the rate.
            dsp.prepare(static_cast<float>(sampleRate));
            warmUp(dsp);
            // Hosts ask for the latency once activated, before the first block.
            reportedLatency.store(dsp.getLatency(), std::memory_order_relaxed);
        }
        return Vst3Module::setupProcessing(setup);
    });
}

tresult PLUGIN_API Vst3::setComponentHandler(IComponentHandler* handler)
{
    return runGuarded(tresult(kResultFalse), [&] {
        // Waits for a restart being made on another thread to the handler replaced.
        restarts.setHandler(handler);
        return Vst3Module::setComponentHandler(handler);
    });
}

tresult PLUGIN_API Vst3::setActive(TBool state)
{
    return runGuarded(tresult(kResultOk), [&] {
        if (state && isReady()) {
            instance.dsps.front()->reset();
            frontEnd.reset();
        }
        return tresult(kResultOk);
    });
}

uint32 PLUGIN_API Vst3::getLatencySamples()
{
    // The audio thread may store a new value while the host asks from another, hence the atomic.
    // Nothing else is published with it, so relaxed order is enough.
    return static_cast<uint32>(reportedLatency.load(std::memory_order_relaxed));
}

uint32 PLUGIN_API Vst3::getTailSamples()
{
    return kInfiniteTail;
}

IPlugView* PLUGIN_API Vst3::createView(FIDString name)
{
    if (!name || std::strcmp(name, "editor") != 0 || !isReady())
        return nullptr;
    return runGuarded(static_cast<IPlugView*>(nullptr), [&]() -> IPlugView* {
        synchronizer.claimUiThread();
        return new Vst3Editor(*this);
    });
}

tresult PLUGIN_API Vst3::process(ProcessData& data)
{
    // Clears the host's pointer on every way out of the block, exceptions included, since it is
    // valid only during the call.
    struct OutputChangesScope
    {
        Vst3& self;
        ~OutputChangesScope() { self.currentOutputChanges = nullptr; }
    };
    try {
        currentOutputChanges = data.outputParameterChanges;
        OutputChangesScope scope{*this};
        processBlock(data);
    } catch (const std::exception& e) {
        logException(e);
    } catch (...) {
        logUnknownException();
    }
    return kResultOk;
}

namespace {

// Points the channel slots at the buses' channels; slots of buses this block lacks are null.
inline void vst3FillChannelSlots(float** slots, int32_t& busesSet, AudioBusBuffers* buses, int32_t count) noexcept
{
    // A negative count becomes 0, and buses past maxBuses are ignored because the slot arrays hold
    // 2 * 8 pointers.
    const int32_t given = buses ? std::clamp<int32_t>(count, 0, Vst3::maxBuses) : 0;
    for (int32_t k = 0; k < given; ++k) {
        const AudioBusBuffers& bus = buses[k];
        float* const* channels = bus.channelBuffers32;
        slots[2 * k] = channels && bus.numChannels >= 1 ? channels[0] : nullptr;
        slots[2 * k + 1] = channels && bus.numChannels >= 2 ? channels[1] : nullptr;
    }
    // If the last block had 3 buses and this one has 1, slots 2 to 5 are cleared; otherwise they
    // would keep pointers into buffers the host may since have freed.
    for (int32_t k = given; k < busesSet; ++k)
        slots[2 * k] = slots[2 * k + 1] = nullptr;
    busesSet = given;
}

} // namespace

void Vst3::processBlock(ProcessData& data)
{
    if (!isReady())
        return;
    // Most blocks bring neither: they pay no call for them.
    if (data.inputEvents)
        takeEvents(data.inputEvents);
    if (data.inputParameterChanges)
        takeParameterChanges(data.inputParameterChanges);

    // Hosts may call with no samples just to deliver changes; those are already taken above.
    if (data.numSamples > 0) {
        Transport transport{0.0, 0.0, 0.0};
        if (const Vst::ProcessContext* context = data.processContext) {
            if (context->sampleRate > 0.0)
                transport.seconds = static_cast<double>(context->projectTimeSamples) / context->sampleRate;
            if (context->state & Vst::ProcessContext::kProjectTimeMusicValid)
                transport.quarterNotes = context->projectTimeMusic;
            // Tempo is in beats per minute, so 120 becomes 2 beats per second; without the flag
            // the field stays 0.
            if (context->state & Vst::ProcessContext::kTempoValid)
                transport.beatsPerSecond = context->tempo * (1.0 / 60.0);
        }

        vst3FillChannelSlots(inputSlots, inputBusesSet, data.inputs, data.numInputs);
        vst3FillChannelSlots(outputSlots, outputBusesSet, data.outputs, data.numOutputs);
        // Marks no channel as silent, so the host does not skip what is rendered below.
        if (data.outputs)
            for (int32 k = 0; k < data.numOutputs; ++k)
                data.outputs[k].silenceFlags = 0;

        frontEnd.process(descriptor, instance, synchronizer, transport, inputSlots, outputSlots, data.numSamples,
                         static_cast<float>(sampleRate), false, nullptr);
    }
    updateLatency();
}

void Vst3::takeEvents(IEventList* events)
{
    if (!events)
        return;
    const int32 count = events->getEventCount();
    for (int32 i = 0; i < count; ++i) {
        Event e{};
        if (events->getEvent(i, e) != kResultOk)
            continue;
        ProcessEvent out;
        out.offset = e.sampleOffset;
        switch (e.type) {
        case Event::kNoteOnEvent:
            // Types are the upper four bits of the MIDI status byte: 9 for note on, 8 for note
            // off, 10 for key pressure.
            out.type = 9;
            out.a.number = e.noteOn.pitch;
            // A note-on of zero velocity goes out as -1, so a note-on never carries 0.
            out.b = e.noteOn.velocity > 0.0f ? e.noteOn.velocity : -1.0f;
            break;
        case Event::kNoteOffEvent:
            out.type = 8;
            out.a.number = e.noteOff.pitch;
            out.b = e.noteOff.velocity;
            break;
        case Event::kPolyPressureEvent:
            out.type = 10;
            out.a.number = e.polyPressure.pitch;
            out.b = e.polyPressure.pressure;
            break;
        default:
            continue;
        }
        frontEnd.addEvent(out);
    }
}

void Vst3::takeParameterChanges(IParameterChanges* changes)
{
    if (!changes)
        return;
    const int32 count = changes->getParameterCount();
    for (int32 i = 0; i < count; ++i) {
        IParamValueQueue* queue = changes->getParameterData(i);
        if (!queue)
            continue;
        const int32 points = queue->getPointCount();
        int32 offset = 0;
        ParamValue value = 0.0;
        // Only the last point counts: of points at offsets 0, 64 and 128, the value at 128 is
        // taken and the others are dropped.
        if (points <= 0 || queue->getPoint(points - 1, offset, value) != kResultOk)
            continue;
        const ParamID id = queue->getParameterId();
        if (isProxy(id)) {
            // The mask strips the proxy bit, and the remainder drops the channel: 0x40000000 + 2 *
            // 130 + 7 gives controller 7.
            const int32_t controller = static_cast<int32_t>((id & 0x0FFFFFFFu) % proxyControllers);
            ProcessEvent out;
            out.offset = offset;
            if (controller < 128) {
                out.type = 11;
                out.a.number = controller;
                out.b = static_cast<float>(value);
            } else if (controller == 128) {
                out.type = 13;
                out.a.value = static_cast<float>(value);
            } else {
                out.type = 14;
                // Normalised 0 to 1 becomes -1 to 1, so 0.5 is the centre of the bend.
                out.a.value = static_cast<float>(value * 2.0 - 1.0);
            }
            frontEnd.addEvent(out);
            continue;
        }
        const auto& states = instance.dspModel->parameters;
        if (id >= states.size() || !states[id] || !states[id]->mapper)
            continue;
        // The host sees this parameter inverted: its 1.0 is stored as 0.0.
        if (static_cast<int32_t>(id) == onOffId)
            value = 1.0 - value;
        ParameterRawData raw = 0;
        states[id]->mapper->normalisedToRaw(static_cast<float>(value), &raw);
        // Carries no sample offset, unlike the proxy events, so the point's position in the block
        // is lost here.
        synchronizer.queueDspChange(static_cast<int>(id), raw);
    }
}

void Vst3::updateLatency()
{
    const int32_t latency = instance.dsps.front()->getLatency();
    if (latency != reportedLatency.load(std::memory_order_relaxed)) {
        // Stored before the request, so a host that reacts at once reads the new latency, and the
        // next block finds no difference and does not ask again.
        reportedLatency.store(latency, std::memory_order_relaxed);
        restarts.request(kLatencyChanged);
    }
}

} // namespace corvid
