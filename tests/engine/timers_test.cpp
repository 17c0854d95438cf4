#include "engine/ErrorTexts.h"
#include "engine/Timers.h"
#include "EventLoop.h"

#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono;
using namespace std::chrono_literals;

TEST(ErrorTexts, SocketCodesGiveOneSentence)
{
    const std::pair<int, const char*> cases[] = {
        {10035, "WinSock error 10035: Operation would block"},
        {10061, "WinSock error 10061: Connection refused"},
        {11004, "WinSock error 11004: Valid name, no data record of requested type"},
        {10049, "WinSock error 10049: Can't assign requested address"},
        {10069, "WinSock error 10069: Disc quota exceeded"},
        {10101, "WinSock error 10101: Disconnect"},
        {0, "WinSock error 0: Not a WinSock error"},
        {10001, "WinSock error 10001: Not a WinSock error"},
        {10072, "WinSock error 10072: Not a WinSock error"},
        {10090, "WinSock error 10090: Not a WinSock error"},
        {-1, "WinSock error -1: Not a WinSock error"},
    };
    for (auto [code, text] : cases) {
        std::string s = "stale";
        GetWinSockErrorText(code, s);
        EXPECT_EQ(s, text);
    }
}

TEST(ErrorTexts, SystemTextOrHexCode)
{
    EXPECT_EQ(GetSystemErrorText(0x2AF9), "0x2AF9");
    EXPECT_EQ(GetSystemErrorText(0xFFFFFFFF), "0xFFFFFFFF");
    EXPECT_EQ(GetSystemErrorText(ENODEV), "No such device");
    const std::string t = GetSystemErrorText(ENETDOWN);
    EXPECT_FALSE(t.empty());
    EXPECT_EQ(t.find_first_of("\r\n"), std::string::npos);
}

