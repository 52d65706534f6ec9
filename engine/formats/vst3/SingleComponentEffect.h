/*
 * Gives a plug-in one reference-counted object that a host can query as edit controller, component
 * or audio processor. A state call that arrives through IComponent enters ComponentStateSide and
 * goes on to setComponentSideState or getComponentSideState, while the same call through
 * IEditController goes to the SDK's EditController. A derived class declares its buses through the
 * add helpers, and the host's bus calls then refer to them by media type, direction and index.
 * Since both sides share one object, initialize and terminate can arrive from each of them, so
 * overrides have to expect repeats.
 */
#pragma once

#include "public.sdk/source/vst/vstbus.h"
#include "public.sdk/source/vst/vsteditcontroller.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"

namespace corvid::vst3 {

namespace detail {

// IComponent and IEditController both name their state calls setState/getState; one C++
// override would serve both. This layer gives the component side names of its own, so
// the controller side keeps the edit controller's "not implemented".
class ComponentStateSide : public Steinberg::Vst::IComponent
{
public:
    // Final, because a derived class that declared setState itself would override this one and the
    // controller's at once; here that is a compile error.
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) final { return setComponentSideState(state); }
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) final { return getComponentSideState(state); }

protected:
    virtual Steinberg::tresult setComponentSideState(Steinberg::IBStream* state) = 0;
    virtual Steinberg::tresult getComponentSideState(Steinberg::IBStream* state) = 0;
};

} // namespace detail

// One object that is processor and edit controller at once. Holds the bus lists and the
// process setup; everything a product does is left to the derived class.
class SingleComponentEffect : public Steinberg::Vst::EditController,
                              public detail::ComponentStateSide,
                              public Steinberg::Vst::IAudioProcessor
{
public:
    // BusList has no default constructor, so the constructor has to give each of the four lists
    // its media type and direction.
    SingleComponentEffect();
    ~SingleComponentEffect() override;

    // IPluginBase (reached through both the controller and the component)
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    // Vst3 also calls this after an initialize that threw and on a repeated terminate, so it may
    // run with the base never initialised.
    Steinberg::tresult PLUGIN_API terminate() override;

    // IComponent
    Steinberg::tresult PLUGIN_API getControllerClassId(Steinberg::TUID classId) override;
    Steinberg::tresult PLUGIN_API setIoMode(Steinberg::Vst::IoMode mode) override;
    Steinberg::int32 PLUGIN_API getBusCount(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir) override;
    Steinberg::tresult PLUGIN_API getBusInfo(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                             Steinberg::int32 index, Steinberg::Vst::BusInfo& bus) override;
    Steinberg::tresult PLUGIN_API getRoutingInfo(Steinberg::Vst::RoutingInfo& inInfo,
                                                 Steinberg::Vst::RoutingInfo& outInfo) override;
    Steinberg::tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                              Steinberg::int32 index, Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;

    // IEditController: a single component keeps its whole state on the component side.
    Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override;

    // IAudioProcessor
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                     Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) override;
    Steinberg::tresult PLUGIN_API getBusArrangement(Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                                                    Steinberg::Vst::SpeakerArrangement& arr) override;
    // Vst3 leaves this as it is and reads only channelBuffers32 in its process, so a change that
    // admits 64-bit samples here needs a second path there.
    Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
    Steinberg::uint32 PLUGIN_API getLatencySamples() override;
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;
    Steinberg::uint32 PLUGIN_API getTailSamples() override;

    // The interface map answers queryInterface for the two processor interfaces and passes other
    // identifiers to EditController. The reference-count calls go to EditController's counter too,
    // so a reference taken through any of the interfaces holds the one object.
    OBJ_METHODS(SingleComponentEffect, Steinberg::Vst::EditController)
    DEFINE_INTERFACES
        DEF_INTERFACE(Steinberg::Vst::IComponent)
        DEF_INTERFACE(Steinberg::Vst::IAudioProcessor)
    END_DEFINE_INTERFACES(Steinberg::Vst::EditController)
    REFCOUNT_METHODS(Steinberg::Vst::EditController)

protected:
    Steinberg::tresult setComponentSideState(Steinberg::IBStream* state) override;
    Steinberg::tresult getComponentSideState(Steinberg::IBStream* state) override;

    // Hosts address a bus by its index, so the order of the add calls is part of the layout a host
    // sees. With the default flag the bus is announced as active from the start.
    Steinberg::Vst::AudioBus* addAudioInput(const Steinberg::Vst::TChar* name, Steinberg::Vst::SpeakerArrangement arr,
                                            Steinberg::Vst::BusType type = Steinberg::Vst::kMain,
                                            Steinberg::int32 flags = Steinberg::Vst::BusInfo::kDefaultActive);
    Steinberg::Vst::AudioBus* addAudioOutput(const Steinberg::Vst::TChar* name, Steinberg::Vst::SpeakerArrangement arr,
                                             Steinberg::Vst::BusType type = Steinberg::Vst::kMain,
                                             Steinberg::int32 flags = Steinberg::Vst::BusInfo::kDefaultActive);
    // The channels argument counts the MIDI channels the bus carries, not audio channels.
    Steinberg::Vst::EventBus* addEventInput(const Steinberg::Vst::TChar* name, Steinberg::int32 channels,
                                            Steinberg::Vst::BusType type = Steinberg::Vst::kMain,
                                            Steinberg::int32 flags = Steinberg::Vst::BusInfo::kDefaultActive);
    void removeAllBusses();

    Steinberg::Vst::BusList* getBusList(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir);

    Steinberg::Vst::ProcessSetup processSetup{};
    Steinberg::Vst::BusList audioInputs;
    Steinberg::Vst::BusList audioOutputs;
    Steinberg::Vst::BusList eventInputs;
    Steinberg::Vst::BusList eventOutputs;
};

} // namespace corvid::vst3
