/*
 * Adapts a product instance, with its controller, models, processors and editor, to the VST2
 * operations. Construction identifies the host, creates the product for it, fills in the effect
 * record and connects model events to host notices. Parameter values cross between threads through
 * the synchronizer, while audio and MIDI go through processHandler. The on/off parameter is shown
 * to the host as a bypass, so its value is turned round on the way in and out. Chunks are saved
 * and loaded by the controller.
 */
#include "engine/formats/vst2/Vst2.h"

#include "engine/control/Controller.h"
#include "engine/control/UndoHandler.h"
#include "engine/ui/editor/ParameterListEditor.h"
#include "engine/core/Library.h"
#include "engine/core/Parameter.h"
#include "engine/core/model/DefaultsEditorModel.h"
#include "engine/core/model/DspModel.h"
#include "engine/core/model/EditorModel.h"
#include "engine/core/process/Dsp.h"
#include "engine/core/process/MidiMessages.h"
#include "engine/formats/vst2/Vst2HostExchange.h"
#include "engine/platform/ByteViewBuffer.h"
#include "engine/platform/SaveRoom.h"
#include "engine/platform/TextConversions.h"
#include "engine/platform/TextUtils.h"
#include "engine/registry/ModuleRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <streambuf>

namespace corvid {

using namespace vst2;

namespace {

// Combined with the product's own version number in the record.
constexpr int32_t kVersionFlag = 0x40000000;
constexpr int32_t kChannelSlots = 16; // 8 buses of 2 channels
// setChunk reads 4-byte integers at offsets 0 and 8, so the last one ends at byte 12.
constexpr int32_t kVst2ChunkHeaderSize = 12;
// Without the closing zero: the copy in vendorSpecific allows one byte more, 24 in all.
constexpr int32_t kExchangeTextLength = 23;
// Limits how far a text from the host is scanned when no closing zero turns up.
constexpr size_t kMaxHostTextLength = 256;

// Copies at most capacity - 1 bytes and always ends the text with a zero.
void copyBounded(char* destination, const std::string& text, size_t capacity)
{
    if (!destination || capacity == 0)
        return;
    // One byte is kept for the zero: with a capacity of 8, a text of 10 bytes gives 7 bytes and a
    // zero at index 7.
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(destination, text.data(), n);
    destination[n] = 0;
}

// Cuts UTF-8 text to at most `limit` bytes without splitting a character.
std::string cutUtf8(const std::string& text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    size_t n = limit;
    // UTF-8 continuation bytes have 10 as their top bits. With a limit of 23 and a two-byte
    // character at 22 and 23, text[23] is a continuation byte, so n steps back to 22 and the whole
    // character is dropped. The early return above ensures that text[n] exists.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return text.substr(0, n);
}

int32_t readInt32(const char* data)
{
    // Copied rather than read through a cast, because the data may not be aligned for an integer.
    // The bytes are taken in the machine's own order.
    int32_t value = 0;
    std::memcpy(&value, data, sizeof value);
    return value;
}

} // namespace

// The counts start at zero because they are known only once Vst2 has created its product.
Vst2Module::Vst2Module(HostCallback hostCallback) : AudioEffectX(hostCallback, 0, 0)
{
    // Taken in this base class so that the globals are there before any member of Vst2 is built
    // and go only after the last one is destroyed. If the Vst2 constructor throws, this class's
    // destructor still runs and releases them.
    acquireGlobals();
}

Vst2Module::~Vst2Module()
{
    releaseGlobals();
}

Vst2* Vst2::create(HostCallback hostCallback, int32_t productId)
{
    return new Vst2(hostCallback, productId);
}

Vst2::Vst2(HostCallback hostCallback, int32_t productId) : Vst2Module(hostCallback)
{
    // Has to come first: hostKind goes into the context that both registry calls receive.
    recognizeHost();

    const HostContext context{hostKind, 1, 0};
    descriptor = ModuleRegistry::describe(productId, context);
    if (descriptor.id == 0)
        throw std::runtime_error("VST2: no product with the requested identifier");
    setUniqueID(descriptor.id);

    instance = ModuleRegistry::create(productId, context);
    ensureParameterListEditor(instance, context.hostKind);
    if (!instance.editorModel || !instance.controller || !instance.dspModel || instance.dsps.empty()
        || !instance.dsps.front())
        throw std::runtime_error("VST2: the product instance is incomplete");
    // The handler keeps a pointer to a member of this object, which is why the destructor sets it
    // back to null.
    if (const auto undo = undoHandler())
        undo->setContext(&instance);

    EditorModel& model = *instance.editorModel;
    displayName = descriptor.displayName ? descriptor.displayName : L"";
    midiInput = descriptor.hasMidiInput;
    // With -1, for a model without defaults, isBypass is false for every parameter.
    onOffId = model.getDefaults() ? model.getDefaults()->enabled.index : -1;

    parameterCount = std::max(0, model.getHostParameterCount());
    // At least one program is reported, even if the controller has none.
    programCount = std::max(1, instance.controller->getProgramCount());
    effect.numParams = parameterCount;
    effect.numPrograms = programCount;
    effect.version = static_cast<int32_t>(descriptor.version) | kVersionFlag;
    isSynth(descriptor.isInstrument);
    // The front end takes at most 16 channels each way.
    const int32_t mainInputs = descriptor.isInstrument ? 0 : 2;
    // An effect with 2 sidechain channels gets 2 + 2 = 4 inputs, an instrument with the same
    // sidechain only 2. For the outputs, 20 auxiliary channels would make 22 and are cut to 16.
    setNumInputs(std::clamp(descriptor.sidechainChannels + mainInputs, 0, kChannelSlots));
    setNumOutputs(std::clamp(descriptor.auxOutputChannels + 2, 2, kChannelSlots));
    programsAreChunks(true);
    canProcessReplacing(true);

    // Comes before the connections and the preset load below, since the handlers use the
    // synchronizer.
    synchronizer.init(instance.editorModel, instance.dspModel);

    // The connections are tied to lifeToken, so the destructor can end them all at once.
    connectParameters(model);
    model.changed.connect(lifeToken, [this] {
        if (extraInput)
            hostVendorSpecific(vst2exchange::kChangeNotice, 0, nullptr, 0.0f);
    });
    instance.controller->onPresetFileChanged.connect(lifeToken, [this] { reportDisplayChange(); });
    latencyNotifier.fired.connect(lifeToken, [this] { ioChanged(); });
    model.stateReadBegins.connect(lifeToken, [this] { synchronizer.pullDspOutputs(); });

    // Loading the default preset sets the starting state and is no edit by the user, so the undo
    // history is emptied after it.
    instance.controller->loadUserDefaultPreset();
    clearUndoHistory();

    // Prepares the processors and puts their latency in the record before the host has named a
    // rate.
    setSampleRate(44100.0f);

    // Made last, as it receives this object and should find the instance complete.
    editor = std::make_unique<Vst2Editor>(*this);
    setFlag(effFlagsHasEditor, true);
}

Vst2::~Vst2()
{
    // The token goes first, so that signals sent during the teardown no longer reach this object.
    // The editor follows while the instance it works with still exists.
    lifeToken.reset();
    editor.reset();
    if (const auto undo = undoHandler())
        undo->setContext(nullptr);
}

namespace {

// The calls hosts make on their main thread that save, load or change the editor model;
// any of them makes its thread the instance's UI thread (docs/ARCHITECTURE.md, Threads).
// Calls that some hosts also make from their audio or automation threads (parameters,
// the program number and name queries) are not among them.
bool isMainThreadCall(int32_t opcode) noexcept
{
    switch (opcode) {
    case effOpen:
    case effSetProgram:
    case effSetProgramName:
    case effGetChunk:
    case effSetChunk:
    case effBeginSetProgram:
    case effEndSetProgram:
    case effBeginLoadBank:
    case effBeginLoadProgram:
        return true;
    default:
        return false;
    }
}

} // namespace

intptr_t Vst2::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    // The old idle call: still sent by some hosts; it runs posted main-thread calls too.
    constexpr int32_t effIdle = 53;
    // Claimed before the switch, so the operation itself already runs with its thread as the UI
    // thread.
    if (isMainThreadCall(opcode))
        synchronizer.claimUiThread();
    switch (opcode) {
    case effEditGetRect:
        return editor->getRect(static_cast<ERect**>(ptr));
    case effEditOpen: {
        // The editor's thread stays the UI thread while it is open; values the host set
        // elsewhere are in the model before it shows.
        releaseEditorHold();
        // A hold left by an earlier open was dropped just above, so a second open without a close
        // still leaves one hold. If opening fails, this one is given back at once.
        synchronizer.holdUiThread();
        editorHoldsUiThread = true;
        const int32_t opened = editor->open(ptr);
        if (!opened)
            releaseEditorHold();
        return opened;
    }
    case effEditClose:
        // The editor closes while the hold still stands; only then is the UI thread let go.
        editor->close();
        releaseEditorHold();
        return 1;
    case effEditIdle:
    case effIdle:
        editor->idle();
        return 0;
    default:
        return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
    }
}

