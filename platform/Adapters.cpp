#include "platform/Adapters.h"

#include "platform/LocalAddress.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <mutex>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wb {

std::vector<EthernetInterface> ListEthernetInterfaces()
{
    std::vector<EthernetInterface> list;
    ForEachInterfaceAddress([&list](const ifaddrs& a) {
        // The link-level entry of each interface carries its hardware type and address.
        if (!a.ifa_addr || a.ifa_addr->sa_family != AF_PACKET || !a.ifa_name)
            return;
        const auto* sll = reinterpret_cast<const sockaddr_ll*>(a.ifa_addr);
        if (sll->sll_hatype != ARPHRD_ETHER || sll->sll_halen != 6 || (a.ifa_flags & IFF_LOOPBACK))
            return;
        if (std::strlen(a.ifa_name) >= IFNAMSIZ)
            return;
        EthernetInterface e;
        e.name = a.ifa_name;
        e.index = sll->sll_ifindex;
        std::memcpy(e.mac, sll->sll_addr, 6);
        list.push_back(e);
    });
    std::stable_sort(list.begin(), list.end(),
                     [](const EthernetInterface& x, const EthernetInterface& y) { return x.index < y.index; });
    return list;
}

namespace {

// The network namespace of the calling thread, as its file's identity.
bool ThreadNamespace(dev_t* dev, ino_t* ino)
{
    struct stat st {};
    if (::stat("/proc/thread-self/ns/net", &st) != 0)
        return false;
    *dev = st.st_dev;
    *ino = st.st_ino;
    return true;
}

// A socket that receives the kernel's notices of link changes in the
// calling thread's namespace; -1 when none can be had.
int OpenLinkNotices()
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return -1;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads every notice waiting on `fd`; true when there was one, or when some
// were lost (the socket's buffer ran over) or the socket failed.
bool LinksChanged(int fd)
{
    bool changed = false;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            changed = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return changed || n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
}

struct KnownList {
    std::mutex mutex;
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    bool valid = false;
    std::vector<EthernetInterface> list;
};

} // namespace

std::vector<EthernetInterface> KnownEthernetInterfaces()
{
    static KnownList known;
    std::lock_guard lock(known.mutex);
    dev_t dev;
    ino_t ino;
    if (!ThreadNamespace(&dev, &ino))
        return ListEthernetInterfaces();
    if (known.fd < 0 || dev != known.dev || ino != known.ino) {
        if (known.fd >= 0)
            ::close(known.fd);
        // Opened before the list is read: a change while it is read is
        // told at the next call.
        known.fd = OpenLinkNotices();
        known.dev = dev;
        known.ino = ino;
        known.valid = false;
    }
    if (known.fd < 0)
        return ListEthernetInterfaces();
    if (LinksChanged(known.fd))
        known.valid = false;
    if (!known.valid) {
        known.list = ListEthernetInterfaces();
        known.valid = true;
    }
    return known.list;
}

std::string FormatMac(const uint8_t mac[6])
{
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

} // namespace wb
