// Every installed product as an Audio Unit: the built engine is loaded as its loaders load it,
// and our own host calls each product's Audio Unit entry points (factory and Component Manager
// entry) and then the unit only through its plug-in interface: open and close, every property,
// listeners, render with and without input, MIDI, parameter events, the saved state's round
// trip (also through a host's XML file), the other products' saved states refused and a
// factory preset file.

#include "formats/AuTestHost.h"
#include "host/InstalledProducts.h"

#include "engine/registry/ProductTable.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace corvid::test {
namespace {

using namespace au;
namespace fs = std::filesystem;

using FactoryEntry = void* (*)(const void*);
using LegacyEntry = int32_t (*)(void*, void*);

const ProductRow* rowOf(const std::string& displayName)
{
    for (const ProductRow& row : kProductTable) {
        std::string name;
        for (const wchar_t* c = row.displayName; c && *c; ++c)
            name.push_back(static_cast<char>(*c));
        if (name == displayName)
            return &row;
    }
    return nullptr;
}

std::string idText(int32_t id)
{
    const auto u = static_cast<uint32_t>(id);
    return {static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8), static_cast<char>(u)};
}

// One support folder and one resources folder for the process, set before the engine loads.
struct Environment
{
    Environment()
    {
        char pattern[] = "/tmp/corvid-auhost-XXXXXX";
        if (!::mkdtemp(pattern))
            return;
        resources = fs::path(pattern);
        ::setenv("CORVID_RESOURCES_DIR", resources.c_str(), 1);
        const fs::path binary = fs::path(CORVID_ENGINE_BUNDLE) / "Contents" / "x86_64-linux" / "CorvidCore.so";
        engine = ::dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    ~Environment()
    {
        std::error_code ignored;
        fs::remove_all(resources, ignored);
    }

    ScratchSupportFolder support;
    fs::path resources;
    void* engine = nullptr; // kept loaded for the process, as the loaders keep it
};

Environment& environment()
{
    static Environment e;
    return e;
}

class AuHost : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        ASSERT_NE(environment().engine, nullptr) << ::dlerror();
        row = rowOf(GetParam());
        ASSERT_NE(row, nullptr) << GetParam();
        factory = factoryOf(*row);
        legacy = reinterpret_cast<LegacyEntry>(
            ::dlsym(environment().engine, ("WUJAudioUnitLegacyEntryPoint_" + idText(row->id)).c_str()));
        ASSERT_NE(factory, nullptr);
        ASSERT_NE(legacy, nullptr);
        auPlatform.clear();
    }

    static FactoryEntry factoryOf(const ProductRow& product)
    {
        return reinterpret_cast<FactoryEntry>(
            ::dlsym(environment().engine, ("WUJAudioUnitFactory_" + idText(product.id)).c_str()));
    }

    // A unit set up as hosts set one up: formats, maximum frames, then initialised; of the
    // product under test unless another is named.
    std::unique_ptr<HostedUnit> openUnit(const ProductRow* product = nullptr)
    {
        if (!product)
            product = row;
        const AudioComponentDescription description{product->hasMidiInput ? kAudioUnitType_MusicEffect
                                                                           : kAudioUnitType_Effect,
                                                    static_cast<OSType>(product->id), fourCharCode("CrVd"), 0, 0};
        auto unit = std::make_unique<HostedUnit>(factoryOf(*product)(&description));
        EXPECT_TRUE(unit->valid());
        if (!unit->valid())
            return unit;
        EXPECT_EQ(unit->open(), 0);
        AudioStreamBasicDescription format{};
        EXPECT_EQ(unit->get(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, format), 0);
        format.mSampleRate = 48000.0;
        EXPECT_EQ(unit->set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, format), 0);
        EXPECT_EQ(unit->set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, format), 0);
        EXPECT_EQ(unit->set(kAudioUnitProperty_MaximumFramesPerSlice, 0, 0, uint32_t{4096}), 0);
        EXPECT_EQ(unit->initialize(), 0);
        return unit;
    }

    // What a fresh unit of a product saves: the same for every unit it is handed to, so made
    // once (opening a unit of every other product for every product took most of this file's
    // time).
    cf::CFOwned<cf::CFPropertyListRef>& freshStateOf(const ProductRow* product)
    {
        static std::map<const ProductRow*, cf::CFOwned<cf::CFPropertyListRef>> states;
        auto found = states.find(product);
        if (found == states.end()) {
            auto source = openUnit(product);
            found = states.emplace(product, source->valid() ? source->classInfo()
                                                            : cf::CFOwned<cf::CFPropertyListRef>())
                        .first;
        }
        return found->second;
    }

    // The host parameter named the text, else the first whose name holds it, or -1 (an
    // equaliser's band gains come before its output "Gain").
    int findParameter(HostedUnit& unit, const std::string& text)
    {
        uint32_t size = 0;
        unit.info(kAudioUnitProperty_ParameterList, 0, 0, &size, nullptr);
        int holding = -1;
        for (uint32_t id = 0; id < size / 4; ++id) {
            AudioUnitParameterInfo info{};
            if (unit.get(kAudioUnitProperty_ParameterInfo, 0, id, info) != 0)
                continue;
            const std::string name = utf8(info.cfNameString);
            if (info.flags & kAudioUnitParameterFlag_CFNameRelease)
                cf::CFRelease(info.cfNameString);
            if (name == text)
                return static_cast<int>(id);
            if (holding < 0 && name.find(text) != std::string::npos)
                holding = static_cast<int>(id);
        }
        return holding;
    }

    struct Input
    {
        float left;
        float right;
        int calls = 0;
        static OSStatus call(void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*, uint32_t,
                             uint32_t frames, AudioBufferList* data)
        {
            auto* in = static_cast<Input*>(self);
            ++in->calls;
            for (uint32_t c = 0; c < data->mNumberBuffers && c < 2; ++c)
                std::fill_n(static_cast<float*>((&data->mBuffers[0])[c].mData), frames, c == 0 ? in->left : in->right);
            return 0;
        }
    };

    const ProductRow* row = nullptr;
    FactoryEntry factory = nullptr;
    LegacyEntry legacy = nullptr;
};