void Vst2::releaseEditorHold() noexcept
{
    // The flag makes repeated calls harmless to the count: a hold is released once, and a call
    // without one does nothing.
    if (editorHoldsUiThread) {
        synchronizer.releaseUiThread();
        editorHoldsUiThread = false;
    }
}

// Settles two separate things: the product name decides whether an extra input pointer is
// expected, and the answer to the query decides hostKind.
void Vst2::recognizeHost()
{
    // Starts as zeros, so the comparison below has defined bytes even if the host writes nothing.
    char product[kMaxHostProductStrLen] = {};
    getHostProductString(product);
    extraInput = std::memcmp(product, vst2exchange::kHostProductCode, sizeof vst2exchange::kHostProductCode) == 0;

    int32_t greeting = 0;
    hostVendorSpecific(vst2exchange::kGreeting, 0, &greeting, 0.0f);
    int32_t answer = 0;
    // The host answers through the pointer and its return value is ignored. Any value but the
    // confirmation gives hostKindVst2.
    hostVendorSpecific(vst2exchange::kHostKindQuery, 0, &answer, 0.0f);
    hostKind = answer == vst2exchange::kHostKindConfirmed ? Controller::hostKindHosted : Controller::hostKindVst2;
}

void Vst2::connectParameters(EditorModel& model)
{
    // One connection per event for all parameters; only entries of the complete list count.
    ParameterEvents& events = model.parameterEvents;
    EditorModel* listing = &model;
    // Only notes that a gesture began. The beginEdit call is handed to hostEdits later, when a
    // value changes.
    events.gestureBegin.connect(lifeToken, [this, listing](ParameterBase& p) {
        if (p.hostIndex != -1 && listing->isListed(p))
            hostEdits.gestureBegan(p.hostIndex);
    });
    events.gestureEnd.connect(lifeToken, [this, listing](ParameterBase& p) {
        if (p.hostIndex != -1 && listing->isListed(p))
            hostEdits.gestureEnded(p.hostIndex, [&] { endEdit(p.hostIndex); });
    });
    // Changes the host made itself and modulation display values are not reported back.
    events.valueChanged.connect(
        lifeToken,
        [this, listing](ParameterBase& p, ParameterRawData, ParameterRawData raw) {
            if (!listing->isListed(p))
                return;
            // Stands before the hostIndex test because the processors also need changes to
            // parameters the host does not see.
            synchronizer.queueDspChange(p.index, raw);
            if (p.hostIndex == -1)
                return;
            // Comes before the automation call, so that the host learns of the edit before it gets
            // the new value.
            hostEdits.beforeChange(p.hostIndex, [&] { beginEdit(p.hostIndex); });
            callHost(audioMasterAutomate, p.hostIndex, 0, nullptr, hostValue(p));
        },
        ~(ParameterSource::host | ParameterSource::modulation));
    events.nameChanged.connect(lifeToken, [this, listing](ParameterBase& p) {
        if (listing->isListed(p))
            reportDisplayChange();
    });
}

