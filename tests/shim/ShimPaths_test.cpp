/*
 * Checks where the loader looks for an engine, which one it takes, and that the install script
 * agrees on the folder. engineCandidates turns a folder into four bundle paths, newestCandidate
 * picks among them by date, and chooseEngine goes through the support folders in order, so an
 * earlier folder outranks a newer engine in a later one. The folder rule reads environment
 * variables, so the tests set those before asking for any path.
 */
#include "shim/ShimPaths.h"

#include "ShimTestSupport.h"
#include "engine/platform/UserFolders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace corvid::shim {
namespace {

using namespace test;

TEST(ShimPaths, CandidatesAreTheFourEngineBundles)
{
    // The variant shows only in the bundle's name; the library inside is called the same in all
    // four. The order matters, as Variant indexes this array and ties go to the earlier entry.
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
        // Optional, since 0 is a real date here: a file dated at the epoch is installed, which a
        // zero marker could not express.
        std::optional<int64_t> times[kEngineCandidateCount]; // per variant; nullopt: not installed
        std::size_t expected;
    };
    const int64_t t = 1700000000;
    // A later candidate has to be strictly newer to win. With t, t + 1, t + 2, t + 1 the choice
    // moves from plain to debug to wide and stays there. With nothing installed the answer is
    // plain, so the caller still gets a path.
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

// Installed under one environment, loaded under another: the loader finds the engine in the
// first folder of the rule that holds one.
TEST(ShimPaths, TheEngineIsFoundInTheFirstFolderOfTheRuleThatHasOne)
{
    // The first three values index the folders array below. Nowhere has no entry there, so it must
    // be tested for before indexing.
    enum Where { Support, DataHome, Home, Nowhere };
    struct Case {
        const char* name;
        bool supportSet, dataHomeSet;
        std::vector<Where> installed; // each dated one second later than the one before
        Where expected;               // Nowhere: the first folder's plain candidate
    };
    // In the fourth row the data folder's engine is dated 1700000000 and the home folder's one
    // second later, yet the data folder is expected because it comes first. An explicit support
    // folder ends the search even when it is empty and the others hold engines.
    const Case cases[] = {
        {"HOME that is not the account's", false, false, {Home}, Home},
        {"only XDG_DATA_HOME set, installed there", false, true, {DataHome}, DataHome},
        {"installed without XDG_DATA_HOME, host has it", false, true, {Home}, Home},
        {"both: the earlier folder wins though older", false, true, {DataHome, Home}, DataHome},
        {"both, the other way round", false, true, {Home, DataHome}, DataHome},
        {"an explicit support folder is the only one", true, true, {Home, DataHome}, Nowhere},
        {"an explicit support folder that has it", true, false, {Home, Support}, Support},
        {"installed nowhere", false, true, {}, Nowhere},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        // Listed in the order of the enum. The last two are the places the rule derives from
        // XDG_DATA_HOME and HOME as they are set below.
        const std::string folders[] = {scratch / "support", scratch / "data/Corvid", scratch / "home/.local/share/Corvid"};
        corvid::test::ScopedEnvironment support("CORVID_SUPPORT_DIR",
                                                c.supportSet ? std::optional(folders[Support]) : std::nullopt);
        corvid::test::ScopedEnvironment data("XDG_DATA_HOME",
                                             c.dataHomeSet ? std::optional(scratch / "data") : std::nullopt);
        corvid::test::ScopedEnvironment home("HOME", scratch / "home");
        int64_t time = 1700000000;
        for (const Where where : c.installed) {
            const std::string file = engineCandidates(folders[where] + "/", "CorvidCore", "CorvidCore")[Plain];
            boost::filesystem::create_directories(boost::filesystem::path(file).parent_path());
            boost::filesystem::copy_file(fakeEngine("good"), file);
            // Dated after the copy, because creating the file gives it the present time.
            setModificationTime(file, time++);
        }
        // Read after the overrides are in place, as the list depends on them.
        const std::vector<std::string> candidates = getSupportFolderCandidates("Corvid");
        std::string expected =
            engineCandidates(c.expected == Nowhere ? candidates.front() : folders[c.expected] + "/", "CorvidCore",
                             "CorvidCore")[Plain];
        // With nothing in the scratch folders, an engine installed for real in the account's own
        // home (the user database's, which no variable moves: a developer's install) is the one
        // found, from the last rule.
        if (c.expected == Nowhere) {
            // If the list has a single folder, front and back are the same and the expected path
            // does not change.
            const std::string accountsOwn = engineCandidates(candidates.back(), "CorvidCore", "CorvidCore")[Plain];
            if (boost::filesystem::exists(accountsOwn))
                expected = accountsOwn;
        }
        EXPECT_EQ(chooseEngine(candidates, "CorvidCore", "CorvidCore"), expected);
    }
}

// scripts/install.sh installs to the folder scripts/support-folder.sh prints: it must be the
// engine's own support folder in every environment.
TEST(ShimPaths, TheInstallScriptUsesTheEnginesSupportFolder)
{
    struct Case {
        std::optional<std::string> supportDir, dataHome, home;
    };
    // The rows hold inputs only; the expected folder comes from getSupportFolder, so script and
    // engine are compared with each other. They cover trailing slashes, relative values and
    // variables that are not set.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "/elsewhere/home"},
        {std::nullopt, std::nullopt, "/elsewhere/home/"},
        {std::nullopt, "/data", "/elsewhere/home"},
        {std::nullopt, "/data/", std::nullopt},
        {"/support", "/data", "/elsewhere/home"},
        {"relative", "relative", "/elsewhere/home"},
        {std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, "relative"},
    };
    for (const auto& c : cases) {
        corvid::test::ScopedEnvironment support("CORVID_SUPPORT_DIR", c.supportDir);
        corvid::test::ScopedEnvironment data("XDG_DATA_HOME", c.dataHome);
        corvid::test::ScopedEnvironment home("HOME", c.home);
        std::string printed;
        // The shell inherits the environment at this point, so the overrides must already be in
        // place. The single quotes keep a source path with spaces in one piece.
        FILE* script = ::popen("bash '" CORVID_SOURCE_DIR "/scripts/support-folder.sh'", "r");
        ASSERT_NE(script, nullptr);
        char buffer[4096];
        // Reads until fread returns 0, so the script has finished writing before the pipe is
        // closed and cannot fail on a closed pipe.
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, script)) > 0;)
            printed.append(buffer, n);
        EXPECT_EQ(::pclose(script), 0);
        // The script ends its output with a newline, which is part of the comparison. In a failure
        // message a dash marks a variable without a value.
        EXPECT_EQ(printed, getSupportFolder("Corvid") + "\n")
            << c.supportDir.value_or("-") << " " << c.dataHome.value_or("-") << " " << c.home.value_or("-");
    }
}

} // namespace
} // namespace corvid::shim
