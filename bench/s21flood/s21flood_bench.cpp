// What a flooding S21 peer costs the GUI thread, with no form shown. A
// loopback peer sends to a started S21 link; meanwhile a thread posts an
// event to the GUI thread every millisecond, and the time each one waits
// until the event loop handles it is what any other event of the program
// (a click, a paint) waits for: the event loop's latency, sampled evenly
// over time, so a freeze counts as long as it lasts.
// Figures per round: that latency (p50, p99, max), the GUI thread's CPU
// time per second, the rates sent and received, the process's resident
// memory before and after the round, and how long the event loop takes to
// answer once the peer has stopped.
// Reference, in the same run and in alternating rounds: the same event loop
// and socket layer with a plain reader that reads as the link does (2000
// bytes at a time, 64 reads a notification) and throws the bytes away, fed
// by the same peer.
// Floods:
//   1. 334-byte configuration telegrams, 100,000 a second
//   2. 334-byte configuration telegrams, as fast as the peer can send
//   3. random bytes, as fast as the peer can send
//   4. 334-byte telegrams at 1,000 a second, one in 100 claiming 200 bytes
//      more than it has: the steady damaged stream, each cut by the bytes
// Before them, the link's cutter alone (5): a clean stream held in memory,
// handed to it in reads of the link's size, against a plain loop that walks
// the same reads by their length fields and keeps the rest for the next
// read; both count each telegram and copy it into its record, as the link
// does. The two alternate over the rounds; bytes a second, medians.
#include "bench/BenchSupport.h"
#include "bench/S21FloodPeer.h"
#include "engine/S21.h"
#include "engine/S21StreamCutter.h"
#include "platform/ByteOrder.h"
#include "platform/SocketAddress.h"

#include "EventLoop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kReadSize = 2000;
constexpr int kReadsPerNotification = 64;

struct Flood {
    const char* name;
    S21Flood kind;
};

// The reference: reads as the link does and keeps nothing.
class PlainReader : public wb::AsyncSocket {
public:
    bool connected = false;
    uint64_t bytes = 0;

protected:
    void OnConnect(int nErrorCode) override { connected = nErrorCode == 0; }
    void OnReceive(int) override
    {
        uint8_t buf[kReadSize];
        for (int reads = 0; reads < kReadsPerNotification; ++reads) {
            const int r = Receive(buf, sizeof buf);
            if (r <= 0)
                break;
            bytes += uint64_t(r);
        }
    }
};

struct Round {
    std::vector<double> late; // ms
    double cpuPerS = 0, rate = 0, counted = 0, settleMs = 0;
    long rssBefore = 0, rssAfter = 0;
};

// Set by the event loop each time it answers; a watcher thread ends the run
// when it stays unset for too long.
std::atomic<double> g_lastAnswer{0};

// Takes the probes that a thread posts every millisecond and notes how long
// each waited.
class Probe : public QObject {
public:
    static inline const auto kType = QEvent::Type(QEvent::registerEventType());
    struct Posted : QEvent {
        explicit Posted(double at) : QEvent(kType), at(at) {}
        double at;
    };
    std::vector<double>* late = nullptr;

