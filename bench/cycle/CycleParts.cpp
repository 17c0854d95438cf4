/*
 * Measures how punctually periodic TCP senders run, against a sink in a forked process and against
 * a cyclictest run. Sink::Start forks a child that accepts loopback connections, counts whole
 * telegrams per connection and, for stamped telegrams, takes each one's lateness from the deadline
 * the sender wrote into bytes 4 to 11. The parent steers the child with one-byte commands over a
 * control pipe, and Finish reads six int64 figures back over a result pipe. RunPlainSender spreads
 * connections over threads, each serving a min-heap of deadlines with absolute sleeps and
 * recording lateness, jitter and skipped periods inside a window. PlaceInBatches and WhereMissed
 * then relate misses to a connection's place among the connections sharing its deadline, and every
 * Histogram figure is a bucket index.
 */
#include "CycleParts.h"

#include "platform/ByteOrder.h"

#include "LoopbackPeer.h"

#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <queue>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <tuple>
#include <unistd.h>

using namespace std::chrono;

namespace cyclebench {

// Buckets past this histogram's size all fold into its last bucket, so a larger histogram merged
// in loses no counts, only their resolution.
void Histogram::Merge(const Histogram& o)
{
    for (size_t i = 0; i < o.b.size(); ++i)
        b[std::min(i, b.size() - 1)] += o.b[i];
    n += o.n;
}

int64_t Histogram::Percentile(double p) const
{
    if (!n)
        return -1;
    uint64_t want = uint64_t(double(n) * p), seen = 0;
    for (size_t i = 0; i < b.size(); ++i) {
        seen += b[i];
        if (seen > want)
            return int64_t(i);
    }
    // Reached only when the buckets hold no more than want samples in all.
    return int64_t(b.size() - 1);
}

// Scans down from the top for the highest non-empty bucket; -1 when all are empty.
int64_t Histogram::Max() const
{
    for (size_t i = b.size(); i-- > 0;)
        if (b[i])
            return int64_t(i);
    return -1;
}

Lateness Of(const Histogram& h) { return {h.Percentile(0.5), h.Percentile(0.99), h.Percentile(0.999), h.Max()}; }

namespace {

// The sink and the sender use this same clock, so the sink's lateness is its arrival time minus
// the deadline stamped in the telegram, even across the fork.
int64_t NowNs() { return duration_cast<nanoseconds>(Clock::now().time_since_epoch()).count(); }

// Repeats short reads until n bytes arrive; false on end of file or error, with part of the buffer
// possibly filled.
bool ReadAll(int fd, void* to, size_t n)
{
    auto* p = static_cast<char*>(to);
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// The sink's loop (in the child process); ends on 'q' or when the control
// pipe closes, then writes its figures to resultFd.
[[noreturn]] void RunSink(int listenFd, int ctlFd, int resultFd, int telegramBytes, bool stamped)
{
    ::fcntl(listenFd, F_SETFL, O_NONBLOCK);
    const int ep = epoll_create1(0);
    // The tags for the listening socket and the control pipe sit at the top of the 64-bit range,
    // so they cannot collide with connection indices, which serve as the tags of all other events.
    constexpr uint64_t kListen = ~uint64_t(0), kControl = ~uint64_t(0) - 1;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kListen;
    epoll_ctl(ep, EPOLL_CTL_ADD, listenFd, &ev);
    ev.data.u64 = kControl;
    epoll_ctl(ep, EPOLL_CTL_ADD, ctlFd, &ev);
    // Each connection's state lives in conns, indexed by its epoll tag; closed connections stay
    // there so that their counts still reach the result.
    struct Conn {
        int fd;
        uint64_t received = 0;  // bytes of the stream so far
        uint64_t recorded = 0;  // telegrams completed while recording
        std::vector<uint8_t> head; // the first bytes of the telegram under way (stamped)
    };
    std::vector<Conn> conns;
    Histogram late;
    bool recording = false;
    std::vector<uint8_t> buf(1 << 16);
    for (;;) {
        epoll_event evs[256];
        // The one-second timeout only lets the loop come round again; a timeout with no events
        // does nothing.
        const int n = epoll_wait(ep, evs, 256, 1000);
        // Taken once per wake, so every telegram completed in this batch of events gets the same
        // arrival time.
        const int64_t now = NowNs();
        for (int i = 0; i < n; ++i) {
            const uint64_t tag = evs[i].data.u64;
            if (tag == kListen) {
                int c;
                // The listening socket is non-blocking, so this drains every pending connection
                // until accept4 fails.
                while ((c = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK)) >= 0) {
                    epoll_event e{};
                    e.events = EPOLLIN;
                    // The tag is the index the connection is about to get in conns.
                    e.data.u64 = conns.size();
                    epoll_ctl(ep, EPOLL_CTL_ADD, c, &e);
                    Conn conn{};
                    conn.fd = c;
                    conns.push_back(std::move(conn));
                }
                continue;
            }
            if (tag == kControl) {
                char cmd = 0;
                // End of file on the control pipe (the parent is gone) ends the loop as 'q' does;
                // any other byte turns recording on only when it is 'r', so 's' pauses.
                if (::read(ctlFd, &cmd, 1) <= 0 || cmd == 'q')
                    goto done;
                recording = cmd == 'r';
                continue;
            }
            Conn& c = conns[tag];
            ssize_t r;
            // The connections are non-blocking, so this reads until the socket is empty.
            while ((r = recv(c.fd, buf.data(), buf.size(), 0)) > 0) {
                // Telegrams are counted from the stream's byte total. For example, with 100-byte
                // telegrams, 250 bytes so far and 80 new ones, the count goes from 2 to 3, so one
                // telegram is recorded.
                const uint64_t before = c.received / uint64_t(telegramBytes);
                c.received += uint64_t(r);
                if (recording)
                    c.recorded += c.received / uint64_t(telegramBytes) - before;
                if (!stamped)
                    continue;
                // Walk the telegram boundaries inside this piece.
                uint64_t pos = c.received - uint64_t(r);
                for (ssize_t k = 0; k < r;) {
                    const uint64_t at = pos % uint64_t(telegramBytes);
                    // Takes either the rest of the piece or the rest of the current telegram,
                    // whichever is shorter.
                    const size_t take =
                        size_t(std::min<uint64_t>(uint64_t(r - k), uint64_t(telegramBytes) - at));
                    // Only the first 12 bytes are kept: the counter and the two halves of the
                    // deadline, as the plain sender writes them. For example, with 100-byte
                    // telegrams, at = 95 and r = 30, the first step takes 5 bytes and ends a
                    // telegram, and the next copies 12 of 25.
                    if (at < 12)
                        c.head.insert(c.head.end(), buf.data() + k,
                                      buf.data() + k + std::min<size_t>(take, size_t(12 - at)));
                    k += ssize_t(take);
                    pos += take;
                    if (pos % uint64_t(telegramBytes) == 0) {
                        // With telegrams shorter than 12 bytes the head never fills, so no
                        // lateness is recorded.
                        if (recording && c.head.size() >= 12) {
                            const int64_t due = int64_t((uint64_t(wb::GetU32BE(c.head.data() + 4)) << 32) |
                                                        wb::GetU32BE(c.head.data() + 8));
                            // Lateness is recorded in microseconds: nanoseconds divided by 1000.
                            late.Add((now - due) / 1000);
                        }
                        c.head.clear();
                    }
                }
            }
            // The peer closed: the socket is dropped from epoll and closed. A negative r only
            // means the socket is empty for now.
            if (r == 0) {
                epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
                ::close(c.fd);
            }
        }
    }
done:
    // least is the fewest telegrams recorded by any connection, closed ones included; it is 0 when
    // there are none.
    int64_t least = conns.empty() ? 0 : INT64_MAX, total = 0;
    for (const Conn& c : conns) {
        least = std::min(least, int64_t(c.recorded));
        total += int64_t(c.recorded);
    }
    const Lateness a = Of(late);
    // Six int64 values in the fixed order Finish reads; the 99.9th percentile is not sent.
    const int64_t head[6] = {int64_t(conns.size()), least, total, a.p50, a.p99, a.max};
    (void)!::write(resultFd, head, sizeof head);
    // _exit ends the forked child without running destructors or exit handlers inherited from the
    // parent.
    _exit(0);
}

} // namespace

// Listens on an ephemeral loopback port with a deep backlog, then forks. False when binding,
// listening, making a pipe or forking fails.
bool Sink::Start(int telegramBytes, bool stamped)
{
    int lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!wbtest::BindLoopback(lfd, 0, m_port) || ::listen(lfd, 4096) != 0) {
        ::close(lfd);
        return false;
    }
    int c[2], r[2];
    if (::pipe(c) != 0 || ::pipe(r) != 0)
        return false;
    m_child = ::fork();
    // In the child, RunSink never returns.
    if (m_child == 0) {
        ::close(c[1]);
        ::close(r[0]);
        RunSink(lfd, c[0], r[1], telegramBytes, stamped);
    }
    ::close(lfd);
    ::close(c[0]);
    ::close(r[1]);
    // The parent keeps the control write end and the result read end; closing its other copies
    // lets end of file reach each side when the other goes away.
    m_ctl = c[1];
    m_res = r[0];
    return m_child > 0;
}

