#pragma once
// A UDP receiver on 127.0.0.1 for tests. Waiting for a datagram spins the Qt
// event loop (lookups and socket notifications of the module need it), with
// a deadline.
#include "EventLoop.h"
#include "LoopbackPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace wbtest {

class UdpPeer {
public:
    explicit UdpPeer(uint16_t port = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int on = 1; // may open on a port a ClosedUdpPort holds
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        m_ok = BindLoopback(m_fd, port, m_port);
    }
    ~UdpPeer() { Close(); }
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    bool ok() const { return m_ok; }
    uint16_t port() const { return m_port; }
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    // The next datagram, whole, or nothing when none comes in time.
    std::optional<std::vector<uint8_t>> Receive(std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        std::vector<uint8_t> buf(65536);
        ssize_t n = -1;
        WaitFor([&] { return (n = ::recv(m_fd, buf.data(), buf.size(), MSG_DONTWAIT)) >= 0; }, timeout);
        if (n < 0)
            return std::nullopt;
        buf.resize(size_t(n));
        return buf;
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
    bool m_ok = false;
};

// A UDP port on 127.0.0.1 that the system answers as a port nobody listens
// on ("port unreachable"), held so that no other program can take it: its
// socket is connected to a peer that never sends, so it takes no datagram.
// A UdpPeer may open on the port meanwhile and then takes what comes.
class ClosedUdpPort {
public:
    ClosedUdpPort()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in never{};
        never.sin_family = AF_INET;
        never.sin_port = htons(1);
        never.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_ok = BindLoopback(m_fd, 0, m_port) &&
               ::connect(m_fd, reinterpret_cast<sockaddr*>(&never), sizeof never) == 0;
    }
    ~ClosedUdpPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ClosedUdpPort(const ClosedUdpPort&) = delete;
    ClosedUdpPort& operator=(const ClosedUdpPort&) = delete;

    bool ok() const { return m_ok; }
    uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
    bool m_ok = false;
};

// Points a sending module at 127.0.0.1:`port`, sending every `periodMs`.
template <class Module>
void Aim(Module& m, uint16_t port, uint32_t periodMs)
{
    m.m_strHost = "127.0.0.1";
    m.m_nPort = port;
    m.m_nPeriod = periodMs;
}

} // namespace wbtest
