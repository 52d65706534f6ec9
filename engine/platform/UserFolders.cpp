/*
 * Works out per-user folders from environment variables and the user database, and creates the
 * private runtime folder where the environment names none. Environment values pass through
 * absoluteEnvironmentPath, so an unset, empty or relative one counts as absent and the next rule
 * applies. getUserHomeFolder is the last resort for the data and support folders, and since it
 * never returns an empty path, those always have a result.
 */
#include "engine/platform/UserFolders.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvid {

namespace {

std::string withTrailingSlash(std::string path)
{
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    return path;
}

} // namespace

std::string absoluteEnvironmentPath(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/')
        return {};
    return value;
}

std::string joinPaths(const std::string& a, const std::string& b)
{
    // An empty side adds no slash, so joining "" and "x" gives "x", not "/x".
    if (b.empty() || a.empty())
        return a.empty() ? b : a;
    if (a.back() == '/' || b.front() == '/')
        return a + b;
    return a + "/" + b;
}

// The result gets no closing slash of its own, unlike the support and runtime folders.
std::string getDataHomeFolder()
{
    const std::string dataHome = absoluteEnvironmentPath("XDG_DATA_HOME");
    if (!dataHome.empty())
        return dataHome;
    const std::string home = absoluteEnvironmentPath("HOME");
    return joinPaths(home.empty() ? getUserHomeFolder() : home, ".local/share");
}

// The override is taken as the complete folder, without folderName appended. Otherwise the list
// has at least one entry, because the account's home always yields a path; getSupportFolder relies
// on this when it takes the front.
std::vector<std::string> getSupportFolderCandidates(const char* folderName)
{
    const std::string support = absoluteEnvironmentPath("CORVID_SUPPORT_DIR");
    if (!support.empty())
        return {withTrailingSlash(support)};

    // A host may run with another HOME or XDG_DATA_HOME than the shell that installed.
    std::vector<std::string> folders;
    auto add = [&](const std::string& base) {
        if (base.empty())
            return;
        std::string folder = withTrailingSlash(joinPaths(base, folderName));
        // Compared as text after the slash is added, so the usual case where HOME is also the
        // account's home gives one entry.
        for (const std::string& known : folders)
            if (known == folder)
                return;
        folders.push_back(std::move(folder));
    };
    add(absoluteEnvironmentPath("XDG_DATA_HOME"));
    const std::string home = absoluteEnvironmentPath("HOME");
    if (!home.empty())
        add(joinPaths(home, ".local/share"));
    add(joinPaths(getUserHomeFolder(), ".local/share"));
    return folders;
}

std::string getSupportFolder(const char* folderName)
{
    return getSupportFolderCandidates(folderName).front();
}

std::string getRuntimeFolder()
{
    const std::string fromEnvironment = absoluteEnvironmentPath("XDG_RUNTIME_DIR");
    if (!fromEnvironment.empty())
        return withTrailingSlash(fromEnvironment);

    // The closing slash is added only after the check: with it, lstat would follow a link instead
    // of seeing it.
    const std::string folder = "/tmp/corvid-" + std::to_string(::getuid());
    return makePrivateFolder(folder) ? withTrailingSlash(folder) : std::string();
}

bool makePrivateFolder(const std::string& path)
{
    // An existing name is no failure yet; the checks below decide whether it can be used.
    if (path.empty() || (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST))
        return false;
    // In a shared folder someone else may have made the name first, or put a link there.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // The mask picks the group and other bits: 0755 leaves 055, so the mode is set to 0700, while
    // 0700 leaves 0 and needs no change.
    return (st.st_mode & 077) == 0 || ::fchmodat(AT_FDCWD, path.c_str(), 0700, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string getUserHomeFolder()
{
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // ERANGE means the entry did not fit. The buffer doubles from 16 KiB up to 1 MiB, then the
    // lookup gives up and found stays null.
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    // pw_dir points into buffer, so it must be copied into the returned string before the function
    // ends.
    if (found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    const std::string home = absoluteEnvironmentPath("HOME");
    return home.empty() ? std::string("/") : home;
}

} // namespace corvid
