#include "shim/ShimPaths.h"

#include "ShimTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvid::shim {
namespace {

using namespace test;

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
