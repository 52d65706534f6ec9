// Hosts create and destroy instances on several threads at once.
#include "analytics/AnalyticsTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace corvid::agentthreads {
namespace {

using qavi::PluginInstance;
using test::memberOf;
using test::TestAgent;

// Registered during static initialisation, so googletest runs its SetUp before the first test and
// XDG_RUNTIME_DIR is in place before a test creates a record. googletest owns the object and
// deletes it.
const auto* const runtime = ::testing::AddGlobalTestEnvironment(new test::ScratchRuntimeFolder);

class AgentThreads : public test::AnalyticsTest
{
};

TEST_F(AgentThreads, RecordsFromManyThreadsGetUniqueIdsOneInfoPerPathAndIntactEvents)
{
    constexpr int threads = 8;
    constexpr int recordsPerThread = 1000;
    constexpr int paths = 500;
    TestAgent agent;
    agent.startReading();

    struct Seen
    {
        std::vector<unsigned int> ids;
        std::vector<std::string> firsts;
    };
    std::vector<Seen> seen(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop changes it while workers run. Each worker writes
        // only to its own element of seen, which is sized beforehand, so no lock is needed here.
        workers.emplace_back([&, t] {
            for (int i = 0; i < recordsPerThread; ++i) {
                // Each thread walks through all 500 paths twice, starting one path after the
                // thread before it: t = 3, i = 499 gives 502 % 500 = 2. Neighbouring threads thus
                // compete for the same paths.
                const std::string path = uniquePath(std::to_string((t + i) % paths));
                auto record = std::make_unique<PluginInstance>(path);
                seen[t].ids.push_back(static_cast<unsigned int>(record->getId()));
                if (record->isFirstInstance())
                    seen[t].firsts.push_back(path);
            }
        });
    }
    for (std::thread& w : workers)
        w.join();
    agent.stop();

    std::set<unsigned int> ids;
    std::multiset<std::string> firsts;
    for (const Seen& s : seen) {
        ids.insert(s.ids.begin(), s.ids.end());
        firsts.insert(s.firsts.begin(), s.firsts.end());
    }
    EXPECT_EQ(ids.size(), size_t(threads * recordsPerThread));
    // Uniqueness alone would let gaps through. 8000 distinct ids that span exactly 8000 values
    // must be consecutive, wherever the numbering began.
    EXPECT_EQ(*ids.rbegin() - *ids.begin() + 1, unsigned(threads * recordsPerThread));
    EXPECT_EQ(firsts.size(), size_t(paths));
    // The multiset keeps duplicates, so 500 entries of which 500 are distinct mean exactly one
    // first instance per path.
    EXPECT_EQ(std::set<std::string>(firsts.begin(), firsts.end()).size(), size_t(paths));

    // The agent may have fallen behind and lost some events, but every one it got is
    // whole, and no path was announced twice.
    const auto connections = agent.connectionsSoFar();
    std::map<std::string, int> infos;
    size_t lifetimes = 0;
    for (const auto& c : connections) {
        EXPECT_TRUE(c.pending.empty() || c.ended);
        for (const std::string& record : c.records) {
            ASSERT_EQ(record.rfind("{\n  \"data\" : {\n", 0), 0u) << record;
            ASSERT_TRUE(record.ends_with("\n  \"type\" : \"event\"\n}")) << record;
            const std::string category = memberOf(record, "category");
            if (category == "info")
                ++infos[memberOf(record, "path")];
            else if (category == "lifetime")
                ++lifetimes;
            else
                ADD_FAILURE() << record;
        }
    }
    for (const auto& [path, count] : infos)
        EXPECT_EQ(count, 1) << path;
    EXPECT_LE(infos.size(), size_t(paths));
    EXPECT_LE(lifetimes, size_t(threads * recordsPerThread));
    // Without this, the checks above would also pass if no event had arrived at all.
    EXPECT_GT(lifetimes, 0u);
}

} // namespace
} // namespace corvid::agentthreads
