/*
 * Connects the C interface of a VST 2 plug-in to C++ objects. The constructor fills an AEffect
 * record with static entry points and a pointer back to the object; the host calls those entry
 * points, which recover the object and run its methods inside runGuarded. Most control requests go
 * through dispatcher(), where AudioEffectX handles its own opcodes and passes the rest down to
 * AudioEffect. Calls in the other direction go through callHost(). The close opcode deletes the
 * object, and the record with it, so it must be the last call a host makes.
 */
#include "engine/formats/vst2/AudioEffect.h"

#include "engine/platform/ExceptionReporting.h"

#include <cstring>

namespace corvid {

using namespace vst2;

AudioEffect::AudioEffect(HostCallback hostCallback, int32_t programCount, int32_t parameterCount)
    : hostCallback(hostCallback), programCount(programCount), parameterCount(parameterCount)
{
    effect.magic = kEffectMagic;
    effect.dispatcher = &AudioEffect::dispatchEffect;
    effect.process = &AudioEffect::processEffect;
    effect.setParameter = &AudioEffect::setParameterEffect;
    effect.getParameter = &AudioEffect::getParameterEffect;
    effect.numPrograms = programCount;
    effect.numParams = parameterCount;
    effect.numInputs = 1;
    effect.numOutputs = 2;
    effect.ioRatio = 1.0f;
    // fromAeffect() reads this pointer to get from the host's record back to the object; without
    // it the entry points would do nothing.
    effect.object = this;
    effect.uniqueID = 0;
    effect.version = 1;
    effect.processReplacing = &AudioEffect::processReplacingEffect;
}

AudioEffect::~AudioEffect() = default;

// Gives null for a null record as well as for a record with no object, so the entry points need a
// single test.
AudioEffect* AudioEffect::fromAeffect(AEffect* e) noexcept
{
    return e ? static_cast<AudioEffect*>(e->object) : nullptr;
}

// Touches only the bits in flag. With flags at 5, turning off 4 leaves 1, and turning off 2 leaves
// 5.
void AudioEffect::setFlag(int32_t flag, bool on) noexcept
{
    effect.flags = on ? (effect.flags | flag) : (effect.flags & ~flag);
}

// Ends the host's buffer at once, so the host reads an empty name and not leftover bytes. The
// three parameter text methods below do the same.
void AudioEffect::getProgramName(char* name)
{
    if (name)
        *name = 0;
}

void AudioEffect::getParameterLabel(int32_t, char* label)
{
    if (label)
        *label = 0;
}

void AudioEffect::getParameterDisplay(int32_t, char* text)
{
    if (text)
        *text = 0;
}

void AudioEffect::getParameterName(int32_t, char* text)
{
    if (text)
        *text = 0;
}

// Zero is the byte count: there is no state to save, and the host's pointer is left as it was.
int32_t AudioEffect::getChunk(void**, bool)
{
    return 0;
}

int32_t AudioEffect::setChunk(void*, int32_t, bool)
{
    return 0;
}

// The meaning of index, value, ptr and opt depends on the opcode, so each case casts what it
// needs. Opcodes without a result, and unknown ones, return 0.
intptr_t AudioEffect::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    switch (opcode) {
    case effOpen:
        open();
        return 0;
    case effSetProgram:
        // The range is tested at full width, before the cast to 32 bits. With one program only 0
        // passes, and with none nothing does; a bad number is ignored.
        if (value >= 0 && value < programCount)
            setProgram(static_cast<int32_t>(value));
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        setProgramName(static_cast<char*>(ptr));
        return 0;
    case effGetProgramName:
        getProgramName(static_cast<char*>(ptr));
        return 0;
    case effGetParamLabel:
        getParameterLabel(index, static_cast<char*>(ptr));
        return 0;
    case effGetParamDisplay:
        getParameterDisplay(index, static_cast<char*>(ptr));
        return 0;
    case effGetParamName:
        getParameterName(index, static_cast<char*>(ptr));
        return 0;
    case effSetSampleRate:
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize(static_cast<int32_t>(value));
        return 0;
    case effMainsChanged:
        if (value)
            resume();
        else
            suspend();
        return 0;
    case effGetChunk:
        // Here ptr is the place where the address of the data goes, so without it there is nothing
        // to fill and the size is 0.
        return ptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    case effSetChunk:
        // The byte count arrives in a pointer-sized integer. Where that is 64 bits wide,
        // 4294967312 would shrink to 16 in the cast, so a count that does not fit is refused.
        if (value < INT32_MIN || value > INT32_MAX)
            return 0;
        return setChunk(ptr, static_cast<int32_t>(value), index != 0);
    default:
        return 0;
    }
}

intptr_t AudioEffect::callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) const
{
    // Without a callback the answer is 0, which the wrappers below read as a refusal or as no
    // data.
    if (!hostCallback)
        return 0;
    // The effect record is handed over only once the object is complete.
    return hostCallback(const_cast<AEffect*>(&effect), opcode, index, value, ptr, opt);
}

int32_t AudioEffect::getMasterVersion() const
{
    const intptr_t version = callHost(audioMasterVersion);
    // A host that answers 0, or a missing callback, counts as version 1.
    return version ? static_cast<int32_t>(version) : 1;
}

// Tells the host that the user has taken hold of a parameter. endEdit() with the same index closes
// the gesture, so the two belong in pairs.
bool AudioEffect::beginEdit(int32_t index) const
{
    return callHost(audioMasterBeginEdit, index) != 0;
}

bool AudioEffect::endEdit(int32_t index) const
{
    return callHost(audioMasterEndEdit, index) != 0;
}

