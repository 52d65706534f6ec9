// The Audio Unit record: creation, the plug-in interface and its selector table, the unit's
// life (open, close, initialize, reset), the Component Manager entry and property-change
// notifications.

#include "engine/formats/au/WUJAudioUnit.h"

#include "engine/control/Controller.h"
#include "engine/control/UndoHandler.h"
#include "engine/ui/editor/ParameterListEditor.h"
#include "engine/core/Library.h"
#include "engine/core/Parameter.h"
#include "engine/core/model/DefaultsEditorModel.h"
#include "engine/core/model/DspModel.h"
#include "engine/core/model/EditorModel.h"
#include "engine/core/process/Dsp.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/formats/au/AuGuard.h"
#include "engine/formats/au/AuViewFactory.h"
#include "engine/formats/au/cf/CFText.h"
#include "engine/platform/Paths.h"
#include "engine/platform/TextConversions.h"
#include "engine/platform/TextUtils.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/registry/ModuleRegistry.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>

namespace corvid {

using namespace au;

namespace {

// Used both when create() describes the product and when openInstance() builds it, so both ask
// with the same host context.
constexpr int32_t kHostKind = 2;
// Size of the argument array in legacyEntryPoint. The longest calls dispatched there, such as
// render and setParameter, use five words.
constexpr size_t kMaxLegacyWords = 6;

// Stereo 32-bit float at 44.1 kHz. In a non-interleaved format the byte fields describe one
// channel, so a frame is 4 bytes although there are 2 channels.
AudioStreamBasicDescription defaultFormat()
{
    AudioStreamBasicDescription f{};
    f.mSampleRate = 44100.0;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
    f.mBytesPerPacket = 4;
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = 4;
    f.mChannelsPerFrame = 2;
    f.mBitsPerChannel = 32;
    return f;
}

// The engine's services start with the first open of any unit and stay until the process ends:
// hosts open and close units all the time, and a restart per unit would cost every time.
void acquireLibraryForProcess()
{
    static std::once_flag once;
    // If acquireGlobals throws, the flag stays unset and the next open tries again. The static
    // Release is constructed after a successful acquire, so its destructor gives back at process
    // exit just what was really acquired.
    std::call_once(once, [] {
        acquireGlobals();
        static const struct Release
        {
            ~Release() { releaseGlobals(); }
        } release;
        (void)release;
    });
}

bool knownSelector(int16_t selector)
{
    // Asks the selector table itself, so the legacy entry's answers agree with what lookup offers.
    return WUJAudioUnit::lookup(selector) != nullptr;
}

// Erases the signature so that methods of different types fit one return type. The host has to
// call the pointer with the signature that belongs to the selector.
template <typename Method>
AudioComponentMethod method(Method m)
{
    return reinterpret_cast<AudioComponentMethod>(m);
}

} // namespace

// ---- creation

WUJAudioUnit* WUJAudioUnit::create(int32_t productId)
{
    // Only the description is fetched here; the product instance is built later by open. An id of
    // 0 means there is no such product.
    const PluginDescriptor described = ModuleRegistry::describe(productId, HostContext{kHostKind, 1, 0});
    if (described.id == 0)
        return nullptr;
    // The caller owns the record through its plug-in interface; close() deletes it.
    return new WUJAudioUnit(described);
}

WUJAudioUnit::WUJAudioUnit(const PluginDescriptor& described)
    : descriptor(described), inputFormat(defaultFormat()), outputFormat(defaultFormat())
{
    head.plugIn = {&WUJAudioUnit::open, &WUJAudioUnit::close, &WUJAudioUnit::lookup, nullptr};
    // The way back from the interface the host holds to the C++ object.
    head.unit = this;
    registerViewFactoryClass();
}

WUJAudioUnit::~WUJAudioUnit()
{
    // First of all, because the slots tied to this token capture this and must not run while the
    // unit is being taken apart.
    livenessToken.reset();
    // Each name holds a reference created in buildFactoryPresets.
    for (AUPreset& preset : factoryPresets)
        cf::CFRelease(preset.presetName);
    if (editorWindow)
        editorWindow->close();
    editorWindow.reset();
}

// The table of supported calls. A selector added here is also reported as supported by the legacy
// entry, so it needs a case in the second switch of legacyEntryPoint too; without one that path
// returns 0 and does nothing.
AudioComponentMethod WUJAudioUnit::lookup(int16_t selector)
{
    switch (selector) {
    case kAudioUnitInitializeSelect:
        return method(&WUJAudioUnit::initialize);
    case kAudioUnitUninitializeSelect:
        return method(&WUJAudioUnit::uninitialize);
    case kAudioUnitGetPropertyInfoSelect:
        return method(&WUJAudioUnit::getPropertyInfo);
    case kAudioUnitGetPropertySelect:
        return method(&WUJAudioUnit::getProperty);
    case kAudioUnitSetPropertySelect:
        return method(&WUJAudioUnit::setProperty);
    case kAudioUnitGetParameterSelect:
        return method(&WUJAudioUnit::getParameter);
    case kAudioUnitSetParameterSelect:
        return method(&WUJAudioUnit::setParameter);
    case kAudioUnitResetSelect:
        return method(&WUJAudioUnit::reset);
    case kAudioUnitAddPropertyListenerSelect:
        return method(&WUJAudioUnit::addPropertyListener);
    case kAudioUnitRemovePropertyListenerSelect:
        return method(&WUJAudioUnit::removePropertyListener);
    case kAudioUnitRenderSelect:
        return method(&WUJAudioUnit::render);
    case kAudioUnitAddRenderNotifySelect:
        return method(&WUJAudioUnit::addRenderNotify);
    case kAudioUnitRemoveRenderNotifySelect:
        return method(&WUJAudioUnit::removeRenderNotify);
    case kAudioUnitScheduleParametersSelect:
        return method(&WUJAudioUnit::scheduleParameters);
    case kAudioUnitRemovePropertyListenerWithUserDataSelect:
        return method(&WUJAudioUnit::removePropertyListenerWithUserData);
    case kMusicDeviceMIDIEventSelect:
        return method(&WUJAudioUnit::midiEvent);
    default:
        return nullptr;
    }
}

// ---- open and close

OSStatus WUJAudioUnit::open(void* self, AudioComponentInstance componentInstance)
{
    WUJAudioUnit* unit = fromSelf(self);
    // Refusing a second open keeps a running instance from being replaced under the host.
    if (!unit || unit->isOpen())
        return kAudioUnitErr_FailedInitialization;
    return runGuarded(OSStatus{kAudioUnitErr_FailedInitialization}, [&] {
        try {
            return unit->openInstance(componentInstance);
        } catch (...) {
            // A half-built instance must not stay behind: the host may still close the unit.
            unit->livenessToken.reset();
            unit->instance = PluginInstance{};
            // Passed on so that runGuarded turns it into the failure status.
            throw;
        }
    });
}

// Builds the product and wires it to the host. The order counts: storage before the synchroniser,
// the token before any connection, bus counts before the buffers, and the default preset last,
// when everything that follows a value change is in place.
OSStatus WUJAudioUnit::openInstance(AudioComponentInstance handle)
{
    // Set before any signal is connected, since the notifications carry this handle.
    componentInstance = handle;
    acquireLibraryForProcess();

    // Built in a local and moved into the member after the check, so an incomplete product does
    // not become the unit's instance.
    PluginInstance created = ModuleRegistry::create(descriptor.id, HostContext{kHostKind, 1, 0});
    ensureParameterListEditor(created, kHostKind);
    if (!created.editorModel || !created.controller || !created.dspModel || created.dsps.empty()
        || !created.dsps.front())
        throw std::runtime_error("Audio Unit: the product instance is incomplete");
    instance = std::move(created);
    EditorModel& model = *instance.editorModel;

    const int64_t dspParameters = static_cast<int64_t>(instance.dspModel->parameters.size());
    // One word for each parameter of whichever model has more: 10 in the editor and 12 in the
    // processor give 12 words. The 0 keeps a negative count from turning into a huge size.
    const auto words = static_cast<size_t>(std::max<int64_t>({0, model.getAnyParameterCount(), dspParameters}));
    // Must have its final size before synchronizer.init receives the data pointer; growing the
    // vector afterwards could move its storage.
    rawValues.assign(words, ParameterRawData{0});

    // The undo handler gets a raw pointer to the member, which close() takes back before it
    // empties the instance.
    if (const auto undo = std::dynamic_pointer_cast<UndoHandler>(model.undoHandler.lock()))
        undo->setContext(&instance);
    // -1 stands for a product without defaults, and so without a bypass parameter.
    bypassIndex = model.getDefaults() ? model.getDefaults()->enabled.index : -1;
    synchronizer.init(instance.editorModel, instance.dspModel, rawValues.data());

    livenessToken = makeLifeToken();
    for (int i = 0, n = model.getAnyParameterCount(); i < n; ++i)
        if (const auto parameter = model.getAnyParameter(i))
            connectParameter(*parameter);

    inputFormat = defaultFormat();
    outputFormat = defaultFormat();
    // Runs before sampleRateChanged is connected below, so the starting rate is not announced to
    // the host as a change.
    applySampleRate(inputFormat.mSampleRate);

    buildFactoryPresets();

    // Every two side-chain channels make one more stereo bus: an effect with 2 has 2 input buses,
    // an instrument with none has 0.
    inputBusCount = (descriptor.isInstrument ? 0 : 1) + descriptor.sidechainChannels / 2;
    // The main output comes on top of the auxiliary pairs, so 4 auxiliary channels give 3 buses.
    outputBusCount = descriptor.auxOutputChannels / 2 + 1;
    // One empty callback and one empty connection per input bus, so a bus index is valid in both
    // tables.
    renderCallbacks.assign(static_cast<size_t>(inputBusCount), AURenderCallbackStruct{});
    connections.assign(static_cast<size_t>(inputBusCount), AudioUnitConnection{});

    model.sampleRateChanged.connect(livenessToken, [this] { onSampleRateChanged(); });
    if (DefaultsEditorModel* defaults = model.getDefaults())
        defaults->lowPrecisionWorkaround.onValueChanged.connect(livenessToken, [this] {
            if (logicHost)
                notifyPropertyChanged(kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0);
        });

    // Needs the bus counts set above, as the sizes are computed from them.
    resizeBuffers();

    instance.controller->loadUserDefaultPreset();
    // Opening must not leave the preset load behind as a step the user could undo.
    clearUndoHistory();
    return 0;
}

// Ties one parameter to the processor and the host. Value changes are queued for the processor and
// then reported to the host, framed by gesture events whose timing hostEdits decides. A host index
// of -1 marks a parameter the host does not see.
void WUJAudioUnit::connectParameter(ParameterBase& parameter)
{
    parameter.onGestureBegin.connect(livenessToken, [this](ParameterBase& p) {
        if (p.hostIndex != -1)
            hostEdits.gestureBegan(p.hostIndex);
    });
    parameter.onGestureEnd.connect(livenessToken, [this](ParameterBase& p) {
        // The end event is sent from the callback, so hostEdits chooses whether and when it goes
        // out.
        hostEdits.gestureEnded(p.hostIndex, [&] {
            notifyParameterEvent(kAudioUnitEvent_EndParameterChangeGesture, p.hostIndex);
        });
    });
    // Values the synchroniser brought from the host or the processor, and modulation display
    // offsets, are neither queued again nor echoed to the host.
    parameter.onValueChanged.connect(
        livenessToken,
        [this](ParameterBase& p, ParameterRawData, ParameterRawData) {
            // The value the parameter holds now, not the one this change brought: a product
            // that corrects a value inside its own change (a band split held below the next)
            // changes it again before this slot runs, and the processor must end on the
            // corrected one.
            synchronizer.queueDspChange(p.index, p.getRaw());
            // The change is already queued for the processor, which needs hidden parameters too;
            // what follows concerns the host alone.
            if (p.hostIndex == -1)
                return;
            // Comes before both value notifications, so that a begin event sent from here reaches
            // the host ahead of the new value.
            hostEdits.beforeChange(p.hostIndex, [&] {
                notifyParameterEvent(kAudioUnitEvent_BeginParameterChangeGesture, p.hostIndex);
            });
            // Hosts can listen through the parameter listener or the event listener, so both are
            // told. Either function may be null and is then skipped.
            if (AUParameterListenerNotify) {
                const AudioUnitParameter changed{componentInstance, static_cast<AudioUnitParameterID>(p.hostIndex),
                                                 kAudioUnitScope_Global, 0};
                AUParameterListenerNotify(nullptr, nullptr, &changed);
            }
            notifyParameterEvent(kAudioUnitEvent_ParameterValueChange, p.hostIndex);
        },
        ~(ParameterSource::host | ParameterSource::modulation));
    parameter.onNameChanged.connect(livenessToken, [this](ParameterBase& p) {
        // The element carries the host index, which tells the host whose info to read again.
        if (p.hostIndex != -1)
            notifyPropertyChanged(kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global,
                                  static_cast<AudioUnitElement>(p.hostIndex));
    });
}

void WUJAudioUnit::notifyParameterEvent(AudioUnitEventType type, int32_t hostId)
{
    // Also covers the gesture end slot, which passes its host index on without testing for -1.
    if (hostId == -1 || !AUEventListenerNotify)
        return;
    AudioUnitEvent event{};
    event.mEventType = type;
    event.mArgument.mParameter = {componentInstance, static_cast<AudioUnitParameterID>(hostId),
                                  kAudioUnitScope_Global, 0};
    AUEventListenerNotify(nullptr, nullptr, &event);
}

// Factory presets are the ".aupreset" files of the product's own resource folder. Sorted by
// name: Linux lists folders in no stable order, and hosts save the preset numbers.
void WUJAudioUnit::buildFactoryPresets()
{
    // Clearing the vector does not release the names, so this has to happen before it when the
    // list is rebuilt.
    for (AUPreset& preset : factoryPresets)
        cf::CFRelease(preset.presetName);
    factoryPresets.clear();

    namespace fs = std::filesystem;
    const std::string resources = getResourcesFolder();
    if (resources.empty())
        return;
    // Each product has its own folder, named after its identifier written as four characters.
    const fs::path folder = fs::path(resources) / toUtf8(fourCCToString(descriptor.id));
    std::error_code error;
    std::vector<std::string> names;
    // The error code overloads do not throw for a missing folder: the loop is skipped and the
    // product simply has no factory presets.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // Kept apart from the loop's error, so one unreadable entry is passed over without ending
        // the listing.
        std::error_code ignored;
        if (it->path().extension() == ".aupreset" && fs::is_regular_file(it->path(), ignored))
            names.push_back(it->path().stem().string());
    }
    std::sort(names.begin(), names.end());
    factoryPresets.reserve(names.size());
    for (const std::string& name : names) {
        // The number is the position after sorting: "Bass" and "Lead" become 0 and 1. Adding a
        // file that sorts earlier shifts the numbers after it.
        const int32_t number = static_cast<int32_t>(factoryPresets.size());
        factoryPresets.push_back({number, cf::toCFString(fromUtf8(name))});
    }
}

