// Throughput and cycle accuracy of the largest TCP telegrams: VIP generic
// (4102 bytes) and Technostring (5000 characters) modules sending every
// 1 ms to a draining peer on 127.0.0.1. Prints bytes per second and how late
// the ticks ran.
//
//   bench_tcp_throughput [modules=100] [seconds=5] [period_ms=1]
#include "engine/Techno.h"
#include "engine/Vip.h"
#include "platform/TimerService.h"

#include "LoopbackPeer.h"
#include "ShutdownFirst.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {
using Clock = wb::TimerService::Clock;

// A module that notes how late each of its ticks started.
template <class M>
class TimedBase : public M {
public:
    // Reserves 65536 lateness entries up front, so a 5 s run at 1 ms (about 5000 ticks per module)
    // never reallocates inside a tick.
    TimedBase() : M(nullptr) { late.reserve(1 << 16); }
    void OnTimer() override
    {
        // Lateness is taken before the module's own tick work. It measures only how far the tick
        // started after TickDeadline(), not the time spent sending.
        late.push_back(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - wb::TimerService::TickDeadline()).count());
        M::OnTimer();
    }
    // main clears this after the connection phase, so only ticks of the timed run are reported.
    std::vector<int64_t> late; // microseconds; written only by this module's ticks
};
template <class M>
using Timed = wbtest::ShutdownFirst<TimedBase<M>>;

// Accepts every connection and reads everything, counting bytes.
class Drain {
public:
    // The listening socket is bound and listening, with a backlog of 512 for many simultaneous
    // connects, before the reader thread starts.
    Drain()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        wbtest::BindLoopback(m_listen, 0, port);
        ::listen(m_listen, 512);
        m_thread = std::thread([this] { Run(); });
    }
    // Run sees m_stop within one 20 ms poll timeout and closes every accepted connection. Only
    // after the join is the listening socket closed.
    ~Drain()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    uint16_t port = 0;
    // Total bytes read over all connections. It is atomic because Run's thread adds to it while
    // main reads it.
    std::atomic<uint64_t> bytes{0};

private:
    void Run()
    {
        // Slot 0 is always the listening socket. Accepted connections are appended after it and
        // stay in the set until Run ends.
        std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
        std::vector<uint8_t> buf(1 << 16);
        while (!m_stop) {
            // The 20 ms timeout bounds how long the destructor waits. Errors and timeouts simply
            // loop again.
            if (::poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                // Accepted sockets are non-blocking, so the recv loop below returns -1 once a
                // connection is drained instead of stalling the thread.
                const int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (c >= 0)
                    fds.push_back({c, POLLIN, 0});
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                ssize_t n;
                // Drains a readable connection until recv returns 0 (peer closed) or -1 (nothing
                // left for now); every positive read is counted.
                while ((n = ::recv(fds[i].fd, buf.data(), buf.size(), 0)) > 0)
                    bytes += uint64_t(n);
            }
        }
        for (size_t i = 1; i < fds.size(); ++i)
            ::close(fds[i].fd);
    }
    int m_listen = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

