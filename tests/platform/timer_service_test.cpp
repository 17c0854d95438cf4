// The timer service under load: many threads stopping many timers at once,
// ticks of one timer that never overlap, a new earlier deadline waking a
// dispatcher that sleeps towards a later one, later or stopped deadlines
// around a sleeping dispatcher, timers on the shared grid, and the ticks of
// a batch that run late through the batch's own fault.
#include "EventLoop.h"
#include "platform/TimerService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using wb::TimerService;
using wbtest::WaitFor;

namespace {

void BusyFor(std::chrono::microseconds d)
{
    const auto end = TimerService::Clock::now() + d;
    while (TimerService::Clock::now() < end) {
    }
}

// Counts its ticks; flags a tick that overlaps another of its own and a tick
// that runs after Stop returned.
struct Probe : wb::ITimerTarget {
    std::atomic<int> ticks{0};
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> stopped{false};
    std::atomic<bool> tickAfterStop{false};
    std::chrono::microseconds work{0};

    void OnTimerTick() override
    {
        if (inside.fetch_add(1) != 0)
            overlapped = true;
        if (stopped)
            tickAfterStop = true;
        BusyFor(work);
        ++ticks;
        inside.fetch_sub(1);
    }
};

} // namespace

TEST(TimerService, ConcurrentStopsOfDifferentTimersUnderLoad)
{
    TimerService service(3);
    constexpr int kThreads = 8, kPerThread = 30;
    std::vector<std::unique_ptr<Probe>> probes;
    std::vector<uint64_t> ids;
    for (int i = 0; i < kThreads * kPerThread; ++i) {
        probes.push_back(std::make_unique<Probe>());
        probes.back()->work = std::chrono::microseconds(20 + (i % 7) * 30);
        ids.push_back(service.Start(probes.back().get(), 0ms, 1ms));
    }
    ASSERT_TRUE(WaitFor([&] {
        for (auto& p : probes)
            if (p->ticks < 2)
                return false;
        return true;
    }));

    std::atomic<int> stoppedActive{0};
    std::vector<std::thread> stoppers;
    for (int t = 0; t < kThreads; ++t)
        stoppers.emplace_back([&, t] {
            for (int k = 0; k < kPerThread; ++k) {
                const int i = t * kPerThread + k;
                stoppedActive += service.Stop(ids[size_t(i)]);
                // Stop has returned: no tick of this timer runs or may start.
                if (probes[size_t(i)]->inside != 0)
                    probes[size_t(i)]->tickAfterStop = true;
                probes[size_t(i)]->stopped = true;
            }
        });
    for (auto& th : stoppers)
        th.join();
    EXPECT_EQ(stoppedActive, kThreads * kPerThread);
    wbtest::Pump(30ms);
    for (auto& p : probes) {
        EXPECT_FALSE(p->tickAfterStop);
        EXPECT_FALSE(p->overlapped);
    }
    EXPECT_EQ(service.GetStats().timers, 0u);
}

TEST(TimerService, TicksOfOneTimerNeverOverlap)
{
    // Ticks three times as long as the period, on a service with several
    // threads: late ticks skip deadlines instead of running side by side.
    TimerService service(4);
    std::vector<std::unique_ptr<Probe>> probes;
    std::vector<uint64_t> ids;
    for (int i = 0; i < 8; ++i) {
        probes.push_back(std::make_unique<Probe>());
        probes.back()->work = 3ms;
        ids.push_back(service.Start(probes.back().get(), 0ms, 1ms));
    }
    ASSERT_TRUE(WaitFor([&] {
        for (auto& p : probes)
            if (p->ticks < 20)
                return false;
        return true;
    }));
    for (uint64_t id : ids)
        service.Stop(id);
    for (auto& p : probes)
        EXPECT_FALSE(p->overlapped);
    EXPECT_GT(service.GetStats().missed, 0u);
}

