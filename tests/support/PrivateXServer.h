#pragma once
// An X server of a test's own (Xvfb) for what reads the X display (the
// lock-key indicators), so a test never depends on the desktop it runs in.
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace wbtest {

inline bool HaveXvfb() { return ::access("/usr/bin/Xvfb", X_OK) == 0; }

// An X server of the test's own (Xvfb), on a display number it picks itself.
class PrivateXServer {
public:
    PrivateXServer()
    {
        if (::access("/usr/bin/Xvfb", X_OK) != 0)
            return;
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "64x64x24",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // Xvfb writes its display number, then a newline, once it accepts
        // clients. Both are read before the pipe closes: the server gives up
        // when its second write finds no reader.
        std::string line;
        using namespace std::chrono;
        const auto end = steady_clock::now() + seconds(10);
        while (line.find('\n') == std::string::npos) {
            const auto left = duration_cast<milliseconds>(end - steady_clock::now()).count();
            pollfd p{fds[0], POLLIN, 0};
            char buf[16];
            ssize_t n = 0;
            if (left <= 0 || ::poll(&p, 1, int(left)) <= 0 || (n = ::read(fds[0], buf, sizeof buf)) <= 0)
                break;
            line.append(buf, size_t(n));
        }
        if (line.find('\n') != std::string::npos)
            m_display = std::string(":").append(std::to_string(std::atoi(line.c_str())));
        ::close(fds[0]);
    }
    ~PrivateXServer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

// A private X server and a connection to it, or none (Display() null).
// Another X server starting at the same moment (xvfb-run picks its display
// by lock files too) can take the display number this one chose, so a
// server that did not come up is started again, a bounded number of times.
class PrivateXDisplay {
public:
    PrivateXDisplay()
    {
        for (int attempt = 0; attempt < 3 && m_display == nullptr && HaveXvfb(); ++attempt) {
            m_server = std::make_unique<PrivateXServer>();
            if (!m_server->Display().empty())
                m_display = XOpenDisplay(m_server->Display().c_str());
        }
    }
    ~PrivateXDisplay()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    PrivateXDisplay(const PrivateXDisplay&) = delete;
    PrivateXDisplay& operator=(const PrivateXDisplay&) = delete;

    ::Display* Display() const { return m_display; }
    // The display's name, for DISPLAY.
    std::string Name() const { return m_display ? m_server->Display() : std::string(); }

private:
    std::unique_ptr<PrivateXServer> m_server;
    ::Display* m_display = nullptr;
};

} // namespace wbtest
