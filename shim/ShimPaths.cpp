#include "shim/ShimPaths.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvid::shim {

namespace {

std::string absoluteEnvironmentPath(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/')
        return {};
    return value;
}

std::string withTrailingSlash(std::string path)
{
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    return path;
}

// Creates the folder 0700 if missing; true when it is then a real directory (no link)
// owned by this user and private to it.
bool makePrivateFolder(const std::string& path)
{
    if (path.empty() || (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST))
        return false;
    // In /tmp someone else may have made the name first, or put a link there.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & 077) == 0 || ::fchmodat(AT_FDCWD, path.c_str(), 0700, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

std::string joinPath(const std::string& a, const std::string& b)
{
    if (b.empty() || a.empty())
        return a.empty() ? b : a;
    if (a.back() == '/' || b.front() == '/')
        return a + b;
    return a + "/" + b;
}

std::string userHomeFolder()
{
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    const std::string home = absoluteEnvironmentPath("HOME");
    return home.empty() ? std::string("/") : home;
}

std::string supportFolder(const char* folderName)
{
    std::string support = absoluteEnvironmentPath("CORVID_SUPPORT_DIR");
    if (support.empty()) {
        std::string dataHome = absoluteEnvironmentPath("XDG_DATA_HOME");
        if (dataHome.empty())
            dataHome = joinPath(userHomeFolder(), ".local/share");
        support = joinPath(dataHome, folderName);
    }
    return withTrailingSlash(support);
}

std::string runtimeFolder()
{
    const std::string fromEnvironment = absoluteEnvironmentPath("XDG_RUNTIME_DIR");
    if (!fromEnvironment.empty())
        return withTrailingSlash(fromEnvironment);
    const std::string folder = "/tmp/corvid-" + std::to_string(::getuid());
    return makePrivateFolder(folder) ? withTrailingSlash(folder) : std::string();
}

EngineCandidates engineCandidates(const std::string& support, const char* bundleName,
                                  const char* executableName)
{
    static const char* const variants[kEngineCandidateCount] = {"", "_d", "64", "64_d"};
    const std::string binary = std::string(".bundle/Contents/x86_64-linux/") + executableName + ".so";
    EngineCandidates candidates;
    for (std::size_t i = 0; i < kEngineCandidateCount; ++i)
        candidates[i] = joinPath(support, std::string(bundleName) + variants[i] + binary);
    return candidates;
}

std::size_t newestCandidate(const EngineCandidates& candidates) noexcept
{
    std::size_t chosen = 0;
    uint64_t newest = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        struct stat st {};
        if (::stat(candidates[i].c_str(), &st) != 0)
            continue;
        const auto time = static_cast<uint64_t>(st.st_mtime);
        if (time > newest) {
            newest = time;
            chosen = i;
        }
    }
    return chosen;
}

} // namespace corvid::shim
