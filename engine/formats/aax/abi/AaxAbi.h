#pragma once

#include <cstddef>
#include <cstdint>

// The AAX plug-in interface as far as this engine uses it: result codes, description
// constants, the records a host hands over, and the interfaces of both sides, declared
// from the interface's public description. Every value the engine passes to a host
// (results, stem formats, property numbers, node types, record layouts) is the
// interface's own. The ACF interface identifiers and the order of the virtual calls are
// this engine's: no AAX host runs on this platform, so both sides of every call are ours.

namespace corvid::aax {

using AAX_Result = int32_t;
using AAX_CTypeID = uint32_t;
using AAX_CFieldIndex = int32_t;
using AAX_CPropertyValue = int32_t;
using AAX_CBoolean = uint8_t;
using AAX_CParamID = const char*;
using AAX_CProcPtrID = int32_t;

// ---- results ---------------------------------------------------------------------------

inline constexpr AAX_Result AAX_SUCCESS = 0;
inline constexpr AAX_Result AAX_ERROR_INVALID_PARAMETER_ID = -20001;
inline constexpr AAX_Result AAX_ERROR_NULL_OBJECT = -20004;
inline constexpr AAX_Result AAX_ERROR_INVALID_CHUNK_INDEX = -20006;
inline constexpr AAX_Result AAX_ERROR_INVALID_CHUNK_ID = -20007;
inline constexpr AAX_Result AAX_ERROR_INCORRECT_CHUNK_SIZE = -20008;
inline constexpr AAX_Result AAX_ERROR_UNIMPLEMENTED = -20009;
inline constexpr AAX_Result AAX_ERROR_NOT_INITIALIZED = -20011;
inline constexpr AAX_Result AAX_ERROR_MALFORMED_CHUNK = -20026;
inline constexpr AAX_Result AAX_ERROR_UNKNOWN_EXCEPTION = -20042;
inline constexpr AAX_Result AAX_ERROR_INVALID_ARGUMENT = -20600;

// What every exported component entry answers when something escaped its body.
inline constexpr int32_t kAcfUnexpected = static_cast<int32_t>(0x8000FFFFu);
inline constexpr int32_t kAcfNoInterface = static_cast<int32_t>(0x80004002u);
inline constexpr int32_t kAcfOk = 0;

// Version word of the interface this engine is built for: 2.4, revision 20204000.
inline constexpr uint64_t kSdkVersion = 0x00000204013449E0ull;

// ---- description constants -------------------------------------------------------------

inline constexpr int32_t AAX_eStemFormat_Mono = 0x00000001;
inline constexpr int32_t AAX_eStemFormat_Stereo = 0x00010002;

// Component property numbers.
using AAX_EProperty = int32_t;
inline constexpr AAX_EProperty kPropertyManufacturerId = 11;
inline constexpr AAX_EProperty kPropertyProductId = 12;
inline constexpr AAX_EProperty kPropertyNativePluginId = 13;
inline constexpr AAX_EProperty kPropertyAudioSuitePluginId = 14;
inline constexpr AAX_EProperty kPropertyInputStemFormat = 51;
inline constexpr AAX_EProperty kPropertyOutputStemFormat = 52;
inline constexpr AAX_EProperty kPropertyCanBypass = 60;

// MIDI node types.
using AAX_EMIDINodeType = int32_t;
inline constexpr AAX_EMIDINodeType AAX_eMIDINodeType_LocalInput = 0;
inline constexpr AAX_EMIDINodeType AAX_eMIDINodeType_Transport = 3;

// Private-data options.
inline constexpr uint32_t kPrivateDataOptionsDefault = 0;
inline constexpr uint32_t kPrivateDataOptionsKeepOnReset = 2;

// Creator procedures of an effect.
inline constexpr AAX_CProcPtrID kProcPtrCreateEffectParameters = 0;
inline constexpr AAX_CProcPtrID kProcPtrCreateEffectGui = 1;

// Parameter kinds.
using AAX_EParameterType = int32_t;
inline constexpr AAX_EParameterType AAX_eParameterType_Discrete = 0;
inline constexpr AAX_EParameterType AAX_eParameterType_Continuous = 1;

// Where an update of a parameter's value comes from (not looked at by the engine).
using AAX_EUpdateSource = int32_t;
inline constexpr AAX_EUpdateSource AAX_eUpdateSource_Unspecified = 0;

// View containers.
inline constexpr int32_t AAX_eViewContainer_Type_NULL = 0;
inline constexpr int32_t AAX_eViewContainer_Type_NativeView = 1;

// Modifier keys as a view container reports them.
inline constexpr uint32_t AAX_eModifiers_Shift = 0x1;
inline constexpr uint32_t AAX_eModifiers_Control = 0x2;
inline constexpr uint32_t AAX_eModifiers_Option = 0x4;
inline constexpr uint32_t AAX_eModifiers_Command = 0x8;
inline constexpr uint32_t AAX_eModifiers_SecondaryButton = 0x10;

// Priorities of host trace lines.
inline constexpr int32_t kTracePriorityNormal = 0x4000000;
inline constexpr int32_t kTracePriorityHigh = 0x8000000;

// A four-character code, first character in the most significant byte.
constexpr uint32_t fourCharCode(const char (&text)[5])
{
    return (static_cast<uint32_t>(static_cast<unsigned char>(text[0])) << 24)
           | (static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 16)
           | (static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 8)
           | static_cast<uint32_t>(static_cast<unsigned char>(text[3]));
}

// ---- records ---------------------------------------------------------------------------

struct AAX_Point
{
    float vert = 0.0f;
    float horz = 0.0f;
};

// One saved chunk as the host passes it: the header, then fSize bytes of data.
struct AAX_SPlugInChunk
{
    int32_t fSize;
    int32_t fVersion;
    AAX_CTypeID fManufacturerID;
    AAX_CTypeID fProductID;
    AAX_CTypeID fPlugInID;
    AAX_CTypeID fChunkID;
    unsigned char fName[32];
    char fData[1]; // really fSize bytes
};
inline constexpr size_t kChunkHeaderSize = offsetof(AAX_SPlugInChunk, fData);
static_assert(kChunkHeaderSize == 56);

struct AAX_CMidiPacket
{
    uint32_t mTimestamp; // sample offset in the block
    uint32_t mLength;
    uint8_t mData[4];
    bool mIsImmediate;
};
static_assert(sizeof(AAX_CMidiPacket) == 16);
static_assert(offsetof(AAX_CMidiPacket, mData) == 8);

struct AAX_CMidiStream
{
    uint32_t mBufferSize; // packets in mBuffer
    AAX_CMidiPacket* mBuffer;
};

// ---- ACF objects -----------------------------------------------------------------------

struct acfUID
{
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];