namespace {
// Records tick times; optionally holds each tick for a while.
class Recorder : public CTimers {
public:
    ~Recorder() override { StopTimer(); }
    void OnTimer() override
    {
        std::lock_guard lock(m);
        ticks.push_back(steady_clock::now());
        due.push_back(wb::TimerService::TickDeadline());
        onGui = onGui || QThread::currentThread() == QCoreApplication::instance()->thread();
        if (hold.count())
            std::this_thread::sleep_for(hold);
        ++inTickDone;
    }
    size_t Count()
    {
        std::lock_guard lock(m);
        return ticks.size();
    }
    std::vector<steady_clock::time_point> Ticks()
    {
        std::lock_guard lock(m);
        return ticks;
    }
    std::vector<steady_clock::time_point> Deadlines()
    {
        std::lock_guard lock(m);
        return due;
    }
    bool Multimedia() const { return m_bMultimedia == 1; }
    std::mutex m;
    std::vector<steady_clock::time_point> ticks;
    std::vector<steady_clock::time_point> due; // the deadline each tick was due at
    bool onGui = false;
    microseconds hold{0};
    std::atomic<int> inTickDone{0};
};

bool WaitTicks(Recorder& r, size_t n, milliseconds timeout = 5s)
{
    auto end = steady_clock::now() + timeout;
    while (r.Count() < n && steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    return r.Count() >= n;
}
} // namespace

TEST(Timers, PreciseModeTicksFirstAfterOnePeriodQueueModeAtOnce)
{
    {
        Recorder r;
        const auto start = steady_clock::now();
        ASSERT_TRUE(r.StartTimer(60, false));
        EXPECT_TRUE(r.Multimedia());
        ASSERT_TRUE(WaitTicks(r, 1));
        EXPECT_GE(r.Ticks()[0] - start, 59ms);
        EXPECT_TRUE(r.StopTimer());
        EXPECT_FALSE(r.onGui);
    }
    {
        CTimers::SetPreciseTimerAvailable(false);
        Recorder r;
        const auto start = steady_clock::now();
        ASSERT_TRUE(r.StartTimer(200, false));
        EXPECT_FALSE(r.Multimedia());
        ASSERT_TRUE(WaitTicks(r, 1));
        EXPECT_LT(r.Deadlines()[0] - start, 150ms); // due at once, however late it ran
        ASSERT_TRUE(WaitTicks(r, 2));
        EXPECT_GE(r.Ticks()[1] - start, 199ms);
        EXPECT_TRUE(r.StopTimer());
        EXPECT_TRUE(r.StopTimer()); // an idle queue timer stops "successfully"
        CTimers::SetPreciseTimerAvailable(true);
    }
    Recorder idle;
    EXPECT_FALSE(idle.StopTimer()); // an idle precise timer does not
}

TEST(Timers, PrecisePeriodicTicksOnTheMillisecondGridOneShotsAndQueueTimersAsStarted)
{
    // A precise periodic timer's first deadline is one period after the
    // start, rounded up to the service's 1 ms grid, like a timer of 1 ms
    // resolution; a one-shot and the queue fall-back keep theirs unrounded
    // (the queue's periodic timer ticks first at once).
    using Clock = wb::TimerService::Clock;
    struct Case {
        bool precise, oneShot, onGrid;
        milliseconds firstDelay; // before rounding
    };
    constexpr milliseconds kPeriod = 7ms;
    const Case cases[] = {
        {true, false, true, kPeriod},
        {true, true, false, kPeriod},
        {false, false, false, 0ms},
        {false, true, false, kPeriod},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "precise " << c.precise << ", one-shot " << c.oneShot);
        CTimers::SetPreciseTimerAvailable(c.precise);
        Recorder t;
        const auto before = Clock::now();
        ASSERT_TRUE(t.StartTimer(unsigned(kPeriod.count()), c.oneShot));
        const auto after = Clock::now();
        CTimers::SetPreciseTimerAvailable(true);
        const size_t want = c.oneShot ? 1 : 2;
        ASSERT_TRUE(WaitTicks(t, want));
        t.StopTimer();
        const std::vector<Clock::time_point> due = t.Deadlines();
        const auto first = due[0];
        if (c.onGrid) {
            EXPECT_EQ(first, wb::TimerService::OnGrid(first));
            EXPECT_GE(first, wb::TimerService::OnGrid(before + c.firstDelay));
            EXPECT_LE(first, wb::TimerService::OnGrid(after + c.firstDelay));
        } else {
            EXPECT_GE(first, before + c.firstDelay);
            EXPECT_LE(first, after + c.firstDelay);
        }
        if (!c.oneShot) { // a whole number of periods on (a busy machine may skip some)
            EXPECT_GT(due[1], first);
            EXPECT_EQ((due[1] - first) % kPeriod, Clock::duration::zero());
        }
    }
}

TEST(Timers, PeriodicTicksKeepTheirGridWithoutDrift)
{
    // Every tick is due a whole number of periods after the first, however
    // late the ticks before it ran: a late tick never pushes the grid. A tick
    // that runs so late that it passes deadlines skips them, but each one
    // skipped is counted, so none goes missing unnoticed; and no tick runs
    // before it is due. Ticks that take longer than the period skip on every
    // tick; quick ones only when the machine is busy.
    using Clock = wb::TimerService::Clock;
    // Also notes the service's count of skipped deadlines in each tick. A
    // tick's skips are counted when it is taken up, before it runs: those of
    // the last tick lie past its deadline, so they are left out of the span
    // from the first tick to the last.
    struct GridRecorder : Recorder {
        ~GridRecorder() override { StopTimer(); }
        void OnTimer() override
        {
            {
                std::lock_guard lock(m);
                missedAt.push_back(wb::TimerService::Instance().GetStats().missed);
            }
            Recorder::OnTimer();
        }
        std::vector<uint64_t> missedAt;
    };
    struct Case {
        microseconds hold;
        size_t ticks;
    };
    for (const Case c : {Case{0us, 60}, Case{25ms, 12}}) {
        SCOPED_TRACE(testing::Message() << "ticks taking " << c.hold.count() << " us");
        GridRecorder r;
        r.hold = c.hold;
        const uint64_t missedBefore = wb::TimerService::Instance().GetStats().missed;
        const auto start = Clock::now();
        r.StartTimer(10, false);
        ASSERT_TRUE(WaitTicks(r, c.ticks, 10s));
        r.StopTimer();
        const auto ran = r.Ticks();
        const auto due = r.Deadlines();
        EXPECT_GE(due[0], start + 10ms);
        for (size_t k = 0; k < due.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_GE(ran[k], due[k]) << "a tick ran early";
            if (k == 0)
                continue;
            EXPECT_GT(due[k], due[k - 1]);
            EXPECT_EQ((due[k] - due[0]) % 10ms, Clock::duration::zero()) << "off the grid";
        }
        const uint64_t missed = r.missedAt[due.size() - 2] - missedBefore;
        EXPECT_EQ(uint64_t((due.back() - due[0]) / 10ms), due.size() - 1 + missed)
            << "deadlines skipped without being counted";
        if (c.hold > 10ms) {
            EXPECT_GT(missed, 0u) << "ticks longer than the period skipped nothing";
        }
    }
}

