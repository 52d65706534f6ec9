/*
 * Checks the limit on how often a load error is shown, which rests on the modification time of a
 * stamp file, and then the loader's entry naming and file time callback. reportAt sets a fake
 * clock and calls reportLoadError, so the tests cover seconds of quiet time without waiting. The
 * returned bool tells whether the alert was shown, and the stamp's date afterwards tells what the
 * next failure will be measured against.
 */
#include "shim/EngineLoader.h"

#include "ShimTestSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <string>
#include <sys/stat.h>

namespace corvid::shim {
namespace {

using namespace test;
using corvid::test::readFile;
using corvid::test::writeFile;

// testClock takes no argument, so the time reaches it through this variable, which reportAt sets
// before the call that reads it.
int64_t clockValue = 0;
int64_t testClock() { return clockValue; }

bool reportAt(const std::string& stamp, int64_t when)
{
    clockValue = when;
    return reportLoadError(stamp, "engine missing", &testClock);
}

TEST(LoadErrorReport, ShownAtMostOnceInFiveSeconds)
{
    const int64_t t = 1700000000;
    struct Case {
        const char* name;
        int64_t stampTime; // 0: no stamp
        int64_t now;
        bool shown;
    };
    // An alert is held back when the report comes 0 to 5 seconds after the stamp: a gap of 5 is
    // quiet, 6 is shown. A negative gap, such as -1 or -100, is shown too, so a clock that was set
    // back does not silence the alert.
    const Case cases[] = {
        {"no earlier report", 0, t, true},
        {"same second", t, t, false},
        {"two seconds later", t, t + 2, false},
        {"five seconds later", t, t + 5, false},
        {"six seconds later", t, t + 6, true},
        {"stamp in the future", t + 100, t, true},
        {"one second before the stamp", t, t - 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoaderFolders folders;
        // Without a stamp the report has to create the file itself, which the date check below
        // confirms.
        if (c.stampTime != 0) {
            writeFile(folders.stamp(), "");
            setModificationTime(folders.stamp(), c.stampTime);
        }
        EXPECT_EQ(reportAt(folders.stamp(), c.now), c.shown);
        // Every failed load stamps the time, shown or not.
        EXPECT_EQ(modificationTime(folders.stamp()), c.now);
    }
}

TEST(LoadErrorReport, RepeatedFailuresAreQuietUntilFiveSecondsPass)
{
    LoaderFolders folders;
    const int64_t t = 1700000000;
    EXPECT_TRUE(reportAt(folders.stamp(), t));
    EXPECT_FALSE(reportAt(folders.stamp(), t + 3));
    // The quiet time runs from the last failure, not the last alert.
    EXPECT_FALSE(reportAt(folders.stamp(), t + 8));
    // The gaps between failures are 3, 5 and 6 seconds. The report at t + 8 was quiet although 8
    // seconds had passed since the alert, and this one is the first with a gap above five.
    EXPECT_TRUE(reportAt(folders.stamp(), t + 14));
}

TEST(LoadErrorReport, StampIsCreated0644AndNeverTruncated)
{
    LoaderFolders folders;
    EXPECT_TRUE(reportAt(folders.stamp(), 1700000000));
    EXPECT_EQ(corvid::test::modeOf(folders.stamp()), 0644u);

    writeFile(folders.stamp(), "kept");
    // Writing the text gave the file the present time, so the date is set back afterwards. The
    // next report then has a gap of 1 second and must be quiet, while the text must survive it.
    setModificationTime(folders.stamp(), 1700000000);
    EXPECT_FALSE(reportAt(folders.stamp(), 1700000001));
    EXPECT_EQ(readFile(folders.stamp()), "kept");
}

TEST(LoadErrorReport, LinkInTheStampsPlaceIsNotFollowed)
{
    LoaderFolders folders;
    const std::string victim = folders.scratch / "victim";
    writeFile(victim, "data");
    // One second before the report below. If the link were followed, the gap would be 1 and the
    // alert would be held back.
    setModificationTime(victim, 1600000000);
    boost::filesystem::create_symlink(victim, folders.stamp());

    // The link's target date must not silence the alert nor be changed.
    EXPECT_TRUE(reportAt(folders.stamp(), 1600000001));
    EXPECT_EQ(modificationTime(victim), 1600000000);
    EXPECT_EQ(readFile(victim), "data");
}

TEST(LoadErrorReport, FifoInTheStampsPlaceDoesNotBlock)
{
    LoaderFolders folders;
    // A plain open of a FIFO waits for the other end, and nobody opens it here, so a blocking open
    // would hang the test.
    ASSERT_EQ(::mkfifo(folders.stamp().c_str(), 0600), 0);
    EXPECT_TRUE(reportAt(folders.stamp(), 1700000000));
    // One second after a regular stamp this would be quiet; a FIFO does not serve as a stamp, so
    // the alert is shown again.
    EXPECT_TRUE(reportAt(folders.stamp(), 1700000001));
}

TEST(LoadErrorReport, NoStampPlaceStillShowsTheAlert)
{
    // Without a stamp nothing is remembered between failures, so reports one second apart are all
    // shown.
    EXPECT_TRUE(reportAt("", 1700000000));
    EXPECT_TRUE(reportAt("", 1700000001));
    EXPECT_TRUE(reportAt("/nonexistent-folder/wujshim.errorstamp", 1700000002));
}

TEST(LoadErrorReport, StampLivesInTheRuntimeFolder)
{
    corvid::test::ScopedEnvironment runtime("XDG_RUNTIME_DIR", "/scratch/run");
    EXPECT_EQ(errorStampPath(), "/scratch/run/wujshim.errorstamp");
}

TEST(LoaderNames, SuffixReplacesThePlaceholder)
{
    // Being constexpr, the names are put together at compile time. The four placeholder characters
    // give way to a four-character product id, whose letter case is kept.
    constexpr SuffixedName vst3("GetPluginFactory_xxxx", "VnDl");
    constexpr SuffixedName vst2("VSTPluginMain_xxxx", "wtgn");
    EXPECT_STREQ(vst3.c_str(), "GetPluginFactory_VnDl");
    EXPECT_STREQ(vst2.c_str(), "VSTPluginMain_wtgn");
}

TEST(LoaderNames, CallbackAnswersModificationTimeOrZero)
{
    LoaderFolders folders;
    const std::string file = folders.scratch / "file";
    writeFile(file, "x");
    setModificationTime(file, 1234567890);
    EXPECT_EQ(fileModificationTime(file), 1234567890);
    // Zero stands for a file that cannot be dated, so a caller cannot tell it from a file dated at
    // the epoch.
    EXPECT_EQ(fileModificationTime(folders.scratch / "missing"), 0);
    EXPECT_EQ(fileModificationTime(""), 0);
}

} // namespace
} // namespace corvid::shim