TEST_P(AuHost, OpensAndClosesThroughTheFactory)
{
    HostedUnit unopened(factory(nullptr));
    ASSERT_TRUE(unopened.valid());
    unopened.close(); // a unit the host never opened

    for (int i = 0; i < 3; ++i) {
        auto unit = openUnit();
        ASSERT_TRUE(unit->valid());
        EXPECT_EQ(unit->uninitialize(), 0);
        EXPECT_EQ(unit->initialize(), 0);
        unit->close();
    }
}

TEST_P(AuHost, ComponentManagerEntryOpensAnswersAndCloses)
{
    ComponentInstanceRecord instance{};
    struct Block
    {
        ComponentParameters header{};
        long more[6] = {};
    };
    auto call = [&](int16_t what, std::vector<long> words, void* storage) {
        Block block;
        block.header.what = what;
        block.header.paramSize = static_cast<uint8_t>((words.size() - 1) * sizeof(long));
        std::memcpy(reinterpret_cast<char*>(&block) + offsetof(ComponentParameters, params), words.data(),
                    words.size() * sizeof(long));
        return legacy(&block, storage);
    };
    const long handle = reinterpret_cast<long>(&instance);
    ASSERT_EQ(call(kComponentOpenSelect, {handle}, nullptr), 0);
    void* storage = auPlatform.storage[&instance];
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(call(kComponentVersionSelect, {handle}, storage), row->stateVersion);
    EXPECT_EQ(call(kComponentCanDoSelect, {kAudioUnitRenderSelect}, storage), 1);
    EXPECT_EQ(call(kComponentCanDoSelect, {8}, storage), 0);
    uint32_t outputs = 0;
    uint32_t size = sizeof outputs;
    EXPECT_EQ(call(kAudioUnitGetPropertySelect,
                   {handle, kAudioUnitProperty_ElementCount, kAudioUnitScope_Output, 0,
                    reinterpret_cast<long>(&outputs), reinterpret_cast<long>(&size)},
                   storage),
              0);
    EXPECT_EQ(outputs, static_cast<uint32_t>(row->auxOutputChannels / 2 + 1));
    EXPECT_EQ(call(kAudioUnitInitializeSelect, {handle}, storage), 0);
    EXPECT_EQ(call(kComponentCloseSelect, {handle}, storage), 0);
    EXPECT_EQ(auPlatform.storage[&instance], nullptr);
}