intptr_t AudioEffect::dispatchEffect(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                     float opt) noexcept
{
    AudioEffect* self = fromAeffect(e);
    if (!self)
        return 0;
    // Close is handled here and not in dispatcher(), because the object must not be running one of
    // its own methods when it is deleted.
    if (opcode == effClose) {
        // Two separate guarded steps: if close() threw inside a shared one, the delete after it
        // would be skipped. Neither self nor e may be used afterwards.
        runGuarded([self] { self->close(); });
        runGuarded([self] { delete self; });
        return 1;
    }
    return runGuarded(intptr_t{0}, [&] { return self->dispatcher(opcode, index, value, ptr, opt); });
}

void AudioEffect::processEffect(AEffect*, float**, float**, int32_t) noexcept
{
    // The accumulating call is not offered; 2.4 hosts use processReplacing.
}

void AudioEffect::processReplacingEffect(AEffect* e, float** inputs, float** outputs, int32_t frames) noexcept
{
    // With no object the call returns and leaves the output buffers as they were.
    if (AudioEffect* self = fromAeffect(e))
        runGuarded([&] { self->processReplacing(inputs, outputs, frames); });
}

void AudioEffect::setParameterEffect(AEffect* e, int32_t index, float value) noexcept
{
    if (AudioEffect* self = fromAeffect(e))
        runGuarded([&] { self->setParameter(index, value); });
}

float AudioEffect::getParameterEffect(AEffect* e, int32_t index) noexcept
{
    AudioEffect* self = fromAeffect(e);
    return self ? runGuarded(0.0f, [&] { return self->getParameter(index); }) : 0.0f;
}

// ---------------------------------------------------------------------------------------

intptr_t AudioEffectX::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    // The methods that answer with a bool are turned into 1 or 0 for the host.
    switch (opcode) {
    case effProcessEvents:
        return processEvents(static_cast<VstEvents*>(ptr));
    case effCanBeAutomated:
        return canParameterBeAutomated(index) ? 1 : 0;
    case effString2Parameter:
        return string2parameter(index, static_cast<char*>(ptr)) ? 1 : 0;
    case effGetInputProperties:
        return getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetOutputProperties:
        return getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetPlugCategory:
        return getPlugCategory();
    case effSetSpeakerArrangement:
        // This opcode carries two pointers, and the first travels in the integer argument, hence
        // the reinterpret_cast. The next case does the same with pointers to pointers.
        return setSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement*>(value),
                                     static_cast<VstSpeakerArrangement*>(ptr))
                   ? 1
                   : 0;
    case effGetSpeakerArrangement:
        return getSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement**>(value),
                                     static_cast<VstSpeakerArrangement**>(ptr))
                   ? 1
                   : 0;
    case effSetBypass:
        return setBypass(value != 0) ? 1 : 0;
    case effGetEffectName:
        return getEffectName(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorString:
        return getVendorString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetProductString:
        return getProductString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorVersion:
        return getVendorVersion();
    case effVendorSpecific:
        return vendorSpecific(index, value, ptr, opt);
    case effCanDo:
        // The host's question is a string, so a null pointer is answered with 0 before canDo() can
        // read it.
        return ptr ? canDo(static_cast<char*>(ptr)) : 0;
    case effGetTailSize:
        return getGetTailSize();
    case effGetParameterProperties:
        return getParameterProperties(index, ptr) ? 1 : 0;
    case effGetVstVersion:
        return getVstVersion();
    case effBeginSetProgram:
        return beginSetProgram() ? 1 : 0;
    case effEndSetProgram:
        return endSetProgram() ? 1 : 0;
    case effBeginLoadBank:
        return beginLoadBank(ptr);
    case effBeginLoadProgram:
        return beginLoadProgram(ptr);
    default:
        // Program, parameter text, sample rate and chunk requests are among those that land here.
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

void AudioEffectX::resume()
{
    // canDo() takes a non-const char*, which a string literal does not convert to, so the text
    // sits in a local array.
    char receive[] = "receiveVstMidiEvent";
    // A synth asks for events without canDo() being consulted. Others must answer exactly 1; a
    // different nonzero answer does not count as yes.
    if ((effect.flags & effFlagsIsSynth) || canDo(receive) == 1)
        wantEvents();
}

VstTimeInfo* AudioEffectX::getTimeInfo(int32_t filter) const
{
    // The filter travels as the value argument, and the host's integer answer is an address. It is
    // null if the host has no time to give or there is no callback, so callers must check it.
    return reinterpret_cast<VstTimeInfo*>(callHost(audioMasterGetTime, 0, filter));
}

bool AudioEffectX::ioChanged() const
{
    return callHost(audioMasterIOChanged) != 0;
}

bool AudioEffectX::updateDisplay() const
{
    return callHost(audioMasterUpdateDisplay) != 0;
}

bool AudioEffectX::sizeWindow(int32_t width, int32_t height) const
{
    // Width goes in the index argument and height in the value argument.
    return callHost(audioMasterSizeWindow, width, height) != 0;
}

bool AudioEffectX::getHostProductString(char* text) const
{
    if (!text)
        return false;
    // No buffer length is passed along, so the caller must provide room for the longest string the
    // host may write.
    return callHost(audioMasterGetProductString, 0, 0, text) != 0;
}

intptr_t AudioEffectX::hostVendorSpecific(int32_t code, intptr_t value, void* ptr, float opt) const
{
    return callHost(audioMasterVendorSpecific, code, value, ptr, opt);
}

void AudioEffectX::wantEvents() const
{
    callHost(audioMasterWantMidi, 0, 1);
}

} // namespace corvid