std::shared_ptr<ParameterBase> Vst2::hostParameter(int32_t index) const
{
    // Gives null for an index outside the reported range, so callers can pass on the host's index
    // unchecked but must test the result.
    if (index < 0 || index >= effect.numParams)
        return nullptr;
    return instance.editorModel->getHostParameter(index);
}

bool Vst2::isBypass(const ParameterBase& parameter) const noexcept
{
    // Compares the model's index, not the host's; the two are numbered separately.
    return onOffId != -1 && parameter.index == onOffId;
}

float Vst2::hostValue(const ParameterBase& parameter) const
{
    // The model stores "enabled" and the host sees "Bypass": enabled at 1.0 is reported as 1.0 -
    // 1.0 = 0.0. Other values pass unchanged.
    const float value = parameter.getNormalised();
    return isBypass(parameter) ? 1.0f - value : value;
}

std::shared_ptr<UndoHandler> Vst2::undoHandler() const
{
    if (!instance.editorModel)
        return nullptr;
    // The model holds the handler weakly, so the result is null once it is gone, or when it is of
    // another type.
    return std::dynamic_pointer_cast<UndoHandler>(instance.editorModel->undoHandler.lock());
}

void Vst2::clearUndoHistory() const
{
    if (const auto undo = undoHandler())
        undo->clear();
}

