#pragma once

#include <string>
#include <string_view>

namespace corvid::qavi {

// A connection to the local analytics agent (a Unix stream socket in the per-user runtime
// folder). Nothing here ever blocks, raises a signal or reports to the caller: an agent
// that is absent, stuck, gone or not this user's own costs the event and one log line per
// kind of failure per process. Not thread-safe: the records serialise their calls.
class Socket
{
public:
    // Connects on the first write, so each event costs at most one connection attempt
    // (and one more after a broken pipe).
    Socket() = default;
    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // One non-blocking send of the whole buffer, connecting first when closed. A broken
    // connection is reopened and the buffer sent once more; a full buffer drops it; a
    // partial send closes the connection, so the agent sees the fragment end at EOF.
    void write(const char* data, unsigned long length);

    bool isOpen() const { return fd >= 0; }
    void close();

private:
    void open();

    int fd = -1;
};

// Writes each event as its text followed by the delimiter, in a single send.
class PublisherSocket
{
public:
    // A constant, so events written by exit-time destructors never meet a destroyed string.
    static constexpr std::string_view sDelimiter{"\x0C", 1};

    void send(const std::string& text);
    Socket& getSocket() { return socket; }

private:
    Socket socket;
};

namespace detail {
// Lets every kind of failure be logged again. Tests only.
void forgetReportedFailuresForTesting();
} // namespace detail

} // namespace corvid::qavi
