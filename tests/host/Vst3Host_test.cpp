// Loads the built gain loader bundle and the engine the way a DAW does (dlopen, then
// GetPluginFactory) and drives the VST3 instance through the plug-in interface only.
#include "formats/Vst3TestHost.h"
#include "host/InstalledProducts.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <thread>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace corvid::test;

namespace {

namespace fs = boost::filesystem;

using FactoryEntry = IPluginFactory* (*)();

// Any code unit of 0x80 or above becomes one '?', so the result suits searches for ASCII words
// such as "Gain" and nothing finer. The text has to end in a zero unit, which stops the loop.
std::string utf8(const char16* text)
{
    std::string s;
    for (size_t i = 0; text[i]; ++i)
        s.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
    return s;
}

// Which way the factory is reached: through the product's loader bundle, or the engine itself.
enum class Route { loader, engine };

class Vst3Host : public ::testing::TestWithParam<Route>
{
protected:
    // The process's support folder holds the built engine bundle, as the installer leaves it.
    static void SetUpTestSuite() { hostSupportFolder(); }

    // Both routes end in the same `factory` pointer, so the tests never ask which one they run on.
    // The loader exports the standard entry name, the engine one with the product's code appended.
    // A failed ASSERT here skips the test body but not TearDown, hence the null check there.
    void SetUp() override
    {
        if (GetParam() == Route::loader) {
            const std::string loader = std::string(CORVID_VST3_DIR) + "/wUj Gain.vst3/Contents/x86_64-linux/wUj Gain.so";
            library = ::dlopen(loader.c_str(), RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(library, nullptr) << ::dlerror();
            entry = reinterpret_cast<FactoryEntry>(::dlsym(library, "GetPluginFactory"));
        } else {
            const std::string engine = std::string(CORVID_ENGINE_BUNDLE) + "/Contents/x86_64-linux/CorvidCore.so";
            library = ::dlopen(engine.c_str(), RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(library, nullptr) << ::dlerror();
            entry = reinterpret_cast<FactoryEntry>(::dlsym(library, "GetPluginFactory_wtgn"));
        }
        ASSERT_NE(entry, nullptr);
        factory = entry();
        ASSERT_NE(factory, nullptr);
    }

    void TearDown() override
    {
        if (factory)
            factory->release();
        // The engine stays loaded (as hosts keep plug-in libraries), so statics never dangle.
    }

    // A fresh instance, initialised, with its processor and controller sides.
    struct Plugin
    {
        // Outlives the component: the destructor's body, which terminates the component, runs
        // before the members are destroyed.
        HostApplication host;
        IComponent* component = nullptr;
        IAudioProcessor* processor = nullptr;
        IEditController* controller = nullptr;

        // Gives back the two queried interfaces first, then terminates the component and drops the
        // last reference held here. The null checks cover an instance that create() left half
        // made.
        ~Plugin()
        {
            if (processor)
                processor->release();
            if (controller)
                controller->release();
            if (component) {
                component->terminate();
                component->release();
            }
        }
    };

    // Processor and controller are both queried from the component, so the three pointers are
    // sides of one object and each holds a reference of its own. The class id comes from the
    // factory's first class, the one ScansTheFactory expects to be alone.
    void create(Plugin& p)
    {
        PClassInfo ci;
        ASSERT_EQ(factory->getClassInfo(0, &ci), kResultOk);
        ASSERT_EQ(factory->createInstance(ci.cid, IComponent::iid, reinterpret_cast<void**>(&p.component)), kResultOk);
        ASSERT_EQ(p.component->initialize(&p.host), kResultOk);
        ASSERT_EQ(p.component->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&p.processor)), kResultOk);
        ASSERT_EQ(p.component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&p.controller)),
                  kResultOk);
    }

    // Finds the host parameters by their titles.
    static void findParameters(IEditController& c, ParamID& gain, ParamID& bypass)
    {
        // Bypass is known by its flag and tested first, the gain by "Gain" anywhere in its title.
        // An output keeps the caller's value when nothing matches, which is why callers start from
        // 0xFFFFFFFF.
        for (int32 i = 0; i < c.getParameterCount(); ++i) {
            ParameterInfo info;
            ASSERT_EQ(c.getParameterInfo(i, info), kResultOk);
            if (info.flags & ParameterInfo::kIsBypass)
                bypass = info.id;
            else if (utf8(info.title).find("Gain") != std::string::npos)
                gain = info.id;
        }
    }

    void* library = nullptr;
    FactoryEntry entry = nullptr;
    IPluginFactory* factory = nullptr;
};

