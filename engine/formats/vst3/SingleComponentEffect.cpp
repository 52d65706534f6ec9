/*
 * Joins the component, audio processor and edit controller sides of a VST3 plug-in in one object
 * and gives default answers for them. Busses live in four lists, by media type and direction; the
 * add methods fill them, and the host's bus calls look them up by index. terminate empties the
 * lists before the controller shuts down. Processing and component state are only stubs here,
 * answering kNotImplemented, while setupProcessing stores the setup that canProcessSampleSize
 * admits.
 */
#include "engine/formats/vst3/SingleComponentEffect.h"

#include "pluginterfaces/gui/iplugview.h"

// The SDK's identifier units leave the view interface out; the edit controller needs it.
// Defined here, in a unit every user of the effect links, so the linker always finds it.
namespace Steinberg {
DEF_CLASS_IID(IPlugView)
} // namespace Steinberg

namespace corvid::vst3 {

using namespace Steinberg;
using namespace Steinberg::Vst;

SingleComponentEffect::SingleComponentEffect()
    : audioInputs(kAudio, kInput), audioOutputs(kAudio, kOutput), eventInputs(kEvent, kInput),
      eventOutputs(kEvent, kOutput)
{
    // Gives the setup a valid sample size before the host first calls setupProcessing.
    processSetup.symbolicSampleSize = kSample32;
}

SingleComponentEffect::~SingleComponentEffect() = default;

tresult PLUGIN_API SingleComponentEffect::initialize(FUnknown* context)
{
    return EditController::initialize(context);
}

tresult PLUGIN_API SingleComponentEffect::terminate()
{
    removeAllBusses();
    return EditController::terminate();
}

tresult PLUGIN_API SingleComponentEffect::getControllerClassId(TUID)
{
    // Tells the host there is no separate controller class to create, as this object is its own
    // controller.
    return kNotImplemented;
}

tresult PLUGIN_API SingleComponentEffect::setIoMode(IoMode)
{
    return kNotImplemented;
}

BusList* SingleComponentEffect::getBusList(MediaType type, BusDirection dir)
{
    // An unknown type or direction gives null, which getBusCount turns into 0 and the indexed
    // calls into kInvalidArgument.
    if (type == kAudio)
        return dir == kInput ? &audioInputs : dir == kOutput ? &audioOutputs : nullptr;
    if (type == kEvent)
        return dir == kInput ? &eventInputs : dir == kOutput ? &eventOutputs : nullptr;
    return nullptr;
}

int32 PLUGIN_API SingleComponentEffect::getBusCount(MediaType type, BusDirection dir)
{
    BusList* list = getBusList(type, dir);
    return list ? static_cast<int32>(list->size()) : 0;
}

tresult PLUGIN_API SingleComponentEffect::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& info)
{
    BusList* list = getBusList(type, dir);
    // With two busses, indexes 0 and 1 pass; 2 and -1 are refused before the cast to an unsigned
    // index.
    if (!list || index < 0 || index >= static_cast<int32>(list->size()))
        return kInvalidArgument;
    Bus* bus = list->at(static_cast<size_t>(index));
    // The bus does not know which list it is in, so type and direction are filled in here and
    // getInfo adds the rest.
    info.mediaType = type;
    info.direction = dir;
    return bus->getInfo(info) ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API SingleComponentEffect::getRoutingInfo(RoutingInfo&, RoutingInfo&)
{
    return kNotImplemented;
}

tresult PLUGIN_API SingleComponentEffect::activateBus(MediaType type, BusDirection dir, int32 index, TBool state)
{
    BusList* list = getBusList(type, dir);
    if (!list || index < 0 || index >= static_cast<int32>(list->size()))
        return kInvalidArgument;
    list->at(static_cast<size_t>(index))->setActive(state);
    return kResultTrue;
}

tresult PLUGIN_API SingleComponentEffect::setActive(TBool)
{
    // Switching on or off needs no work at this level, so both are accepted.
    return kResultOk;
}

tresult PLUGIN_API SingleComponentEffect::setComponentState(IBStream*)
{
    return kNotImplemented;
}

tresult SingleComponentEffect::setComponentSideState(IBStream*)
{
    return kNotImplemented;
}

tresult SingleComponentEffect::getComponentSideState(IBStream*)
{
    return kNotImplemented;
}

tresult PLUGIN_API SingleComponentEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                             SpeakerArrangement* outputs, int32 numOuts)
{
    // The checks all come before the first change, so a refused call leaves every bus as it was.
    if (numIns < 0 || numOuts < 0)
        return kInvalidArgument;
    // Asking for more busses than exist is a refusal, not a bad argument: with one input, numIns =
    // 2 gives kResultFalse. Fewer is accepted, and the busses beyond the count keep their
    // arrangement.
    if (numIns > static_cast<int32>(audioInputs.size()) || numOuts > static_cast<int32>(audioOutputs.size()))
        return kResultFalse;
    // A null array is fine as long as its count is 0.
    if ((numIns > 0 && !inputs) || (numOuts > 0 && !outputs))
        return kInvalidArgument;
    // FCast gives null for a bus that is not an AudioBus, and such a bus is passed over.
    for (int32 i = 0; i < numIns; ++i)
        if (auto* bus = FCast<AudioBus>(audioInputs.at(static_cast<size_t>(i)).get()))
            bus->setArrangement(inputs[i]);
    for (int32 i = 0; i < numOuts; ++i)
        if (auto* bus = FCast<AudioBus>(audioOutputs.at(static_cast<size_t>(i)).get()))
            bus->setArrangement(outputs[i]);
    return kResultTrue;
}

