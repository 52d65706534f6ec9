#pragma once

#include "engine/core/ParameterRawData.h"
#include "engine/core/process/DspProcessHandler.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "engine/formats/HostEditBrackets.h"
#include "engine/formats/au/abi/AudioUnitAbi.h"
#include "engine/formats/au/cf/CFText.h"
#include "engine/platform/EventSlot.h"
#include "engine/registry/PluginDescriptor.h"
#include "engine/registry/PluginInstance.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvid {

class UI;
class ParameterBase;
class UIWindowX11;

// The head of every unit record: the platform's plug-in interface (whose address is what the
// host holds) and the way back to the record.
struct AudioUnitRecordHead
{
    au::AudioComponentPlugInInterface plugIn;
    class WUJAudioUnit* unit;
};

// One Audio Unit instance of a product. The host reaches it only through the plug-in interface
// at its start and the methods its lookup hands out; each method takes the record first and
// answers a status. No exception leaves any of them. Everything but rendering and MIDI runs on
// the host's main thread (the thread that made the record is the synchroniser's UI thread).
class WUJAudioUnit
{
public:
    static constexpr uint32_t defaultMaxFrames = 4096;
    static constexpr int maxListeners = 256;
    static constexpr int maxRenderNotifications = 256;
    static constexpr int channelSlots = 16;
    static constexpr int32_t manufacturer = static_cast<int32_t>(au::fourCharCode("CrVd"));
    static constexpr au::AudioUnitPropertyID instancePointerProperty = 1586293;

    // Null for a product the registry does not know; throws when the record cannot be built.
    static WUJAudioUnit* create(int32_t productId);
    // The Component Manager entry of the product.
    static au::ComponentResult legacyEntryPoint(au::ComponentParameters* parameters, void* storage,
                                                int32_t productId);

    explicit WUJAudioUnit(const PluginDescriptor& descriptor);
    ~WUJAudioUnit();
    WUJAudioUnit(const WUJAudioUnit&) = delete;
    WUJAudioUnit& operator=(const WUJAudioUnit&) = delete;

    // What the factory hands the host, and back.
    au::AudioComponentPlugInInterface* plugInInterface() { return &head.plugIn; }
    static WUJAudioUnit* fromSelf(void* self) { return self ? static_cast<AudioUnitRecordHead*>(self)->unit : nullptr; }

    // The plug-in interface.
    static au::OSStatus open(void* self, au::AudioComponentInstance instance);
    static au::OSStatus close(void* self);
    static au::AudioComponentMethod lookup(int16_t selector);

    // The selector operations (self is the plug-in record).
    static au::OSStatus initialize(void* self);
    static au::OSStatus uninitialize(void* self);
    static au::OSStatus reset(void* self, au::AudioUnitScope scope, au::AudioUnitElement element);
    static au::OSStatus getPropertyInfo(void* self, au::AudioUnitPropertyID id, au::AudioUnitScope scope,
                                        au::AudioUnitElement element, uint32_t* outSize, au::Boolean* outWritable);
    static au::OSStatus getProperty(void* self, au::AudioUnitPropertyID id, au::AudioUnitScope scope,
                                    au::AudioUnitElement element, void* outData, uint32_t* ioSize);
    static au::OSStatus setProperty(void* self, au::AudioUnitPropertyID id, au::AudioUnitScope scope,
                                    au::AudioUnitElement element, const void* inData, uint32_t inSize);
    static au::OSStatus getParameter(void* self, au::AudioUnitParameterID id, au::AudioUnitScope scope,
                                     au::AudioUnitElement element, au::AudioUnitParameterValue* outValue);
    static au::OSStatus setParameter(void* self, au::AudioUnitParameterID id, au::AudioUnitScope scope,
                                     au::AudioUnitElement element, au::AudioUnitParameterValue value,
                                     uint32_t bufferOffset);
    static au::OSStatus scheduleParameters(void* self, const au::AudioUnitParameterEvent* events, uint32_t count);
    static au::OSStatus addPropertyListener(void* self, au::AudioUnitPropertyID id,
                                            au::AudioUnitPropertyListenerProc proc, void* userData);
    static au::OSStatus removePropertyListener(void* self, au::AudioUnitPropertyID id,
                                               au::AudioUnitPropertyListenerProc proc);
    static au::OSStatus removePropertyListenerWithUserData(void* self, au::AudioUnitPropertyID id,
                                                           au::AudioUnitPropertyListenerProc proc, void* userData);
    static au::OSStatus render(void* self, au::AudioUnitRenderActionFlags* ioActionFlags,
                               const au::AudioTimeStamp* timeStamp, uint32_t outputBus, uint32_t frames,
                               au::AudioBufferList* ioData);
    static au::OSStatus addRenderNotify(void* self, au::AURenderCallback proc, void* userData);
    static au::OSStatus removeRenderNotify(void* self, au::AURenderCallback proc, void* userData);
    static au::OSStatus midiEvent(void* self, uint32_t status, uint32_t data1, uint32_t data2, uint32_t offset);

    // Tells the host that a property changed: its listeners of that property when it has any
    // listener at all, else one property-change event.
    void notifyPropertyChanged(au::AudioUnitPropertyID id, au::AudioUnitScope scope, au::AudioUnitElement element);

    // The editor's native view (an X window placed nowhere until the host embeds it); 0 when
    // no view can be made. The same view for every request.
    unsigned long createEditorView();