template <class M>
void Report(const char* kind, std::vector<std::unique_ptr<M>>& mods, double seconds, int period, int telegramBytes)
{
    std::vector<int64_t> all;
    for (auto& m : mods)
        all.insert(all.end(), m->late.begin(), m->late.end());
    if (all.empty()) {
        std::printf("%-12s no ticks\n", kind);
        return;
    }
    std::sort(all.begin(), all.end());
    // Nearest-rank percentile over the sorted samples, clamped to the last one. With 1000 samples,
    // p 0.999 gives index 999, the maximum.
    auto pct = [&](double p) { return all[std::min(all.size() - 1, size_t(p * double(all.size())))]; };
    // Ticks expected with none dropped: 50 modules, 5 s and a 1 ms period give 50 * 5 * 1000 / 1 =
    // 250000.
    const double expected = double(mods.size()) * seconds * 1000.0 / period;
    std::printf("%-12s modules %3zu  telegram %5d B  ticks %8zu (%.1f%% of %0.f)  lateness us: p50 %lld  p99 %lld  p99.9 %lld  max %lld\n",
                kind, mods.size(), telegramBytes, all.size(), 100.0 * double(all.size()) / expected, expected,
                (long long)pct(0.5), (long long)pct(0.99), (long long)pct(0.999), (long long)all.back());
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // At least two modules, so the even/odd split below yields one of each kind.
    const int modules = argc > 1 ? std::max(2, std::atoi(argv[1])) : 100;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 5.0;
    // A period of at least 1 keeps the rate and expected-tick divisions from dividing by zero.
    const int period = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;

    Drain drain;
    std::vector<std::unique_ptr<Timed<CVipGenericModule>>> vip;
    std::vector<std::unique_ptr<Timed<CTechnoModule>>> techno;
    for (int i = 0; i < modules; ++i) {
        CModule* m;
        // Even indices become VIP generic modules with distinct telegram ids 200, 202, …; odd
        // indices become Technostring modules.
        if (i % 2 == 0) {
            vip.push_back(std::make_unique<Timed<CVipGenericModule>>());
            vip.back()->m_nTelegramId = 200 + i;
            m = vip.back().get();
        } else {
            techno.push_back(std::make_unique<Timed<CTechnoModule>>());
            // 4993 characters, a six-digit counter and the terminator: 5000 bytes.
            techno.back()->m_strTemplate = std::string(4993, 'x') + "%1";
            m = techno.back().get();
        }
        m->m_strHost = "127.0.0.1";
        m->m_nPort = drain.port;
        m->m_nPeriod = uint32_t(period);
    }
    auto all = [&](auto fn) {
        for (auto& m : vip)
            fn(*m);
        for (auto& m : techno)
            fn(*m);
    };
    // This first start only establishes the connections; ticks from this phase are discarded.
    all([](CModule& m) { m.Start(); });

    // Wait for every link, then measure.
    QElapsedTimer t;
    t.start();
    auto connected = [&] {
        int n = 0;
        all([&](CModule& m) { n += m.m_bConnected ? 1 : 0; });
        return n;
    };
    // Pumps the Qt event loop in 10 ms slices for at most 10 s, until every module reports
    // m_bConnected.
    while (connected() < modules && t.elapsed() < 10000)
        app.processEvents(QEventLoop::AllEvents, 10);
    if (connected() < modules) {
        std::printf("only %d of %d modules connected\n", connected(), modules);
        return 1;
    }
    // Every module is stopped before its log is cleared, because the logs are written from the
    // modules' ticks.
    all([](CModule& m) { m.Stop(); });
    for (auto& m : vip)
        m->late.clear();
    for (auto& m : techno)
        m->late.clear();
    // The timer statistics and the byte count are snapshotted here, so the output reports only
    // differences over the timed window.
    const auto before = wb::TimerService::Instance().GetStats();
    const uint64_t bytes0 = drain.bytes;
    t.restart();
    all([](CModule& m) { m.Start(); });
    while (t.elapsed() < qint64(seconds * 1000))
        app.processEvents(QEventLoop::AllEvents, 10);
    all([](CModule& m) { m.Stop(); });
    // The measured elapsed time, not the requested seconds, feeds the rate and the expected tick
    // count.
    const double elapsed = double(t.elapsed()) / 1000.0;
    const uint64_t sent = drain.bytes - bytes0;
    const auto after = wb::TimerService::Instance().GetStats();

    std::printf("period %d ms, %d modules, %.2f s, %u timer threads\n", period, modules, elapsed,
                wb::TimerService::Instance().ThreadCount());
    // Full rate, e.g. 50 VIP and 50 Technostring modules at 1 ms: (50*4102 + 50*5000) * 1000 / 1 /
    // 1e6 = 455.1 MB/s.
    std::printf("received %.1f MB/s (%llu bytes); expected at full rate %.1f MB/s\n", double(sent) / elapsed / 1e6,
                (unsigned long long)sent, (vip.size() * 4102.0 + techno.size() * 5000.0) * 1000.0 / period / 1e6);
    std::printf("deadlines skipped (late ticks) %llu\n", (unsigned long long)(after.missed - before.missed));
    Report("VIP generic", vip, elapsed, period, 4102);
    Report("Technostring", techno, elapsed, period, 5000);
    // Modules are shut down explicitly. At scope exit the module vectors are destroyed before
    // drain, whose destructor then joins the reader thread.
    all([](CModule& m) { m.Shutdown(); });
    return 0;
}
