#include "shim/EngineLoader.h"

#include "ShimTestSupport.h"
#include "engine/registry/LoaderContract.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <cstring>
#include <string>

namespace corvid::shim {
namespace {

using corvid::test::ScopedEnvironment;
using namespace test;

constexpr ShimSettings kGain{"wtgn", "Corvid", "CorvidCore", "CorvidCore", "engine missing"};

// Loads below a fresh support folder; each folder's copies are distinct images.
struct LoadAttempt {
    // Declared first because both overrides take their values from its paths. Destruction runs in
    // reverse, so the overrides end before the folders do.
    LoaderFolders folders;
    ScopedEnvironment support{"CORVID_SUPPORT_DIR", folders.support};
    ScopedEnvironment runtime{"XDG_RUNTIME_DIR", folders.runtime};
};

TEST(EngineLoader, IdentityDecidesWhetherTheEngineIsUsed)
{
    struct Case {
        const char* flavour; // null: nothing installed
        EngineState state;
        bool registered;
        bool alert;
    };
    // An engine that accepts no registration still counts as loaded; a wrong or absent probe
    // answer rejects it. Only the last row, where there is nothing to open, expects an alert.
    const Case cases[] = {
        {"good", EngineState::Loaded, true, false},
        {"unregistered", EngineState::Loaded, false, false},
        {"off_by_one", EngineState::Rejected, false, false},
        {"high_bits", EngineState::Rejected, false, false},
        {"no_probe", EngineState::Rejected, false, false},
        {nullptr, EngineState::Failed, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flavour != nullptr ? c.flavour : "nothing installed");
        // Made anew for each case, so a stamp or image from an earlier row cannot satisfy the
        // checks below.
        LoadAttempt attempt;
        if (c.flavour != nullptr)
            attempt.folders.install(Plain, fakeEngine(c.flavour), 1700000000);

        const EngineLoad load = loadEngine(kGain);
        EXPECT_EQ(load.state, c.state);
        // A rejected engine gives a null handle even though its image remains in the process.
        EXPECT_EQ(load.handle != nullptr, c.state == EngineState::Loaded);
        EXPECT_EQ(load.registered, c.registered);
        // The path is filled in whatever the outcome. With nothing installed it is still the plain
        // candidate, the default choice.
        EXPECT_EQ(load.path, attempt.folders.candidates[Plain]);
        // Only a failure to open is reported (and stamped).
        EXPECT_EQ(modificationTime(attempt.folders.stamp()) >= 0, c.alert);

        if (c.flavour != nullptr) {
            // A refused image stays loaded but is never registered with.
            const FakeEngineRecord* record = loadedFakeEngine(load.path);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->registrations, c.registered ? 1 : 0);
            if (c.registered) {
                EXPECT_STREQ(record->registeredId, "wtgn");
                EXPECT_EQ(record->callback, reinterpret_cast<const void*>(&fileModificationTime));
            }
        }
    }
}

TEST(EngineLoader, FileThatIsNoLibraryIsAFailedLoad)
{
    // The candidate exists and is chosen, but the dynamic loader cannot open it. With no image to
    // probe, the outcome is Failed with a stamp, not Rejected.
    LoadAttempt attempt;
    const std::string garbage = attempt.folders.scratch / "garbage";
    corvid::test::writeFile(garbage, "not a shared library");
    attempt.folders.install(Plain, garbage, 1700000000);

    const EngineLoad load = loadEngine(kGain);
    EXPECT_EQ(load.state, EngineState::Failed);
    EXPECT_EQ(load.handle, nullptr);
    EXPECT_GE(modificationTime(attempt.folders.stamp()), 0);
}

TEST(EngineLoader, RealEnginePassesTheProbeAndAcceptsTheLoader)
{
    LoadAttempt attempt;
    const std::string& target = attempt.folders.candidates[Plain];
    boost::filesystem::create_directories(boost::filesystem::path(target).parent_path());
    boost::filesystem::create_symlink(SHIM_REAL_ENGINE, target);

    const EngineLoad load = loadEngine(kGain);
    EXPECT_EQ(load.state, EngineState::Loaded);
    EXPECT_NE(load.handle, nullptr);
    // The real engine keeps no record for tests to read, so this flag is the evidence that it
    // accepted the loader.
    EXPECT_TRUE(load.registered);
}

TEST(EngineLoader, GuardLoadsOnceAndKeepsTheAnswer)
{
    LoadAttempt attempt;
    attempt.folders.install(Plain, fakeEngine("good"), 1700000000);

    EngineGuard guard;
    void* first = guard.engine(kGain);
    ASSERT_NE(first, nullptr);
    // A newer engine installed later is not picked up by the same process.
    attempt.folders.install(Debug, fakeEngine("good"), 1800000000);
    // The debug copy is 100000000 seconds newer, so a second choice would take it. The same
    // handle, one registration and an unopened debug image show that the guard answered from
    // memory.
    EXPECT_EQ(guard.engine(kGain), first);
    EXPECT_EQ(loadedFakeEngine(attempt.folders.candidates[Plain])->registrations, 1);
    EXPECT_EQ(loadedFakeEngine(attempt.folders.candidates[Debug]), nullptr);
}

TEST(EngineLoader, GuardNeverRetriesAFailedLoad)
{
    LoadAttempt attempt;
    EngineGuard guard;
    EXPECT_EQ(guard.engine(kGain), nullptr);
    // This engine would load if it were tried. The null answer and the unopened image below show
    // that the guard remembers a failure just as it remembers a handle.
    attempt.folders.install(Plain, fakeEngine("good"), 1700000000);
    EXPECT_EQ(guard.engine(kGain), nullptr);
    EXPECT_EQ(loadedFakeEngine(attempt.folders.candidates[Plain]), nullptr);
}

} // namespace
} // namespace corvid::shim