TEST(TimerService, EarlierDeadlineWakesASleepingDispatcher)
{
    TimerService service(1);
    Probe late, soon;
    const uint64_t lateId = service.Start(&late, 1h, 1h);
    std::this_thread::yield();
    const uint64_t soonId = service.Start(&soon, 5ms, 0ms);
    EXPECT_TRUE(WaitFor([&] { return soon.ticks == 1; }, 2s));
    EXPECT_EQ(late.ticks, 0);
    service.Stop(soonId);
    EXPECT_TRUE(service.Stop(lateId));
}

TEST(TimerService, LaterAndStoppedDeadlinesAroundASleepingDispatcher)
{
    // A timer started behind the one the dispatcher sleeps towards ticks in
    // its turn; a stopped timer at the head of the queue neither ticks nor
    // keeps the live ones behind it from ticking.
    TimerService service(1);
    Probe first, second, stopped;
    const uint64_t stoppedId = service.Start(&stopped, 100ms, 0ms);
    const uint64_t firstId = service.Start(&first, 200ms, 0ms);
    std::this_thread::yield();
    const uint64_t secondId = service.Start(&second, 300ms, 0ms);
    // A machine that stalls this thread for 100 ms lets it tick first.
    const bool stoppedInTime = service.Stop(stoppedId);
    EXPECT_TRUE(WaitFor([&] { return first.ticks == 1 && second.ticks == 1; }, 5s));
    EXPECT_EQ(stopped.ticks, stoppedInTime ? 0 : 1);
    EXPECT_FALSE(service.Stop(firstId)); // one-shots that ticked are gone
    EXPECT_FALSE(service.Stop(secondId));
    EXPECT_EQ(service.GetStats().timers, 0u);
}

TEST(TimerService, RestartsWithLongDelaysDoNotPileUp)
{
    // The reconnect pattern: a timer stopped and started again and again.
    TimerService service(1);
    Probe p;
    uint64_t id = 0;
    for (int i = 0; i < 100000; ++i) {
        service.Stop(id);
        id = service.Start(&p, 1h, 1h);
    }
    EXPECT_EQ(service.GetStats().timers, 1u);
    EXPECT_LT(service.GetStats().queued, 1000u);
    EXPECT_TRUE(service.Stop(id));
}

TEST(TimerService, AStalledTimerResumesOnTheNextFutureDeadlineWithoutCatchingUp)
{
    // The first tick stalls until 5.5 periods after its deadline. The
    // deadline one period on is overdue and runs at once; those that passed
    // during the stall are skipped, not run in a burst; the ticks go on from
    // the first deadline after the stall (six periods after the first on an
    // idle machine). Checked against when the first tick began, when the
    // stall ended and when the overdue tick began, so a busy machine does
    // not fail it.
    static constexpr auto kPeriod = 100ms;
    using Clock = TimerService::Clock;
    struct Stalling : wb::ITimerTarget {
        std::vector<Clock::time_point> deadlines, started;
        Clock::time_point stallEnd;
        std::atomic<int> ticks{0};
        void OnTimerTick() override
        {
            if (ticks >= 3)
                return;
            const auto due = TimerService::TickDeadline();
            started.push_back(Clock::now());
            deadlines.push_back(due);
            if (deadlines.size() == 1) {
                while (Clock::now() < due + kPeriod * 11 / 2) {
                }
                stallEnd = Clock::now();
            }
            ++ticks;
        }
    } target;
    TimerService service(1);
    const uint64_t id = service.Start(&target, 0ms, kPeriod);
    ASSERT_TRUE(WaitFor([&] { return target.ticks >= 3; }, 5s));
    service.Stop(id);
    const auto first = target.deadlines[0];
    // The overdue one, once: the first deadline still ahead when the thread
    // took up the first tick (one period on, unless a busy machine ran that
    // tick late itself), run although the stall had passed it.
    const auto overdue = target.deadlines[1];
    EXPECT_EQ((overdue - first) % kPeriod, Clock::duration::zero());
    EXPECT_GT(overdue, first);
    EXPECT_LE(overdue - kPeriod, target.started[0]);
    EXPECT_LT(overdue, target.stallEnd);
    const auto resumed = target.deadlines[2];
    EXPECT_EQ((resumed - first) % kPeriod, Clock::duration::zero()); // on the grid
    EXPECT_GT(resumed, target.stallEnd);                 // in the future when the skip was made
    EXPECT_LE(resumed - kPeriod, target.started[1]);     // and the first such deadline
    EXPECT_GE(resumed - first, kPeriod * 6);
    // Every deadline between the overdue one and the resumed one is counted.
    EXPECT_EQ(service.GetStats().missed, uint64_t((resumed - first) / kPeriod - 2));
}

