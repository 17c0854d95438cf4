#include "platform/AsyncSocket.h"

#include "platform/Descriptors.h"
#include "platform/SocketErrors.h"

#include <QCoreApplication>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <unistd.h>

namespace wb {

namespace {
int Fail(int err)
{
    SetLastSocketError(WsaFromErrno(err));
    return -1;
}
constexpr int kAcceptBackoffMs = 100;
} // namespace

AsyncSocket::AsyncSocket() : m_alive(std::make_shared<bool>(true)) {}

AsyncSocket::~AsyncSocket()
{
    *m_alive = false;
    Close();
}

bool AsyncSocket::Create(int type, unsigned port, long events)
{
    if (IsOpen() || port > 0xFFFF) { // a port is never cut to 16 bits
        SetLastSocketError(kWsaEINVAL);
        return false;
    }
    int fd = ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Fail(errno), false;
    if (InDescriptorReserve(fd)) { // the last descriptors stay for threads and files
        ::close(fd);
        return Fail(EMFILE), false;
    }
    if (port != 0 || type == SOCK_DGRAM) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(uint16_t(port));
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        if (type == SOCK_STREAM) {
            // A listener restarted on its port must not wait for TIME_WAIT to pass.
            int one = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        }
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            int err = errno;
            ::close(fd);
            return Fail(err), false;
        }
    }
    Adopt(fd, type, type == SOCK_DGRAM ? Role::Datagram : Role::Stream, events);
    return true;
}

void AsyncSocket::Adopt(int fd, int type, Role role, long events)
{
    {
        std::lock_guard lock(m_fdMutex);
        m_fd.store(fd, std::memory_order_release);
    }
    m_type = type;
    m_role = role;
    m_events = events;
    m_closeNotified = false;
    // An unconnected stream socket polls as hung up; it is watched only once
    // it connects or listens.
    if (role == Role::Datagram || role == Role::Connected)
        ArmRead(true);
}

void AsyncSocket::UpdateWatch(bool wasWatched)
{
    const int fd = Handle();
    if (fd < 0)
        return;
    if (!m_watch) {
        if (!m_readArmed && !m_writeArmed)
            return;
        m_watch = &SocketWatch::ForThisThread();
    }
    if (wasWatched) { // the watch keeps the handler it was given
        m_watch->Watch(fd, this, m_readArmed, m_writeArmed, {});
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    m_watch->Watch(fd, this, m_readArmed, m_writeArmed, [this, alive](SocketWatch::Ready what) {
        // Close takes the socket out of the watch; the flag is a backstop so
        // that no report can ever reach a socket that is gone.
        auto a = alive.lock();
        if (!a || !*a)
            return;
        if (what == SocketWatch::Ready::Read)
            Readable();
        else
            Writable();
    });
}

void AsyncSocket::ArmRead(bool on)
{
    on = on && (m_events & (kRead | kAccept | kClose)) != 0;
    m_readStarted = m_readStarted || on;
    if (on != m_readArmed) {
        const bool was = m_readArmed || m_writeArmed;
        m_readArmed = on;
        UpdateWatch(was);
    }
}

void AsyncSocket::ArmWrite(bool on)
{
    if (on != m_writeArmed) {
        const bool was = m_readArmed || m_writeArmed;
        m_writeArmed = on;
        UpdateWatch(was);
    }
}

void AsyncSocket::RearmAfterRead()
{
    // A read by the handler asks for the next receive notification.
    m_readCalled = true;
    const bool watched = (m_role == Role::Connected && !m_closeNotified) || m_role == Role::Datagram;
    if (watched && m_readStarted && !m_readArmed)
        ArmRead(true);
}

bool AsyncSocket::Connect(const sockaddr_in& addr)
{
    const int fd = Handle();
    if (fd < 0) {
        SetLastSocketError(kWsaENOTSOCK);
        return false;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        // Reading is switched on when OnConnect is delivered, so no data can
        // be reported before the connection is.
        if (m_role == Role::Stream || m_role == Role::Connecting)
            m_role = Role::Connected;
        PostConnectResult(0);
        return true;
    }
    const int err = errno;
    if (err == EINPROGRESS) {
        // Only the write side is watched while connecting: a refused connect
        // also raises the read side, which would report it twice.
        m_role = Role::Connecting;
        ArmWrite(true);
        SetLastSocketError(kWsaEWOULDBLOCK);
        return false;
    }
    if (err == EALREADY || err == EISCONN) { // already under way or up: nothing new to report
        SetLastSocketError(WsaFromErrno(err));
        return false;
    }
    SetLastSocketError(WsaFromErrno(err));
    PostConnectResult(WsaFromErrno(err));
    return false;
}

void AsyncSocket::PostConnectResult(int wsaCode)
{
    std::weak_ptr<bool> alive = m_alive;
    const uint64_t generation = m_generation;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, alive, generation, wsaCode] {
            auto a = alive.lock();
            if (!a || !*a || generation != m_generation)
                return;
            if (wsaCode == 0 && m_role == Role::Connected)
                ArmRead(true);
            if (m_events & kConnect)
                OnConnect(wsaCode);
        },
        Qt::QueuedConnection);
}