    void Start()
    {
        m_stop = false;
        m_thread = std::thread([this] {
            auto next = std::chrono::steady_clock::now();
            while (!m_stop) {
                next += std::chrono::milliseconds(1);
                std::this_thread::sleep_until(next);
                QCoreApplication::postEvent(this, new Posted(NowMs()));
            }
        });
    }
    // Stops posting; the probes still queued are taken and counted.
    void Stop()
    {
        m_stop = true;
        m_thread.join();
        QCoreApplication::sendPostedEvents(this, kType);
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != kType)
            return QObject::event(e);
        const double now = NowMs();
        g_lastAnswer = now;
        late->push_back(now - static_cast<Posted*>(e)->at);
        return true;
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// One round: the flood, against the link (`link`) or the plain reader.
Round RunRound(const Flood& flood, bool link, double seconds)
{
    Round r;
    r.rssBefore = StatusKb("VmRSS:");
    S21FloodPeer peer;
    peer.Run(flood.kind, seconds);
    wb::Ipv4Address loopback{};
    wb::ParseDottedIPv4("127.0.0.1", &loopback);

    std::unique_ptr<CS21MasterModule> s21;
    std::unique_ptr<PlainReader> plain;
    std::function<bool()> connected;
    if (link) {
        s21 = std::make_unique<CS21MasterModule>(nullptr);
        s21->m_strHost = "127.0.0.1";
        s21->m_nPort = peer.port();
        s21->Start(); // the default 2000 ms watchdog cycle
        connected = [&] { return s21->m_bConnected != 0; };
    } else {
        plain = std::make_unique<PlainReader>();
        plain->Create(SOCK_STREAM, 0, wb::AsyncSocket::kAllEvents);
        plain->Connect(wb::MakeSocketAddress(loopback, peer.port()));
        connected = [&] { return plain->connected; };
    }
    if (!wbtest::WaitFor(connected, std::chrono::seconds(5))) {
        std::printf("  the %s did not connect\n", link ? "link" : "plain reader");
        std::exit(1);
    }

    const double cpu0 = ThreadCpuMs(), wall0 = NowMs();
    Probe probe;
    probe.late = &r.late;
    probe.Start();
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    probe.Stop();
    const double wall = NowMs() - wall0;
    r.cpuPerS = (ThreadCpuMs() - cpu0) / wall * 1000.0;
    r.rssAfter = StatusKb("VmRSS:");
    r.rate = double(peer.pieces()) / wall * 1000.0;
    if (s21)
        r.counted = double(s21->m_nMessReceived) / wall * 1000.0;

    // The peer stops: how long until the event loop answers?
    peer.Stop();
    const double stopped = NowMs();
    bool answered = false;
    QTimer::singleShot(0, [&] { answered = true; });
    while (!answered)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    r.settleMs = NowMs() - stopped;
    g_lastAnswer = NowMs();
    if (s21)
        s21->Shutdown();
    return r;
}

struct Medians {
    double p99, cpu;
};

Medians Report(const char* who, const std::vector<Round>& rounds)
{
    std::vector<double> p50, p99, mx, cpu, rate, counted, settle, grew;
    for (const Round& r : rounds) {
        p50.push_back(Percentile(r.late, 0.50));
        p99.push_back(Percentile(r.late, 0.99));
        mx.push_back(Percentile(r.late, 1.0));
        cpu.push_back(r.cpuPerS);
        rate.push_back(r.rate);
        counted.push_back(r.counted);
        settle.push_back(r.settleMs);
        grew.push_back(double(r.rssAfter - r.rssBefore) / 1024.0);
    }
    std::printf("  %-12s latency p50 %6.3f  p99 %7.3f  max %7.1f ms | GUI CPU %5.0f ms/s | peer sent %6.0f/s",
                who, Median(p50), Median(p99), Median(mx), Median(cpu), Median(rate));
    if (Median(counted) > 0)
        std::printf(", received count +%7.0f/s", Median(counted));
    std::printf(" | answers %6.1f ms after the peer stops | RSS %+5.1f MB in a round, %.1f MB at the end\n",
                Median(settle), Median(grew), double(rounds.back().rssAfter) / 1024.0);
    return {Median(p99), Median(cpu)};
}

// ---- the cutter alone ---------------------------------------------------

// A clean stream of `bytes` bytes or a little more: telegrams with sequence
// numbers in order, each filled with bytes of its own; `mixed` alternates
// 14-byte watchdog responses with 334-byte configuration telegrams, else
// configuration telegrams only. With `damageEvery`, every so many
// telegrams one bit of the length field is flipped, as a peer's fault
// would do it.
std::vector<uint8_t> CleanStream(size_t bytes, bool mixed, size_t damageEvery = 0)
{
    std::vector<uint8_t> out;
    out.reserve(bytes + kS21ConfigSize);
    uint16_t seq = 0;
    for (size_t k = 0; out.size() < bytes; ++k) {
        const bool config = !mixed || k % 2 == 1;
        const size_t length = config ? kS21ConfigSize : kS21StatusSize;
        seq = S21NextSequence(seq);
        const size_t at = out.size();
        out.resize(at + length);
        for (size_t i = 6; i < length; ++i)
            out[at + i] = uint8_t(seq + i);
        const bool damaged = damageEvery != 0 && k % damageEvery == damageEvery - 1;
        wb::PutU16LE(&out[at], uint16_t(damaged ? length ^ (1u << (k / damageEvery % 16)) : length));
        wb::PutU16LE(&out[at + 2], seq);
        wb::PutU16LE(&out[at + 4], config ? 2 : 1);
    }
    return out;
}

// What the link does with a telegram taken, so both sides do the same work
// for it: counts it and copies it into the record of its kind.
struct Records {
    uint64_t taken = 0;
    uint8_t status[kS21StatusSize] = {}, config[kS21ConfigSize] = {};
    void Keep(const uint8_t* p, size_t n)
    {
        ++taken;
        const auto store = [&](uint8_t* record, size_t size) {
            const size_t k = std::min(n, size);
            std::memcpy(record, p, k);
            std::memset(record + k, 0, size - k);
        };
        switch (wb::GetU16LE(p + 4)) {
        case 1: store(status, sizeof status); break;
        case 2: store(config, sizeof config); break;
        default: break;
        }
    }
};

// The cutter over `stream`, read as the link reads (`readSize` bytes a read,
// each but the last of a burst marked as followed by another; with `step`,
// one read a step of the clock, each alone); telegrams taken.
uint64_t CutAlone(const std::vector<uint8_t>& stream, size_t readSize = kReadSize,
                  CS21StreamCutter::Clock::duration step = {})
{
    CS21StreamCutter cutter;
    auto now = CS21StreamCutter::Clock::now();
    const auto hold = std::chrono::milliseconds(kS21LongestHoldMs);
    Records records;
    const CS21StreamCutter::Take take = [&](const uint8_t* p, size_t n) { records.Keep(p, n); };
    for (size_t at = 0; at < stream.size(); at += readSize) {
        const size_t n = std::min<size_t>(readSize, stream.size() - at);
        std::memcpy(cutter.Space(readSize), stream.data() + at, n);
        cutter.Received(n, now);
        cutter.Cut(now, hold, take, n == readSize && step == CS21StreamCutter::Clock::duration{});
        now += step;
    }
    return records.taken;
}

// The reference: the same reads walked by their length fields alone, the
// partial telegram at the end of each read kept for the next.
uint64_t PlainWalk(const std::vector<uint8_t>& stream, size_t readSize = kReadSize)
{
    std::vector<uint8_t> held;
    Records records;
    for (size_t at = 0; at < stream.size(); at += readSize) {
        const size_t n = std::min<size_t>(readSize, stream.size() - at);
        const size_t have = held.size();
        held.resize(have + n);
        std::memcpy(held.data() + have, stream.data() + at, n);
        size_t pos = 0;
        while (held.size() - pos >= 6) {
            const size_t length = std::max<size_t>(wb::GetU16LE(&held[pos]), 6);
            if (held.size() - pos < length)
                break;
            records.Keep(&held[pos], length);
            pos += length;
        }
        held.erase(held.begin(), held.begin() + ptrdiff_t(pos));
    }
    return records.taken;
}

void CutterAlone(int rounds)
{
    constexpr size_t kBytes = size_t(256) << 20;
    std::printf("the cutter alone: %zu MB a round in reads of %d bytes, against a plain length walk; "
                "%d rounds alternating\n",
                kBytes >> 20, kReadSize, rounds);
    struct Kind {
        const char* name;
        bool mixed;
        size_t damageEvery;
    };
    for (const Kind& kind : {Kind{"334-byte telegrams", false, 0}, Kind{"14- and 334-byte telegrams by turns", true, 0},
                             Kind{"the same, one length in 100 damaged", true, 100}}) {
        const auto stream = CleanStream(kBytes, kind.mixed, kind.damageEvery);
        std::vector<double> cutter, plain, ratio;
        uint64_t telegrams = 0;
        for (int k = 0; k < rounds; ++k) {
            double gbs[2] = {0, 0};
            const bool cutterFirst = k % 2 == 0;
            for (const bool isCutter : {cutterFirst, !cutterFirst}) {
                const double t0 = NowMs();
                const uint64_t n = isCutter ? CutAlone(stream) : PlainWalk(stream);
                const double ms = NowMs() - t0;
                if (isCutter)
                    telegrams = n;
                gbs[isCutter ? 0 : 1] = double(stream.size()) / ms / 1e6;
            }
            cutter.push_back(gbs[0]);
            plain.push_back(gbs[1]);
            ratio.push_back(gbs[0] / gbs[1]);
        }
        std::printf("  %-44s cutter %5.2f GB/s | plain walk %5.2f GB/s | cutter / plain x%.2f (median of rounds)"
                    " | %llu telegrams\n",
                    kind.name, Median(cutter),
                    Median(plain), Median(ratio), static_cast<unsigned long long>(telegrams));
        std::fflush(stdout);
    }

    // A hostile peer trickling random bytes, 30 a read, a read every
    // millisecond on the cutter's clock: nothing is ever a telegram, bytes
    // leave only by the hold, and the cutter's work per read must stay that
    // of the bytes read (its clock's ms per real ms: the share of the GUI
    // thread such a peer takes).
    constexpr size_t kTrickleRead = 30;
    constexpr int kTrickleSeconds = 60;
    std::vector<uint8_t> random(kTrickleRead * 1000 * kTrickleSeconds);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (uint8_t& b : random) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        b = uint8_t(x);
    }
    std::vector<double> cutterMs, plainMs, ratio;
    for (int k = 0; k < rounds; ++k) {
        double ms[2] = {0, 0};
        const bool cutterFirst = k % 2 == 0;
        for (const bool isCutter : {cutterFirst, !cutterFirst}) {
            const double t0 = NowMs();
            if (isCutter)
                CutAlone(random, kTrickleRead, std::chrono::milliseconds(1));
            else
                PlainWalk(random, kTrickleRead);
            ms[isCutter ? 0 : 1] = NowMs() - t0;
        }
        cutterMs.push_back(ms[0]);
        plainMs.push_back(ms[1]);
        ratio.push_back(ms[0] / ms[1]);
    }
    std::printf("  %-44s cutter %.2f %% of a thread | plain walk %.2f %% | cutter / plain x%.1f (median of rounds)\n",
                "random bytes, 30 a read, a read a ms", Median(cutterMs) / (10.0 * kTrickleSeconds),
                Median(plainMs) / (10.0 * kTrickleSeconds), Median(ratio));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const double rate = argc > 3 ? std::atof(argv[3]) : 100000.0;
    const int only = argc > 4 ? std::clamp(std::atoi(argv[4]), 0, 5) : 0;