namespace {
// Notes the deadlines of its first ticks.
struct DeadlineNotes : wb::ITimerTarget {
    static constexpr size_t kKept = 20;
    std::mutex m;
    std::vector<TimerService::Clock::time_point> deadlines;
    void OnTimerTick() override
    {
        std::lock_guard lock(m);
        if (deadlines.size() < kKept)
            deadlines.push_back(TimerService::TickDeadline());
    }
    bool Full()
    {
        std::lock_guard lock(m);
        return deadlines.size() == kKept;
    }
};

bool OnTheGrid(TimerService::Clock::time_point t)
{
    return t.time_since_epoch() % TimerService::kGrid == TimerService::Clock::duration::zero();
}
} // namespace

TEST(TimerService, GridTimersStartedAtScatteredInstantsShareTheGridAndNeverTickEarly)
{
    // Periodic timers started on the grid at instants scattered over a few
    // grid steps. Each first deadline is the first grid instant at or after
    // its start plus the first delay: never earlier, and the same for all
    // the timers whose starts round to the same instant. Every later
    // deadline lies on the grid and a whole number of periods after the
    // first, however late the ticks ran: no drift.
    using Clock = TimerService::Clock;
    static constexpr auto kPeriod = 3ms;
    TimerService service(2);
    constexpr int kTimers = 12;
    std::vector<std::unique_ptr<DeadlineNotes>> notes;
    std::vector<Clock::time_point> before, after;
    std::vector<uint64_t> ids;
    for (int i = 0; i < kTimers; ++i) {
        notes.push_back(std::make_unique<DeadlineNotes>());
        before.push_back(Clock::now());
        ids.push_back(service.Start(notes.back().get(), kPeriod, kPeriod, 0, TimerService::FirstTick::OnGrid));
        after.push_back(Clock::now());
        BusyFor(150us);
    }
    ASSERT_TRUE(WaitFor([&] { return std::all_of(notes.begin(), notes.end(), [](auto& n) { return n->Full(); }); },
                        10s));
    for (uint64_t id : ids)
        service.Stop(id);
    for (int i = 0; i < kTimers; ++i) {
        SCOPED_TRACE(i);
        const auto& d = notes[size_t(i)]->deadlines;
        EXPECT_GE(d[0], before[size_t(i)] + kPeriod);
        EXPECT_GE(d[0], TimerService::OnGrid(before[size_t(i)] + kPeriod));
        EXPECT_LE(d[0], TimerService::OnGrid(after[size_t(i)] + kPeriod));
        for (size_t k = 0; k < d.size(); ++k) {
            EXPECT_TRUE(OnTheGrid(d[k])) << k;
            EXPECT_EQ((d[k] - d[0]) % kPeriod, Clock::duration::zero()) << k;
            if (k > 0) {
                EXPECT_GT(d[k], d[k - 1]);
            }
        }
    }
}