void Sink::Command(char c) { (void)!::write(m_ctl, &c, 1); }
void Sink::Record() { Command('r'); }
void Sink::Pause() { Command('s'); }

// Sends 'q', then blocks for the child's six figures. When they do not arrive, out keeps its
// defaults. Then it reaps the child.
SinkResult Sink::Finish()
{
    SinkResult out;
    Command('q');
    int64_t head[6] = {};
    if (ReadAll(m_res, head, sizeof head)) {
        out.connections = head[0];
        out.least = head[1];
        out.total = head[2];
        // The 99.9th percentile is not carried over the pipe, so it is -1 here.
        out.arrival = {head[3], head[4], -1, head[5]};
    }
    ::waitpid(m_child, nullptr, 0);
    ::close(m_ctl);
    ::close(m_res);
    return out;
}

namespace {
// The timer slack of process `pid` (its main thread, which its measuring
// thread inherits it from), read once that thread exists (waits up to a
// second for it).
long SlackOf(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    // Makes up to 100 tries 10 ms apart, about a second in all.
    for (int tries = 0; tries < 100; ++tries) {
        int threads = 0;
        if (DIR* d = ::opendir((proc + "/task").c_str())) {
            while (dirent* e = ::readdir(d))
                threads += e->d_name[0] != '.';
            ::closedir(d);
        }
        // Two threads mean the measuring thread exists; -1 when the file cannot be read.
        if (threads >= 2) {
            long slack = -1;
            if (FILE* f = std::fopen((proc + "/timerslack_ns").c_str(), "r")) {
                if (std::fscanf(f, "%ld", &slack) != 1)
                    slack = -1;
                std::fclose(f);
            }
            return slack;
        }
        std::this_thread::sleep_for(10ms);
    }
    return -1;
}
} // namespace