bool AsyncSocket::Listen(int backlog)
{
    const int fd = Handle();
    if (fd < 0 || ::listen(fd, backlog) != 0)
        return Fail(fd < 0 ? ENOTSOCK : errno), false;
    m_role = Role::Listening;
    ArmRead(true);
    return true;
}

bool AsyncSocket::Accept(AsyncSocket& connected, sockaddr_in* peer)
{
    m_readCalled = true;
    const int fd = Handle();
    // A connection is accepted only while the descriptor reserve stays
    // untouched; otherwise it waits in the queue until peers have left.
    if (fd >= 0 && DescriptorReserveReached(fd)) {
        BackOffAccept();
        return Fail(EMFILE), false;
    }
    sockaddr_in from{};
    socklen_t len = sizeof from;
    int nfd = ::accept4(fd, reinterpret_cast<sockaddr*>(&from), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (nfd >= 0 && InDescriptorReserve(nfd)) { // another thread took the last free ones meanwhile
        ::close(nfd);
        nfd = -1;
        errno = EMFILE;
    }
    if (nfd < 0) {
        const int err = errno;
        if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM)
            BackOffAccept();
        return Fail(err), false;
    }
    connected.Close();
    connected.Adopt(nfd, SOCK_STREAM, Role::Connected, m_events);
    if (peer)
        *peer = from;
    return true;
}

void AsyncSocket::BackOffAccept()
{
    // Out of descriptors: the pending connection stays in the queue and
    // would wake us at once again. Look again a little later.
    if (!m_readStarted)
        return;
    ArmRead(false);
    m_readCalled = false;
    std::weak_ptr<bool> alive = m_alive;
    const uint64_t generation = m_generation;
    QTimer::singleShot(kAcceptBackoffMs, QCoreApplication::instance(), [this, alive, generation] {
        if (auto a = alive.lock(); a && *a && generation == m_generation && m_role == Role::Listening)
            ArmRead(true);
    });
}

int AsyncSocket::Send(const void* data, int length)
{
    std::lock_guard lock(m_fdMutex);
    const int fd = Handle();
    if (fd < 0)
        return Fail(ENOTSOCK);
    ssize_t n = ::send(fd, data, size_t(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    return n < 0 ? Fail(errno) : int(n);
}

int AsyncSocket::SendTo(const void* data, int length, const sockaddr_in& to)
{
    std::lock_guard lock(m_fdMutex);
    const int fd = Handle();
    if (fd < 0)
        return Fail(ENOTSOCK);
    ssize_t n = ::sendto(fd, data, size_t(length), MSG_NOSIGNAL | MSG_DONTWAIT,
                         reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return n < 0 ? Fail(errno) : int(n);
}

int AsyncSocket::Receive(void* buffer, int length, int flags)
{
    RearmAfterRead();
    const int fd = Handle();
    if (fd < 0)
        return Fail(ENOTSOCK);
    ssize_t n = ::recv(fd, buffer, size_t(length), flags | MSG_DONTWAIT);
    if (m_role == Role::Connected && !(flags & MSG_PEEK)) {
        // An end of stream or a failure met here is reported as the close
        // once the receive handler returns.
        if (n == 0 && length > 0)
            m_streamEnd = 0;
        else if (n < 0 && errno != EAGAIN && errno != EINTR && errno != ENOMEM && errno != ENOBUFS)
            m_streamEnd = WsaFromErrno(errno);
    }
    return n < 0 ? Fail(errno) : int(n);
}

int AsyncSocket::ReceiveFrom(void* buffer, int length, sockaddr_in* from, int flags)
{
    RearmAfterRead();
    const int fd = Handle();
    if (fd < 0)
        return Fail(ENOTSOCK);
    sockaddr_in src{};
    socklen_t len = sizeof src;
    ssize_t n = ::recvfrom(fd, buffer, size_t(length), flags | MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&src), &len);
    if (n < 0)
        return Fail(errno);
    if (from)
        *from = src;
    return int(n);
}

bool AsyncSocket::AsyncSelect(long events)
{
    if (!IsOpen()) {
        SetLastSocketError(kWsaENOTSOCK);
        return false;
    }
    m_events = events;
    if (events == 0) {
        ArmRead(false);
        ArmWrite(false);
    } else if (m_role == Role::Connected || m_role == Role::Datagram || m_role == Role::Listening) {
        ArmRead(true);
    } else if (m_role == Role::Connecting) {
        ArmWrite(true); // the outcome of the pending connect must still arrive
    }
    return true;
}

bool AsyncSocket::SetNoDelay(bool on)
{
    int v = on ? 1 : 0;
    if (::setsockopt(Handle(), IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) != 0)
        return Fail(errno), false;
    return true;
}

bool AsyncSocket::SetReuseAddress(bool on)
{
    int v = on ? 1 : 0;
    if (::setsockopt(Handle(), SOL_SOCKET, SO_REUSEADDR, &v, sizeof v) != 0)
        return Fail(errno), false;
    return true;
}

bool AsyncSocket::SetKeepAlive(bool on)
{
    const int fd = Handle();
    int v = on ? 1 : 0;
    if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &v, sizeof v) != 0)
        return Fail(errno), false;
    if (!on)
        return true;
    const int idleSeconds = 60, intervalSeconds = 10, probes = 6;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds) != 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds) != 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) != 0)
        return Fail(errno), false;
    return true;
}

