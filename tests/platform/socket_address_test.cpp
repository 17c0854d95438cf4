// The peer address the engine keeps: made from an address and a port,
// forgotten when host or port change, read back as text and port.
#include "platform/AsyncSocket.h"
#include "platform/SocketAddress.h"

#include <gtest/gtest.h>

TEST(SocketAddress, MadeForgottenAndReadBack)
{
    struct Case {
        const char* dotted;
        uint16_t port;
    };
    for (const Case& c : {Case{"127.0.0.1", 5001}, Case{"10.20.30.40", 0}, Case{"255.255.255.255", 65535}}) {
        SCOPED_TRACE(c.dotted);
        wb::Ipv4Address ip{};
        ASSERT_TRUE(wb::ParseDottedIPv4(c.dotted, &ip));
        wb::SocketAddress a = wb::MakeSocketAddress(ip, c.port);
        EXPECT_TRUE(wb::IsResolved(a));
        EXPECT_EQ(wb::PortOf(a), c.port);
        EXPECT_EQ(wb::AddressText(a), c.dotted);
        wb::ForgetAddress(a);
        EXPECT_FALSE(wb::IsResolved(a));
        EXPECT_EQ(wb::PortOf(a), 0);
    }
    EXPECT_FALSE(wb::IsResolved(wb::SocketAddress{}));
}