Cyclictest::Cyclictest(int periodUs, int seconds) : m_periodUs(periodUs)
{
    // The whole run lives on this thread, so the constructor returns at once; Finish joins it.
    m_reader = std::thread([this, seconds] {
        // Inherited through fork and exec by cyclictest and its threads.
        prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        // The period in microseconds and the duration in seconds, as cyclictest's -i and -D.
        const std::string interval = "-i" + std::to_string(m_periodUs), duration = "-D" + std::to_string(seconds);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], 1);
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 2);
            ::execlp("cyclictest", "cyclictest", "-q", "-t1", interval.c_str(), duration.c_str(), "-h20000", "-m",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        if (pid < 0) {
            ::close(out[0]);
            return;
        }
        // Read while cyclictest is running.
        m_slack = SlackOf(pid);
        FILE* p = ::fdopen(out[0], "r");
        char line[256];
        while (p && std::fgets(line, sizeof line, p)) {
            long us, count;
            // Histogram lines are "latency count", and each adds count samples. Other lines fail
            // this parse and add nothing.
            if (std::sscanf(line, "%ld %ld", &us, &count) == 2)
                for (long i = 0; i < count; ++i)
                    m_hist.Add(us);
            // The overall maximum, which may lie beyond the histogram's range.
            std::sscanf(line, "# Max Latencies: %ld", &m_max);
        }
        if (p)
            std::fclose(p);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Success needs a normal exit with status 0 and at least one sample.
        m_ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && m_hist.n > 0;
    });
}

Cyclictest::~Cyclictest() { Finish(); }

bool Cyclictest::Finish()
{
    if (m_reader.joinable())
        m_reader.join();
    return m_ok;
}

