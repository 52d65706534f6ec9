#pragma once

// Scratch support folders with engine candidates, and child processes in which a loader
// can be opened fresh (a loader loads its engine once per process).

#include "FakeEngine.h"
#include "platform/ScratchFolder.h"
#include "shim/ShimPaths.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace corvid::shim::test {

using corvid::test::ScratchFolder;

enum Variant : std::size_t { Plain = 0, Debug = 1, Wide = 2, WideDebug = 3 };

inline std::string fakeEngine(const char* flavour)
{
    return std::string(SHIM_FAKE_ENGINE_DIR) + "/fake_engine_" + flavour + ".so";
}

inline void setModificationTime(const std::string& path, int64_t seconds)
{
    const struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

inline int64_t modificationTime(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : -1;
}

// A support folder and a runtime folder of its own, and the engine candidates below it.
struct LoaderFolders {
    ScratchFolder scratch;
    std::string support = scratch / "support";
    std::string runtime = scratch / "run";
    EngineCandidates candidates = engineCandidates(support + "/", "CorvidCore", "CorvidCore");

    LoaderFolders()
    {
        boost::filesystem::create_directories(support);
        boost::filesystem::create_directories(runtime);
    }

    std::string stamp() const { return runtime + "/wujshim.errorstamp"; }

    // Copies the file to the candidate's place, dated as given.
    void install(Variant variant, const std::string& file, int64_t seconds)
    {
        const std::string& target = candidates[variant];
        boost::filesystem::create_directories(boost::filesystem::path(target).parent_path());
        boost::filesystem::copy_file(file, target, boost::filesystem::copy_options::overwrite_existing);
        setModificationTime(target, seconds);
    }
};

inline int64_t now()
{
    return static_cast<int64_t>(::time(nullptr));
}

struct ChildResult {
    int exitCode = -1;
    std::string output; // what the body answered
    std::string errors; // the child's error output
};

inline std::string drain(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fd);
    return text;
}

// Runs the body in a forked child with CORVID_SUPPORT_DIR and XDG_RUNTIME_DIR pointing at
// the folders. The body's answer and the child's error output come back as text.
inline ChildResult runInChild(const LoaderFolders& folders, const std::function<std::string()>& body)
{
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        ::close(err[0]);
        ::dup2(err[1], STDERR_FILENO);
        ::setenv("CORVID_SUPPORT_DIR", folders.support.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", folders.runtime.c_str(), 1);
        std::string answer;
        try {
            answer = body();
        } catch (...) {
            answer = "exception";
        }
        const char* data = answer.data();
        std::size_t left = answer.size();
        while (left > 0) {
            const ssize_t n = ::write(out[1], data, left);
            if (n <= 0)
                break;
            data += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(out[1]);
    ::close(err[1]);
    ChildResult result;
    // Read error output after the answer; the answers and logs here are far below a pipe's size.
    result.output = drain(out[0]);
    result.errors = drain(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline std::size_t countOf(const std::string& text, const std::string& needle)
{
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

// Inside a child: opens a loader and answers its entry point.
template <typename Function>
Function loaderEntry(const char* loaderFile, const char* name)
{
    void* loader = ::dlopen(loaderFile, RTLD_NOW | RTLD_LOCAL);
    return loader != nullptr ? reinterpret_cast<Function>(::dlsym(loader, name)) : nullptr;
}

// Inside a child: the record of the fake engine at that path if it is loaded, else null.
inline const FakeEngineRecord* loadedFakeEngine(const std::string& path)
{
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (handle == nullptr)
        return nullptr;
    auto record = reinterpret_cast<FakeEngineRecordFunction>(::dlsym(handle, kFakeEngineRecordSymbol));
    return record != nullptr ? record() : nullptr;
}

} // namespace corvid::shim::test
