/*
 * Reads the host name and walks the system interface list. UpInterfaceAddresses filters that list
 * through ForEachInterfaceAddress down to IPv4 addresses of interfaces that are up and not
 * loopback.
 */
#include "platform/LocalAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <unistd.h>

namespace wb {

std::string LocalHostName()
{
    char name[257] = {};
    // One byte less than the buffer is passed, so the name stays terminated even when cut short.
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

void ForEachInterfaceAddress(const std::function<void(const ifaddrs&)>& visit)
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return;
    // The list is freed after the walk, so `visit` must not keep pointers into its entries.
    for (ifaddrs* i = list; i; i = i->ifa_next)
        visit(*i);
    ::freeifaddrs(list);
}

std::vector<in_addr> UpInterfaceAddresses()
{
    std::vector<in_addr> out;
    ForEachInterfaceAddress([&out](const ifaddrs& i) {
        // Entries without an address are skipped; the 127/8 test below also drops loopback
        // addresses on interfaces not flagged as loopback.
        if (!i.ifa_addr || i.ifa_addr->sa_family != AF_INET || !(i.ifa_flags & IFF_UP) || (i.ifa_flags & IFF_LOOPBACK))
            return;
        const in_addr a = reinterpret_cast<const sockaddr_in*>(i.ifa_addr)->sin_addr;
        if (!IsLoopback(a))
            out.push_back(a);
    });
    return out;
}

bool IsLoopback(const in_addr& a) { return (ntohl(a.s_addr) >> 24) == 127; }

} // namespace wb