TEST(TimerService, TicksDueAtOneInstantRunOnOneWakeUp)
{
    // Ten timers on one dispatch thread, started on the grid 60 us apart
    // within one grid step, share their deadlines: the thread goes to sleep
    // once per deadline, not once per timer. (Starts that straddle a grid
    // instant are made again.)
    using Clock = TimerService::Clock;
    static constexpr auto kPeriod = 5ms;
    constexpr int kTimers = 10;
    TimerService service(1);
    std::vector<std::unique_ptr<Probe>> probes;
    for (int i = 0; i < kTimers; ++i)
        probes.push_back(std::make_unique<Probe>());
    std::vector<uint64_t> ids;
    for (int attempt = 0; attempt < 50; ++attempt) {
        for (uint64_t id : ids)
            service.Stop(id);
        ids.clear();
        const auto before = Clock::now();
        for (auto& p : probes) {
            ids.push_back(service.Start(p.get(), kPeriod, kPeriod, 0, TimerService::FirstTick::OnGrid));
            BusyFor(60us);
        }
        if (TimerService::OnGrid(before + kPeriod) == TimerService::OnGrid(Clock::now() + kPeriod))
            break;
    }
    const auto allTicked = [&](int n) {
        return std::all_of(probes.begin(), probes.end(), [n](auto& p) { return p->ticks >= n; });
    };
    ASSERT_TRUE(WaitFor([&] { return allTicked(1); }, 5s));
    const auto s0 = service.GetStats();
    ASSERT_TRUE(WaitFor([&] { return allTicked(12); }, 10s));
    const auto s1 = service.GetStats();
    for (uint64_t id : ids)
        service.Stop(id);
    // Between two looks at the counters, each passed deadline ran its ten
    // ticks after one sleep; the looks may each cut one deadline short, and
    // a stall that makes some of the timers skip a deadline the others keep
    // may cost one more.
    const uint64_t ticks = s1.ticks - s0.ticks, sleeps = s1.sleeps - s0.sleeps;
    EXPECT_LE(sleeps, ticks / kTimers + 2 + (s1.missed - s0.missed));
}

TEST(TimerService, ANewTimerGoesToTheFirstThreadWithRoomElseToTheLeastBusy)
{
    struct Case {
        std::vector<size_t> timers;
        size_t budget;
        size_t thread;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, 125, 0},       // an idle service opens its first thread
        {{124, 0, 0, 0}, 125, 0},     // the last room on the first
        {{125, 0, 0, 0}, 125, 1},     // full: the next one opens
        {{125, 125, 3, 0}, 125, 2},   // the first with room, not the emptiest
        {{40, 125, 0, 0}, 125, 0},    // room freed by stops is taken again first
        {{130, 126, 127, 125}, 125, 3}, // all full: the one with the fewest
        {{126, 125, 125, 130}, 125, 1}, // of equals, the first
        {{0}, 125, 0},                // one thread takes everything
        {{500}, 125, 0},
        {{1, 0}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.timers));
        EXPECT_EQ(TimerService::PickThread(c.timers, c.budget), c.thread);
    }
}

TEST(TimerService, TimersFillOneThreadBeforeTheNextOpens)
{
    TimerService service(4, 3);
    std::vector<std::unique_ptr<Probe>> probes;
    std::vector<uint64_t> ids;
    const auto start = [&] {
        probes.push_back(std::make_unique<Probe>());
        ids.push_back(service.Start(probes.back().get(), 1h, 1h));
    };
    for (int i = 0; i < 3; ++i)
        start();
    EXPECT_EQ(service.GetStats().threadsInUse, 1u);
    start();
    EXPECT_EQ(service.GetStats().threadsInUse, 2u);
    // A replacement started outside a tick of the timer it replaces is
    // placed as a new one: into the room its stop freed.
    service.Stop(ids[3]);
    EXPECT_EQ(service.GetStats().threadsInUse, 1u);
    service.Stop(ids[0]);
    ids[0] = service.Start(probes[3].get(), 1h, 1h, ids[3]);
    EXPECT_EQ(service.GetStats().threadsInUse, 1u);
    for (uint64_t id : ids)
        service.Stop(id);
    EXPECT_EQ(service.GetStats().threadsInUse, 0u);
}

