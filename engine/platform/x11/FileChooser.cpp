/*
 * Asks the user for a folder or a file. chooseFolder and chooseFile pack their arguments into a
 * DesktopRequest for runDesktopRequest, while runDefaultChooser answers such a request with zenity
 * or kdialog. For that it finds an installed program, has chooserCommand turn the request into
 * arguments and has runChooserProcess start it and read the chosen path from its standard output.
 * No shell takes part, so titles and names need no quoting. From runDefaultChooser a cancelled
 * dialog and one that could not start look alike: an empty path.
 */
#include "engine/platform/x11/FileChooser.h"

#include "engine/platform/Logger.h"
#include "engine/platform/MainLoop.h"
#include "engine/platform/TextConversions.h"

#include <boost/filesystem/operations.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace corvid {

namespace fs = boost::filesystem;

namespace {

constexpr std::size_t maxChooserOutput = 64 * 1024;

fs::path existingDirectoryOrEmpty(const fs::path& path)
{
    if (path.empty() || !fs::is_directory(fs::status(path)))
        return {};
    // The absolute form starts with '/', so chooserCommand can put it in an argument without it
    // looking like an option.
    return fs::absolute(path);
}

// Extensions go into glob patterns: characters that would change the pattern list are left out.
std::vector<std::string> extensionPatterns(const std::vector<std::wstring>& extensions)
{
    std::vector<std::string> patterns;
    for (const auto& extension : extensions) {
        std::string e = toUtf8(extension);
        // Only one leading dot goes: ".tar.gz" becomes "*.tar.gz", while an entry already written
        // as "*.png" is dropped below because of its '*'.
        if (!e.empty() && e[0] == '.')
            e.erase(0, 1);
        if (e.empty() || e.find_first_of(" \t\n|/*?[]\\") != std::string::npos)
            continue;
        patterns.push_back("*." + e);
    }
    return patterns;
}

std::string joined(const std::vector<std::string>& items)
{
    std::string out;
    for (const auto& item : items)
        out += (out.empty() ? "" : " ") + item;
    return out;
}

// A position argument must never be read as an option.
std::string positional(const std::string& path)
{
    return (!path.empty() && path[0] == '-') ? "./" + path : path;
}

} // namespace

fs::path chooseFolder(const std::wstring& title, const fs::path& startDirectory, NativeView owner)
{
    DesktopRequest request;
    request.kind = DesktopRequest::Kind::ChooseFolder;
    request.title = title;
    request.startDirectory = existingDirectoryOrEmpty(startDirectory);
    request.owner = owner;
    return runDesktopRequest(request);
}

fs::path chooseFile(const std::wstring& title, bool save, const std::vector<FileTypeFilter>& types,
                    const fs::path& startDirectory, const std::wstring& defaultName, NativeView owner,
                    const std::string&)
{
    DesktopRequest request;
    request.kind = DesktopRequest::Kind::ChooseFile;
    request.title = title;
    request.save = save;
    // The grouping by entry is lost: {png, jpg} followed by {txt} becomes one list png, jpg, txt,
    // with duplicates kept. otherTypesAllowed is not set here, so it keeps the default of
    // DesktopRequest.
    for (const auto& type : types)
        request.extensions.insert(request.extensions.end(), type.extensions.begin(), type.extensions.end());
    request.startDirectory = existingDirectoryOrEmpty(startDirectory);
    request.defaultName = defaultName;
    request.owner = owner;
    return runDesktopRequest(request);
}

// Each element becomes exactly one argument of the dialog program, spaces included. The two
// programs take the same facts in different forms: zenity as "--option=value", kdialog partly by
// position, so the order of its arguments matters.
std::vector<std::string> chooserCommand(const std::string& program, const DesktopRequest& request)
{
    const bool folder = request.kind == DesktopRequest::Kind::ChooseFolder;
    const std::vector<std::string> patterns = folder ? std::vector<std::string>{}
                                                     : extensionPatterns(request.extensions);
    std::string start = request.startDirectory.empty() ? std::string() : request.startDirectory.string();
    // The slash lets the name be appended directly: "/home/a" and "b.txt" give "/home/a/b.txt".
    // With no name, the trailing slash marks the path as a folder to open in, not a file to
    // preselect.
    if (!start.empty() && start.back() != '/')
        start += '/';
    const std::string name = folder ? std::string() : toUtf8(request.defaultName);

    std::vector<std::string> argv{program};
    if (program == "zenity") {
        argv.push_back("--file-selection");
        argv.push_back("--modal");
        argv.push_back("--title=" + toUtf8(request.title));
        if (folder)
            argv.push_back("--directory");
        if (request.save)
            argv.push_back("--save");
        if (!start.empty() || !name.empty())
            argv.push_back("--filename=" + start + name);
        if (!patterns.empty()) {
            // All patterns share one filter, for example "*.png *.jpg"; the "*" filter is a second
            // entry the user can switch to.
            argv.push_back("--file-filter=" + joined(patterns));
            if (request.otherTypesAllowed)
                argv.push_back("--file-filter=*");
        }
        return argv;
    }
    if (program == "kdialog") {
        if (request.owner != 0) {
            argv.push_back("--attach");
            argv.push_back(std::to_string(request.owner));
        }
        argv.push_back("--title");
        argv.push_back(toUtf8(request.title));
        if (folder) {
            argv.push_back("--getexistingdirectory");
            // The start folder is positional here, so "." fills its place when there is none.
            argv.push_back(start.empty() ? "." : start);
            return argv;
        }
        argv.push_back(request.save ? "--getsavefilename" : "--getopenfilename");
        // A bare name is the only form that could begin with '-': "-x.txt" becomes "./-x.txt".
        // With a start folder the path begins with '/'.
        argv.push_back(positional(start.empty() ? (name.empty() ? "." : name) : start + name));
        // kdialog takes all filters as one last argument, one filter per line, hence the newline
        // before "*".
        if (!patterns.empty())
            argv.push_back(joined(patterns) + (request.otherTypesAllowed ? "\n*" : ""));
        return argv;
    }
    return {};
}