Lateness Cyclictest::Late() const
{
    Lateness l = Of(m_hist);
    if (m_max >= 0)
        l.max = m_max; // beyond the histogram's range
    return l;
}

// Each sample counts its whole periods of lateness as lost. For example, with a 1000 µs period, a
// sample of 2500 µs counts 2. Samples past the histogram's range are not seen.
uint64_t Cyclictest::Lost() const
{
    uint64_t lost = 0;
    for (size_t us = 0; us < m_hist.b.size(); ++us)
        lost += uint64_t(m_hist.b[us]) * (us / size_t(m_periodUs));
    return lost;
}

Misses WhereMissed(const std::vector<uint64_t>& missedBy, const std::vector<uint32_t>& place,
                   const std::vector<uint32_t>& batch, std::vector<int64_t> missAt)
{
    Misses m;
    for (size_t i = 0; i < missedBy.size() && i < place.size() && i < batch.size(); ++i) {
        // The quarter of the batch a connection sits in, with batch 0 treated as 1. For example,
        // place 5 of a batch of 8 gives 20/8 = 2, the third quarter; place 7 gives 3.
        const size_t quarter = std::min<size_t>(3, size_t(place[i]) * 4 / std::max<uint32_t>(1, batch[i]));
        m.byQuarter[quarter] += missedBy[i];
        ++m.senders[quarter];
    }
    // missAt is taken by value, so sorting leaves the caller's copy alone. Runs of equal times
    // give the number of distinct miss instants and the largest number of misses at one instant.
    std::sort(missAt.begin(), missAt.end());
    for (size_t i = 0; i < missAt.size();) {
        size_t j = i;
        while (j < missAt.size() && missAt[j] == missAt[i])
            ++j;
        ++m.instants;
        m.mostAtOnce = std::max<uint64_t>(m.mostAtOnce, j - i);
        i = j;
    }
    return m;
}

void PlaceInBatches(const std::vector<BatchKey>& keys, std::vector<uint32_t>* place, std::vector<uint32_t>* batch)
{
    // Sorts by thread, period, phase and then order; a batch is a run that is equal in all but
    // order.
    const auto ordered = [](const BatchKey& k) { return std::tie(k.thread, k.periodNs, k.phaseNs, k.order); };
    const auto sameBatch = [](const BatchKey& a, const BatchKey& b) {
        return a.thread == b.thread && a.periodNs == b.periodNs && a.phaseNs == b.phaseNs;
    };
    std::vector<size_t> by(keys.size());
    for (size_t i = 0; i < by.size(); ++i)
        by[i] = i;
    std::sort(by.begin(), by.end(), [&](size_t a, size_t b) { return ordered(keys[a]) < ordered(keys[b]); });
    place->assign(keys.size(), 0);
    batch->assign(keys.size(), 0);
    // Each connection gets its rank within its run and the run's length. For example, three
    // connections on one thread with equal period and phase and orders 0, 4 and 8 get places 0, 1
    // and 2, each with batch 3.
    for (size_t first = 0; first < by.size();) {
        size_t end = first;
        while (end < by.size() && sameBatch(keys[by[end]], keys[by[first]]))
            ++end;
        for (size_t k = first; k < end; ++k) {
            (*place)[by[k]] = uint32_t(k - first);
            (*batch)[by[k]] = uint32_t(end - first);
        }
        first = end;
    }
}

std::string Misses::Shares() const
{
    double perSender[4] = {}, all = 0;
    for (int q = 0; q < 4; ++q) {
        // "-" when any quarter has no senders, since the per-sender averages would be undefined.
        if (senders[q] == 0)
            return "-";
        // Misses per sender in each quarter, printed as shares of their sum. For example, averages
        // 1, 1, 2 and 0 print "25/25/50/0 %"; "none" when all are 0.
        perSender[q] = double(byQuarter[q]) / double(senders[q]);
        all += perSender[q];
    }
    if (all <= 0)
        return "none";
    char t[48];
    std::snprintf(t, sizeof t, "%.0f/%.0f/%.0f/%.0f %%", 100 * perSender[0] / all, 100 * perSender[1] / all,
                  100 * perSender[2] / all, 100 * perSender[3] / all);
    return t;
}