TEST(TimerService, AReplacementStartedInsideATickStaysOnItsThread)
{
    // One timer a thread: `other` fills the first thread, the restarting
    // timer goes to the second, then `other` stops, so the placement rule
    // alone would put each replacement on the first thread, beside the
    // tick that started it. A tick may restart more than once: the later
    // replacements replace one whose own tick is not the one running.
    for (const int restartsPerTick : {1, 2, 3}) {
        SCOPED_TRACE(restartsPerTick);
        TimerService service(2, 1);
        Probe other;
        struct Restarter : wb::ITimerTarget {
            TimerService* service = nullptr;
            int restarts = 1;
            std::atomic<uint64_t> id{0};
            std::atomic<int> inside{0}, n{0};
            std::atomic<bool> overlapped{false};
            void OnTimerTick() override
            {
                if (inside.fetch_add(1) != 0)
                    overlapped = true;
                if (n < 30) {
                    for (int i = 0; i < restarts; ++i) {
                        const uint64_t old = id;
                        service->Stop(old);
                        id = service->Start(this, 1ms, 0ms, old); // due before this tick ends
                    }
                }
                BusyFor(3ms);
                ++n;
                inside.fetch_sub(1);
            }
        } r;
        r.service = &service;
        r.restarts = restartsPerTick;
        const uint64_t otherId = service.Start(&other, 1h, 1h);
        r.id = service.Start(&r, 50ms, 0ms);
        service.Stop(otherId);
        EXPECT_TRUE(WaitFor([&] { return r.n >= 31; }, 10s));
        service.Stop(r.id);
        EXPECT_FALSE(r.overlapped);
    }
}

TEST(TimerService, TicksDueAtOneInstantRunInTheOrderTheTimersStarted)
{
    // A tick's place in its thread's batch is its timer's place among those
    // started: the same every period, so its period jitter does not take in
    // the work of a batch shuffled anew each time. (Starts that straddle a
    // grid instant are made again.)
    using Clock = TimerService::Clock;
    static constexpr auto kPeriod = 2ms;
    constexpr int kTimers = 40, kPeriods = 10;
    struct Ordered : wb::ITimerTarget {
        int index = 0;
        std::mutex* m = nullptr;
        std::vector<std::pair<Clock::time_point, int>>* order = nullptr;
        void OnTimerTick() override
        {
            std::lock_guard lock(*m);
            order->push_back({TimerService::TickDeadline(), index});
        }
    };
    TimerService service(1);
    std::mutex m;
    std::vector<std::pair<Clock::time_point, int>> order;
    std::vector<Ordered> timers(kTimers);
    std::vector<uint64_t> ids;
    for (int attempt = 0; attempt < 50; ++attempt) {
        for (uint64_t id : ids)
            service.Stop(id);
        ids.clear();
        {
            std::lock_guard lock(m);
            order.clear();
        }
        const auto before = Clock::now();
        for (int i = 0; i < kTimers; ++i) {
            timers[size_t(i)].index = i;
            timers[size_t(i)].m = &m;
            timers[size_t(i)].order = &order;
            ids.push_back(service.Start(&timers[size_t(i)], kPeriod, kPeriod, 0, TimerService::FirstTick::OnGrid));
        }
        if (TimerService::OnGrid(before + kPeriod) == TimerService::OnGrid(Clock::now() + kPeriod))
            break;
    }
    // Per deadline, the timers that ticked for it, in the order they did (a
    // stall may make some of them skip one).
    std::map<Clock::time_point, std::vector<int>> byDeadline;
    const auto wholeBatches = [&] {
        std::lock_guard lock(m);
        byDeadline.clear();
        for (auto [due, index] : order)
            byDeadline[due].push_back(index);
        return std::count_if(byDeadline.begin(), byDeadline.end(),
                             [](const auto& d) { return d.second.size() == size_t(kTimers); });
    };
    ASSERT_TRUE(WaitFor([&] { return wholeBatches() >= kPeriods; }, 10s));
    for (uint64_t id : ids)
        service.Stop(id);
    wholeBatches();
    for (const auto& [due, indices] : byDeadline)
        EXPECT_TRUE(std::is_sorted(indices.begin(), indices.end())) << testing::PrintToString(indices);
}

