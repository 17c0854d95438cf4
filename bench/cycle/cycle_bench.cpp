// Cycle accuracy and cost of module ticks, beside references in the same run.
//
// Lateness mode (the default): N modules at period P send small stamped
// telegrams over TCP to a sink on 127.0.0.1 that runs in a child process and
// times every arrival, while cyclictest (rt-tests) wakes at the same period
// alongside them: the machine's own limit under the same load. Then two plain
// periodic senders (the same number of connections, as many threads as the
// modules' timers occupied, the same telegram size and periods, absolute
// deadlines, no framework) do the same work, again with cyclictest alongside:
// one keeps the modules' own deadline phases in the period, the other one
// deadline per period, on which each of its threads wakes and sends on all of
// the connections it owns, as a plain periodic sender is written. Both skip as
// such a sender does: a thread that woke late past further deadlines skips
// them at once for all the connections due then. cyclictest runs with the same
// timer slack of 1 ns as the senders and, like them, at the normal priority.
// The sides alternate over several rounds (modules first in odd rounds, last
// in even ones; the plain senders swap places every other round); per
// configuration it prints each round, then the medians: tick lateness
// p50/p99/p99.9/max as ratios to cyclictest's wake-up lateness, the period
// jitter of a sender (how far the start of a tick lies from one period after
// the start of its previous one, for ticks one period apart), missed periods
// beside those cyclictest lost to its own stalls, and CPU per telegram of the
// sending threads, with the modules' against each plain sender's. Each round
// also says where the missed periods fell: by the quarter of its thread's
// batch the missing sender had its place in (the ticks due at one instant run
// in a fixed order), and at how many distinct deadlines; with each quarter's
// misses per sender as shares of their sum, which are alike when a sender's
// place does not matter; the medians close with those shares over all the
// rounds. The main thread runs a real event loop meanwhile, as the program's
// GUI thread does. Every side records for the same seconds, ended on the
// clock; "least sent N of M" sets what the connection with the fewest
// telegrams sent against the deadlines its period has in the window the sink
// actually recorded.
//
// Program mode: the whole program's CPU per telegram (ProgramMode.cpp).
//
//   cycle_bench [seconds-per-side=5] [rounds=3] [NxP[+NxP...] ...]
//     (only the documents named: N modules at P ms, e.g. 500x1; groups
//     joined by '+' make one mixed document, e.g. 100x1+200x10)
//   cycle_bench program [seconds-per-side=5] [rounds=5] [modules=100] [one-phase threads=1]
//
// This machine may be shared: only figures of the same run, alternated over
// rounds and taken as medians, say anything; single figures wander.
#include "CycleParts.h"

#include "bench/BenchSupport.h"
#include "engine/TypedModule.h"
#include "platform/ByteOrder.h"

#include "ShutdownFirst.h"

#include <QCoreApplication>

#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace std::chrono;
using namespace cyclebench;

int RunProgramMode(int argc, char** argv);

namespace {

struct Telegram {
    wb::be32 counter;
    wb::be32 deadlineHigh; // the tick's deadline, ns of the monotonic clock
    wb::be32 deadlineLow;
    uint8_t pad[4];
};

class BenchModuleBase : public CTypedModule<Telegram> {
public:
    BenchModuleBase() : CTypedModule<Telegram>(nullptr) {}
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
        const auto due = wb::TimerService::TickDeadline();
        if (firstDue.load(std::memory_order_relaxed) == 0)
            firstDue = due.time_since_epoch().count();
        const auto now = steady_clock::now();
        const auto late = duration_cast<microseconds>(now - due);
        if (measuring.load(std::memory_order_relaxed)) {
            lateness.Add(late.count());
            const auto period = milliseconds(m_nPeriod);
            if (due - lastDue == period)
                jitter.Add(std::abs(duration_cast<microseconds>(now - lastStart - period).count()));
            else if (lastDue.time_since_epoch().count() != 0 && due - lastDue > period) {
                missed += uint64_t((due - lastDue) / period - 1);
                if (missAt.size() < 1000)
                    missAt.push_back(duration_cast<nanoseconds>((lastDue + period).time_since_epoch()).count());
            }
        }
        lastDue = due;
        lastStart = now;
        timerId = m_uTimerId;
        TickLock lock(m_mutex);
        if (!lock)
            return;
        const uint64_t ns = uint64_t(duration_cast<nanoseconds>(due.time_since_epoch()).count());
        m_telegram.deadlineHigh = uint32_t(ns >> 32);
        m_telegram.deadlineLow = uint32_t(ns);
        TcpSendTick();
    }
    std::atomic<bool> measuring{false};
    std::atomic<int64_t> firstDue{0}; // steady clock ticks; its phase in the period is the module's grid
    Histogram lateness;
    // Written by the ticks, read once the module is shut down.
    Histogram jitter{10001}; // |start-to-start - period| of ticks one period apart, us
    uint64_t missed = 0;
    std::vector<int64_t> missAt; // the first deadline of each miss, ns of the steady clock
    steady_clock::time_point lastDue{}, lastStart{};
    uint64_t timerId = 0; // names its dispatch thread
};
using BenchModule = wbtest::ShutdownFirst<BenchModuleBase>;

