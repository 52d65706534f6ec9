/*
 * Plays an AAX host for the engine under test and writes down what the engine asks of it. Settings
 * made on FakeHost are copied down at creation, into a collection, then its effect, then its
 * components, so they must be set before registration. These objects share the collection's log by
 * reference, which gives one ordered record. EffectSession runs a registration and can open one
 * instance of the effect. AlgorithmInstance then turns a recorded component into processing
 * contexts. Its private blocks must be filled through resetPrivateData, with the opened instance,
 * before processing relies on them.
 */
#pragma once

// A recording AAX host: the description collection and its descriptors, the host services,
// an instance's controller and automation, a view container, MIDI and transport nodes, and
// the algorithm contexts it builds from a component's description. Host objects live on the
// stack or inside each other and count the references the plug-in holds, so a test can see
// every one given back. Only the interface declarations are used: the same host drives the
// engine in-process and through its built bundle.

#include "engine/formats/aax/abi/AaxAbi.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corvid::test::aaxhost {

using namespace corvid::aax;

// Reference counting for host objects that never delete themselves.
template <typename Interface>
class Counted : public Interface
{
public:
    // The count starts at 0 because the test's own hold on the object is not counted. It is
    // signed, so one release too many shows up as -1 in references.
    uint32_t AddRef() override { return static_cast<uint32_t>(++references); }
    uint32_t Release() override { return static_cast<uint32_t>(--references); }
    int references = 0;
};

// The highest byte comes first: 0x77746370 gives "wtcp". The result has four characters even if
// some bytes are zero.
inline std::string fourCC(uint32_t code)
{
    return {static_cast<char>(code >> 24), static_cast<char>((code >> 16) & 0xFF), static_cast<char>((code >> 8) & 0xFF),
            static_cast<char>(code & 0xFF)};
}

class HostString final : public AAX_IString
{
public:
    HostString() = default;
    explicit HostString(std::string value) : text(std::move(value)) {}
    uint32_t Length() const override { return static_cast<uint32_t>(text.size()); }
    const char* Get() const override { return text.c_str(); }
    // The text is copied, and null is stored as an empty string. A pointer obtained from Get()
    // earlier must not be used after this.
    void Set(const char* value) override { text = value ? value : ""; }
    std::string text;
};

// ---- description -----------------------------------------------------------------------

// Every description call of one registration, in order, as text.
using CallLog = std::vector<std::string>;

// What one declaration call said about a field. The members below kind keep their defaults unless
// the comment beside them fits the kind, so a nodeType of -1 means the field is no MIDI node.
struct FieldInfo
{
    enum Kind { audioIn, audioOut, sidechain, bufferLength, sampleRate, midiNode, privateData } kind;
    int32_t size = 0;        // private data
    uint32_t options = 0;    // private data
    int32_t nodeType = -1;   // MIDI nodes
};

class FakePropertyMap final : public AAX_IPropertyMap
{
public:
    explicit FakePropertyMap(CallLog& log) : log(log) {}
    AAX_Result AddProperty(AAX_EProperty property, AAX_CPropertyValue value) override
    {
        log.push_back("AddProperty " + std::to_string(property) + " " + std::to_string(value));
        values.emplace_back(property, value);
        return AAX_SUCCESS;
    }
    // The first entry wins if a property was added twice. A missing property gives -1, which
    // cannot be told from a property stored with that value.
    int32_t value(AAX_EProperty property) const
    {
        for (const auto& [p, v] : values)
            if (p == property)
                return v;
        return -1;
    }
    // Refers to the log of the collection that this map descends from, so the map is usable only
    // as long as that collection lives.
    CallLog& log;
    std::vector<std::pair<int32_t, int32_t>> values;
};

// Each Add call is logged and recorded first and then gets the one configured answer. A component
// told to fail therefore still holds its full description.
class FakeComponent final : public AAX_IComponentDescriptor
{
public:
    FakeComponent(CallLog& log, AAX_Result answer) : log(log), answer(answer) {}

