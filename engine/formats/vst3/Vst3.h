#pragma once

#include "engine/core/process/DspProcessHandler.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "engine/formats/HostEditBrackets.h"
#include "engine/formats/vst3/SingleComponentEffect.h"
#include "engine/formats/vst3/Vst3Restarts.h"
#include "engine/platform/EventSlot.h"
#include "engine/registry/PluginDescriptor.h"
#include "engine/registry/PluginInstance.h"

#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvid {

class ParameterBase;
class RawParameterMapper;

// Holds a library reference for as long as the VST3 object exists.
class Vst3Module : public vst3::SingleComponentEffect
{
public:
    Vst3Module();
    ~Vst3Module() override;
};

// The VST3 face of one product instance: processor and edit controller in one object.
// Host calls are guarded: no exception leaves any of them.
class Vst3 : public Vst3Module, public Steinberg::Vst::IMidiMapping, public ModelSynchronizerHooks
{
public:
    // MIDI proxy parameters: 16 channels of 128 controllers, channel pressure and pitch bend.
    static constexpr Steinberg::Vst::ParamID proxyBit = 0x40000000;
    static constexpr int32_t proxyControllers = 130;
    static constexpr int32_t proxyCount = 16 * proxyControllers;
    static constexpr int32_t maxBuses = 8;

    explicit Vst3(int32_t productId);
    ~Vst3() override;

    // The factory's creation function: the context word holds the product's identifier.
    static Steinberg::FUnknown* createInstance(void* context);

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return Vst3Module::addRef(); }
    Steinberg::uint32 PLUGIN_API release() override { return Vst3Module::release(); }

    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API terminate() override;

    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::tresult PLUGIN_API getParameterInfo(Steinberg::int32 index, Steinberg::Vst::ParameterInfo& info) override;
    Steinberg::tresult PLUGIN_API getParamStringByValue(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value,
                                                        Steinberg::Vst::String128 string) override;
    Steinberg::tresult PLUGIN_API getParamValueByString(Steinberg::Vst::ParamID id, Steinberg::Vst::TChar* string,
                                                        Steinberg::Vst::ParamValue& value) override;
    Steinberg::Vst::ParamValue PLUGIN_API normalizedParamToPlain(Steinberg::Vst::ParamID id,
                                                                 Steinberg::Vst::ParamValue value) override;
    Steinberg::Vst::ParamValue PLUGIN_API plainParamToNormalized(Steinberg::Vst::ParamID id,
                                                                 Steinberg::Vst::ParamValue plain) override;
    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID id,
                                                     Steinberg::Vst::ParamValue value) override;
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;
    Steinberg::tresult PLUGIN_API setComponentHandler(Steinberg::Vst::IComponentHandler* handler) override;

    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                     Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) override;
    Steinberg::uint32 PLUGIN_API getLatencySamples() override;
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;
    Steinberg::uint32 PLUGIN_API getTailSamples() override;

    // IMidiMapping
    Steinberg::tresult PLUGIN_API getMidiControllerAssignment(Steinberg::int32 busIndex, Steinberg::int16 channel,
                                                              Steinberg::Vst::CtrlNumber controller,
                                                              Steinberg::Vst::ParamID& id) override;

    // ModelSynchronizerHooks (audio thread)
    bool onMidiParameterChange(int parameterIndex, float normalisedValue) override;

    // For tests and the editor.
    const PluginInstance& getInstance() const { return instance; }
    const PluginDescriptor& getDescriptor() const { return descriptor; }
    ModelSynchronizer& getSynchronizer() { return synchronizer; }
    int32_t getOnOffParameterId() const { return onOffId; }
    bool isLoadingState() const { return loadingState; }

protected:
    // IComponent::setState / getState.
    Steinberg::tresult setComponentSideState(Steinberg::IBStream* state) override;
    Steinberg::tresult getComponentSideState(Steinberg::IBStream* state) override;
    // IEditController::setComponentState.
    Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override;

private:
    bool isReady() const;
    void dropInstance();
    void declareBuses();
    void connectParameters();
    void processBlock(Steinberg::Vst::ProcessData& data);
    void takeEvents(Steinberg::Vst::IEventList* events);
    void takeParameterChanges(Steinberg::Vst::IParameterChanges* changes);
    void updateLatency();

    static bool isProxy(Steinberg::Vst::ParamID id) { return (id & proxyBit) != 0; }
    // The product parameter with this identifier, or null (proxies included).
    ParameterBase* findParameter(Steinberg::Vst::ParamID id);
    // A parameter as the host last set it, read on any thread.
    float readNormalised(ParameterBase& parameter);
    ParameterRawData readRaw(ParameterBase& parameter);
    void reportEdit(int32_t id, ParameterBase& parameter, uint32_t raw);
    void reportTitlesChanged();

    int32_t productId;
    PluginDescriptor descriptor;
    PluginInstance instance;
    DspProcessHandler frontEnd;
    ModelSynchronizer synchronizer;
    // Latency changes noticed on the audio thread reach the host through it.
    Vst3Restarts restarts;
    std::atomic<int32_t> reportedLatency{0};
    int32_t onOffId = -1;
    double sampleRate = 1.0;
    Steinberg::Vst::IParameterChanges* currentOutputChanges = nullptr;
    // The host's channels as the front end takes them: kept between blocks, so that a block
    // rewrites only the slots of its own buses and those the previous block set.
    float* inputSlots[2 * maxBuses] = {};
    float* outputSlots[2 * maxBuses] = {};
    int32_t inputBusesSet = 0;
    int32_t outputBusesSet = 0;
    bool loadingState = false;
    bool initialized = false;
    // The last saved blob and the room of the last loaded one, kept for the next save and load.
    std::string savedBlob;
    std::string loadedBlob;
    // Built at initialize, read on the audio thread: per parameter identifier, whether the
    // host sees it (the editor mappers are the synchroniser's).
    std::vector<uint8_t> hostVisible;
    // The editor's gestures, told to the host with their first change.
    HostEditBrackets hostEdits;
    // Connections to the parameters lapse with it; reset first on destruction.
    std::shared_ptr<LifeToken> lifeToken;
};

} // namespace corvid