OSStatus WUJAudioUnit::close(void* self)
{
    WUJAudioUnit* unit = fromSelf(self);
    if (!unit)
        return 0;
    // Two separate guards: if taking the instance apart throws, the record is still deleted.
    runGuarded([&] {
        // Disconnects the slots before the models they listen to go away.
        unit->livenessToken.reset();
        if (const auto& model = unit->instance.editorModel)
            if (const auto undo = std::dynamic_pointer_cast<UndoHandler>(model->undoHandler.lock()))
                undo->setContext(nullptr);
        unit->instance = PluginInstance{};
    });
    runGuarded([&] { delete unit; });
    return 0;
}

// ---- life of an open unit

void WUJAudioUnit::resizeBuffers()
{
    // Works on copies and swaps at the end, so if an allocation fails both members keep their old
    // buffers.
    std::vector<float> inputs(inputBuffers);
    std::vector<float> outputs(outputBuffers);
    // Two channels per bus: 2 buses with 512 frames need 2048 floats. Existing samples stay and
    // added ones are zero.
    inputs.resize(static_cast<size_t>(inputBusCount) * maxFrames * 2, 0.0f);
    outputs.resize(static_cast<size_t>(maxFrames) * outputBusCount * 2, 0.0f);
    inputBuffers.swap(inputs);
    outputBuffers.swap(outputs);
}

