/*
 * Fixes the binary contract through which host and plug-in call each other. The plug-in hands over
 * one AEffect; the host calls through its function pointers and passes the same record back each
 * time. Calls without a pointer of their own go through dispatcher, told apart by opcode, and the
 * plug-in's requests take the opposite way through HostCallback. The remaining records are what
 * the ptr argument or a returned address points to, so their field order and widths are part of
 * the contract.
 */
#pragma once

#include <cstdint>

// The VST 2.4 plug-in interface as far as this engine uses it: the records, opcodes and
// flags, declared from the interface's public description. Layouts must match what
// hosts expect byte for byte.

namespace corvid::vst2 {

// Declared ahead because the function types below take a pointer to the record that in turn holds
// them.
struct AEffect;

using HostCallback = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                  void* ptr, float opt);
using DispatcherProc = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                    void* ptr, float opt);
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, int32_t frames);
using ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs,
                                   int32_t frames);
using SetParameterProc = void (*)(AEffect* effect, int32_t index, float value);
using GetParameterProc = float (*)(AEffect* effect, int32_t index);

// The first character lands in the highest byte, giving 0x56737450; in little-endian memory the
// bytes read "PtsV".
inline constexpr int32_t kEffectMagic = ('V' << 24) | ('s' << 16) | ('t' << 8) | 'P';

// Field sizes follow the pointer width. With 8-byte pointers, four bytes of padding follow magic
// and dispatcher sits at offset 8; with 4-byte pointers it sits at 4.
struct AEffect {
    int32_t magic;
    // What index, value, ptr and opt mean, and what the result means, depends on the opcode.
    DispatcherProc dispatcher;
    ProcessProc process; // accumulating process, unused by 2.4 hosts
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    intptr_t resvd1;
    intptr_t resvd2;
    // The plug-in's latency in samples, which hosts use to line up their tracks.
    int32_t initialDelay;
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    void* object;
    void* user;
    int32_t uniqueID;
    int32_t version;
    ProcessProc processReplacing;
    ProcessDoubleProc processDoubleReplacing;
    // Reserved space that keeps the record at its agreed size; a new field must not be added in
    // front of it.
    char future[56];
};

// AEffect::flags
inline constexpr int32_t effFlagsHasEditor = 1 << 0;
// Flags are combined by or: an effect with an editor, replacing and chunks has 1 + 16 + 32 = 49,
// and a synth adds 256 for 305.
inline constexpr int32_t effFlagsCanReplacing = 1 << 4;
inline constexpr int32_t effFlagsProgramChunks = 1 << 5;
inline constexpr int32_t effFlagsIsSynth = 1 << 8;
inline constexpr int32_t effFlagsCanDoubleReplacing = 1 << 12;

// Host to plug-in.
enum PluginOpcode : int32_t {
    // The numbers are what crosses the boundary, so they must not be renumbered to close the gaps.
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    // The plug-in stores the address of its data through ptr and returns the size in bytes, so
    // that data must stay alive after the call.
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetProgramNameIndexed = 29,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effSetSpeakerArrangement = 42,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effGetParameterProperties = 56,
    effGetVstVersion = 58,
    effEditKeyDown = 59,
    effEditKeyUp = 60,
    effSetEditKnobMode = 61,
    effBeginSetProgram = 67,
    effEndSetProgram = 68,
    effGetSpeakerArrangement = 69,
    effSetProcessPrecision = 77,
    effBeginLoadBank = 75,
    effBeginLoadProgram = 76,
};

// Plug-in to host.
enum HostOpcode : int32_t {
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterWantMidi = 6,
    audioMasterGetTime = 7,
    audioMasterIOChanged = 13,
    audioMasterSizeWindow = 15,
    audioMasterGetProductString = 33,
    audioMasterVendorSpecific = 35,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

// Buffer sizes the host provides for texts.
inline constexpr int32_t kMaxProgNameLen = 24;
inline constexpr int32_t kMaxParamStrLen = 32; // display and name, as hosts really size them
inline constexpr int32_t kMaxEffectNameLen = 32;
inline constexpr int32_t kMaxProductStrLen = 64;
inline constexpr int32_t kMaxVendorStrLen = 64;
inline constexpr int32_t kMaxHostProductStrLen = 256;
// Text sizes include the closing zero: 64 leaves room for 63 characters.
inline constexpr int32_t kPinLabelLen = 64;
inline constexpr int32_t kPinShortLabelLen = 8;

enum PlugCategory : int32_t { kPlugCategEffect = 1, kPlugCategSynth = 2 };

struct VstPinProperties {
    char label[kPinLabelLen];
    int32_t flags;
    int32_t arrangementType;
    char shortLabel[kPinShortLabelLen];
    char future[48];
};

inline constexpr int32_t kVstPinIsActive = 1 << 0;
inline constexpr int32_t kVstPinIsStereo = 1 << 1;
inline constexpr int32_t kVstPinUseSpeaker = 1 << 2;

inline constexpr int32_t kSpeakerArrMono = 0;
inline constexpr int32_t kSpeakerArrStereo = 1;

// One entry takes 112 bytes, so an arrangement declared with 8 speakers is 8 + 8 * 112 = 904
// bytes. A host describing two may allocate only 232, and copying the whole struct would read past
// that.
struct VstSpeakerProperties {
    float azimuth;
    float elevation;
    float radius;
    float reserved;
    char name[64];
    int32_t type;
    char future[28];
};

// Hosts allocate it with as many speakers as they describe; the array is declared at 8.
struct VstSpeakerArrangement {
    int32_t type;
    int32_t numChannels;
    VstSpeakerProperties speakers[8];
};

// The common head of every event. type says which record really lies there, and a MIDI event is
// read by casting to VstMidiEvent, which has the same 32 bytes.
struct VstEvent {
    int32_t type;
    int32_t byteSize;
    // Offset in frames from the start of the audio block the event belongs to.
    int32_t deltaFrames;
    int32_t flags;
    char data[16];
};

inline constexpr int32_t kVstMidiType = 1;

struct VstMidiEvent {
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    // Where char is signed, a status byte of 0x90 reads as -112, so mask with 0xff before
    // comparing.
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

// Loops must run to numEvents, not to the declared length of the array.
struct VstEvents {
    int32_t numEvents;
    intptr_t reserved;
    VstEvent* events[2]; // really numEvents entries
};

struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    int32_t flags;
};

// A host may leave ppqPos or tempo unfilled; each is meaningful only while its bit is set in
// flags.
inline constexpr int32_t kVstPpqPosValid = 1 << 9;
inline constexpr int32_t kVstTempoValid = 1 << 10;

// Edges rather than a size, with top ahead of left: the width is right - left.
struct ERect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

} // namespace corvid::vst2
