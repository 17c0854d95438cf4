/*
 * Multiplexes socket readiness for a thread through one epoll set and a single read notifier on
 * the epoll descriptor. When events are pending, the notifier calls Dispatch. Watch records, per
 * descriptor, the owner, handler, read and write flags and a serial, and packs the serial into the
 * event data as well. Dispatch drains events without blocking and looks each entry up again under
 * the mutex. It runs the handler outside the mutex and ignores events whose serial no longer
 * matches.
 */
#include "platform/SocketWatch.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>

#include <cerrno>
#include <sys/epoll.h>
#include <unistd.h>

namespace wb {

namespace {

constexpr uint32_t kReadReady = EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR;
constexpr uint32_t kWriteReady = EPOLLOUT | EPOLLHUP | EPOLLERR;

// The serial goes in the high 32 bits and the descriptor in the low ones. For example, fd 7 with
// serial 3 gives 0x0000000300000007, which Dispatch splits back the same way.
uint64_t Key(int fd, uint32_t serial) { return uint64_t(serial) << 32 | uint32_t(fd); }

} // namespace

SocketWatch& SocketWatch::ForThisThread()
{
    thread_local SocketWatch watch;
    return watch;
}

// If epoll_create1 fails, m_epoll stays -1. EnsureNotifier then returns false, and every Watch
// call that arms a socket fails.
SocketWatch::SocketWatch() : m_epoll(::epoll_create1(EPOLL_CLOEXEC)) {}

SocketWatch::~SocketWatch()
{
    // The notifier is reset first, so it leaves the dispatcher before the descriptor it watches is
    // closed.
    m_notifier.reset();
    if (m_epoll >= 0)
        ::close(m_epoll);
}

bool SocketWatch::EnsureNotifier()
{
    // Made in the thread's event loop once; again only when that loop's
    // dispatcher was replaced (a new application object).
    QObject* dispatcher = QAbstractEventDispatcher::instance();
    if (m_notifier && m_dispatcher == dispatcher)
        return true;
    m_notifier.reset();
    if (m_epoll < 0 || !dispatcher)
        return false;
    m_dispatcher = dispatcher;
    m_notifier = std::make_unique<QSocketNotifier>(m_epoll, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { Dispatch(); });
    return true;
}

bool SocketWatch::Watch(int fd, const void* owner, bool read, bool write, const Handler& handler)
{
    if (!read && !write) {
        Forget(fd);
        return true;
    }
    if (!EnsureNotifier())
        return false;
    std::lock_guard lock(m_mutex);
    auto [it, added] = m_entries.try_emplace(fd, Entry{owner, {}, 0, false, false});
    Entry& e = it->second;
    if (!added && e.owner == owner && e.read == read && e.write == write)
        return true;
    epoll_event ev{};
    ev.events = (read ? uint32_t(EPOLLIN | EPOLLRDHUP) : 0u) | (write ? uint32_t(EPOLLOUT) : 0u);
    // A new owner gets the next serial, which is committed only once epoll_ctl succeeds. For
    // example, if fd 9 of owner A (serial 4) is reused by owner B, B's entry takes serial 5, and
    // an event still queued under key (4, 9) no longer matches.
    const bool newOwner = added || e.owner != owner;
    if (newOwner && !handler) {
        if (added)
            m_entries.erase(it);
        return false;
    }
    const uint32_t serial = newOwner ? m_nextSerial + 1 : e.serial;
    ev.data.u64 = Key(fd, serial);
    int rc = ::epoll_ctl(m_epoll, added ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &ev);
    if (rc != 0 && !added && errno == ENOENT) // closed and made anew without being forgotten
        rc = ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev);
    if (rc != 0) {
        m_entries.erase(it);
        return false;
    }
    if (newOwner) {
        m_nextSerial = serial;
        e.owner = owner;
        e.handler = handler;
        e.serial = serial;
    }
    e.read = read;
    e.write = write;
    return true;
}

void SocketWatch::Forget(int fd)
{
    std::lock_guard lock(m_mutex);
    if (m_entries.erase(fd))
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
}

void SocketWatch::Closing(int fd)
{
    std::lock_guard lock(m_mutex);
    m_entries.erase(fd);
}

size_t SocketWatch::WatchedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

SocketWatch::Handler SocketWatch::Current(int fd, uint32_t serial, Ready what) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(fd);
    if (it == m_entries.end() || it->second.serial != serial)
        return {};
    const Entry& e = it->second;
    // The handler is returned as a copy, so Dispatch calls it after the lock is released. A
    // handler that calls Watch or Forget would otherwise take this mutex again while already
    // holding it.
    return (what == Ready::Read ? e.read : e.write) ? e.handler : Handler();
}

void SocketWatch::Dispatch()
{
    epoll_event ready[kEventsPerTurn];
    // The timeout is 0 because the notifier has already reported the epoll descriptor readable.
    // Events beyond kEventsPerTurn keep it readable, so the notifier fires again on the next turn.
    const int n = ::epoll_wait(m_epoll, ready, kEventsPerTurn, 0);
    for (int i = 0; i < n; ++i) {
        const int fd = int(uint32_t(ready[i].data.u64));
        const uint32_t serial = uint32_t(ready[i].data.u64 >> 32);
        const uint32_t what = ready[i].events;
        // Each call may close or delete the socket, or the one of a later
        // event: the entry is looked up afresh before every call.
        if (what & kReadReady)
            if (Handler h = Current(fd, serial, Ready::Read))
                h(Ready::Read);
        if (what & kWriteReady)
            if (Handler h = Current(fd, serial, Ready::Write))
                h(Ready::Write);
    }
}

} // namespace wb