    AAX_Result AddAudioIn(AAX_CFieldIndex field) override { return add("AddAudioIn", field, {FieldInfo::audioIn}); }
    AAX_Result AddAudioOut(AAX_CFieldIndex field) override { return add("AddAudioOut", field, {FieldInfo::audioOut}); }
    AAX_Result AddSideChainIn(AAX_CFieldIndex field) override
    {
        return add("AddSideChainIn", field, {FieldInfo::sidechain});
    }
    AAX_Result AddAudioBufferLength(AAX_CFieldIndex field) override
    {
        return add("AddAudioBufferLength", field, {FieldInfo::bufferLength});
    }
    AAX_Result AddSampleRate(AAX_CFieldIndex field) override
    {
        return add("AddSampleRate", field, {FieldInfo::sampleRate});
    }
    AAX_Result AddAuxOutputStem(int32_t stemFormat, const char* name) override
    {
        log.push_back("AddAuxOutputStem " + std::to_string(stemFormat) + " " + name);
        // A stem has no field number. Its place in this list decides which output channels it
        // gets, after the main ones.
        auxStems.push_back(stemFormat);
        return answer;
    }
    AAX_Result AddMIDINode(AAX_CFieldIndex field, AAX_EMIDINodeType type, const char* name, uint32_t mask) override
    {
        FieldInfo info{FieldInfo::midiNode};
        info.nodeType = type;
        // The field number is already in the text, ahead of the other arguments, so add() is told
        // not to append it again.
        return add("AddMIDINode " + std::to_string(field) + " " + std::to_string(type) + " " + name + " "
                       + std::to_string(mask),
                   field, info, false);
    }
    AAX_Result AddPrivateData(AAX_CFieldIndex field, int32_t size, uint32_t options) override
    {
        FieldInfo info{FieldInfo::privateData};
        info.size = size;
        info.options = options;
        return add("AddPrivateData " + std::to_string(field) + " " + std::to_string(size) + " " + std::to_string(options),
                   field, info, false);
    }
    AAX_IPropertyMap* NewPropertyMap() override
    {
        log.push_back("NewPropertyMap");
        // The request is logged before it is refused, so the log shows that the plug-in asked for
        // a map.
        if (!offerPropertyMap)
            return nullptr;
        // The component owns its maps through pointers, so a map handed out earlier stays where it
        // is when another one is added.
        maps.push_back(std::make_unique<FakePropertyMap>(log));
        return maps.back().get();
    }
    AAX_Result AddProcessProc_Native(AAX_CProcessProc procedure, AAX_IPropertyMap* map, AAX_CInstanceInitProc init,
                                     AAX_CBackgroundProc background) override
    {
        // The suffixes appear just for non-null procedures. A log entry of plain
        // "AddProcessProc_Native" thus also proves that no init and no background procedure was
        // given.
        log.push_back(std::string("AddProcessProc_Native") + (init ? " init" : "") + (background ? " background" : ""));
        process = procedure;
        // The cast relies on the map having come from NewPropertyMap() of one of these fakes. A
        // later call replaces both the procedure and the map.
        properties = static_cast<FakePropertyMap*>(map);
        return answer;
    }

    CallLog& log;
    AAX_Result answer;
    bool offerPropertyMap = true;
    std::map<AAX_CFieldIndex, FieldInfo> fields;
    std::vector<int32_t> auxStems;
    std::vector<std::unique_ptr<FakePropertyMap>> maps;
    FakePropertyMap* properties = nullptr;
    AAX_CProcessProc process = nullptr;

private:
    // Shared end of the calls that declare a field. Declaring the same field twice leaves the
    // later FieldInfo in the map, while both calls remain in the log.
    AAX_Result add(const std::string& call, AAX_CFieldIndex field, FieldInfo info, bool withField = true)
    {
        log.push_back(withField ? call + " " + std::to_string(field) : call);
        fields[field] = info;
        return answer;
    }
};

class FakeEffect final : public AAX_IEffectDescriptor
{
public:
    explicit FakeEffect(CallLog& log) : log(log) {}

    AAX_IComponentDescriptor* NewComponentDescriptor() override
    {
        log.push_back("NewComponentDescriptor");
        // Counts down to simulate a host that runs out: with 1 left, the first request gets a
        // component and the second gets null. Both requests are in the log.
        if (componentsLeft == 0)
            return nullptr;
        --componentsLeft;
        created.push_back(std::make_unique<FakeComponent>(log, componentAnswer));
        // The flag is handed over before the plug-in sees the component, so it already holds for
        // the first NewPropertyMap() call.
        created.back()->offerPropertyMap = offerPropertyMaps;
        return created.back().get();
    }
    AAX_Result AddComponent(AAX_IComponentDescriptor* component) override
    {
        log.push_back("AddComponent");
        components.push_back(static_cast<FakeComponent*>(component));
        return answer;
    }
    AAX_Result AddName(const char* name) override
    {
        log.push_back(std::string("AddName ") + name);
        names.emplace_back(name);
        return answer;
    }
    AAX_Result AddCategory(uint32_t mask) override
    {
        log.push_back("AddCategory " + std::to_string(mask));
        categories.push_back(mask);
        return answer;
    }
    AAX_Result AddProcPtr(void* procedure, AAX_CProcPtrID id) override
    {
        log.push_back("AddProcPtr " + std::to_string(id));
        procedures[id] = procedure;
        return answer;
    }

