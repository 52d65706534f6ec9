#include "engine/platform/Logger.h"

#include "engine/platform/FilePermissions.h"
#include "engine/platform/LoggerInternals.h"
#include "engine/platform/Paths.h"
#include "engine/platform/TextConversions.h"

#include <cerrno>
#include <charconv>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace corvid {

namespace {

// Guards the log file for the whole open-check, write, re-check step of a line.
constinit std::mutex logMutex;
// The open log file, or -1 while it is unopened or failed.
constinit int logFd = -1;

// Opens the log file for appending without following a link; only a regular
// file owned by this user is accepted.
int openOwnedLogFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

uint64_t fileSize(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Caller holds logMutex.
void ensureLogFileOpen()
{
    if (logFd >= 0)
        return;
    const std::string& support = getPaths().supportFolder;
    createFolders(support);
    try {
        ensureAllPermissionsSilently(support);
    } catch (...) {
    }
    const std::string path = getLogFilePath();
    int fd = openOwnedLogFile(path);
    if (fd >= 0 && fileSize(fd) > logFileSizeLimit) {
        // Keep the last full log aside instead of cutting the file in place.
        ::close(fd);
        fd = -1;
        if (::rename(path.c_str(), (path + ".old").c_str()) == 0)
            fd = openOwnedLogFile(path);
    }
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && (st.st_mode & 07777) != 0644)
            ::fchmod(fd, 0644);
    }
    logFd = fd;
}

// A text with a code point UTF-8 cannot hold would convert to nothing; the
// line is kept with U+FFFD in place of such code points.
std::string lineToUtf8(const std::wstring& line)
{
    std::string bytes = toUtf8(line);
    if (!bytes.empty() || line.empty())
        return bytes;
    std::wstring repaired = line;
    for (wchar_t& c : repaired) {
        const auto v = static_cast<int64_t>(c);
        if (v < 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
            c = 0xFFFD;
    }
    return toUtf8(repaired);
}

void logMessage(int32_t level, const wchar_t* message)
{
    if (message == nullptr)
        message = L"";
    try {
        std::lock_guard<std::recursive_mutex> lock(logEventMutex());
        logEvent().emit(level, message, -1);
    } catch (...) {
        // A listener's failure must not keep the line from being written.
    }
    try {
        if (logLevel < level)
            return;
        const std::time_t now = std::time(nullptr);
        std::tm localTime{};
        ::localtime_r(&now, &localTime);
        const std::wstring line = formatLogLine(level, message, localTime, getLogProcessTag(),
                                                static_cast<uint64_t>(::gettid()));
        writeLogLine(level, line);
    } catch (...) {
        // The logger never reports a failure of its own.
    }
}

} // namespace

EventSlot<int, const wchar_t*>& logEvent()
{
    // Never destroyed, like the rest of the logger's state.
    static auto* const slot = new EventSlot<int, const wchar_t*>();
    return *slot;
}

std::recursive_mutex& logEventMutex()
{
    static auto* const mutex = new std::recursive_mutex();
    return *mutex;
}

std::wstring formatLogLine(int32_t level, const wchar_t* message, const std::tm& localTime,
                           const std::wstring& processTag, uint64_t threadId)
{
    char date[64] = {};
    const size_t dateLength = std::strftime(date, sizeof date, "%F %T", &localTime);
    char thread[24] = {};
    const auto threadEnd = std::to_chars(thread, thread + sizeof thread, threadId).ptr;
    const std::wstring_view levelText = level == logLevelWarning ? L":WARN] " : L":INFO] ";
    const std::wstring_view messageText = message != nullptr ? message : L"";
    // Sized first: the line is one heap block, not one per doubling.
    std::wstring line;
    line.reserve(1 + dateLength + 1 + processTag.size() + 1 + static_cast<size_t>(threadEnd - thread) + levelText.size()
                 + messageText.size() + 1);
    // Narrow characters widened one by one: appending a char range to a wide string makes a
    // temporary wide string of it first.
    auto appendNarrow = [&line](const char* first, const char* last) {
        for (; first != last; ++first)
            line.push_back(static_cast<wchar_t>(*first));
    };
    line += L"[";
    appendNarrow(date, date + dateLength);
    line += L":";
    line += processTag;
    line += L"~";
    appendNarrow(thread, threadEnd);
    line += levelText;
    line += messageText;
    line += L"\n";
    return line;
}

const std::wstring& getLogProcessTag()
{
    // Never destroyed, so exit-time destructors can still log.
    static const std::wstring* const tag = [] {
        std::string stem = getPaths().bundlePath;
        stem.erase(0, stem.find_last_of('/') + 1);
        const auto dot = stem.find_last_of('.');
        if (dot != std::string::npos && dot != 0)
            stem.erase(dot);
        return new std::wstring(fromUtf8(stem) + L" " + std::to_wstring(::getpid()));
    }();
    return *tag;
}

std::string getLogFilePath()
{
    return joinPaths(getPaths().supportFolder, "brunnel.log");
}

void writeLogLine(int32_t level, const std::wstring& line)
{
    const std::string bytes = lineToUtf8(line);
    ::syslog(level == logLevelWarning ? LOG_WARNING : LOG_INFO, "%s", bytes.c_str());

    std::lock_guard<std::mutex> lock(logMutex);
    ensureLogFileOpen();
    if (logFd >= 0 && !writeAll(logFd, bytes)) {
        ::close(logFd);
        logFd = -1;
    }
    ensureLogFileOpen();
}

void closeLogFile()
{
    std::lock_guard<std::mutex> lock(logMutex);
    if (logFd >= 0)
        ::close(logFd);
    logFd = -1;
}

void logInfo(const wchar_t* message)
{
    logMessage(logLevelInfo, message);
}

void logWarning(const wchar_t* message)
{
    logMessage(logLevelWarning, message);
}

} // namespace corvid