TEST_P(AuHost, EveryPropertyAnswersInItsScope)
{
    auto unit = openUnit();
    ASSERT_TRUE(unit->valid());
    struct Row
    {
        AudioUnitPropertyID id;
        AudioUnitScope scope;
        bool readable;
        bool writable;
    };
    const Row rows[] = {
        {0, 0, true, true},    {1, 1, false, true},  {2, 1, true, true},   {3, 0, true, false},
        {4, 0, true, false},   {8, 2, true, true},   {11, 1, true, false}, {12, 0, true, false},
        {13, 0, true, false},  {14, 0, true, true},  {22, 0, true, false}, {23, 1, false, true},
        {24, 0, true, false},  {27, 0, false, true}, {30, 2, true, false}, {31, 0, true, false},
        {33, 0, true, false},  {36, 0, true, true},  {38, 0, true, false}, {46, 0, true, true},
        {50, 0, true, true},   {1586293, 0, true, false},
    };
    for (const Row& r : rows) {
        uint32_t size = 0;
        Boolean writable = 0;
        ASSERT_EQ(unit->info(r.id, r.scope, 0, &size, &writable), 0) << r.id;
        EXPECT_EQ(writable != 0, r.writable) << r.id;
        if (!r.readable || r.id == 33 || r.id == 38)
            continue;
        std::vector<unsigned char> buffer(size + 8, 0);
        uint32_t given = static_cast<uint32_t>(buffer.size());
        ASSERT_EQ(unit->getRaw(r.id, r.scope, 0, buffer.data(), &given), 0) << r.id;
        EXPECT_EQ(given, size) << r.id;
        // What the host is given to own, it releases.
        auto owned = [&](size_t at) {
            const void* object = nullptr;
            std::memcpy(&object, buffer.data() + at, sizeof object);
            return object;
        };
        if (r.id == 0 || r.id == 24 || r.id == 30 || r.id == 50) {
            EXPECT_NE(owned(0), nullptr) << r.id;
            cf::CFRelease(owned(0));
        } else if (r.id == 31) {
            char path[4096] = {};
            ASSERT_TRUE(cf::CFURLGetFileSystemRepresentation(static_cast<cf::CFURLRef>(owned(0)), true,
                                                             reinterpret_cast<cf::UInt8*>(path), sizeof path));
            EXPECT_EQ(fs::canonical(path), fs::canonical(CORVID_ENGINE_BUNDLE));
            EXPECT_TRUE(std::regex_match(utf8(static_cast<cf::CFStringRef>(owned(8))),
                                         std::regex("WUJCocoaViewFactory[0-9a-f]+")));
            cf::CFRelease(owned(0));
            cf::CFRelease(owned(8));
        } else if (r.id == 36) {
            cf::CFRelease(owned(8));
        } else if (r.id == 4) {
            AudioUnitParameterInfo info;
            std::memcpy(&info, buffer.data(), sizeof info);
            EXPECT_NE(info.flags & kAudioUnitParameterFlag_CFNameRelease, 0u);
            cf::CFRelease(info.cfNameString);
        }
    }

    // Every parameter: its description, its text, and the text read back.
    uint32_t listSize = 0;
    ASSERT_EQ(unit->info(kAudioUnitProperty_ParameterList, 0, 0, &listSize, nullptr), 0);
    ASSERT_GT(listSize, 0u);
    for (uint32_t id = 0; id < listSize / 4; ++id) {
        AudioUnitParameterInfo info{};
        ASSERT_EQ(unit->get(kAudioUnitProperty_ParameterInfo, 0, id, info), 0) << id;
        EXPECT_FALSE(utf8(info.cfNameString).empty()) << id;
        EXPECT_NE(info.flags & kAudioUnitParameterFlag_CFNameRelease, 0u);
        cf::CFRelease(info.cfNameString);
        float value = -1.0f;
        ASSERT_EQ(unit->getParameter(id, value), 0);
        EXPECT_GE(value, 0.0f);
        EXPECT_LE(value, 1.0f);
        AudioUnitParameterStringFromValue toText{id, &value, nullptr};
        ASSERT_EQ(unit->get(kAudioUnitProperty_ParameterStringFromValue, 0, 0, toText), 0) << id;
        AudioUnitParameterValueFromString fromText{id, toText.outString, -1.0f};
        ASSERT_EQ(unit->get(kAudioUnitProperty_ParameterValueFromString, 0, 0, fromText), 0) << id;
        EXPECT_NEAR(fromText.outValue, value, 0.02f) << id << " " << utf8(toText.outString);
        cf::CFRelease(toText.outString);
    }
    EXPECT_EQ(unit->getRaw(kAudioUnitProperty_TailTime, 0, 0, nullptr, nullptr), kAudioUnitErr_InvalidProperty);
}