// Needs a complete instance. Both models learn the rate before the processor is prepared, and the
// latency is read last because it can depend on the rate and the preparation.
void WUJAudioUnit::applySampleRate(double rate)
{
    instance.editorModel->setSampleRate(rate);
    instance.dspModel->setSampleRate(static_cast<float>(rate));
    Dsp& dsp = *instance.dsps.front();
    dsp.prepare(static_cast<float>(rate));
    warmUp(dsp);
    reportedLatency = dsp.getLatency();
}

void WUJAudioUnit::resetProcessing()
{
    instance.dsps.front()->reset();
    processHandler.reset();
}

// The rate is also a field of the stream format, so both properties are announced for each bus in
// both directions.
void WUJAudioUnit::onSampleRateChanged()
{
    for (int32_t i = 0; i < inputBusCount; ++i) {
        notifyPropertyChanged(kAudioUnitProperty_SampleRate, kAudioUnitScope_Input, static_cast<AudioUnitElement>(i));
        notifyPropertyChanged(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input,
                              static_cast<AudioUnitElement>(i));
    }
    for (int32_t i = 0; i < outputBusCount; ++i) {
        notifyPropertyChanged(kAudioUnitProperty_SampleRate, kAudioUnitScope_Output,
                              static_cast<AudioUnitElement>(i));
        notifyPropertyChanged(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output,
                              static_cast<AudioUnitElement>(i));
    }
}