TEST(Timers, OneShotTicksOnce)
{
    Recorder r;
    r.StartTimer(5, true);
    ASSERT_TRUE(WaitTicks(r, 1));
    std::this_thread::sleep_for(30ms); // would hold 5 more ticks of a periodic timer
    EXPECT_EQ(r.Count(), 1u);
    EXPECT_FALSE(r.StopTimer());
}

namespace {
uint64_t ActiveTimers() { return wb::TimerService::Instance().GetStats().timers; }
} // namespace

TEST(Timers, PeriodZeroTicksOnceAtOnceAndNeverAgain)
{
    for (bool precise : {true, false}) {
        SCOPED_TRACE(precise ? "precise" : "queue");
        CTimers::SetPreciseTimerAvailable(precise);
        Recorder r;
        const uint64_t before = ActiveTimers();
        const auto start = steady_clock::now();
        ASSERT_TRUE(r.StartTimer(0, false));
        ASSERT_TRUE(WaitTicks(r, 1));
        EXPECT_LT(r.Deadlines()[0] - start, 150ms); // due at once, however late it ran
        // Its only tick has come: no timer is left to tick again.
        EXPECT_EQ(ActiveTimers(), before);
        EXPECT_EQ(r.Count(), 1u);
        r.StopTimer();
    }
    CTimers::SetPreciseTimerAvailable(true);
}

TEST(Timers, APeriodTheTimerCannotHoldIsRefusedNeverRunShorter)
{
    for (bool precise : {true, false}) {
        SCOPED_TRACE(precise ? "precise" : "queue");
        CTimers::SetPreciseTimerAvailable(precise);
        for (unsigned period : {CTimers::kMaxPeriodMs + 1, 0xFFFFFFFFu}) {
            SCOPED_TRACE(period);
            Recorder r;
            const uint64_t before = ActiveTimers();
            ASSERT_TRUE(r.StartTimer(5, false));
            ASSERT_TRUE(WaitTicks(r, 1));
            // Refused, and the timer that ran is stopped: none of r's runs.
            EXPECT_FALSE(r.StartTimer(period, false));
            EXPECT_EQ(ActiveTimers(), before);
            EXPECT_FALSE(r.StartTimer(period, true));
            EXPECT_FALSE(r.StartQueueTimer(period, false));
            EXPECT_EQ(ActiveTimers(), before);
        }
        Recorder longest;
        EXPECT_TRUE(longest.StartTimer(CTimers::kMaxPeriodMs, false));
        EXPECT_TRUE(longest.StopTimer() || !precise);
    }
    CTimers::SetPreciseTimerAvailable(true);
}

TEST(Timers, RestartReplacesTheRunningTimer)
{
    // A second start must not leave the first timer running beside the
    // new one: one timer's ticks come at deadlines a whole number of
    // periods apart, each once. (Counted over a slept while, the bound
    // would depend on how long a busy machine lets the test sleep.)
    Recorder r;
    r.StartTimer(5, false);
    r.StartTimer(5, false);
    ASSERT_TRUE(WaitTicks(r, 20));
    r.StopTimer();
    const std::vector<steady_clock::time_point> due = r.Deadlines();
    for (size_t i = 1; i < due.size(); ++i) {
        const auto step = due[i] - due[i - 1];
        EXPECT_TRUE(step > 0ms && step % 5ms == 0ms)
            << "tick " << i << " " << duration_cast<microseconds>(step).count() << " us after the one before";
    }
}

