#pragma once
// A TCP peer on 127.0.0.1 for tests: a blocking listening socket on an
// ephemeral port, accepting and reading on demand with bounded timeouts.
#include "EventLoop.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace wbtest {

// Binds `fd` to 127.0.0.1:`port` (0: one the system picks); the port bound
// goes to `bound`. False when the bind fails.
inline bool BindLoopback(int fd, uint16_t port, uint16_t& bound)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    bound = ntohs(a.sin_port);
    return ok;
}

// Sends everything on a connected socket, letting the event loop run so the
// module on the other end reads.
inline bool SendAll(int fd, const std::vector<uint8_t>& data)
{
    size_t done = 0;
    return WaitFor([&] {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0)
            done += size_t(n);
        return done == data.size();
    }, std::chrono::seconds(10));
}

class LoopbackListener {
public:
    explicit LoopbackListener(uint16_t port = 0, bool listenNow = true)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        m_ok = BindLoopback(m_fd, port, m_port) && (!listenNow || ::listen(m_fd, 16) == 0);
    }
    ~LoopbackListener()
    {
        CloseClient();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_ok; }
    // A port bound without listening refuses connections until this is called.
    bool StartListening() { return ::listen(m_fd, 16) == 0; }
    int fd() const { return m_fd; }
    uint16_t port() const { return m_port; }

    // Waits for one connection; true when a client was accepted.
    bool Accept(std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, int(timeout.count())) <= 0)
            return false;
        CloseClient();
        m_client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        return m_client >= 0;
    }

    // Reads until `n` bytes are in or the timeout passes.
    std::vector<uint8_t> Read(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        std::vector<uint8_t> out;
        auto end = std::chrono::steady_clock::now() + timeout;
        while (out.size() < n) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{m_client, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0)
                break;
            uint8_t buf[65536];
            ssize_t r = ::recv(m_client, buf, std::min(sizeof buf, n - out.size()), 0);
            if (r <= 0)
                break;
            out.insert(out.end(), buf, buf + r);
        }
        return out;
    }

    // True when nothing arrives within `window`.
    bool Silent(std::chrono::milliseconds window)
    {
        pollfd p{m_client, POLLIN, 0};
        if (::poll(&p, 1, int(window.count())) <= 0)
            return true;
        uint8_t b;
        return ::recv(m_client, &b, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
    }

    bool Write(const void* data, size_t n) { return ::send(m_client, data, n, MSG_NOSIGNAL) == ssize_t(n); }
    // An orderly end of the stream (FIN), the socket still reading: what the
    // other side sends meanwhile is taken, where a closed socket holding
    // unread bytes, or getting more, would answer with a reset.
    void EndStream() { ::shutdown(m_client, SHUT_WR); }
    void CloseClient()
    {
        if (m_client >= 0)
            ::close(m_client);
        m_client = -1;
    }
    void CloseListener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int client() const { return m_client; }

private:
    int m_fd = -1;
    int m_client = -1;
    uint16_t m_port = 0;
    bool m_ok = false;
};

// A blocking TCP client connected to 127.0.0.1:port; -1 when refused.
inline int ConnectLoopback(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A port on 127.0.0.1 that refuses connections (bound, never listening).
inline uint16_t RefusingPort(int& holderFd)
{
    holderFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    uint16_t port = 0;
    BindLoopback(holderFd, 0, port);
    return port;
}

} // namespace wbtest
