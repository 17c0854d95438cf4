#pragma once
// The IPv4 address of a peer (address and port) in the form the sockets take
// it. The engine keeps and passes these values and reads them through the
// helpers below, so the system's address structures stay in this layer.
#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace wb {

using Ipv4Address = in_addr;
using SocketAddress = sockaddr_in;

// An address for `ip` and `port` (host order), marked resolved.
SocketAddress MakeSocketAddress(Ipv4Address ip, uint16_t port);
// Whether the address holds a resolved peer (and was not forgotten since).
bool IsResolved(const SocketAddress& a);
// Forgets the peer: the next connect looks its host up again.
void ForgetAddress(SocketAddress& a);
// The port in host order.
uint16_t PortOf(const SocketAddress& a);
// The address part as dotted text ("10.0.0.1").
std::string AddressText(const SocketAddress& a);

} // namespace wb