void Vst2::reportDisplayChange()
{
    // Notices that come while updates are held are dropped, not saved for later.
    if (!displayUpdatesHeld)
        updateDisplay();
}

// ---- processing -------------------------------------------------------------------------

void Vst2::resume()
{
    AudioEffectX::resume();
    // Clears the processors and the handler, so that nothing from before the pause carries over
    // into the next block.
    instance.dsps.front()->reset();
    processHandler.reset();
}

void Vst2::setSampleRate(float rate)
{
    // A rate the processors cannot run at is ignored rather than passed on.
    if (!std::isfinite(rate) || rate <= 0.0f)
        return;
    AudioEffectX::setSampleRate(rate);
    // Both models get the rate before the processor is prepared and warmed up. Latency is checked
    // last, since it may depend on the rate.
    instance.editorModel->setSampleRate(static_cast<double>(rate));
    instance.dspModel->setSampleRate(rate);
    Dsp& dsp = *instance.dsps.front();
    dsp.prepare(rate);
    warmUp(dsp);
    checkLatency(false);
}

void Vst2::checkLatency(bool fromAudioThread)
{
    // Runs after every block, so it returns early when nothing changed. The record is updated
    // before any notice, and the audio thread only triggers the notifier, whose signal then leads
    // to ioChanged.
    const int32_t latency = instance.dsps.front()->getLatency();
    if (latency == effect.initialDelay)
        return;
    setInitialDelay(latency);
    if (fromAudioThread)
        latencyNotifier.trigger();
    else
        ioChanged();
}

void Vst2::processReplacing(float** inputs, float** outputs, int32_t frames)
{
    frames = std::max(frames, int32_t{0});
    // A recognised host passes one more pointer after the declared inputs. It is handed on below
    // as a HostingContext, not as audio.
    float* extra = extraInput && inputs ? inputs[effect.numInputs] : nullptr;

    // Slots without a host channel stay null. The constructor limits both channel counts to the 16
    // slots.
    float* in[kChannelSlots] = {};
    float* out[kChannelSlots] = {};
    if (inputs && effect.numInputs > 0) {
        in[0] = inputs[0];
        // In mono the second slot stays null even though two channels are declared; the channels
        // from the third on are not affected.
        if (!mono && effect.numInputs > 1)
            in[1] = inputs[1];
        for (int32_t i = 2; i < effect.numInputs; ++i)
            in[i] = inputs[i];
    }
    if (outputs) {
        out[0] = outputs[0];
        if (!mono)
            out[1] = outputs[1];
        for (int32_t i = 2; i < effect.numOutputs; ++i)
            out[i] = outputs[i];
    }

    Transport transport{0.0, 0.0, 0.0};
    // Without time information the transport stays at zero. At 44100 Hz, sample position 88200
    // gives 2.0 seconds, and a tempo of 120 gives 2.0 beats per second.
    if (const VstTimeInfo* time = getTimeInfo(kVstPpqPosValid | kVstTempoValid)) {
        transport.seconds = time->samplePos / static_cast<double>(sampleRate);
        transport.quarterNotes = time->ppqPos;
        transport.beatsPerSecond = time->tempo * (1.0 / 60.0);
    }

    processHandler.process(descriptor, instance, synchronizer, transport, in, out, frames, sampleRate, false,
                           reinterpret_cast<HostingContext*>(extra));
    // Checked after the block, because processing may have changed the latency.
    checkLatency(true);
}

