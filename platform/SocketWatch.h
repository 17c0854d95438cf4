#pragma once
// Readiness of many sockets through one descriptor: an epoll set per thread,
// which the thread's event loop watches with a single socket notifier. A turn
// of the event loop then polls one descriptor however many sockets are open,
// and arming or disarming a socket is one system call instead of a notifier
// made, registered with the event loop and deleted again (which costs a walk
// of the loop's list of descriptors each time).
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

class QSocketNotifier;

namespace wb {

class SocketWatch {
public:
    // What a watched socket is told, on the thread that watches it: it is
    // readable (or at its end, or failed) while reading is watched, or
    // writable (or failed) while writing is. The handler may close or delete
    // the socket.
    enum class Ready { Read, Write };
    using Handler = std::function<void(Ready)>;

    // The calling thread's watch, made on first use; its event loop reports.
    static SocketWatch& ForThisThread();

    SocketWatch();
    ~SocketWatch();
    SocketWatch(const SocketWatch&) = delete;
    SocketWatch& operator=(const SocketWatch&) = delete;

    // Watches `fd` for `owner` (any address that tells sockets apart):
    // reading, writing, both, or (both false) nothing, which takes it out of
    // the set. The handler is kept from the call that puts `fd` in the set
    // for this owner (later calls may pass none). False when the system
    // refuses, or when a new owner comes without a handler.
    bool Watch(int fd, const void* owner, bool read, bool write, const Handler& handler);
    // Takes `fd` out of the set.
    void Forget(int fd);
    // `fd` is about to be closed: out of the set without a system call, as
    // closing it takes it out of the kernel's set (no other descriptor shares
    // a socket's). Called before the close, so a socket that gets the number
    // next is not taken for this one.
    void Closing(int fd);

    // Sockets in the set now (armed for reading or writing).
    size_t WatchedCount() const;

    // Reports up to this many ready sockets per turn of the event loop; the
    // rest come in the next turn, so a flood cannot hold the loop.
    static constexpr int kEventsPerTurn = 256;

private:
    struct Entry {
        const void* owner;
        Handler handler;
        uint32_t serial; // tells a late event for a closed descriptor from one for its reuse
        bool read;
        bool write;
    };

    bool EnsureNotifier();
    void Dispatch();
    // The handler for a ready event of `what`, if the entry still stands for
    // the socket that was ready and watches `what`.
    Handler Current(int fd, uint32_t serial, Ready what) const;

    int m_epoll = -1;
    uint32_t m_nextSerial = 0;
    mutable std::mutex m_mutex; // Forget may come from another thread
    std::unordered_map<int, Entry> m_entries;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QPointer<QObject> m_dispatcher; // the event dispatcher m_notifier is registered with
};

} // namespace wb
