// Cycle accuracy of module ticks.
//
// N modules at period P send small counting telegrams over TCP to a sink on
// 127.0.0.1 that runs in a child process and timestamps every arrival. For
// each configuration it prints the lateness of ticks (measured in the tick
// against its deadline) and of arrivals (against the best-fitting grid of
// each connection), the missed deadlines, whether every module sent every
// period, and the CPU time per tick. The machine's own limit is measured in
// the same run with cyclictest (rt-tests) at the same period, when present.
//
//   cycle_bench [seconds-per-configuration]
#include "engine/TypedModule.h"
#include "platform/ByteOrder.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono;

namespace {

struct Histogram {
    // 1 us buckets up to 100 ms, the rest in the last.
    std::vector<uint32_t> b = std::vector<uint32_t>(100001, 0);
    uint64_t n = 0;
    void Add(int64_t us)
    {
        ++b[size_t(std::clamp<int64_t>(us, 0, 100000))];
        ++n;
    }
    void Merge(const Histogram& o)
    {
        for (size_t i = 0; i < b.size(); ++i)
            b[i] += o.b[i];
        n += o.n;
    }
    int64_t Percentile(double p) const
    {
        if (!n)
            return -1;
        uint64_t want = uint64_t(double(n) * p), seen = 0;
        for (size_t i = 0; i < b.size(); ++i) {
            seen += b[i];
            if (seen > want)
                return int64_t(i);
        }
        return int64_t(b.size() - 1);
    }
    int64_t Max() const
    {
        for (size_t i = b.size(); i-- > 0;)
            if (b[i])
                return int64_t(i);
        return -1;
    }
};

struct Telegram {
    wb::be32 counter;
    wb::be32 deadlineHigh; // the tick's deadline, ns of the monotonic clock
    wb::be32 deadlineLow;
    uint8_t pad[4];
};

class BenchModule : public CTypedModule<Telegram> {
public:
    BenchModule() : CTypedModule<Telegram>(nullptr) {}
    int GetTelegramLength() override { return int(sizeof(Telegram)); }
    void Start() override
    {
        {
            wb::ScopedLock l(m_mutex);
            m_telegram.counter = 0xFFFFFFFFu;
        }
        CModule::Start();
    }
    void BuildTelegram() override { m_telegram.counter = uint32_t(m_telegram.counter + 1); }
    void OnTimer() override
    {
        const auto late = duration_cast<microseconds>(steady_clock::now() - wb::TimerService::TickDeadline());
        if (measuring.load(std::memory_order_relaxed))
            lateness.Add(late.count());
        TickLock lock(m_mutex);
        if (!lock)
            return;
        const uint64_t due =
            uint64_t(duration_cast<nanoseconds>(wb::TimerService::TickDeadline().time_since_epoch()).count());
        m_telegram.deadlineHigh = uint32_t(due >> 32);
        m_telegram.deadlineLow = uint32_t(due);
        TcpSendTick();
    }
    std::atomic<bool> measuring{false};
    Histogram lateness;
};

// The sink: accepts connections, reads 16-byte telegrams and records per
// connection the arrival time of each counter. Runs until its stdin closes;
// then writes per-connection (count, arrival lateness histogram summary).
void RunSink(int listenFd, int ctlFd, int resultFd, int periodUs)
{
    int ep = epoll_create1(0);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listenFd;
    epoll_ctl(ep, EPOLL_CTL_ADD, listenFd, &ev);
    ev.data.fd = ctlFd;
    epoll_ctl(ep, EPOLL_CTL_ADD, ctlFd, &ev);
    struct Conn {
        std::vector<uint8_t> partial;
        std::vector<int64_t> lateNs; // arrival minus the deadline of the tick that sent it
    };
    std::map<int, Conn> conns;
    bool recording = false;
    for (;;) {
        epoll_event evs[256];
        int n = epoll_wait(ep, evs, 256, 1000);
        const int64_t now = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
        for (int i = 0; i < n; ++i) {
            int fd = evs[i].data.fd;
            if (fd == listenFd) {
                int c = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK);
                if (c >= 0) {
                    epoll_event e{};
                    e.events = EPOLLIN;
                    e.data.fd = c;
                    epoll_ctl(ep, EPOLL_CTL_ADD, c, &e);
                    conns[c];
                }
                continue;
            }
            if (fd == ctlFd) {
                char cmd = 0;
                if (read(ctlFd, &cmd, 1) <= 0 || cmd == 'q')
                    goto done;
                if (cmd == 'r')
                    recording = true;
                continue;
            }
            uint8_t buf[65536];
            ssize_t r;
            while ((r = recv(fd, buf, sizeof buf, 0)) > 0) {
                Conn& c = conns[fd];
                c.partial.insert(c.partial.end(), buf, buf + r);
                size_t whole = c.partial.size() / 16;
                for (size_t k = 0; k < whole && recording; ++k) {
                    const uint8_t* t = c.partial.data() + 16 * k;
                    const int64_t due = int64_t((uint64_t(wb::GetU32BE(t + 4)) << 32) | wb::GetU32BE(t + 8));
                    c.lateNs.push_back(now - due);
                }
                c.partial.erase(c.partial.begin(), c.partial.begin() + long(whole * 16));
            }
        }
    }
done:
    // Arrival lateness: arrival time minus the deadline of the tick that sent
    // the telegram (one monotonic clock for both processes).
    (void)periodUs;
    Histogram h;
    uint64_t minCount = UINT64_MAX, total = 0;
    for (auto& [fd, c] : conns) {
        for (int64_t l : c.lateNs)
            h.Add(l / 1000);
        minCount = std::min<uint64_t>(minCount, c.lateNs.size());
        total += c.lateNs.size();
    }
    int64_t out[6] = {int64_t(conns.size()), int64_t(minCount == UINT64_MAX ? 0 : minCount), int64_t(total),
                      h.Percentile(0.5), h.Percentile(0.99), h.Max()};
    (void)!write(resultFd, out, sizeof out);
    _exit(0);
}

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void PumpFor(milliseconds d)
{
    auto end = steady_clock::now() + d;
    while (steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(500);
    }
}