void Misses::AddQuarters(const Misses& o)
{
    for (int q = 0; q < 4; ++q) {
        byQuarter[q] += o.byQuarter[q];
        senders[q] += o.senders[q];
    }
}

// Returns the first instant strictly after `after` that lies phaseNs past a multiple of the
// period, counted from the clock's epoch. For example, with a 1,000,000 ns period, t = 5,300,000
// and phase 200,000, the candidate 5,200,000 is not after t, so the result is 6,200,000.
Clock::time_point OnPhase(Clock::time_point after, nanoseconds period, int64_t phaseNs)
{
    const int64_t t = duration_cast<nanoseconds>(after.time_since_epoch()).count();
    int64_t due = t - t % period.count() + phaseNs;
    while (due <= t)
        due += period.count();
    return Clock::time_point(duration_cast<Clock::duration>(nanoseconds(due)));
}

PlainResult RunPlainSender(uint16_t port, int connections, const std::vector<nanoseconds>& periods, int telegramBytes,
                           unsigned threads,
                           const std::vector<int64_t>& phaseNs, Clock::time_point from, Clock::time_point until,
                           const std::function<void()>& atFrom, const std::function<void()>& atUntil)
{
    PlainResult result;
    struct Conn {
        int fd;
        nanoseconds period;
        int64_t phase = 0; // ns into the period
        Clock::time_point due;
        uint32_t counter = 0;
        Clock::time_point lastDue{}, lastStart{};
        uint64_t missed = 0;
        std::vector<int64_t> missAt; // ns of the steady clock
    };
    std::vector<Conn> conns;
    // Connections that fail to connect are skipped, so conns may hold fewer than asked.
    for (int i = 0; i < connections; ++i) {
        const int fd = wbtest::ConnectLoopback(port);
        if (fd < 0)
            continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Phases and periods are handed out cyclically by connection index; periods must not be
        // empty.
        const int64_t phase = phaseNs.empty() ? 0 : phaseNs[size_t(i) % phaseNs.size()];
        const nanoseconds period = periods[size_t(i) % periods.size()];
        Conn c{};
        c.fd = fd;
        c.period = period;
        c.phase = phase;
        // The first deadline is at least one period away and on its phase.
        c.due = OnPhase(Clock::now() + period, period, phase);
        conns.push_back(std::move(c));
    }
    // The threads go on a little past `until`, so their CPU clocks can still
    // be read there.
    const auto end = until + 50ms;
    std::vector<Histogram> late(threads), jitter(threads, Histogram(10001));
    std::vector<uint64_t> sent(threads), missed(threads);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0); // the finest wake-up, as the timer service asks
            std::vector<uint8_t> telegram(size_t(telegramBytes), 0);
            using Item = std::pair<Clock::time_point, size_t>;
            std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
            // Connection i is served by thread i % threads, the same split the batch keys use
            // below.
            for (size_t i = t; i < conns.size(); i += threads)
                heap.push({conns[i].due, i});
            // The deadline being served and when the thread woke for it.
            Clock::time_point batchDue = Clock::time_point::min(), woke{};
            while (!heap.empty()) {
                auto [due, i] = heap.top();
                heap.pop();
                if (due > end)
                    break;
                const auto ns = duration_cast<nanoseconds>(due.time_since_epoch()).count();
                // An absolute timespec in the clock's nanoseconds, slept on with CLOCK_MONOTONIC;
                // the sleep resumes after signals.
                const timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
                if (Clock::now() < due)
                    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
                    }
                const auto now = Clock::now();
                if (due != batchDue) {
                    batchDue = due;
                    woke = now;
                }
                // Only deadlines inside [from, until) count toward the figures.
                const bool measuring = due >= from && due < until;
                const nanoseconds period = conns[i].period;
                // Telegram layout: a big-endian counter, then the deadline's high and low 32 bits,
                // which the sink reads back as the stamp.
                wb::PutU32BE(telegram.data(), conns[i].counter++);
                wb::PutU32BE(telegram.data() + 4, uint32_t(uint64_t(ns) >> 32));
                wb::PutU32BE(telegram.data() + 8, uint32_t(ns));
                (void)!::send(conns[i].fd, telegram.data(), telegram.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                auto next = due + period;
                // Woke late past further deadlines: the connections due now
                // all skip them, whatever their place in the batch.
                if (next <= woke) {
                    // For example, with a 1 ms period, due at 10 ms and woke at 12.5 ms, skipped =
                    // 2 and next = 13 ms, the first deadline after the wake-up.
                    const auto skipped = (woke - due) / period;
                    next = due + (skipped + 1) * period;
                    if (measuring) {
                        missed[t] += uint64_t(skipped);
                        conns[i].missed += uint64_t(skipped);
                        // Records the first skipped deadline, at most 1000 per connection.
                        if (conns[i].missAt.size() < 1000)
                            conns[i].missAt.push_back(duration_cast<nanoseconds>((due + period).time_since_epoch()).count());
                    }
                }
                if (measuring) {
                    // Lateness in µs of the send against its deadline.
                    late[t].Add(duration_cast<microseconds>(now - due).count());
                    // Jitter counts only when the previous deadline served was exactly one period
                    // earlier, that is, with no skip between; it is the interval's distance from
                    // the period.
                    if (due - conns[i].lastDue == period)
                        jitter[t].Add(std::abs(duration_cast<microseconds>(now - conns[i].lastStart - period).count()));
                    ++sent[t];
                }
                conns[i].lastDue = due;
                conns[i].lastStart = now;
                heap.push({next, i});
            }
        });
    // Sums the pool threads' CPU clocks; the threads must still be running when it is read, which
    // is why they continue 50 ms past until.
    const auto poolCpu = [&] {
        double s = 0;
        for (auto& th : pool) {
            clockid_t id;
            timespec ts{};
            if (pthread_getcpuclockid(th.native_handle(), &id) == 0 && clock_gettime(id, &ts) == 0)
                s += double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
        }
        return s;
    };
    // atFrom and atUntil run at the window's edges, between the two CPU readings.
    std::this_thread::sleep_until(from);
    const double cpu0 = poolCpu();
    atFrom();
    std::this_thread::sleep_until(until);
    const double cpu1 = poolCpu();
    atUntil();
    // The threads end once their next deadline lies past `end`.
    for (auto& th : pool)
        th.join();
    std::vector<BatchKey> keys;
    for (size_t i = 0; i < conns.size(); ++i) {
        ::close(conns[i].fd);
        result.missedBy.push_back(conns[i].missed);
        result.missAt.insert(result.missAt.end(), conns[i].missAt.begin(), conns[i].missAt.end());
        // Equal deadlines go in connection order.
        keys.push_back({i % threads, conns[i].period.count(), conns[i].phase, i});
    }
    PlaceInBatches(keys, &result.place, &result.batch);
    for (unsigned t = 0; t < threads; ++t) {
        result.jitter.Merge(jitter[t]);
        result.late.Merge(late[t]);
        result.sent += sent[t];
        result.missed += missed[t];
    }
    // CPU seconds of the sender threads within the window only.
    result.cpuSeconds = cpu1 - cpu0;
    return result;
}

