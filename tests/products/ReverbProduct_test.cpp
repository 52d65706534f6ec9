// The reverb's entry points as a host reaches them in the built engine: the VST3 factory and its
// one class, a VST2 host that refuses the version query, and an AAX host that fails.
#include "engine/formats/aax/abi/AaxAbi.h"
#include "engine/formats/vst2/abi/Vst2Abi.h"
#include "engine/registry/ProductTable.h"

#include "pluginterfaces/base/ipluginbase.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

using namespace Steinberg;

namespace corvid::reverb {
namespace {

std::filesystem::path engineBundle()
{
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return self.parent_path().parent_path() / "CorvidCore.bundle/Contents/x86_64-linux/CorvidCore.so";
}

struct Engine
{
    Engine()
    {
        const auto path = engineBundle();
        if (!path.empty() && std::filesystem::exists(path))
            handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    // Left loaded, as hosts keep it: what its entry points built once per process stays with it.
    template <typename F> F entry(const char* name) const { return reinterpret_cast<F>(dlsym(handle, name)); }
    void* handle = nullptr;
};

TEST(ReverbEntryPoints, Vst3FactoryHasOneClassWithTheFixedIdentifier)
{
    Engine engine;
    if (!engine.handle)
        GTEST_SKIP() << "engine bundle not built";
    auto getFactory = engine.entry<IPluginFactory* (*)()>("GetPluginFactory_wtrv");
    ASSERT_TRUE(getFactory);
    IPluginFactory* factory = getFactory();
    ASSERT_TRUE(factory);
    EXPECT_EQ(factory->countClasses(), 1);
    IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ(factory->queryInterface(IPluginFactory2::iid, reinterpret_cast<void**>(&factory2)), kResultOk);
    PClassInfo2 info;
    ASSERT_EQ(factory2->getClassInfo2(0, &info), kResultOk);
    EXPECT_STREQ(info.name, "wUj Reverb");
    EXPECT_STREQ(info.subCategories, "Fx");
    EXPECT_STREQ(info.version, "1.0.9");
    EXPECT_STREQ(info.category, "Audio Module Class");
    EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
    const std::array<uint8_t, 16> pinned = {0x57, 0xC6, 0xC0, 0x7F, 0x00, 0x65, 0x42, 0x16,
                                            0x00, 0xBF, 0x48, 0x2A, 0x00, 0x3A, 0xFA, 0x7A};
    EXPECT_EQ(std::memcmp(info.cid, pinned.data(), pinned.size()), 0);
    factory2->release();
    factory->release();
}

TEST(ReverbEntryPoints, ClassIdentifierDiffersFromEveryOtherProducts)
{
    const ProductRow* reverb = findProductRow(productId("wtrv"));
    ASSERT_TRUE(reverb);
    for (const ProductRow& row : kProductTable)
        if (row.id != reverb->id) {
            EXPECT_NE(row.classId, reverb->classId) << row.id;
        }
}

vst2::AEffect* createdBy = nullptr;
int calls = 0;
intptr_t refusingHost(vst2::AEffect* effect, int32_t opcode, int32_t, intptr_t, void*, float)
{
    ++calls;
    if (effect)
        createdBy = effect;
    return opcode == 1 ? 0 : 1;
}

TEST(ReverbEntryPoints, Vst2CreatesNothingForAHostThatAnswersZero)
{
    Engine engine;
    if (!engine.handle)
        GTEST_SKIP() << "engine bundle not built";
    auto main = engine.entry<vst2::AEffect* (*)(vst2::HostCallback)>("VSTPluginMain_wtrv");
    ASSERT_TRUE(main);
    EXPECT_EQ(main(refusingHost), nullptr);
    EXPECT_EQ(calls, 1) << "only the version query";
    EXPECT_EQ(createdBy, nullptr);
}

// A host whose every call fails with an exception.
struct FailingHost final : aax::IACFUnknown
{
    int32_t QueryInterface(const aax::acfIID&, void**) override { throw std::runtime_error("host failed"); }
    uint32_t AddRef() override { throw std::runtime_error("host failed"); }
    uint32_t Release() override { throw std::runtime_error("host failed"); }
};

TEST(ReverbEntryPoints, AaxRegistrationAnswersAnErrorWhenTheHostFails)
{
    Engine engine;
    if (!engine.handle)
        GTEST_SKIP() << "engine bundle not built";
    auto registerPlugin =
        engine.entry<int32_t (*)(aax::IACFUnknown*, aax::IACFPluginDefinition**)>("ACFRegisterPlugin_wtrv");
    ASSERT_TRUE(registerPlugin);
    // The registration catches what the host throws and answers it as an error of its own;
    // the entry's last guard (0x8000FFFF) is for what would escape it.
    FailingHost host;
    aax::IACFPluginDefinition* definition = nullptr;
    const int32_t failed = registerPlugin(&host, &definition);
    EXPECT_EQ(failed, aax::AAX_ERROR_UNKNOWN_EXCEPTION);
    EXPECT_NE(failed, 0);
    EXPECT_EQ(definition, nullptr);
    EXPECT_EQ(registerPlugin(nullptr, &definition), aax::AAX_ERROR_NULL_OBJECT);
}

} // namespace
} // namespace corvid::reverb
