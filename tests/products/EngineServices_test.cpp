// The engine's start-up plugs the modules above the core into the controller; the
// last release takes them out again.
#include "engine/control/AnalyticsHooks.h"
#include "engine/core/Library.h"
#include "engine/platform/MainLoop.h"
#include "engine/platform/Paths.h"
#include "engine/ui/modules/TipletSettingsPanel.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/Styles.h"

#include "platform/ScratchFolder.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <memory>

namespace corvid {
namespace {

// GoogleTest takes ownership of a registered environment and deletes it, so this bare new needs no
// matching delete. Registration happens during static initialisation, so the environment is set up
// before the first test body runs.
const auto* const scratchSupport = ::testing::AddGlobalTestEnvironment(new test::ScratchSupportFolder);

TEST(EngineServices, AnalyticsRecordsExistWhileTheLibraryIsInUse)
{
    const auto loop = std::make_shared<PollMainLoop>();
    MainLoop::setCurrent(loop);
    // Nothing has acquired the library yet in this test, so the factory has no hook to call and
    // must answer with null.
    EXPECT_EQ(createAnalyticsRecord(L"/home/u/.vst3/Before.vst3"), nullptr);

    acquireGlobals();
    std::unique_ptr<AnalyticsRecord> record = createAnalyticsRecord(L"/home/u/.vst3/During.vst3");
    EXPECT_NE(record, nullptr);
    // The record is deliberately still alive here: the release must not depend on records having
    // been destroyed first.
    releaseGlobals();

    EXPECT_EQ(createAnalyticsRecord(L"/home/u/.vst3/After.vst3"), nullptr);
    // A record may outlive the hook that made it.
    record.reset();
    MainLoop::setCurrent(nullptr);
}

TEST(EngineServices, TheStartUpReadsTheUsersColourThemeBeforeAnyEditor)
{
    const auto loop = std::make_shared<PollMainLoop>();
    MainLoop::setCurrent(loop);
    // The folder has to exist before the theme file can be written into it.
    boost::filesystem::create_directories(getPaths().supportFolder);
    test::writeFile(getPaths().supportFolder + "/colors.conf", R"({"active": "E0A030"})");

    // The file must be in place before this call, because the theme is read during the acquire and
    // not on first use.
    acquireGlobals();
    // The six digits carry no alpha, so E0A030 is read as the opaque colour 0xFFE0A030.
    EXPECT_EQ(themePalette().active, 0xFFE0A030u);
    // This is an assertion rather than an expectation because the next line dereferences the
    // result.
    ASSERT_NE(defaultStyleSheet().find<styles::ActiveColor>(), nullptr);
    EXPECT_EQ(defaultStyleSheet().find<styles::ActiveColor>()->value(), 0xFFE0A030u);
    // This release balances the only acquire, so the acquire further down is a full start-up again
    // and not just a second reference.
    releaseGlobals();

    // The next start-up reads the file again.
    test::writeFile(getPaths().supportFolder + "/colors.conf", R"({"active": "102030"})");
    acquireGlobals();
    EXPECT_EQ(themePalette().active, 0xFF102030u);
    releaseGlobals();
    // The file would otherwise colour any later start-up that uses the same support folder.
    boost::filesystem::remove(getPaths().supportFolder + "/colors.conf");
    MainLoop::setCurrent(nullptr);
}

TEST(EngineServices, SettingsPanelsGetTheirPresetBrowserWhileTheLibraryIsInUse)
{
    const auto loop = std::make_shared<PollMainLoop>();
    MainLoop::setCurrent(loop);
    // The factory is tested as a bool: it is empty until the acquire fills it, and the release has
    // to empty it again.
    EXPECT_FALSE(tipletPresetViews().makeBrowser);
    acquireGlobals();
    EXPECT_TRUE(tipletPresetViews().makeBrowser);
    releaseGlobals();
    EXPECT_FALSE(tipletPresetViews().makeBrowser);
    MainLoop::setCurrent(nullptr);
}

} // namespace
} // namespace corvid