void WUJAudioUnit::clearUndoHistory()
{
    if (!instance.editorModel)
        return;
    if (const auto undo = std::dynamic_pointer_cast<UndoHandler>(instance.editorModel->undoHandler.lock()))
        undo->clear();
}

OSStatus WUJAudioUnit::initialize(void* self)
{
    return guardedCall(self, [](WUJAudioUnit& unit) {
        // Whatever the next time stamp, the next render call processes.
        unit.lastSampleTime = -12345.0;
        unit.resetProcessing();
        return OSStatus{0};
    });
}

OSStatus WUJAudioUnit::uninitialize(void* self)
{
    // Nothing is torn down: the instance and its buffers last until close, and a later initialize
    // starts by resetting the processing. The guard still refuses a unit that is not open.
    return guardedCall(self, [](WUJAudioUnit&) { return OSStatus{0}; });
}

OSStatus WUJAudioUnit::reset(void* self, AudioUnitScope scope, AudioUnitElement element)
{
    return guardedCall(self, [&](WUJAudioUnit& unit) -> OSStatus {
        // The processing state is shared by all buses, so a reset is accepted for the unit as a
        // whole: global scope, element 0.
        if (scope != kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        if (element != 0)
            return kAudioUnitErr_InvalidElement;
        unit.resetProcessing();
        return 0;
    });
}

// ---- notifications

void WUJAudioUnit::notifyPropertyChanged(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element)
{
    // Listeners registered with the unit take precedence. With at least one, nothing goes through
    // AUEventListenerNotify, even if none of them asked for this property.
    if (propertyListenerCount > 0) {
        // The count is read again after each call: a listener may remove entries.
        for (int32_t i = 0; i < propertyListenerCount; ++i) {
            // A copy, because the callback may change the table while this entry is in use.
            const PropertyListener listener = propertyListeners[static_cast<size_t>(i)];
            if (listener.id == id && listener.proc)
                listener.proc(listener.userData, componentInstance, id, scope, element);
        }
        return;
    }
    if (!AUEventListenerNotify)
        return;
    AudioUnitEvent event{};
    event.mEventType = kAudioUnitEvent_PropertyChange;
    event.mArgument.mProperty = {componentInstance, id, scope, element};
    AUEventListenerNotify(nullptr, nullptr, &event);
}

// ---- the Component Manager entry

ComponentResult WUJAudioUnit::legacyEntryPoint(ComponentParameters* parameters, void* storage, int32_t productId)
{
    if (!parameters)
        return 0;
    // The words follow the header however many there are: read them from the block's bytes.
    const auto word = [parameters](size_t i) {
        // Copied bytewise, since the block is read beyond the declared size of its params member.
        long value = 0;
        const char* words = reinterpret_cast<const char*>(parameters) + offsetof(ComponentParameters, params);
        std::memcpy(&value, words + i * sizeof(long), sizeof value);
        return value;
    };
    // In the calls that use it, word 0 is the component instance, and a selector's own arguments
    // start at word 1. kComponentCanDoSelect instead carries the asked selector there.
    const auto instanceHandle = reinterpret_cast<ComponentInstance>(word(0));
    switch (parameters->what) {
    case kComponentOpenSelect: {
        if (!SetComponentInstanceStorage)
            return kAudioUnitErr_FailedInitialization; // the record could never be found again
        WUJAudioUnit* unit = create(productId);
        if (!unit)
            return kAudioUnitErr_FailedInitialization;
        SetComponentInstanceStorage(instanceHandle, unit->plugInInterface());
        // On a failed open the manager closes the instance, which frees the record.
        return open(unit->plugInInterface(), instanceHandle);
    }
    case kComponentCloseSelect:
        if (storage)
            close(storage);
        // The record is gone by now, so the manager must not hand out its address again.
        if (instanceHandle && SetComponentInstanceStorage)
            SetComponentInstanceStorage(instanceHandle, nullptr);
        return 0;
    case kComponentCanDoSelect: {
        // The selector sits in the low 16 bits and keeps its sign: 0xFFFF is read as -1.
        const auto asked = static_cast<int16_t>(word(0) & 0xFFFF);
        return knownSelector(asked) ? 1 : 0;
    }
    case kComponentVersionSelect: {
        WUJAudioUnit* unit = fromSelf(storage);
        return unit && unit->isOpen() ? unit->instance.editorModel->getVersion() : 0;
    }
    default:
        break;
    }
    // Manager calls not handled above, calls without a record and selectors missing from the table
    // are answered with 0.
    if (parameters->what < 0 || !storage || !knownSelector(parameters->what))
        return 0;

    // paramSize counts the bytes of the arguments without the instance word: with 8-byte longs, 40
    // bytes are 5 arguments.
    const size_t count = parameters->paramSize / sizeof(long);
    // More words would run past the end of w.
    if (count > kMaxLegacyWords)
        return 0;
    // Zeroed, so arguments a short block leaves out arrive as 0 or as null pointers.
    long w[kMaxLegacyWords] = {};
    for (size_t i = 0; i < count; ++i)
        w[i] = word(i + 1);
    auto u32 = [&](size_t i) { return static_cast<uint32_t>(w[i]); };
    auto ptr = [&](size_t i) { return reinterpret_cast<void*>(w[i]); };
    // A float travels as its bit pattern in the word's low 32 bits.
    auto f32 = [&](size_t i) {
        // For example, 1.0 arrives as 0x3F800000. Converting the integer's value instead of
        // copying its bits would give about a billion.
        const uint32_t bits = u32(i);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    };

    // The words follow the parameter order of each method, with storage taking the place of self.
    // Function pointers are cast straight from the word, as ptr() yields an object pointer.
    switch (parameters->what) {
    case kAudioUnitInitializeSelect:
        return initialize(storage);
    case kAudioUnitUninitializeSelect:
        return uninitialize(storage);
    case kAudioUnitGetPropertyInfoSelect:
        return getPropertyInfo(storage, u32(0), u32(1), u32(2), static_cast<uint32_t*>(ptr(3)),
                               static_cast<Boolean*>(ptr(4)));
    case kAudioUnitGetPropertySelect:
        return getProperty(storage, u32(0), u32(1), u32(2), ptr(3), static_cast<uint32_t*>(ptr(4)));
    case kAudioUnitSetPropertySelect:
        return setProperty(storage, u32(0), u32(1), u32(2), ptr(3), u32(4));
    case kAudioUnitGetParameterSelect:
        return getParameter(storage, u32(0), u32(1), u32(2), static_cast<AudioUnitParameterValue*>(ptr(3)));
    case kAudioUnitSetParameterSelect:
        return setParameter(storage, u32(0), u32(1), u32(2), f32(3), u32(4));
    case kAudioUnitResetSelect:
        return reset(storage, u32(0), u32(1));
    case kAudioUnitAddPropertyListenerSelect:
        return addPropertyListener(storage, u32(0), reinterpret_cast<AudioUnitPropertyListenerProc>(w[1]), ptr(2));
    case kAudioUnitRemovePropertyListenerSelect:
        return removePropertyListener(storage, u32(0), reinterpret_cast<AudioUnitPropertyListenerProc>(w[1]));
    case kAudioUnitRenderSelect:
        return render(storage, static_cast<AudioUnitRenderActionFlags*>(ptr(0)),
                      static_cast<const AudioTimeStamp*>(ptr(1)), u32(2), u32(3),
                      static_cast<AudioBufferList*>(ptr(4)));
    case kAudioUnitAddRenderNotifySelect:
        return addRenderNotify(storage, reinterpret_cast<AURenderCallback>(w[0]), ptr(1));
    case kAudioUnitRemoveRenderNotifySelect:
        return removeRenderNotify(storage, reinterpret_cast<AURenderCallback>(w[0]), ptr(1));
    case kAudioUnitScheduleParametersSelect:
        return scheduleParameters(storage, static_cast<const AudioUnitParameterEvent*>(ptr(0)), u32(1));
    case kAudioUnitRemovePropertyListenerWithUserDataSelect:
        return removePropertyListenerWithUserData(storage, u32(0),
                                                  reinterpret_cast<AudioUnitPropertyListenerProc>(w[1]), ptr(2));
    case kMusicDeviceMIDIEventSelect:
        return midiEvent(storage, u32(0), u32(1), u32(2), u32(3));
    default:
        return 0;
    }
}

} // namespace corvid