tresult PLUGIN_API SingleComponentEffect::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr)
{
    BusList* list = getBusList(kAudio, dir);
    if (!list || index < 0 || index >= static_cast<int32>(list->size()))
        return kInvalidArgument;
    auto* bus = FCast<AudioBus>(list->at(static_cast<size_t>(index)).get());
    if (!bus)
        return kResultFalse;
    arr = bus->getArrangement();
    return kResultTrue;
}

tresult PLUGIN_API SingleComponentEffect::canProcessSampleSize(int32 symbolicSampleSize)
{
    // Only 32-bit float is accepted; a 64-bit request gets kResultFalse.
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

uint32 PLUGIN_API SingleComponentEffect::getLatencySamples()
{
    // No delay is reported, so a subclass that adds latency has to override this.
    return 0;
}

tresult PLUGIN_API SingleComponentEffect::setupProcessing(ProcessSetup& setup)
{
    // A virtual call, so a subclass that admits another sample size there has it accepted here
    // too. On refusal the earlier setup stays in force.
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue)
        return kResultFalse;
    processSetup = setup;
    return kResultOk;
}

tresult PLUGIN_API SingleComponentEffect::setProcessing(TBool)
{
    return kNotImplemented;
}

tresult PLUGIN_API SingleComponentEffect::process(ProcessData&)
{
    return kNotImplemented;
}

uint32 PLUGIN_API SingleComponentEffect::getTailSamples()
{
    // Tells the host that no sound follows once the input has ended.
    return kNoTail;
}

AudioBus* SingleComponentEffect::addAudioInput(const TChar* name, SpeakerArrangement arr, BusType type, int32 flags)
{
    auto* bus = new AudioBus(name, type, flags, arr);
    // owned takes over the reference from new without adding one, so the list is the bus's owner.
    // The returned pointer is borrowed and must not be released by the caller. The place in the
    // list is the index the host uses, so the order of the add calls matters.
    audioInputs.emplace_back(owned(bus));
    return bus;
}

AudioBus* SingleComponentEffect::addAudioOutput(const TChar* name, SpeakerArrangement arr, BusType type, int32 flags)
{
    auto* bus = new AudioBus(name, type, flags, arr);
    audioOutputs.emplace_back(owned(bus));
    return bus;
}

EventBus* SingleComponentEffect::addEventInput(const TChar* name, int32 channels, BusType type, int32 flags)
{
    // The channel count is second here but last in the EventBus constructor; both are integers, so
    // a swap with flags would compile unnoticed.
    auto* bus = new EventBus(name, type, flags, channels);
    eventInputs.emplace_back(owned(bus));
    return bus;
}

// Releases the lists' references; pointers handed out by the add methods must not be used after
// this.
void SingleComponentEffect::removeAllBusses()
{
    audioInputs.clear();
    audioOutputs.clear();
    eventInputs.clear();
    eventOutputs.clear();
}

} // namespace corvid::vst3