    // Turns the stored pointer back into the function type the plug-in registered it from. An id
    // without a procedure gives null, so callers have to check before calling.
    AAX_CCreateObjectProc creator(AAX_CProcPtrID id) const
    {
        const auto found = procedures.find(id);
        return found == procedures.end() ? nullptr : reinterpret_cast<AAX_CCreateObjectProc>(found->second);
    }

    CallLog& log;
    int componentsLeft = 3;
    bool offerPropertyMaps = true;
    AAX_Result answer = AAX_SUCCESS;
    AAX_Result componentAnswer = AAX_SUCCESS;
    // Owns the components handed out. The list of plain pointers below holds those the plug-in
    // passed to AddComponent, so after an aborted description it can be the shorter one.
    std::vector<std::unique_ptr<FakeComponent>> created;
    std::vector<FakeComponent*> components;
    std::vector<std::string> names;
    std::vector<uint32_t> categories;
    std::map<AAX_CProcPtrID, void*> procedures;
};

// The host's collection of one registration; also the definition it gets back.
class FakeCollection final : public AAX_IACFCollection, public IACFPluginDefinition
{
public:
    int32_t QueryInterface(const acfIID& iid, void** object) override
    {
        *object = nullptr;
        // Both base classes lead to IACFUnknown, so one of them has to be chosen. Going through
        // the collection interface gives the same pointer for both of these ids.
        if (iid == IID_IAAXCollection || iid == IID_IACFUnknown)
            *object = static_cast<AAX_IACFCollection*>(this);
        else if (iid == IID_IACFPluginDefinition && giveDefinition)
            *object = static_cast<IACFPluginDefinition*>(this);
        if (!*object)
            return kAcfNoInterface;
        // One counter serves both interfaces. After a good registration the collection's reference
        // has been returned and the definition's remains, which leaves 1.
        ++references;
        return kAcfOk;
    }
    uint32_t AddRef() override { return static_cast<uint32_t>(++references); }
    uint32_t Release() override { return static_cast<uint32_t>(--references); }

    AAX_IEffectDescriptor* NewDescriptor() override
    {
        log.push_back("NewDescriptor");
        if (!giveDescriptor)
            return nullptr;
        effects.push_back(std::make_unique<FakeEffect>(log));
        FakeEffect& effect = *effects.back();
        // Copied when the effect is made, so changing the collection afterwards does not reach
        // effects that already exist.
        effect.componentsLeft = componentsPerEffect;
        effect.answer = effectAnswer;
        effect.componentAnswer = componentAnswer;
        effect.offerPropertyMaps = offerPropertyMaps;
        return &effect;
    }
    AAX_Result AddEffect(const char* effectId, AAX_IEffectDescriptor* descriptor) override
    {
        log.push_back(std::string("AddEffect ") + effectId);
        // Recorded even when addEffectAnswer is a failure, so effect() can return an effect whose
        // registration was refused.
        added.emplace_back(effectId, static_cast<FakeEffect*>(descriptor));
        return addEffectAnswer;
    }
    AAX_Result SetManufacturerName(const char* name) override
    {
        log.push_back(std::string("SetManufacturerName ") + name);
        manufacturer = name;
        return AAX_SUCCESS;
    }
    AAX_Result AddPackageName(const char* name) override
    {
        log.push_back(std::string("AddPackageName ") + name);
        packageNames.emplace_back(name);
        return AAX_SUCCESS;
    }
    AAX_Result SetPackageVersion(uint32_t version) override
    {
        log.push_back("SetPackageVersion " + std::to_string(version));
        packageVersion = version;
        return AAX_SUCCESS;
    }

    // Gives the first effect that was added, or null while AddEffect has not been called, even if
    // descriptors were created.
    FakeEffect* effect() const { return added.empty() ? nullptr : added.front().second; }

    int references = 0;
    bool giveDescriptor = true;
    bool giveDefinition = true;
    int componentsPerEffect = 3;
    bool offerPropertyMaps = true;
    AAX_Result effectAnswer = AAX_SUCCESS;
    AAX_Result componentAnswer = AAX_SUCCESS;
    AAX_Result addEffectAnswer = AAX_SUCCESS;
    CallLog log;
    std::vector<std::unique_ptr<FakeEffect>> effects;
    std::vector<std::pair<std::string, FakeEffect*>> added;
    std::string manufacturer;
    std::vector<std::string> packageNames;
    uint32_t packageVersion = 0;
};

