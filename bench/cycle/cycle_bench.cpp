// Cycle accuracy of module ticks, beside two references in the same run.
//
// N modules at period P send small counting telegrams over TCP to a sink on
// 127.0.0.1 that runs in a child process and timestamps every arrival, while
// cyclictest (rt-tests) wakes at the same period alongside them: the
// machine's own limit under the same load. Then a plain periodic sender (the
// same number of connections and dispatch threads, the same telegram size,
// absolute deadlines on the modules' own grid, no framework) does the same
// work, again with cyclictest alongside. Per configuration it prints tick lateness
// p50/p99/p99.9/max as ratios to cyclictest's wake-up lateness, missed
// periods against those cyclictest lost to its own stalls, and CPU per
// telegram against the plain sender.
//
//   cycle_bench [seconds-per-configuration]
#include "engine/TypedModule.h"
#include "platform/ByteOrder.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <array>
#include <cerrno>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <netinet/tcp.h>
#include <queue>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <time.h>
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
        if (firstDue.load(std::memory_order_relaxed) == 0)
            firstDue = wb::TimerService::TickDeadline().time_since_epoch().count();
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
    std::atomic<int64_t> firstDue{0}; // steady clock ticks; its phase in the period is the module's grid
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

double Seconds(const rusage& u)
{
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU time of every thread but the calling (main) one: the sending threads.
// The main thread only pumps the event loop here, which is this program's
// cost, not the ticks'.
double CpuSeconds()
{
    rusage all{}, self{};
    getrusage(RUSAGE_SELF, &all);
    getrusage(RUSAGE_THREAD, &self);
    return Seconds(all) - Seconds(self);
}

void PumpFor(milliseconds d)
{
    auto end = steady_clock::now() + d;
    while (steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(500);
    }
}


struct Lateness {
    int64_t p50 = -1, p99 = -1, p999 = -1, max = -1;
};

Lateness Of(const Histogram& h) { return {h.Percentile(0.5), h.Percentile(0.99), h.Percentile(0.999), h.Max()}; }

// cyclictest at the same period, run in the background for `seconds` from
// the moment it is made.
class Cyclictest {
public:
    Cyclictest(int periodMs, int seconds) : m_periodUs(periodMs * 1000)
    {
        char cmd[256];
        std::snprintf(cmd, sizeof cmd, "cyclictest -q -t1 -i%d -D%d -h20000 -m 2>/dev/null", m_periodUs, seconds);
        m_reader = std::thread([this, command = std::string(cmd)] {
            FILE* p = popen(command.c_str(), "r");
            if (!p)
                return;
            char line[256];
            while (fgets(line, sizeof line, p)) {
                long us, count;
                if (std::sscanf(line, "%ld %ld", &us, &count) == 2)
                    for (long i = 0; i < count; ++i)
                        m_hist.Add(us);
                std::sscanf(line, "# Max Latencies: %ld", &m_max);
            }
            m_ok = pclose(p) == 0 && m_hist.n > 0;
        });
    }
    // Waits for its end; false when it did not run (rt-tests missing).
    bool Finish()
    {
        if (m_reader.joinable())
            m_reader.join();
        return m_ok;
    }
    Lateness Late() const
    {
        Lateness l = Of(m_hist);
        if (m_max >= 0)
            l.max = m_max; // beyond the histogram's range
        return l;
    }
    // Periods a periodic waker on this machine lost to its stalls: the
    // yardstick for the missed deadlines of the modules.
    uint64_t Lost() const
    {
        uint64_t lost = 0;
        for (size_t us = 0; us < m_hist.b.size(); ++us)
            lost += uint64_t(m_hist.b[us]) * (us / size_t(m_periodUs));
        return lost;
    }
    uint64_t Wakes() const { return m_hist.n; }

private:
    int m_periodUs;
    Histogram m_hist;
    long m_max = -1;
    bool m_ok = false;
    std::thread m_reader;
};

// The sink in its child process, listening on a loopback port.
struct Sink {
    uint16_t port = 0;
    pid_t child = -1;
    int ctl = -1, res = -1;

    bool Start(int periodMs)
    {
        int lfd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(lfd, 4096);
        socklen_t len = sizeof a;
        getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        int c[2], r[2];
        if (pipe(c) != 0 || pipe(r) != 0)
            return false;
        child = fork();
        if (child == 0) {
            close(c[1]);
            close(r[0]);
            RunSink(lfd, c[0], r[1], periodMs * 1000);
        }
        close(lfd);
        close(c[0]);
        close(r[1]);
        ctl = c[1];
        res = r[0];
        return true;
    }
    void Record() { (void)!write(ctl, "r", 1); }
    // {connections, least telegrams of one connection, all telegrams, arrival p50, p99, max}
    std::array<int64_t, 6> Finish()
    {
        std::array<int64_t, 6> out{};
        (void)!write(ctl, "q", 1);
        (void)!read(res, out.data(), sizeof out);
        waitpid(child, nullptr, 0);
        close(ctl);
        close(res);
        return out;
    }
};

// What one side (the modules, or the plain sender) came to.
struct Side {
    Lateness late;
    uint64_t missed = 0;
    uint64_t telegrams = 0;
    double cpuPerTelegramUs = 0;
    std::array<int64_t, 6> sink{};
    Lateness cyclic;
    uint64_t cyclicLost = 0, cyclicWakes = 0;
    bool cyclicOk = false;
    std::vector<steady_clock::time_point> grid; // one deadline of each connection
};

Side RunModules(int modules, int periodMs, int seconds)
{
    Side side;
    Sink sink;
    if (!sink.Start(periodMs))
        return side;
    std::vector<std::unique_ptr<BenchModule>> mods;
    for (int i = 0; i < modules; ++i) {
        auto m = std::make_unique<BenchModule>();
        m->m_strHost = "127.0.0.1";
        m->m_nPort = sink.port;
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
    sink.Record();
    Cyclictest cyclic(periodMs, seconds);
    const double cpu0 = CpuSeconds();
    PumpFor(seconds * 1s);
    const double cpu1 = CpuSeconds();
    for (auto& m : mods)
        m->measuring = false;
    const auto statsAfter = wb::TimerService::Instance().GetStats();
    side.cyclicOk = cyclic.Finish();
    for (auto& m : mods)
        m->Shutdown();
    side.sink = sink.Finish();

    Histogram ticks;
    for (auto& m : mods) {
        ticks.Merge(m->lateness);
        side.grid.push_back(steady_clock::time_point(steady_clock::duration(m->firstDue.load())));
    }
    side.late = Of(ticks);
    side.telegrams = statsAfter.ticks - statsBefore.ticks;
    side.missed = statsAfter.missed - statsBefore.missed;
    side.cpuPerTelegramUs = side.telegrams ? (cpu1 - cpu0) * 1e6 / double(side.telegrams) : 0.0;
    side.cyclic = cyclic.Late();
    side.cyclicLost = cyclic.Lost();
    side.cyclicWakes = cyclic.Wakes();
    return side;
}

// The plain periodic sender: `threads` threads share the connections (as the
// timer service's dispatch threads share the modules); each sleeps to the
// earliest absolute deadline of its connections and sends that telegram.
Side RunPlain(int connections, int periodMs, int seconds, unsigned threads,
             const std::vector<steady_clock::time_point>& grid)
{
    Side side;
    Sink sink;
    if (!sink.Start(periodMs))
        return side;
    const nanoseconds period = milliseconds(periodMs);
    struct Conn {
        int fd;
        steady_clock::time_point due;
        uint32_t counter = 0;
    };
    std::vector<Conn> conns;
    for (int i = 0; i < connections; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(sink.port);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            continue;
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // On the grid of the module it stands for: its first deadline at
        // least a period after the connection is up.
        auto due = steady_clock::now() + period;
        if (size_t(i) < grid.size() && grid[size_t(i)].time_since_epoch().count() != 0) {
            const auto behind = due - grid[size_t(i)];
            due = grid[size_t(i)] + (behind / period + 1) * period;
        }
        conns.push_back({fd, due});
    }
    const auto from = steady_clock::now() + 300ms, until = from + seconds * 1s;
    std::vector<Histogram> late(threads);
    std::vector<uint64_t> sent(threads), missed(threads);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0); // the finest wake-up, as the timer service asks
            using Item = std::pair<steady_clock::time_point, size_t>;
            std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
            for (size_t i = t; i < conns.size(); i += threads)
                heap.push({conns[i].due, i});
            while (!heap.empty()) {
                auto [due, i] = heap.top();
                heap.pop();
                if (due > until)
                    break;
                const auto ns = duration_cast<nanoseconds>(due.time_since_epoch()).count();
                const timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
                if (steady_clock::now() < due)
                    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
                    }
                const auto now = steady_clock::now();
                const bool measuring = due >= from;
                Telegram tg{};
                tg.counter = conns[i].counter++;
                tg.deadlineHigh = uint32_t(uint64_t(ns) >> 32);
                tg.deadlineLow = uint32_t(ns);
                (void)!send(conns[i].fd, &tg, sizeof tg, MSG_DONTWAIT | MSG_NOSIGNAL);
                auto next = due + period;
                if (next <= now) { // late past further deadlines: on to the next future one
                    const auto skipped = (now - due) / period;
                    next = due + (skipped + 1) * period;
                    if (measuring)
                        missed[t] += uint64_t(skipped);
                }
                if (measuring) {
                    late[t].Add(duration_cast<microseconds>(now - due).count());
                    ++sent[t];
                }
                heap.push({next, i});
            }
        });
    std::this_thread::sleep_until(from);
    sink.Record();
    Cyclictest cyclic(periodMs, seconds);
    const double cpu0 = CpuSeconds();
    std::this_thread::sleep_until(until);
    const double cpu1 = CpuSeconds();
    for (auto& th : pool)
        th.join();
    side.cyclicOk = cyclic.Finish();
    for (const Conn& c : conns)
        close(c.fd);
    side.sink = sink.Finish();

    Histogram all;
    for (unsigned t = 0; t < threads; ++t) {
        all.Merge(late[t]);
        side.telegrams += sent[t];
        side.missed += missed[t];
    }
    side.late = Of(all);
    side.cpuPerTelegramUs = side.telegrams ? (cpu1 - cpu0) * 1e6 / double(side.telegrams) : 0.0;
    side.cyclic = cyclic.Late();
    side.cyclicLost = cyclic.Lost();
    side.cyclicWakes = cyclic.Wakes();
    return side;
}

