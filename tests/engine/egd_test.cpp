/*
 * Checks the EGD sending module through the datagrams a UDP peer receives and through its telegram
 * copy: header and value layout, generated and user values, the request id's wrap, naming,
 * loading, and the choice of producer id. HostResolvesTo swaps the host lookup for one fixed
 * answer, so the producer address in every header is known. EgdHeader builds the expected 32
 * leading bytes, and each test then appends the value bytes its field types call for.
 * ChooseProducerId is tested apart, with plain lookup results and interface lists.
 */
#include "engine/Egd.h"
#include "EventLoop.h"
#include "ShutdownFirst.h"
#include "UdpPeer.h"
#include "WireBytes.h"
#include "platform/Resolver.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <arpa/inet.h>

using wbtest::Aim;
using wbtest::WireBytes;

namespace {
// Turns dotted text into an address in network order; the value starts zeroed, so a string
// inet_pton rejects gives 0.0.0.0.
in_addr Addr(const char* dotted)
{
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a;
}

// The host name resolves to `dotted` while it lives.
struct HostResolvesTo {
    // Every host lookup made while this object lives returns `dotted` with no error; the
    // destructor passes an empty function to end that.
    explicit HostResolvesTo(const char* dotted)
    {
        const in_addr a = Addr(dotted);
        wb::SetLookupFunction([a](const std::string&) {
            wb::LookupResult r;
            r.address = a;
            return r;
        });
    }
    ~HostResolvesTo() { wb::SetLookupFunction({}); }
};

struct EgdModuleBase : CEgdModule {
    EgdModuleBase() : CEgdModule(nullptr) {}
    std::vector<uint8_t> Bytes() { return GetTelegramCopy(); }
};
using EgdModule = wbtest::ShutdownFirst<EgdModuleBase>;

// Expected 32-byte header: 0x0D, 0x01, the request id in little-endian order, the four producer
// bytes, the exchange id in little-endian order, then 20 zero bytes where the timestamps would go.
WireBytes EgdHeader(uint16_t requestId, const char* producer, uint32_t exchange)
{
    const in_addr a = Addr(producer);
    const auto* p = reinterpret_cast<const uint8_t*>(&a.s_addr);
    WireBytes w;
    w.u8(0x0D).u8(0x01).le16(requestId);
    w.u8(p[0]).u8(p[1]).u8(p[2]).u8(p[3]); // address bytes in network order
    w.le32(exchange).u8(0, 20);
    return w;
}
} // namespace

TEST(Egd, FirstAndSecondProductionDatagrams)
{
    HostResolvesTo host("192.0.2.1");
    wbtest::UdpPeer peer;
    EgdModule m;
    EXPECT_EQ(m.m_nPort, 18246u);
    Aim(m, peer.port(), 10);
    m.SetTelegramId(5);
    // 120 bytes is the 32-byte header plus the default fields: 8 one-byte fields, 8 two-byte
    // fields and 16 reals (8 + 16 + 64 = 88).
    EXPECT_EQ(m.GetTelegramLength(), 120);
    m.Start();
    // Datagram k has request id k, and every generated value in it equals k.
    for (uint16_t k : {1, 2}) {
        auto d = peer.Receive();
        ASSERT_TRUE(d);
        WireBytes w = EgdHeader(k, "192.0.2.1", 5);
        w.u8(uint8_t(k), 8).repeat(8, [&](WireBytes& x) { x.le16(k); });
        w.repeat(16, [&](WireBytes& x) { x.lef(float(k)); });
        EXPECT_EQ(*d, w.b) << "datagram " << k;
    }
}

TEST(Egd, DoubleWordsCountInTheTelegramAndTimestampsStayZero)
{
    HostResolvesTo host("192.0.2.1");
    wbtest::UdpPeer peer;
    EgdModule m;
    Aim(m, peer.port(), 5);
    // Type 3 gives all 32 fields four bytes each, so a datagram is 32 + 128 = 160 bytes.
    std::fill(std::begin(m.m_aFieldTypes), std::end(m.m_aFieldTypes), uint32_t(3));
    m.SetTelegramId(300);
    m.Start();
    for (uint32_t k = 1; k <= 4; ++k) {
        auto d = peer.Receive();
        ASSERT_TRUE(d);
        WireBytes w = EgdHeader(uint16_t(k), "192.0.2.1", 300);
        w.repeat(32, [&](WireBytes& x) { x.le32(k); });
        EXPECT_EQ(*d, w.b) << "datagram " << k;
    }
    m.Stop();
    // The slots follow the telegram (the one built for the next tick).
    const auto t = m.Bytes();
    // Slot 31 is the last field, at byte 32 + 31 * 4 = 156.
    EXPECT_EQ(m.GetSlot(31), uint32_t(t[156] | t[157] << 8 | t[158] << 16 | t[159] << 24));
    EXPECT_GE(m.GetSlot(31), 5u);
}

