#include "engine/analytics/PublisherSocket.h"

#include "engine/platform/Logger.h"
#include "engine/platform/Paths.h"
#include "engine/platform/TextConversions.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvid::qavi {

namespace {

enum Failure { createFailure, connectFailure, writeFailure, refusedAgent, failureKinds };

// Trivially destructible, so still usable while the process exits.
constinit std::atomic<bool> reported[failureKinds] = {};

// The first failure of each kind goes to the engine log; hosts run without an agent
// all the time, so the rest are silent.
void reportOnce(Failure kind, const std::string& text)
{
    if (reported[kind].exchange(true))
        return;
    logInfo(fromUtf8(text));
}

void reportErrorOnce(Failure kind, const char* step, int error)
{
    if (reported[kind].load())
        return;
    reportOnce(kind, std::string("QAVI: ") + step + std::to_string(error) + " " + std::strerror(error));
}

// Computed once per process; never freed, for exit-time records.
const std::string& agentPath()
{
    static const std::string& path = *new std::string(getAnalyticsSocketPath());
    return path;
}

enum class Check { ok, missing, refused };

// Only a private folder and socket of this user: anyone who could replace either could
// read the events (home paths) or stall the host. lstat, so a link never passes.
Check checkPrivate(const std::string& path, mode_t kind, const char* refusal, int& error)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        error = errno;
        return Check::missing;
    }
    if ((st.st_mode & S_IFMT) != kind || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        reportOnce(refusedAgent, refusal);
        return Check::refused;
    }
    return Check::ok;
}

Check checkAgentFiles(const std::string& path, int& error)
{
    const Check folder = checkPrivate(path.substr(0, path.rfind('/')), S_IFDIR,
                                      "QAVI: Refused the agent's socket: its folder is not a private folder of this user",
                                      error);
    if (folder != Check::ok)
        return folder;
    return checkPrivate(path, S_IFSOCK, "QAVI: Refused the agent's socket: it is not a private socket of this user",
                        error);
}

} // namespace

namespace detail {

void forgetReportedFailuresForTesting()
{
    for (auto& flag : reported)
        flag.store(false);
}

} // namespace detail

Socket::~Socket()
{
    close();
}

void Socket::close()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

void Socket::open()
{
    close();
    const std::string& path = agentPath();
    if (path.empty()) {
        reportOnce(refusedAgent, "QAVI: Refused the agent's socket: there is no private runtime folder");
        return;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        reportErrorOnce(connectFailure, "Fail to connect socket: ", ENAMETOOLONG);
        return;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    int error = 0;
    switch (checkAgentFiles(path, error)) {
    case Check::ok: break;
    case Check::missing: reportErrorOnce(connectFailure, "Fail to connect socket: ", error); return;
    case Check::refused: return;
    }

    // Non-blocking: a full backlog fails at once instead of stalling the host.
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        reportErrorOnce(createFailure, "Fail to create socket: ", errno);
        return;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        reportErrorOnce(connectFailure, "Fail to connect socket: ", errno);
        close();
        return;
    }
    // The files may have been swapped since they were checked: the listener itself must
    // be this user's.
    struct ucred peer {};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer
        || peer.uid != ::geteuid()) {
        reportOnce(refusedAgent, "QAVI: Refused the agent's socket: the agent runs as another user");
        close();
    }
}

void Socket::write(const char* data, unsigned long length)
{
    if (fd < 0)
        open();
    for (int attempt = 0; fd >= 0; ++attempt) {
        ssize_t sent;
        do {
            // No SIGPIPE when the agent has gone, and never a wait for a slow one.
            sent = ::send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (sent < 0 && errno == EINTR);
        if (sent >= 0 && static_cast<unsigned long>(sent) == length)
            return;
        if (sent >= 0) {
            // The rest would have to wait; closing tells the agent to drop the fragment.
            reportErrorOnce(writeFailure, "Failed to write: ", EAGAIN);
            close();
            return;
        }
        const int error = errno;
        reportErrorOnce(writeFailure, "Failed to write: ", error);
        if (error != EPIPE && error != ECONNRESET)
            return; // a full buffer drops this event; the connection stays usable
        close();
        if (attempt > 0)
            return;
        // The agent restarted: the whole event once more on a new connection.
        open();
    }
}

void PublisherSocket::send(const std::string& text)
{
    std::string event;
    event.reserve(text.size() + sDelimiter.size());
    event += text;
    event += sDelimiter;
    socket.write(event.data(), event.size());
}

} // namespace corvid::qavi