    friend bool operator==(const acfUID&, const acfUID&) = default;
};
using acfIID = acfUID;
using acfCLSID = acfUID;

inline constexpr acfIID IID_IACFUnknown{0x289FE870, 0xFE63, 0x4BF1, {0x92, 0xA1, 0xA4, 0x7A, 0x84, 0xA9, 0x1C, 0x4C}};
inline constexpr acfIID IID_IACFPluginDefinition{
    0x2E3B7153, 0xDCAB, 0x4F63, {0xAD, 0x24, 0xB0, 0x0A, 0x73, 0x54, 0x3F, 0x02}};
inline constexpr acfIID IID_IACFComponentDefinition{
    0x67BF258F, 0xC5E3, 0x494E, {0xA1, 0xF7, 0x3B, 0xFC, 0x4E, 0x13, 0x6F, 0xC9}};
inline constexpr acfIID IID_IAAXCollection{0x84C6536C, 0x265F, 0x4735, {0xA3, 0xE8, 0xAF, 0x49, 0x80, 0x32, 0x23, 0x12}};
inline constexpr acfIID IID_IAAXHostServices{
    0x4F0CFABF, 0xEAD7, 0x4AD6, {0xAA, 0x59, 0x9D, 0x2F, 0x0C, 0x2E, 0x3D, 0x76}};
