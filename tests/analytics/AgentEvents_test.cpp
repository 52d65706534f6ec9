// What a listening agent receives from the records: one "info" per module path and
// process, one "lifetime" per record, each a whole record ended by a form feed.
#include "analytics/AnalyticsTestSupport.h"

#include "engine/analytics/EventBuilder.h"
#include "engine/analytics/Utility.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvid {
namespace {

using qavi::PluginInstance;
using test::memberOf;
using test::TestAgent;

// The initializer runs before main, so the environment is registered before the tests start.
// Googletest takes ownership of the object, which is why nothing here deletes it.
const auto* const runtime = ::testing::AddGlobalTestEnvironment(new test::ScratchRuntimeFolder);

// Released by the C library's exit handlers, after the engine's own statics would be.
std::unique_ptr<AnalyticsRecord> recordReleasedAtExit;

// Adds nothing to the shared fixture and only gives these tests a suite name of their own.
class AgentEvents : public test::AnalyticsTest
{
};

TEST_F(AgentEvents, OneInfoForTheFirstRecordOfAModuleAndALifetimeForEach)
{
    // The agent has to listen before the first record is made: an event is sent at once or lost,
    // never kept for an agent that comes later.
    TestAgent agent;
    const std::string path = uniquePath();
    {
        PluginInstance first(path);
        PluginInstance second(path);
        EXPECT_TRUE(first.isFirstInstance());
        EXPECT_FALSE(second.isFirstInstance());
    }
    agent.drain();

    const auto connections = agent.connectionsSoFar();
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0].pending, "");
    const auto& records = connections[0].records;
    // One info from the first constructor, none from the second, and one lifetime from each
    // destructor at the end of the inner scope.
    ASSERT_EQ(records.size(), 3u);
    const qavi::PluginModuleContext context(path);
    EXPECT_EQ(records[0], qavi::EventBuilder::MakeInfoEvent(context));
    // The uptime is 0 because both records live for less than one whole second.
    EXPECT_EQ(records[1], qavi::EventBuilder::MakeLifetimeEvent(context, 0));
    EXPECT_EQ(records[2], qavi::EventBuilder::MakeLifetimeEvent(context, 0));
    for (const std::string& record : records) {
        // Cutting 14 characters leaves the bare file name as long as uniquePath() starts with a
        // folder of that length, such as "/home/u/.vst3/". Another folder there needs another
        // number here.
        EXPECT_EQ(memberOf(record, "component"), uniquePath().substr(14));
        EXPECT_EQ(memberOf(record, "session"), qavi::Utility::getSessionId());
    }
    EXPECT_TRUE(log.get().empty());
}

TEST_F(AgentEvents, EachModulePathHasItsOwnInfo)
{
    TestAgent agent;
    {
        PluginInstance vst3(uniquePath());
        PluginInstance vst2("/home/u/.vst/" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())
                            + ".so");
    }
    agent.drain();
    const auto records = agent.records();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(memberOf(records[0], "category"), "info");
    // Both infos come before the lifetimes because both records are built before either is
    // destroyed.
    EXPECT_EQ(memberOf(records[1], "category"), "info");
    EXPECT_EQ(memberOf(records[0], "path"), uniquePath());
    EXPECT_NE(memberOf(records[1], "path"), memberOf(records[0], "path"));
    EXPECT_EQ(memberOf(records[2], "category"), "lifetime");
    EXPECT_EQ(memberOf(records[3], "category"), "lifetime");
}

TEST_F(AgentEvents, TheModuleOutlivesItsRecords)
{
    TestAgent agent;
    { PluginInstance first(uniquePath()); }
    {
        PluginInstance later(uniquePath());
        // The earlier record is already gone, yet its path is still known. What counts is whether
        // the process has seen the path, not whether a record of it is alive, so the two scopes
        // together give one info and two lifetimes.
        EXPECT_FALSE(later.isFirstInstance());
    }
    agent.drain();
    const auto records = agent.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(memberOf(records[0], "category"), "info");
    EXPECT_EQ(memberOf(records[1], "category"), "lifetime");
    EXPECT_EQ(memberOf(records[2], "category"), "lifetime");
}

// fakeNow takes no arguments, so a test sets the time it answers through this variable.
std::atomic<int64_t> fakeMicros{0};

std::chrono::steady_clock::time_point fakeNow()
{
    return std::chrono::steady_clock::time_point(std::chrono::microseconds(fakeMicros.load()));
}

TEST_F(AgentEvents, LifetimeIsWholeSecondsOfTheSteadyClock)
{
    qavi::detail::setClockForTesting(fakeNow);
    TestAgent agent;
    // Fractions are cut off, not rounded: 999999 microseconds give 0 and 61.9 seconds give 61. The
    // last case is the largest unsigned 32-bit number of seconds plus a fraction, which must
    // neither wrap nor round up.
    const struct
    {
        int64_t lived;
        const char* uptime;
    } cases[] = {{0, "0"}, {999999, "0"}, {61900000, "61"}, {4294967295LL * 1000000 + 999999, "4294967295"}};
    for (const auto& c : cases) {
        // Starting at 5 seconds instead of 0 shows that the uptime is a difference between two
        // clock readings and not the reading at the end.
        fakeMicros = 5000000;
        auto record = std::make_unique<PluginInstance>(uniquePath());
        fakeMicros = 5000000 + c.lived;
        record.reset();
        agent.drain();
        const auto records = agent.records();
        ASSERT_FALSE(records.empty());
        // The first round brings an info as well, later rounds with the same path do not. The last
        // record is the lifetime just sent in either case.
        EXPECT_EQ(memberOf(records.back(), "uptime"), c.uptime) << c.lived;
    }
}