    g_lastAnswer = NowMs();
    std::thread([] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            if (NowMs() - g_lastAnswer.load() > 30000) {
                std::printf("the event loop gave no answer for 30 s: stopping\n");
                std::fflush(stdout);
                std::_Exit(2);
            }
        }
    }).detach();

    const Flood floods[] = {
        {"334-byte telegrams, paced", {.random = false, .rate = rate}},
        {"334-byte telegrams, as fast as the peer sends", {.random = false, .rate = 0}},
        {"random bytes, as fast as the peer sends", {.random = true, .rate = 0}},
        {"334-byte telegrams, paced, one in 100 claiming 200 bytes more", {.random = false, .rate = 1000, .damageEvery = 100}},
    };
    if (only == 0 || only == 5)
        CutterAlone(std::max(rounds, 5));
    g_lastAnswer = NowMs();
    if (only == 5)
        return 0;
    std::printf("%d rounds of %.1f s each, link and plain reader alternating; medians over the rounds\n", rounds,
                seconds);
    for (const Flood& flood : floods) {
        if (only != 0 && &flood != &floods[only - 1])
            continue;
        if (flood.kind.rate > 0)
            std::printf("%s: %.0f a second\n", flood.name, flood.kind.rate);
        else
            std::printf("%s\n", flood.name);
        std::fflush(stdout);
        std::vector<Round> link, plain;
        for (int k = 0; k < rounds; ++k) {
            const bool linkFirst = k % 2 == 0;
            for (bool isLink : {linkFirst, !linkFirst})
                (isLink ? link : plain).push_back(RunRound(flood, isLink, seconds));
        }
        const Medians l = Report("S21 link", link), p = Report("plain reader", plain);
        std::printf("  link / plain: latency p99 x%.2f, GUI CPU x%.2f\n", l.p99 / std::max(p.p99, 1e-3),
                    l.cpu / std::max(p.cpu, 1e-3));
        std::fflush(stdout);
    }
    return 0;
}
