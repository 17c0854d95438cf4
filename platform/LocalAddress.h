#pragma once
// What this machine calls itself on the network: its host name and the IPv4
// addresses of its interfaces that are up.
#include <functional>
#include <netinet/in.h>
#include <string>
#include <vector>

struct ifaddrs;

namespace wb {

// Calls `visit` for each entry of the system's interface address list (one
// per interface and address family); nothing when the list cannot be read.
void ForEachInterfaceAddress(const std::function<void(const ifaddrs&)>& visit);

// The local host name (at most 256 characters); empty when there is none.
std::string LocalHostName();

// IPv4 addresses of the interfaces that are up, loopback ones left out, in
// the order the system lists them.
std::vector<in_addr> UpInterfaceAddresses();

// True for 127.0.0.0/8.
bool IsLoopback(const in_addr& a);

} // namespace wb
