#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvid::qavi {

// The facts the usage events carry about the process and its modules. The cached
// answers are computed once per process and kept until it exits.
class Utility
{
public:
    // The host program's file ("/proc/self/exe"); empty when the system cannot say.
    static std::string getExecutablePath();
    static std::string getExecutablePathNative();
    // The processor architecture the engine was built for.
    static std::string getArch();
    // The engine's own module path (its bundle folder when it is bundled).
    static std::string getModulePath();
    static std::string getModulePathNative();
    // The component name: the bundle folder's name for a binary inside a bundle
    // (".../X.vst3/Contents/x86_64-linux/X.so" gives "X.vst3"), else the last path
    // component, or the whole text when it holds no "/".
    static std::string getModuleName(const std::string& path);
    static std::string getModuleNameNative(const std::string& path);
    // The process's start time, "2024-03-05T09:04:07.123Z" (UTC); the time of the first
    // call when the system cannot say.
    static std::string getProcessCreationTimeNative();
    // getProcessCreationTimeNative() of the first call: the same for every event.
    static std::string getSessionId();
};

namespace detail {
// Clock ticks since boot at which the process started: field 22 of a "/proc/<pid>/stat"
// text, counted after the command name (which may hold spaces and parentheses).
std::optional<uint64_t> processStartTicks(const std::string& statText);
// The "btime" line of a "/proc/stat" text: boot time in seconds since the epoch.
std::optional<int64_t> bootTime(const std::string& procStatText);
// "%Y-%m-%dT%H:%M:%S" in UTC, then ".mmmZ" with the microseconds cut to milliseconds.
std::string formatSessionTime(int64_t seconds, int64_t microseconds);
} // namespace detail

} // namespace corvid::qavi
