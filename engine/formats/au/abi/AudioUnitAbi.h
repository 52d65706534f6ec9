/*
 * Gives a unit and its host one binary language. The host asks the plug-in record for a method by
 * selector number, casts it to that selector's signature and then exchanges the plain records
 * below by pointer. Property calls carry untyped data with a byte count, so the property id
 * decides which record lies behind the pointer. The size assertions near the end assume 8-byte
 * pointers and stop the build when a changed field alters a checked size. The functions after them
 * go the other way, from the unit to the platform.
 */
#pragma once

#include "engine/formats/au/abi/CoreFoundation.h"

#include <cstddef>
#include <cstdint>

// The Audio Unit (version 2) plug-in interface as far as this engine uses it: records,
// selectors, property ids, status codes and the platform calls a unit makes, declared from the
// interface's public description. Layouts and values must match what hosts expect byte for byte.

namespace corvid::au {

using OSStatus = int32_t;
using OSType = uint32_t;
using Boolean = unsigned char;
using Float64 = double;

using AudioUnitPropertyID = uint32_t;
using AudioUnitScope = uint32_t;
using AudioUnitElement = uint32_t;
using AudioUnitParameterID = uint32_t;
using AudioUnitParameterValue = float;
using AudioUnitRenderActionFlags = uint32_t;
using AudioUnitEventType = uint32_t;
using AUParameterEventType = uint32_t;
using AudioUnitParameterUnit = uint32_t;
using AudioUnitParameterOptions = uint32_t;

// A host's handle of one unit; also the Component Manager's instance handle.
struct ComponentInstanceRecord
{
    // One word gives the type a size; the code here handles it by pointer alone.
    long data[1];
};
using AudioComponentInstance = ComponentInstanceRecord*;
using AudioUnit = AudioComponentInstance;
using ComponentInstance = ComponentInstanceRecord*;
using ComponentResult = int32_t;

// The methods a lookup hands out take the unit's plug-in record first; callers cast them to
// the selector's own signature before calling.
using AudioComponentMethod = OSStatus (*)(void* self, ...);

// The host keeps a pointer to this record and passes it back as self, which is how a method finds
// its unit. Four pointers make the asserted 32 bytes.
struct AudioComponentPlugInInterface
{
    // Comes before the other calls on the unit and hands it the handle by which the host and its
    // listeners know it.
    OSStatus (*Open)(void* self, AudioComponentInstance instance);
    // Ends the life of the unit, so self must not be used after it returns.
    OSStatus (*Close)(void* self);
    // Takes no self, so the answer can depend on the selector alone. Null tells the host that the
    // selector is not supported.
    AudioComponentMethod (*Lookup)(int16_t selector);
    void* reserved;
};

// Type, subtype and manufacturer together identify a unit. The saved class info carries the same
// three, and readClassInfo refuses a state in which one of them differs.
struct AudioComponentDescription
{
    OSType componentType;
    OSType componentSubType;
    OSType componentManufacturer;
    uint32_t componentFlags;
    // In a search, the mask selects which bits of componentFlags must match.
    uint32_t componentFlagsMask;
};

// The Component Manager's call block: the parameter words follow the header at offset 8.
struct ComponentParameters
{
    uint8_t flags;
    uint8_t paramSize; // bytes of parameters after the component instance
    int16_t what;      // selector; negative for the manager's own calls
    // Fills the header to 1 + 1 + 2 + 4 = 8 bytes, so the 8-byte words after it are aligned
    // without hidden padding.
    uint32_t padding;
    // Declared with one entry, but paramSize tells how much follows: 24 bytes are three words.
    long params[1];
};

// With the non-interleaved flag, the byte counts describe one channel: stereo 32-bit float has
// mChannelsPerFrame 2 but mBytesPerFrame 4, not 8. Uncompressed audio has one frame per packet, so
// both byte counts are then equal.
struct AudioStreamBasicDescription
{
    Float64 mSampleRate;
    uint32_t mFormatID;
    uint32_t mFormatFlags;
    uint32_t mBytesPerPacket;
    uint32_t mFramesPerPacket;
    uint32_t mBytesPerFrame;
    uint32_t mChannelsPerFrame;
    uint32_t mBitsPerChannel;
    uint32_t mReserved;
};

// Takes 24 bytes inside the time stamp, so it has to be complete although the render code does not
// read it.
struct SMPTETime
{
    int16_t mSubframes;
    int16_t mSubframeDivisor;
    uint32_t mCounter;
    uint32_t mType;
    uint32_t mFlags;
    int16_t mHours;
    int16_t mMinutes;
    int16_t mSeconds;
    int16_t mFrames;
};

struct AudioTimeStamp
{
    // Counted in samples. renderBlock uses it as the identity of a block: a value equal to the
    // last one means that the block has been processed and another bus is being fetched.
    Float64 mSampleTime;
    uint64_t mHostTime;
    Float64 mRateScalar;
    uint64_t mWordClockTime;
    SMPTETime mSMPTETime;
    // Tells which of the fields above hold a valid value.
    uint32_t mFlags;
    uint32_t mReserved;
};

struct AudioBuffer
{
    // More than one channel in a buffer means interleaved samples; the unit's own lists use one
    // channel per buffer.
    uint32_t mNumberChannels;
    // Capacity on the way in and the amount supplied on the way out, in bytes over all channels of
    // the buffer.
    uint32_t mDataByteSize;
    // May be null on a render call; the callee then puts in a pointer to samples of its own, as
    // renderBlock does.
    void* mData;
};

// mNumberBuffers entries follow, however many the declaration shows.
struct AudioBufferList
{
    // Four bytes of padding follow, because the entries hold pointers and begin at offset 8.
    uint32_t mNumberBuffers;
    AudioBuffer mBuffers[1];
};

// The same layout with room for N buffers; passed on as an AudioBufferList.
template <uint32_t N>
struct AudioBufferListOf
{
    // Set on construction, so a fresh list already states its count; the entries still have to be
    // filled before use.
    uint32_t mNumberBuffers = N;
    AudioBuffer mBuffers[N];

