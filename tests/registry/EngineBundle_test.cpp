#include "engine/registry/LoaderContract.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace corvid {
namespace {

int64_t loaderCallback(const std::string&) { return 0; }

// Opens the built engine as the loader does and talks to it only through its exports.
class EngineBundle : public ::testing::Test {
protected:
    void SetUp() override
    {
        handle_ = dlopen(CORVID_ENGINE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
    }

    void TearDown() override
    {
        // The engine is never unloaded once attached, as in a real host process.
    }

    template <typename F>
    F lookup(const char* name)
    {
        return reinterpret_cast<F>(dlsym(handle_, name));
    }

    void* handle_ = nullptr;
};

TEST_F(EngineBundle, IdentityProbeMatchesTheLoaderCopy)
{
    auto probe = lookup<IdentityProbeFunction>(kIdentityProbeSymbol);
    ASSERT_NE(probe, nullptr);
    int anything = 0;
    EXPECT_EQ(probe(nullptr), kEngineIdentity);
    EXPECT_EQ(probe(&anything), kEngineIdentity);
}

TEST_F(EngineBundle, RegisterShimModuleAcceptsOnlyRegisteredProducts)
{
    auto registerShim = lookup<RegisterShimModuleFunction>(kRegisterShimModuleSymbol);
    ASSERT_NE(registerShim, nullptr);
    EXPECT_TRUE(registerShim("wtgn", &loaderCallback));
    EXPECT_TRUE(registerShim("prox", &loaderCallback));
    EXPECT_FALSE(registerShim("wtg", &loaderCallback));
    EXPECT_FALSE(registerShim("wtgnn", &loaderCallback));
    EXPECT_FALSE(registerShim("abcd", &loaderCallback));
    EXPECT_FALSE(registerShim(nullptr, &loaderCallback));
}

TEST_F(EngineBundle, EveryProductRegisteredOnLoad)
{
    auto ref = lookup<bool (*)()>("__ref__");
    ASSERT_NE(ref, nullptr);
    EXPECT_TRUE(ref());
}

TEST_F(EngineBundle, RegistryInternalsStayHidden)
{
    EXPECT_EQ(dlsym(handle_, "_ZN6corvid14ModuleRegistry3idsEv"), nullptr);
}

} // namespace
} // namespace corvid
