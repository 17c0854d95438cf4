#pragma once
// The pieces both modes of the cycle benchmark share: a lateness histogram,
// the loopback sink in its own process, cyclictest alongside, the plain
// periodic sender, a real event loop for a while, and CPU clocks.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace cyclebench {

using Clock = std::chrono::steady_clock;

struct Histogram {
    // 1 us buckets up to 100 ms (or `buckets` - 1 us), the rest in the last.
    explicit Histogram(size_t buckets = 100001) : b(buckets, 0) {}
    std::vector<uint32_t> b;
    uint64_t n = 0;
    void Add(int64_t us)
    {
        ++b[size_t(std::clamp<int64_t>(us, 0, int64_t(b.size()) - 1))];
        ++n;
    }
    void Merge(const Histogram& o);
    int64_t Percentile(double p) const;
    int64_t Max() const;
};

struct Lateness {
    int64_t p50 = -1, p99 = -1, p999 = -1, max = -1;
};
Lateness Of(const Histogram& h);

// The sink: a child process that accepts the senders' connections on
// 127.0.0.1 and reads what they send. While recording it counts whole
// telegrams per connection and, for stamped telegrams (the first 12 bytes
// carry a counter and the tick's deadline in ns of the monotonic clock, as
// the lateness mode sends them), the arrival lateness.
struct SinkResult {
    int64_t connections = 0;
    int64_t least = 0;  // telegrams of the connection that got the fewest while recording
    int64_t total = 0;  // telegrams of all connections while recording
    Lateness arrival;   // stamped telegrams only
};

class Sink {
public:
    // telegramBytes: the size of one telegram; stamped: see above.
    bool Start(int telegramBytes, bool stamped);
    uint16_t Port() const { return m_port; }
    void Record();
    void Pause();
    SinkResult Finish();

private:
    void Command(char c);
    uint16_t m_port = 0;
    int m_child = -1, m_ctl = -1, m_res = -1;
};

// cyclictest at the same period, in the background for `seconds` from the
// moment it is made. It runs with a timer slack of 1 ns, as the dispatch
// threads and the plain sender ask for, inherited from the thread that
// starts it, and at the normal (not real-time) priority like them.
class Cyclictest {
public:
    Cyclictest(int periodUs, int seconds);
    ~Cyclictest();
    // Waits for its end; false when it did not run (rt-tests missing).
    bool Finish();
    Lateness Late() const;
    // Periods a periodic waker on this machine lost to its stalls: the
    // yardstick for the missed deadlines of the senders.
    uint64_t Lost() const;
    uint64_t Wakes() const { return m_hist.n; }
    // The timer slack its measuring thread ran with, in ns (-1: not seen).
    long SlackNs() const { return m_slack.load(); }

private:
    int m_periodUs;
    Histogram m_hist;
    long m_max = -1;
    bool m_ok = false;
    std::atomic<long> m_slack{-1};
    std::thread m_reader;
};

// The plain periodic sender: `threads` threads share the connections (as the
// timer service's dispatch threads share the modules); each sleeps to the
// earliest absolute deadline of its connections and sends on every
// connection due then. A thread that woke late past further deadlines skips
// them for all of those connections at once, as such a sender is written:
// the time it woke decides, not the time each send comes to run.
// Connection i has period periods[i % size] and keeps phase phaseNs[i % size]
// in it. Measures from
// `from` to `until`, calling atFrom and atUntil there from the calling thread.
struct PlainResult {
    Histogram late;
    Histogram jitter{10001}; // |start-to-start - period| of a connection's ticks one period apart
    uint64_t sent = 0, missed = 0;
    std::vector<uint64_t> missedBy; // per connection
    std::vector<uint32_t> place;    // per connection: its place in its thread's batch
    std::vector<uint32_t> batch;    // per connection: the size of that batch
    std::vector<int64_t> missAt;    // the first deadlines missed, ns of the steady clock
    double cpuSeconds = 0; // of the sending threads, from `from` to `until`
};
PlainResult RunPlainSender(uint16_t port, int connections, const std::vector<std::chrono::nanoseconds>& periods,
                           int telegramBytes,
                           unsigned threads, const std::vector<int64_t>& phaseNs, Clock::time_point from,
                           Clock::time_point until, const std::function<void()>& atFrom,
                           const std::function<void()>& atUntil);

// The senders that fall due together make a batch: those of one thread with
// the same period and the same phase in it, run in the order of `order`.
struct BatchKey {
    uint64_t thread = 0;
    int64_t periodNs = 0, phaseNs = 0;
    uint64_t order = 0;
};
// Each sender's place in its batch, and the size of that batch.
void PlaceInBatches(const std::vector<BatchKey>& keys, std::vector<uint32_t>* place, std::vector<uint32_t>* batch);

// Where missed periods fell: by the quarter of its thread's batch that the
// missing sender had its place in, and at how many distinct deadlines.
struct Misses {
    uint64_t byQuarter[4] = {};
    uint64_t senders[4] = {};    // the senders whose place lies in each quarter
    uint64_t instants = 0;       // distinct deadlines missed by any sender
    uint64_t mostAtOnce = 0;     // senders that missed the busiest of them
    // Each quarter's misses per sender, as shares of their sum, e.g.
    // "25/25/25/25 %" when a sender's place in its batch does not matter
    // (a quarter of a batch of 125 has 31 or 32 senders); "none" without
    // misses, "-" when a quarter has no sender (batches under 4).
    std::string Shares() const;
    // Adds the quarters of another round.
    void AddQuarters(const Misses& o);
};
Misses WhereMissed(const std::vector<uint64_t>& missedBy, const std::vector<uint32_t>& place,
                   const std::vector<uint32_t>& batch, std::vector<int64_t> missAt);

// The next time after `after` that lies on phase `phaseNs` of the period.
Clock::time_point OnPhase(Clock::time_point after, std::chrono::nanoseconds period, int64_t phaseNs);

// Runs a real Qt event loop (sleeping while idle, as the program's does)
// for `d`, or until `done` holds, checked every 10 ms. Its end is loose (a
// timer of 2 s or more is a coarse one, which may fire 5 % early or late):
// for waits, not for measured windows.
void RunEventLoop(std::chrono::milliseconds d, const std::function<bool()>& done = {});

// Runs a real Qt event loop until shortly before the clock reaches `until`,
// then sleeps to it: a measured window ends on the clock, as the plain
// sender's does.
void RunEventLoopUntil(Clock::time_point until);

// What the whole process used: CPU seconds in user space and in the
// kernel, how often its threads went to sleep (voluntary context switches)
// and how often they were switched out while they could have run on.
struct Usage {
    double user = 0, system = 0;
    int64_t sleeps = 0, preempted = 0;
    Usage operator-(const Usage& o) const
    {
        return {user - o.user, system - o.system, sleeps - o.sleeps, preempted - o.preempted};
    }
};
Usage ProcessUsage();

} // namespace cyclebench
