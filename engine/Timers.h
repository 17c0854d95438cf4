#pragma once
// A module's cycle timer. Ticks call the virtual OnTimer on a timer thread,
// never on the GUI thread. The two start modes differ in their first tick: a
// precise timer ticks first one period after the start; the fall-back queue
// timer, used only when a precise start fails, ticks first at once.
//
// Stopping waits until no tick of this object runs (unless called from that
// tick). A tick that needs a lock the stopping thread may hold waits for it
// through TickLock, which gives up once the timer is stopped.
#include "platform/RecursiveMutex.h"
#include "platform/TimerService.h"

#include <cstdint>
#include <mutex>

class CTimers : private wb::ITimerTarget {
public:
    CTimers();
    virtual ~CTimers();
    CTimers(const CTimers&) = delete;
    CTimers& operator=(const CTimers&) = delete;

    // The longest period a timer takes: the largest signed 32-bit count of
    // milliseconds (about 24.8 days).
    static constexpr unsigned kMaxPeriodMs = 0x7FFFFFFFu;

    // Starts the timer (a running one is stopped first). A period of 0 ticks
    // once, at once, and never again; a period above kMaxPeriodMs is refused
    // (false, no timer runs), never run shorter. True when a timer runs
    // afterwards.
    virtual bool StartTimer(unsigned nPeriodMs, bool bOneShot);
    // Precise mode: true when a running timer was stopped; queue mode: true.
    virtual bool StopTimer();
    // The tick.
    virtual void OnTimer() {}

    bool StartQueueTimer(unsigned nPeriodMs, bool bOneShot);

    // Inside a tick: has this tick's timer been stopped meanwhile?
    static bool TickCancelled() { return wb::TimerService::TickCancelled(); }

    // Test hook: makes precise starts fail, so the queue fall-back runs.
    static void SetPreciseTimerAvailable(bool available);

protected:
    uint8_t m_bMultimedia = 1;
    uint32_t m_uResolution = 0;
    uint64_t m_uTimerId = 0; // the service's ids are 64-bit; none ever repeats
    uint64_t m_hQueueTimer = 0;

private:
    void OnTimerTick() override { OnTimer(); }

    // The last timer started, kept after it stops: its successor runs on the
    // same dispatch thread, so ticks of this object never overlap, not even
    // when a tick restarts the timer.
    uint64_t m_lastTimer = 0;

    // Guards the ids and the mode. A first tick can come before the start
    // that made its timer has returned; a stop inside it waits here for the
    // id, so it finds the timer instead of leaving it to tick on.
    std::mutex m_idMutex;
};

// Takes a module mutex from inside a tick. Waits in short slices and gives up
// when the tick's timer has been stopped, so a thread that holds the mutex
// while it stops the timer never deadlocks with the tick. Also gives up when
// the timer was stopped just as the lock was taken: after a stop returns, no
// tick does any more work.
class TickLock {
public:
    explicit TickLock(wb::RecursiveMutex& m);
    ~TickLock();
    TickLock(const TickLock&) = delete;
    TickLock& operator=(const TickLock&) = delete;
    explicit operator bool() const { return m_locked; }

private:
    wb::RecursiveMutex& m_mutex;
    bool m_locked = false;
};
