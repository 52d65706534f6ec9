// Opens the built engine the way an AAX host would reach it (no loader forwards the AAX entry
// points on this platform) and drives the gain product through the exported entry points and
// the AAX interfaces only, with the recording host.
#include "formats/AaxTestHost.h"
#include "host/InstalledProducts.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace corvid::test {
namespace {

using namespace aax;
using namespace aaxhost;

// Loads the engine library once for the suite and finds its C entry points by name with dlsym.
// Each test gets its own FakeHost, starts the engine in SetUp and shuts it down in TearDown, which
// also checks that no host reference and no live engine object remains. The long test takes one
// session from registration through audio, saved state and editor view to closing. The result of
// ACFCanUnloadNow is followed along the way as a count of live objects.
std::filesystem::path engineLibrary()
{
    return std::filesystem::path(CORVID_ENGINE_BUNDLE) / "Contents" / "x86_64-linux" / "CorvidCore.so";
}

class AaxHost : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        hostSupportFolder(); // before the engine reads where its folder is
        // RTLD_NOW resolves undefined functions here, so a missing one fails the load and not a
        // later call. RTLD_LOCAL keeps the engine's symbols out of the global scope, so the tests
        // reach them only through this handle.
        engine = ::dlopen(engineLibrary().c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(engine, nullptr) << ::dlerror();
    }

    void SetUp() override
    {
        // Checked before any lookup: with glibc a null handle means RTLD_DEFAULT, and dlsym would
        // search the test program itself.
        ASSERT_NE(engine, nullptr);
        startup = entry<ACFStartupFunction>("ACFStartup");
        shutdown = entry<ACFShutdownFunction>("ACFShutdown");
        canUnload = entry<ACFCanUnloadNowFunction>("ACFCanUnloadNow");
        registerGain = entry<ACFRegisterPluginFunction>("ACFRegisterPlugin_wtgn");
        ASSERT_TRUE(startup && shutdown && canUnload && registerGain);
        EXPECT_EQ(startup(&host), 0);
    }
    void TearDown() override
    {
        // Shutdown comes first because the engine may keep host services from startup until then;
        // the reference count means something only afterwards.
        EXPECT_EQ(shutdown(&host), 0);
        EXPECT_EQ(host.services.references, 0);
        EXPECT_EQ(canUnload(nullptr), 0);
    }

    template <typename F>
    static F entry(const char* name)
    {
        // Nothing checks F against the exported function, so the type named by the caller must
        // match its real signature. An absent symbol gives null.
        return reinterpret_cast<F>(::dlsym(engine, name));
    }

    EffectSession::Registration gain()
    {
        // The lambda captures the fixture, so a session holding it must not outlive the test. Here
        // the session is a local of the test body and is gone before TearDown.
        return [this](IACFUnknown* sessionHost, IACFPluginDefinition** definition) {
            return registerGain(sessionHost, definition);
        };
    }

    // The index of the parameter with this name, as the host lists them.
    static std::string parameterNamed(EffectSession& session, const std::string& name)
    {
        // Turns each index into an ID and asks for the name by that ID. What comes back is the ID
        // text of the first exact match, or an empty string when no name matches.
        int32_t count = 0;
        session.parameters->GetNumberOfParameters(&count);
        for (int32_t i = 0; i < count; ++i) {
            HostString id;
            session.parameters->GetParameterIDFromIndex(i, &id);
            if (session.text(&AAX_IACFEffectParameters::GetParameterName, id.Get()) == name)
                return id.text;
        }
        return {};
    }

    static float peak(const std::vector<float>& channel, int frames)
    {
        // Samples -0.5 and 0.25 give 0.5, and zero frames give 0. The index is unchecked, so
        // frames must not exceed the channel's size.
        float p = 0.0f;
        for (int i = 0; i < frames; ++i)
            p = std::max(p, std::fabs(channel[static_cast<size_t>(i)]));
        return p;
    }

