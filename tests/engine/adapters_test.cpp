// The adapter list on a private network namespace with known links.
#include "engine/Adapters.h"
#include "engine/Ethernet.h"

#include "PrivateNetwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <net/if.h>

TEST(AdapterList, OnlyEthernetLinksInIndexOrderWithPlaceholderWhenNone)
{
    wbtest::PrivateNetwork net;
    if (!net.Ok())
        GTEST_SKIP() << net.Why();

    // Only a loopback link: the placeholder, and only into an empty array.
    std::vector<CAdapter> list;
    CEthernetModule::EnumAdapters(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].m_strDescription, "No adapters available");
    EXPECT_EQ(list[0].m_strDevice, "");
    std::vector<CAdapter> kept = {CAdapter("mine", "dev")};
    EnumAdapters(kept);
    ASSERT_EQ(kept.size(), 1u);

    // Two veth ends (one up, one down) and a tunnel, which has no Ethernet header.
    ASSERT_TRUE(net.AddVethPair("wbv0", "02:00:00:00:00:01", "wbv1", "02:00:00:00:00:02", false));
    ASSERT_TRUE(net.Run("ip link set wbv0 up"));
    net.Run("ip tuntap add mode tun name wbt0");
    std::vector<std::pair<unsigned, CAdapter>> expected = {
        {if_nametoindex("wbv0"), CAdapter("wbv0 (02:00:00:00:00:01)", "wbv0")},
        {if_nametoindex("wbv1"), CAdapter("wbv1 (02:00:00:00:00:02)", "wbv1")},
    };
    std::sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.first < b.first; });

    EnumAdapters(kept);
    ASSERT_EQ(kept.size(), 3u) << "entries already there stay in front";
    EXPECT_EQ(kept[0].m_strDescription, "mine");
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(kept[1 + i].m_strDescription, expected[i].second.m_strDescription);
        EXPECT_EQ(kept[1 + i].m_strDevice, expected[i].second.m_strDevice);
    }

    // A stored choice is found by its description, else by its device name;
    // one this machine lacks is not found (and stays as stored).
    const int at0 = kept[1].m_strDevice == "wbv0" ? 1 : 2;
    EXPECT_EQ(FindAdapter(kept, "wbv1 (02:00:00:00:00:02)", "wbv0"), 3 - at0);
    EXPECT_EQ(FindAdapter(kept, "wbv0 (old address)", "wbv0"), at0);
    EXPECT_EQ(FindAdapter(kept, "Intel(R) PRO/1000", "\\Device\\NPF_{4D36E972}"), -1);
    EXPECT_EQ(FindAdapter(kept, "", ""), -1);
}