// One reported failure, with the texts copied so that they can be read after the reporting call
// has returned.
struct Assertion
{
    std::string file;
    int32_t line;
    std::string note;
    int32_t flags;
};

class FakeHostServices final : public Counted<AAX_IACFHostServices>
{
public:
    int32_t QueryInterface(const acfIID&, void** object) override
    {
        *object = nullptr;
        return kAcfNoInterface;
    }
    AAX_Result HandleAssertFailure(const char* file, int32_t line, const char* note, int32_t flags) override
    {
        // Null texts are stored as empty strings, so a test can compare them directly.
        assertions.push_back({file ? file : "", line, note ? note : "", flags});
        return AAX_SUCCESS;
    }
    AAX_Result Trace(int32_t priority, const char* message) override
    {
        traces.emplace_back(priority, message ? message : "");
        return AAX_SUCCESS;
    }
    std::vector<Assertion> assertions;
    std::vector<std::pair<int32_t, std::string>> traces;
};

// The object a host passes to the component entry points: it hands out its services and,
// for every registration, a new collection.
class FakeHost final : public Counted<IACFUnknown>
{
public:
    // A query for the collection makes a new one each time, so two registrations on the same host
    // do not mix their logs. Unknown ids, IID_IACFUnknown among them, are refused.
    int32_t QueryInterface(const acfIID& iid, void** object) override
    {
        *object = nullptr;
        if (iid == IID_IAAXHostServices && offerServices) {
            // The reference is counted on the services, not on the host, so a balance check has to
            // look at services.references.
            services.AddRef();
            *object = static_cast<AAX_IACFHostServices*>(&services);
        } else if (iid == IID_IAAXCollection && offerCollection) {
            collections.push_back(std::make_unique<FakeCollection>());
            FakeCollection& c = *collections.back();
            c.giveDescriptor = giveDescriptor;
            c.giveDefinition = giveDefinition;
            c.componentsPerEffect = componentsPerEffect;
            c.offerPropertyMaps = offerPropertyMaps;
            c.effectAnswer = effectAnswer;
            c.componentAnswer = componentAnswer;
            c.addEffectAnswer = addEffectAnswer;
            // The caller gets the collection with one reference, which it has to give back. The
            // collection itself lives on in the list, so the log can be read afterwards.
            c.AddRef();
            *object = static_cast<AAX_IACFCollection*>(&c);
        }
        return *object ? kAcfOk : kAcfNoInterface;
    }

    FakeCollection* lastCollection() const { return collections.empty() ? nullptr : collections.back().get(); }

    FakeHostServices services;
    bool offerServices = true;
    bool offerCollection = true;
    // Settings for the next collections.
    bool giveDescriptor = true;
    bool giveDefinition = true;
    int componentsPerEffect = 3;
    bool offerPropertyMaps = true;
    AAX_Result effectAnswer = AAX_SUCCESS;
    AAX_Result componentAnswer = AAX_SUCCESS;
    AAX_Result addEffectAnswer = AAX_SUCCESS;
    std::vector<std::unique_ptr<FakeCollection>> collections;
};

// ---- one instance ----------------------------------------------------------------------

// The host's controller and automation of one instance.
class FakeInstanceHost final : public Counted<IACFUnknown>
{
public:
    // Counts its references apart from the instance host and the automation, so a leaked reference
    // can be traced to the interface it belongs to.
    class Controller final : public Counted<AAX_IACFController>
    {
    public:
        int32_t QueryInterface(const acfIID&, void** object) override
        {
            *object = nullptr;
            return kAcfNoInterface;
        }
        AAX_Result GetSampleRate(float* rate) override
        {
            *rate = sampleRate;
            // The rate is written even when the answer is a failure, so a caller that ignores the
            // result still gets a value.
            return sampleRateAnswer;
        }
        AAX_Result GetInputStemFormat(int32_t* format) override
        {
            *format = inputStem;
            return AAX_SUCCESS;
        }
        AAX_Result GetOutputStemFormat(int32_t* format) override
        {
            *format = outputStem;
            return AAX_SUCCESS;
        }
        AAX_Result SetSignalLatency(int32_t samples) override
        {
            // Keeps the full sequence, so a test can tell a repeated report from a single one.
            latencies.push_back(samples);
            return AAX_SUCCESS;
        }
        float sampleRate = 48000.0f;
        AAX_Result sampleRateAnswer = AAX_SUCCESS;
        int32_t inputStem = AAX_eStemFormat_Stereo;
        int32_t outputStem = AAX_eStemFormat_Stereo;
        std::vector<int32_t> latencies;
    };