std::string findProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string list = path ? path : "/usr/bin:/bin";
    std::size_t begin = 0;
    // Using <= also visits an empty last entry; begin then moves to size() + 1 and the loop ends.
    while (begin <= list.size()) {
        std::size_t end = list.find(':', begin);
        if (end == std::string::npos)
            end = list.size();
        const std::string folder = list.substr(begin, end - begin);
        // Empty entries, which a shell would read as the current directory, are skipped, so a
        // program lying there is not picked up by accident.
        if (!folder.empty()) {
            const std::string candidate = folder + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        begin = end + 1;
    }
    return {};
}

// Starts the program with its output on a pipe, collects that output from a watch on the main
// loop, then reaps the child and judges its exit status. Since the loop runs nested inside this
// call, other handlers can run before it returns.
std::string runChooserProcess(const std::vector<std::string>& args)
{
    if (args.empty())
        return {};
    const std::string program = args[0].find('/') == std::string::npos ? findProgram(args[0]) : args[0];
    if (program.empty())
        return {};

    int fds[2];
    // Close-on-exec keeps both ends out of other children started meanwhile; one that inherited
    // the write end would delay the end of output. The copy made by dup2 for the dialog stays
    // open.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    std::vector<char*> argv;
    // These pointers refer to the strings in args, which must stay unchanged until the spawn
    // returns.
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    // The parent's write end is closed next, even after a failed spawn: while it stays open,
    // read() never reports the end of output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (error != 0) {
        ::close(fds[0]);
        logWarning(L"Cannot run " + fromUtf8(program) + L": " + fromUtf8(std::strerror(error)));
        return {};
    }
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);

    // The dialog is modal to the user, not to the engine: the main loop keeps running.
    std::string output;
    bool finished = false;
    auto loop = MainLoop::current();
    const int readFd = fds[0];
    // The lambda refers to locals of this call, so the watch must be removed before returning.
    const auto watch = loop->addWatch(readFd, MainLoop::Readable | MainLoop::Hangup | MainLoop::Error,
                                      [&](unsigned) {
                                          char buffer[4096];
                                          for (;;) {
                                              const ssize_t n = ::read(readFd, buffer, sizeof buffer);
                                              if (n > 0) {
                                                  // Past the limit the data is still read but thrown
                                                  // away, because a full pipe would block the dialog.
                                                  // The test comes before the append, so output can
                                                  // overshoot by up to one buffer; the exact cut
                                                  // follows at the end.
                                                  if (output.size() < maxChooserOutput)
                                                      output.append(buffer, std::size_t(n));
                                                  continue;
                                              }
                                              if (n < 0 && errno == EINTR)
                                                  continue;
                                              // The pipe is drained for now; the main loop calls
                                              // again when more arrives.
                                              if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                                                  return;
                                              // Reached at the end of output (n is 0) or on a read
                                              // error. The flag makes sure that quit() is called
                                              // once.
                                              if (!finished) {
                                                  finished = true;
                                                  loop->quit();
                                              }
                                              return;
                                          }
                                      });
    // The flag decides, not the return of run(), so a quit() from elsewhere does not end the wait
    // early.
    while (!finished)
        loop->run();
    // The watch goes before the descriptor is closed, so the loop never polls a closed or reused
    // number.
    loop->removeWatch(watch);
    ::close(readFd);

    int status = 0;
    // Reaps the child, which would otherwise stay a zombie; a signal merely restarts the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    if (output.size() > maxChooserOutput)
        output.resize(maxChooserOutput);
    // Without a newline find() gives npos and the whole output is returned.
    return output.substr(0, output.find('\n'));
}

fs::path runDefaultChooser(const DesktopRequest& request)
{
    std::vector<std::string> order{"zenity", "kdialog"};
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    // The variable can name several desktops separated by colons, so "KDE" is searched for
    // anywhere in it.
    if (desktop && std::strstr(desktop, "KDE"))
        std::swap(order[0], order[1]);
    for (const auto& program : order) {
        if (findProgram(program).empty())
            continue;
        // The first installed program decides. An empty answer is final, so cancelling does not
        // bring up the second dialog.
        return fs::path(runChooserProcess(chooserCommand(program, request)));
    }
    logWarning(L"No file chooser available (install zenity or kdialog)");
    return {};
}

} // namespace corvid
