// Receive throughput of the TCP receiver and of a listener connection on
// loopback, with recording off and on, beside its references in the same run:
// `socat -u TCP-LISTEN:... OPEN:file` and a plain blocking recv()-and-write()
// loop with 64 KiB reads. Each figure is the median of three rounds; the
// rounds interleave the candidates so drift of the machine hits all alike.
// Also the longest time the event loop was kept from turning while recording,
// and 1000 simultaneous listener connections: accept time and memory.
//
// Every file recorded is checked byte for byte against what was sent (a
// pattern in which every 8-byte word differs, so a lost, doubled or moved
// piece shows); a run whose file differs counts as failed, and the program
// ends with status 1.
//
//   receive_bench [MiB per run=256] [rounds=3]
#include "engine/Listen.h"
#include "engine/Receive.h"

#include "LoopbackPeer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {
size_t g_bytes = 256u << 20;
std::filesystem::path g_dir;
std::vector<uint8_t> g_sent; // what every run sends, g_bytes of it

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

int ListenOn(uint16_t& port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    wbtest::BindLoopback(fd, 0, port);
    ::listen(fd, 1024);
    return fd;
}

int ConnectTo(uint16_t port, bool block = true)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (block ? 0 : SOCK_NONBLOCK), 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && block) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Word k of the stream: k times an odd constant, so no two words within
// 2^64 of them are alike.
void MakePattern()
{
    g_sent.resize(g_bytes);
    for (size_t k = 0; k * 8 < g_bytes; ++k) {
        const uint64_t w = uint64_t(k) * 0x9E3779B97F4A7C15ull;
        std::memcpy(g_sent.data() + 8 * k, &w, std::min<size_t>(8, g_bytes - 8 * k));
    }
}