    class Automation final : public Counted<AAX_IACFAutomationDelegate>
    {
    public:
        int32_t QueryInterface(const acfIID&, void** object) override
        {
            *object = nullptr;
            return kAcfNoInterface;
        }
        AAX_Result PostSetValueRequest(AAX_CParamID id, double value) override
        {
            // The request is written down before it is echoed. If the update makes the effect post
            // something further, that entry follows this one in calls.
            if (recording) {
                char text[64];
                // The value is rounded to four decimals, so 0.5 is logged as "0.5000". The text is
                // cut at 63 characters, so very long ids lose their end.
                std::snprintf(text, sizeof text, "set %s %.4f", id, value);
                calls.emplace_back(text);
            }
            // A host answers a set request with an update of the value.
            if (echoTo)
                echoTo->UpdateParameterNormalizedValue(id, value, AAX_eUpdateSource_Unspecified);
            return AAX_SUCCESS;
        }
        AAX_Result PostTouchRequest(AAX_CParamID id) override
        {
            if (recording)
                calls.push_back(std::string("touch ") + id);
            return AAX_SUCCESS;
        }
        AAX_Result PostReleaseRequest(AAX_CParamID id) override
        {
            if (recording)
                calls.push_back(std::string("release ") + id);
            return AAX_SUCCESS;
        }
        std::vector<std::string> calls;
        // Off, the requests are answered as before but not written down in calls.
        bool recording = true;
        // A plain pointer without a reference. The test has to set it to use the echo, and must
        // clear it before the effect goes away if requests can still arrive.
        AAX_IACFEffectParameters* echoTo = nullptr;
    };

    int32_t QueryInterface(const acfIID& iid, void** object) override
    {
        *object = nullptr;
        if (iid == IID_IAAXController && offerController) {
            controller.AddRef();
            *object = static_cast<AAX_IACFController*>(&controller);
        } else if (iid == IID_IAAXAutomationDelegate && offerAutomation) {
            automation.AddRef();
            *object = static_cast<AAX_IACFAutomationDelegate*>(&automation);
        }
        return *object ? kAcfOk : kAcfNoInterface;
    }

    Controller controller;
    Automation automation;
    bool offerController = true;
    bool offerAutomation = true;
};

class FakeViewContainer final : public Counted<AAX_IACFViewContainer>
{
public:
    // The container answers for itself, so the reference is counted on this object and a view that
    // is closed properly brings references back to 0.
    int32_t QueryInterface(const acfIID& iid, void** object) override
    {
        *object = nullptr;
        if (iid == IID_IAAXViewContainer || iid == IID_IACFUnknown) {
            AddRef();
            *object = static_cast<AAX_IACFViewContainer*>(this);
            return kAcfOk;
        }
        return kAcfNoInterface;
    }
    int32_t GetType() override { return type; }
    // With nativeView left at 0 the effect gets a null view pointer.
    void* GetPtr() override { return reinterpret_cast<void*>(nativeView); }
    AAX_Result GetModifiers(uint32_t* value) override
    {
        *value = modifiers;
        return AAX_SUCCESS;
    }
    AAX_Result SetViewSize(const AAX_Point& size) override
    {
        sizes.push_back(size);
        return AAX_SUCCESS;
    }
    AAX_Result HandleParameterMouseDown(AAX_CParamID id, uint32_t mods) override
    {
        calls.push_back("down " + std::string(id) + " " + std::to_string(mods));
        return downAnswer;
    }
    AAX_Result HandleParameterMouseUp(AAX_CParamID id, uint32_t mods) override
    {
        calls.push_back("up " + std::string(id) + " " + std::to_string(mods));
        return upAnswer;
    }
    AAX_Result HandleMultipleParametersMouseDown(const AAX_CParamID* ids, uint32_t count, uint32_t mods) override
    {
        // Has the same form as the call for one parameter, with the ids joined by commas: two ids
        // a and b with modifiers 0 give "down a,b 0".
        calls.push_back("down " + join(ids, count) + " " + std::to_string(mods));
        return downAnswer;
    }
    AAX_Result HandleMultipleParametersMouseUp(const AAX_CParamID* ids, uint32_t count, uint32_t mods) override
    {
        calls.push_back("up " + join(ids, count) + " " + std::to_string(mods));
        return upAnswer;
    }

