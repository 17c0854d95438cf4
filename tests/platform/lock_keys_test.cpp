#include "platform/LockKeys.h"

#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <poll.h>

namespace {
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
} // namespace

TEST(LockKeys, FollowTheServersLockState)
{
    if (::access("/usr/bin/Xvfb", X_OK) != 0)
        GTEST_SKIP() << "no Xvfb to run an X server";
    // Another X server starting at the same moment (xvfb-run picks its display
    // by lock files too) can take the display number this one chose, so a
    // server that did not come up is started again, a bounded number of times.
    std::unique_ptr<PrivateXServer> server;
    ::Display* d = nullptr;
    for (int attempt = 0; attempt < 3 && d == nullptr; ++attempt) {
        server = std::make_unique<PrivateXServer>();
        if (!server->Display().empty())
            d = XOpenDisplay(server->Display().c_str());
    }
    ASSERT_NE(d, nullptr) << "no private X server came up in three attempts";
    ::setenv("DISPLAY", server->Display().c_str(), 1);

    wb::LockKeys keys;
    ASSERT_TRUE(wb::ReadLockKeys(keys));
    EXPECT_FALSE(keys.caps);

    XkbLockModifiers(d, XkbUseCoreKbd, LockMask, LockMask); // Caps Lock on
    XSync(d, False);
    ASSERT_TRUE(wb::ReadLockKeys(keys));
    EXPECT_TRUE(keys.caps);
    EXPECT_FALSE(keys.scroll);

    XkbLockModifiers(d, XkbUseCoreKbd, LockMask, 0);
    XSync(d, False);
    ASSERT_TRUE(wb::ReadLockKeys(keys));
    EXPECT_FALSE(keys.caps);
    XCloseDisplay(d);
}