inline constexpr acfIID IID_IAAXController{0x5B1AE27B, 0x0BA4, 0x44F9, {0xB2, 0x11, 0x51, 0x19, 0x0A, 0x74, 0x39, 0xC8}};
inline constexpr acfIID IID_IAAXAutomationDelegate{
    0xFD001B60, 0x5F0A, 0x48A8, {0xB5, 0x77, 0x63, 0x8D, 0xB8, 0x00, 0xD4, 0x76}};
inline constexpr acfIID IID_IAAXEffectParameters{
    0x614B880D, 0xB9AC, 0x4574, {0xBD, 0x33, 0x1C, 0x19, 0x8A, 0x02, 0xE5, 0x5C}};
inline constexpr acfIID IID_IAAXEffectGUI{0x3B5E2CBE, 0xC7FC, 0x4231, {0xBF, 0x87, 0x26, 0x43, 0x5B, 0xAF, 0x37, 0xDC}};
inline constexpr acfIID IID_IAAXViewContainer{
    0xEE545F08, 0xED75, 0x44A1, {0xAA, 0xF4, 0xBC, 0x82, 0xB6, 0x10, 0x53, 0x98}};

// Reference-counted object of either side. QueryInterface adds a reference to what it hands out.
class IACFUnknown
{
public:
    virtual int32_t QueryInterface(const acfIID& iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IACFUnknown() = default;
};

// What a registration hands the host: the host's own description object.
class IACFPluginDefinition : public IACFUnknown
{
protected:
    ~IACFPluginDefinition() = default;
};

class IACFComponentDefinition : public IACFUnknown
{
protected:
    ~IACFComponentDefinition() = default;
};

// UTF-8 text either side may write.
class AAX_IString
{
public:
    virtual uint32_t Length() const = 0;
    virtual const char* Get() const = 0;
    virtual void Set(const char* text) = 0;

protected:
    ~AAX_IString() = default;
};

// ---- description (host side; objects belong to the host's collection) -----------------

class AAX_IPropertyMap
{
public:
    virtual AAX_Result AddProperty(AAX_EProperty property, AAX_CPropertyValue value) = 0;

protected:
    ~AAX_IPropertyMap() = default;
};

// The algorithm: called with the contexts of one or more instances.
using AAX_CProcessProc = void (*)(void* const instancesBegin[], const void* instancesEnd);
using AAX_CInstanceInitProc = int32_t (*)(const void* instanceContext, int32_t action);
using AAX_CBackgroundProc = int32_t (*)();
// A creator: a new object with one reference, owned by the caller.
using AAX_CCreateObjectProc = IACFUnknown* (*)();

class AAX_IComponentDescriptor
{
public:
    virtual AAX_Result AddAudioIn(AAX_CFieldIndex field) = 0;
    virtual AAX_Result AddAudioOut(AAX_CFieldIndex field) = 0;
    virtual AAX_Result AddSideChainIn(AAX_CFieldIndex field) = 0;
    virtual AAX_Result AddAudioBufferLength(AAX_CFieldIndex field) = 0;
    virtual AAX_Result AddSampleRate(AAX_CFieldIndex field) = 0;
    virtual AAX_Result AddAuxOutputStem(int32_t stemFormat, const char* nameUtf8) = 0;
    virtual AAX_Result AddMIDINode(AAX_CFieldIndex field, AAX_EMIDINodeType type, const char* nameUtf8,
                                   uint32_t channelMask) = 0;
    virtual AAX_Result AddPrivateData(AAX_CFieldIndex field, int32_t size, uint32_t options) = 0;
    virtual AAX_IPropertyMap* NewPropertyMap() = 0;
    virtual AAX_Result AddProcessProc_Native(AAX_CProcessProc process, AAX_IPropertyMap* properties,
                                             AAX_CInstanceInitProc instanceInit,
                                             AAX_CBackgroundProc background) = 0;

protected:
    ~AAX_IComponentDescriptor() = default;
};

class AAX_IEffectDescriptor
{
public:
    virtual AAX_IComponentDescriptor* NewComponentDescriptor() = 0;
    virtual AAX_Result AddComponent(AAX_IComponentDescriptor* component) = 0;
    virtual AAX_Result AddName(const char* nameUtf8) = 0;
    virtual AAX_Result AddCategory(uint32_t categoryMask) = 0;
    virtual AAX_Result AddProcPtr(void* procedure, AAX_CProcPtrID id) = 0;

protected:
    ~AAX_IEffectDescriptor() = default;
};

// The host's description of one plug-in bundle; asked for the plug-in definition interface
// once the description is complete.
class AAX_IACFCollection : public IACFUnknown
{
public:
    virtual AAX_IEffectDescriptor* NewDescriptor() = 0;
    virtual AAX_Result AddEffect(const char* effectId, AAX_IEffectDescriptor* descriptor) = 0;
    virtual AAX_Result SetManufacturerName(const char* nameUtf8) = 0;
    virtual AAX_Result AddPackageName(const char* nameUtf8) = 0;
    virtual AAX_Result SetPackageVersion(uint32_t version) = 0;

protected:
    ~AAX_IACFCollection() = default;
};

class AAX_IACFHostServices : public IACFUnknown
{
public:
    virtual AAX_Result HandleAssertFailure(const char* file, int32_t line, const char* note, int32_t flags) = 0;
    virtual AAX_Result Trace(int32_t priority, const char* message) = 0;

protected:
    ~AAX_IACFHostServices() = default;
};

// ---- instance (host side) --------------------------------------------------------------

class AAX_IACFController : public IACFUnknown
{
public:
    virtual AAX_Result GetSampleRate(float* rate) = 0;
    virtual AAX_Result GetInputStemFormat(int32_t* format) = 0;
    virtual AAX_Result GetOutputStemFormat(int32_t* format) = 0;
    virtual AAX_Result SetSignalLatency(int32_t samples) = 0;

protected:
    ~AAX_IACFController() = default;
};

class AAX_IACFAutomationDelegate : public IACFUnknown
{
public:
    // The host answers a set request by calling UpdateParameterNormalizedValue.
    virtual AAX_Result PostSetValueRequest(AAX_CParamID id, double normalized) = 0;
    virtual AAX_Result PostTouchRequest(AAX_CParamID id) = 0;
    virtual AAX_Result PostReleaseRequest(AAX_CParamID id) = 0;

protected:
    ~AAX_IACFAutomationDelegate() = default;
};

class AAX_IACFViewContainer : public IACFUnknown
{
public:
    virtual int32_t GetType() = 0;
    virtual void* GetPtr() = 0;
    virtual AAX_Result GetModifiers(uint32_t* modifiers) = 0;
    virtual AAX_Result SetViewSize(const AAX_Point& size) = 0;
    virtual AAX_Result HandleParameterMouseDown(AAX_CParamID id, uint32_t modifiers) = 0;
    virtual AAX_Result HandleParameterMouseUp(AAX_CParamID id, uint32_t modifiers) = 0;
    virtual AAX_Result HandleMultipleParametersMouseDown(const AAX_CParamID* ids, uint32_t count,
                                                         uint32_t modifiers) = 0;
    virtual AAX_Result HandleMultipleParametersMouseUp(const AAX_CParamID* ids, uint32_t count,
                                                       uint32_t modifiers) = 0;

protected:
    ~AAX_IACFViewContainer() = default;
};

class AAX_ITransport
{
public:
    virtual AAX_Result GetCurrentTempo(double* beatsPerMinute) const = 0;
    virtual AAX_Result GetCurrentNativeSampleLocation(int64_t* samples) const = 0;
    virtual AAX_Result GetCurrentTickPosition(int64_t* ticks) const = 0;

protected:
    ~AAX_ITransport() = default;
};

// A MIDI node of an algorithm context. The host fills the field with a pointer to the node,
// so the field's first word is never zero.
class AAX_IMIDINode
{
public:
    virtual AAX_CMidiStream* GetNodeBuffer() = 0;
    virtual AAX_ITransport* GetTransport() = 0;

protected:
    ~AAX_IMIDINode() = default;
};

// ---- instance (plug-in side) -----------------------------------------------------------

class AAX_IACFEffectParameters : public IACFUnknown
{
public:
    // controller: the host's object for this instance (controller and automation).
    virtual AAX_Result Initialize(IACFUnknown* controller) = 0;
    virtual AAX_Result Uninitialize() = 0;