TEST_P(Vst3Host, ScansTheFactory)
{
    PFactoryInfo info;
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Corvid Digital");
    ASSERT_EQ(factory->countClasses(), 1);
    FUnknownPtr<IPluginFactory2> f2(factory);
    ASSERT_TRUE(f2);
    PClassInfo2 ci;
    ASSERT_EQ(f2->getClassInfo2(0, &ci), kResultOk);
    EXPECT_STREQ(ci.name, "wUj Gain");
    EXPECT_STREQ(ci.subCategories, "Fx");
    EXPECT_STREQ(ci.sdkVersion, "VST 3.6.0");
    EXPECT_STREQ(ci.version, "1.0.9");
}

TEST_P(Vst3Host, AcceptsStereoAndRefusesSurround)
{
    Plugin p;
    create(p);
    SpeakerArrangement stereo = SpeakerArr::kStereo, surround = SpeakerArr::k51;
    EXPECT_EQ(p.processor->setBusArrangements(&stereo, 1, &stereo, 1), kResultTrue);
    EXPECT_EQ(p.processor->setBusArrangements(&surround, 1, &stereo, 1), kResultFalse);
    SpeakerArrangement arr = 0;
    ASSERT_EQ(p.processor->getBusArrangement(kOutput, 0, arr), kResultTrue);
    // The refused surround request must leave the stereo arrangement accepted before it in force.
    // `arr` starts at 0, so stereo can only have come from the call.
    EXPECT_EQ(arr, SpeakerArr::kStereo);
}

TEST_P(Vst3Host, SurvivesEveryLifecycleOrder)
{
    Plugin p;
    create(p);
    StereoBlock block(512);
    block.fillInput(0.5f, -0.25f);
    // Calls in orders hosts use, including ones the interface does not intend.
    const char* orders[] = {"SAPxaps", "APxSapx", "xSxAxPx", "PPAASSaa", "aApPxS"};
    for (const char* order : orders) {
        for (const char* c = order; *c; ++c) {
            // One instance runs through all the orders, so each starts in the state the previous
            // one left. "APxSapx" ends inactive and not processing, and the next order's first 'x'
            // therefore processes in that state.
            ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
            ProcessData d = block.data(512);
            switch (*c) {
            case 'S': EXPECT_EQ(p.processor->setupProcessing(setup), kResultOk); break;
            case 'A': EXPECT_EQ(p.component->setActive(true), kResultOk); break;
            case 'a': EXPECT_EQ(p.component->setActive(false), kResultOk); break;
            case 'P': p.processor->setProcessing(true); break;
            case 'p': p.processor->setProcessing(false); break;
            case 'x': EXPECT_EQ(p.processor->process(d), kResultOk); break;
            }
        }
    }
}

TEST_P(Vst3Host, ProcessesEveryBlockSizeAndRate)
{
    Plugin p;
    create(p);
    StereoBlock block(4096);
    block.fillInput(0.75f, -0.375f);
    // The rate changes only while the component is inactive: each pass ends with setActive(false)
    // before the next setupProcessing.
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        ProcessSetup setup{kRealtime, kSample32, 4096, rate};
        ASSERT_EQ(p.processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(p.component->setActive(true), kResultOk);
        int varying = 1;
        for (int frames : {0, 1, 7, 64, 512, 4096}) {
            ProcessData d = block.data(frames);
            ASSERT_EQ(p.processor->process(d), kResultOk);
            // Gives a repeatable run of uneven block lengths below 4096: 48, 1787, 594, 1509,
            // 2596, 1855. It starts again from 1 at each rate, so a failure can be reproduced.
            varying = (varying * 37 + 11) % 4096;
            ProcessData v = block.data(varying);
            ASSERT_EQ(p.processor->process(v), kResultOk);
        }
        // A last full block, so that all 4096 samples compared below come from one process call
        // and not from the shorter ones before it.
        ProcessData last = block.data(4096);
        ASSERT_EQ(p.processor->process(last), kResultOk);
        EXPECT_EQ(block.gainError(4096, 1.0f), 0.0f) << rate; // unity is exact
        ASSERT_EQ(p.component->setActive(false), kResultOk);
    }
}

