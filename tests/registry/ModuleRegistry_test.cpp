/*
 * Checks the registry shared by the whole process: the order of its product ids, what unknown ids
 * give back, and how a loader's callback attaches to a product. An attached callback stays in that
 * shared registry after a test ends, so the two shim tests use different products, wtgn and wtlt.
 * No test here may attach one to wtcp, which has to stay without.
 */
#include "engine/registry/ModuleRegistry.h"

#include "engine/registry/ProductTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

extern "C" bool __ref__();

namespace corvid {
namespace {

// The tests compare the addresses of these two callbacks and never call them.
int64_t firstCallback(const std::string&) { return 1; }
int64_t secondCallback(const std::string&) { return 2; }

TEST(ModuleRegistry, HostProxyComesFirstAndReverbLast)
{
    const auto ids = ModuleRegistry::ids();
    ASSERT_EQ(ids.size(), kProductCount);
    EXPECT_EQ(ids.front(), productId("prox"));
    EXPECT_EQ(ids.back(), productId("wtrv"));
}

TEST(ModuleRegistry, EveryRegistrationSucceeded)
{
    EXPECT_TRUE(__ref__());
}

TEST(ModuleRegistry, UnknownIdentifierDescribesNothing)
{
    // Zero matters because it is also the id of an empty descriptor: a lookup must not take it for
    // a product.
    for (int32_t id : {0, productId("nope"), -1}) {
        const PluginDescriptor d = ModuleRegistry::describe(id, HostContext{1, 0});
        EXPECT_EQ(d, PluginDescriptor{});
        EXPECT_EQ(d.name, nullptr);
        EXPECT_EQ(d.displayName, nullptr);
        EXPECT_EQ(d.id, 0);
        EXPECT_EQ(d.classId, (std::array<uint32_t, 4>{}));
        EXPECT_TRUE(d.product.getNames().empty());
        EXPECT_TRUE(d.product.getName().empty());
        EXPECT_FALSE(d.product.isListedAsModule());
    }
}

TEST(ModuleRegistry, UnknownIdentifierCreatesAnEmptyInstance)
{
    const PluginInstance instance = ModuleRegistry::create(productId("nope"), HostContext{1, 1});
    EXPECT_EQ(instance.editor, nullptr);
    EXPECT_EQ(instance.editorModel, nullptr);
    EXPECT_EQ(instance.controller, nullptr);
    EXPECT_EQ(instance.dspModel, nullptr);
    EXPECT_TRUE(instance.dsps.empty());
}

TEST(ModuleRegistry, ShimAttachesToItsProductAndIsReplaced)
{
    const int32_t gain = productId("wtgn");
    EXPECT_TRUE(registerShimModule("wtgn", &firstCallback));
    EXPECT_EQ(ModuleRegistry::shimCallback(gain), &firstCallback);
    EXPECT_EQ(ModuleRegistry::shimCallback(productId("wtcp")), nullptr);

    EXPECT_TRUE(registerShimModule("wtgn", &secondCallback));
    EXPECT_EQ(ModuleRegistry::shimCallback(gain), &secondCallback);
}

TEST(ModuleRegistry, ShimWithBadIdentifierChangesNothing)
{
    const int32_t limiter = productId("wtlt");
    // Attached first so that there is something to lose: each refused call below must leave this
    // callback in place.
    ASSERT_TRUE(ModuleRegistry::attachShim("wtlt", &firstCallback));

    // In order: too short, too long, empty, wrong case, well formed but unregistered, and a byte
    // outside ASCII. The last is four bytes long, since the w ends the hex escape.
    for (const char* id : {"wtl", "wtltx", "", "wtlT", "zzzz", "\xffwtl"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(registerShimModule(id, &secondCallback));
    }
    EXPECT_FALSE(registerShimModule(nullptr, &secondCallback));
    EXPECT_EQ(ModuleRegistry::shimCallback(limiter), &firstCallback);
    EXPECT_EQ(ModuleRegistry::shimCallback(0), nullptr);
    EXPECT_EQ(ModuleRegistry::shimCallback(productId("zzzz")), nullptr);
}

TEST(ModuleRegistry, IdentityProbeIgnoresItsArgument)
{
    int anything = 0;
    EXPECT_EQ(VSTPluginMain(nullptr), kEngineIdentity);
    EXPECT_EQ(VSTPluginMain(&anything), kEngineIdentity);
    // The identity has to fit in the low 24 bits and not be zero.
    EXPECT_EQ(kEngineIdentity >> 24, 0u);
    EXPECT_NE(kEngineIdentity, 0u);
}

} // namespace
} // namespace corvid