    virtual AAX_Result GetNumberOfParameters(int32_t* count) const = 0;
    virtual AAX_Result GetParameterIDFromIndex(int32_t index, AAX_IString* id) const = 0;
    virtual AAX_Result GetParameterName(AAX_CParamID id, AAX_IString* name) const = 0;
    virtual AAX_Result GetParameterIsAutomatable(AAX_CParamID id, AAX_CBoolean* automatable) const = 0;
    virtual AAX_Result GetParameterNumberOfSteps(AAX_CParamID id, int32_t* steps) const = 0;
    virtual AAX_Result GetParameterType(AAX_CParamID id, AAX_EParameterType* type) const = 0;
    virtual AAX_Result GetParameterDefaultNormalizedValue(AAX_CParamID id, double* value) const = 0;
    virtual AAX_Result GetParameterNormalizedValue(AAX_CParamID id, double* value) const = 0;
    virtual AAX_Result GetParameterValueString(AAX_CParamID id, AAX_IString* text, int32_t maxLength) const = 0;
    virtual AAX_Result GetParameterValueFromString(AAX_CParamID id, double* value, const AAX_IString& text) const = 0;
    virtual AAX_Result GetMasterBypassParameter(AAX_IString* id) const = 0;

    virtual AAX_Result UpdateParameterNormalizedValue(AAX_CParamID id, double value, AAX_EUpdateSource source) = 0;
    virtual AAX_Result UpdateParameterNormalizedRelative(AAX_CParamID id, double delta) = 0;
    virtual AAX_Result GenerateCoefficients() = 0;
    virtual AAX_Result ResetFieldData(AAX_CFieldIndex field, void* data, uint32_t size) const = 0;

