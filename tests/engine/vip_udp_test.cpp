/*
 * Checks the VIP UDP modules end to end. The integer, real and generic modules each send datagrams
 * to a local UDP peer, and each datagram is compared with a telegram laid out by WireBytes in
 * big-endian order. Each datagram checked starts with a 16-bit length equal to its size, then the
 * telegram id, then a counter that begins at 0 with each Start. Other tests call BuildTelegram
 * directly and read the built bytes through Bytes, push layouts out of range to see the size
 * clamped, and round-trip the settings through an Archive.
 */
#include "engine/VipUdp.h"
#include "EventLoop.h"
#include "ShutdownFirst.h"
#include "UdpPeer.h"
#include "WireBytes.h"

#include <gtest/gtest.h>

using wbtest::Aim;
using wbtest::WireBytes;

namespace {
// Passes the module the null argument its constructor takes and exposes the telegram copy, so a
// test can read the built bytes.
template <class M>
struct ProbeBase : M {
    ProbeBase() : M(nullptr) {}
    std::vector<uint8_t> Bytes() { return this->GetTelegramCopy(); }
};
template <class M>
using Probe = wbtest::ShutdownFirst<ProbeBase<M>>;

// Reads a big-endian 16-bit word at byte offset at; the caller must keep at + 1 inside d.
uint16_t Be16(const std::vector<uint8_t>& d, size_t at) { return uint16_t(d[at] << 8 | d[at + 1]); }
} // namespace

TEST(VipUdp, IntegerFirstAndSecondDatagrams)
{
    wbtest::UdpPeer peer;
    Probe<CVipUDPIntegerModule> m;
    EXPECT_EQ(m.m_nPort, 5001u);
    Aim(m, peer.port(), 10);
    m.SetTelegramId(201);
    m.Start();
    for (uint16_t k : {1, 2}) {
        auto d = peer.Receive();
        ASSERT_TRUE(d);
        WireBytes w;
        // Length, id, counter, then value 0, which repeats the id: 2 + 2 + 2 + 2 + 31 × 2 + 4 = 74
        // bytes, matching the length word.
        w.be16(74).be16(201).be16(uint16_t(k - 1)).be16(201);
        w.repeat(31, [&](WireBytes& x) { x.be16(k); });
        w.be32(k); // walking bit 1, then 2
        EXPECT_EQ(*d, w.b) << "datagram " << k;
    }
    EXPECT_EQ(m.GetName(), "VIP UDP integer module 201");
}

TEST(VipUdp, IntegerRampAndWalkingBitOverManyTelegrams)
{
    wbtest::UdpPeer peer;
    Probe<CVipUDPIntegerModule> m;
    Aim(m, peer.port(), 1000000);
    m.SetTelegramId(7);
    m.Start(); // telegram 1
    for (int k = 2; k <= 257; ++k) {
        // Each call builds the next telegram, so telegram k has counter k - 1; no datagram is read
        // here.
        m.BuildTelegram();
        const auto t = m.Bytes();
        if (k == 256) {
            // Offset 8 is the first ramp word after length, id, counter and value 0; it reaches
            // 256 on telegram 256 and is 0 again one telegram later.
            EXPECT_EQ(Be16(t, 8), 256);
        }
        if (k == 257) {
            EXPECT_EQ(Be16(t, 8), 0);
            EXPECT_EQ(Be16(t, 4), 256); // counter
            EXPECT_EQ(Be16(t, 6), 7);   // value 0 stays the id
        }
        if (k == 33) {
            // The walking bit in bytes 70 to 73 is 1 << (k - 1) for telegram k, so telegram 33
            // shifts it out of 32 bits and telegram 34 starts over at 1.
            EXPECT_EQ(t[70] << 24 | t[71] << 16 | t[72] << 8 | t[73], 0); // 0x80000000 doubled
        }
        if (k == 34) {
            EXPECT_EQ(t[73], 1);
        }
    }
}

TEST(VipUdp, RealDatagramsAndCountChangeAtTheNextStart)
{
    wbtest::UdpPeer peer;
    Probe<CVipUDPRealModule> m;
    Aim(m, peer.port(), 10);
    m.SetTelegramId(100);
    m.m_nValueCount = 8;
    EXPECT_EQ(m.GetName(), "VIP UDP real 8 module 100");
    m.Start();
    for (uint16_t k : {1, 2}) {
        auto d = peer.Receive();
        ASSERT_TRUE(d);
        WireBytes w;
        // Length 42 = 6 header bytes, a 32-bit walking bit, four fixed bytes and seven floats of
        // k: 6 + 4 + 4 + 7 × 4.
        w.be16(42).be16(100).be16(uint16_t(k - 1)).be32(k).u8(0x42).u8(0xC8).u8(0).u8(0);
        w.repeat(7, [&](WireBytes& x) { x.bef(float(k)); });
        EXPECT_EQ(*d, w.b) << "datagram " << k;
    }
    // A count change while running: length word and size stay together.
    {
        // The count is changed while the module runs, under its mutex; the next datagram still has
        // the 42 bytes set at Start.
        wb::ScopedLock lock(m.m_mutex);
        m.m_nValueCount = 32;
    }
    auto d = peer.Receive();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->size(), 42u);
    EXPECT_EQ(Be16(*d, 0), 42);
    m.Stop();
    while (peer.Receive(std::chrono::milliseconds(0))) {
    }
    // After the drain, the next Start takes the new count: 6 + 4 + 4 + 31 × 4 = 138 bytes, and the
    // counter begins again at 0.
    m.Start();
    d = peer.Receive();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->size(), 138u);
    EXPECT_EQ(Be16(*d, 0), 138);
    EXPECT_EQ(Be16(*d, 4), 0);
}