    int32_t type = AAX_eViewContainer_Type_NativeView;
    uintptr_t nativeView = 0;
    uint32_t modifiers = 0;
    AAX_Result downAnswer = AAX_SUCCESS;
    AAX_Result upAnswer = AAX_SUCCESS;
    std::vector<AAX_Point> sizes;
    std::vector<std::string> calls;

private:
    // The separator goes before each id but the first, so one id gives just its name and a count
    // of 0 gives an empty text.
    static std::string join(const AAX_CParamID* ids, uint32_t count)
    {
        std::string text;
        for (uint32_t i = 0; i < count; ++i)
            text += (i ? "," : "") + std::string(ids[i]);
        return text;
    }
};

// A transport with values set by the test. The value is written whatever the answer, so a plug-in
// that ignores a failure would pick it up.
class FakeTransport final : public AAX_ITransport
{
public:
    AAX_Result GetCurrentTempo(double* bpm) const override
    {
        ++queries;
        *bpm = tempo;
        return tempoAnswer;
    }
    AAX_Result GetCurrentNativeSampleLocation(int64_t* samples) const override
    {
        ++queries;
        *samples = sampleLocation;
        return sampleAnswer;
    }
    AAX_Result GetCurrentTickPosition(int64_t* value) const override
    {
        ++queries;
        *value = ticks;
        return ticksAnswer;
    }
    double tempo = 120.0;
    int64_t sampleLocation = 0;
    int64_t ticks = 0;
    AAX_Result tempoAnswer = AAX_SUCCESS;
    AAX_Result sampleAnswer = AAX_SUCCESS;
    AAX_Result ticksAnswer = AAX_SUCCESS;
    // Counts the three kinds of query together. It is mutable because the interface declares the
    // queries const.
    mutable int queries = 0;
};

// A MIDI input or transport node. Packets are set before a block; their room is reserved.
class FakeMidiNode final : public AAX_IMIDINode
{
public:
    // The room is reserved here so that up to 8192 packets can be added without an allocation and
    // without moving the buffer.
    FakeMidiNode() { packets.reserve(8192); }
    AAX_CMidiStream* GetNodeBuffer() override
    {
        // Size and pointer are refreshed on each call, so packets added since the last one are
        // seen. The returned stream is a member and is overwritten by the next call.
        stream.mBufferSize = static_cast<uint32_t>(packets.size());
        stream.mBuffer = packets.data();
        return &stream;
    }
    AAX_ITransport* GetTransport() override { return &transport; }

    // Builds a three-byte message: add(10, 0x90, 60, 100) stores timestamp 10 and the bytes 0x90,
    // 0x3C, 0x64. Packets keep the order of the calls and stay until the test clears the list.
    void add(uint32_t offset, uint8_t status, uint8_t data1, uint8_t data2)
    {
        AAX_CMidiPacket packet{};
        packet.mTimestamp = offset;
        packet.mLength = 3;
        packet.mData[0] = status;
        packet.mData[1] = data1;
        packet.mData[2] = data2;
        packets.push_back(packet);
    }

    std::vector<AAX_CMidiPacket> packets;
    AAX_CMidiStream stream{};
    FakeTransport transport;
};

