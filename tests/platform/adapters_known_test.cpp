// The kept list of Ethernet interfaces follows every change of the links, in
// private network namespaces with links the test makes: after each change
// it reads as the system lists them now.
#include "platform/Adapters.h"

#include "PrivateNetwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::string Text(const std::vector<wb::EthernetInterface>& list)
{
    std::string text;
    for (const wb::EthernetInterface& e : list)
        text += e.name + "#" + std::to_string(e.index) + " " + wb::FormatMac(e.mac) + "; ";
    return text;
}

} // namespace

TEST(KnownEthernetInterfaces, FollowsEveryChangeOfTheLinks)
{
    // "Home" is a namespace of the test's own too: the machine's links may
    // change while the test runs (other tests make and remove theirs).
    wbtest::PrivateNetwork homeNet;
    if (!homeNet.Ok())
        GTEST_SKIP() << homeNet.Why();
    ASSERT_TRUE(homeNet.Run("ip link add wbh0 address 02:00:00:00:00:0a type veth peer name wbh1 address 02:00:00:00:00:0b"));
    const std::string home = Text(wb::ListEthernetInterfaces());
    ASSERT_NE(home, "");
    EXPECT_EQ(Text(wb::KnownEthernetInterfaces()), home);
    {
        wbtest::PrivateNetwork net;
        ASSERT_TRUE(net.Ok()) << net.Why();
        // Another namespace: its own links (none but loopback), not the kept ones.
        EXPECT_EQ(Text(wb::KnownEthernetInterfaces()), "");

        const struct {
            const char* command;
            const char* expected; // the names and addresses listed afterwards, by name
        } steps[] = {
            {"ip link add wbv0 address 02:00:00:00:00:01 type veth peer name wbv1 address 02:00:00:00:00:02",
             "wbv0 02:00:00:00:00:01; wbv1 02:00:00:00:00:02; "},
            {"ip link set wbv0 up", "wbv0 02:00:00:00:00:01; wbv1 02:00:00:00:00:02; "},
            {"ip link set wbv0 address 02:00:00:00:00:09", "wbv0 02:00:00:00:00:09; wbv1 02:00:00:00:00:02; "},
            {"ip link set wbv1 name wbv7", "wbv0 02:00:00:00:00:09; wbv7 02:00:00:00:00:02; "},
            {"ip link add wbx0 address 02:00:00:00:00:05 type veth peer name wbx1 address 02:00:00:00:00:06",
             "wbv0 02:00:00:00:00:09; wbv7 02:00:00:00:00:02; wbx0 02:00:00:00:00:05; wbx1 02:00:00:00:00:06; "},
            {"ip link del wbv0", "wbx0 02:00:00:00:00:05; wbx1 02:00:00:00:00:06; "},
        };
        for (const auto& step : steps) {
            ASSERT_TRUE(net.Run(step.command)) << step.command;
            const std::vector<wb::EthernetInterface> known = wb::KnownEthernetInterfaces();
            EXPECT_EQ(Text(known), Text(wb::ListEthernetInterfaces())) << step.command;
            std::vector<std::string> entries;
            for (const wb::EthernetInterface& e : known)
                entries.push_back(e.name + " " + wb::FormatMac(e.mac) + "; ");
            std::sort(entries.begin(), entries.end());
            std::string names;
            for (const std::string& entry : entries)
                names += entry;
            EXPECT_EQ(names, step.expected) << step.command;
            // Asked again with no change between: the same list.
            EXPECT_EQ(Text(wb::KnownEthernetInterfaces()), Text(known)) << step.command;
        }
    }
    // Back home: this namespace's links again.
    EXPECT_EQ(Text(wb::KnownEthernetInterfaces()), home);
}