TEST(VipUdp, GenericDefaultIsOneWholeDatagramOf4102Bytes)
{
    wbtest::UdpPeer peer;
    Probe<CVipUDPGenericModule> m;
    Aim(m, peer.port(), 10);
    m.SetTelegramId(0); // numbering gives 200
    EXPECT_EQ(m.m_nTelegramId, 200);
    m.Start();
    for (uint16_t k : {1, 2}) {
        auto d = peer.Receive();
        ASSERT_TRUE(d);
        WireBytes w;
        // 4102 = 6 header bytes plus the 4096-byte data area; 32 floats of k fill the first 128
        // bytes and the rest stays zero.
        w.be16(4102).be16(200).be16(uint16_t(k - 1));
        w.repeat(32, [&](WireBytes& x) { x.bef(float(k)); }); // slot 0 is not the id here
        w.u8(0, 4096 - 128);
        EXPECT_EQ(*d, w.b) << "datagram " << k;
    }
    EXPECT_EQ(m.GetName(), "VIP UDP generic module 200");
}

TEST(VipUdp, OutOfRangeLayoutsStayInsideTheTelegram)
{
    struct Case {
        int32_t length, offset;
        size_t sent;
    };
    // Each case gives the expected bytes sent: length 9000 is cut to the area, 6 + 4096; a
    // negative length sends the header alone; length 4096 at offsets -5 and 4095 still sends 4102;
    // length 10 at offset 4000 sends 6 + 10 = 16.
    const Case cases[] = {{9000, 0, 4102}, {-3, 0, 6}, {4096, -5, 4102}, {4096, 4095, 4102}, {10, 4000, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << " offset " << c.offset);
        wbtest::UdpPeer peer;
        Probe<CVipUDPGenericModule> m;
        Aim(m, peer.port(), 10);
        m.m_nDataLength = c.length;
        m.m_nDataOffset = c.offset;
        m.Start();
        auto d = peer.Receive();
        ASSERT_TRUE(d);
        EXPECT_EQ(d->size(), c.sent);
        EXPECT_EQ(Be16(*d, 0), c.sent);
    }
    Probe<CVipUDPRealModule> r;
    wbtest::UdpPeer peer;
    Aim(r, peer.port(), 10);
    // 40 values are more than the telegram holds, so the datagram has the same 138 bytes as with
    // 32.
    r.m_nValueCount = 40;
    r.Start();
    auto d = peer.Receive();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->size(), 138u);
}

TEST(VipUdp, RecordPartsAndRefusedValues)
{
    Probe<CVipUDPGenericModule> a;
    a.m_aFieldTypes[2] = 0;
    a.m_nDataLength = 10;
    a.m_nDataOffset = 3;
    a.m_nTelegramId = 205;
    wb::Archive out;
    a.Serialize(out);
    // Module block, 32 UDP field types, then the generic layout.
    Probe<CVipUDPGenericModule> b;
    wb::Archive in(out.Buffer().data(), out.Buffer().size());
    b.Serialize(in);
    EXPECT_EQ(b.m_aFieldTypes[2], 0u);
    EXPECT_EQ(b.m_nDataLength, 10);
    EXPECT_EQ(b.m_nDataOffset, 3);
    EXPECT_EQ(b.m_nTelegramId, 205);
    const auto& bytes = out.Buffer();
    // The archive holds at least the 32-slot UDP part and the 34 words of the generic part, 4
    // bytes each.
    ASSERT_GE(bytes.size(), size_t(32 * 4 + 34 * 4));
    // The tail is the generic part: 32 types, length, offset.
    const uint8_t* tail = bytes.data() + bytes.size() - 34 * 4;
    // Archive integers are little-endian, so the low byte of each 4-byte word comes first: field
    // type 2, then length 10, then offset 3.
    EXPECT_EQ(tail[2 * 4], 0);
    EXPECT_EQ(tail[32 * 4], 10);
    EXPECT_EQ(tail[33 * 4], 3);

    // A data length beyond the area is refused with the file.
    std::vector<uint8_t> bad = bytes;
    // The length word starts 8 bytes from the end, just before the 4-byte offset; setting its two
    // low bytes gives 9000, past the 4096-byte area.
    bad[bad.size() - 8] = 0x28; // 9000 = 0x2328
    bad[bad.size() - 7] = 0x23;
    Probe<CVipUDPGenericModule> c;
    wb::Archive badIn(bad.data(), bad.size());
    EXPECT_THROW(c.Serialize(badIn), wb::ArchiveError);

    Probe<CVipUDPIntegerModule> i;
    wb::Archive io;
    i.Serialize(io);
    Probe<CVipUDPRealModule> r;
    wb::Archive ro;
    r.Serialize(ro);
    EXPECT_EQ(io.Buffer().size(), ro.Buffer().size());
    // The integer and real modules write the same number of bytes: the generic record minus its
    // 34-word generic layout.
    EXPECT_EQ(io.Buffer().size() + 34 * 4, bytes.size()); // integer and real: the UDP part only
}
