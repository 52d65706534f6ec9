#pragma once

// What the host harnesses load: the products the build installs (their display names, one a
// line in the build's installed-products list) through their loaders, with the built engine
// below a scratch support folder, as the installer leaves it.

#include "support/InstalledProductList.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace corvid::test {

inline std::filesystem::path vst3Loader(const std::string& product)
{
    return std::filesystem::path(CORVID_VST3_DIR) / (product + ".vst3") / "Contents" / "x86_64-linux"
           / (product + ".so");
}

inline std::filesystem::path vst2Loader(const std::string& product)
{
    return std::filesystem::path(CORVID_VST2_DIR) / (product + ".so");
}

// The call-order harnesses: a table of orders, each a name and a list of calls, taken by a
// host session one call at a time for every installed product.
template <typename Call>
struct CallOrder
{
    const char* name;
    std::vector<Call> calls;
};

template <typename Order>
struct ProductAndOrder
{
    std::string product;
    const Order* order;

    friend void PrintTo(const ProductAndOrder& p, std::ostream* out) { *out << p.product << ", " << p.order->name; }
};

template <typename Order>
std::vector<ProductAndOrder<Order>> everyProductWithEveryOrder(const std::vector<Order>& orders)
{
    std::vector<ProductAndOrder<Order>> cases;
    for (const std::string& product : installedProducts())
        for (const Order& order : orders)
            cases.push_back({product, &order});
    return cases;
}

template <typename Order>
std::string productAndOrderName(const ::testing::TestParamInfo<ProductAndOrder<Order>>& info)
{
    return testName(info.param.product) + "_" + info.param.order->name;
}

// Every installed product's loader opens and hands out its entry point.
template <typename Open>
void expectEveryInstalledProductOpens(Open open)
{
    const std::vector<std::string> products = installedProducts();
    ASSERT_FALSE(products.empty()) << CORVID_INSTALLED_PRODUCTS_FILE;
    for (const std::string& product : products)
        EXPECT_NE(open(product), nullptr) << product;
}

// Stops at the first call that failed fatally; each failure names its call.
template <typename Session, typename Order>
void runOrder(Session& session, const Order& order)
{
    for (size_t i = 0; i < order.calls.size(); ++i) {
        SCOPED_TRACE("call " + std::to_string(i) + " of " + order.name);
        session.run(order.calls[i]);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// A support folder of the test's own holding a link to the built engine, set for the whole
// process before a loader first looks for the engine.
class ScratchSupportFolder
{
public:
    ScratchSupportFolder()
    {
        char pattern[] = "/tmp/corvid-hostorders-XXXXXX";
        if (!::mkdtemp(pattern))
            return;
        path = pattern;
        std::filesystem::create_directory_symlink(CORVID_ENGINE_BUNDLE, path / "CorvidCore.bundle");
        ::setenv("CORVID_SUPPORT_DIR", path.c_str(), 1);
    }
    ~ScratchSupportFolder()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    ScratchSupportFolder(const ScratchSupportFolder&) = delete;
    ScratchSupportFolder& operator=(const ScratchSupportFolder&) = delete;

    std::filesystem::path path;
};

// The one support folder of the process. The engine reads where its folder is once, when it is
// first loaded, so every harness that loads it in this process must use the same folder.
inline ScratchSupportFolder& hostSupportFolder()
{
    static ScratchSupportFolder folder;
    return folder;
}

} // namespace corvid::test
