/*
 * Checks the UDP sending module against a local peer. It covers the telegram layout and its
 * sequence counting, and the length latched at Start. It also covers user against generated
 * values, what Serialize keeps, host lookup that fails and is retried, a refused port, and
 * Disconnect. Aim points a module at the peer's port with a tick period, and DefaultEnip builds
 * the expected bytes for the default layout after k builds. LookupCounter swaps in a name lookup
 * that counts its calls and either fails or gives the loopback address.
 */
#include "engine/UdpSend.h"
#include "EventLoop.h"
#include "ShutdownFirst.h"
#include "UdpPeer.h"
#include "WireBytes.h"
#include "platform/Resolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

using namespace std::chrono_literals;
using wbtest::WaitFor;
using wbtest::Aim;
using wbtest::WireBytes;

namespace {
// The using-declaration exposes the protected m_nSendLength to the tests.
struct EnipModuleBase : CUdpSendModule {
    EnipModuleBase() : CUdpSendModule(nullptr) {}
    using CUdpSendModule::m_nSendLength;
};
using EnipModule = wbtest::ShutdownFirst<EnipModuleBase>;

// The default telegram after k builds: header, 8 bytes, 8 words, 16 reals
// (all k), the text and its zero.
std::vector<uint8_t> DefaultEnip(uint32_t connectionId, uint32_t k)
{
    WireBytes w;
    // After the fixed header words come the connection id, the sequence k and the item length. The
    // item length is 124 - 18 = 106, the bytes after the first 18.
    w.le16(2).le16(0x8002).le16(8).le32(connectionId).le32(k).le16(0x00B1).le16(124 - 18);
    // The sequence word is k times ten cut to 16 bits, followed by four zero bytes.
    w.le16(uint16_t(k * 10)).u8(0, 4);
    // With the text that makes 18 + 2 + 4 + 8 + 16 + 64 + 11 + 1 = 124 bytes.
    w.u8(uint8_t(k), 8).repeat(8, [&](WireBytes& x) { x.le16(uint16_t(k)); });
    w.repeat(16, [&](WireBytes& x) { x.lef(float(k)); });
    w.text("Techno 0001").u8(0);
    return w.b;
}

struct LookupCounter {
    std::atomic<int> calls{0};
    std::atomic<bool> resolves{false};
    LookupCounter()
    {
        wb::SetLookupFunction([this](const std::string&) {
            ++calls;
            wb::LookupResult r;
            if (resolves)
                r.address.s_addr = htonl(INADDR_LOOPBACK);
            else
                r.error = 11001;
            return r;
        });
    }
    // An empty function puts the default lookup back, so later tests resolve normally.
    ~LookupCounter() { wb::SetLookupFunction({}); }
};
} // namespace

TEST(UdpSend, FirstAndSecondDatagramsAreTheCommonPacketFormat)
{
    wbtest::UdpPeer peer;
    ASSERT_TRUE(peer.ok());
    EnipModule m;
    Aim(m, peer.port(), 10);
    m.m_nTelegramId = 7;
    EXPECT_EQ(m.GetTelegramLength(), 124);
    m.Start();
    // The first datagram carries sequence 1, so Start builds and sends a telegram before any tick.
    for (uint32_t k : {1u, 2u}) {
        auto d = peer.Receive();
        ASSERT_TRUE(d) << "datagram " << k;
        EXPECT_EQ(*d, DefaultEnip(7, k)) << "datagram " << k;
    }
    // Sequence keeps counting over further ticks.
    for (uint32_t k = 3; k <= 6; ++k) {
        auto d = peer.Receive();
        ASSERT_TRUE(d);
        EXPECT_EQ(*d, DefaultEnip(7, k));
    }
    EXPECT_TRUE(WaitFor([&] { return m.GetState() == kStateSendingData; }));
    EXPECT_EQ(m.m_bConnected, 1u);
    m.Stop();
    // Stop takes the module back to connected, not disconnected.
    EXPECT_EQ(m.GetState(), kStateConnected);
}

TEST(UdpSend, SequenceWordIsTenTimesTheSequenceModulo65536)
{
    wbtest::UdpPeer peer;
    EnipModule m;
    Aim(m, peer.port(), 1000000); // no tick during the test
    m.Start();
    // Start already built sequence 1, so 6553 more builds reach 6554.
    for (int i = 1; i < 6554; ++i)
        m.BuildTelegram();
    const auto t = m.GetTelegramCopy();
    EXPECT_EQ(t[10] | t[11] << 8 | t[12] << 16 | t[13] << 24, 6554);
    // The sequence word is 6554 * 10 = 65540, and 65540 mod 65536 = 4.
    EXPECT_EQ(t[18] | t[19] << 8, 4);
}

