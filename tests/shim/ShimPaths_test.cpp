#include "shim/ShimPaths.h"

#include "ShimTestSupport.h"
#include "engine/platform/Paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvid::shim {
namespace {

using corvid::test::ScopedEnvironment;
using namespace test;

// The loader cannot link the engine's path code, so both must answer alike.
TEST(ShimPaths, SupportFolderAgreesWithTheEngine)
{
    struct Case {
        std::optional<std::string> supportDir;
        std::optional<std::string> dataHome;
        std::optional<std::string> home;
    };
    const Case cases[] = {
        {"/scratch/support", "/data", std::nullopt},
        {"/scratch/support/", std::nullopt, std::nullopt},
        {std::nullopt, "/data", std::nullopt},
        {std::nullopt, "/data/", std::nullopt},
        {std::nullopt, std::nullopt, "/not/the/home"},
        {"relative", "/data", std::nullopt},
        {"", "relative", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.supportDir.value_or("(unset)") + " | " + c.dataHome.value_or("(unset)"));
        ScopedEnvironment support("CORVID_SUPPORT_DIR", c.supportDir);
        ScopedEnvironment data("XDG_DATA_HOME", c.dataHome);
        ScopedEnvironment home("HOME", c.home);
        EXPECT_EQ(supportFolder("Corvid"), corvid::buildPaths().supportFolder);
        EXPECT_EQ(userHomeFolder(), corvid::getUserHomeFolder());
    }
}

TEST(ShimPaths, RuntimeFolderAgreesWithTheEngine)
{
    const std::optional<std::string> cases[] = {"/scratch/run", "/scratch/run/", "relative", std::nullopt};
    for (const auto& value : cases) {
        SCOPED_TRACE(value.value_or("(unset)"));
        ScopedEnvironment runtime("XDG_RUNTIME_DIR", value);
        EXPECT_EQ(runtimeFolder(), corvid::getRuntimeFolder());
    }
}

TEST(ShimPaths, CandidatesAreTheFourEngineBundles)
{
    const EngineCandidates expected = {
        "/s/CorvidCore.bundle/Contents/x86_64-linux/CorvidCore.so",
        "/s/CorvidCore_d.bundle/Contents/x86_64-linux/CorvidCore.so",
        "/s/CorvidCore64.bundle/Contents/x86_64-linux/CorvidCore.so",
        "/s/CorvidCore64_d.bundle/Contents/x86_64-linux/CorvidCore.so",
    };
    EXPECT_EQ(engineCandidates("/s/", "CorvidCore", "CorvidCore"), expected);
}

TEST(ShimPaths, NewestCandidateWinsAndTiesKeepTheEarlier)
{
    struct Case {
        const char* name;
        std::optional<int64_t> times[kEngineCandidateCount]; // per variant; nullopt: not installed
        std::size_t expected;
    };
    const int64_t t = 1700000000;
    const Case cases[] = {
        {"nothing installed", {std::nullopt, std::nullopt, std::nullopt, std::nullopt}, Plain},
        {"only the wide debug one", {std::nullopt, std::nullopt, std::nullopt, t}, WideDebug},
        {"plain and wide tie as newest", {t, t - 10, t, std::nullopt}, Plain},
        {"debug newer than plain", {t, t + 1, std::nullopt, std::nullopt}, Debug},
        {"wide newest of all", {t, t + 1, t + 2, t + 1}, Wide},
        {"one dated at the epoch", {0, std::nullopt, std::nullopt, std::nullopt}, Plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoaderFolders folders;
        for (std::size_t i = 0; i < kEngineCandidateCount; ++i) {
            if (c.times[i])
                folders.install(static_cast<Variant>(i), fakeEngine("good"), *c.times[i]);
        }
        EXPECT_EQ(newestCandidate(folders.candidates), c.expected);
    }
}

} // namespace
} // namespace corvid::shim