    static void* engine;
    FakeHost host;
    ACFStartupFunction startup = nullptr;
    ACFShutdownFunction shutdown = nullptr;
    ACFCanUnloadNowFunction canUnload = nullptr;
    ACFRegisterPluginFunction registerGain = nullptr;
};
void* AaxHost::engine = nullptr;

TEST_F(AaxHost, EngineExportsEveryComponentEntryPoint)
{
    for (const char* name : {"ACFRegisterComponent", "ACFGetClassFactory", "ACFCanUnloadNow", "ACFStartup",
                             "ACFShutdown", "ACFGetSDKVersion"})
        EXPECT_NE(::dlsym(engine, name), nullptr) << name;
    uint64_t version = 0;
    EXPECT_EQ(entry<ACFGetSDKVersionFunction>("ACFGetSDKVersion")(&version), 0);
    EXPECT_EQ(version, kSdkVersion);
    // Starts as a non-null value, so the null check below proves that the engine clears the result
    // even when it refuses the call.
    void* factory = &factory;
    EXPECT_EQ(entry<ACFGetClassFactoryFunction>("ACFGetClassFactory")(&host, IID_IACFUnknown, IID_IACFUnknown, &factory),
              AAX_ERROR_UNIMPLEMENTED);
    EXPECT_EQ(factory, nullptr);
    // The adapter's internals stay inside the engine.
    EXPECT_EQ(::dlsym(engine, "_ZN6corvid17AAXRegisterPluginEPNS_3aax11IACFUnknownEPPNS0_20IACFPluginDefinitionEiPFS2_vE"),
              nullptr);
}