    // The cast relies on both records having the count at offset 0 and the entries at offset 8.
    // The pointer is good only as long as this object, so a callee must not keep a list that lives
    // on the caller's stack.
    AudioBufferList* list() { return reinterpret_cast<AudioBufferList*>(this); }
};

using AURenderCallback = OSStatus (*)(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                      const AudioTimeStamp* inTimeStamp, uint32_t inBusNumber,
                                      uint32_t inNumberFrames, AudioBufferList* ioData);
using AudioUnitPropertyListenerProc = void (*)(void* inRefCon, AudioUnit inUnit, AudioUnitPropertyID inID,
                                               AudioUnitScope inScope, AudioUnitElement inElement);
using HostCallback_GetBeatAndTempo = OSStatus (*)(void* inHostUserData, Float64* outCurrentBeat,
                                                  Float64* outCurrentTempo);
using HostCallback_GetMusicalTimeLocation = OSStatus (*)(void* inHostUserData, uint32_t* outDeltaSampleOffsetToNextBeat,
                                                         float* outTimeSigNumerator, uint32_t* outTimeSigDenominator,
                                                         Float64* outCurrentMeasureDownBeat);
using HostCallback_GetTransportState = OSStatus (*)(void* inHostUserData, Boolean* outIsPlaying,
                                                    Boolean* outTransportStateChanged,
                                                    Float64* outCurrentSampleInTimeLine, Boolean* outIsCycling,
                                                    Float64* outCycleStartBeat, Float64* outCycleEndBeat);
using HostCallback_GetTransportState2 = OSStatus (*)(void* inHostUserData, Boolean* outIsPlaying,
                                                     Boolean* outIsRecording, Boolean* outTransportStateChanged,
                                                     Float64* outCurrentSampleInTimeLine, Boolean* outIsCycling,
                                                     Float64* outCycleStartBeat, Float64* outCycleEndBeat);

struct AURenderCallbackStruct
{
    // Null means that no callback feeds the bus; pullInput then tries the connection.
    AURenderCallback inputProc;
    void* inputProcRefCon;
};

struct AudioUnitConnection
{
    // Null means not connected. A callback set on the same bus takes precedence in pullInput.
    AudioUnit sourceAudioUnit;
    uint32_t sourceOutputNumber;
    // The input bus of the receiving unit. pullInput finds its connection by that number and so
    // reads just the two source fields.
    uint32_t destInputNumber;
};

// A host may leave any of the functions null, so each needs a test before its call. The user data
// goes back unchanged as the first argument.
struct HostCallbackInfo
{
    void* hostUserData;
    HostCallback_GetBeatAndTempo beatAndTempoProc;
    HostCallback_GetMusicalTimeLocation musicalTimeLocationProc;
    HostCallback_GetTransportState transportStateProc;
    HostCallback_GetTransportState2 transportStateProc2;
};

struct AUPreset
{
    // Zero and above count through the factory presets, and writePresentPreset loads the preset
    // file for such an index. A negative number marks a user preset, which has a name but no
    // factory file.
    int32_t presetNumber;
    // A reader of the present preset receives a reference of its own and has to release it.
    cf::CFStringRef presetName;
};

// One supported pairing: {1, 2} is mono in and stereo out. The fields are signed because negative
// values act as wildcards instead of counts.
struct AUChannelInfo
{
    int16_t inChannels;
    int16_t outChannels;
};

struct AudioUnitParameterInfo
{
    // Room for 51 bytes and the closing zero. Four bytes of padding follow, so that unitName
    // starts at offset 56.
    char name[52];
    cf::CFStringRef unitName;
    uint32_t clumpID;
    // Counts as the name when the HasCFNameString flag is set; with CFNameRelease as well, the
    // reader has to release it.
    cf::CFStringRef cfNameString;
    AudioUnitParameterUnit unit;
    AudioUnitParameterValue minValue;
    AudioUnitParameterValue maxValue;
    AudioUnitParameterValue defaultValue;
    AudioUnitParameterOptions flags;
};

struct AudioUnitParameterStringFromValue
{
    AudioUnitParameterID inParamID;
    // Null asks for the text of the parameter's current value.
    const AudioUnitParameterValue* inValue;
    // Filled in by the unit; the caller releases it.
    cf::CFStringRef outString;
};

struct AudioUnitParameterValueFromString
{
    AudioUnitParameterID inParamID;
    cf::CFStringRef inString;
    // The unit's answer, written into the same record that carried the question.
    AudioUnitParameterValue outValue;
};

struct AudioUnitCocoaViewInfo
{
    cf::CFURLRef mCocoaAUViewBundleLocation;
    // Declared with one class name, though the property's byte size may cover more. The reader
    // releases the URL and the names.
    cf::CFStringRef mCocoaAUViewClass[1];
};

// The major number is the last byte, so on a little-endian machine the record read as one integer
// has it on top: version 9 with the rest zero is 0x09000000.
struct AUNumVersion
{
    uint8_t nonRelRev;
    uint8_t stage;
    uint8_t minorAndBugRev;
    uint8_t majorRev;
};

struct AUHostIdentifier
{
    cf::CFStringRef hostName;
    AUNumVersion hostVersion;
};

struct AudioUnitParameterEvent
{
    AudioUnitScope scope;
    AudioUnitElement element;
    AudioUnitParameterID parameter;
    // Selects the member of the union that is valid; reading the other one gives meaningless
    // numbers.
    AUParameterEventType eventType;
    union {
        struct
        {
            // Signed, because a ramp may have begun in an earlier slice: -64 with a duration of
            // 256 frames means that a quarter of the way is done when this slice starts.
            int32_t startBufferOffset;
            uint32_t durationInFrames;
            AudioUnitParameterValue startValue;
            AudioUnitParameterValue endValue;
        } ramp;
        struct
        {
            // Counted in frames from the start of the slice.
            uint32_t bufferOffset;
            AudioUnitParameterValue value;
        } immediate;
    } eventValues;
};

struct AudioUnitParameter
{
    AudioUnit mAudioUnit;
    AudioUnitParameterID mParameterID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
};

struct AudioUnitProperty
{
    AudioUnit mAudioUnit;
    AudioUnitPropertyID mPropertyID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
};

// A property change uses mProperty, the other three event types mParameter. Both are 24 bytes and
// start at offset 8, which makes 32 in all.
struct AudioUnitEvent
{
    AudioUnitEventType mEventType;
    union {
        AudioUnitParameter mParameter;
        AudioUnitProperty mProperty;
    } mArgument;
};

struct CGSize
{
    double width;
    double height;
};

// Left incomplete, so that code here can pass pointers but not look inside. Two separate types
// keep the compiler from accepting one listener kind for the other.
struct AUParameterListenerObject;
struct AUEventListenerObject;
using AUParameterListenerRef = AUParameterListenerObject*;
using AUEventListenerRef = AUEventListenerObject*;

// Method signatures of the selectors (after the plug-in record).
using InitializeMethod = OSStatus (*)(void* self);
using UninitializeMethod = OSStatus (*)(void* self);
using GetPropertyInfoMethod = OSStatus (*)(void* self, AudioUnitPropertyID id, AudioUnitScope scope,
                                           AudioUnitElement element, uint32_t* outDataSize, Boolean* outWritable);
using GetPropertyMethod = OSStatus (*)(void* self, AudioUnitPropertyID id, AudioUnitScope scope,
                                       AudioUnitElement element, void* outData, uint32_t* ioDataSize);
using SetPropertyMethod = OSStatus (*)(void* self, AudioUnitPropertyID id, AudioUnitScope scope,
                                       AudioUnitElement element, const void* inData, uint32_t inDataSize);
using GetParameterMethod = OSStatus (*)(void* self, AudioUnitParameterID id, AudioUnitScope scope,
                                        AudioUnitElement element, AudioUnitParameterValue* outValue);
using SetParameterMethod = OSStatus (*)(void* self, AudioUnitParameterID id, AudioUnitScope scope,
                                        AudioUnitElement element, AudioUnitParameterValue value,
                                        uint32_t bufferOffsetInFrames);
using ResetMethod = OSStatus (*)(void* self, AudioUnitScope scope, AudioUnitElement element);
using AddPropertyListenerMethod = OSStatus (*)(void* self, AudioUnitPropertyID id,
                                               AudioUnitPropertyListenerProc proc, void* userData);
using RemovePropertyListenerMethod = OSStatus (*)(void* self, AudioUnitPropertyID id,
                                                  AudioUnitPropertyListenerProc proc);
using RemovePropertyListenerWithUserDataMethod = OSStatus (*)(void* self, AudioUnitPropertyID id,
                                                              AudioUnitPropertyListenerProc proc, void* userData);
using RenderMethod = OSStatus (*)(void* self, AudioUnitRenderActionFlags* ioActionFlags,
                                  const AudioTimeStamp* inTimeStamp, uint32_t inOutputBusNumber,
                                  uint32_t inNumberFrames, AudioBufferList* ioData);
using RenderNotifyMethod = OSStatus (*)(void* self, AURenderCallback proc, void* userData);
using ScheduleParametersMethod = OSStatus (*)(void* self, const AudioUnitParameterEvent* events, uint32_t count);
using MIDIEventMethod = OSStatus (*)(void* self, uint32_t status, uint32_t data1, uint32_t data2,
                                     uint32_t offsetSampleFrame);

// The array length of 5 admits exactly four characters and the closing zero, checked at compile
// time. The first character becomes the top byte: "aufx" gives 0x61756678.
constexpr OSType fourCharCode(const char (&text)[5])
{
    // The step through unsigned char keeps a character of 0x80 or above from being sign-extended
    // over the other bytes.
    return (static_cast<OSType>(static_cast<unsigned char>(text[0])) << 24)
           | (static_cast<OSType>(static_cast<unsigned char>(text[1])) << 16)
           | (static_cast<OSType>(static_cast<unsigned char>(text[2])) << 8)
           | static_cast<OSType>(static_cast<unsigned char>(text[3]));
}

// Selectors.
enum : int16_t {
    // The numbers are part of the interface and have gaps, so a new entry needs its published
    // value, not the next free one.
    kAudioUnitInitializeSelect = 1,
    kAudioUnitUninitializeSelect = 2,
    kAudioUnitGetPropertyInfoSelect = 3,
    kAudioUnitGetPropertySelect = 4,
    kAudioUnitSetPropertySelect = 5,
    kAudioUnitGetParameterSelect = 6,
    kAudioUnitSetParameterSelect = 7,
    kAudioUnitResetSelect = 9,
    kAudioUnitAddPropertyListenerSelect = 10,
    kAudioUnitRemovePropertyListenerSelect = 11,
    kAudioUnitRenderSelect = 14,
    kAudioUnitAddRenderNotifySelect = 15,
    kAudioUnitRemoveRenderNotifySelect = 16,
    kAudioUnitScheduleParametersSelect = 17,
    kAudioUnitRemovePropertyListenerWithUserDataSelect = 18,
    kMusicDeviceMIDIEventSelect = 0x0101,
};

// The Component Manager's own selectors.
enum : int16_t {
    // Negative, so the sign of the selector alone separates these from the unit's own methods.
    kComponentOpenSelect = -1,
    kComponentCloseSelect = -2,
    kComponentCanDoSelect = -3,
    kComponentVersionSelect = -4,
};

// Scopes.
enum : AudioUnitScope {
    // Global scope uses element 0; in the input and output scopes the element is the bus number.
    kAudioUnitScope_Global = 0,
    kAudioUnitScope_Input = 1,
    kAudioUnitScope_Output = 2,
};

// Property ids.
enum : AudioUnitPropertyID {
    kAudioUnitProperty_ClassInfo = 0,
    kAudioUnitProperty_MakeConnection = 1,
    kAudioUnitProperty_SampleRate = 2,
    kAudioUnitProperty_ParameterList = 3,
    kAudioUnitProperty_ParameterInfo = 4,
    kAudioUnitProperty_StreamFormat = 8,
    kAudioUnitProperty_ElementCount = 11,
    // Expressed in seconds: 480 samples at 48000 Hz are 0.01.
    kAudioUnitProperty_Latency = 12,
    kAudioUnitProperty_SupportedNumChannels = 13,
    kAudioUnitProperty_MaximumFramesPerSlice = 14,
    kAudioUnitProperty_ParameterValueStrings = 16,
    kAudioUnitProperty_AudioChannelLayout = 19,
    kAudioUnitProperty_TailTime = 20,
    kAudioUnitProperty_BypassEffect = 21,
    kAudioUnitProperty_LastRenderError = 22,
    kAudioUnitProperty_SetRenderCallback = 23,
    kAudioUnitProperty_FactoryPresets = 24,
    kAudioUnitProperty_RenderQuality = 26,
    kAudioUnitProperty_HostCallbacks = 27,
    kAudioUnitProperty_InPlaceProcessing = 29,
    kAudioUnitProperty_ElementName = 30,
    kAudioUnitProperty_CocoaUI = 31,
    kAudioUnitProperty_SupportedChannelLayoutTags = 32,
    kAudioUnitProperty_ParameterStringFromValue = 33,
    kAudioUnitProperty_ParameterIDName = 34,
    kAudioUnitProperty_PresentPreset = 36,
    kAudioUnitProperty_OfflineRender = 37,
    kAudioUnitProperty_ParameterValueFromString = 38,
    kAudioUnitProperty_AUHostIdentifier = 46,
    kAudioUnitProperty_ClassInfoFromDocument = 50,
    kAudioUnitProperty_NickName = 54,
};

// Status codes.
enum : OSStatus {
    // Success is plain 0, which is why the methods return it without a name.
    kAudio_MemFullError = -108,
    kAudioUnitErr_InvalidProperty = -10879,
    kAudioUnitErr_InvalidParameter = -10878,
    kAudioUnitErr_InvalidElement = -10877,
    kAudioUnitErr_NoConnection = -10876,
    kAudioUnitErr_FailedInitialization = -10875,
    kAudioUnitErr_TooManyFramesToProcess = -10874,
    kAudioUnitErr_FormatNotSupported = -10868,
    kAudioUnitErr_Uninitialized = -10867,
    kAudioUnitErr_InvalidScope = -10866,
    kAudioUnitErr_PropertyNotWritable = -10865,
    kAudioUnitErr_CannotDoInCurrentContext = -10863,
    kAudioUnitErr_InvalidPropertyValue = -10851,
};

// Render action flags.
enum : AudioUnitRenderActionFlags {
    // Single bits, 4 and 8, that share the word with other flags; set and clear them by mask
    // instead of assigning the word.
    kAudioUnitRenderAction_PreRender = 1u << 2,
    kAudioUnitRenderAction_PostRender = 1u << 3,
};

// Stream formats.
inline constexpr uint32_t kAudioFormatLinearPCM = fourCharCode("lpcm");
// Native packed float with one buffer per channel is 1 + 8 + 32 = 41. Without the big-endian bit
// the samples are little-endian.
enum : uint32_t {
    kAudioFormatFlagIsFloat = 1u << 0,
    kAudioFormatFlagIsBigEndian = 1u << 1,
    kAudioFormatFlagIsPacked = 1u << 3,
    kAudioFormatFlagIsNonInterleaved = 1u << 5,
};

// Parameter description.
enum : AudioUnitParameterUnit {
    kAudioUnitParameterUnit_Generic = 0,
};
enum : AudioUnitParameterOptions {
    kAudioUnitParameterFlag_CFNameRelease = 1u << 4,
    kAudioUnitParameterFlag_ValuesHaveStrings = 1u << 21,
    kAudioUnitParameterFlag_IsHighResolution = 1u << 23,
    kAudioUnitParameterFlag_HasCFNameString = 1u << 27,
    kAudioUnitParameterFlag_IsReadable = 1u << 30,
    // The top bit of the word, hence the unsigned literal.
    kAudioUnitParameterFlag_IsWritable = 1u << 31,
};

// Scheduled parameter events.
enum : AUParameterEventType {
    kParameterEvent_Immediate = 1,
    kParameterEvent_Ramped = 2,
};

// Events sent to the host's listeners.
enum : AudioUnitEventType {
    kAudioUnitEvent_ParameterValueChange = 0,
    // Begin and end bracket the value changes of one user gesture, so a host can record them as a
    // single move.
    kAudioUnitEvent_BeginParameterChangeGesture = 1,
    kAudioUnitEvent_EndParameterChangeGesture = 2,
    kAudioUnitEvent_PropertyChange = 3,
};

// Unit types.
inline constexpr OSType kAudioUnitType_MusicDevice = fourCharCode("aumu");
// unitType picks this one for an effect that also takes MIDI; an instrument is a music device and
// the remaining units are plain effects.
inline constexpr OSType kAudioUnitType_MusicEffect = fourCharCode("aumf");
inline constexpr OSType kAudioUnitType_Effect = fourCharCode("aufx");

static_assert(sizeof(AudioStreamBasicDescription) == 40);
// Four 8-byte fields, 24 bytes of SMPTE time and two 4-byte words: 32 + 24 + 8 = 64.
static_assert(sizeof(AudioTimeStamp) == 64);
static_assert(sizeof(AudioBuffer) == 16);
static_assert(sizeof(AudioBufferList) == 24);
static_assert(sizeof(AudioBufferListOf<2>) == 40 && offsetof(AudioBufferListOf<2>, mBuffers) == 8);
static_assert(sizeof(AURenderCallbackStruct) == 16);
static_assert(sizeof(AudioUnitConnection) == 16);
static_assert(sizeof(HostCallbackInfo) == 40);
static_assert(sizeof(AUPreset) == 16);
static_assert(sizeof(AUChannelInfo) == 4);
// The fields end at byte 100, and the alignment of the pointers rounds the size up to 104.
static_assert(sizeof(AudioUnitParameterInfo) == 104);
static_assert(sizeof(AudioUnitParameterStringFromValue) == 24);
static_assert(sizeof(AudioUnitParameterValueFromString) == 24);
static_assert(sizeof(AudioUnitCocoaViewInfo) == 16);
static_assert(sizeof(AUHostIdentifier) == 16);
static_assert(sizeof(AudioUnitParameterEvent) == 32);
static_assert(sizeof(AudioUnitEvent) == 32);
static_assert(sizeof(AudioComponentPlugInInterface) == 32);
static_assert(offsetof(ComponentParameters, params) == 8);

} // namespace corvid::au

