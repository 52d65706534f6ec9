#pragma once

#include "engine/core/process/DspProcessHandler.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "engine/formats/HostEditBrackets.h"
#include "engine/formats/vst2/AudioEffect.h"
#include "engine/formats/vst2/Vst2Editor.h"
#include "engine/platform/EventSlot.h"
#include "engine/platform/MainThreadCaller.h"
#include "engine/registry/PluginDescriptor.h"
#include "engine/registry/PluginInstance.h"

#include <cstdint>
#include <memory>
#include <string>

namespace corvid {

class EditorModel;
class ParameterBase;
class UndoHandler;

// Holds the engine's library reference for the whole life of a VST2 instance: taken
// right after the kit is built, given back just before the kit goes.
class Vst2Module : public AudioEffectX
{
public:
    explicit Vst2Module(vst2::HostCallback hostCallback);
    ~Vst2Module() override;
};

// The VST 2.4 face of one product instance.
class Vst2 : public Vst2Module
{
public:
    // Throws when the product is unknown or its instance cannot be built.
    static Vst2* create(vst2::HostCallback hostCallback, int32_t productId);

    Vst2(vst2::HostCallback hostCallback, int32_t productId);
    ~Vst2() override;

    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;

    void resume() override;
    void setSampleRate(float rate) override;
    void processReplacing(float** inputs, float** outputs, int32_t frames) override;
    int32_t processEvents(vst2::VstEvents* events) override;

    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    void getParameterDisplay(int32_t index, char* text) override;
    void getParameterName(int32_t index, char* text) override;

    int32_t getProgram() override;
    void setProgram(int32_t program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;

    int32_t getChunk(void** data, bool isPreset) override;
    int32_t setChunk(void* data, int32_t byteSize, bool isPreset) override;
    bool beginSetProgram() override;
    bool endSetProgram() override;
    int32_t beginLoadBank(void*) override { return 1; }
    int32_t beginLoadProgram(void*) override { return 1; }

    bool getInputProperties(int32_t index, vst2::VstPinProperties* properties) override;
    bool getOutputProperties(int32_t index, vst2::VstPinProperties* properties) override;
    bool setSpeakerArrangement(vst2::VstSpeakerArrangement* input, vst2::VstSpeakerArrangement* output) override;
    bool getSpeakerArrangement(vst2::VstSpeakerArrangement**, vst2::VstSpeakerArrangement**) override
    {
        return false;
    }
    int32_t getPlugCategory() override;
    bool getEffectName(char* text) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    intptr_t vendorSpecific(int32_t code, intptr_t value, void* ptr, float opt) override;
    int32_t canDo(char* text) override;

    const PluginDescriptor& getDescriptor() const noexcept { return descriptor; }
    PluginInstance& getInstance() noexcept { return instance; }
    ModelSynchronizer& getSynchronizer() noexcept { return synchronizer; }
    Vst2Editor& getEditor() noexcept { return *editor; }
    int32_t getHostKind() const noexcept { return hostKind; }
    bool hasExtraInput() const noexcept { return extraInput; }
    bool isMono() const noexcept { return mono; }

private:
    void recognizeHost();
    void connectParameters(EditorModel& model);
    // Null for an index outside the host parameters.
    std::shared_ptr<ParameterBase> hostParameter(int32_t index) const;
    bool isBypass(const ParameterBase& parameter) const noexcept;
    float hostValue(const ParameterBase& parameter) const;
    // A parameter's raw value as the host last set it, read on any thread; false when
    // the parameter's own value answers.
    bool readRecorded(const ParameterBase& parameter, ParameterRawData& raw);
    void releaseEditorHold() noexcept;
    std::shared_ptr<UndoHandler> undoHandler() const;
    void clearUndoHistory() const;
    void reportDisplayChange();
    bool fillPin(int32_t index, vst2::VstPinProperties* properties, bool input) const;
    void checkLatency(bool fromAudioThread);

    PluginDescriptor descriptor;
    PluginInstance instance;
    std::wstring displayName;
    MainThreadCaller latencyNotifier;
    ModelSynchronizer synchronizer;
    DspProcessHandler processHandler;
    int32_t onOffId = -1;
    int32_t hostKind = 0;
    bool mono = false;
    bool midiInput = false;
    bool extraInput = false;
    bool displayUpdatesHeld = false;
    bool editorHoldsUiThread = false;
    std::string chunkBuffer;
    std::unique_ptr<Vst2Editor> editor;
    // The editor's gestures, told to the host with their first change.
    HostEditBrackets hostEdits;
    // Every connection the constructor makes is tracked by this; dropping it first in
    // the destructor cuts them all before anything they use is torn down.
    std::shared_ptr<LifeToken> lifeToken = makeLifeToken();
};

} // namespace corvid
