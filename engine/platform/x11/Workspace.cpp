/*
 * Sends requests to open URLs, files and folders to the user's desktop, and moves files to the
 * home trash. openURL, revealFolder and openFile each check their input, fill a DesktopRequest and
 * pass it to runDesktopRequest, which calls the one process-wide handler or, when that is empty,
 * defaultDesktopHandler. The default spawns xdg-open for Open requests and runs a chooser for the
 * others. moveToTrash takes no part in this: it writes an info record, then renames the item into
 * the trash.
 */
#include "engine/platform/x11/Workspace.h"

#include "engine/platform/ExceptionReporting.h"
#include "engine/platform/Logger.h"
#include "engine/platform/Paths.h"
#include "engine/platform/TextConversions.h"
#include "engine/platform/x11/FileChooser.h"

#include <boost/filesystem/operations.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace corvid {

namespace fs = boost::filesystem;

namespace {

// A function-local static is built on first use, so a handler can be installed even from another
// file's static initialiser. Empty means the default handler.
DesktopHandler& installedHandler()
{
    static DesktopHandler handler;
    return handler;
}

bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

// Works on bytes, not characters: a space becomes "%20" and a two-byte UTF-8 letter C3 A9 becomes
// "%C3%A9". The loop variable must stay unsigned, or c >> 4 could index hex with a negative
// number.
std::string percentEncodePath(const std::string& bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (isUnreserved(c) || c == '/') {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// The child is reaped on a thread of its own: a plug-in must not take over SIGCHLD.
void spawnDetached(const std::vector<std::string>& args)
{
    // argv only points into the strings of args, so args must stay unchanged until the spawn call
    // returns. The closing null pointer marks the end of the list.
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads end-of-file on its standard input instead of sharing the host's.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    // The error comes back as the return value, not in errno. A program name without a slash is
    // searched for in PATH.
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        logWarning(L"Cannot run " + fromUtf8(args[0]) + L": " + fromUtf8(std::strerror(error)));
        return;
    }
    // pid is captured by value because this function returns long before the child may end.
    // Without the wait, each finished child would stay a zombie while the host runs.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

std::string deletionDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// Writes the info file with O_EXCL, which also reserves the name in the trash.
bool reserveTrashEntry(const fs::path& infoFile, const std::string& contents)
{
    // An existing name fails here with EEXIST, which moveToTrash reads from errno to choose
    // another name.
    const int fd = ::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::size_t written = 0;
    // write() may take only part of the data, so the loop goes on from the bytes already written.
    while (written < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            ::unlink(infoFile.c_str());
            return false;
        }
        written += std::size_t(n);
    }
    return ::close(fd) == 0;
}

// An existing folder is accepted, but lstat does not follow links, so a symbolic link in its place
// is refused even when it leads to a directory. The parent must exist already.
bool makeFolder(const fs::path& folder)
{
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) {
        struct stat st{};
        return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    return false;
}

} // namespace

DesktopHandler setDesktopHandler(DesktopHandler handler)
{
    DesktopHandler previous = std::move(installedHandler());
    installedHandler() = std::move(handler);
    return previous;
}

fs::path runDesktopRequest(const DesktopRequest& request)
{
    return runGuarded(fs::path(), [&] {
        // A copy, so that a handler may replace itself while it runs.
        DesktopHandler handler = installedHandler();
        return handler ? handler(request) : defaultDesktopHandler(request);
    });
}

fs::path defaultDesktopHandler(const DesktopRequest& request)
{
    if (request.kind == DesktopRequest::Kind::Open) {
        // Checked again because a request can reach this handler without going through openURL. A
        // checked URL starts with a letter, so xdg-open cannot take it for an option.
        if (!openableURLScheme(request.url).empty())
            spawnDetached({"xdg-open", request.url});
        return {};
    }
    return runDefaultChooser(request);
}

std::string openableURLScheme(const std::string& url)
{
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0)
        return {};
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!letter && !(i > 0 && other))
            return {};
        scheme.push_back(char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
    // No spaces or control characters: such text is no URL.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f)
            return {};
    const std::string rest = url.substr(colon + 1);
    if (scheme == "http" || scheme == "https") {
        if (rest.size() < 3 || rest.compare(0, 2, "//") != 0 || rest[2] == '/')
            return {};
        return scheme;
    }
    if (scheme == "file")
        return rest.compare(0, 1, "/") == 0 ? scheme : std::string();
    if (scheme == "mailto")
        return rest.empty() ? std::string() : scheme;
    return {};
}

std::string fileURLFromPath(const fs::path& path)
{
    return "file://" + percentEncodePath(fs::absolute(path).lexically_normal().string());
}

fs::path homeTrashFolder()
{
    return fs::path(getDataHomeFolder()) / "Trash";
}

void openURL(const std::wstring& url)
{
    const std::string text = toUtf8(url);
    if (openableURLScheme(text).empty()) {
        logWarning(L"Not opening \"" + url + L"\": not an http, https, mailto or file URL");
        return;
    }
    DesktopRequest request;
    request.url = text;
    runDesktopRequest(request);
}

void revealFolder(const fs::path& path)
{
    if (!fs::is_directory(fs::status(path)))
        return;
    DesktopRequest request;
    request.url = fileURLFromPath(path);
    runDesktopRequest(request);
}

void openFile(const fs::path& path)
{
    if (!fs::is_regular_file(fs::status(path)))
        return;
    DesktopRequest request;
    request.url = fileURLFromPath(path);
    runDesktopRequest(request);
}

bool moveToTrash(const fs::path& path)
{
    try {
        // symlink_status looks at the link itself, so a dangling link can be trashed too.
        if (path.empty() || !fs::exists(fs::symlink_status(path)))
            return false;
        const fs::path source = fs::absolute(path).lexically_normal();
        std::string name = source.filename().string();
        // With such a name the target would be the "files" folder itself or its parent.
        if (name.empty() || name == "." || name == "..")
            return false;
        const fs::path trash = homeTrashFolder();
        boost::system::error_code ignored;
        // An error needs no handling here: if the parent is still missing, makeFolder fails on the
        // next line.
        fs::create_directories(trash.parent_path(), ignored);
        if (!makeFolder(trash) || !makeFolder(trash / "files") || !makeFolder(trash / "info"))
            return false;

        // Encoding also covers line breaks, so a file name containing one cannot add a line to the
        // record.
        const std::string info = "[Trash Info]\nPath=" + percentEncodePath(source.string())
            + "\nDeletionDate=" + deletionDate() + "\n";
        const std::string stem = name;
        // Taken names get a number: "a.txt", then "a.txt.2", "a.txt.3" and so on up to 9999, after
        // which the move fails.
        for (int attempt = 1; attempt < 10000; ++attempt) {
            if (attempt > 1)
                name = stem + "." + std::to_string(attempt);
            const fs::path infoFile = trash / "info" / (name + ".trashinfo");
            const fs::path target = trash / "files" / name;
            // rename() would silently replace an existing file, so an item without an info record
            // must be noticed here.
            if (fs::exists(fs::symlink_status(target)))
                continue;
            if (!reserveTrashEntry(infoFile, info)) {
                if (errno == EEXIST)
                    continue;
                return false;
            }
            if (::rename(source.c_str(), target.c_str()) == 0)
                return true;
            // Another file system (no copy across devices) or no permission: undo.
            ::unlink(infoFile.c_str());
            return false;
        }
    } catch (const std::exception& e) {
        logException(e);
    }
    return false;
}

} // namespace corvid