TEST(Timers, AfterStopReturnsNoTickRunsEvenWithSlowTicks)
{
    for (int round = 0; round < 200; ++round) {
        auto r = std::make_unique<Recorder>();
        r->hold = microseconds(300);
        r->StartTimer(1, false);
        if (round % 3 == 0)
            WaitTicks(*r, 1);
        r->StopTimer();
        const size_t after = r->Count();
        const int done = r->inTickDone;
        EXPECT_EQ(size_t(done), after) << "a tick was still running when Stop returned";
        r.reset(); // deleting right after the stop is safe (checked by the sanitizers)
    }
}

TEST(Timers, StopFromInsideTheTickDoesNotWaitForItself)
{
    // The tick tells when its own stop has returned; a stop that waited for
    // the tick it is called from would never tell. That word is also what
    // lets the object go: the tick touches it no more afterwards, and the
    // destructor finds no timer left to wait for.
    struct SelfStopper : CTimers {
        std::atomic<bool> ticked{false};
        std::promise<void> stopReturned;
        void OnTimer() override
        {
            if (ticked.exchange(true))
                return; // a timer the stop missed: ActiveTimers shows it
            StopTimer();
            stopReturned.set_value();
        }
    } s;
    std::future<void> stopReturned = s.stopReturned.get_future();
    const uint64_t before = ActiveTimers();
    ASSERT_TRUE(s.StartTimer(1, false));
    ASSERT_EQ(stopReturned.wait_for(5s), std::future_status::ready) << "the stop waited for its own tick";
    EXPECT_EQ(ActiveTimers(), before) << "the timer ticks on";
}

namespace {
// The first tick of a queue timer is due at once. With every thread on one
// core, the dispatch thread the start wakes tends to run that tick before the
// starting thread gets back from the start. While it lives, the calling
// thread and a fresh timer service (its threads made on that core) run on one
// core with the queue fall-back in use; both are undone when it goes.
class FirstTickBeforeStartReturns {
public:
    explicit FirstTickBeforeStartReturns(unsigned dispatchThreads = 0)
    {
        if (::sched_getaffinity(0, sizeof m_all, &m_all) != 0)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &m_all)) {
                CPU_SET(c, &one);
                break;
            }
        wb::TimerService::ShutdownInstance(); // its threads are made anew on the one core
        if (dispatchThreads)
            ::setenv("WB_TIMER_THREADS", std::to_string(dispatchThreads).c_str(), 1);
        m_ok = ::sched_setaffinity(0, sizeof one, &one) == 0;
        CTimers::SetPreciseTimerAvailable(false);
    }
    ~FirstTickBeforeStartReturns()
    {
        CTimers::SetPreciseTimerAvailable(true);
        ::sched_setaffinity(0, sizeof m_all, &m_all);
        ::unsetenv("WB_TIMER_THREADS");
        wb::TimerService::ShutdownInstance();
    }
    bool Ok() const { return m_ok; }

private:
    cpu_set_t m_all{};
    bool m_ok = false;
};
} // namespace

TEST(Timers, AStopInsideTheFirstTickFindsTheTimerItsStartJustMade)
{
    // The tick's stop must find the timer its start just made, or it ticks on.
    FirstTickBeforeStartReturns oneCore;
    ASSERT_TRUE(oneCore.Ok());
    struct SelfStopper : CTimers {
        std::atomic<int> n{0};
        std::atomic<bool> returned{false};
        void OnTimer() override
        {
            ++n;
            StopTimer();
            returned = true;
        }
    };
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        SelfStopper s;
        ASSERT_TRUE(s.StartQueueTimer(1, false));
        ASSERT_TRUE(wbtest::WaitFor([&] { return s.returned.load(); }, 5s));
        EXPECT_EQ(ActiveTimers(), 0u) << "the timer ticks on";
        if (ActiveTimers() != 0)
            break;
    }
}

