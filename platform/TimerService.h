#pragma once
// Process-wide timer service for module cycles. Ticks run on dedicated
// dispatch threads (never on the GUI thread) at absolute deadlines
// start + k * period on the monotonic clock, so a period never drifts. A
// dispatch thread that takes up a deadline late, past further ones, skips
// those for every timer due at that instant alike (as a periodic sender that
// wakes late skips the periods it missed for all its connections), whatever
// its place in the batch; the skipped deadlines are counted.
//
// A periodic timer may start on the grid: its first deadline is rounded up
// to the next whole millisecond of the monotonic clock, so timers started
// within the same millisecond with whole-millisecond periods share every
// deadline, and a dispatch thread runs all the ticks due at one instant on
// one wake-up (as a timer of 1 ms resolution fires all that are due on the
// same system tick) instead of waking once per timer.
//
// Timers fill the dispatch threads in order: a thread takes up to
// kTimersPerThread timers before the next one is opened, so a document of a
// hundred modules at 1 ms wakes one thread once per millisecond, which sends
// all their telegrams in a batch, instead of waking every thread. The budget
// bounds the batch: a tick costs a dispatch thread 3-4 us (mostly the
// kernel's send), so the ticks due at one instant take well under half of a
// 1 ms period. Past the budget on every thread, a timer goes to the thread
// with the fewest.
//
// Every timer stays on one dispatch thread for its life, so the ticks of one
// timer never overlap. Stop() waits for a tick of that timer that is running
// (unless called from inside it); a tick can ask TickCancelled() to give up
// early, e.g. while it waits for a lock held by the thread that stops it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace wb {

class ITimerTarget {
public:
    virtual void OnTimerTick() = 0;

protected:
    ~ITimerTarget() = default;
};

class TimerService {
public:
    using Clock = std::chrono::steady_clock;

    struct Stats {
        uint64_t ticks = 0;   // ticks delivered
        uint64_t missed = 0;  // deadlines skipped because a tick came too late
        uint64_t timers = 0;  // timers active now
        uint64_t queued = 0;  // deadlines waiting, those of stopped timers included
        uint64_t sleeps = 0;  // times a dispatch thread went to sleep
        uint64_t threadsInUse = 0; // dispatch threads with an active timer
    };

    // The grid that periodic timers started with FirstTick::OnGrid keep.
    static constexpr Clock::duration kGrid = std::chrono::milliseconds(1);
    enum class FirstTick {
        AfterDelay, // at the start plus the first delay
        OnGrid,     // that, rounded up to the grid (periodic timers only)
    };
    // The first instant of the grid at or after t.
    static Clock::time_point OnGrid(Clock::time_point t);

    // Timers a dispatch thread takes before the next one is opened.
    static constexpr size_t kTimersPerThread = 125;
    // The thread a new timer goes to, given how many timers each runs: the
    // first with fewer than `budget`, else the first with the fewest.
    static size_t PickThread(const std::vector<size_t>& timersPerThread, size_t budget);

    explicit TimerService(unsigned threadCount, size_t timersPerThread = kTimersPerThread);
    ~TimerService();
    TimerService(const TimerService&) = delete;
    TimerService& operator=(const TimerService&) = delete;

    // The service every module uses. Created on first use with the thread
    // count of WB_TIMER_THREADS (default: see DefaultThreadCount()).
    static TimerService& Instance();
    // Joins the threads of the process-wide service; the next Instance()
    // makes a new one. Call only when no timer is active.
    static void ShutdownInstance();
    static unsigned DefaultThreadCount();

    // Starts a timer; the first tick comes after firstDelay (for a periodic
    // timer started OnGrid: at the first instant of the grid from then on),
    // then every period (period zero: one-shot). Returns its id, never 0.
    // A timer that replaces another one of the same target passes the old id
    // as `sameThreadAs`: while a tick of the target runs on the old one's
    // thread (the new one is started from inside it, or its stop came from
    // there), the new one goes to that thread, so its ticks cannot overlap
    // that tick; otherwise it is placed as any new timer.
    uint64_t Start(ITimerTarget* target, Clock::duration firstDelay, Clock::duration period,
                   uint64_t sameThreadAs = 0, FirstTick first = FirstTick::AfterDelay);

    // Cancels the timer and waits until no tick of it is running, unless the
    // caller is that tick. Returns false when no such timer was active.
    bool Stop(uint64_t id);

    // Inside a tick: has the timer of this tick been stopped meanwhile?
    static bool TickCancelled();
    // Inside a tick: the deadline this tick was due at.
    static Clock::time_point TickDeadline();

    Stats GetStats() const;
    unsigned ThreadCount() const { return unsigned(m_threads.size()); }

private:
    // One dispatch thread with its deadlines (TimerService.cpp).
    struct Dispatcher;

    void Run(Dispatcher& d);
    Dispatcher& DispatcherOf(uint64_t id);

    std::vector<std::unique_ptr<Dispatcher>> m_threads;
    std::atomic<uint64_t> m_nextId{1};
    size_t m_timersPerThread;
    // Held while a timer is placed, so starts made at once cannot all take
    // the last room on one thread.
    std::mutex m_placeMutex;
};

} // namespace wb