double g_idlePumpCpuPerSecond = 0;

void MeasureIdlePump()
{
    const double c0 = CpuSeconds();
    PumpFor(1s);
    g_idlePumpCpuPerSecond = CpuSeconds() - c0;
}

void RunConfiguration(int modules, int periodMs, int seconds)
{
    int lfd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(lfd, 1024);
    socklen_t len = sizeof a;
    getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
    int ctl[2], res[2];
    if (pipe(ctl) != 0 || pipe(res) != 0)
        return;
    pid_t child = fork();
    if (child == 0) {
        close(ctl[1]);
        close(res[0]);
        RunSink(lfd, ctl[0], res[1], periodMs * 1000);
    }
    close(lfd);
    close(ctl[0]);
    close(res[1]);

    std::vector<std::unique_ptr<BenchModule>> mods;
    for (int i = 0; i < modules; ++i) {
        auto m = std::make_unique<BenchModule>();
        m->m_strHost = "127.0.0.1";
        m->m_nPort = ntohs(a.sin_port);
        m->m_nPeriod = uint32_t(periodMs);
        m->Start();
        mods.push_back(std::move(m));
    }
    auto deadline = steady_clock::now() + seconds * 1s + 5s;
    while (steady_clock::now() < deadline &&
           !std::all_of(mods.begin(), mods.end(), [](auto& m) { return m->m_bConnected == 1; }))
        PumpFor(10ms);
    PumpFor(300ms); // settle
    const auto statsBefore = wb::TimerService::Instance().GetStats();
    for (auto& m : mods)
        m->measuring = true;
    (void)!write(ctl[1], "r", 1);
    const double cpu0 = CpuSeconds();
    PumpFor(seconds * 1s);
    // The event-loop pump of this program costs CPU of its own; take its idle
    // rate off so the figure is the ticks' own cost.
    const double cpu1 = CpuSeconds() - g_idlePumpCpuPerSecond * seconds;
    for (auto& m : mods)
        m->measuring = false;
    const auto statsAfter = wb::TimerService::Instance().GetStats();
    for (auto& m : mods)
        m->Shutdown();
    (void)!write(ctl[1], "q", 1);
    int64_t sink[6] = {};
    (void)!read(res[0], sink, sizeof sink);
    waitpid(child, nullptr, 0);
    close(ctl[1]);
    close(res[0]);

    Histogram ticks;
    for (auto& m : mods)
        ticks.Merge(m->lateness);
    const uint64_t nTicks = statsAfter.ticks - statsBefore.ticks;
    const uint64_t missed = statsAfter.missed - statsBefore.missed;
    const double expectedPerModule = seconds * 1000.0 / periodMs;
    std::printf("%4d modules  %3d ms | tick late us p50 %5" PRId64 " p99 %6" PRId64 " max %6" PRId64
                " | arrival late us p50 %5" PRId64 " p99 %6" PRId64 " max %6" PRId64
                " | missed %6" PRIu64 " | least sent %6" PRId64 " of %6.0f | cpu/tick %.2f us\n",
                modules, periodMs, ticks.Percentile(0.5), ticks.Percentile(0.99), ticks.Max(), sink[3], sink[4],
                sink[5], missed, sink[1], expectedPerModule, nTicks ? (cpu1 - cpu0) * 1e6 / double(nTicks) : 0.0);
    std::fflush(stdout);
}

void RunCyclictest(int periodMs, int seconds)
{
    char cmd[256];
    std::snprintf(cmd, sizeof cmd, "cyclictest -q -t1 -i%d -D%d -h20000 -m 2>/dev/null", periodMs * 1000, seconds);
    FILE* p = popen(cmd, "r");
    if (!p) {
        std::printf("cyclictest: not available\n");
        return;
    }
    Histogram h;
    char line[256];
    long maxv = -1;
    while (fgets(line, sizeof line, p)) {
        long us, count;
        if (std::sscanf(line, "%ld %ld", &us, &count) == 2)
            for (long i = 0; i < count; ++i)
                h.Add(us);
        std::sscanf(line, "# Max Latencies: %ld", &maxv);
    }
    if (pclose(p) != 0 || h.n == 0) {
        std::printf("cyclictest          %3d ms | not available (install rt-tests)\n", periodMs);
        return;
    }
    // Periods a periodic waker on this machine would have lost to its stalls:
    // the yardstick for the missed deadlines of the modules.
    uint64_t lost = 0;
    for (size_t us = 0; us < h.b.size(); ++us)
        lost += uint64_t(h.b[us]) * (us / size_t(periodMs * 1000));
    std::printf("cyclictest          %3d ms | wake late us p50 %5" PRId64 " p99 %6" PRId64
                " max %6ld | periods lost to stalls %" PRIu64 " of %" PRIu64 "\n",
                periodMs, h.Percentile(0.5), h.Percentile(0.99), maxv, lost, h.n);
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    rlimit rl{8192, 8192};
    setrlimit(RLIMIT_NOFILE, &rl);
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::printf("timer threads: %u, %d s per configuration\n", wb::TimerService::Instance().ThreadCount(), seconds);
    MeasureIdlePump();
    for (int period : {1, 10}) {
        RunCyclictest(period, seconds);
        for (int n : {1, 100, 500})
            RunConfiguration(n, period, seconds);
    }
    wb::TimerService::ShutdownInstance();
    return 0;
}
