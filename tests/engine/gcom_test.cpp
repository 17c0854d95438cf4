// GCOM module: the message cycle, the value slots, and the frames on a veth
// pair in a private network namespace.
#include "engine/GCom.h"

#include "EventLoop.h"
#include "PrivateNetwork.h"
#include "WireBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>

namespace {

// Values per message.
const std::map<int, int> kCount = {{80, 12}, {81, 8}, {82, 24}, {83, 15}, {89, 14},
                                   {86, 24}, {87, 15}, {85, 9}, {90, 10}};

// One full cycle: 80 81 82 83, (89 86 87 85) x 100, 90.
std::vector<int> Cycle()
{
    // 4 + 100 * 4 + 1 = 405 messages in one cycle.
    std::vector<int> c = {80, 81, 82, 83};
    for (int i = 0; i < 100; ++i)
        c.insert(c.end(), {89, 86, 87, 85});
    c.push_back(90);
    return c;
}

// What Start does to the frame before the adapter sends anything.
void StartCycle(CGComModule& m)
{
    // The first build makes message 80 with sequence 1, and the second makes 81 with sequence 2,
    // which becomes the current frame.
    m.ResetCycle();
    m.BuildTelegram();
    m.BuildTelegram();
}

uint32_t BE32(const std::vector<uint8_t>& f, size_t at)
{
    return (uint32_t(f[at]) << 24) | (uint32_t(f[at + 1]) << 16) | (uint32_t(f[at + 2]) << 8) | f[at + 3];
}

// Header of a frame with default node ids.
std::vector<uint8_t> Header(int sequence, int message, int payload)
{
    // Byte 19 is the sequence, byte 29 the message and bytes 30 to 31 the payload length, high
    // byte first. Under default ids, 0x0B fills the network and master bytes and 0x0C the logger
    // bytes.
    return {0x00, 0x00, 0x23, 0x00, 0x0C, 0x01, // to the logger
            0x00, 0x00, 0x23, 0x00, 0x0B, 0x01, // from the master
            0x00, 0x72,                          // the fixed length field
            0x14, 0x14, 0x03, 0x30,              // LLC
            0x0B, uint8_t(sequence), 0x0B, 0x0C, 0x00, 0x00, 0x0B, 0x0B, 0x00, 0x00,
            0x03, uint8_t(message), uint8_t(payload >> 8), uint8_t(payload)};
}

} // namespace

TEST(GComCycle, MessagesSequenceAndLengths)
{
    const std::vector<int> cycle = Cycle();
    ASSERT_EQ(cycle.size(), 405u);
    CGComModule m(nullptr);
    StartCycle(m); // 80 was built first, so 81 is the first frame sent
    // Index 1, because cycle[0] (message 80) was already used up by StartCycle.
    size_t at = 1;
    int seen90 = 0;
    const std::vector<uint8_t> header = Header(0, 0, 0);
    // Starting at index 1, 1000 frames reach 90 at indexes 404 and 809, so exactly two are seen.
    for (int k = 0; k < 1000; ++k) {
        const std::vector<uint8_t> f = m.GetFrame();
        const int message = cycle[at];
        const int payload = kCount.at(message) * 4;
        // Frame size is 32 plus four bytes per value, for example 32 + 8 * 4 = 64 for message 81.
        ASSERT_EQ(f.size(), size_t(32 + payload)) << "frame " << k;
        EXPECT_EQ(f[29], message) << "frame " << k;
        // Frame 0 has sequence 2; frame 126 would have 128, which wraps to 0.
        EXPECT_EQ(f[19], (k + 2) % 128) << "sequence after 127 is 0";
        EXPECT_EQ((f[30] << 8) | f[31], payload);
        // Only addresses, length field and LLC are compared, since bytes 18 onward hold the
        // sequence and the message.
        EXPECT_TRUE(std::equal(header.begin(), header.begin() + 18, f.begin())) << "frame " << k;
        if (message == 90) {
            ++seen90;
            EXPECT_EQ(cycle[at - 1], 85);
        }
        m.BuildTelegram();
        at = (at + 1) % cycle.size();
    }
    EXPECT_EQ(seen90, 2);
}

TEST(GComCycle, NodeIdsShapeAddressesAndHeader)
{
    CGComModule m(nullptr);
    m.m_nNetworkId = 5;
    m.m_nMasterNodeId = 6;
    m.m_nLoggerNodeId = 7;
    EXPECT_EQ(m.GetName(), "ABB master 5.6.7");
    StartCycle(m);
    const std::vector<uint8_t> f = m.GetFrame();
    // Message 81 has 8 values: 32 + 32 = 64 bytes.
    ASSERT_EQ(f.size(), 64u);
    const std::vector<uint8_t> header = {0x00, 0x00, 0x23, 0x00, 0x07, 0x01, 0x00, 0x00, 0x23, 0x00, 0x06, 0x01,
                                         0x00, 0x72, 0x14, 0x14, 0x03, 0x30, 0x06, 0x02, 0x05, 0x07, 0x00, 0x00,
                                         0x05, 0x06, 0x00, 0x00, 0x03, 81,   0x00, 0x20};
    EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 32), header);
}