TEST_P(AuHost, ListenersHearFormatChangesAndTheHostHearsParameterChanges)
{
    auto unit = openUnit();
    ASSERT_TRUE(unit->valid());
    struct Heard
    {
        int calls = 0;
        static void call(void* self, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement)
        {
            ++static_cast<Heard*>(self)->calls;
        }
    } rate, latency;
    ASSERT_EQ(unit->addListener(kAudioUnitProperty_SampleRate, &Heard::call, &rate), 0);
    ASSERT_EQ(unit->addListener(kAudioUnitProperty_Latency, &Heard::call, &latency), 0);
    // Once for every input bus (main and side-chain) and every output bus.
    const int buses = 1 + row->sidechainChannels / 2 + row->auxOutputChannels / 2 + 1;
    ASSERT_EQ(unit->set(kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, Float64{96000.0}), 0);
    EXPECT_EQ(rate.calls, buses);
    EXPECT_EQ(latency.calls, 1);
    ASSERT_EQ(unit->removeListener(kAudioUnitProperty_SampleRate, &Heard::call, &rate), 0);
    ASSERT_EQ(unit->set(kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, Float64{44100.0}), 0);
    EXPECT_EQ(rate.calls, buses);

    // A value the host sets is read back, and not echoed to the host. A value the product
    // keeps within a limit of its own (a band split held below the next) is told back once,
    // so the host shows what the instance holds.
    auPlatform.clear();
    float low = 0.0f, high = 0.0f;
    ASSERT_EQ(unit->setParameter(0, 0.0f), 0);
    ASSERT_EQ(unit->getParameter(0, low), 0);
    ASSERT_EQ(unit->setParameter(0, 1.0f), 0);
    ASSERT_EQ(unit->getParameter(0, high), 0);
    EXPECT_LT(low, high);
    const size_t corrected = size_t(low != 0.0f) + size_t(high != 1.0f);
    EXPECT_EQ(auPlatform.parameters.size(), corrected);
    for (const AudioUnitParameter& told : auPlatform.parameters)
        EXPECT_EQ(told.mParameterID, 0u);
    EXPECT_EQ(auPlatform.countEvents(kAudioUnitEvent_ParameterValueChange), int(corrected));

    AudioUnitParameterEvent event{};
    event.parameter = 0;
    event.eventType = kParameterEvent_Immediate;
    event.eventValues.immediate.value = 0.0f;
    ASSERT_EQ(unit->schedule({event}), 0);
    float value = -1.0f;
    ASSERT_EQ(unit->getParameter(0, value), 0);
    EXPECT_FLOAT_EQ(value, low);
}