int AsyncSocket::SetReceiveBufferSize(int bytes)
{
    const int fd = Handle();
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0)
        return Fail(errno);
    int granted = 0;
    socklen_t len = sizeof granted;
    if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &len) != 0)
        return Fail(errno);
    return granted;
}

bool AsyncSocket::GetPeerName(sockaddr_in& addr) const
{
    socklen_t len = sizeof addr;
    if (::getpeername(Handle(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return Fail(errno), false;
    return true;
}

bool AsyncSocket::GetSockName(sockaddr_in& addr) const
{
    socklen_t len = sizeof addr;
    if (::getsockname(Handle(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return Fail(errno), false;
    return true;
}

void AsyncSocket::StopWatching()
{
    if (m_watch && (m_readArmed || m_writeArmed))
        m_watch->Closing(Handle());
    m_readArmed = m_writeArmed = m_readStarted = false;
}

void AsyncSocket::Close()
{
    ++m_generation;
    StopWatching(); // before the descriptor goes: its number may be handed out again at once
    {
        std::lock_guard lock(m_fdMutex);
        const int fd = m_fd.exchange(-1, std::memory_order_acq_rel);
        if (fd >= 0)
            ::close(fd);
    }
    m_role = Role::None;
    m_closeNotified = false;
}

void AsyncSocket::Readable()
{
    std::shared_ptr<bool> alive = m_alive; // keeps the flag readable if a handler deletes us
    const int fd = Handle();
    if (fd < 0)
        return;
    switch (m_role) {
    case Role::Listening:
        m_readCalled = false;
        OnAccept(0);
        if (*alive && !m_readCalled && m_role == Role::Listening)
            ArmRead(false);
        return;
    case Role::Datagram:
        m_readCalled = false;
        OnReceive(0);
        if (*alive && !m_readCalled)
            ArmRead(false);
        return;
    case Role::Connected: {
        // The handler's own reads tell data from an end of stream or a reset;
        // only when it does not read is the socket looked at without taking.
        m_readCalled = false;
        m_streamEnd = kNoStreamEnd;
        if (m_events & kRead) {
            OnReceive(0);
            if (!*alive || m_role != Role::Connected)
                return;
            if (m_readCalled) {
                if (m_streamEnd != kNoStreamEnd)
                    NotifyClose(m_streamEnd);
                return;
            }
        }
        char probe;
        const ssize_t n = ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0) {
            ArmRead(false); // unread data: reported again once the handler reads
            return;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        NotifyClose(n == 0 ? 0 : WsaFromErrno(errno));
        return;
    }
    default:
        ArmRead(false);
        return;
    }
}

void AsyncSocket::NotifyClose(int code)
{
    ArmRead(false);
    if (m_closeNotified)
        return;
    m_closeNotified = true;
    if (m_events & kClose)
        OnClose(code);
}

void AsyncSocket::Writable()
{
    if (m_role != Role::Connecting) {
        ArmWrite(false);
        OnSend(0);
        return;
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(Handle(), SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        err = errno;
    if (err == 0) {
        m_role = Role::Connected;
        // Reading instead of writing: one change of the watch.
        m_writeArmed = false;
        m_readArmed = (m_events & (kRead | kAccept | kClose)) != 0;
        m_readStarted = m_readStarted || m_readArmed;
        UpdateWatch(true);
        if (m_events & kConnect)
            OnConnect(0);
        return;
    }
    // Refused or failed. The write side stays armed while the handler runs:
    // the usual one closes the socket, and the close takes it out of the
    // watch with no change of its own.
    m_role = Role::Stream;
    std::shared_ptr<bool> alive = m_alive;
    const uint64_t generation = m_generation;
    if (m_events & kConnect)
        OnConnect(WsaFromErrno(err));
    if (*alive && generation == m_generation && m_role != Role::Connecting)
        ArmWrite(false);
}

bool ParseDottedIPv4(const char* text, in_addr* out)
{
    return text && *text && ::inet_aton(text, out) != 0;
}

} // namespace wb
