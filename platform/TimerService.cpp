#include "platform/TimerService.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <linux/futex.h>
#include <mutex>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace wb {

namespace {

struct Entry {
    ITimerTarget* target = nullptr;
    TimerService::Clock::duration period{};
    std::atomic<bool> cancelled{false};
};

// A deadline of a timer. It holds its entry, so the tick finds its target
// without a look-up; a stopped timer's items are recognised by its flag.
// Deadlines that fall together are taken in the order of the ids, which is
// the order their timers started: a tick keeps its place in its thread's
// batch from one period to the next, and with it its period.
struct HeapItem {
    TimerService::Clock::time_point due;
    uint64_t id;
    std::shared_ptr<Entry> entry;
    bool operator>(const HeapItem& o) const { return due > o.due || (due == o.due && id > o.id); }
};

// The dispatch thread sleeps on a futex word rather than on a condition
// variable: a condition variable hands its mutex back marked as contended,
// so every wake-up would cost one more system call (the wake on unlock) for
// nobody waiting. The word changes whenever there is something to look at.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "a futex word is 32 bits");

// Sleeps while `word` holds `seen`, until `due` on the monotonic clock (none:
// until woken). Returns early on a wake-up, a change of the word or a signal.
void SleepOn(std::atomic<uint32_t>& word, uint32_t seen, const TimerService::Clock::time_point* due)
{
    timespec at{};
    if (due) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(due->time_since_epoch()).count();
        if (ns <= 0)
            return;
        at.tv_sec = time_t(ns / 1000000000);
        at.tv_nsec = long(ns % 1000000000);
    }
    // FUTEX_WAIT_BITSET takes an absolute time on CLOCK_MONOTONIC, the
    // steady clock's; the thread's timer slack applies as to any sleep.
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_BITSET_PRIVATE, seen, due ? &at : nullptr,
              nullptr, FUTEX_BITSET_MATCH_ANY);
}

void WakeAll(std::atomic<uint32_t>& word)
{
    word.fetch_add(1, std::memory_order_release);
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

} // namespace

struct TimerService::Dispatcher {
    std::mutex mutex;
    std::atomic<uint32_t> wake{0};    // bumped for a new earliest deadline or quit
    std::condition_variable tickDone; // a tick finished
    int stopWaiting = 0;              // Stop calls waiting on tickDone
    std::vector<HeapItem> heap;       // min-heap on due
    std::unordered_map<uint64_t, std::shared_ptr<Entry>> entries;
    uint64_t executingId = 0;
    std::shared_ptr<Entry> executing;
    std::thread::id threadId;
    uint64_t ticks = 0;
    uint64_t missed = 0;
    uint64_t sleeps = 0;
    // The deadline whose ticks are being run, and the time the thread took
    // up the first of them: the skip rule looks at that time for all of them.
    Clock::time_point batchDue = Clock::time_point::min();
    Clock::time_point batchNow{};
    bool quit = false;
    std::thread thread;
};

namespace {
struct CurrentTick {
    const std::atomic<bool>* cancelled = nullptr;
    TimerService::Clock::time_point deadline{};
};
thread_local CurrentTick t_tick;

std::mutex g_instanceMutex;
std::unique_ptr<TimerService> g_instance;
} // namespace

TimerService::Dispatcher& TimerService::DispatcherOf(uint64_t id) { return *m_threads[id % m_threads.size()]; }

TimerService::TimerService(unsigned threadCount, size_t timersPerThread) : m_timersPerThread(timersPerThread)
{
    threadCount = std::max(1u, threadCount);
    for (unsigned i = 0; i < threadCount; ++i)
        m_threads.push_back(std::make_unique<Dispatcher>());
    for (auto& d : m_threads) {
        Dispatcher* dp = d.get();
        d->thread = std::thread([this, dp] { Run(*dp); });
    }
}

TimerService::~TimerService()
{
    for (auto& d : m_threads) {
        {
            std::lock_guard lock(d->mutex);
            d->quit = true;
        }
        WakeAll(d->wake);
    }
    for (auto& d : m_threads)
        if (d->thread.joinable())
            d->thread.join();
}