// The parameter that lowers the level of the steady input below, and the value that does:
// "Gain" turned down, unless a product's "Gain" does not act on every setting. The filter's
// shapes only its shelves and peak; its high pass removes the steady input instead.
struct LevelControl
{
    const char* parameter;
    float normalised;
};

LevelControl levelControlOf(int32_t id)
{
    if (id == productId("wtfi"))
        return {"Type", 2.0f / 6.0f};
    return {"Gain", 0.2f};
}

TEST_P(AuHost, RendersWithAndWithoutInputAndBypassPassesBothChannelsThrough)
{
    auto unit = openUnit();
    ASSERT_TRUE(unit->valid());
    HostBuffers out(2, 4096);
    double time = 0.0;
    auto render = [&](uint32_t frames) {
        AudioUnitRenderActionFlags flags = 0;
        const OSStatus status = unit->render(&flags, time, 0, frames, out.list());
        time += std::max(frames, 1u); // every call a new block
        return status;
    };

    // No input connected: the unit renders silence into it.
    for (const uint32_t frames : {1u, 64u, 4096u, 300u, 0u})
        ASSERT_EQ(render(frames), 0) << frames;
    for (uint32_t i = 0; i < 300; ++i)
        ASSERT_TRUE(std::isfinite(out.samples(0)[i]) && std::isfinite(out.samples(1)[i]));

    Input input{0.5f, -0.25f};
    ASSERT_EQ(unit->set(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                        AURenderCallbackStruct{&Input::call, &input}),
              0);
    const int bypass = findParameter(*unit, "Bypass");
    ASSERT_GE(bypass, 0);
    ASSERT_EQ(unit->setParameter(static_cast<uint32_t>(bypass), 1.0f), 0);
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(render(512), 0);
    EXPECT_EQ(input.calls, 8);
    EXPECT_FLOAT_EQ(out.samples(0)[511], 0.5f);
    EXPECT_FLOAT_EQ(out.samples(1)[511], -0.25f);

    // MIDI between blocks is taken without fault.
    EXPECT_EQ(unit->midi(0x90, 60, 100, 10), 0);
    EXPECT_EQ(unit->midi(0xB0, 7, 64, 20), 0);
    ASSERT_EQ(render(512), 0);

    // A product with a control of its level changes both channels' level alike.
    ASSERT_EQ(unit->setParameter(static_cast<uint32_t>(bypass), 0.0f), 0);
    const LevelControl control = levelControlOf(row->id);
    const int level = findParameter(*unit, control.parameter);
    if (level < 0)
        return;
    ASSERT_EQ(unit->setParameter(static_cast<uint32_t>(level), control.normalised), 0);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(render(512), 0);
    const float left = out.samples(0)[511] / 0.5f;
    const float right = out.samples(1)[511] / -0.25f;
    EXPECT_NEAR(left, right, 1e-3f);
    EXPECT_LT(left, 0.99f);
}