    // For tests and the view factory.
    bool isOpen() const { return instance.editorModel != nullptr; }
    const PluginDescriptor& getDescriptor() const { return descriptor; }
    PluginInstance& getInstance() { return instance; }
    ModelSynchronizer& getSynchronizer() { return synchronizer; }
    au::AudioComponentInstance getComponentInstance() const { return componentInstance; }
    int32_t getInputBusCount() const { return inputBusCount; }
    int32_t getOutputBusCount() const { return outputBusCount; }
    uint32_t getMaxFrames() const { return maxFrames; }
    int32_t getPresentPresetNumber() const { return presentPresetNumber; }
    bool isLogicHost() const { return logicHost; }
    const std::vector<au::AUPreset>& getFactoryPresets() const { return factoryPresets; }
    UIWindowX11* getEditorWindow() const { return editorWindow.get(); }
    int32_t getBypassIndex() const { return bypassIndex; }

private:
    enum class Mode
    {
        info,
        read,
        write,
    };

    struct PropertyListener
    {
        au::AudioUnitPropertyID id;
        au::AudioUnitPropertyListenerProc proc;
        void* userData;
    };

    struct RenderNotification
    {
        au::AURenderCallback proc;
        void* userData;
    };

    // Lifecycle.
    au::OSStatus openInstance(au::AudioComponentInstance instance);
    void connectParameter(ParameterBase& parameter);
    void buildFactoryPresets();
    void resizeBuffers();
    void applySampleRate(double rate);
    void resetProcessing();
    void onSampleRateChanged();
    void clearUndoHistory();

    // Properties.
    au::OSStatus dispatchProperty(Mode mode, au::AudioUnitPropertyID id, au::AudioUnitScope scope,
                                  au::AudioUnitElement element, uint32_t* size, au::Boolean* writable, void* data);
    au::OSStatus checkStreamFormat(const au::AudioStreamBasicDescription& format) const;
    int32_t busCount(au::AudioUnitScope scope) const;

    // Saved state and presets.
    cf::CFMutableDictionaryRef writeClassInfo();
    au::OSStatus readClassInfo(cf::CFPropertyListRef dictionary, bool fromDocument);
    int32_t unitType() const;
    void readPresentPreset(au::AUPreset& preset);
    void writePresentPreset(const au::AUPreset& preset);

    // Parameters.
    std::shared_ptr<ParameterBase> hostParameter(au::AudioUnitParameterID id) const;
    bool isBypass(const ParameterBase& parameter) const;
    void applyHostValue(ParameterBase& parameter, float value);
    void fillParameterInfo(ParameterBase& parameter, au::AudioUnitParameterInfo& info);
    au::OSStatus valueToText(au::AudioUnitParameterStringFromValue& request);
    au::OSStatus textToValue(au::AudioUnitParameterValueFromString& request);
    void notifyParameterEvent(au::AudioUnitEventType type, int32_t hostId);

    // Rendering.
    au::OSStatus renderBlock(au::AudioUnitRenderActionFlags* ioActionFlags, const au::AudioTimeStamp* timeStamp,
                             uint32_t outputBus, uint32_t frames, au::AudioBufferList* ioData);
    void pullInput(const au::AudioTimeStamp* timeStamp, int32_t bus, uint32_t frames);
    void processBlock(const au::AudioTimeStamp& timeStamp, uint32_t frames);
    void silenceOutputs(uint32_t frames);
    void callRenderNotifications(au::AudioUnitRenderActionFlags* flags, const au::AudioTimeStamp* timeStamp,
                                 uint32_t outputBus, uint32_t frames, au::AudioBufferList* ioData);
    float* inputChannel(int32_t bus, int32_t channel) { return inputBuffers.data() + (2 * bus + channel) * maxFrames; }
    float* outputChannel(int32_t bus, int32_t channel)
    {
        return outputBuffers.data() + (2 * bus + channel) * maxFrames;
    }

    AudioUnitRecordHead head;
    au::AudioComponentInstance componentInstance = nullptr;
    PluginDescriptor descriptor;
    PluginInstance instance;
    std::vector<ParameterRawData> rawValues;
    uint32_t maxFrames = defaultMaxFrames;
    au::AudioStreamBasicDescription inputFormat;
    au::AudioStreamBasicDescription outputFormat;
    std::array<PropertyListener, maxListeners> propertyListeners{};
    int32_t propertyListenerCount = 0;
    std::array<RenderNotification, maxRenderNotifications> renderNotifications{};
    int32_t renderNotificationCount = 0;
    std::vector<au::AUPreset> factoryPresets;
    int32_t presentPresetNumber = -1;
    // The size of the last saved state: the room the next save's stream starts with.
    size_t lastSavedStateSize = 0;
    // A saved state's version, type, subtype and manufacturer, made at the first save.
    std::array<cf::CFOwned<cf::CFNumberRef>, 4> classInfoNumbers;
    // The preset name of the last save, and its string, shared by the saves that follow.
    std::wstring savedNameText;
    cf::CFOwned<cf::CFStringRef> savedName;
    int32_t inputBusCount = 0;
    int32_t outputBusCount = 0;
    std::vector<au::AURenderCallbackStruct> renderCallbacks;
    std::vector<au::AudioUnitConnection> connections;
    std::vector<float> inputBuffers;
    std::vector<float> outputBuffers;
    // The editor's gestures, told to the listeners with their first change.
    HostEditBrackets hostEdits;
    std::shared_ptr<LifeToken> livenessToken; // ends every connection the unit made
    double lastSampleTime = -12345.0;
    int32_t reportedLatency = 0;
    bool logicHost = false;
    au::HostCallbackInfo hostCallbacks{};
    ModelSynchronizer synchronizer;
    DspProcessHandler processHandler;
    std::shared_ptr<UI> editorUi;
    std::unique_ptr<UIWindowX11> editorWindow;
    int32_t bypassIndex = -1;
};

} // namespace corvid