TEST_F(AgentEvents, IdsCountUpAcrossProductsWhetherOrNotAnythingIsSent)
{
    // No agent at all: the ids count all the same.
    PluginInstance a(uniquePath("a"));
    PluginInstance b(uniquePath("b"));
    PluginInstance a2(uniquePath("a"));
    // Other tests in the process may have taken ids before, so only the distance from the first id
    // is compared. In unsigned arithmetic the additions are also defined at the wrap-around.
    const auto first = static_cast<unsigned int>(a.getId());
    EXPECT_EQ(static_cast<unsigned int>(b.getId()), first + 1);
    EXPECT_EQ(static_cast<unsigned int>(a2.getId()), first + 2);
}

TEST_F(AgentEvents, CustomEventsCarryTheirCategoryAndValue)
{
    TestAgent agent;
    PluginInstance record(uniquePath());
    json::JSON value;
    value["knob"] = 3;
    record.sendCustomEvent("parameter", std::move(value));
    agent.drain();
    const auto records = agent.records();
    // The record is still alive here, so there is an info and the custom event but no lifetime
    // yet.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(memberOf(records[1], "category"), "parameter");
    // The spaces and line breaks are part of the comparison, so a change to the JSON layout breaks
    // this test even when the data stays the same.
    EXPECT_NE(records[1].find("    \"value\" : {\n      \"knob\" : 3\n    }\n"), std::string::npos) << records[1];
}

TEST_F(AgentEvents, TheEnginesOwnRecordNamesTheProgramThatHoldsIt)
{
    TestAgent agent;
    {
        PluginInstance record;
    }
    agent.drain();
    const auto records = agent.records();
    // The program is the test executable.
    const std::string thisProgram = boost::filesystem::read_symlink("/proc/self/exe").stem().string();
    // The info for the program's own path is sent once per process. Whether it shows up here
    // depends on which tests ran earlier, so both outcomes are accepted.
    if (!records.empty() && memberOf(records[0], "category") == "info") {
        EXPECT_EQ(memberOf(records[0], "path"), qavi::Utility::getModulePath());
        EXPECT_EQ(memberOf(records[0], "component"), thisProgram);
    } else {
        // Another test of this process made the first record of the program.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(memberOf(records[0], "component"), thisProgram);
    }
}

TEST_F(AgentEvents, ControllerHookMakesRecordsFromUtf8ModuleTextsWhileConnected)
{
    TestAgent agent;
    qavi::connectAnalytics();
    std::unique_ptr<AnalyticsRecord> record = createAnalyticsRecord(L"/home/J\u00FCrgen/.vst3/Hook.vst3");
    qavi::disconnectAnalytics();
    ASSERT_NE(record, nullptr);
    // After disconnecting, the hook makes no new records, but the one made before stays usable and
    // still sends its lifetime when it is reset below.
    EXPECT_EQ(createAnalyticsRecord(L"/home/u/.vst3/Other.vst3"), nullptr);
    record.reset();

    agent.drain();
    const auto records = agent.records();
    ASSERT_EQ(records.size(), 2u);
    // The wide character U+00FC has to arrive as the two UTF-8 bytes C3 BC.
    EXPECT_EQ(memberOf(records[0], "path"), "/home/J\xC3\xBCrgen/.vst3/Hook.vst3");
    EXPECT_EQ(memberOf(records[0], "component"), "Hook.vst3");
    EXPECT_EQ(memberOf(records[1], "category"), "lifetime");
}

size_t threadsOfThisProcess()
{
    size_t n = 0;
    // Linux lists one entry per thread of the process in this folder.
    for (const auto& entry : boost::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++n;
    }
    return n;
}

TEST_F(AgentEvents, EventsGoOutOnTheCallersThreadWithNoThreadOfTheirOwn)
{
    TestAgent agent;
    // Counted once the agent exists, so a thread belonging to the agent is part of the starting
    // number and only threads added by the records would change it.
    const size_t before = threadsOfThisProcess();
    {
        PluginInstance record(uniquePath());
        // Already there when the constructor returns: nothing is queued for later.
        agent.drain();
        EXPECT_EQ(agent.records().size(), 1u);
    }
    agent.drain();
    EXPECT_EQ(agent.records().size(), 2u);
    EXPECT_EQ(threadsOfThisProcess(), before);
}

TEST_F(AgentEvents, ARecordReleasedAfterTheEnginesStaticsStillReportsAndExitsCleanly)
{
    TestAgent agent;
    const std::string path = uniquePath();
    // The block runs in a child process, whose events still reach the agent in this one. Exit code
    // 0 shows that the record's destructor, run during exit, did not crash, and the lifetime below
    // shows that it still sent its event.
    EXPECT_EXIT(
        {
            recordReleasedAtExit = std::make_unique<PluginInstance>(path);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    agent.drain();
    const auto records = agent.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(memberOf(records[0], "category"), "info");
    EXPECT_EQ(memberOf(records[1], "category"), "lifetime");
}

} // namespace
} // namespace corvid
