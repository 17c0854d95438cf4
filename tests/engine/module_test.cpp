#include "engine/TypedModule.h"
#include "EventLoop.h"
#include "LoopbackPeer.h"
#include "ShutdownFirst.h"
#include "platform/Resolver.h"

#include <gtest/gtest.h>

#include <netinet/tcp.h>

#include <atomic>

using namespace std::chrono_literals;
using wbtest::WaitFor;

namespace {
// A telegram whose every byte tells which build it came from, so a reader can
// check the stream is made of whole telegrams in order.
template <size_t N>
struct CountingTelegram {
    wb::be16 counter;
    uint8_t fill[N - 2];
};

template <size_t N>
class CountingModuleBase : public CTypedModule<CountingTelegram<N>> {
    using Base = CTypedModule<CountingTelegram<N>>;

public:
    CountingModuleBase() : Base(nullptr) { this->m_nPort = 0; }
    int GetType() override { return kTypeVipInt; }
    int GetTelegramLength() override { return int(N); }
    void Start() override
    {
        {
            wb::ScopedLock lock(this->m_mutex);
            this->m_telegram.counter = 0xFFFF;
        }
        CModule::Start();
    }
    void BuildTelegram() override
    {
        const uint16_t c = uint16_t(this->m_telegram.counter + 1);
        this->m_telegram.counter = c;
        std::memset(this->m_telegram.fill, uint8_t(c), sizeof this->m_telegram.fill);
    }
};
template <size_t N>
using CountingModule = wbtest::ShutdownFirst<CountingModuleBase<N>>;
using SmallModule = CountingModule<8>;

// Checks `bytes` is whole telegrams of size N with consecutive counters from `first`.
// With `allowTail`, the stream may end inside the next telegram (a module
// stopped while the socket held only part of it), as long as that part is
// the true beginning of it.
template <size_t N>
::testing::AssertionResult WholeTelegrams(const std::vector<uint8_t>& bytes, uint16_t first, size_t* count = nullptr,
                                          bool allowTail = false)
{
    if (bytes.size() % N && !allowTail)
        return ::testing::AssertionFailure() << bytes.size() << " bytes is no whole number of telegrams";
    for (size_t k = 0; k * N < bytes.size(); ++k) {
        const uint8_t* t = bytes.data() + k * N;
        const size_t len = std::min(N, bytes.size() - k * N);
        const uint16_t expect = uint16_t(first + k);
        if (t[0] != uint8_t(expect >> 8) || (len > 1 && t[1] != uint8_t(expect)))
            return ::testing::AssertionFailure() << "telegram " << k << " has the wrong counter";
        for (size_t i = 2; i < len; ++i)
            if (t[i] != uint8_t(expect))
                return ::testing::AssertionFailure() << "telegram " << k << " is torn at byte " << i;
    }
    if (count)
        *count = bytes.size() / N;
    return ::testing::AssertionSuccess();
}
} // namespace

TEST(Module, NumberingRule)
{
    struct Case {
        int type, id, expect;
    };
    const Case cases[] = {
        {2, 5, 105},   {2, 250, 250}, {2, 1350, 1150}, {1, 150, 50},  {1, 250, 250}, {1, 99, 99},
        {1, 100, 0},   {19, 3, 203},  {0, 1234, 1234}, {2, -7, 100},  {19, -1, 200}, {1, -5, 0},
        {6, 150, 50},  {21, 5, 205},  {22, 1150, 1050}, {23, 0, 100}, {20, 299, 299}, {12, 777, 777},
        {18, 3456, 3456},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NumberForType(c.type, c.id), c.expect) << "type " << c.type << " id " << c.id;
    // The upper end of each family's hundreds: 299 is kept, 300 is not; the
    // thousands stay as they are.
    const Case upper[] = {
        {1, 299, 299},   {1, 300, 0},     {1, 1299, 1299},  {1, 1300, 1000}, {2, 299, 299},  {2, 300, 100},
        {2, 2299, 2299}, {2, 2399, 2199}, {19, 299, 299},   {19, 300, 200},  {20, 1300, 1200}, {23, 300, 100},
    };
    for (const Case& c : upper)
        EXPECT_EQ(NumberForType(c.type, c.id), c.expect) << "type " << c.type << " id " << c.id;
    SmallModule m; // the virtual uses the class's own type (integer)
    m.SetTelegramId(150);
    EXPECT_EQ(m.GetTelegramId(), 50);
    EXPECT_EQ(m.GetName(), "Module 50");
}