TEST(TimerService, ATimerLateInItsBatchSkipsNoMoreThanTheFirst)
{
    // Eight timers share their deadlines on one thread. The first tick of the
    // first one holds the thread until two and a half periods after its
    // deadline, so the other seven of that batch run late past two further
    // deadlines through no fault of theirs. Every timer then skips the same
    // deadlines: each runs for the same ones, none twice, and the stall
    // does cost a deadline.
    using Clock = TimerService::Clock;
    static constexpr auto kPeriod = 20ms;
    constexpr int kTimers = 8;
    constexpr size_t kTicks = 5;
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
        std::atomic<bool> held{false};
        Clock::time_point heldFor{};
        void Open()
        {
            std::lock_guard lock(m);
            open = true;
            cv.notify_all();
        }
    } gate;
    // Notes its deadlines and stops itself at its last, so all stop at one.
    struct Batched : wb::ITimerTarget {
        TimerService* service = nullptr;
        Gate* gate = nullptr; // the first timer's only
        std::atomic<uint64_t> id{0};
        std::mutex m;
        std::vector<Clock::time_point> deadlines;
        void OnTimerTick() override
        {
            const auto due = TimerService::TickDeadline();
            if (gate) {
                std::unique_lock lock(gate->m);
                if (!gate->open) {
                    gate->heldFor = due;
                    gate->held = true;
                    gate->cv.wait_for(lock, 10s, [&] { return gate->open; });
                }
            }
            std::lock_guard lock(m);
            deadlines.push_back(due);
            if (deadlines.size() == kTicks)
                service->Stop(id);
        }
        std::vector<Clock::time_point> Deadlines()
        {
            std::lock_guard lock(m);
            return deadlines;
        }
    };
    std::vector<std::unique_ptr<Batched>> timers; // outlive the service's thread
    TimerService service(1);
    for (int i = 0; i < kTimers; ++i) {
        timers.push_back(std::make_unique<Batched>());
        timers.back()->service = &service;
    }
    timers[0]->gate = &gate;
    // Starts that straddle a grid instant are made again.
    uint64_t missedBefore = 0;
    for (int attempt = 0; attempt < 50; ++attempt) {
        gate.Open();
        for (auto& t : timers) {
            service.Stop(t->id);
            std::lock_guard lock(t->m);
            t->deadlines.clear();
        }
        {
            std::lock_guard lock(gate.m);
            gate.open = false;
            gate.held = false;
        }
        missedBefore = service.GetStats().missed;
        const auto before = Clock::now();
        for (auto& t : timers)
            t->id = service.Start(t.get(), kPeriod, kPeriod, 0, TimerService::FirstTick::OnGrid);
        if (TimerService::OnGrid(before + kPeriod) == TimerService::OnGrid(Clock::now() + kPeriod))
            break;
    }
    ASSERT_TRUE(WaitFor([&] { return gate.held.load(); }, 10s));
    const auto release = gate.heldFor + kPeriod * 5 / 2;
    ASSERT_TRUE(WaitFor([&] { return Clock::now() >= release; }, 10s));
    gate.Open();
    ASSERT_TRUE(WaitFor([&] { return service.GetStats().timers == 0; }, 10s));

    // Per timer, the deadlines it ran for, in periods after the first.
    const auto periodsAfterFirst = [&](Batched& t) {
        std::vector<int64_t> periods;
        for (auto due : t.Deadlines()) {
            EXPECT_EQ((due - gate.heldFor) % kPeriod, Clock::duration::zero());
            periods.push_back((due - gate.heldFor) / kPeriod);
        }
        return periods;
    };
    const auto first = periodsAfterFirst(*timers[0]);
    ASSERT_EQ(first.size(), kTicks);
    EXPECT_EQ(first[0], 0);
    uint64_t skipped = 0;
    for (size_t k = 1; k < first.size(); ++k) {
        ASSERT_GT(first[k], first[k - 1]) << k; // no deadline twice
        skipped += uint64_t(first[k] - first[k - 1] - 1);
    }
    EXPECT_GE(skipped, 1u);
    for (int i = 1; i < kTimers; ++i)
        EXPECT_EQ(periodsAfterFirst(*timers[size_t(i)]), first) << "timer " << i;
    // Each timer's skips are counted, the same for all of them (its last
    // tick may count some beyond the deadlines noted).
    const uint64_t missed = service.GetStats().missed - missedBefore;
    EXPECT_GE(missed, skipped * kTimers);
    EXPECT_EQ(missed % kTimers, 0u);
}