double Seconds(const rusage& u)
{
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU time of every thread but the calling (main) one: the sending threads.
// The main thread only runs the event loop here, which is the program's
// cost, not the ticks' (program mode counts it).
double SenderCpuSeconds()
{
    rusage all{}, self{};
    getrusage(RUSAGE_SELF, &all);
    getrusage(RUSAGE_THREAD, &self);
    return Seconds(all) - Seconds(self);
}

// What one side (the modules, or the plain sender) came to in one round.
struct Side {
    Lateness late;
    Lateness jitter;        // of a sender's ticks one period apart
    Misses misses;
    unsigned threads = 0;   // sending threads (modules: dispatch threads with timers)
    uint64_t missed = 0;
    uint64_t telegrams = 0;
    double cpuPerTelegramUs = 0;
    double mainThreadMs = 0; // CPU of the main thread (the event loop) over the interval
    double timerSleeps = -1; // modules: times a timer thread went to sleep, per telegram
    SinkResult sink;
    double recordedMs = 0;   // how long the sink recorded, from its start to its pause on the clock
    Lateness cyclic;
    uint64_t cyclicLost = 0, cyclicWakes = 0;
    long cyclicSlack = -1;
    bool cyclicOk = false;
};

void TakeCyclictest(Side& side, Cyclictest& cyclic)
{
    side.cyclicOk = cyclic.Finish();
    side.cyclic = cyclic.Late();
    side.cyclicLost = cyclic.Lost();
    side.cyclicWakes = cyclic.Wakes();
    side.cyclicSlack = cyclic.SlackNs();
}

// The modules' side; their deadline phases go to *phases for the plain sender.
Side RunModules(const std::vector<int>& periodsMs, int seconds, std::vector<int64_t>* phases)
{
    const int modules = int(periodsMs.size());
    const int periodMs = *std::min_element(periodsMs.begin(), periodsMs.end());
    Side side;
    Sink sink;
    if (!sink.Start(int(sizeof(Telegram)), true))
        return side;
    std::vector<std::unique_ptr<BenchModule>> mods;
    for (int i = 0; i < modules; ++i) {
        auto m = std::make_unique<BenchModule>();
        m->m_strHost = "127.0.0.1";
        m->m_nPort = sink.Port();
        m->m_nPeriod = uint32_t(periodsMs[size_t(i)]);
        m->Start();
        mods.push_back(std::move(m));
    }
    RunEventLoop(seconds * 1s + 5s,
                 [&] { return std::all_of(mods.begin(), mods.end(), [](auto& m) { return m->m_bConnected == 1; }); });
    RunEventLoop(300ms); // settle
    const auto statsBefore = wb::TimerService::Instance().GetStats();
    for (auto& m : mods)
        m->measuring = true;
    const auto from = steady_clock::now();
    sink.Record();
    Cyclictest cyclic(periodMs * 1000, seconds);
    const double cpu0 = SenderCpuSeconds(), main0 = ThreadCpuMs();
    RunEventLoopUntil(from + seconds * 1s); // as long as the plain senders' window
    const double cpu1 = SenderCpuSeconds(), main1 = ThreadCpuMs();
    const auto until = steady_clock::now();
    sink.Pause();
    side.recordedMs = duration<double, std::milli>(until - from).count();
    for (auto& m : mods)
        m->measuring = false;
    const auto statsAfter = wb::TimerService::Instance().GetStats();
    TakeCyclictest(side, cyclic);
    for (auto& m : mods)
        m->Shutdown();
    side.sink = sink.Finish();
    side.threads = unsigned(statsAfter.threadsInUse);

    // Each module's place in its dispatch thread's batch: the modules of a
    // thread with the same period and phase fall due together, and their
    // ticks run in the order their timers started.
    const uint64_t threadCount = wb::TimerService::Instance().ThreadCount();
    std::vector<BatchKey> keys;
    std::vector<uint64_t> missedBy;
    std::vector<int64_t> missAt;
    Histogram jitter(10001), ticks;
    phases->clear();
    for (auto& m : mods) {
        const int64_t period = duration_cast<nanoseconds>(milliseconds(m->m_nPeriod)).count();
        const int64_t due = duration_cast<nanoseconds>(steady_clock::duration(m->firstDue.load())).count();
        phases->push_back(due % period);
        keys.push_back({m->timerId % threadCount, period, phases->back(), m->timerId});
        missedBy.push_back(m->missed);
        missAt.insert(missAt.end(), m->missAt.begin(), m->missAt.end());
        jitter.Merge(m->jitter);
        ticks.Merge(m->lateness);
    }
    std::vector<uint32_t> place, batch;
    PlaceInBatches(keys, &place, &batch);
    side.misses = WhereMissed(missedBy, place, batch, std::move(missAt));
    side.jitter = Of(jitter);
    side.late = Of(ticks);
    side.telegrams = statsAfter.ticks - statsBefore.ticks;
    side.missed = statsAfter.missed - statsBefore.missed;
    if (side.telegrams)
        side.timerSleeps = double(statsAfter.sleeps - statsBefore.sleeps) / double(side.telegrams);
    side.cpuPerTelegramUs = side.telegrams ? (cpu1 - cpu0) * 1e6 / double(side.telegrams) : 0.0;
    side.mainThreadMs = main1 - main0;
    return side;
}

Side RunPlain(const std::vector<int>& periodsMs, int seconds, unsigned threads, const std::vector<int64_t>& phases)
{
    const int connections = int(periodsMs.size());
    const int periodMs = *std::min_element(periodsMs.begin(), periodsMs.end());
    std::vector<nanoseconds> periods;
    for (int p : periodsMs)
        periods.push_back(milliseconds(p));
    Side side;
    Sink sink;
    if (!sink.Start(int(sizeof(Telegram)), true))
        return side;
    std::unique_ptr<Cyclictest> cyclic;
    const auto from = steady_clock::now() + 300ms, until = from + seconds * 1s;
    const double main0 = ThreadCpuMs();
    steady_clock::time_point recordFrom, recordUntil;
    const PlainResult r = RunPlainSender(
        sink.Port(), connections, periods, int(sizeof(Telegram)), threads, phases, from, until,
        [&] {
            recordFrom = steady_clock::now();
            sink.Record();
            cyclic = std::make_unique<Cyclictest>(periodMs * 1000, seconds);
        },
        [&] {
            recordUntil = steady_clock::now();
            sink.Pause();
        });
    side.mainThreadMs = ThreadCpuMs() - main0;
    side.recordedMs = duration<double, std::milli>(recordUntil - recordFrom).count();
    TakeCyclictest(side, *cyclic);
    side.sink = sink.Finish();
    side.late = Of(r.late);
    side.jitter = Of(r.jitter);
    side.misses = WhereMissed(r.missedBy, r.place, r.batch, r.missAt);
    side.threads = threads;
    side.telegrams = r.sent;
    side.missed = r.missed;
    side.cpuPerTelegramUs = r.sent ? r.cpuSeconds * 1e6 / double(r.sent) : 0.0;
    return side;
}

// longestMs: the longest period, which the connection with the fewest
// telegrams has; it had as many deadlines as that period fits into the
// window the sink recorded.
void PrintSide(const char* what, const Side& s, int longestMs)
{
    std::printf("  %-12s tick late us p50 %5" PRId64 " p99 %6" PRId64 " p99.9 %6" PRId64 " max %6" PRId64
                " | missed %7" PRIu64 " | least sent %6" PRId64 " of %6.0f | arrival late us p50 %5" PRId64
                " p99 %6" PRId64 " max %6" PRId64 " | cpu/telegram %.2f us | main thread %.0f ms\n",
                what, s.late.p50, s.late.p99, s.late.p999, s.late.max, s.missed, s.sink.least,
                s.recordedMs / longestMs, s.sink.arrival.p50, s.sink.arrival.p99, s.sink.arrival.max,
                s.cpuPerTelegramUs, s.mainThreadMs);
    if (s.timerSleeps >= 0)
        std::printf("  %-12s timer threads went to sleep %.3f times per telegram\n", "", s.timerSleeps);
    const Misses& m = s.misses;
    std::printf("  %-12s %u threads | period jitter us p50 %" PRId64 " p99 %" PRId64 " max %" PRId64
                " | missed by place in the batch (quarters) %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64
                " (per sender %s), at %" PRIu64 " deadlines, at most %" PRIu64 " senders at one\n",
                "", s.threads, s.jitter.p50, s.jitter.p99, s.jitter.max, m.byQuarter[0], m.byQuarter[1],
                m.byQuarter[2], m.byQuarter[3], m.Shares().c_str(), m.instants, m.mostAtOnce);
    if (s.cyclicOk)
        std::printf("  %-12s wake late us p50 %5" PRId64 " p99 %6" PRId64 " p99.9 %6" PRId64 " max %6" PRId64
                    " | periods lost to stalls %" PRIu64 " of %" PRIu64 " | cyclictest alongside, timer slack %ld ns\n",
                    "", s.cyclic.p50, s.cyclic.p99, s.cyclic.p999, s.cyclic.max, s.cyclicLost, s.cyclicWakes,
                    s.cyclicSlack);
    else
        std::printf("  %-12s cyclictest not available (install rt-tests)\n", "");
}

// A document: each module's period, in ms.
struct Config {
    std::string name; // e.g. 500x1, or 100x1+400x10 for a mixed one
    std::vector<int> periodsMs;
    std::vector<Side> mods, plain, onePhase;
    int Longest() const { return *std::max_element(periodsMs.begin(), periodsMs.end()); }
};

// The median over the rounds of f(modules' side, a plain side).
template <class F>
double MedianOver(const std::vector<Side>& mods, const std::vector<Side>& plain, F f)
{
    std::vector<double> v;
    for (size_t i = 0; i < mods.size(); ++i)
        v.push_back(f(mods[i], plain[i]));
    return v.empty() ? -1 : Median(v);
}

double RatioOrNone(double a, double b) { return (a < 0 || b <= 0) ? -1 : a / b; }

std::string Fixed(double v)
{
    if (v < 0)
        return "-";
    char t[32];
    std::snprintf(t, sizeof t, "%.2f", v);
    return t;
}

int RunLatenessMode(int seconds, int rounds, std::vector<Config> configs)
{
    const unsigned threadCount = wb::TimerService::Instance().ThreadCount();
    std::printf("timer threads: %u, plain senders with as many threads as the modules' timers occupy, %d s per side, "
                "%d rounds, sides alternating\n",
                threadCount, seconds, rounds);
    for (Config& c : configs) {
        std::printf("%s (modules x ms)\n", c.name.c_str());
        std::vector<int64_t> phases;
        unsigned threads = threadCount; // those the modules' latest side occupied
        for (int round = 0; round < rounds; ++round) {
            // The plain sender on the modules' phases keeps those of the modules' latest side.
            Side m, p, one;
            const auto plains = [&] {
                if (round % 4 < 2) {
                    one = RunPlain(c.periodsMs, seconds, threads, {});
                    p = RunPlain(c.periodsMs, seconds, threads, phases);
                } else {
                    p = RunPlain(c.periodsMs, seconds, threads, phases);
                    one = RunPlain(c.periodsMs, seconds, threads, {});
                }
            };
            const auto modules = [&] {
                m = RunModules(c.periodsMs, seconds, &phases);
                threads = std::max(1u, m.threads);
            };
            if (round % 2 == 0) {
                modules();
                plains();
            } else {
                plains();
                modules();
            }
            std::printf(" round %d\n", round + 1);
            PrintSide("modules", m, c.Longest());
            PrintSide("their phases", p, c.Longest());
            PrintSide("one phase", one, c.Longest());
            std::fflush(stdout);
            c.mods.push_back(m);
            c.plain.push_back(p);
            c.onePhase.push_back(one);
        }
    }

    // Medians over the rounds of ratios taken within a round: lateness to
    // cyclictest alongside the same side, CPU per telegram of the modules to
    // each plain sender of the same round.
    std::printf("\nmedians of %d rounds\n", rounds);
    std::printf("%-27s | %-27s | %-13s | %-17s | %s\n", "", "late / cyclictest alongside", "jitter us",
                "missed (cyclic)", "cpu/telegram, modules / this");
    std::printf("%-27s | %6s %6s %6s %6s | %6s %6s |\n", "configuration", "p50", "p99", "p99.9", "max", "p50",
                "p99");
    using L = Lateness;
    for (const Config& c : configs) {
        std::printf("%s\n", c.name.c_str());
        const std::pair<const char*, const std::vector<Side>*> sides[] = {
            {"modules", &c.mods}, {"plain, their phases", &c.plain}, {"plain, one phase", &c.onePhase}};
        for (auto [what, side] : sides) {
            // f(the modules' side, this side) over the rounds.
            const auto median = [&](auto f) { return MedianOver(c.mods, *side, f); };
            std::string cells;
            for (auto f : {&L::p50, &L::p99, &L::p999, &L::max}) {
                char cell[16];
                std::snprintf(cell, sizeof cell, " %6s", Fixed(median([f](const Side&, const Side& s) {
                                                             return RatioOrNone(double(s.late.*f), double(s.cyclic.*f));
                                                         })).c_str());
                cells += cell;
            }
            const double jitter50 = median([](const Side&, const Side& s) { return double(s.jitter.p50); });
            const double jitter99 = median([](const Side&, const Side& s) { return double(s.jitter.p99); });
            const double missed = median([](const Side&, const Side& s) { return double(s.missed); });
            const double lost = median([](const Side&, const Side& s) { return double(s.cyclicLost); });
            const double cpu = median([](const Side&, const Side& s) { return s.cpuPerTelegramUs; });
            const double ratio = median(
                [](const Side& m, const Side& s) { return RatioOrNone(m.cpuPerTelegramUs, s.cpuPerTelegramUs); });
            std::printf("  %-25s |%s | %6.0f %6.0f | %7.0f (%6.0f) | %.2f us, ratio %s\n", what, cells.c_str(),
                        jitter50, jitter99, missed, lost, cpu, Fixed(ratio).c_str());
        }
        // Where the misses fell, over all the rounds: what a sender misses
        // should not depend on its place in its thread's batch.
        std::printf("  missed per sender by place in the batch (quarters), all rounds:");
        for (auto [what, side] : sides) {
            Misses all;
            for (const Side& s : *side)
                all.AddQuarters(s.misses);
            std::printf(" %s %s%s", what, all.Shares().c_str(), side == sides[2].second ? "\n" : ";");
        }
    }
    wb::TimerService::ShutdownInstance();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    rlimit rl{8192, 8192};
    setrlimit(RLIMIT_NOFILE, &rl);
    if (argc > 1 && std::strcmp(argv[1], "program") == 0)
        return RunProgramMode(argc - 1, argv + 1);
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::vector<Config> configs;
    // NxP, or groups joined by '+': N modules at P ms each.
    const auto parse = [](const std::string& name) {
        Config c{name, {}, {}, {}, {}};
        for (size_t at = 0; at < name.size();) {
            int n = 0, period = 0;
            if (std::sscanf(name.c_str() + at, "%dx%d", &n, &period) != 2 || n <= 0 || period <= 0)
                return Config{};
            c.periodsMs.insert(c.periodsMs.end(), size_t(n), period);
            const size_t plus = name.find('+', at);
            at = plus == std::string::npos ? name.size() : plus + 1;
        }
        return c;
    };
    for (int i = 3; i < argc; ++i)
        if (Config c = parse(argv[i]); !c.periodsMs.empty())
            configs.push_back(std::move(c));
    if (configs.empty())
        for (const char* name : {"1x1", "100x1", "500x1", "1000x10"})
            configs.push_back(parse(name));
    return RunLatenessMode(seconds, rounds, std::move(configs));
}