TEST(Module, ConnectsSendsReconnectsAndStops)
{
    wbtest::LoopbackListener peer(0, /*listenNow=*/false);
    ASSERT_TRUE(peer.ok());
    ModulePtr owner(new SmallModule);
    auto& m = static_cast<SmallModule&>(*owner);
    m.m_strHost = "127.0.0.1";
    m.m_nPort = peer.port();
    m.m_nPeriod = 20;

    // Nobody listens yet: the connect is refused, and said so.
    m.Start();
    ASSERT_TRUE(WaitFor([&] { return m.GetError() == "WinSock error 10061: Connection refused"; }));
    EXPECT_EQ(m.GetState(), "Disconnected");
    EXPECT_EQ(m.m_bRunning, 1);
    EXPECT_EQ(m.m_bSocketCreated, 0) << "a refused socket is replaced on the next connect";

    // The peer comes up; the reconnection loop's Connect gets through.
    ASSERT_TRUE(peer.StartListening());
    {
        // Held as a view holds it: the first send cannot come between the
        // connect and the look at the state.
        wb::ScopedLock hold(m.m_mutex);
        m.Connect();
        ASSERT_TRUE(WaitFor([&] { return m.m_bConnected == 1; }));
        EXPECT_EQ(m.GetState(), "Connected");
    }
    int nodelay = 0;
    socklen_t len = sizeof nodelay;
    ::getsockopt(m.Handle(), IPPROTO_TCP, TCP_NODELAY, &nodelay, &len);
    EXPECT_EQ(nodelay, 1);
    ASSERT_TRUE(peer.Accept());
    auto bytes = peer.Read(3 * 8);
    EXPECT_TRUE(WholeTelegrams<8>(bytes, 0)) << "the first telegram is the one Start built";
    ASSERT_TRUE(WaitFor([&] { return m.GetState() == "Sending data"; }));

    // The peer goes away: the link drops but the module still wants to send.
    peer.CloseClient();
    ASSERT_TRUE(WaitFor([&] { return m.GetState() == "Disconnected"; }));
    EXPECT_EQ(m.m_bConnected, 0);
    EXPECT_EQ(m.m_bRunning, 1);

    m.Connect();
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(WaitFor([&] { return m.m_bConnected == 1; }));
    bytes = peer.Read(2 * 8);
    EXPECT_EQ(bytes.size(), 16u) << "sending resumes after the reconnect";

    // Stop: the link stays up and nothing more arrives once Stop returns.
    m.Stop();
    EXPECT_EQ(m.GetState(), "Connected");
    EXPECT_TRUE(m.IsOpen());
    peer.Read(1 << 20, 50ms); // what was sent before the stop
    EXPECT_TRUE(peer.Silent(150ms));
}

TEST(Module, DisconnectKeepsRunningFlagAndLooksUpAgain)
{
    wbtest::LoopbackListener peer;
    SmallModule m;
    m.m_strHost = "127.0.0.1";
    m.m_nPort = peer.port();
    m.Start();
    ASSERT_TRUE(WaitFor([&] { return m.m_bConnected == 1; }));
    m.Disconnect();
    EXPECT_EQ(m.m_bRunning, 1);
    EXPECT_EQ(m.GetState(), "Disconnected");
    EXPECT_EQ(m.m_addr.sin_family, 0);
    EXPECT_FALSE(m.IsOpen());
    m.Shutdown();
}

TEST(Module, FailedLookupWaitsSixtyAttempts)
{
    std::atomic<int> lookups{0};
    wb::SetLookupFunction([&](const std::string&) {
        ++lookups;
        wb::LookupResult r;
        r.error = 11001;
        return r;
    });
    SmallModule m;
    m.m_strHost = "no-such-host.invalid";
    m.m_nPort = 1;
    m.Connect();
    ASSERT_TRUE(WaitFor([&] { return m.GetError() == "WinSock error 11001: Host not found"; }));
    EXPECT_EQ(lookups.load(), 1);
    for (int i = 0; i < 60; ++i)
        m.Connect();
    wbtest::Pump(30ms);
    EXPECT_EQ(lookups.load(), 1) << "the next 60 attempts must not look the name up";
    m.Connect();
    ASSERT_TRUE(WaitFor([&] { return lookups.load() == 2; }));
    wb::SetLookupFunction({});
    m.Shutdown();
}

TEST(Module, LookedUpNameConnects)
{
    wbtest::LoopbackListener peer;
    wb::SetLookupFunction([](const std::string& host) {
        wb::LookupResult r;
        if (host == "plc.test")
            r.address.s_addr = htonl(INADDR_LOOPBACK);
        else
            r.error = 11001;
        return r;
    });
    SmallModule m;
    m.m_strHost = "plc.test";
    m.m_nPort = peer.port();
    m.m_nPeriod = 10;
    m.Start();
    ASSERT_TRUE(WaitFor([&] { return m.m_bConnected == 1; }));
    ASSERT_TRUE(peer.Accept());
    EXPECT_TRUE(WholeTelegrams<8>(peer.Read(16), 0));
    wb::SetLookupFunction({});
    m.Shutdown();
}