TEST_F(AaxHost, GainRegistersAndRunsAWholeSession)
{
    EffectSession session(gain());
    ASSERT_EQ(session.registration, AAX_SUCCESS);
    FakeCollection& collection = *session.host.lastCollection();
    EXPECT_EQ(collection.added.size(), 1u);
    EXPECT_EQ(collection.added.front().first, "org.example.corvid.Gain");
    EXPECT_EQ(collection.packageNames, std::vector<std::string>{"wUj Gain"});
    EXPECT_EQ(collection.manufacturer, "Corvid Digital");
    EXPECT_TRUE(host.services.assertions.empty());

    ASSERT_EQ(session.open(), AAX_SUCCESS);
    EXPECT_EQ(canUnload(nullptr), 1);
    EXPECT_EQ(session.instanceHost.controller.latencies.size(), 1u);
    HostString bypass;
    ASSERT_EQ(session.parameters->GetMasterBypassParameter(&bypass), AAX_SUCCESS);
    EXPECT_EQ(session.text(&AAX_IACFEffectParameters::GetParameterName, bypass.Get()), "Bypass");
    const std::string level = parameterNamed(session, "Gain");
    ASSERT_FALSE(level.empty());

    // Every block size and a second rate, with transport, through the stereo component.
    for (const float rate : {44100.0f, 96000.0f}) {
        SCOPED_TRACE(rate);
        session.instanceHost.controller.sampleRate = rate;
        // The first pass leaves the gain at its lowest and the bypass on. This open must therefore
        // start from default values, or the "quieter" check would fail on the second pass.
        ASSERT_EQ(session.open(), AAX_SUCCESS);
        AlgorithmInstance context(session.component(0), AAX_eStemFormat_Stereo, AAX_eStemFormat_Stereo, 4096);
        context.sampleRate = rate;
        context.transport.transport.tempo = 128.0;
        for (const auto& [field, result] : context.resetPrivateData(*session.parameters))
            EXPECT_EQ(result, AAX_SUCCESS) << field;
        // At 0.05 radians a sample, one cycle takes about 126 samples, so a 4096-frame block holds
        // some 32 cycles and its peak is close to 0.5.
        for (auto& channel : context.inputs)
            for (size_t i = 0; i < channel.size(); ++i)
                channel[i] = 0.5f * std::sin(static_cast<float>(i) * 0.05f);
        // Covers an empty block, a single frame, the full capacity given to the context and an odd
        // size after it. At the default gain the output must equal the input.
        for (const int32_t frames : {0, 1, 64, 4096, 777}) {
            context.process(frames);
            context.transport.transport.sampleLocation += frames;
            for (int i = 0; i < frames; ++i)
                ASSERT_FLOAT_EQ(context.outputs[0][static_cast<size_t>(i)], context.inputs[0][static_cast<size_t>(i)])
                    << frames << " " << i;
        }
        // The lowest gain makes it quieter; the bypass brings the input back.
        session.parameters->UpdateParameterNormalizedValue(level.c_str(), 0.0, AAX_eUpdateSource_Unspecified);
        // Only the output after the second block is measured, so a gradual change during the first
        // does not count.
        context.process(4096);
        context.process(4096);
        EXPECT_LT(peak(context.outputs[0], 4096), 0.5f * peak(context.inputs[0], 4096));
        session.parameters->UpdateParameterNormalizedValue(bypass.Get(), 1.0, AAX_eUpdateSource_Unspecified);
        context.process(4096);
        context.process(4096);
        EXPECT_FLOAT_EQ(peak(context.outputs[0], 4096), peak(context.inputs[0], 4096));
        EXPECT_EQ(session.parameters->TimerWakeup(), AAX_SUCCESS);
    }

    // The state chunk round trips to the same bytes.
    session.parameters->UpdateParameterNormalizedValue(level.c_str(), 0.3, AAX_eUpdateSource_Unspecified);
    std::vector<unsigned char> saved = session.saveChunk();
    ASSERT_FALSE(saved.empty());
    // Gives the saved header the same ID that SetChunk is called with below.
    asChunk(saved)->fChunkID = fourCharCode("wujd");
    const std::string bytes = EffectSession::chunkData(saved);
    // Moves the gain away from the saved 0.3, so a SetChunk that did nothing would make the second
    // save differ.
    session.parameters->UpdateParameterNormalizedValue(level.c_str(), 0.9, AAX_eUpdateSource_Unspecified);
    EXPECT_EQ(session.parameters->SetChunk(fourCharCode("wujd"), asChunk(saved)), AAX_SUCCESS);
    EXPECT_NEAR(session.normalized(level.c_str()), 0.9, 1e-6); // the host's table is the host's to refresh
    std::vector<unsigned char> again = session.saveChunk();
    EXPECT_EQ(EffectSession::chunkData(again), bytes);
    AAX_CBoolean same = 0;
    EXPECT_EQ(session.parameters->CompareActiveChunk(asChunk(saved), &same), AAX_SUCCESS);
    EXPECT_EQ(same, 1);

    // The editor view, without a window system to show it in.
    IACFUnknown* gui = session.effect->creator(kProcPtrCreateEffectGui)();
    ASSERT_NE(gui, nullptr);
    void* found = nullptr;
    // QueryInterface adds a reference of its own, so view and gui are each released below.
    ASSERT_EQ(gui->QueryInterface(IID_IAAXEffectGUI, &found), kAcfOk);
    auto* view = static_cast<AAX_IACFEffectGUI*>(found);
    EXPECT_EQ(view->Initialize(session.object), AAX_SUCCESS);
    FakeViewContainer container;
    view->SetViewContainer(&container);
    AAX_Point size;
    EXPECT_EQ(view->GetViewSize(&size), AAX_SUCCESS);
    EXPECT_GT(size.horz, 0.0f);
    EXPECT_GT(size.vert, 0.0f);
    // One for the open instance and one for the view; the earlier reopenings must not have left
    // instances behind.
    EXPECT_EQ(canUnload(nullptr), 2);
    view->Uninitialize();
    view->Release();
    gui->Release();
    EXPECT_EQ(container.references, 0);

    session.close();
    EXPECT_EQ(canUnload(nullptr), 0);
    EXPECT_EQ(session.instanceHost.controller.references, 0);
}

} // namespace
} // namespace corvid::test
