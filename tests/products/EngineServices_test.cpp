// The engine's start-up plugs the modules above the core into the controller; the
// last release takes them out again.
#include "engine/control/AnalyticsHooks.h"
#include "engine/core/Library.h"
#include "engine/platform/MainLoop.h"

#include <gtest/gtest.h>

#include <memory>

namespace corvid {
namespace {

TEST(EngineServices, AnalyticsRecordsExistWhileTheLibraryIsInUse)
{
    const auto loop = std::make_shared<PollMainLoop>();
    MainLoop::setCurrent(loop);
    EXPECT_EQ(createAnalyticsRecord(L"/home/u/.vst3/Before.vst3"), nullptr);

    acquireGlobals();
    std::unique_ptr<AnalyticsRecord> record = createAnalyticsRecord(L"/home/u/.vst3/During.vst3");
    EXPECT_NE(record, nullptr);
    releaseGlobals();

    EXPECT_EQ(createAnalyticsRecord(L"/home/u/.vst3/After.vst3"), nullptr);
    // A record may outlive the hook that made it.
    record.reset();
    MainLoop::setCurrent(nullptr);
}

} // namespace
} // namespace corvid