int32_t Vst2::processEvents(VstEvents* events)
{
    if (!events || events->numEvents <= 0)
        return 0;
    VstEvent* const* list = events->events; // the host sizes the list to numEvents
    for (int32_t i = 0; i < events->numEvents; ++i) {
        // A null entry or one of another type is passed over, and the rest of the list is still
        // read.
        const VstEvent* event = list[i];
        if (!event || event->type != kVstMidiType)
            continue;
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        // The bytes are stored as char, which may be signed: without the cast a status byte such
        // as 0x90 could arrive as a negative number. deltaFrames is the event's position within
        // the block.
        const ProcessEvent decoded =
            decodeMidiMessage(static_cast<unsigned char>(midi->midiData[0]), static_cast<unsigned char>(midi->midiData[1]),
                              static_cast<unsigned char>(midi->midiData[2]), midi->deltaFrames);
        if (decoded.type != -1)
            processHandler.addEvent(decoded);
    }
    return 0;
}

// ---- parameters -------------------------------------------------------------------------

void Vst2::setParameter(int32_t index, float value)
{
    const auto parameter = hostParameter(index);
    if (!parameter || !std::isfinite(value))
        return;
    const auto mapper = parameter->getMapper();
    if (!mapper)
        return;
    // Turned round before mapping, so that the raw value has the model's meaning: bypass 1.0
    // becomes enabled 0.0.
    if (isBypass(*parameter))
        value = 1.0f - value;
    ParameterRawData raw{};
    mapper->normalisedToRaw(value, &raw);
    // The processors get the value through the queue, and the synchronizer takes the same raw
    // value for the model.
    synchronizer.queueDspChange(parameter->index, raw);
    synchronizer.setParameterRaw(parameter->index, raw, 2);
}

bool Vst2::readRecorded(const ParameterBase& parameter, ParameterRawData& raw)
{
    // On the UI thread the values recorded elsewhere are applied first; on another thread
    // a value recorded there and not applied yet answers.
    synchronizer.pullDspOutputs();
    // True also means that the parameter has a mapper, so callers use getMapper without a further
    // test. After false, raw must not be used.
    return parameter.getMapper() && synchronizer.getRecordedValue(parameter.index, raw);
}

float Vst2::getParameter(int32_t index)
{
    const auto parameter = hostParameter(index);
    if (!parameter)
        return 0.0f;
    ParameterRawData raw{};
    if (!readRecorded(*parameter, raw))
        return hostValue(*parameter);
    // A recorded value is newer than the model's, so it is converted here with the same turn-round
    // as in hostValue.
    const float value = parameter->getMapper()->rawToNormalised(raw);
    return isBypass(*parameter) ? 1.0f - value : value;
}

void Vst2::getParameterDisplay(int32_t index, char* text)
{
    if (!text)
        return;
    const auto parameter = hostParameter(index);
    if (!parameter) {
        *text = 0;
        return;
    }
    ParameterRawData raw{};
    const bool recorded = readRecorded(*parameter, raw);
    const auto formatter = parameter->getFormatter();
    if (isBypass(*parameter)) {
        // This value is the model's "enabled", not yet turned round, so above 0.5 the bypass reads
        // "Off".
        const float value = recorded ? parameter->getMapper()->rawToNormalised(raw) : parameter->getNormalised();
        copyBounded(text, value > 0.5f ? "Off" : "On", kMaxParamStrLen);
    } else if (recorded && formatter) {
        // Formats the recorded value; without one, or without a formatter, the parameter's own
        // text serves.
        copyBounded(text, toAscii(formatter->formatRaw(raw)), kMaxParamStrLen);
    } else {
        copyBounded(text, toAscii(parameter->getText()), kMaxParamStrLen);
    }
}

void Vst2::getParameterName(int32_t index, char* text)
{
    if (!text)
        return;
    const auto parameter = hostParameter(index);
    if (!parameter) {
        *text = 0;
        return;
    }
    copyBounded(text, isBypass(*parameter) ? std::string("Bypass") : toAscii(parameter->name), kMaxParamStrLen);
}

// ---- programs and chunks -----------------------------------------------------------------

int32_t Vst2::getProgram()
{
    // The controller keeps the current program; the number stored in the base class is not used
    // here.
    return instance.controller->getProgram();
}

void Vst2::setProgram(int32_t program)
{
    instance.controller->setProgram(program);
}

void Vst2::getProgramName(char* name)
{
    if (!name)
        return;
    const std::string utf8 = toUtf8(instance.controller->getCurrentPresetFile().name);
    // Cut to whole characters first, because copyBounded counts bytes and could split one. The 1
    // taken off leaves room for the closing zero.
    copyBounded(name, cutUtf8(utf8, kMaxProgNameLen - 1), kMaxProgNameLen);
}