TEST(UdpSend, LengthFollowsTypesAndTextAndIsLatchedAtStart)
{
    struct Case {
        uint32_t allTypes; // 99: leave the defaults
        size_t textLength;
        int length;
    };
    const Case cases[] = {
        {99, 11, 124},
        {3, 11, 36},     // no values
        {0, 0, 24 + 32 + 1},
        {99, 1600, 1500}, // cut to 1500 bytes
        {99, 3000, 1500}, // longer than the buffer has room for
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "types " << c.allTypes << " text " << c.textLength);
        wbtest::UdpPeer peer;
        EnipModule m;
        Aim(m, peer.port(), 10);
        if (c.allTypes != 99)
            std::fill(std::begin(m.m_aFieldTypes), std::end(m.m_aFieldTypes), c.allTypes);
        m.m_strTechnostring = std::string(c.textLength, 'x');
        m.Start();
        auto d = peer.Receive();
        ASSERT_TRUE(d);
        ASSERT_EQ(int(d->size()), c.length);
        // The item length always equals the datagram size minus 18, even when the text is cut.
        EXPECT_EQ((*d)[16] | (*d)[17] << 8, c.length - 18);
        if (c.length < 1500) {
            // The trailing zero is checked only when the text fit; a cut telegram ends inside the
            // text.
            EXPECT_EQ(d->back(), 0);
        }
        // A change while running shows from the next start on, so the item
        // length always tells the bytes that are sent.
        {
            // The text is changed under the module's mutex, which BuildTelegram elsewhere in this
            // file also runs under.
            wb::ScopedLock lock(m.m_mutex);
            m.m_strTechnostring = "a much longer text than before";
        }
        d = peer.Receive();
        ASSERT_TRUE(d);
        EXPECT_EQ(int(d->size()), c.length);
        EXPECT_EQ((*d)[16] | (*d)[17] << 8, c.length - 18);
    }
}

TEST(UdpSend, UserValuesAreSentAsTheyStand)
{
    wbtest::UdpPeer peer;
    EnipModule m;
    Aim(m, peer.port(), 10);
    m.m_bUserValues = 1;
    // Only the low byte A5 of slot 0 goes out, at offset 24.
    m.SetSlot(0, 0x1234A5);   // byte field: low byte
    // Slot 8 is the first word field and sits at 24 + 8 = 32; its low 16 bits 0x1234 go out
    // little-endian as 34 12.
    m.SetSlot(8, 0xBEEF1234); // word field: low 16 bits
    // Slot 16, the first real, sits at 32 + 16 = 48.
    m.SetRealValue(16, 2.5f);
    m.Start();
    for (uint32_t k : {1u, 2u}) {
        auto d = peer.Receive();
        ASSERT_TRUE(d);
        // With user values the sequence still counts 1, 2.
        EXPECT_EQ((*d)[10], k);
        EXPECT_EQ((*d)[24], 0xA5);
        EXPECT_EQ((*d)[32], 0x34);
        EXPECT_EQ((*d)[33], 0x12);
        EXPECT_EQ(std::vector<uint8_t>(d->begin() + 48, d->begin() + 52), WireBytes().lef(2.5f).b);
    }
}

TEST(UdpSend, MixedLayoutUserValuesAndCountersThatFollowTheTelegramBytes)
{
    // A real, a byte, a word, then codes that take no room, and a short text.
    wbtest::UdpPeer peer;
    EnipModule m;
    Aim(m, peer.port(), 10);
    m.m_nTelegramId = 1234;
    const uint32_t head[5] = {2, 0, 1, 3, 7};
    // Type 5 fills the rest, and like 3 and 7 it takes no room, so 0x12345678 and 0x1234 are the
    // only slot values besides the real that reach the wire.
    std::fill(std::begin(m.m_aFieldTypes), std::end(m.m_aFieldTypes), 5u);
    std::copy(std::begin(head), std::end(head), m.m_aFieldTypes);
    m.m_strTechnostring = "AB";
    m.m_bUserValues = 1;
    m.SetRealValue(0, 1.5f);
    m.SetSlot(1, 0x12345678);
    m.SetSlot(2, 0xABCD1234);
    m.SetSlot(3, 0xDEADBEEF);
    m.Start();
    for (uint32_t k : {1u, 2u}) {
        auto d = peer.Receive();
        ASSERT_TRUE(d) << "datagram " << k;
        WireBytes w;
        // The length is 24 + 4 + 1 + 2 + 2 + 1 = 34: a real, a byte, a word, "AB" and its zero.
        w.le16(2).le16(0x8002).le16(8).le32(1234).le32(k).le16(0x00B1).le16(34 - 18);
        w.le16(uint16_t(k * 10)).u8(0, 4).lef(1.5f).u8(0x78).le16(0x1234).text("AB").u8(0);
        EXPECT_EQ(*d, w.b) << "datagram " << k;
    }
    m.Stop();

    // Generated byte and word counters go on from the bytes that stand under
    // a field after its type changed; the length stays as latched at start.
    EnipModule g;
    g.m_bConnected = 1;
    // A period of 1000000 keeps ticks out of the test, so only Start and the explicit
    // BuildTelegram step the values.
    g.m_nPeriod = 1000000;
    g.SetRealValue(16, 10.0f); // generated reals grow in the slot
    g.Start(); // bytes 1 at 24..31
    {
        wb::ScopedLock lock(g.m_mutex);
        // The Start build left bytes 01 01 at offsets 24 and 25. Read as a word they are 0x0101,
        // which steps to 0x0102 and is written back to slot 0.
        g.m_aFieldTypes[0] = 1; // a word over the bytes 01 01
        g.BuildTelegram();
    }
    const auto t = g.GetTelegramCopy();
    ASSERT_EQ(t.size(), 124u);
    EXPECT_EQ(t[24] | t[25] << 8, 0x0102);
    EXPECT_EQ(g.GetSlot(0), 0x0102u);
    // The item length is still 106 from Start, though the layout now grows by one byte.
    EXPECT_EQ(t[16] | t[17] << 8, 106);
    // Start stepped 10.0 to 11.0 and this build steps it to 12.0; the wider word field shifts it
    // to offset 49.
    EXPECT_EQ(g.GetRealValue(16), 12.0f);
    EXPECT_EQ(std::vector<uint8_t>(t.begin() + 49, t.begin() + 53), WireBytes().lef(12.0f).b); // one byte on
    g.Stop();
}

