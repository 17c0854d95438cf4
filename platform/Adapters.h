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

// "02:fc:00:00:00:01"
std::string FormatMac(const uint8_t mac[6]);

} // namespace wb