// Runs a Qt event loop for d, or until done() returns true. done() is checked first and then every
// 10 ms.
void RunEventLoop(milliseconds d, const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer::singleShot(d, &loop, &QEventLoop::quit);
    QTimer check;
    if (done) {
        if (done())
            return;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (done())
                loop.quit();
        });
        check.start(10);
    }
    loop.exec();
}

void RunEventLoopUntil(Clock::time_point until)
{
    // The event loop's own timer wakes a few ms late (it waits in whole ms,
    // then the thread has to be scheduled): it ends the loop a little early,
    // and the thread sleeps to the deadline as the plain sender's does.
    constexpr auto kEarly = 10ms;
    // With less than 10 ms left, no loop runs and the thread only sleeps.
    const auto left = duration_cast<milliseconds>(until - kEarly - Clock::now());
    if (left > 0ms) {
        QEventLoop loop;
        QTimer end;
        // A precise timer, so the loop's own wake-up is as close to the mark as Qt allows.
        end.setTimerType(Qt::PreciseTimer);
        end.setSingleShot(true);
        QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
        end.start(left);
        loop.exec();
    }
    std::this_thread::sleep_until(until);
}

// User and system CPU seconds of the whole process, with its voluntary and involuntary context
// switches.
Usage ProcessUsage()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {seconds(u.ru_utime), seconds(u.ru_stime), u.ru_nvcsw, u.ru_nivcsw};
}

} // namespace cyclebench