TEST_P(AuHost, SavedStateRoundTripsWithIdenticalBytesAlsoThroughAHostFile)
{
    auto first = openUnit();
    ASSERT_TRUE(first->valid());
    float low = 0.0f, value = 0.0f;
    ASSERT_EQ(first->setParameter(0, 0.0f), 0);
    ASSERT_EQ(first->getParameter(0, low), 0);
    const auto saved = first->classInfo();
    ASSERT_TRUE(saved);
    const std::string bytes = dataBytes(entry(saved.get(), "data"));
    ASSERT_GE(bytes.size(), 12u);

    ASSERT_EQ(first->setParameter(0, 1.0f), 0);
    ASSERT_EQ(first->restore(saved.get()), 0);
    ASSERT_EQ(first->getParameter(0, value), 0);
    EXPECT_FLOAT_EQ(value, low);
    EXPECT_EQ(dataBytes(entry(first->classInfo().get(), "data")), bytes);

    // A new unit restores a session the host saved as an XML file.
    auto second = openUnit();
    ASSERT_TRUE(second->valid());
    const auto fromFile = fromXmlPropertyList(toXmlPropertyList(saved.get()));
    ASSERT_TRUE(fromFile);
    ASSERT_EQ(second->restore(fromFile.get(), kAudioUnitProperty_ClassInfoFromDocument), 0);
    ASSERT_EQ(second->getParameter(0, value), 0);
    EXPECT_FLOAT_EQ(value, low);
    EXPECT_EQ(dataBytes(entry(second->classInfo().get(), "data")), bytes);

    // A state the engine refuses is the format's error and changes nothing.
    const auto cut = makeData(bytes.substr(0, bytes.size() - 2));
    ASSERT_EQ(second->setParameter(0, 1.0f), 0);
    const std::string before = dataBytes(entry(second->classInfo().get(), "data"));
    EXPECT_EQ(second->restore(withEntry(saved.get(), "data", cut.get()).get()), kAudioUnitErr_FormatNotSupported);
    EXPECT_EQ(dataBytes(entry(second->classInfo().get(), "data")), before);
}

// The class info names the unit: every other installed product's saved state is refused, also
// one that has the shape of this product's own, and the unit saves as before.
TEST_P(AuHost, EveryOtherInstalledProductsStateIsRefused)
{
    auto unit = openUnit();
    ASSERT_TRUE(unit->valid());
    ASSERT_EQ(unit->setParameter(0, 0.0f), 0);
    const std::string before = dataBytes(entry(unit->classInfo().get(), "data"));
    for (const std::string& other : installedProducts()) {
        if (other == GetParam())
            continue;
        SCOPED_TRACE(other);
        const ProductRow* product = rowOf(other);
        ASSERT_NE(product, nullptr);
        const auto& saved = freshStateOf(product);
        ASSERT_TRUE(saved) << "no unit of it opened, or it saved nothing";
        EXPECT_EQ(unit->restore(saved.get()), kAudioUnitErr_FormatNotSupported);
        EXPECT_EQ(dataBytes(entry(unit->classInfo().get(), "data")), before);
    }
}

TEST_P(AuHost, FactoryPresetFileLoadsWhenChosen)
{
    const fs::path folder = environment().resources / idText(row->id);
    float low = 0.0f;
    fs::create_directories(folder);
    {
        auto maker = openUnit();
        ASSERT_TRUE(maker->valid());
        ASSERT_EQ(maker->setParameter(0, 0.0f), 0);
        ASSERT_EQ(maker->getParameter(0, low), 0);
        std::ofstream(folder / "Harness.aupreset") << toXmlPropertyList(maker->classInfo().get());
    }
    auto unit = openUnit();
    ASSERT_TRUE(unit->valid());
    cf::CFArrayRef presets = nullptr;
    ASSERT_EQ(unit->get(kAudioUnitProperty_FactoryPresets, 0, 0, presets), 0);
    const cf::CFOwned<cf::CFArrayRef> held(presets);
    ASSERT_EQ(cf::CFArrayGetCount(presets), 1);
    const AUPreset preset = *static_cast<const AUPreset*>(cf::CFArrayGetValueAtIndex(presets, 0));
    EXPECT_EQ(utf8(preset.presetName), "Harness");
    ASSERT_EQ(unit->setParameter(0, 1.0f), 0);
    ASSERT_EQ(unit->set(kAudioUnitProperty_PresentPreset, 0, 0, preset), 0);
    float value = -1.0f;
    ASSERT_EQ(unit->getParameter(0, value), 0);
    EXPECT_FLOAT_EQ(value, low);
    AUPreset present{};
    ASSERT_EQ(unit->get(kAudioUnitProperty_PresentPreset, 0, 0, present), 0);
    EXPECT_EQ(present.presetNumber, 0);
    cf::CFRelease(present.presetName);
    fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Installed, AuHost, ::testing::ValuesIn(installedProducts()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return testName(info.param); });

} // namespace
} // namespace corvid::test