void Vst2::setProgramName(char* name)
{
    if (!name)
        return;
    // Changes only the name in a copy and hands that back, so the other details of the current
    // preset file stay as they are.
    PresetFile file = instance.controller->getCurrentPresetFile();
    file.name = fromUtf8(std::string(name, strnlen(name, kMaxProgNameLen)));
    instance.controller->setCurrentPresetFile(file);
}

int32_t Vst2::getChunk(void** data, bool isPreset)
{
    if (!data)
        return 0;
    // Saved into the room the last chunk left: the host's pointer to that chunk is good only
    // until it asks for the next one.
    Controller& controller = *instance.controller;
    const std::string& bytes = saveIntoRoom(chunkBuffer, [&](std::ostream& out) {
        if (isPreset)
            controller.saveHostPreset(out);
        else
            controller.saveState(out);
    });
    // The size is returned as a 32-bit integer, so a longer chunk is answered with 0 and *data is
    // left untouched.
    if (bytes.size() > static_cast<size_t>(INT32_MAX))
        return 0;
    *data = chunkBuffer.data();
    return static_cast<int32_t>(bytes.size());
}

int32_t Vst2::setChunk(void* data, int32_t byteSize, bool isPreset)
{
    // Nothing shorter than a blob's header is read at all.
    if (!data || byteSize < kVst2ChunkHeaderSize)
        return 0;
    const char* bytes = static_cast<const char*>(data);
    const int32_t first = readInt32(bytes);
    // The integer at offset 8 counts only when the first one lies between 2 and 999. A first value
    // of 1000 gives mode 2; a first value of 3 with 5 at offset 8 gives mode 5.
    const int32_t mode = first >= 2 && first <= 999 ? readInt32(bytes + 8) : 2;

    // Read where the chunk lies, so a claimed length is never allocated.
    ByteViewBuffer buffer(bytes, static_cast<size_t>(byteSize));
    std::istream in(&buffer);
    LoadResult result = LoadResult::error;
    // Only mode 2 together with isPreset loads a single preset. In any other mode the whole state
    // is loaded, even if the host asked for a preset.
    if (mode == 2 && isPreset) {
        result = instance.controller->loadPreset(in, 0);
    } else {
        // Holds display updates back while the load changes names and presets. The catch block
        // ends the hold as well, since otherwise a failed load would leave updates switched off.
        beginSetProgram();
        try {
            result = instance.controller->loadState(in, 0);
        } catch (...) {
            endSetProgram();
            throw;
        }
        endSetProgram();
    }
    // A refused or unreadable blob left the instance and its undo history as they were.
    if (result != LoadResult::accepted)
        return 0;
    // The old undo steps belong to the state that was just replaced.
    clearUndoHistory();
    return 1;
}

bool Vst2::beginSetProgram()
{
    // A flag and not a count: a single end lifts the hold, however many begins came before.
    displayUpdatesHeld = true;
    return true;
}

bool Vst2::endSetProgram()
{
    displayUpdatesHeld = false;
    return true;
}

// ---- pins, names and host exchanges ------------------------------------------------------

bool Vst2::fillPin(int32_t index, VstPinProperties* properties, bool input) const
{
    const int32_t count = input ? effect.numInputs : effect.numOutputs;
    if (!properties || index < 0 || index >= count)
        return false;
    std::memset(properties, 0, sizeof *properties);
    // Channels come in pairs, with the even index on the left.
    const bool left = index % 2 == 0;
    const char side = left ? 'L' : 'R';
    std::string label;
    std::string shortLabel;
    if (index < 2) {
        label = std::string(input ? "In " : "Out ") + side;
        shortLabel = label;
    } else {
        // Index 5 gives 5 / 2 = 2 and the right side, so "Aux 2 R" and, in short, "Aux 2R". With
        // at most 16 channels the highest number is 15 / 2 = 7, so one digit is enough.
        const char digit = static_cast<char>('0' + index / 2);
        label = std::string("Aux ") + digit + ' ' + side;
        shortLabel = std::string("Aux ") + digit + side;
    }
    copyBounded(properties->label, label, kPinLabelLen);
    copyBounded(properties->shortLabel, shortLabel, kPinShortLabelLen);
    // Only the left pin carries the stereo flag, as it opens the pair.
    properties->flags = left ? (kVstPinIsActive | kVstPinIsStereo | kVstPinUseSpeaker)
                             : (kVstPinIsActive | kVstPinUseSpeaker);
    properties->arrangementType = kSpeakerArrStereo;
    return true;
}

