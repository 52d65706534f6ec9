#include "engine/platform/FilePermissions.h"

#include "engine/platform/Logger.h"
#include "engine/platform/TextConversions.h"

#include <boost/filesystem/exception.hpp>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace corvid {

namespace {

constexpr mode_t folderMode = 0755;
constexpr mode_t fileMode = 0644;

std::wstring pathForMessage(const std::string& path)
{
    std::wstring wide = fromUtf8(path);
    if (wide.empty())
        for (unsigned char c : path)
            wide.push_back(static_cast<wchar_t>(c));
    return wide;
}

// 0 on success or when nothing needs doing, else the errno of the failure.
int applyPermissions(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return 0;
        throw boost::filesystem::filesystem_error(
            "Could not read file status", path, boost::system::error_code(error, boost::system::system_category()));
    }
    if (S_ISLNK(st.st_mode))
        return ELOOP; // changing the link's target could expose a file that is not ours
    mode_t target;
    if (S_ISDIR(st.st_mode))
        target = (st.st_mode & 07000) | folderMode; // keep set-group-id on shared folders
    else if (S_ISREG(st.st_mode))
        target = fileMode; // a data file is never set-id
    else
        return 0; // devices, pipes, sockets: not ours to change
    if ((st.st_mode & 07777) == target)
        return 0;
    // Refuses a symbolic link that was swapped in after the status check.
    if (::fchmodat(AT_FDCWD, path.c_str(), target, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == EOPNOTSUPP ? ELOOP : errno;
    return 0;
}

} // namespace

void ensureAllPermissions(const std::string& path)
{
    const int error = applyPermissions(path);
    if (error != 0)
        logWarning(L"Could not set permissions on '" + pathForMessage(path) + L"': " +
                   pathForMessage(std::generic_category().message(error)));
}

void ensureAllPermissionsSilently(const std::string& path)
{
    applyPermissions(path);
}

bool createFolders(const std::string& path)
{
    if (path.empty())
        return false;
    // Walk the components so every folder we make gets our mode, not the umask's.
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string prefix = path.substr(0, end);
        if (!prefix.empty() && prefix.back() != '/' && ::mkdir(prefix.c_str(), folderMode) == 0)
            ::chmod(prefix.c_str(), folderMode);
        if (end == std::string::npos)
            break;
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace corvid