    virtual AAX_Result GetNumberOfChunks(int32_t* count) const = 0;
    virtual AAX_Result GetChunkIDFromIndex(int32_t index, AAX_CTypeID* id) const = 0;
    virtual AAX_Result GetChunkSize(AAX_CTypeID id, uint32_t* size) const = 0;
    virtual AAX_Result GetChunk(AAX_CTypeID id, AAX_SPlugInChunk* chunk) const = 0;
    virtual AAX_Result SetChunk(AAX_CTypeID id, const AAX_SPlugInChunk* chunk) = 0;
    virtual AAX_Result CompareActiveChunk(const AAX_SPlugInChunk* chunk, AAX_CBoolean* isEqual) const = 0;
    virtual AAX_Result GetNumberOfChanges(int32_t* changes) const = 0;

    virtual AAX_Result TimerWakeup() = 0;

protected:
    ~AAX_IACFEffectParameters() = default;
};

class AAX_IACFEffectGUI : public IACFUnknown
{
public:
    // effectParameters: the instance's effect-parameters object.
    virtual AAX_Result Initialize(IACFUnknown* effectParameters) = 0;
    virtual AAX_Result Uninitialize() = 0;
    // Null removes the container.
    virtual AAX_Result SetViewContainer(IACFUnknown* container) = 0;
    virtual AAX_Result GetViewSize(AAX_Point* size) const = 0;

protected:
    ~AAX_IACFEffectGUI() = default;
};

// ---- exported entry points -------------------------------------------------------------

using ACFRegisterPluginFunction = int32_t (*)(IACFUnknown* host, IACFPluginDefinition** definition);
using ACFRegisterComponentFunction = int32_t (*)(IACFUnknown* host, uint32_t index,
                                                 IACFComponentDefinition** definition);
using ACFGetClassFactoryFunction = int32_t (*)(IACFUnknown* host, const acfCLSID& classId, const acfIID& iid,
                                               void** factory);
using ACFCanUnloadNowFunction = int32_t (*)(IACFUnknown* host);
using ACFStartupFunction = int32_t (*)(IACFUnknown* host);
using ACFShutdownFunction = int32_t (*)(IACFUnknown* host);
using ACFGetSDKVersionFunction = int32_t (*)(uint64_t* version);

} // namespace corvid::aax