TEST(Egd, UserValuesOfEveryTypeAreSentAsTheyStand)
{
    HostResolvesTo host("192.0.2.1");
    wbtest::UdpPeer peer;
    EgdModule m;
    Aim(m, peer.port(), 10);
    const uint32_t head[4] = {0, 1, 2, 3};
    // Fields 0 to 3 get types 0 to 3 and the rest get 9, so only 1 + 2 + 4 + 4 = 11 value bytes
    // follow the header.
    std::fill(std::begin(m.m_aFieldTypes), std::end(m.m_aFieldTypes), 9u); // no room
    std::copy(std::begin(head), std::end(head), m.m_aFieldTypes);
    m.m_bUserValues = 1;
    m.SetSlot(0, 0x12345678);
    m.SetSlot(1, 0xABCD1234);
    m.SetRealValue(2, 1.5f);
    m.SetSlot(3, 0xDEADBEEF);
    m.SetTelegramId(0x01020304);
    m.Start();
    for (uint16_t k : {1, 2}) {
        auto d = peer.Receive();
        ASSERT_TRUE(d);
        WireBytes w = EgdHeader(k, "192.0.2.1", 0x01020304);
        // Each user value goes out at its field's width: slot 0 gives only its low byte 0x78, and
        // slot 1 its low 16 bits 0x1234.
        w.u8(0x78).le16(0x1234).lef(1.5f).le32(0xDEADBEEF);
        EXPECT_EQ(*d, w.b) << "datagram " << k;
    }
    m.Stop();

    // Generated values grow in the telegram, whatever the slot held.
    EgdModule g;
    // A connected flag and a very long period let Start build one telegram without any tick, as
    // StartOffline does for the TCP modules.
    g.m_bConnected = 1;
    g.m_nPeriod = 1000000;
    g.SetRealValue(16, 10.0f);
    g.Start();
    const auto t = g.Bytes();
    // Byte 56 = 32 + 8 + 16 is field 16, the first real in the default layout; after one build it
    // is 1.0 even though the slot held 10.0.
    EXPECT_EQ(std::vector<uint8_t>(t.begin() + 56, t.begin() + 60), WireBytes().lef(1.0f).b);
    EXPECT_EQ(g.GetRealValue(16), 1.0f);
    g.Stop();
}

TEST(Egd, RequestIdWrapsAfter65535)
{
    wbtest::UdpPeer peer;
    EgdModule m;
    Aim(m, peer.port(), 1000000);
    m.Start(); // build 1
    // Start made build 1, and these 65535 builds bring the count to 65536, which leaves 0 in the
    // 16-bit request id.
    for (int i = 1; i < 65536; ++i)
        m.BuildTelegram();
    const auto t = m.Bytes();
    EXPECT_EQ(t[2] | t[3] << 8, 0);
}

TEST(Egd, ExchangeIdIsTheModuleNumberTakenAsGiven)
{
    EgdModule m;
    EXPECT_EQ(m.GetTelegramId(), 100);
    for (int id : {0, 1, 250, 1234567}) {
        m.SetTelegramId(id);
        EXPECT_EQ(m.GetTelegramId(), id);
        EXPECT_EQ(m.GetName(), "EGD module " + std::to_string(id));
    }
    // Only the exchange id follows SetTelegramId; m_nTelegramId stays 0.
    EXPECT_EQ(m.m_nTelegramId, 0);
    EXPECT_EQ(m.GetViewKind(), 12);
    EXPECT_EQ(m.GetType(), 17);
}

TEST(Egd, LoadedModuleKeepsTheSavedProducerId)
{
    wb::Archive out;
    {
        HostResolvesTo host("192.0.2.1");
        EgdModule a;
        a.SetTelegramId(42);
        a.m_aFieldTypes[0] = 3;
        a.Serialize(out);
    }
    HostResolvesTo host("198.51.100.7");
    EgdModule b;
    const uint32_t here = b.m_nProducerId;
    wb::Archive in(out.Buffer().data(), out.Buffer().size());
    b.Serialize(in);
    EXPECT_NE(b.m_nProducerId, here);
    EXPECT_EQ(b.m_nExchangeId, 42u);
    EXPECT_EQ(b.m_nTelegramId, 0);
    EXPECT_EQ(b.m_aFieldTypes[0], 3u);
    // On the wire the producer is 192.0.2.1.
    wbtest::UdpPeer peer;
    Aim(b, peer.port(), 1000000);
    b.Start();
    const auto t = b.Bytes();
    std::vector<uint8_t> head = EgdHeader(1, "192.0.2.1", 42).b;
    // Only the first 12 bytes are compared: type, version, request id, producer and exchange id.
    head.resize(12);
    EXPECT_EQ(std::vector<uint8_t>(t.begin(), t.begin() + 12), head);
}

TEST(Egd, ProducerIdFallsBackToAnInterfaceAddress)
{
    auto lookup = [](const char* dotted) {
        wb::LookupResult r;
        r.address = Addr(dotted);
        return r;
    };
    wb::LookupResult failed;
    failed.error = 11001;
    auto id = [](const char* dotted) {
        const in_addr a = Addr(dotted);
        uint32_t v = 0;
        const auto* p = reinterpret_cast<const uint8_t*>(&a.s_addr);
        for (int i = 3; i >= 0; --i)
            v = v << 8 | p[i];
        return v;
    };
    struct Case {
        wb::LookupResult host;
        std::vector<in_addr> up;
        uint32_t expect;
    };
    const Case cases[] = {
        {lookup("192.0.2.1"), {Addr("10.1.2.3")}, id("192.0.2.1")},
        {lookup("127.0.1.1"), {Addr("10.1.2.3"), Addr("10.9.9.9")}, id("10.1.2.3")},
        {lookup("127.0.1.1"), {}, 0},
        {failed, {Addr("10.1.2.3")}, id("10.1.2.3")},
        {failed, {}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseProducerId(c.host, c.up), c.expect);
    EXPECT_EQ(id("192.0.2.1"), 0x010200C0u);
}
