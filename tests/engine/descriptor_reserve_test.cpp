// Running out of descriptors must not end the program. A child process with a
// low descriptor limit runs a listener that more peers connect to than it has
// descriptors for, and client modules that want sockets too. It must keep
// running, keep descriptors for a thread it starts afterwards (the toolkit
// aborts when a thread cannot get its wake-up descriptor), show the error,
// and take the waiting peers once others have left.
#include "engine/Listen.h"
#include "engine/Vip.h"
#include "EventLoop.h"
#include "LoopbackPeer.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QThread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

using namespace std::chrono_literals;
using wbtest::WaitFor;

namespace {

constexpr rlim_t kChildLimit = 384;
constexpr int kPeers = 300;
constexpr int kPeersLeaving = 150;
constexpr const char* kChildVariable = "WB_DESCRIPTOR_CHILD";
constexpr const char* kTooManyFiles = "WinSock error 10024: Too many open files";

// The child's reports are lines beginning "@@ " on its standard output.
void Report(const std::string& line)
{
    std::printf("@@ %s\n", line.c_str());
    std::fflush(stdout);
}

std::string ReadLine(int fd, std::chrono::milliseconds timeout)
{
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        char c;
        if (::read(fd, &c, 1) != 1)
            return {};
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line.rfind("@@ ", 0) == 0)
            return line.substr(3);
        line.clear();
    }
    return {};
}

bool ThreadStarts()
{
    bool ran = false;
    QThread* t = QThread::create([&ran] { ran = true; });
    t->start();
    const bool finished = t->wait(5000);
    delete t;
    return finished && ran;
}

} // namespace

// The child side: runs only when the parent test starts it.
TEST(DescriptorReserve, ChildSide)
{
    if (!std::getenv(kChildVariable))
        GTEST_SKIP() << "runs in the child process of DescriptorReserve.PeersBeyondTheLimit";
    wbtest::TempDir dir;
    CReceiveBuffer::SetDumpDirectory(dir.path());
    CListenMasterModule listener(nullptr);
    listener.m_nPort = 0;
    listener.Start();
    ASSERT_EQ(listener.GetState(), kStateListening);
    Report("port " + std::to_string(listener.ListenPort()));

    // Flooded: it accepts what it can and then reports the shortage.
    ASSERT_TRUE(WaitFor([&] { return listener.GetError() == kTooManyFiles; }, 20s)) << listener.GetError();
    wbtest::Pump(200ms);
    const size_t held = listener.ClientCount();
    EXPECT_LT(held, size_t(kPeers));

    // Client modules asking for sockets now skip their attempt with the error.
    std::vector<std::unique_ptr<CVipIntModule>> modules;
    for (int i = 0; i < 40; ++i) {
        modules.push_back(std::make_unique<CVipIntModule>(nullptr));
        modules.back()->m_strHost = "127.0.0.1";
        modules.back()->m_nPort = listener.ListenPort();
        modules.back()->Connect();
        EXPECT_EQ(modules.back()->GetError(), kTooManyFiles);
    }
    // Descriptors are left for a new thread and a file.
    EXPECT_TRUE(ThreadStarts());
    const int file = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(file, 0);
    ::close(file);
    Report("full " + std::to_string(held));

    // The parent lets peers go; the waiting ones are taken.
    char go = 0;
    ASSERT_TRUE(WaitFor([&] {
        pollfd p{0, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0 && ::read(0, &go, 1) == 1;
    }, 20s));
    const bool recovered = WaitFor([&] { return listener.ClientCount() == size_t(kPeers - kPeersLeaving); }, 20s);
    Report("recovered " + std::to_string(listener.ClientCount()));
    EXPECT_TRUE(recovered);
    listener.Stop();
}

TEST(DescriptorReserve, PeersBeyondTheLimit)
{
    if (std::getenv(kChildVariable))
        GTEST_SKIP();
    int toChild[2], fromChild[2];
    ASSERT_EQ(::pipe2(toChild, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(fromChild, O_CLOEXEC), 0);

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back(std::string(kChildVariable) + "=1");
    std::vector<char*> envp;
    for (auto& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char filter[] = "--gtest_filter=DescriptorReserve.ChildSide";
    char* argv[] = {self, filter, nullptr};

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::dup2(toChild[0], 0);
        ::dup2(fromChild[1], 1);
        rlimit low{kChildLimit, kChildLimit};
        rlimit cur{};
        ::getrlimit(RLIMIT_NOFILE, &cur);
        low.rlim_max = cur.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &low);
        ::execve(self, argv, envp.data());
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);

    std::vector<int> peers;
    int status = -1;
    const std::string portLine = ReadLine(fromChild[0], 20s);
    ASSERT_EQ(portLine.rfind("port ", 0), 0u) << "the child did not start";
    const int port = std::atoi(portLine.c_str() + 5);
    for (int i = 0; i < kPeers; ++i) {
        const int fd = wbtest::ConnectLoopback(uint16_t(port));
        ASSERT_GE(fd, 0);
        peers.push_back(fd);
    }
    const std::string full = ReadLine(fromChild[0], 30s);
    EXPECT_EQ(full.rfind("full ", 0), 0u) << "the child ended while out of descriptors";
    for (int i = 0; i < kPeersLeaving; ++i)
        ::close(peers[size_t(i)]);
    ASSERT_EQ(::write(toChild[1], "g", 1), 1);
    const std::string recovered = ReadLine(fromChild[0], 30s);
    EXPECT_EQ(recovered, "recovered " + std::to_string(kPeers - kPeersLeaving));

    for (int i = kPeersLeaving; i < kPeers; ++i)
        ::close(peers[size_t(i)]);
    ::close(toChild[1]);
    // Bounded: the child ends by itself once its last wait is over.
    for (int i = 0; i < 600 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
        ::usleep(50000);
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ::close(fromChild[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}