std::string Ratio(double a, double b)
{
    if (a < 0 || b <= 0)
        return "-";
    char t[32];
    std::snprintf(t, sizeof t, "%.2f", a / b);
    return t;
}

void PrintSide(const char* what, const Side& s, int modules, int periodMs, int seconds)
{
    std::printf("  %-10s tick late us p50 %5" PRId64 " p99 %6" PRId64 " p99.9 %6" PRId64 " max %6" PRId64
                " | missed %6" PRIu64 " | least sent %6" PRId64 " of %6.0f | arrival late us p50 %5" PRId64
                " p99 %6" PRId64 " max %6" PRId64 " | cpu/telegram %.2f us\n",
                what, s.late.p50, s.late.p99, s.late.p999, s.late.max, s.missed, s.sink[1],
                seconds * 1000.0 / periodMs, s.sink[3], s.sink[4], s.sink[5], s.cpuPerTelegramUs);
    if (s.cyclicOk)
        std::printf("  %-10s wake late us p50 %5" PRId64 " p99 %6" PRId64 " p99.9 %6" PRId64 " max %6" PRId64
                    " | periods lost to stalls %" PRIu64 " of %" PRIu64 "  (cyclictest alongside)\n",
                    "", s.cyclic.p50, s.cyclic.p99, s.cyclic.p999, s.cyclic.max, s.cyclicLost, s.cyclicWakes);
    else
        std::printf("  %-10s cyclictest not available (install rt-tests)\n", "");
    (void)modules;
}

