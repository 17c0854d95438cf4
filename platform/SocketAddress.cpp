/*
 * Builds and reads IPv4 socket addresses. The family field AF_INET marks an address as resolved,
 * and ForgetAddress clears that mark.
 */
#include "platform/SocketAddress.h"

#include <arpa/inet.h>

#include <cstring>

namespace wb {

SocketAddress MakeSocketAddress(Ipv4Address ip, uint16_t port)
{
    SocketAddress a;
    // Zeroed so the unused padding bytes are zero too.
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr = ip;
    // Stored in network order; PortOf turns it back, so port 80 round-trips as 80.
    a.sin_port = htons(port);
    return a;
}

bool IsResolved(const SocketAddress& a) { return a.sin_family == AF_INET; }

void ForgetAddress(SocketAddress& a)
{
    // Only the family and port are cleared; the address bytes stay as they were.
    a.sin_family = 0;
    a.sin_port = 0;
}

uint16_t PortOf(const SocketAddress& a) { return ntohs(a.sin_port); }

std::string AddressText(const SocketAddress& a)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return text;
}

} // namespace wb
