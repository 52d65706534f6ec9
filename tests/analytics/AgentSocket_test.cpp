// Agents that are absent, stuck, gone or not this user's own: the host notices nothing.
// A call that blocked would hang the test (the hang guard then fails it); a SIGPIPE
// would kill it.
#include "analytics/AnalyticsTestSupport.h"

#include "engine/analytics/EventBuilder.h"
#include "platform/ScratchFolder.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace corvid::agentsocket {
namespace {

using qavi::PluginInstance;
using test::HangGuard;
using test::memberOf;
using test::ScratchRuntimeFolder;
using test::TestAgent;

const auto* const runtime = ::testing::AddGlobalTestEnvironment(new ScratchRuntimeFolder);

// The tests only need a user other than the one running them; handing files to that user, or
// acting as it, takes root.
constexpr uid_t nobody = 65534;

class AgentSocket : public test::AnalyticsTest
{
protected:
    AgentSocket()
    {
        // The default disposition: a broken pipe would end the test process.
        std::signal(SIGPIPE, SIG_DFL);
    }
    ~AgentSocket() override
    {
        // Removes spoiled permissions and links so that the next test starts without an agent
        // folder. When the folder's name is a link, only the link goes, not its target. The error
        // code keeps a failure from throwing out of the destructor.
        boost::system::error_code ignored;
        boost::filesystem::remove_all(ScratchRuntimeFolder::agentFolder(), ignored);
    }

    size_t linesContaining(const std::wstring& text)
    {
        size_t n = 0;
        // The comparison adds 1 for a line that holds the text, so a line counts once however
        // often the text occurs in it.
        for (const std::wstring& line : log.get())
            n += line.find(text) != std::wstring::npos;
        return n;
    }
};

TEST_F(AgentSocket, WithoutAnAgentNothingIsPrintedAndOneLineIsLogged)
{
    test::CapturedOutput output;
    // The names rotate through "0", "1" and "2", so 100 records stand for 3 infos and 100
    // lifetimes. All those failures together may log only one line.
    for (int i = 0; i < 100; ++i)
        PluginInstance record(uniquePath(std::to_string(i % 3)));
    EXPECT_EQ(output.text(), "");
    const auto lines = log.get();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], L"QAVI: Fail to connect socket: 2 No such file or directory");
}

// Whole records, and a fragment only where its connection ended.
void expectOnlyWholeRecords(const std::vector<test::AgentConnection>& connections)
{
    for (const test::AgentConnection& c : connections) {
        for (const std::string& record : c.records) {
            // Searching backwards from position 0 can only match at the start, so this is a
            // "starts with" test.
            EXPECT_EQ(record.rfind("{\n  \"data\" : {\n", 0), 0u) << record;
            EXPECT_TRUE(record.ends_with("\n  \"type\" : \"event\"\n}")) << record;
        }
        // Pending text is what came after the last form feed. It is acceptable only if the
        // connection has ended, since later data would otherwise be glued to the fragment.
        if (!c.pending.empty()) {
            EXPECT_TRUE(c.ended) << "a fragment followed by more data";
        }
    }
}

TEST_F(AgentSocket, StuckAgentsCostEventsNotTime)
{
    for (const auto mode : {TestAgent::Mode::neverAccept, TestAgent::Mode::acceptOnly}) {
        SCOPED_TRACE(mode == TestAgent::Mode::neverAccept ? "never accepts" : "accepts, never reads");
        // Each mode starts from a reset connection and a log of its own, so the single line
        // counted below belongs to this round alone.
        qavi::detail::resetConnectionForTesting();
        test::AnalyticsLog caseLog;
        HangGuard guard;
        TestAgent agent(mode);
        // Far more than a socket buffer holds: a blocking send would wait here for ever.
        constexpr int records = 3000;
        for (int i = 0; i < records; ++i) {
            PluginInstance record(uniquePath());
            if (i == 0)
                agent.drain(); // taken in (when it accepts at all), never read
        }
        const auto lines = caseLog.get();
        ASSERT_EQ(lines.size(), 1u);
        // Error 11 is EAGAIN on Linux: the socket buffer was full and the send came back instead
        // of waiting. Thousands of dropped events still log one line.
        EXPECT_EQ(lines[0].rfind(L"QAVI: Failed to write: 11 ", 0), 0u) << lines[0];

        // Recovered, the agent finds whole records only; the dropped ones are simply absent.
        agent.startReadingNow();
        const auto connections = agent.connectionsSoFar();
        expectOnlyWholeRecords(connections);
        ASSERT_EQ(connections.size(), 1u);
        // The 3000 records make 3001 events, one info and 3000 lifetimes. How many fit depends on
        // the buffer size, so the test asks only for enough to show that sending worked before the
        // buffer filled.
        EXPECT_GT(connections[0].records.size(), 10u);
        EXPECT_EQ(connections[0].pending, "");
    }
}

