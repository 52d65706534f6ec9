/*
 * Sits between the effect record a VST2 host holds and C++ classes that override virtual
 * operations. Calls from the host arrive with the record, are led back to the object that contains
 * it and end in dispatcher, processReplacing or the parameter methods; calls the other way go
 * through the stored host callback. The second class adds further operations, whose defaults
 * mostly answer "not supported" until a subclass overrides them. A subclass fills in the record
 * with the setters, and getAeffect then gives the pointer meant for the host.
 */
#pragma once

#include "engine/formats/vst2/abi/Vst2Abi.h"

#include <cstdint>

namespace corvid {

// The small kit under the VST2 adapter: owns the effect record, turns the record's calls
// into virtual operations and wraps the host callback. Every call coming through the
// record is guarded, so no exception reaches the host.
class AudioEffect
{
public:
    AudioEffect(vst2::HostCallback hostCallback, int32_t programCount, int32_t parameterCount);
    virtual ~AudioEffect();
    // The host keeps the address of the record inside this object, so a copy would carry a second
    // record that the host knows nothing of.
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    // Points into this object: the pointer is good only while the object lives, and no ownership
    // passes with it.
    vst2::AEffect* getAeffect() noexcept { return &effect; }
    static AudioEffect* fromAeffect(vst2::AEffect* e) noexcept;

    // The opcode decides what index, value, ptr and opt mean. An override handles its own opcodes
    // and passes the rest to its base class, as Vst2::dispatcher does.
    virtual intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    virtual void open() {}
    virtual void close() {}
    // Stores the number without checking it against programCount.
    virtual void setProgram(int32_t program) { currentProgram = program; }
    virtual int32_t getProgram() { return currentProgram; }
    virtual void setProgramName(char*) {}
    virtual void getProgramName(char* name);
    virtual void getParameterLabel(int32_t index, char* label);
    virtual void getParameterDisplay(int32_t index, char* text);
    virtual void getParameterName(int32_t index, char* text);
    // An override must call this version too, or getSampleRate keeps answering with the old rate.
    virtual void setSampleRate(float rate) { sampleRate = rate; }
    virtual void setBlockSize(int32_t size) { blockSize = size; }
    virtual void suspend() {}
    virtual void resume() {}
    virtual int32_t getChunk(void** data, bool isPreset);
    virtual int32_t setChunk(void* data, int32_t byteSize, bool isPreset);
    virtual void setParameter(int32_t, float) {}
    virtual float getParameter(int32_t) { return 0.0f; }
    // The one operation without a default, so a subclass has to supply the audio processing.
    virtual void processReplacing(float** inputs, float** outputs, int32_t frames) = 0;

    float getSampleRate() const noexcept { return sampleRate; }
    int32_t getBlockSize() const noexcept { return blockSize; }

    // Set-up of the record.
    void setUniqueID(int32_t id) noexcept { effect.uniqueID = id; }
    void setNumInputs(int32_t n) noexcept { effect.numInputs = n; }
    void setNumOutputs(int32_t n) noexcept { effect.numOutputs = n; }
    void setFlag(int32_t flag, bool on) noexcept;
    void isSynth(bool on) noexcept { setFlag(vst2::effFlagsIsSynth, on); }
    void programsAreChunks(bool on) noexcept { setFlag(vst2::effFlagsProgramChunks, on); }
    void canProcessReplacing(bool on) noexcept { setFlag(vst2::effFlagsCanReplacing, on); }
    // Writes the delay, in samples, to the record and tells the host nothing. Vst2::checkLatency
    // therefore follows it with a notice through ioChanged.
    void setInitialDelay(int32_t delay) noexcept { effect.initialDelay = delay; }

    // The host callback; 0 when the host gave none.
    intptr_t callHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f) const;
    int32_t getMasterVersion() const;
    bool beginEdit(int32_t index) const;
    bool endEdit(int32_t index) const;

protected:
    // Held by value and zeroed at the start, so a field that nobody sets reads as 0 or null.
    vst2::AEffect effect{};
    vst2::HostCallback hostCallback;
    // These defaults hold until the setters above store other values.
    float sampleRate = 44100.0f;
    int32_t blockSize = 1024;
    // Kept apart from numPrograms and numParams in the record: code that changes one must change
    // the other, as the Vst2 constructor does.
    int32_t programCount;
    int32_t parameterCount;
    int32_t currentProgram = 0;

private:
    // The record can hold only plain function pointers, so these are static and receive the record
    // in place of an object. Being noexcept, they must catch whatever a virtual operation throws,
    // as an exception leaving one would end the process.
    static intptr_t dispatchEffect(vst2::AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                   float opt) noexcept;
    static void processEffect(vst2::AEffect* e, float** inputs, float** outputs, int32_t frames) noexcept;
    static void processReplacingEffect(vst2::AEffect* e, float** inputs, float** outputs,
                                       int32_t frames) noexcept;
    static void setParameterEffect(vst2::AEffect* e, int32_t index, float value) noexcept;
    static float getParameterEffect(vst2::AEffect* e, int32_t index) noexcept;
};

// The 2.4 operations on top of the basic ones.
class AudioEffectX : public AudioEffect
{
public:
    using AudioEffect::AudioEffect;

    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;

    // Asks for MIDI when the effect is a synth or takes MIDI input.
    void resume() override;

    // The defaults from here on return 0 or false; a subclass overrides just the operations it
    // supports.
    virtual int32_t processEvents(vst2::VstEvents*) { return 0; }
    virtual bool canParameterBeAutomated(int32_t) { return true; }
    virtual bool string2parameter(int32_t, char*) { return false; }
    virtual bool getInputProperties(int32_t, vst2::VstPinProperties*) { return false; }
    virtual bool getOutputProperties(int32_t, vst2::VstPinProperties*) { return false; }
    virtual int32_t getPlugCategory() { return 0; }
    virtual bool setSpeakerArrangement(vst2::VstSpeakerArrangement*, vst2::VstSpeakerArrangement*)
    {
        return false;
    }
    virtual bool getSpeakerArrangement(vst2::VstSpeakerArrangement**, vst2::VstSpeakerArrangement**)
    {
        return false;
    }
    virtual bool setBypass(bool) { return false; }
    virtual bool getEffectName(char*) { return false; }
    virtual bool getVendorString(char*) { return false; }
    virtual bool getProductString(char*) { return false; }
    virtual int32_t getVendorVersion() { return 0; }
    virtual intptr_t vendorSpecific(int32_t, intptr_t, void*, float) { return 0; }
    virtual int32_t canDo(char*) { return 0; }
    virtual int32_t getGetTailSize() { return 0; }
    virtual bool getParameterProperties(int32_t, void*) { return false; }
    virtual int32_t getVstVersion() { return 2400; }
    // Brackets a program change. Vst2 uses the pair to hold back display updates while a state
    // loads.
    virtual bool beginSetProgram() { return false; }
    virtual bool endSetProgram() { return false; }
    virtual int32_t beginLoadBank(void*) { return 0; }
    virtual int32_t beginLoadProgram(void*) { return 0; }

    // Host calls.
    vst2::VstTimeInfo* getTimeInfo(int32_t filter) const;
    bool ioChanged() const;
    bool updateDisplay() const;
    bool sizeWindow(int32_t width, int32_t height) const;
    bool getHostProductString(char* text) const;
    intptr_t hostVendorSpecific(int32_t code, intptr_t value, void* ptr, float opt) const;
    void wantEvents() const;
};

} // namespace corvid
