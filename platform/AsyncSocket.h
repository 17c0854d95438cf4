#pragma once
// Non-blocking socket whose notifications (connect, receive, accept, close)
// run on the thread that created it, the GUI thread, through the Qt event
// loop. It keeps the semantics the modules are written against:
//  - the outcome of a connect always arrives as OnConnect, also when connect()
//    decides at once;
//  - an orderly end of stream arrives as OnClose(0), a reset as OnClose(code);
//  - after OnReceive/OnAccept the next one comes only if the handler read
//    (or accepted), so a handler that does not read cannot make the loop spin;
//  - a handler may delete its own object.
// Error codes are in sockets numbering (see SocketErrors.h). Send and SendTo
// may be called from a timer thread; everything else belongs to the creating
// thread. A Close racing with a send is safe: the send either goes out on the
// old socket or fails, never reaching a descriptor number handed out again.
// Readiness comes through the creating thread's SocketWatch: no socket has
// a notifier of its own, so making and closing sockets by the thousand (a
// reconnection loop) costs the event loop nothing.
#include "platform/SocketAddress.h"
#include "platform/SocketWatch.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <sys/socket.h>

namespace wb {

class AsyncSocket {
public:
    enum Events : long {
        kRead = 1, kWrite = 2, kOob = 4, kAccept = 8, kConnect = 16, kClose = 32, kAllEvents = 63
    };

    AsyncSocket();
    virtual ~AsyncSocket();
    AsyncSocket(const AsyncSocket&) = delete;
    AsyncSocket& operator=(const AsyncSocket&) = delete;

    // type: SOCK_STREAM or SOCK_DGRAM. A port other than 0, or a datagram
    // socket, is bound to it on all local addresses. Sockets never take the
    // descriptor reserve (Descriptors.h): then this fails with 10024. A port
    // above 65535 fails with 10022.
    bool Create(int type = SOCK_STREAM, unsigned port = 0, long events = kAllEvents);
    bool Connect(const SocketAddress& addr);
    bool Listen(int backlog = 5);
    // Accepts one pending connection into `connected` (which must not hold a
    // socket). The accepted socket reports to `connected`'s handlers. While
    // the descriptor reserve would be touched it fails with 10024, leaves the
    // connection queued and looks again a little later.
    bool Accept(AsyncSocket& connected, SocketAddress* peer = nullptr);
    int Send(const void* data, int length);
    int SendTo(const void* data, int length, const SocketAddress& to);
    int Receive(void* buffer, int length, int flags = 0);
    int ReceiveFrom(void* buffer, int length, SocketAddress* from, int flags = 0);
    bool AsyncSelect(long events);
    bool SetNoDelay(bool on);
    bool SetReuseAddress(bool on);
    // Keepalive probes on a connection, so a peer that vanished without a
    // reset is noticed within about two minutes (first probe after 60 s of
    // silence, then every 10 s, given up after 6 unanswered).
    bool SetKeepAlive(bool on);
    // Asks for a receive buffer of `bytes`; the system grants what it allows.
    // Returns the size in force (as the system counts it), or -1.
    int SetReceiveBufferSize(int bytes);
    bool GetPeerName(SocketAddress& addr) const;
    bool GetSockName(SocketAddress& addr) const;
    void Close();

    int Handle() const { return m_fd.load(std::memory_order_acquire); }
    bool IsOpen() const { return Handle() >= 0; }

protected:
    virtual void OnReceive(int /*nErrorCode*/) {}
    virtual void OnSend(int /*nErrorCode*/) {}
    virtual void OnConnect(int /*nErrorCode*/) {}
    virtual void OnClose(int /*nErrorCode*/) {}
    virtual void OnAccept(int /*nErrorCode*/) {}

private:
    enum class Role { None, Stream, Connecting, Connected, Listening, Datagram };

    void Adopt(int fd, int type, Role role, long events);
    // Tells the watch what is armed now; `wasWatched`: whether anything was
    // armed before (the watch then has the socket's handler already).
    void UpdateWatch(bool wasWatched);
    void RearmAfterRead();
    void BackOffAccept();
    void ArmRead(bool on);
    void ArmWrite(bool on);
    void Readable();
    void Writable();
    void PostConnectResult(int wsaCode);
    void NotifyClose(int code);
    void StopWatching();

    // Held around every use of the descriptor by Send/SendTo (timer threads)
    // and around closing it, so a send never reaches a number the system has
    // already handed out again.
    mutable std::mutex m_fdMutex;

    std::atomic<int> m_fd{-1};
    int m_type = 0;
    long m_events = 0;
    Role m_role = Role::None;
    bool m_readCalled = false;
    bool m_closeNotified = false;
    // What a read of the receive handler met: an end of stream (0) or a
    // failure (its code); kNoStreamEnd while the stream goes on.
    static constexpr int kNoStreamEnd = -1;
    int m_streamEnd = kNoStreamEnd;
    uint64_t m_generation = 0; // bumped by Close, so late queued notifications are dropped
    SocketWatch* m_watch = nullptr; // the creating thread's, from the first arming on
    bool m_readArmed = false;
    bool m_writeArmed = false;
    // Reading was armed since the socket connected (or was made): from then
    // on a read by the handler arms it again.
    bool m_readStarted = false;
    std::shared_ptr<bool> m_alive;
};

// A dotted IPv4 address: "a.b.c.d", or "a.b.c", "a.b" and "a", whose last
// part fills the bytes left; each part decimal, octal (leading 0) or hex
// (0x). False when the text is no such address.
bool ParseDottedIPv4(const char* text, Ipv4Address* out);

} // namespace wb