void SendAll(int fd)
{
    for (size_t done = 0; done < g_bytes;) {
        ssize_t n = ::send(fd, g_sent.data() + done, std::min<size_t>(g_bytes - done, 64 * 1024), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

// Checks the one file a recording run left in the folder against what was
// sent; an empty text when it matches, else what is wrong.
std::string CheckRecordedFile()
{
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(g_dir))
        files.push_back(e.path());
    if (files.size() != 1)
        return std::to_string(files.size()) + " files recorded instead of one";
    const auto size = std::filesystem::file_size(files[0]);
    if (size != g_bytes)
        return files[0].filename().string() + " holds " + std::to_string(size) + " bytes of " + std::to_string(g_bytes);
    const int fd = ::open(files[0].c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "cannot read " + files[0].filename().string();
    std::vector<uint8_t> piece(1 << 20);
    size_t at = 0;
    std::string fault;
    while (fault.empty() && at < g_bytes) {
        const ssize_t n = ::read(fd, piece.data(), std::min(piece.size(), g_bytes - at));
        if (n <= 0) {
            fault = "read failed at byte " + std::to_string(at);
            break;
        }
        if (std::memcmp(piece.data(), g_sent.data() + at, size_t(n)) != 0) {
            size_t k = 0;
            while (piece[k] == g_sent[at + k])
                ++k;
            fault = files[0].filename().string() + " differs from what was sent at byte " + std::to_string(at + k);
        }
        at += size_t(n);
    }
    ::close(fd);
    return fault;
}

std::string File(const char* name) { return (g_dir / name).string(); }

void DropFiles()
{
    for (const auto& e : std::filesystem::directory_iterator(g_dir))
        std::filesystem::remove(e.path());
}

// One measured run: bytes per second, and the longest gap between two turns
// of the event loop in ms (0 where no event loop runs).
struct Run {
    double mbps = 0;
    double longestMs = 0;
};

Run Result(double secs, double longestMs) { return {double(g_bytes) / secs / 1e6, longestMs}; }

// Runs the event loop as the program does (sleeping while idle) until done()
// holds; returns the longest gap between two ticks of a 1 ms timer, in ms.
template <class Done>
double RunLoop(Done done)
{
    QElapsedTimer gap;
    gap.start();
    qint64 longest = 0;
    QTimer turn;
    turn.setTimerType(Qt::PreciseTimer);
    turn.setInterval(1);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        longest = std::max(longest, gap.nsecsElapsed());
        gap.restart();
    });
    turn.start();
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (!done() && Clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return double(longest) / 1e6;
}

// The reference loop: a thread that reads with a plain blocking recv() and
// writes each piece to the file (none when `file` is empty).
Run Plain(size_t bufSize, const std::string& file)
{
    uint16_t port;
    int lfd = ListenOn(port);
    std::thread tx([&] {
        int fd = ConnectTo(port);
        SendAll(fd);
        ::close(fd);
    });
    int c = ::accept(lfd, nullptr, nullptr);
    int out = file.empty() ? -1 : ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<char> buf(bufSize);
    const auto t0 = Clock::now();
    ssize_t n;
    while ((n = ::recv(c, buf.data(), buf.size(), 0)) > 0)
        if (out >= 0 && ::write(out, buf.data(), size_t(n)) != n)
            break;
    if (out >= 0)
        ::close(out);
    const Run r = Result(Seconds(t0), 0);
    tx.join();
    ::close(c);
    ::close(lfd);
    return r;
}

// socat as the receiving end: it listens, the sender connects, and the run
// ends when socat has written everything and exited.
Run Socat(const std::string& file)
{
    uint16_t port;
    int probe = ListenOn(port); // a port free right now; socat takes it over
    ::close(probe);
    const std::string listen = "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr";
    const std::string open = "OPEN:" + file + ",creat,trunc";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execlp("socat", "socat", "-u", listen.c_str(), open.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int fd = -1;
    const auto until = Clock::now() + std::chrono::seconds(5);
    while ((fd = ConnectTo(port)) < 0 && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (fd < 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        return {};
    }
    const auto t0 = Clock::now();
    SendAll(fd);
    ::close(fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return Result(Seconds(t0), 0);
}

Run TcpReceiver(bool record)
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
    const auto t0 = Clock::now();
    std::thread tx([&] { SendAll(c); });
    const double longest = RunLoop([&] { return m.m_nReceived >= g_bytes; });
    const Run r = Result(Seconds(t0), longest);
    tx.join();
    m.Disconnect();
    ::close(c);
    ::close(lfd);
    return r;
}

Run ListenConnection(bool record)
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
    const auto t0 = Clock::now();
    std::thread tx([&] { SendAll(fd); });
    const double longest = RunLoop([&] { return c->m_nReceived >= g_bytes; });
    const Run r = Result(Seconds(t0), longest);
    tx.join();
    ::close(fd);
    l.Stop();
    return r;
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
    const auto t0 = Clock::now();
    for (int i = 0; i < count; ++i)
        fds.push_back(ConnectTo(uint16_t(l.ListenPort()), false));
    const double longest = RunLoop([&] { return l.ClientCount() == size_t(count) || Seconds(t0) > 60; });
    const double secs = Seconds(t0);
    const long after = RssKiB();
    std::printf("%d listener connections: %zu accepted in %.3f s, %.0f bytes per connection, longest loop gap %.2f ms\n",
                count, l.ClientCount(), secs, double(after - before) * 1024.0 / count, longest);
    l.Stop();
    for (int fd : fds)
        ::close(fd);
}

struct Candidate {
    const char* name;
    std::function<Run()> run;
    bool records; // writes a file to check
    std::vector<Run> runs = {};
    int checked = 0;
    std::vector<std::string> faults = {};
    Run Median() const
    {
        std::vector<Run> v = runs;
        if (v.empty())
            return {};
        std::sort(v.begin(), v.end(), [](const Run& a, const Run& b) { return a.mbps < b.mbps; });
        return v[v.size() / 2];
    }
};
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1)
        g_bytes = size_t(std::max(1, std::atoi(argv[1]))) << 20;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    g_dir = std::filesystem::temp_directory_path() / ("wb-receive-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directory(g_dir);
    CReceiveBuffer::SetDumpDirectory(g_dir.string());
    std::printf("%zu MiB per run over 127.0.0.1, receive buffer %u bytes, median of %d rounds\n", g_bytes >> 20,
                unsigned(CReceiveBuffer::kDefaultBufferSize), rounds);

    MakePattern();
    std::vector<Candidate> c = {
        {"plain recv() 64 KiB", [] { return Plain(64 * 1024, ""); }, false},
        {"TCP receiver", [] { return TcpReceiver(false); }, false},
        {"listener connection", [] { return ListenConnection(false); }, false},
        {"socat into a file", [] { return Socat(File("socat.bin")); }, true},
        {"plain recv() 64 KiB into a file", [] { return Plain(64 * 1024, File("plain.bin")); }, true},
        {"TCP receiver, recording", [] { return TcpReceiver(true); }, true},
        {"listener connection, recording", [] { return ListenConnection(true); }, true},
    };
    for (int round = 0; round < rounds; ++round)
        for (Candidate& k : c) {
            Run r = k.run();
            if (k.records && r.mbps > 0) { // the recording module or reference is gone: its file is whole
                ++k.checked;
                const std::string fault = CheckRecordedFile();
                if (!fault.empty()) {
                    k.faults.push_back(fault);
                    r = {}; // a wrong file is no result
                }
            }
            k.runs.push_back(r);
            DropFiles();
        }

    const double plainBare = c[0].Median().mbps, socat = c[3].Median().mbps, plainFile = c[4].Median().mbps;
    std::printf("%-34s %10s %10s %12s %14s\n", "", "MB/s", "x socat", "x plain 64K", "loop gap ms");
    for (size_t i = 0; i < c.size(); ++i) {
        const Run m = c[i].Median();
        const bool recording = i >= 3;
        const double plain = recording ? plainFile : plainBare;
        char vsSocat[16] = "", vsPlain[16] = "", gap[16] = "";
        if (recording && socat > 0)
            std::snprintf(vsSocat, sizeof vsSocat, "%.2f", m.mbps / socat);
        if (plain > 0)
            std::snprintf(vsPlain, sizeof vsPlain, "%.2f", m.mbps / plain);
        if (m.longestMs > 0)
            std::snprintf(gap, sizeof gap, "%.2f", m.longestMs);
        if (m.mbps > 0)
            std::printf("%-34s %10.1f %10s %12s %14s\n", c[i].name, m.mbps, vsSocat, vsPlain, gap);
        else
            std::printf("%-34s %10s\n", c[i].name, "failed (socat installed? files below)");
    }
    bool allWhole = true;
    for (const Candidate& k : c) {
        if (!k.records)
            continue;
        std::printf("%-34s files checked byte for byte: %d, differing: %zu\n", k.name, k.checked, k.faults.size());
        for (const std::string& f : k.faults)
            std::printf("    %s\n", f.c_str());
        allWhole = allWhole && k.faults.empty();
    }
    std::fflush(stdout);
    ManyConnections(1000);

    std::filesystem::remove_all(g_dir);
    return allWhole ? 0 : 1;
}