TEST(UdpSend, FieldTypesAreStoredButNotTheText)
{
    EnipModule a;
    a.m_aFieldTypes[3] = 2;
    a.m_aFieldTypes[31] = 7;
    a.m_strTechnostring = "changed";
    wb::Archive out;
    a.Serialize(out);
    EnipModule b;
    wb::Archive in(out.Buffer().data(), out.Buffer().size());
    // Only the field types come back; the text returns to its default.
    b.Serialize(in);
    EXPECT_TRUE(std::equal(std::begin(a.m_aFieldTypes), std::end(a.m_aFieldTypes), std::begin(b.m_aFieldTypes)));
    EXPECT_EQ(b.m_strTechnostring, "Techno 0001");
}

TEST(UdpSend, UnresolvablePeerWaitsSixtyCallsAndTheModuleGoesOn)
{
    LookupCounter lookups;
    wbtest::UdpPeer peer;
    EnipModule m;
    Aim(m, peer.port(), 10);
    m.m_strHost = "no.such.host.invalid";
    m.Start();
    // The lookup failure shows as an error, while the module keeps running in the socket-created
    // state.
    ASSERT_TRUE(WaitFor([&] { return !m.GetError().empty(); }));
    EXPECT_EQ(m.GetError(), "WinSock error 11001: Host not found");
    EXPECT_EQ(m.GetState(), kStateSocketCreated);
    EXPECT_EQ(m.m_bConnected, 0u);
    EXPECT_EQ(m.m_bRunning, 1);
    EXPECT_EQ(lookups.calls, 1);
    // Sixty more Connect calls make no lookup.
    for (int i = 0; i < 60; ++i)
        m.Connect();
    wbtest::Pump(20ms);
    EXPECT_EQ(lookups.calls, 1);
    lookups.resolves = true;
    // The next call after those sixty looks the host up again. It now resolves, so the count goes
    // to 2.
    m.Connect();
    ASSERT_TRUE(WaitFor([&] { return m.m_bConnected == 1; }));
    EXPECT_EQ(lookups.calls, 2);
    auto d = peer.Receive();
    ASSERT_TRUE(d);
    // The first datagram after the late connect carries connection id 0 and sequence 1; the failed
    // attempts used no sequence numbers.
    EXPECT_EQ(*d, DefaultEnip(0, 1));
}

TEST(UdpSend, RefusingPortGivesTheErrorAndSendingGoesOn)
{
    wbtest::ClosedUdpPort closed;
    ASSERT_TRUE(closed.ok());
    EnipModule m;
    Aim(m, closed.port(), 5);
    m.Start();
    ASSERT_TRUE(WaitFor([&] { return !m.GetError().empty(); }));
    // The refusal from the closed port is reported, but the module stays running.
    EXPECT_EQ(m.GetError(), "WinSock error 10061: Connection refused");
    EXPECT_EQ(m.m_bRunning, 1);

    // Once a peer opens on the same port, a full 124-byte datagram arrives and the state reaches
    // sending data.
    wbtest::UdpPeer back(closed.port());
    ASSERT_TRUE(back.ok());
    auto d = back.Receive();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->size(), 124u);
    EXPECT_TRUE(WaitFor([&] { return m.GetState() == kStateSendingData; }));
}

TEST(UdpSend, DisconnectStopsSendingAndForgetsThePeer)
{
    wbtest::UdpPeer peer;
    EnipModule m;
    Aim(m, peer.port(), 5);
    m.Start();
    ASSERT_TRUE(peer.Receive());
    m.Disconnect();
    EXPECT_EQ(m.GetState(), kStateDisconnected);
    // Disconnect clears the stored address so that no later tick sends to the old peer.
    EXPECT_NE(m.m_addr.sin_family, AF_INET);
    // Datagrams already queued are drained first, so the 50 ms wait sees only what would come
    // after Disconnect.
    while (peer.Receive(0ms)) {
    }
    EXPECT_FALSE(peer.Receive(50ms));
}
