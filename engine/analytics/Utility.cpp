/*
 * Collects what the events say about the process: executable path, architecture, module path and
 * name, and a session text made from the process start time. For the executable, module path and
 * session, a wrapper computes the answer once and keeps it, even an empty one. The start time adds
 * the ticks since boot from /proc/self/stat to the boot time from /proc/stat; when either cannot
 * be read or parsed, the current time takes its place.
 */
#include "engine/analytics/Utility.h"

#include "engine/platform/Paths.h"
#include "engine/platform/TextConversions.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace corvid::qavi {

namespace {

// Reads to the end of the stream instead of asking for a size, since /proc files report zero. A
// failed open gives an empty text, which both parsers turn into nullopt.
std::string readWholeFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<uint64_t> parseUnsigned(const std::string& text)
{
    // Nineteen digits reach at most 9999999999999999999, below the uint64_t limit of about 1.8e19,
    // so the loop cannot overflow.
    if (text.empty() || text.size() > 19)
        return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

// Never freed: events built by late exit-time destructors still read them.
const std::string& cached(std::string (*compute)())
{
    // Callers bind the result to a function-local static, so compute runs once even when threads
    // race for the first call.
    return *new std::string(compute());
}

} // namespace

namespace detail {

std::optional<uint64_t> processStartTicks(const std::string& statText)
{
    // "pid (comm) state ppid ..."; comm is free text, so count from its closing parenthesis.
    const auto close = statText.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(statText.substr(close + 1));
    std::string field;
    // Field 3 (state) is the first after the parenthesis; field 22 is the 20th.
    for (int i = 3; i <= 22; ++i) {
        if (!(fields >> field))
            return std::nullopt;
    }
    return parseUnsigned(field);
}

std::optional<int64_t> bootTime(const std::string& procStatText)
{
    std::istringstream lines(procStatText);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("btime ", 0) == 0) {
            const auto value = parseUnsigned(line.substr(6));
            if (!value)
                return std::nullopt;
            return static_cast<int64_t>(*value);
        }
    }
    return std::nullopt;
}

// microseconds is the part within the second, 0 to 999999: 123456 prints as .123. An empty result
// means the time could not be converted.
std::string formatSessionTime(int64_t seconds, int64_t microseconds)
{
    const auto time = static_cast<std::time_t>(seconds);
    std::tm utc{};
    if (::gmtime_r(&time, &utc) == nullptr)
        return {};
    char date[64];
    if (std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &utc) == 0)
        return {};
    char text[96];
    std::snprintf(text, sizeof text, "%s.%03dZ", date, static_cast<int>(microseconds / 1000));
    return text;
}

} // namespace detail

std::string Utility::getExecutablePath()
{
    static const std::string& path = cached(&Utility::getExecutablePathNative);
    return path;
}

std::string Utility::getExecutablePathNative()
{
    // The kernel's link is already absolute and resolved.
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return {};
        // readlink cuts a long path without an error and adds no terminator, so a completely
        // filled buffer counts as truncated and is doubled, up to 1 MiB.
        if (static_cast<size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(length));
        if (buffer.size() >= (1u << 20))
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::string Utility::getArch()
{
#if defined(__aarch64__)
    return "arm64";
#else
    return "x86_64";
#endif
}

std::string Utility::getModulePath()
{
    static const std::string& path = cached(&Utility::getModulePathNative);
    return path;
}

std::string Utility::getModulePathNative()
{
    // The address of a function in this code makes the lookup find the engine's module, not the
    // host. The corvid:: prefix is needed because the member of the same name would hide the free
    // function.
    return toUtf8(corvid::getModulePath(reinterpret_cast<const void*>(&Utility::getModulePathNative)));
}

std::string Utility::getModuleName(const std::string& path)
{
    return getModuleNameNative(path);
}

std::string Utility::getModuleNameNative(const std::string& path)
{
    size_t marker = std::string::npos;
    for (const char* name : {"/Contents/MacOS", "/Contents/x86_64-linux"}) {
        const size_t at = path.rfind(name);
        // The later marker wins, so for a bundle nested in another the inner one gives the name.
        if (at != std::string::npos && (marker == std::string::npos || at > marker))
            marker = at;
    }
    if (marker == std::string::npos) {
        const size_t slash = path.rfind('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }
    // Without the zero check, marker - 1 would wrap round and search the whole path.
    const size_t slash = marker == 0 ? std::string::npos : path.rfind('/', marker - 1);
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    // For "/a/X.vst3/Contents/x86_64-linux/X.so" marker is 9 and start is 3, which leaves the six
    // characters "X.vst3".
    return path.substr(start, marker - start);
}

std::string Utility::getProcessCreationTimeNative()
{
    const auto ticks = detail::processStartTicks(readWholeFile("/proc/self/stat"));
    const auto boot = detail::bootTime(readWholeFile("/proc/stat"));
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (ticks && boot && perSecond > 0) {
        const auto hz = static_cast<uint64_t>(perSecond);
        const int64_t seconds = *boot + static_cast<int64_t>(*ticks / hz);
        // Multiplying before dividing keeps the fraction: at 100 ticks a second, 12345 ticks give
        // 123 seconds and 450000 microseconds.
        const auto micros = static_cast<int64_t>((*ticks % hz) * 1000000 / hz);
        std::string text = detail::formatSessionTime(seconds, micros);
        if (!text.empty())
            return text;
    }
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    return detail::formatSessionTime(now / 1000000, now % 1000000);
}

std::string Utility::getSessionId()
{
    static const std::string& session = cached(&Utility::getProcessCreationTimeNative);
    return session;
}

} // namespace corvid::qavi