TEST(Timers, ARestartInsideTheFirstTickNeverOverlapsIt)
{
    // The restart inside the first tick must replace the timer its start
    // just made, on that timer's dispatch thread; one placed as a new timer
    // ticks while the first tick still runs. Idle timers fill the first
    // dispatch thread, so the restarting timer starts on the second; the
    // tick then stops one of them, so a new timer would go to the first.
    FirstTickBeforeStartReturns oneCore(4);
    ASSERT_TRUE(oneCore.Ok());
    std::vector<std::unique_ptr<CTimers>> fillers;
    auto fillerStarts = [](CTimers& t) { return t.StartQueueTimer(3600 * 1000, true); };
    for (size_t k = 0; k < wb::TimerService::kTimersPerThread; ++k) {
        fillers.push_back(std::make_unique<CTimers>());
        ASSERT_TRUE(fillerStarts(*fillers.back()));
    }
    struct Restarter : CTimers {
        ~Restarter() override { StopTimer(); }
        CTimers* filler = nullptr;
        std::atomic<int> inside{0}, n{0};
        std::atomic<bool> overlapped{false};
        void OnTimer() override
        {
            if (inside.fetch_add(1) != 0)
                overlapped = true;
            if (n++ == 0) {
                filler->StopTimer();
                StartTimer(1, true); // due long before this tick ends
                // Gives the core away until the next tick has had ample time to come.
                const auto end = steady_clock::now() + 20ms;
                while (!overlapped && steady_clock::now() < end)
                    std::this_thread::sleep_for(100us);
            }
            inside.fetch_sub(1);
        }
    };
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        Restarter r;
        r.filler = fillers[size_t(round)].get();
        ASSERT_TRUE(r.StartQueueTimer(0, true)); // one tick, at once
        ASSERT_TRUE(wbtest::WaitFor([&] { return r.n.load() >= 2; }, 5s));
        r.StopTimer();
        EXPECT_FALSE(r.overlapped) << "the restarted timer ticked inside the tick that restarted it";
        if (r.overlapped)
            break;
        ASSERT_TRUE(fillerStarts(*r.filler)); // the first thread full again
    }
    for (auto& f : fillers)
        f->StopTimer();
}

TEST(Timers, TickLockGivesUpWhenTheHolderStopsTheTimer)
{
    struct Locker : CTimers {
        wb::RecursiveMutex mutex;
        std::atomic<int> entered{0}, worked{0};
        void OnTimer() override
        {
            ++entered;
            TickLock lock(mutex);
            if (lock)
                ++worked;
        }
    } l;
    l.StartTimer(1, false);
    auto end = steady_clock::now() + 5s;
    while (l.worked == 0 && steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    {
        wb::ScopedLock hold(l.mutex);
        while (l.entered == l.worked && steady_clock::now() < end) // a tick is now waiting for us
            std::this_thread::sleep_for(1ms);
        const int before = l.worked;
        l.StopTimer(); // must not deadlock with the waiting tick
        EXPECT_EQ(l.worked.load(), before);
    }
    std::this_thread::sleep_for(10ms);
    SUCCEED();
}

TEST(Timers, RestartFromInsideATickNeverOverlapsIt)
{
    // Several dispatch threads, so a restarted timer could land on another one.
    wb::TimerService::ShutdownInstance();
    ::setenv("WB_TIMER_THREADS", "4", 1);
    struct Restarter : CTimers {
        std::atomic<int> inside{0}, n{0};
        std::atomic<bool> overlapped{false};
        void OnTimer() override
        {
            if (inside.fetch_add(1) != 0)
                overlapped = true;
            if (n < 30)
                StartTimer(1, true); // the next one-shot, due before this tick ends
            const auto end = steady_clock::now() + 3ms;
            while (steady_clock::now() < end) {
            }
            ++n;
            inside.fetch_sub(1);
        }
    } r;
    r.StartTimer(1, true);
    const auto end = steady_clock::now() + 10s;
    while (r.n < 31 && steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(r.n.load(), 31);
    r.StopTimer();
    EXPECT_FALSE(r.overlapped);
    ::unsetenv("WB_TIMER_THREADS");
    wb::TimerService::ShutdownInstance();
}
