// A host loads the gain product's VST3 loader bundle and the engine as a DAW does, with a
// local analytics agent listening: what the agent receives, and what the host sees.
#include "analytics/TestAgent.h"
#include "support/LeakCheck.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstcomponent.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace corvid {
namespace {

using test::memberOf;
using test::ScratchRuntimeFolder;
using test::TestAgent;

// The scratch support folder holds the built engine, as the installer leaves it.
class EngineInSupportFolder : public ScratchRuntimeFolder
{
public:
    void SetUp() override
    {
        ScratchRuntimeFolder::SetUp();
        boost::filesystem::create_directories(root + "/support");
        boost::filesystem::create_directory_symlink(CORVID_ENGINE_BUNDLE, root + "/support/CorvidCore.bundle");
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new EngineInSupportFolder);

const std::string bundleFolder = std::string(CORVID_VST3_DIR) + "/wUj Gain.vst3";

using FactoryEntry = IPluginFactory* (*)();

IPluginFactory* loadFactory()
{
    const std::string loader = bundleFolder + "/Contents/x86_64-linux/wUj Gain.so";
    void* library = ::dlopen(loader.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return nullptr;
    // Stays loaded, as hosts keep plug-in libraries.
    auto entry = reinterpret_cast<FactoryEntry>(::dlsym(library, "GetPluginFactory"));
    return entry != nullptr ? entry() : nullptr;
}

IComponent* createComponent(IPluginFactory& factory)
{
    PClassInfo info;
    if (factory.getClassInfo(0, &info) != kResultOk)
        return nullptr;
    IComponent* component = nullptr;
    if (factory.createInstance(info.cid, IComponent::iid, reinterpret_cast<void**>(&component)) != kResultOk)
        return nullptr;
    component->initialize(nullptr);
    return component;
}

void destroyComponent(IComponent* component)
{
    component->terminate();
    component->release();
}

// Released by the C library's exit handlers after the engine's own statics are gone,
// as hosts that keep instances in globals do.
struct ReleasedAtExit
{
    ~ReleasedAtExit()
    {
        if (component != nullptr)
            destroyComponent(component);
    }
    IComponent* component = nullptr;
} releasedAtExit;

TEST(HostAgent, TwoInstancesOfOneLoaderSendOneInfoAndTwoLifetimesAndPrintNothing)
{
    test::HangGuard guard;
    TestAgent agent;
    test::CapturedOutput output;
    IPluginFactory* factory = loadFactory();
    ASSERT_NE(factory, nullptr) << ::dlerror();
    IComponent* first = createComponent(*factory);
    IComponent* second = createComponent(*factory);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    destroyComponent(second);
    destroyComponent(first);
    factory->release();
    EXPECT_EQ(output.text(), "");

    agent.drain();
    const auto records = agent.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(memberOf(records[0], "category"), "info");
    EXPECT_EQ(memberOf(records[0], "component"), "wUj Gain.vst3");
    EXPECT_EQ(memberOf(records[0], "path"), bundleFolder);
    EXPECT_EQ(memberOf(records[0], "arch"), "x86_64");
    for (size_t i = 1; i < records.size(); ++i) {
        EXPECT_EQ(memberOf(records[i], "category"), "lifetime");
        EXPECT_EQ(memberOf(records[i], "component"), "wUj Gain.vst3");
        EXPECT_EQ(memberOf(records[i], "session"), memberOf(records[0], "session"));
    }
}

TEST(HostAgent, AHostThatExitsWithLiveInstancesExitsCleanly)
{
    TestAgent agent;
    EXPECT_EXIT(
        {
            IPluginFactory* factory = loadFactory();
            if (factory == nullptr)
                std::_Exit(2);
            IComponent* forgotten = createComponent(*factory);
            releasedAtExit.component = createComponent(*factory);
            if (forgotten == nullptr || releasedAtExit.component == nullptr)
                std::_Exit(3);
            test::keptUntilExit(factory);
            test::keptUntilExit(forgotten);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // The released instance still reported its lifetime (after an info, unless another
    // test of this process loaded the module first).
    agent.drain();
    const auto records = agent.records();
    ASSERT_FALSE(records.empty());
    ASSERT_LE(records.size(), 2u);
    EXPECT_EQ(memberOf(records.front(), "category"), records.size() == 2 ? "info" : "lifetime");
    EXPECT_EQ(memberOf(records.back(), "category"), "lifetime");
}

} // namespace
} // namespace corvid