// What the platform offers a unit. Referenced weakly: where no host environment provides them
// (no Audio Unit host exists on Linux) they are null and the unit makes no such call.
extern "C" {
// C linkage keeps the plain names and default visibility lets a host's definition be found. A weak
// reference that stays unresolved has a null address, so test the function before each call, as
// pullInput does.
__attribute__((weak, visibility("default"))) corvid::au::OSStatus
AudioUnitGetProperty(corvid::au::AudioUnit unit, corvid::au::AudioUnitPropertyID id, corvid::au::AudioUnitScope scope,
                     corvid::au::AudioUnitElement element, void* outData, uint32_t* ioDataSize);
__attribute__((weak, visibility("default"))) corvid::au::OSStatus
AudioUnitRender(corvid::au::AudioUnit unit, corvid::au::AudioUnitRenderActionFlags* ioActionFlags,
                const corvid::au::AudioTimeStamp* inTimeStamp, uint32_t inOutputBusNumber, uint32_t inNumberFrames,
                corvid::au::AudioBufferList* ioData);
__attribute__((weak, visibility("default"))) corvid::au::OSStatus
AUEventListenerNotify(corvid::au::AUEventListenerRef inSendingListener, void* inSendingObject,
                      const corvid::au::AudioUnitEvent* inEvent);
__attribute__((weak, visibility("default"))) corvid::au::OSStatus
AUParameterListenerNotify(corvid::au::AUParameterListenerRef inSendingListener, void* inSendingObject,
                          const corvid::au::AudioUnitParameter* inParameter);
// Ties the storage pointer to the instance; the Component Manager hands it back with later calls
// to that instance.
__attribute__((weak, visibility("default"))) void SetComponentInstanceStorage(corvid::au::ComponentInstance instance,
                                                                              void* storage);
}
