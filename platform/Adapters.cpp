#include "platform/Adapters.h"

#include "platform/LocalAddress.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <net/if.h>
#include <sys/socket.h>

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

std::string FormatMac(const uint8_t mac[6])
{
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

} // namespace wb
