#include "engine/platform/TextConversions.h"
#include "engine/registry/ProductTable.h"

#include "platform/ScratchFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace corvid {
namespace {

// Every product a host can load has its VST3 bundle and its VST2 file, the same loader.
TEST(LoaderLayout, EveryProductHasBothLoaders)
{
    for (const ProductRow& row : kProductTable) {
        const std::string name = toUtf8(row.displayName);
        SCOPED_TRACE(name);
        if (row.id == productId("prox")) {
            // The hidden host proxy has no entry points, so nothing to load.
            EXPECT_TRUE(test::readFile(std::string(SHIM_VST2_DIR) + "/" + name + ".so").empty());
            continue;
        }
        const std::string vst3 = std::string(SHIM_VST3_DIR) + "/" + name + ".vst3/Contents/x86_64-linux/" + name + ".so";
        const std::string vst2 = std::string(SHIM_VST2_DIR) + "/" + name + ".so";
        const std::string bytes = test::readFile(vst3);
        EXPECT_FALSE(bytes.empty());
        EXPECT_EQ(bytes, test::readFile(vst2));
    }
}

} // namespace
} // namespace corvid