TEST(GComCycle, ValueSlotsWrapBoundedly)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        int slot;      // 0: message 80 (integers), 1: message 81 (reals)
        uint32_t bits; // slot contents
        uint32_t user;
        uint32_t firstWritten;
        uint32_t lastWritten;
        uint32_t after; // slot afterwards
    };
    auto F = [](float f) { return std::bit_cast<uint32_t>(f); };
    // After a build, each value in the frame is one more than the last, and the slot holds the
    // first value plus one, wrapped below 1000. Examples: 5 gives 5 to 16 and then 6, and 999
    // gives 999 to 1010 and then 0. A negative real moves up by one without wrapping, infinity and
    // NaN reset to 0, and with user values the slot is left as it was.
    const Case cases[] = {
        {"integer 999", 0, 999, 0, 999, 1010, 0},
        {"integer 5", 0, 5, 0, 5, 16, 6},
        {"integer max", 0, 0xFFFFFFFFu, 0, 0xFFFFFFFFu, 10, 296}, // (2^32 - 1 + 1) mod 1000
        {"integer, user values", 0, 999, 1, 999, 1010, 999},
        {"real 999.5", 1, F(999.5f), 0, F(999.5f), F(1006.5f), F(0.5f)},
        {"real 2500", 1, F(2500.0f), 0, F(2500.0f), F(2507.0f), F(501.0f)},
        {"real -5000 stays below", 1, F(-5000.0f), 0, F(-5000.0f), F(-4993.0f), F(-4999.0f)},
        {"real +inf", 1, F(inf), 0, F(inf), F(inf), F(0.0f)},
        {"real NaN", 1, 0x7FC00000u, 0, 0x7FC00000u, 0x7FC00000u, F(0.0f)},
    };
    for (const Case& c : cases) {
        CGComModule m(nullptr);
        m.m_bUserValues = c.user;
        m.SetSlot(c.slot, c.bits);
        m.ResetCycle();
        // Message 80 is the first build after ResetCycle and 81 the second, so slot s needs s + 1
        // builds.
        for (int i = 0; i <= c.slot; ++i)
            m.BuildTelegram();
        const std::vector<uint8_t> f = m.GetFrame();
        const int count = c.slot == 0 ? 12 : 8;
        ASSERT_EQ(f.size(), size_t(32 + 4 * count)) << c.what;
        EXPECT_EQ(BE32(f, 32), c.firstWritten) << c.what;
        EXPECT_EQ(BE32(f, 32 + 4 * (count - 1)), c.lastWritten) << c.what;
        EXPECT_EQ(m.GetSlot(c.slot), c.after) << c.what;
    }

    // Huge values finish at once and land below 1000.
    CGComModule m(nullptr);
    // In float, 1e30 + 1 equals 1e30, so stepping by one could never move it; the test checks that
    // the module still brings it into [0, 1000).
    m.SetRealValue(1, 1e30f);
    m.ResetCycle();
    m.BuildTelegram();
    m.BuildTelegram();
    EXPECT_TRUE(std::isfinite(m.GetRealValue(1)));
    EXPECT_LT(m.GetRealValue(1), 1000.0f);
    EXPECT_GE(m.GetRealValue(1), 0.0f);
}

TEST(GComWire, FirstAndSecondFrameByteForByte)
{
    wbtest::PrivateNetwork net;
    if (!net.Ok())
        GTEST_SKIP() << net.Why();
    ASSERT_TRUE(net.AddVethPair("wbv0", "02:00:00:00:00:01", "wbv1", "02:00:00:00:00:02"));
    wbtest::FrameCapture capture("wbv1");
    ASSERT_TRUE(capture.Ok());
    auto isGCom = [](const std::vector<uint8_t>& f) {
        // The length field 0x0072 and the LLC bytes 0x14 0x14 pick GCOM frames out of other
        // traffic on the link.
        return f.size() >= 18 && f[12] == 0x00 && f[13] == 0x72 && f[14] == 0x14 && f[15] == 0x14;
    };

    CGComModule m(nullptr);
    m.m_strAdapterDevice = "wbv0";
    m.m_nPeriod = 20;
    m.Start();
    ASSERT_EQ(m.GetError(), "");
    EXPECT_EQ(m.GetState(), kStateSendingData);

    wbtest::WireBytes first, second;
    // The first frame sent is sequence 2, message 81, with 8 reals 0 to 7; the second is sequence
    // 3, message 82, with 24 integers 0 to 23, all high byte first.
    first.bytes(Header(2, 81, 32));
    for (int i = 0; i < 8; ++i)
        first.bef(float(i));
    second.bytes(Header(3, 82, 96));
    for (uint32_t i = 0; i < 24; ++i)
        second.be32(i);
    ASSERT_EQ(second.b.size(), 128u);

    // Frames by their sequence number (the first is 2).
    auto sequence = [&](const std::vector<uint8_t>& f) { return isGCom(f) && f.size() > 19 ? int(f[19]) : -1; };
    auto frames = capture.ByNumber(sequence, {2, 3});
    EXPECT_EQ(frames[2], first.b);
    EXPECT_EQ(frames[3], second.b);
    m.Stop();
    // The real slot started at 0, so once message 81 has been built it holds 0 + 1.
    EXPECT_EQ(m.GetRealValue(1), 1.0f);

    // A new start begins the cycle afresh; the slots keep their values. The
    // first run's frame 2 has been taken, so a frame 2 now is the new run's.
    m.Start();
    const std::vector<uint8_t> again = capture.ByNumber(sequence, {2})[2];
    ASSERT_EQ(again.size(), 64u);
    EXPECT_EQ(again[19], 2);
    EXPECT_EQ(again[29], 81);
    // The restarted cycle's first real is 1.0, the value the slot kept from the first run.
    EXPECT_EQ(BE32(again, 32), std::bit_cast<uint32_t>(1.0f));
}
