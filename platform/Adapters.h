#pragma once
// The machine's Ethernet interfaces, as the raw-frame senders can use them.
#include <cstdint>
#include <string>
#include <vector>

namespace wb {

struct EthernetInterface {
    std::string name;   // interface name, e.g. "eth0"
    int index = 0;      // interface index
    uint8_t mac[6] = {};
};

// Interfaces with Ethernet framing (physical cards, veth, bridges, bonds,
// VLANs, tap ...), up or down, in interface-index order. Loopback, tunnels
// and other links without an Ethernet header are left out.
std::vector<EthernetInterface> ListEthernetInterfaces();

// The same list as last read in the calling thread's network namespace,
// read again only once the kernel has told of a change of its links since
// (a link added, removed, renamed, its address or state changed), or when
// the thread is in another namespace than at the last read. A form that
// lists the adapters at every switch reads them once instead of at every
// switch; without the kernel's notices (no netlink socket) it reads them
// every time.
std::vector<EthernetInterface> KnownEthernetInterfaces();

// "02:fc:00:00:00:01"
std::string FormatMac(const uint8_t mac[6]);

} // namespace wb
