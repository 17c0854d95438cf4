/*
 * Opens a raw AF_PACKET socket, turns the interface name into an index with ioctl, checks the link
 * type and binds to it. Send sends one frame without blocking, and GetHardwareAddress asks for the
 * address again through the stored device name. Each failing call stores its errno in m_error.
 * ProbeAccess only makes and closes a socket to test permission.
 */
#include "platform/PacketSocket.h"

#include <cerrno>
#include <cstring>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wb {

namespace {

// Copies an interface name into an ifreq, refusing names that do not fit.
bool FillIfreq(ifreq& ifr, const std::string& device)
{
    // Zeroed first so the name copied below is always followed by a terminator.
    std::memset(&ifr, 0, sizeof ifr);
    // IFNAMSIZ counts the terminator, so with 16 a name may have at most 15 characters; an
    // embedded NUL would silently shorten it.
    if (device.empty() || device.size() >= IFNAMSIZ || device.find('\0') != std::string::npos)
        return false;
    std::memcpy(ifr.ifr_name, device.data(), device.size());
    return true;
}

} // namespace

PacketSocket::~PacketSocket() { Close(); }

void PacketSocket::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // The name is cleared too, so GetHardwareAddress fails with EBADF after Close.
    m_device.clear();
}

bool PacketSocket::Open(const std::string& device)
{
    Close();
    ifreq ifr;
    if (!FillIfreq(ifr, device)) {
        m_error = ENODEV;
        return false;
    }
    const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_error = errno;
        return false;
    }
    // Closes the new socket on each failed step, so nothing leaks and m_fd stays -1.
    auto fail = [&](int err) {
        ::close(fd);
        m_error = err;
        return false;
    };
    if (::ioctl(fd, SIOCGIFINDEX, &ifr) < 0)
        return fail(errno);
    // Saved now because the index and the hardware address share storage in ifreq, and the next
    // ioctl overwrites it.
    const int index = ifr.ifr_ifindex;
    if (::ioctl(fd, SIOCGIFHWADDR, &ifr) < 0)
        return fail(errno);
    if (ifr.ifr_hwaddr.sa_family != ARPHRD_ETHER && ifr.ifr_hwaddr.sa_family != ARPHRD_LOOPBACK)
        return fail(EINVAL);

    sockaddr_ll sll{};
    sll.sll_family = AF_PACKET;
    sll.sll_protocol = 0; // send only
    sll.sll_ifindex = index;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sll), sizeof sll) < 0)
        return fail(errno);
    m_fd = fd;
    m_device = device;
    m_error = 0;
    return true;
}

bool PacketSocket::Send(const uint8_t* frame, size_t length)
{
    if (m_fd < 0) {
        m_error = EBADF;
        return false;
    }
    // MSG_NOSIGNAL keeps a failed send from raising SIGPIPE.
    const ssize_t n = ::send(m_fd, frame, length, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
        m_error = errno;
        return false;
    }
    if (size_t(n) != length) { // a packet socket sends whole frames; be sure
        m_error = EMSGSIZE;
        return false;
    }
    return true;
}

bool PacketSocket::GetHardwareAddress(uint8_t mac[6])
{
    // Zeroed first so the caller sees zeros on every failure path.
    std::memset(mac, 0, 6);
    ifreq ifr;
    if (m_fd < 0 || !FillIfreq(ifr, m_device)) {
        m_error = m_fd < 0 ? EBADF : ENODEV;
        return false;
    }
    if (::ioctl(m_fd, SIOCGIFHWADDR, &ifr) < 0) {
        m_error = errno;
        return false;
    }
    std::memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
    return true;
}

// Binds to no interface, so only permission or socket support decides the answer.
bool PacketSocket::ProbeAccess(int* pError)
{
    const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (pError)
            *pError = errno;
        return false;
    }
    ::close(fd);
    if (pError)
        *pError = 0;
    return true;
}

} // namespace wb
