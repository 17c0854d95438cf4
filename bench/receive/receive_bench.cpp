// Receive throughput of the TCP receiver and of a listener connection on
// loopback, with recording off and on, and the longest time the event loop
// was kept busy meanwhile; then 1000 simultaneous listener connections:
// accept time and memory per connection. A plain blocking recv() loop with
// the same buffer size (and with 8 KiB, as socat reads) gives the reference.
#include "engine/Listen.h"
#include "engine/Receive.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace {
constexpr size_t kBytes = 256u << 20;

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int ListenOn(uint16_t& port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 1024);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

int ConnectTo(uint16_t port, bool block = true)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (block ? 0 : SOCK_NONBLOCK), 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

void SendAll(int fd, size_t total)
{
    std::vector<char> chunk(64 * 1024, 'x');
    while (total > 0) {
        ssize_t n = ::send(fd, chunk.data(), std::min(total, chunk.size()), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        total -= size_t(n);
    }
}

// Runs the event loop until done() holds; returns the longest gap between two
// turns of the loop, in ms.
template <class Done>
double RunLoop(Done done)
{
    QElapsedTimer gap;
    gap.start();
    qint64 longest = 0;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        longest = std::max(longest, gap.nsecsElapsed());
        gap.restart();
    });
    turn.start();
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return double(longest) / 1e6;
}

void Report(const char* what, double secs, double longestMs)
{
    std::printf("%-44s %8.1f MB/s   longest loop block %6.2f ms\n", what, double(kBytes) / secs / 1e6, longestMs);
}

// The reference: a thread that reads with a plain blocking recv().
void Plain(const char* what, size_t bufSize, const std::string& file)
{
    uint16_t port;
    int lfd = ListenOn(port);
    std::thread tx([&] {
        int fd = ConnectTo(port);
        SendAll(fd, kBytes);
        ::close(fd);
    });
    int c = ::accept(lfd, nullptr, nullptr);
    int out = file.empty() ? -1 : ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> buf(bufSize);
    auto t0 = std::chrono::steady_clock::now();
    ssize_t n;
    while ((n = ::recv(c, buf.data(), buf.size(), 0)) > 0)
        if (out >= 0 && ::write(out, buf.data(), size_t(n)) != n)
            break;
    Report(what, Seconds(t0), 0);
    tx.join();
    ::close(c);
    ::close(lfd);
    if (out >= 0)
        ::close(out);
}

void TcpReceiver(bool record)
{
    uint16_t port;
    int lfd = ListenOn(port);
    CReceiveModule m(nullptr);
    m.m_strHost = "127.0.0.1";
    m.m_nPort = port;
    m.Start();
    int c = ::accept(lfd, nullptr, nullptr);
    RunLoop([&] { return m.m_bConnected == 1; });
    if (record) {
        m.m_bRecording = 1;
        m.StartDump();
    }
    auto t0 = std::chrono::steady_clock::now();
    std::thread tx([&] { SendAll(c, kBytes); });
    const double longest = RunLoop([&] { return m.m_nReceived >= kBytes; });
    Report(record ? "TCP receiver, recording" : "TCP receiver", Seconds(t0), longest);
    tx.join();
    m.Disconnect();
    ::close(c);
    ::close(lfd);
}

void ListenConnection(bool record)
{
    CListenMasterModule l(nullptr);
    l.m_nPort = 0;
    l.Start();
    int fd = ConnectTo(uint16_t(l.ListenPort()));
    RunLoop([&] { return l.ClientCount() == 1; });
    CListenModule* c = l.Clients()[0];
    if (record) {
        c->m_bRecording = 1;
        c->StartDump();
    }
    auto t0 = std::chrono::steady_clock::now();
    std::thread tx([&] { SendAll(fd, kBytes); });
    const double longest = RunLoop([&] { return c->m_nReceived >= kBytes; });
    Report(record ? "listener connection, recording" : "listener connection", Seconds(t0), longest);
    tx.join();
    ::close(fd);
    l.Stop();
}

long RssKiB()
{
    long pages = 0, rss = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &rss) != 2)
            rss = 0;
        std::fclose(f);
    }
    return rss * (::sysconf(_SC_PAGESIZE) / 1024);
}

void ManyConnections(int count)
{
    rlimit r{};
    ::getrlimit(RLIMIT_NOFILE, &r);
    r.rlim_cur = r.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &r);
    CListenMasterModule l(nullptr);
    l.m_nPort = 0;
    l.Start();
    RunLoop([] { return true; });
    const long before = RssKiB();
    std::vector<int> fds;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        fds.push_back(ConnectTo(uint16_t(l.ListenPort()), false));
    const double longest = RunLoop([&] { return l.ClientCount() == size_t(count) || Seconds(t0) > 60; });
    const double secs = Seconds(t0);
    const long after = RssKiB();
    std::printf("%d listener connections: %zu accepted in %.3f s, %.0f bytes per connection, longest loop block %.2f ms\n",
                count, l.ClientCount(), secs, double(after - before) * 1024.0 / count, longest);
    l.Stop();
    for (int fd : fds)
        ::close(fd);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const auto dir = std::filesystem::temp_directory_path() / ("wb-receive-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directory(dir);
    CReceiveBuffer::SetDumpDirectory(dir.string());
    std::printf("%zu MiB per run over 127.0.0.1, receive buffer 1500 bytes\n", kBytes >> 20);

    Plain("plain recv() 1500 B", 1500, "");
    Plain("plain recv() 8 KiB", 8192, "");
    TcpReceiver(false);
    ListenConnection(false);
    Plain("plain recv() 1500 B into a file", 1500, (dir / "plain.bin").string());
    Plain("plain recv() 8 KiB into a file", 8192, (dir / "plain.bin").string());
    TcpReceiver(true);
    ListenConnection(true);
    ManyConnections(1000);

    std::filesystem::remove_all(dir);
    return 0;
}