TEST_F(AgentSocket, AFragmentIsOnlyEverFollowedByTheEndOfItsConnection)
{
    HangGuard guard;
    TestAgent agent(TestAgent::Mode::acceptOnly);
    // An event larger than the socket buffer can only be sent partly.
    const std::string hugePath = "/home/u/" + std::string(1 << 20, 'x') + "/Huge.so";
    {
        // The order matters: the info of huge is cut off on the first connection, then the info of
        // small has to open the second.
        PluginInstance huge(hugePath);
        PluginInstance small(uniquePath());
    }
    agent.startReadingNow();
    const auto connections = agent.connectionsSoFar();
    expectOnlyWholeRecords(connections);
    ASSERT_EQ(connections.size(), 2u);

    // The cut-off event ended its connection...
    EXPECT_TRUE(connections[0].records.empty());
    EXPECT_TRUE(connections[0].ended);
    ASSERT_FALSE(connections[0].pending.empty());
    const std::string whole = qavi::EventBuilder::MakeInfoEvent(qavi::PluginModuleContext(hugePath));
    EXPECT_LT(connections[0].pending.size(), whole.size());
    // What arrived must be a true beginning of the event, shorter than the whole and with nothing
    // changed or skipped.
    EXPECT_EQ(whole.rfind(connections[0].pending, 0), 0u);

    // ...and the next events came whole on a new one.
    ASSERT_EQ(connections[1].records.size(), 3u);
    // Locals are destroyed in reverse order, so the second connection carries the info of small,
    // the lifetime of small and then the lifetime of huge. The info of huge is not sent again.
    EXPECT_EQ(memberOf(connections[1].records[0], "category"), "info");
    EXPECT_EQ(memberOf(connections[1].records[1], "category"), "lifetime");
    EXPECT_EQ(memberOf(connections[1].records[2], "category"), "lifetime");
    EXPECT_EQ(memberOf(connections[1].records[2], "component"), "Huge.so");
}