struct Row {
    int modules, periodMs;
    Side mods, plain;
};

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    rlimit rl{8192, 8192};
    setrlimit(RLIMIT_NOFILE, &rl);
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const unsigned threads = wb::TimerService::Instance().ThreadCount();
    std::printf("timer threads: %u, %d s per configuration and side\n", threads, seconds);
    std::vector<Row> rows;
    for (auto [n, period] : {std::pair{1, 1}, {100, 1}, {500, 1}, {1000, 10}}) {
        Side mods = RunModules(n, period, seconds);
        Side plain = RunPlain(n, period, seconds, threads, mods.grid);
        Row r{n, period, mods, plain};
        std::printf("%4d modules %3d ms\n", n, period);
        PrintSide("modules", r.mods, n, period, seconds);
        PrintSide("plain", r.plain, n, period, seconds);
        std::fflush(stdout);
        rows.push_back(r);
    }

    // The figures as ratios to their references of the same run: lateness to
    // cyclictest alongside the same side, CPU per telegram to the plain sender.
    std::printf("\n%-16s | %-28s | %-28s | %-21s | %s\n", "", "modules late / cyclictest", "plain late / cyclictest",
                "missed (cyclictest)", "cpu/telegram modules / plain");
    std::printf("%-16s | %6s %6s %6s %6s | %6s %6s %6s %6s | %9s %10s |\n", "configuration", "p50", "p99", "p99.9",
                "max", "p50", "p99", "p99.9", "max", "modules", "plain");
    for (const Row& r : rows) {
        const Lateness& a = r.mods.late;
        const Lateness& ca = r.mods.cyclic;
        const Lateness& b = r.plain.late;
        const Lateness& cb = r.plain.cyclic;
        char missedA[48], missedB[48];
        std::snprintf(missedA, sizeof missedA, "%" PRIu64 " (%" PRIu64 ")", r.mods.missed, r.mods.cyclicLost);
        std::snprintf(missedB, sizeof missedB, "%" PRIu64 " (%" PRIu64 ")", r.plain.missed, r.plain.cyclicLost);
        char config[32];
        std::snprintf(config, sizeof config, "%d x %d ms", r.modules, r.periodMs);
        std::printf("%-16s | %6s %6s %6s %6s | %6s %6s %6s %6s | %9s %10s | %.2f / %.2f us = %s\n", config,
                    Ratio(double(a.p50), double(ca.p50)).c_str(), Ratio(double(a.p99), double(ca.p99)).c_str(),
                    Ratio(double(a.p999), double(ca.p999)).c_str(), Ratio(double(a.max), double(ca.max)).c_str(),
                    Ratio(double(b.p50), double(cb.p50)).c_str(), Ratio(double(b.p99), double(cb.p99)).c_str(),
                    Ratio(double(b.p999), double(cb.p999)).c_str(), Ratio(double(b.max), double(cb.max)).c_str(), missedA,
                    missedB, r.mods.cpuPerTelegramUs, r.plain.cpuPerTelegramUs,
                    Ratio(r.mods.cpuPerTelegramUs, r.plain.cpuPerTelegramUs).c_str());
    }
    wb::TimerService::ShutdownInstance();
    return 0;
}