// The algorithm context of one instance, filled the way the component's description asks:
// audio fields lead to channel arrays, private fields to blocks the effect resets, MIDI
// fields to nodes. Main channels first, then one channel per side-chain input; outputs
// main first, then the auxiliary stems.
class AlgorithmInstance
{
public:
    AlgorithmInstance(const FakeComponent& component, int32_t inputStem, int32_t outputStem, int maxFrames)
        : description(component)
    {
        // A format other than stereo counts as one channel, on the output side too.
        const int mainIn = inputStem == AAX_eStemFormat_Stereo ? 2 : 1;
        const int mainOut = outputStem == AAX_eStemFormat_Stereo ? 2 : 1;
        int sidechains = 0;
        // Side-chains are counted in a pass of their own because the channel arrays need their
        // final size before pointers into them are taken.
        for (const auto& [field, info] : component.fields)
            sidechains += info.kind == FieldInfo::sidechain ? 1 : 0;
        int auxOut = 0;
        for (int32_t stem : component.auxStems)
            auxOut += stem == AAX_eStemFormat_Stereo ? 2 : 1;
        // A stereo input with one side-chain gives three channels: 0 and 1 are the main pair and 2
        // is the side-chain.
        inputs.assign(static_cast<size_t>(mainIn + sidechains), std::vector<float>(static_cast<size_t>(maxFrames)));
        // A stereo output with five stereo auxiliary stems gives 2 + 10 = 12 channels, the stems
        // from index 2 on.
        outputs.assign(static_cast<size_t>(mainOut + auxOut), std::vector<float>(static_cast<size_t>(maxFrames)));
        // From here on the channels must not be resized, since the algorithm reaches the samples
        // through these pointers.
        for (auto& channel : inputs)
            inputPointers.push_back(channel.data());
        for (auto& channel : outputs)
            outputPointers.push_back(channel.data());
        fields.fill(nullptr);
        int nextSidechain = mainIn;
        for (const auto& [field, info] : component.fields) {
            // The field number is the index into the context, so it has to lie between 0 and 21.
            // Numbers the component did not declare stay null.
            void*& slot = fields[static_cast<size_t>(field)];
            switch (info.kind) {
            case FieldInfo::audioIn:
                slot = inputPointers.data();
                break;
            case FieldInfo::audioOut:
                slot = outputPointers.data();
                break;
            case FieldInfo::sidechain:
                // The slot leads to a channel number, not to samples; the algorithm uses it as an
                // index into the input pointers. Each number is allocated separately so that its
                // address holds while the list grows.
                sidechainChannels.push_back(std::make_unique<int32_t>(nextSidechain++));
                slot = sidechainChannels.back().get();
                break;
            case FieldInfo::bufferLength:
                slot = &frames;
                break;
            case FieldInfo::sampleRate:
                slot = &sampleRate;
                break;
            case FieldInfo::midiNode:
                // The node is cast to its interface before it becomes a void pointer, because the
                // algorithm turns the pointer back into that interface.
                slot = static_cast<AAX_IMIDINode*>(info.nodeType == AAX_eMIDINodeType_Transport ? &transport : &midi);
                break;
            case FieldInfo::privateData:
                // Blocks start out filled with 0x5A, so one the effect leaves untouched does not
                // look like a zeroed one. The map keeps the block's address valid while further
                // blocks are added.
                blocks[field].assign(static_cast<size_t>(info.size), 0x5A);
                slot = blocks[field].data();
                break;
            }
        }
    }

    // What a host does after creating and initialising the effect: lets it fill every
    // private block. Returns the results by field.
    std::map<AAX_CFieldIndex, AAX_Result> resetPrivateData(AAX_IACFEffectParameters& effect)
    {
        std::map<AAX_CFieldIndex, AAX_Result> results;
        // Goes through the blocks in ascending field order and keeps the results without judging
        // them, so the caller has to check them.
        for (auto& [field, block] : blocks)
            results[field] = effect.ResetFieldData(field, block.data(), static_cast<uint32_t>(block.size()));
        return results;
    }

    void process(int32_t count)
    {
        // The context already points at this member, so setting it is enough to pass the block
        // length. The count must not exceed the maxFrames given to the constructor, which sized
        // the channels.
        frames = count;
        // An array with a single context. The procedure gets it as a range, from its first element
        // to one past the last, and the component must have a procedure at all.
        void* const contexts[] = {fields.data()};
        description.process(contexts, contexts + 1);
    }

    // Refers to a component owned by the registration, so the session that holds it must outlive
    // this object.
    const FakeComponent& description;
    std::vector<std::vector<float>> inputs;
    std::vector<std::vector<float>> outputs;
    std::vector<float*> inputPointers;
    std::vector<float*> outputPointers;
    std::vector<std::unique_ptr<int32_t>> sidechainChannels;
    std::map<AAX_CFieldIndex, std::vector<unsigned char>> blocks;
    int32_t frames = 0;
    // Separate from the controller's sampleRate, which also starts at 48000. A test of another
    // rate has to change both to keep them in step.
    float sampleRate = 48000.0f;
    FakeMidiNode midi;
    FakeMidiNode transport;
    // The slots point into this very object, such as at frames and the nodes, so an instance has
    // to be used where it was built.
    std::array<void*, 22> fields{};
};

// A chunk record with room for `dataSize` bytes of data.
inline std::vector<unsigned char> chunkRecord(uint32_t dataSize)
{
    // Reserves at least one data byte: a size of 0 still gives the header plus one byte. The
    // record starts out zeroed.
    return std::vector<unsigned char>(kChunkHeaderSize + std::max<uint32_t>(dataSize, 1), 0);
}

inline AAX_SPlugInChunk* asChunk(std::vector<unsigned char>& record)
{
    // The pointer looks into the vector's own storage and is valid until the vector is resized or
    // destroyed.
    return reinterpret_cast<AAX_SPlugInChunk*>(record.data());
}

