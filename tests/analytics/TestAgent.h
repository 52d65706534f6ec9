#pragma once

// A stand-in for the local analytics agent: a Unix stream socket listening where the
// engine looks for it, in a runtime folder of the test's own, that splits what it
// reads into records at each form feed.

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvid::test {

// Points XDG_RUNTIME_DIR at a fresh private folder before anything reads it (the engine
// reads it once per process), so parallel test processes never share an agent.
class ScratchRuntimeFolder : public ::testing::Environment
{
public:
    void SetUp() override
    {
        std::string pattern = (boost::filesystem::temp_directory_path() / "corvid-agent-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a scratch folder");
        root = pattern;
        ::setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
        ::setenv("CORVID_SUPPORT_DIR", (root + "/support").c_str(), 1);
        ::mkdir((root + "/runtime").c_str(), 0700);
    }
    void TearDown() override
    {
        boost::system::error_code ignored;
        boost::filesystem::remove_all(root, ignored);
    }

    static std::string agentFolder() { return root + "/runtime/org.example.corvid.analytics"; }
    static std::string agentSocket() { return agentFolder() + "/data-socket"; }

    static inline std::string root;
};

// What one connection delivered: whole records, and the bytes after the last form feed
// when it ended (a fragment).
struct AgentConnection
{
    std::vector<std::string> records;
    std::string pending;
    bool ended = false;
};

// A call that would block the host must fail the test instead of hanging it.
class HangGuard
{
public:
    explicit HangGuard(unsigned seconds = 60) { ::alarm(seconds); }
    ~HangGuard() { ::alarm(0); }
};

class TestAgent
{
public:
    enum class Mode { read, acceptOnly, neverAccept };

    // Listens at `socketPath` (by default where the engine looks). The backlog is the
    // listen() argument: 0 lets exactly one connection wait.
    explicit TestAgent(Mode mode = Mode::read, int backlog = 16, std::string socketPath = {})
        : mode(mode), path(socketPath.empty() ? ScratchRuntimeFolder::agentSocket() : std::move(socketPath))
    {
        const std::string folder = path.substr(0, path.rfind('/'));
        boost::filesystem::create_directories(folder);
        ::chmod(folder.c_str(), 0700);
        ::unlink(path.c_str());
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (listener < 0)
            throw std::runtime_error("socket");
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("bind: " + std::string(std::strerror(errno)));
        ::chmod(path.c_str(), 0700);
        if (backlog >= 0)
            listen(backlog);
    }
    ~TestAgent() { stop(); }
    TestAgent(const TestAgent&) = delete;
    TestAgent& operator=(const TestAgent&) = delete;

    void listen(int backlog)
    {
        if (::listen(listener, backlog) != 0)
            throw std::runtime_error("listen");
    }

    // Takes in every waiting connection and, in read mode, everything sent so far.
    // Unix sockets hand data over during the sender's call, so after a send returns
    // this sees it without waiting.
    void drain()
    {
        std::lock_guard<std::mutex> lock(mutex);
        drainLocked();
    }

    // From now on (a stuck agent recovering) reads what it accepts.
    void startReadingNow()
    {
        std::lock_guard<std::mutex> lock(mutex);
        mode = Mode::read;
        drainLocked();
    }

    // Reads on a thread of its own until stopped (for senders that outrun a drain).
    void startReading()
    {
        reading = true;
        reader = std::thread([this] {
            while (reading) {
                pollfd fds{listener, POLLIN, 0};
                ::poll(&fds, 1, 5);
                drain();
            }
        });
    }

    // The agent exits: every connection and the listener close, the file goes.
    void stop()
    {
        if (reader.joinable()) {
            reading = false;
            reader.join();
        }
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& [fd, connection] : open)
            ::close(fd);
        open.clear();
        if (listener >= 0) {
            ::close(listener);
            ::unlink(path.c_str());
        }
        listener = -1;
    }

    // Every record of every connection, in arrival order of the connections.
    std::vector<std::string> records()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> all;
        for (const AgentConnection& c : connections)
            all.insert(all.end(), c.records.begin(), c.records.end());
        return all;
    }

    std::vector<AgentConnection> connectionsSoFar()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return connections;
    }

    const std::string& socketPath() const { return path; }

private:
    void drainLocked()
    {
        if (listener < 0 || mode == Mode::neverAccept)
            return;
        for (;;) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                break;
            open[fd] = connections.size();
            connections.emplace_back();
        }
        if (mode != Mode::read)
            return;
        for (auto it = open.begin(); it != open.end();) {
            AgentConnection& c = connections[it->second];
            char buffer[65536];
            ssize_t n;
            while ((n = ::read(it->first, buffer, sizeof buffer)) > 0) {
                for (ssize_t i = 0; i < n; ++i) {
                    if (buffer[i] == '\x0C') {
                        c.records.push_back(std::move(c.pending));
                        c.pending.clear();
                    } else {
                        c.pending.push_back(buffer[i]);
                    }
                }
            }
            if (n == 0) {
                c.ended = true;
                ::close(it->first);
                it = open.erase(it);
            } else {
                ++it;
            }
        }
    }

    Mode mode;
    std::string path;
    int listener = -1;
    std::mutex mutex;
    std::map<int, size_t> open; // descriptor -> index in connections
    std::vector<AgentConnection> connections;
    std::atomic<bool> reading{false};
    std::thread reader;
};

// Everything the process writes to its standard output and error while it lives.
class CapturedOutput
{
public:
    CapturedOutput()
    {
        std::fflush(nullptr);
        file = std::tmpfile();
        savedOut = ::dup(1);
        savedErr = ::dup(2);
        ::dup2(::fileno(file), 1);
        ::dup2(::fileno(file), 2);
    }
    ~CapturedOutput()
    {
        restore();
        std::fclose(file);
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    // Stops capturing and returns what was written.
    std::string text()
    {
        restore();
        std::string all;
        std::rewind(file);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            all.append(buffer, n);
        return all;
    }

private:
    void restore()
    {
        if (savedOut < 0)
            return;
        std::fflush(nullptr);
        ::dup2(savedOut, 1);
        ::dup2(savedErr, 2);
        ::close(savedOut);
        ::close(savedErr);
        savedOut = savedErr = -1;
    }

    std::FILE* file = nullptr;
    int savedOut = -1;
    int savedErr = -1;
};

// The value of a top-level string member "key" of one record, or "" when absent.
inline std::string memberOf(const std::string& record, const std::string& key)
{
    const std::string marker = "\"" + key + "\" : ";
    const auto at = record.find(marker);
    if (at == std::string::npos)
        return {};
    const auto start = at + marker.size();
    if (record[start] == '"') {
        const auto end = record.find('"', start + 1);
        return record.substr(start + 1, end - start - 1);
    }
    const auto end = record.find_first_of(",\n", start);
    return record.substr(start, end - start);
}

} // namespace corvid::test
