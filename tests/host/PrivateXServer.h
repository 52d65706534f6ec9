#pragma once

// An X server of the test's own (Xvfb on a free display number), so harnesses that open
// editors run headless and in parallel with the window tests, which share one server.

#include <X11/Xlib.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace corvid::test {

class PrivateXServer
{
public:
    // Starts the server and points DISPLAY at it; `available()` says whether that worked.
    // `screen` is Xvfb's "WIDTHxHEIGHTxDEPTH".
    explicit PrivateXServer(const char* screen = "1024x768x24")
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(quiet, STDERR_FILENO);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The server writes its display number once it accepts connections.
        std::string number;
        pollfd wait{fds[0], POLLIN, 0};
        char c = 0;
        while (pid > 0 && ::poll(&wait, 1, 10000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number.push_back(c);
        ::close(fds[0]);
        if (number.empty())
            return;
        display = ":" + number;
        ::setenv("DISPLAY", display.c_str(), 1);
    }
    ~PrivateXServer()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    bool available() const { return !display.empty(); }

private:
    pid_t pid = -1;
    std::string display;
};

// The server for the whole process: the engine keeps the connection to the display it opened
// first, so every harness in the process shows its editors there. Large enough for a window
// opened at scale 2.
inline PrivateXServer& processXServer()
{
    static PrivateXServer server("3840x2160x24");
    return server;
}

// A host's top-level window on a connection of the test's own, to embed editors in.
class ParentWindow
{
public:
    ParentWindow()
    {
        display = XOpenDisplay(nullptr);
        if (!display)
            return;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 600, 0, 0, 0);
        XMapWindow(display, window);
        XSync(display, False);
    }
    ~ParentWindow()
    {
        if (display) {
            XDestroyWindow(display, window);
            XCloseDisplay(display);
        }
    }
    ParentWindow(const ParentWindow&) = delete;
    ParentWindow& operator=(const ParentWindow&) = delete;

    bool available() const { return display != nullptr; }
    void* handle() const { return reinterpret_cast<void*>(window); }

private:
    Display* display = nullptr;
    Window window = 0;
};

} // namespace corvid::test