// One registration and, on request, one instance of its effect: what a host does from
// loading a product to showing its parameters.
class EffectSession
{
public:
    using Registration = std::function<int32_t(IACFUnknown*, IACFPluginDefinition**)>;

    explicit EffectSession(const Registration& registerPlugin)
    {
        registration = registerPlugin(&host, &definition);
        // There is no collection if the registration failed before asking for one, and no effect
        // if none was added. In both cases effect stays null.
        if (FakeCollection* collection = host.lastCollection())
            effect = collection->effect();
    }
    // Runs before the members are destroyed, so the effect gives back its references while the
    // instance host is still there.
    ~EffectSession() { close(); }
    EffectSession(const EffectSession&) = delete;
    EffectSession& operator=(const EffectSession&) = delete;

    // Creates the effect-parameters object through the effect's creator and initialises it.
    AAX_Result open()
    {
        // Opening again starts over with a fresh object instead of leaking the earlier one.
        close();
        AAX_CCreateObjectProc create = effect ? effect->creator(kProcPtrCreateEffectParameters) : nullptr;
        object = create ? create() : nullptr;
        if (!object)
            return AAX_ERROR_NULL_OBJECT;
        void* found = nullptr;
        // The query takes a second reference, so the effect is now held through object and through
        // parameters. If it fails, object stays set and close() releases it.
        if (object->QueryInterface(IID_IAAXEffectParameters, &found) != kAcfOk)
            return AAX_ERROR_NULL_OBJECT;
        parameters = static_cast<AAX_IACFEffectParameters*>(found);
        // When initialising fails, parameters stays set, so the later close() still uninitialises
        // and releases the effect.
        return parameters->Initialize(&instanceHost);
    }

    void close()
    {
        if (parameters) {
            // Uninitialising comes first, while both references are still held. Setting the
            // pointers to null at the end lets close() be called again without effect.
            parameters->Uninitialize();
            parameters->Release();
        }
        if (object)
            object->Release();
        parameters = nullptr;
        object = nullptr;
    }

    // Needs a registered effect, since the pointer is not checked. An index beyond the added
    // components throws.
    FakeComponent& component(size_t index) const { return *effect->components.at(index); }

    std::string text(AAX_Result (AAX_IACFEffectParameters::*get)(AAX_CParamID, AAX_IString*) const,
                     AAX_CParamID id) const
    {
        HostString value("<none>");
        (parameters->*get)(id, &value);
        return value.text;
    }
    double normalized(AAX_CParamID id) const
    {
        // The start value lies outside the normalized range of 0 to 1, so -1 coming back shows
        // that the effect wrote nothing.
        double value = -1.0;
        parameters->GetParameterNormalizedValue(id, &value);
        return value;
    }
    // The chunk as a host saves it: size first, then the chunk.
    std::vector<unsigned char> saveChunk(AAX_CTypeID id = fourCharCode("wujd")) const
    {
        std::vector<unsigned char> record;
        // Calls the overload below. An empty vector stands for failure; a saved chunk has at least
        // its header and one byte.
        if (!saveChunk(record, id))
            return {};
        return record;
    }
    // The same into a record whose room the caller keeps; false when the effect saves nothing.
    bool saveChunk(std::vector<unsigned char>& record, AAX_CTypeID id = fourCharCode("wujd")) const
    {
        uint32_t size = 0;
        if (parameters->GetChunkSize(id, &size) != AAX_SUCCESS)
            return false;
        // The reported size covers the data alone, so the header is added. Assigning reuses the
        // vector's room when it is large enough, which lets a caller save repeatedly without new
        // allocations.
        record.assign(kChunkHeaderSize + std::max<uint32_t>(size, 1), 0);
        return parameters->GetChunk(id, asChunk(record)) == AAX_SUCCESS;
    }
    static std::string chunkData(std::vector<unsigned char>& record)
    {
        const AAX_SPlugInChunk* chunk = asChunk(record);
        // The length comes from the chunk's own size field, so zero bytes inside the data are
        // kept.
        return std::string(chunk->fData, static_cast<size_t>(chunk->fSize));
    }

    FakeHost host;
    FakeInstanceHost instanceHost;
    int32_t registration = AAX_ERROR_UNKNOWN_EXCEPTION;
    IACFPluginDefinition* definition = nullptr;
    FakeEffect* effect = nullptr;
    IACFUnknown* object = nullptr;
    AAX_IACFEffectParameters* parameters = nullptr;
};

} // namespace corvid::test::aaxhost
