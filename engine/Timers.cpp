#include "engine/Timers.h"

#include <atomic>
#include <chrono>
#include <utility>

namespace {
std::atomic<bool> g_preciseAvailable{true};
} // namespace

CTimers::CTimers()
{
    // Our timers have no device resolution to begin; 1 ms is what the
    // service delivers at its finest.
    m_uResolution = 1;
}

CTimers::~CTimers()
{
    // Owners stop the timer before the derived parts go (see CModule::Shutdown);
    // this is the last line of defence.
    StopTimer();
    m_uResolution = 0;
}

void CTimers::SetPreciseTimerAvailable(bool available) { g_preciseAvailable = available; }

bool CTimers::StartTimer(unsigned nPeriodMs, bool bOneShot)
{
    StopTimer(); // restart rather than run two timers
    if (nPeriodMs > kMaxPeriodMs)
        return false;
    if (g_preciseAvailable) {
        const std::chrono::milliseconds period(nPeriodMs);
        // A periodic timer ticks on the service's 1 ms grid, as a timer of
        // 1 ms resolution does: modules started within one millisecond share
        // their ticks' wake-ups.
        using First = wb::TimerService::FirstTick;
        std::lock_guard lock(m_idMutex);
        m_uTimerId = wb::TimerService::Instance().Start(this, period, bOneShot ? period * 0 : period, m_lastTimer,
                                                        bOneShot ? First::AfterDelay : First::OnGrid);
        m_lastTimer = m_uTimerId;
        m_bMultimedia = 1;
        return true;
    }
    {
        std::lock_guard lock(m_idMutex);
        m_bMultimedia = 0;
    }
    return StartQueueTimer(nPeriodMs, bOneShot);
}

bool CTimers::StartQueueTimer(unsigned nPeriodMs, bool bOneShot)
{
    if (nPeriodMs > kMaxPeriodMs)
        return false;
    const std::chrono::milliseconds period(nPeriodMs);
    auto& service = wb::TimerService::Instance();
    std::lock_guard lock(m_idMutex);
    m_hQueueTimer = bOneShot ? service.Start(this, period, std::chrono::milliseconds(0), m_lastTimer)
                             : service.Start(this, std::chrono::milliseconds(0), period, m_lastTimer);
    m_lastTimer = m_hQueueTimer;
    return m_hQueueTimer != 0;
}

bool CTimers::StopTimer()
{
    uint64_t precise = 0, queue = 0;
    bool multimedia = true;
    {
        std::lock_guard lock(m_idMutex);
        precise = std::exchange(m_uTimerId, 0);
        queue = std::exchange(m_hQueueTimer, 0);
        multimedia = m_bMultimedia != 0;
    }
    // Only one of the two kinds runs at a time. The result is that of the
    // kind last started: a precise timer answers whether it was still there
    // to stop, the queue timer always true. The stop waits for a running
    // tick, so it is made without the lock that tick may need.
    bool stopped = false;
    if (precise != 0)
        stopped = wb::TimerService::Instance().Stop(precise);
    if (queue != 0)
        wb::TimerService::Instance().Stop(queue);
    return multimedia ? stopped : true;
}

TickLock::TickLock(wb::RecursiveMutex& m) : m_mutex(m)
{
    using namespace std::chrono_literals;
    // The mutex is almost always free: take it without reading the clock
    // that a timed wait needs.
    while (!m_mutex.try_lock() && !m_mutex.try_lock_for(1ms)) {
        if (CTimers::TickCancelled())
            return;
    }
    if (CTimers::TickCancelled()) {
        m_mutex.unlock();
        return;
    }
    m_locked = true;
}

TickLock::~TickLock()
{
    if (m_locked)
        m_mutex.unlock();
}