TEST_F(AgentSocket, AFullBacklogFailsTheConnectionAtOnce)
{
    HangGuard guard;
    // With a backlog of 0 Linux still lets one connection wait, so a single filler is enough to
    // make the queue full for the records.
    TestAgent agent(TestAgent::Mode::neverAccept, 0);
    // The one connection a backlog of 0 lets wait.
    const int filler = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", agent.socketPath().c_str());
    ASSERT_EQ(::connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    for (int i = 0; i < 10; ++i)
        PluginInstance record(uniquePath());
    ::close(filler);
    const auto lines = log.get();
    ASSERT_EQ(lines.size(), 1u);
    // Error 11 is EAGAIN, here from connect: a non-blocking Unix socket gets it when the
    // listener's queue is full, where a blocking one would wait.
    EXPECT_EQ(lines[0].rfind(L"QAVI: Fail to connect socket: 11 ", 0), 0u) << lines[0];
}

TEST_F(AgentSocket, AnAgentThatRestartsGetsTheNextEventWhole)
{
    HangGuard guard;
    auto agent = std::make_unique<TestAgent>();
    auto record = std::make_unique<PluginInstance>(uniquePath());
    agent->drain();
    // Receiving the info proves that the client is connected before the agent goes away, which the
    // broken pipe below depends on.
    ASSERT_EQ(agent->records().size(), 1u);

    agent.reset(); // the agent exits; the client still holds its connection
    TestAgent restarted;
    record.reset(); // broken pipe, then one more try on a new connection

    restarted.drain();
    const auto connections = restarted.connectionsSoFar();
    ASSERT_EQ(connections.size(), 1u);
    // Only the lifetime reaches the new agent. The info went to the old one and is not repeated
    // after a reconnect.
    ASSERT_EQ(connections[0].records.size(), 1u);
    EXPECT_EQ(memberOf(connections[0].records[0], "category"), "lifetime");
    EXPECT_EQ(connections[0].pending, "");
    // Error 32 is EPIPE. The fixture leaves SIGPIPE at its default, so getting as far as this line
    // also shows that the write raised no signal.
    EXPECT_EQ(linesContaining(L"QAVI: Failed to write: 32 "), 1u);
}

TEST_F(AgentSocket, RefusesSocketsOthersCouldReplace)
{
    const std::string folder = ScratchRuntimeFolder::agentFolder();
    const std::string socketPath = ScratchRuntimeFolder::agentSocket();
    const struct
    {
        const char* name;
        // An ASSERT that fails inside one of these functions leaves only that function; the loop
        // below carries on with the case.
        void (*spoil)(const std::string& folder, const std::string& socketPath);
        bool needsRoot;
    } cases[] = {
        {"world-writable folder", [](const std::string& f, const std::string&) { ::chmod(f.c_str(), 0777); }, false},
        {"group-writable folder", [](const std::string& f, const std::string&) { ::chmod(f.c_str(), 0770); }, false},
        {"group-writable socket", [](const std::string&, const std::string& s) { ::chmod(s.c_str(), 0770); }, false},
        {"folder of another user",
         [](const std::string& f, const std::string&) { ASSERT_EQ(::chown(f.c_str(), nobody, nobody), 0); }, true},
        {"socket of another user",
         [](const std::string&, const std::string& s) { ASSERT_EQ(::lchown(s.c_str(), nobody, nobody), 0); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only root may give a file to another user, so those two cases are passed over for
        // everyone else.
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        qavi::detail::resetConnectionForTesting();
        test::AnalyticsLog caseLog;
        {
            TestAgent agent;
            // The agent has to be listening first, because its folder and socket must exist before
            // their mode or owner can be changed.
            c.spoil(folder, socketPath);
            for (int i = 0; i < 3; ++i)
                PluginInstance record(uniquePath());
            agent.drain();
            // No connection at all, not even an empty one: the files are examined before the
            // client connects.
            EXPECT_TRUE(agent.connectionsSoFar().empty());
        }
        const auto lines = caseLog.get();
        // Three records of one path make four events, all refused for the same reason and logged
        // once.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind(L"QAVI: Refused the agent's socket: ", 0), 0u) << lines[0];
        boost::system::error_code ignored;
        // The next case needs a folder with its original mode and owner, so the spoiled one is
        // removed after its agent is gone.
        boost::filesystem::remove_all(folder, ignored);
    }
}

TEST_F(AgentSocket, RefusesALinkToASocketElsewhere)
{
    test::ScratchFolder elsewhere;
    TestAgent agent(TestAgent::Mode::read, 16, elsewhere / "real-socket");
    // The folder is real and private, which leaves the link in the socket's place as the only
    // reason to refuse.
    boost::filesystem::create_directories(ScratchRuntimeFolder::agentFolder());
    ::chmod(ScratchRuntimeFolder::agentFolder().c_str(), 0700);
    ASSERT_EQ(::symlink(agent.socketPath().c_str(), ScratchRuntimeFolder::agentSocket().c_str()), 0);

    { PluginInstance record(uniquePath()); }
    agent.drain();
    EXPECT_TRUE(agent.connectionsSoFar().empty());
    EXPECT_EQ(linesContaining(L"QAVI: Refused the agent's socket: it is not a private socket of this user"), 1u);
}

TEST_F(AgentSocket, RefusesALinkInPlaceOfTheFolder)
{
    test::ScratchFolder elsewhere;
    const std::string realFolder = elsewhere / "agent";
    TestAgent agent(TestAgent::Mode::read, 16, realFolder + "/data-socket");
    // symlink fails when the name is already taken, so this relies on earlier tests having removed
    // the agent folder.
    ASSERT_EQ(::symlink(realFolder.c_str(), ScratchRuntimeFolder::agentFolder().c_str()), 0);

    { PluginInstance record(uniquePath()); }
    agent.drain();
    EXPECT_TRUE(agent.connectionsSoFar().empty());
    // The message names the folder, not the socket: a link is refused here even though it leads to
    // the agent's real folder.
    EXPECT_EQ(linesContaining(L"QAVI: Refused the agent's socket: its folder is not a private folder of this user"),
              1u);
}

TEST_F(AgentSocket, RefusesAListenerRunningAsAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to listen as another user";
    // The files are ours; only the listener's credentials differ. They are taken when it
    // starts listening, so this thread drops to nobody just for that call.
    TestAgent agent(TestAgent::Mode::read, -1);
    // The raw system call changes this thread only, while the C library's setresuid would change
    // all threads of the process. The -1 arguments leave the real and saved ids alone, and the
    // saved id is what permits the return to root below.
    ASSERT_EQ(::syscall(SYS_setresuid, -1, nobody, -1), 0);
    agent.listen(16);
    ASSERT_EQ(::syscall(SYS_setresuid, -1, 0, -1), 0);

    { PluginInstance record(uniquePath()); }
    agent.drain();
    // Each event connected, checked the listener and closed again without a byte.
    const auto connections = agent.connectionsSoFar();
    // The info and the lifetime each made a connection of their own, because a refused connection
    // is closed and not reused. The listener's user can only be learned after connecting, so
    // unlike the refusals above this one does leave empty connections.
    ASSERT_EQ(connections.size(), 2u);
    for (const auto& c : connections) {
        EXPECT_TRUE(c.records.empty());
        EXPECT_EQ(c.pending, "");
        EXPECT_TRUE(c.ended);
    }
    EXPECT_EQ(linesContaining(L"QAVI: Refused the agent's socket: the agent runs as another user"), 1u);
}

} // namespace
} // namespace corvid::agentsocket
