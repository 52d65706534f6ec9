// A new instance of an installed product starts from the user's default preset, named in
// "<id>.conf" as the browser stores it, and never from a file outside the preset folders.
#include "engine/formats/vst2/abi/Vst2Abi.h"
#include "formats/Vst3TestHost.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace corvid::test {
namespace {

namespace fs = boost::filesystem;

// A product's identifier and the name of its preset folder.
struct DefaultsProduct
{
    const char* id;
    const char* folder;

    friend void PrintTo(const DefaultsProduct& p, std::ostream* out) { *out << p.id; }
};

class PresetDefaultHost : public ::testing::TestWithParam<DefaultsProduct>
{
protected:
    static void SetUpTestSuite()
    {
        support = new fs::path(fs::temp_directory_path() / fs::unique_path("corvid-defaults-%%%%%%%%"));
        fs::create_directories(*support);
        fs::create_directory_symlink(CORVID_ENGINE_BUNDLE, *support / "CorvidCore.bundle");
        // Read once per process by the engine: set before it is loaded.
        ::setenv("CORVID_SUPPORT_DIR", support->c_str(), 1);
        const std::string engine = std::string(CORVID_ENGINE_BUNDLE) + "/Contents/x86_64-linux/CorvidCore.so";
        library = ::dlopen(engine.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << ::dlerror();
    }
    static void TearDownTestSuite()
    {
        boost::system::error_code ignored;
        fs::remove_all(*support, ignored);
        delete support;
    }

    struct Instance
    {
        IComponent* component = nullptr;
        IEditController* controller = nullptr;
        ~Instance()
        {
            if (controller)
                controller->release();
            if (component) {
                component->terminate();
                component->release();
            }
        }
    };

    void SetUp() override
    {
        auto entry = reinterpret_cast<IPluginFactory* (*)()>(
            ::dlsym(library, (std::string("GetPluginFactory_") + GetParam().id).c_str()));
        ASSERT_NE(entry, nullptr);
        factory = entry();
    }
    void TearDown() override
    {
        if (factory)
            factory->release();
        factory = nullptr;
    }

    void create(Instance& i)
    {
        ASSERT_NE(factory, nullptr);
        PClassInfo info;
        ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
        ASSERT_EQ(factory->createInstance(info.cid, IComponent::iid, reinterpret_cast<void**>(&i.component)), kResultOk);
        ASSERT_EQ(i.component->initialize(nullptr), kResultOk);
        ASSERT_EQ(i.component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&i.controller)), kResultOk);
    }

    static void write(const fs::path& path, const std::string& bytes)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path.string(), std::ios::binary | std::ios::trunc) << bytes;
    }

    void setDefault(const std::string& file)
    {
        write(*support / (std::string(GetParam().id) + ".conf"),
              "{\"preset_defaults\": {\"file\": \"" + file + "\"}}");
    }

    fs::path userPresets() { return *support / "User Presets" / GetParam().folder / "User Presets"; }

    // A preset file as the product writes it (through the VST2 interface's preset chunk),
    // with every parameter moved away from its factory value.
    std::string makePreset()
    {
        using namespace corvid::vst2;
        auto main = reinterpret_cast<AEffect* (*)(HostCallback)>(
            ::dlsym(library, (std::string("VSTPluginMain_") + GetParam().id).c_str()));
        if (!main)
            return {};
        AEffect* effect = main([](AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) -> intptr_t {
            return opcode == audioMasterVersion ? 2400 : 0;
        });
        if (!effect)
            return {};
        effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
        for (int32_t i = 0; i < effect->numParams; ++i)
            effect->setParameter(effect, i, effect->getParameter(effect, i) < 0.5f ? 0.8f : 0.2f);
        void* chunk = nullptr;
        const intptr_t size = effect->dispatcher(effect, effGetChunk, 1, 0, &chunk, 0.0f);
        std::string bytes = size > 0 && chunk ? std::string(static_cast<const char*>(chunk), size_t(size)) : std::string();
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        return bytes;
    }

    static std::vector<double> values(IEditController& c)
    {
        std::vector<double> v;
        for (int32 i = 0; i < c.getParameterCount(); ++i) {
            ParameterInfo info;
            if (c.getParameterInfo(i, info) == kResultOk)
                v.push_back(c.getParamNormalized(info.id));
        }
        return v;
    }

    static inline void* library = nullptr;
    static inline fs::path* support = nullptr;
    IPluginFactory* factory = nullptr;
};

TEST_P(PresetDefaultHost, NewInstanceStartsFromTheDefaultPresetInsideTheUserFolder)
{
    std::vector<double> factoryValues;
    {
        Instance a;
        create(a);
        factoryValues = values(*a.controller);
    }
    const std::string kick = makePreset();
    ASSERT_GT(kick.size(), 12u);
    const std::string file = std::string("Kick.") + GetParam().id;
    write(userPresets() / file, kick);
    write(*support / "x", kick);
    write(*support / "User Presets" / "x", kick);

    setDefault("user/" + file);
    {
        Instance b;
        create(b);
        EXPECT_NE(values(*b.controller), factoryValues);
    }
    for (const char* outside : {"user/../../x", "user/../../../x", "../x", "/x"}) {
        setDefault(outside);
        Instance c;
        create(c);
        EXPECT_EQ(values(*c.controller), factoryValues) << outside;
    }
}

INSTANTIATE_TEST_SUITE_P(Products, PresetDefaultHost,
                         ::testing::Values(DefaultsProduct{"wtgn", "Gain"}, DefaultsProduct{"wtcp", "Compressor"},
                                           DefaultsProduct{"wtlt", "Limiter"},
                                           DefaultsProduct{"wtot", "Dynamics"}),
                         [](const ::testing::TestParamInfo<DefaultsProduct>& info) { return std::string(info.param.id); });

} // namespace
} // namespace corvid::test