TEST_P(Vst3Host, AutomatesGainAndBypassWithOffsets)
{
    Plugin p;
    create(p);
    ParamID gain = 0xFFFFFFFF, bypass = 0xFFFFFFFF;
    findParameters(*p.controller, gain, bypass);
    ASSERT_NE(gain, 0xFFFFFFFFu);
    ASSERT_NE(bypass, 0xFFFFFFFFu);
    ProcessSetup setup{kRealtime, kSample32, 512, 44100.0};
    ASSERT_EQ(p.processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(p.component->setActive(true), kResultOk);

    StereoBlock block(512);
    block.fillInput(1.0f, -0.5f);
    ParamChanges changes;
    changes.add(gain, 17, p.controller->plainParamToNormalized(gain, 4.0));
    changes.add(gain, 200, p.controller->plainParamToNormalized(gain, 0.5));
    // Both changes fall inside the first block, at samples 17 and 200. They are cleared after it,
    // and the other five blocks, 2560 samples, give the gain time to settle at the later value,
    // 0.5.
    for (int i = 0; i < 6; ++i) {
        ProcessData d = block.data(512, &changes);
        ASSERT_EQ(p.processor->process(d), kResultOk);
        changes.clear();
    }
    EXPECT_LT(block.gainError(512, 0.5f), 1e-4f);

    changes.add(bypass, 5, 1.0);
    // The bypass is sent once, in the first block. The forty blocks make 20480 samples, nearly
    // half a second at 44100, before the output must equal the input although the gain is still
    // 0.5.
    for (int i = 0; i < 40; ++i) {
        ProcessData d = block.data(512, &changes);
        ASSERT_EQ(p.processor->process(d), kResultOk);
        changes.clear();
    }
    EXPECT_LT(block.gainError(512, 1.0f), 1e-4f);
    EXPECT_EQ(p.controller->getParamNormalized(bypass), 0.0) << "the processor's change is not the host's value";

    // MIDI controllers arrive as proxy changes; none is bound, so nothing moves.
    FUnknownPtr<IMidiMapping> mapping(p.component);
    ASSERT_TRUE(mapping);
    ParamID proxy = 0;
    // Asks which parameter stands for MIDI controller 7, channel volume, on bus 0 and channel 0.
    ASSERT_EQ(mapping->getMidiControllerAssignment(0, 0, 7, proxy), kResultOk);
    ParamChanges outChanges;
    changes.add(proxy, 3, 0.5);
    ProcessData d = block.data(512, &changes, nullptr, &outChanges);
    EXPECT_EQ(p.processor->process(d), kResultOk);
}

TEST_P(Vst3Host, RestoresItsStateByteForByte)
{
    Plugin a;
    create(a);
    ParamID gain = 0xFFFFFFFF, bypass = 0xFFFFFFFF;
    findParameters(*a.controller, gain, bypass);
    ASSERT_EQ(a.controller->setParamNormalized(gain, 0.3), kResultOk);
    MemoryStream saved;
    ASSERT_EQ(a.component->getState(&saved), kResultOk);

    Plugin b;
    create(b);
    MemoryStream in(saved.data);
    ASSERT_EQ(b.component->setState(&in), kResultOk);
    EXPECT_NEAR(b.controller->getParamNormalized(gain), 0.3, 1e-6);
    MemoryStream again;
    ASSERT_EQ(b.component->getState(&again), kResultOk);
    // Comparing the saved bytes catches what the rounded parameter check above cannot, such as a
    // field that is read but not written back.
    EXPECT_EQ(again.data, saved.data);

    // Garbage: another plug-in's blob, random bytes, a truncated copy.
    const std::string garbage[] = {std::string("VstW\x00\x00\x00\x08", 8), std::string(3, '\xff'),
                                   saved.data.substr(0, saved.data.size() / 2)};
    // A refused state must not be applied in part, so the gain is read again after each blob and
    // has to be the 0.3 restored earlier. The first blob is built with its length because it
    // contains zero bytes.
    for (const std::string& bytes : garbage) {
        MemoryStream s(bytes);
        EXPECT_NE(b.component->setState(&s), kResultOk);
        EXPECT_NEAR(b.controller->getParamNormalized(gain), 0.3, 1e-6);
    }
}

TEST_P(Vst3Host, SuspendsResumesAndProcessesOnAnotherThread)
{
    Plugin p;
    create(p);
    ProcessSetup setup{kRealtime, kSample32, 256, 48000.0};
    ASSERT_EQ(p.processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(p.component->setActive(true), kResultOk);
    StereoBlock block(256);
    block.fillInput(0.125f, -0.0625f);
    // Each round processes on a new thread and joins it before the block is read or the component
    // is suspended, so the test never touches the instance from two threads at once.
    for (int round = 0; round < 3; ++round) {
        std::thread audio([&] {
            for (int i = 0; i < 50; ++i) {
                ProcessData d = block.data(256);
                p.processor->process(d);
            }
        });
        audio.join();
        EXPECT_EQ(block.gainError(256, 1.0f), 0.0f);
        ASSERT_EQ(p.component->setActive(false), kResultOk); // suspend
        ASSERT_EQ(p.component->setActive(true), kResultOk);  // resume
    }
}

INSTANTIATE_TEST_SUITE_P(Routes, Vst3Host, ::testing::Values(Route::loader, Route::engine),
                         [](const ::testing::TestParamInfo<Route>& info) {
                             // Becomes the end of the test's name, as in
                             // Routes/Vst3Host.ScansTheFactory/Loader, and must be unique and made
                             // of letters, digits or underscores.
                             return info.param == Route::loader ? std::string("Loader") : std::string("Engine");
                         });

} // namespace