unsigned TimerService::DefaultThreadCount()
{
    if (const char* env = std::getenv("WB_TIMER_THREADS")) {
        int n = std::atoi(env);
        if (n >= 1 && n <= 64)
            return unsigned(n);
    }
    // A few dispatch threads spread the ticks of large documents over cores;
    // a slow tick of one module then delays only the modules that share its
    // thread.
    unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp(hw / 2, 1u, 4u);
}

TimerService& TimerService::Instance()
{
    std::lock_guard lock(g_instanceMutex);
    if (!g_instance)
        g_instance = std::make_unique<TimerService>(DefaultThreadCount());
    return *g_instance;
}

void TimerService::ShutdownInstance()
{
    std::unique_ptr<TimerService> old;
    {
        std::lock_guard lock(g_instanceMutex);
        old = std::move(g_instance);
    }
}

TimerService::Clock::time_point TimerService::OnGrid(Clock::time_point t)
{
    // Division truncates towards zero, so this rounds up on either side of
    // the clock's zero.
    auto steps = t.time_since_epoch() / kGrid;
    if (steps * kGrid < t.time_since_epoch())
        ++steps;
    return Clock::time_point(steps * kGrid);
}

size_t TimerService::PickThread(const std::vector<size_t>& timersPerThread, size_t budget)
{
    size_t fewest = 0;
    for (size_t i = 0; i < timersPerThread.size(); ++i) {
        if (timersPerThread[i] < budget)
            return i;
        if (timersPerThread[i] < timersPerThread[fewest])
            fewest = i;
    }
    return fewest;
}

uint64_t TimerService::Start(ITimerTarget* target, Clock::duration firstDelay, Clock::duration period,
                             uint64_t sameThreadAs, FirstTick first)
{
    // The id names its dispatcher (id % thread count).
    const uint64_t n = m_threads.size();
    std::lock_guard place(m_placeMutex);
    uint64_t thread = n;
    if (sameThreadAs != 0) {
        // The old timer is stopped: once no tick of its target runs there,
        // none will again, and the new one may go anywhere. The running tick
        // may be an earlier timer's of the same target: a tick that restarts
        // twice replaces a timer that never ticked.
        Dispatcher& old = DispatcherOf(sameThreadAs);
        std::lock_guard lock(old.mutex);
        if (old.executingId == sameThreadAs || (old.executing && old.executing->target == target))
            thread = sameThreadAs % n;
    }
    if (thread == n) {
        std::vector<size_t> timers;
        for (auto& d : m_threads) {
            std::lock_guard lock(d->mutex);
            timers.push_back(d->entries.size());
        }
        thread = PickThread(timers, m_timersPerThread);
    }
    const uint64_t id = m_nextId.fetch_add(1) * n + thread;
    auto entry = std::make_shared<Entry>();
    entry->target = target;
    entry->period = period;
    Dispatcher& d = DispatcherOf(id);
    bool earliest;
    {
        std::lock_guard lock(d.mutex);
        auto due = Clock::now() + firstDelay;
        if (first == FirstTick::OnGrid && period.count() > 0)
            due = OnGrid(due);
        d.entries.emplace(id, entry);
        d.heap.push_back({due, id, std::move(entry)});
        std::push_heap(d.heap.begin(), d.heap.end(), std::greater<>());
        earliest = d.heap.front().id == id;
    }
    if (earliest) // otherwise the thread wakes for an earlier deadline anyway
        WakeAll(d.wake);
    return id;
}

bool TimerService::Stop(uint64_t id)
{
    if (id == 0)
        return false;
    Dispatcher& d = DispatcherOf(id);
    std::unique_lock lock(d.mutex);
    bool active = false;
    auto it = d.entries.find(id);
    if (it != d.entries.end()) {
        it->second->cancelled = true;
        d.entries.erase(it); // its heap item goes stale and is dropped when it comes up
        active = true;
        // Timers restarted often with long first delays would otherwise pile
        // up stale items until their deadlines come.
        if (d.heap.size() > 2 * d.entries.size() + 64) {
            std::erase_if(d.heap, [](const HeapItem& h) { return h.entry->cancelled.load(); });
            std::make_heap(d.heap.begin(), d.heap.end(), std::greater<>());
        }
    }
    if (d.executingId == id) {
        d.executing->cancelled = true; // a one-shot tick has left the table already
        if (std::this_thread::get_id() != d.threadId) {
            ++d.stopWaiting;
            d.tickDone.wait(lock, [&] { return d.executingId != id; });
            --d.stopWaiting;
        }
    }
    return active;
}

