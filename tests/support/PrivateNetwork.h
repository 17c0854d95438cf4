#pragma once
// Raw-frame tests run in a network namespace of their own, with links they
// make themselves, so no frame ever reaches a real network. The calling
// thread (the test's main thread, which opens every socket) is moved into a
// fresh namespace and back when the object goes; commands run from it
// (ip ...) inherit the namespace.
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <net/if.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sched.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace wbtest {

// Reads frames arriving on one interface (all protocols), outgoing copies left out.
class FrameCapture {
public:
    explicit FrameCapture(const std::string& device)
    {
        m_fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(0x0003 /* ETH_P_ALL */));
        if (m_fd < 0)
            return;
        sockaddr_ll sll{};
        sll.sll_family = AF_PACKET;
        sll.sll_protocol = htons(0x0003);
        sll.sll_ifindex = int(::if_nametoindex(device.c_str()));
        if (sll.sll_ifindex == 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&sll), sizeof sll) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~FrameCapture()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Ok() const { return m_fd >= 0; }

    // The next frame for which `want` holds, or empty after `timeout`.
    std::vector<uint8_t> Next(const std::function<bool(const std::vector<uint8_t>&)>& want,
                              std::chrono::milliseconds timeout = std::chrono::seconds(3))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return {};
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0)
                continue;
            std::vector<uint8_t> frame(65536);
            sockaddr_ll from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(m_fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0 || from.sll_pkttype == PACKET_OUTGOING)
                continue;
            frame.resize(size_t(n));
            if (want(frame))
                return frame;
        }
    }

    // The first frame of each of `numbers`, whichever order they come in:
    // on a loaded machine the kernel may hand a frame over after the next one
    // (each waits on the core that sent it). `number` reads a frame's number,
    // -1 for frames to pass by. A frame that does not come stays missing
    // (empty); each is waited for `timeout` at the most.
    std::map<int, std::vector<uint8_t>> ByNumber(const std::function<int(const std::vector<uint8_t>&)>& number,
                                                 const std::set<int>& numbers,
                                                 std::chrono::milliseconds timeout = std::chrono::seconds(3))
    {
        std::map<int, std::vector<uint8_t>> found;
        for (int n : numbers)
            found[n];
        for (size_t k = 0; k < numbers.size(); ++k) {
            std::vector<uint8_t> f = Next(
                [&](const std::vector<uint8_t>& frame) {
                    const int n = number(frame);
                    return numbers.count(n) != 0 && found[n].empty();
                },
                timeout);
            if (f.empty())
                break;
            found[number(f)] = std::move(f);
        }
        return found;
    }

    // Drops the frames captured so far (sent before a point of interest),
    // including any still on their way: returns once the line has been quiet
    // for `quiet`, or after `limit` at the most.
    void Drain(std::chrono::milliseconds quiet = std::chrono::milliseconds(30),
               std::chrono::milliseconds limit = std::chrono::seconds(2))
    {
        uint8_t frame[65536];
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, int(quiet.count())) <= 0)
                return;
            (void)::recv(m_fd, frame, sizeof frame, MSG_DONTWAIT);
        }
    }

private:
    int m_fd = -1;
};

class PrivateNetwork {
public:
    PrivateNetwork()
    {
        if (::geteuid() != 0) {
            m_why = "needs root (CAP_SYS_ADMIN, CAP_NET_ADMIN) to make a network namespace";
            return;
        }
        m_home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (m_home < 0 || ::unshare(CLONE_NEWNET) != 0) {
            m_why = std::string("cannot make a network namespace: ") + std::strerror(errno);
            return;
        }
        m_inside = true;
    }
    ~PrivateNetwork()
    {
        if (m_inside)
            ::setns(m_home, CLONE_NEWNET);
        if (m_home >= 0)
            ::close(m_home);
    }
    PrivateNetwork(const PrivateNetwork&) = delete;
    PrivateNetwork& operator=(const PrivateNetwork&) = delete;

    bool Ok() const { return m_inside; }
    const std::string& Why() const { return m_why; }

    // Runs a shell command inside the namespace; true on exit status 0.
    bool Run(const std::string& command) const
    {
        return m_inside && std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    }

    // A veth pair with fixed addresses, both ends up and carrying frames
    // each way.
    bool AddVethPair(const std::string& a, const std::string& macA, const std::string& b, const std::string& macB,
                     bool up = true) const
    {
        if (!Run("ip link add " + a + " address " + macA + " type veth peer name " + b + " address " + macB))
            return false;
        if (!up)
            return true;
        return Run("ip link set " + a + " up") && Run("ip link set " + b + " up") && Carries(a, b) && Carries(b, a);
    }

    // True once a frame sent on `from` arrives on `to`; false after `timeout`.
    // A link whose command to go up has returned may still drop what it is
    // given: the kernel switches its carrier and queue on afterwards.
    static bool Carries(const std::string& from, const std::string& to,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        FrameCapture capture(to);
        const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
        if (!capture.Ok() || fd < 0) {
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        sockaddr_ll sll{};
        sll.sll_family = AF_PACKET;
        sll.sll_ifindex = int(::if_nametoindex(from.c_str()));
        sll.sll_halen = 6;
        std::memset(sll.sll_addr, 0xFF, 6);
        // Broadcast, with the EtherType kept for local experiments and a
        // mark no module sends.
        std::vector<uint8_t> probe(60, 0);
        std::memset(probe.data(), 0xFF, 6);
        probe[12] = 0x88;
        probe[13] = 0xB5;
        std::memcpy(probe.data() + 14, "wbtest link probe", 17);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        bool arrived = false;
        while (!arrived && std::chrono::steady_clock::now() < deadline) {
            (void)::sendto(fd, probe.data(), probe.size(), 0, reinterpret_cast<sockaddr*>(&sll), sizeof sll);
            arrived = !capture.Next([&](const std::vector<uint8_t>& f) { return f == probe; },
                                    std::chrono::milliseconds(20))
                           .empty();
        }
        ::close(fd);
        return arrived;
    }

private:
    int m_home = -1;
    bool m_inside = false;
    std::string m_why;
};

// Number of open descriptors of this process.
inline int OpenFdCount()
{
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d))
            ++n;
        ::closedir(d);
    }
    return n;
}

} // namespace wbtest