TEST(Module, SlowPeerGetsWholeTelegramsOnly)
{
    constexpr size_t N = 4102;
    wbtest::LoopbackListener peer;
    int small = 4096;
    ::setsockopt(peer.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    CountingModule<N> m;
    m.m_strHost = "127.0.0.1";
    m.m_nPort = peer.port();
    m.m_nPeriod = 1;
    m.Start();
    ASSERT_TRUE(WaitFor([&] { return m.m_bConnected == 1; }));
    ::setsockopt(m.Handle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ASSERT_TRUE(peer.Accept());
    // The peer does not read until the module has run into a full socket.
    ASSERT_TRUE(WaitFor([&] { return m.GetError() == "WinSock error 10035: Operation would block"; }));
    std::vector<uint8_t> all = peer.Read(200 * N, 2s);
    m.Stop();
    auto rest = peer.Read(1 << 24, 300ms);
    all.insert(all.end(), rest.begin(), rest.end());
    size_t count = 0;
    EXPECT_TRUE(WholeTelegrams<N>(all, 0, &count, /*allowTail=*/true));
    EXPECT_GT(count, 3u);

    // Started again on the same link, the module first finishes the telegram
    // it had begun; then come new telegrams, counting from 0 again.
    const size_t tail = all.size() % N;
    m.Start();
    auto after = peer.Read((tail ? N - tail : 0) + 2 * N, 2s);
    m.Stop();
    ASSERT_EQ(after.size(), (tail ? N - tail : 0) + 2 * N);
    std::vector<uint8_t> finished(all.end() - long(tail), all.end());
    finished.insert(finished.end(), after.begin(), after.begin() + long(tail ? N - tail : 0));
    EXPECT_TRUE(WholeTelegrams<N>(finished, uint16_t(count)));
    EXPECT_TRUE(WholeTelegrams<N>(std::vector<uint8_t>(after.begin() + long(tail ? N - tail : 0), after.end()), 0));
    m.Shutdown();
}

TEST(Module, DeletingARunningModuleIsSafe)
{
    wbtest::LoopbackListener peer;
    for (int i = 0; i < 20; ++i) {
        ModulePtr p(new SmallModule);
        p->m_strHost = "127.0.0.1";
        p->m_nPort = peer.port();
        p->m_nPeriod = 1;
        p->Start();
        WaitFor([&] { return p->m_bConnected == 1; }, 2s);
        peer.Accept(100ms);
        p.reset();
    }
    wbtest::Pump(10ms);
}

TEST(Module, BlockRoundTripAndValueBlockOnlyWithUserValues)
{
    SmallModule a;
    a.m_strHost = "plc-7";
    a.m_nPort = 5001;
    a.m_nTelegramId = 1234;
    a.m_nPeriod = 250;
    a.m_nValueCount = 16;
    a.SetIntValue(3, 777);
    a.m_dwWalkingBit = 0x10;

    wb::Archive off;
    a.Serialize(off);
    const size_t withoutBlock = off.Buffer().size();
    EXPECT_EQ(withoutBlock, 4 + 1 + 5 + 4 * 6u);

    a.m_bUserValues = 1;
    wb::Archive on;
    a.Serialize(on);
    ASSERT_EQ(on.Buffer().size(), withoutBlock + 132);
    // The block sits after the value count: walking bit, then the values, little-endian.
    const uint8_t* block = on.Buffer().data() + withoutBlock;
    EXPECT_EQ(block[0], 0x10);
    EXPECT_EQ(block[4 + 6], 0x09); // 777 = 0x0309
    EXPECT_EQ(block[4 + 7], 0x03);

    SmallModule b;
    wb::Archive in(on.Buffer().data(), on.Buffer().size());
    b.Serialize(in);
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(b.m_strHost, "plc-7");
    EXPECT_EQ(b.m_nPort, 5001u);
    EXPECT_EQ(b.m_nTelegramId, 1234) << "loaded as stored, without the numbering rule";
    EXPECT_EQ(b.m_nPeriod, 250u);
    EXPECT_EQ(b.m_nValueCount, 16);
    EXPECT_EQ(b.GetIntValue(3), 777);
    EXPECT_EQ(b.m_dwWalkingBit, 0x10u);

    // Without user values nothing of the block is read; the values stay default.
    SmallModule c;
    wb::Archive in2(off.Buffer().data(), off.Buffer().size());
    c.Serialize(in2);
    EXPECT_TRUE(in2.AtEnd());
    EXPECT_EQ(c.GetIntValue(3), 0);
}

TEST(Module, BlockWithImpossibleFieldsIsRefused)
{
    SmallModule a;
    wb::Archive good;
    a.Serialize(good);
    auto bytes = good.Buffer();
    const size_t countAt = bytes.size() - 4;
    for (int32_t bad : {33, -1}) {
        auto b = bytes;
        wb::PutU32LE(b.data() + countAt, uint32_t(bad));
        SmallModule m;
        wb::Archive in(b.data(), b.size());
        EXPECT_THROW(m.Serialize(in), wb::ArchiveError) << bad;
    }
    auto v = bytes;
    wb::PutU32LE(v.data(), 3); // unknown version
    SmallModule m;
    wb::Archive in(v.data(), v.size());
    EXPECT_THROW(m.Serialize(in), wb::ArchiveError);
}