bool TimerService::TickCancelled()
{
    return t_tick.cancelled && t_tick.cancelled->load(std::memory_order_acquire);
}

TimerService::Clock::time_point TimerService::TickDeadline() { return t_tick.deadline; }

TimerService::Stats TimerService::GetStats() const
{
    Stats s;
    for (auto& d : m_threads) {
        std::lock_guard lock(d->mutex);
        s.ticks += d->ticks;
        s.missed += d->missed;
        s.timers += d->entries.size();
        s.queued += d->heap.size();
        s.sleeps += d->sleeps;
        s.threadsInUse += !d->entries.empty();
    }
    return s;
}

void TimerService::Run(Dispatcher& d)
{
    // Ask for the finest wake-up the kernel offers; the default slack of
    // 50 us would show as jitter at 1 ms periods.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);

    std::unique_lock lock(d.mutex);
    d.threadId = std::this_thread::get_id();
    while (!d.quit) {
        // Read under the mutex: whatever changes the heap afterwards also
        // changes the word, so the sleep below cannot miss it.
        const uint32_t seen = d.wake.load(std::memory_order_acquire);
        if (d.heap.empty()) {
            ++d.sleeps;
            lock.unlock();
            SleepOn(d.wake, seen, nullptr);
            lock.lock();
            continue;
        }
        HeapItem& front = d.heap.front();
        if (front.entry->cancelled.load(std::memory_order_relaxed)) { // stopped meanwhile
            std::pop_heap(d.heap.begin(), d.heap.end(), std::greater<>());
            d.heap.pop_back();
            continue;
        }
        const auto now = Clock::now();
        if (now < front.due) {
            // Every tick due by now has run: one wake-up serves all the
            // timers that share a deadline.
            const auto due = front.due;
            ++d.sleeps;
            lock.unlock();
            SleepOn(d.wake, seen, &due);
            lock.lock();
            continue;
        }
        std::pop_heap(d.heap.begin(), d.heap.end(), std::greater<>());
        HeapItem top = std::move(d.heap.back());
        d.heap.pop_back();
        if (top.due != d.batchDue) {
            d.batchDue = top.due;
            d.batchNow = now;
        }

        // Held while the tick runs, so a stop meanwhile cannot free the entry.
        d.executing = std::move(top.entry);
        Entry& entry = *d.executing;
        if (entry.period.count() > 0) {
            // Next deadline on the absolute grid; skip the ones already past
            // when the thread took up this deadline. Judged by the time the
            // tick itself starts, the ticks late in a batch would skip more
            // often than the first ones, since the batch's own work makes
            // them late. Those that this leaves overdue run at once after
            // the batch, for the next deadline.
            auto next = top.due + entry.period;
            if (next <= d.batchNow) {
                const auto behind = (d.batchNow - top.due) / entry.period;
                d.missed += uint64_t(behind);
                next = top.due + entry.period * (behind + 1);
            }
            d.heap.push_back({next, top.id, d.executing});
            std::push_heap(d.heap.begin(), d.heap.end(), std::greater<>());
        } else {
            d.entries.erase(top.id);
        }

        d.executingId = top.id;
        ++d.ticks;
        lock.unlock();
        t_tick.cancelled = &entry.cancelled;
        t_tick.deadline = top.due;
        entry.target->OnTimerTick();
        t_tick.cancelled = nullptr;
        lock.lock();
        d.executingId = 0;
        d.executing.reset();
        if (d.stopWaiting > 0)
            d.tickDone.notify_all();
    }
}

} // namespace wb
