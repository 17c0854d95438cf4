#pragma once
// The acquisition system's side of an S21 link, for the benches: accepts
// one connection on 127.0.0.1, drains what the link sends and floods it
// with 334-byte configuration telegrams (each one different, sequence
// numbers in order, one in so many with a length too long if asked) or with
// random bytes in pieces of that size, at a given rate or as fast as the
// link takes them. It stops by itself after the
// seconds it is given, or at Stop.
#include "bench/BenchSupport.h"
#include "engine/S21.h"
#include "platform/ByteOrder.h"

#include "LoopbackPeer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

struct S21Flood {
    bool random = false;
    double rate = 0; // telegrams (or pieces) a second; 0: as fast as the link takes them
    // Every so many telegrams one claims 200 bytes more than it has (as a
    // message of another kind, which may be that long); 0: none.
    size_t damageEvery = 0;
};

class S21FloodPeer {
public:
    static constexpr size_t kPiece = kS21ConfigSize;

    S21FloodPeer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        wbtest::BindLoopback(m_listen, 0, m_port);
        ::listen(m_listen, 1);
    }
    ~S21FloodPeer()
    {
        Stop();
        ::close(m_listen);
    }
    S21FloodPeer(const S21FloodPeer&) = delete;
    S21FloodPeer& operator=(const S21FloodPeer&) = delete;

    uint16_t port() const { return m_port; }
    uint64_t bytes() const { return m_bytes; }
    uint64_t pieces() const { return m_bytes / kPiece; }

    void Run(S21Flood flood, double seconds)
    {
        m_thread = std::thread([this, flood, seconds] { Send(flood, seconds); });
    }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void Send(S21Flood flood, double seconds)
    {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            return;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        timeval tv{0, 50000}; // a blocked send looks at the stop flag every 50 ms
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        constexpr size_t kBatch = 64; // pieces a send at most
        std::vector<uint8_t> buf(kBatch * kPiece);
        uint64_t rng = 0x9E3779B97F4A7C15ull;
        uint16_t seq = 0;
        uint64_t sent = 0;
        const double start = NowMs(), end = start + seconds * 1000;
        while (!m_stop && NowMs() < end) {
            uint8_t sink[4096];
            while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
            }
            uint64_t due = sent + kBatch;
            if (flood.rate > 0)
                due = std::min<uint64_t>(due, uint64_t((NowMs() - start) * flood.rate / 1000.0));
            if (due <= sent) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                continue;
            }
            const size_t n = size_t(due - sent);
            for (size_t k = 0; k < n; ++k) {
                uint8_t* t = &buf[k * kPiece];
                if (flood.random) {
                    for (size_t i = 0; i < kPiece; i += 8) {
                        rng ^= rng << 13, rng ^= rng >> 7, rng ^= rng << 17;
                        std::memcpy(t + i, &rng, std::min<size_t>(8, kPiece - i));
                    }
                    continue;
                }
                seq = seq >= 30000 ? 2 : uint16_t(seq + 1);
                for (size_t i = 6; i < kPiece; ++i)
                    t[i] = uint8_t(seq + i);
                const bool damaged = flood.damageEvery != 0 && seq % flood.damageEvery == 0;
                wb::PutU16LE(t, uint16_t(damaged ? kPiece + 200 : kPiece));
                wb::PutU16LE(t + 2, seq);
                wb::PutU16LE(t + 4, damaged ? 3 : 2);
            }
            size_t done = 0;
            while (done < n * kPiece && !m_stop) {
                const ssize_t s = ::send(fd, buf.data() + done, n * kPiece - done, MSG_NOSIGNAL);
                if (s > 0) {
                    done += size_t(s);
                    m_bytes += uint64_t(s);
                } else if (s < 0 && errno != EAGAIN && errno != EINTR) {
                    m_stop = true;
                }
            }
            sent += n;
        }
        ::close(fd);
    }

    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_bytes{0};
    std::thread m_thread;
};