bool Vst2::getInputProperties(int32_t index, VstPinProperties* properties)
{
    return fillPin(index, properties, true);
}

bool Vst2::getOutputProperties(int32_t index, VstPinProperties* properties)
{
    return fillPin(index, properties, false);
}

bool Vst2::setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output)
{
    // Set whatever the return value is: a mono output limits processing to the first main channel,
    // while only two channels each way are answered with true. A null output turns mono off.
    mono = output && output->type == kSpeakerArrMono;
    return input && output && input->numChannels == 2 && output->numChannels == 2;
}

int32_t Vst2::getPlugCategory()
{
    // Reads the flag the constructor set through isSynth, so category and record agree.
    return (effect.flags & effFlagsIsSynth) ? kPlugCategSynth : kPlugCategEffect;
}

bool Vst2::getEffectName(char* text)
{
    if (!text)
        return false;
    copyBounded(text, toAscii(displayName), kMaxEffectNameLen);
    return true;
}

bool Vst2::getVendorString(char* text)
{
    if (!text)
        return false;
    copyBounded(text, "Corvid Digital", kMaxVendorStrLen);
    return true;
}

bool Vst2::getProductString(char* text)
{
    if (!text)
        return false;
    copyBounded(text, toAscii(displayName), kMaxProductStrLen);
    return true;
}

int32_t Vst2::canDo(char* text)
{
    if (!text)
        return 0;
    const std::string request(text, strnlen(text, kMaxHostTextLength));
    if (request == "supportsViewResize")
        return 1;
    if (request == "receiveVstMidiEvent" && midiInput)
        return 1;
    // Needs both the editor wrapper and the product's own editor; if either is absent, the answer
    // is 0.
    if (request == "supportsViewDpiScaling")
        return editor && instance.editor && instance.editor->supportsDpiScaling() ? 1 : 0;
    return 0;
}

intptr_t Vst2::vendorSpecific(int32_t code, intptr_t value, void* ptr, float)
{
    if (code == vst2exchange::kIdentityProbe)
        return 1;
    if (code != vst2exchange::kValueToText && code != vst2exchange::kTextToValue)
        return 0;
    // Here value is a parameter index. It is tested at full width, before the cast below could cut
    // a large number down to one that looks valid.
    if (value < 0 || value >= effect.numParams || !ptr)
        return 0;
    const auto parameter = hostParameter(static_cast<int32_t>(value));
    if (!parameter)
        return 0;

    if (code == vst2exchange::kValueToText) {
        float normalised = 0.0f;
        // ptr serves both ways: it brings in the float and then takes the text over the same
        // bytes, so the host's buffer needs room for 24 bytes.
        std::memcpy(&normalised, ptr, sizeof normalised);
        std::string text;
        if (isBypass(*parameter)) {
            text = normalised > 0.5f ? "Off" : "On";
        } else {
            const auto mapper = parameter->getMapper();
            const auto formatter = parameter->getFormatter();
            // Without a mapper or formatter, or with a value that is not finite, the text stays
            // empty and the call still returns 1.
            if (mapper && formatter && std::isfinite(normalised)) {
                ParameterRawData raw{};
                mapper->normalisedToRaw(normalised, &raw);
                text = toAscii(formatter->formatRaw(raw));
            }
        }
        copyBounded(static_cast<char*>(ptr), text, kExchangeTextLength + 1);
        return 1;
    }

    // Text to value: parsed as our host expects, the result is not handed back.
    const char* latin1 = static_cast<const char*>(ptr);
    std::wstring text;
    // Each Latin-1 byte has the same number as its Unicode character, so it is widened directly.
    // The unsigned cast keeps 0xB0 at 176 where char is signed.
    for (size_t i = 0, n = strnlen(latin1, kMaxHostTextLength); i < n; ++i)
        text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(latin1[i])));
    if (isBypass(*parameter)) {
        std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
        (void)(text == L"on");
    } else if (const auto formatter = parameter->getFormatter(); formatter && parameter->getMapper()) {
        ParameterRawData raw{};
        formatter->parseRaw(text, &raw);
        (void)parameter->getMapper()->rawToNormalised(raw);
    }
    return 1;
}

} // namespace corvid
