#include "engine/Listen.h"
#include "engine/Receive.h"
#include "EventLoop.h"
#include "LoopbackPeer.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <cstdio>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using wbtest::SendAll;
using wbtest::WaitFor;

namespace {
std::vector<uint8_t> Concat(std::initializer_list<const std::vector<uint8_t>*> parts)
{
    std::vector<uint8_t> out;
    for (auto* p : parts)
        out.insert(out.end(), p->begin(), p->end());
    return out;
}

// 127.0.0.1 at the port a module's socket is bound to now. UDP receivers
// here bind port 0, a port the system picks, so no other program on the
// machine can hold theirs.
sockaddr_in BoundOnLoopback(const CModule& m)
{
    sockaddr_in a{};
    m.GetSockName(a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

class ReceiveTest : public ::testing::Test {
protected:
    void SetUp() override { CReceiveBuffer::SetDumpDirectory(dir.path()); }
    void TearDown() override
    {
        wbtest::Pump(20ms);
        CReceiveBuffer::SetDumpDirectory("");
    }
    wbtest::TempDir dir;
};
} // namespace

TEST_F(ReceiveTest, TcpReceiverRecordsAcrossAReconnect)
{
    wbtest::LoopbackListener srv;
    ASSERT_TRUE(srv.ok());
    CReceiveModule m(nullptr);
    EXPECT_EQ(m.m_nPort, 0u);
    EXPECT_EQ(m.GetType(), 15);
    EXPECT_EQ(m.GetViewKind(), 11);
    m.m_strHost = "127.0.0.1";
    m.m_nPort = srv.port();
    EXPECT_EQ(m.GetName(), "Receiving TCP from 127.0.0.1:" + std::to_string(srv.port()));

    m.Start();
    ASSERT_TRUE(srv.Accept());
    ASSERT_TRUE(WaitFor([&] { return m.m_bConnected == 1; })) << m.GetError();
    EXPECT_EQ(m.GetState(), kStateConnected);
    EXPECT_EQ(m.m_bRunning, 0);
    m.m_bRecording = 1;
    ASSERT_TRUE(m.StartDump());
    const std::string first = m.GetDumpName();
    EXPECT_EQ(first, "127001_" + std::to_string(srv.port()) + "_000.hex");

    const auto big = wbtest::RandomBytes(1 << 20, 1);
    ASSERT_TRUE(SendAll(srv.client(), big));
    ASSERT_TRUE(WaitFor([&] { return m.m_nReceived == big.size(); }));
    EXPECT_EQ(m.GetState(), kStateReceivingData);

    // Stop keeps the link and goes on receiving.
    m.Stop();
    EXPECT_EQ(m.GetState(), kStateConnected);
    const auto more = wbtest::RandomBytes(1000, 2);
    ASSERT_TRUE(SendAll(srv.client(), more));
    ASSERT_TRUE(WaitFor([&] { return m.m_nReceived == big.size() + more.size(); }));

    // The server goes away: the link ends, the dump is closed and whole.
    srv.CloseClient();
    ASSERT_TRUE(WaitFor([&] { return m.m_bConnected == 0; }));
    EXPECT_EQ(m.GetState(), kStateDisconnected);
    EXPECT_FALSE(m.IsOpen());
    EXPECT_EQ(m.m_bSocketCreated, 0);
    EXPECT_EQ(m.GetDumpName(), "Not recording");
    EXPECT_EQ(m.m_bRecording, 1u);
    EXPECT_EQ(wbtest::ReadFile(dir.file(first)), Concat({&big, &more}));

    // Connected again (as the reconnection loop does): recording goes on in a new
    // file, opened with the first byte.
    m.Connect();
    ASSERT_TRUE(srv.Accept());
    ASSERT_TRUE(WaitFor([&] { return m.m_bConnected == 1; })) << m.GetError();
    EXPECT_EQ(m.GetDumpName(), "Not recording");
    const auto after = wbtest::RandomBytes(5000, 3);
    ASSERT_TRUE(SendAll(srv.client(), after));
    ASSERT_TRUE(WaitFor([&] { return m.m_nReceived == big.size() + more.size() + after.size(); }));
    const std::string second = m.GetDumpName();
    EXPECT_EQ(second, "127001_" + std::to_string(srv.port()) + "_001.hex");
    m.Disconnect();
    EXPECT_EQ(m.GetState(), kStateDisconnected);
    EXPECT_EQ(m.GetDumpName(), "Not recording");
    EXPECT_EQ(wbtest::ReadFile(dir.file(second)), after);
}

TEST_F(ReceiveTest, TcpReceiverConnectsOnceTheServerIsUp)
{
    wbtest::LoopbackListener srv(0, false); // bound, refusing until it listens
    CReceiveModule m(nullptr);
    m.m_strHost = "127.0.0.1";
    m.m_nPort = srv.port();
    m.Start();
    ASSERT_TRUE(WaitFor([&] { return !m.GetError().empty(); }));
    EXPECT_EQ(m.GetError(), "WinSock error 10061: Connection refused");
    EXPECT_EQ(m.GetState(), kStateDisconnected);
    EXPECT_EQ(m.m_bSocketCreated, 0);

    ASSERT_TRUE(srv.StartListening());
    m.Connect();
    ASSERT_TRUE(srv.Accept());
    ASSERT_TRUE(WaitFor([&] { return m.m_bConnected == 1; }));
    EXPECT_EQ(m.GetState(), kStateConnected);
    m.Start(); // connected: nothing happens
    EXPECT_EQ(m.GetState(), kStateConnected);
}

TEST_F(ReceiveTest, UdpReceiverTakesEveryDatagramWhole)
{
    CUdpReceiveModule m(nullptr);
    EXPECT_EQ(m.m_nPort, 1500u);
    EXPECT_EQ(m.GetType(), 16);
    EXPECT_EQ(m.GetViewKind(), 11);
    EXPECT_EQ(m.GetName(), "Receiving UDP at port 1500");
    m.m_nPort = 0;
    m.Start();
    ASSERT_EQ(m.GetState(), kStateSocketCreated) << m.GetError();
    EXPECT_EQ(m.m_bConnected, 1u);
    EXPECT_EQ(m.m_bRunning, 0);
    m.m_bRing = 1;
    m.m_bRecording = 1;
    ASSERT_TRUE(m.StartDump());
    EXPECT_EQ(m.GetDumpName(), "localhost_0_000.hex");

    // A second receiver on the same port is refused.
    sockaddr_in to = BoundOnLoopback(m);
    CUdpReceiveModule other(nullptr);
    other.m_nPort = ntohs(to.sin_port);
    other.Start();
    EXPECT_EQ(other.GetError(), "WinSock error 10048: Address already in use");
    EXPECT_EQ(other.GetState(), kStateDisconnected);
    EXPECT_EQ(other.m_bConnected, 0u);

    int tx = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    std::vector<uint8_t> all;
    uint64_t expect = 0;
    auto send = [&](size_t n, uint32_t seed) {
        const auto d = wbtest::RandomBytes(n, seed);
        ASSERT_EQ(::sendto(tx, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to), ssize_t(n));
        all.insert(all.end(), d.begin(), d.end());
        expect += n;
        ASSERT_TRUE(WaitFor([&] { return m.m_nReceived == expect; })) << n;
    };
    send(20, 1);
    send(30, 2);
    EXPECT_TRUE(std::equal(all.begin(), all.end(), m.m_pBuffer.begin())) << "back to back from 0";
    EXPECT_EQ(m.m_nWriteIndex, 50u);
    for (size_t n : {1, 1500, 60000})
        send(n, uint32_t(n));
    EXPECT_EQ(m.GetState(), kStateReceivingData);
    EXPECT_TRUE(m.GetError().empty()) << m.GetError();

    // Unbound and bound again: the recording goes on in the next file, from
    // the next datagram on.
    m.Disconnect();
    EXPECT_EQ(m.GetState(), kStateDisconnected);
    EXPECT_EQ(wbtest::ReadFile(dir.file("localhost_0_000.hex")), all);
    m.Connect();
    EXPECT_EQ(m.GetState(), kStateSocketCreated);
    to = BoundOnLoopback(m);
    all.clear();
    send(40, 4);
    EXPECT_EQ(m.GetDumpName(), "localhost_0_001.hex");
    m.Disconnect();
    EXPECT_EQ(wbtest::ReadFile(dir.file("localhost_0_001.hex")), all);
    ::close(tx);
}

namespace {
// A receiver of each kind with its link driven from 127.0.0.1: made, ended,
// fed with bytes, and fed with what a link can bring without a byte.
struct ReceiverLink {
    const char* what;
    std::function<std::unique_ptr<CReceiveModule>()> make;
    std::function<bool(CReceiveModule&)> up;   // link made, nothing sent
    std::function<bool(CReceiveModule&)> down; // link ended
    std::function<bool(CReceiveModule&, const std::vector<uint8_t>&)> send;
    // Brings nothing and waits until the module has taken it: a TCP stream
    // has no empty piece, a UDP peer sends a datagram of 0 bytes.
    std::function<bool(CReceiveModule&)> bringNothing;
};

class ReceiverLinks {
public:
    ReceiverLinks()
    {
        auto connected = [](CReceiveModule& m) { return WaitFor([&] { return m.m_bConnected == 1; }); };
        m_links = {
            {"TCP receiver",
             [this] {
                 auto m = std::make_unique<CReceiveModule>(nullptr);
                 m->m_strHost = "127.0.0.1";
                 m->m_nPort = m_srv.port();
                 return m;
             },
             [this, connected](CReceiveModule& m) { m.Connect(); return m_srv.Accept() && connected(m); },
             [this](CReceiveModule& m) {
                 m_srv.CloseClient();
                 return WaitFor([&] { return m.m_bConnected == 0; });
             },
             [this](CReceiveModule&, const std::vector<uint8_t>& d) { return SendAll(m_srv.client(), d); },
             [](CReceiveModule&) {
                 wbtest::Pump(10ms);
                 return true;
             }},
            // Each bind takes a new port; the peer sends to the one bound now.
            {"UDP receiver",
             [] {
                 auto m = std::make_unique<CUdpReceiveModule>(nullptr);
                 m->m_nPort = 0;
                 return m;
             },
             [](CReceiveModule& m) { m.Connect(); return m.m_bConnected == 1; },
             [](CReceiveModule& m) { m.Disconnect(); return m.m_bConnected == 0; },
             [this](CReceiveModule& m, const std::vector<uint8_t>& d) { return SendDatagram(m, d); },
             [this](CReceiveModule& m) {
                 const uint64_t before = m.m_nReceived;
                 return SendDatagram(m, {}) && WaitFor([&] { return m.GetState() == kStateReceivingData; }) &&
                        m.m_nReceived == before;
             }},
        };
    }
    ~ReceiverLinks() { ::close(m_tx); }
    ReceiverLinks(const ReceiverLinks&) = delete;
    ReceiverLinks& operator=(const ReceiverLinks&) = delete;

    bool ok() const { return m_srv.ok() && m_tx >= 0; }

    // Runs `body` with each kind, recording into a fresh directory.
    void ForEach(const std::function<void(const ReceiverLink&, const wbtest::TempDir&)>& body) const
    {
        for (const ReceiverLink& c : m_links) {
            SCOPED_TRACE(c.what);
            wbtest::TempDir files;
            CReceiveBuffer::SetDumpDirectory(files.path());
            body(c, files);
        }
    }

private:
    bool SendDatagram(CReceiveModule& m, const std::vector<uint8_t>& d)
    {
        sockaddr_in to = BoundOnLoopback(m);
        return ::sendto(m_tx, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
               ssize_t(d.size());
    }

    wbtest::LoopbackListener m_srv;
    int m_tx = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    std::vector<ReceiverLink> m_links;
};
} // namespace

TEST_F(ReceiveTest, ALinkThatBringsNothingLeavesNoDumpFile)
{
    // A recording receiver whose link comes and goes without a byte (a peer
    // that accepts and closes at once, a port unbound and bound again, an
    // empty datagram) makes no file; the next byte that comes opens the next
    // number.
    ReceiverLinks links;
    ASSERT_TRUE(links.ok());
    links.ForEach([](const ReceiverLink& c, const wbtest::TempDir& files) {
        auto m = c.make();
        ASSERT_TRUE(c.up(*m)) << m->GetError();
        m->m_bRecording = 1;
        ASSERT_TRUE(m->StartDump());
        const std::string first = m->GetDumpName();
        const auto before = wbtest::RandomBytes(100, 1);
        ASSERT_TRUE(c.send(*m, before));
        ASSERT_TRUE(WaitFor([&] { return m->m_nReceived == before.size(); }));
        ASSERT_TRUE(c.down(*m));
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(c.up(*m)) << m->GetError();
            ASSERT_TRUE(c.bringNothing(*m));
            EXPECT_EQ(m->GetDumpName(), "Not recording");
            ASSERT_TRUE(c.down(*m));
        }
        EXPECT_EQ(files.names(), std::vector<std::string>{first}) << "empty links made files";

        ASSERT_TRUE(c.up(*m)) << m->GetError();
        const auto after = wbtest::RandomBytes(200, 2);
        ASSERT_TRUE(c.send(*m, after));
        ASSERT_TRUE(WaitFor([&] { return m->m_nReceived == before.size() + after.size(); }));
        const std::string second = m->GetDumpName();
        EXPECT_EQ(second.substr(second.size() - 8), "_001.hex");
        m->Disconnect();
        EXPECT_EQ(wbtest::ReadFile(files.file(first)), before);
        EXPECT_EQ(wbtest::ReadFile(files.file(second)), after);
        EXPECT_EQ(files.names().size(), 2u);
        EXPECT_EQ(m->GetError(), "");
    });
}

TEST_F(ReceiveTest, ADumpFileThatCannotBeMadeIsReportedOnceAndTriedOnTheNextLink)
{
    // Recording into a directory that is missing: the first bytes of a link
    // report why no file opens; later bytes of the same link neither report
    // it again nor try again (not even once the directory is there). The next
    // link tries again.
    ReceiverLinks links;
    ASSERT_TRUE(links.ok());
    links.ForEach([](const ReceiverLink& c, const wbtest::TempDir& files) {
        const std::string missing = files.file("missing");
        CReceiveBuffer::SetDumpDirectory(missing);
        auto m = c.make();
        m->m_bRecording = 1;
        ASSERT_TRUE(c.up(*m)) << m->GetError();
        uint64_t sent = 0;
        auto feed = [&](uint32_t seed) {
            const auto d = wbtest::RandomBytes(10, seed);
            sent += d.size();
            return c.send(*m, d) && WaitFor([&] { return m->m_nReceived == sent; });
        };
        ASSERT_TRUE(feed(1));
        EXPECT_EQ(m->GetError(), "Dump : No such file or directory");
        EXPECT_EQ(m->GetDumpName(), "Not recording");
        EXPECT_EQ(m->GetState(), kStateReceivingData);

        m->SetError("");
        ASSERT_TRUE(feed(2));
        EXPECT_EQ(m->GetError(), "") << "reported again";
        ASSERT_TRUE(std::filesystem::create_directory(missing));
        ASSERT_TRUE(feed(3));
        EXPECT_EQ(m->GetDumpName(), "Not recording");
        EXPECT_TRUE(std::filesystem::is_empty(missing)) << "tried again on the same link";
        EXPECT_EQ(m->GetError(), "");

        ASSERT_TRUE(c.down(*m));
        ASSERT_TRUE(c.up(*m)) << m->GetError();
        const auto next = wbtest::RandomBytes(20, 4);
        ASSERT_TRUE(c.send(*m, next));
        ASSERT_TRUE(WaitFor([&] { return m->m_nReceived == sent + next.size(); }));
        const std::string name = m->GetDumpName();
        EXPECT_EQ(name.substr(name.size() - 8), "_000.hex");
        m->Disconnect();
        EXPECT_EQ(wbtest::ReadFile(missing + "/" + name), next);
        EXPECT_EQ(m->GetError(), "");
    });
}

TEST_F(ReceiveTest, StoppingAndDeletingWhilePeersFlood)
{
    // Peers that send as fast as they can: the window keeps turning, and
    // stopping, disconnecting and deleting the modules meanwhile is clean.
    wbtest::LoopbackListener srv;
    auto* pRx = new CReceiveModule(nullptr);
    ModulePtr rx(pRx);
    rx->m_strHost = "127.0.0.1";
    rx->m_nPort = srv.port();
    rx->Start();
    ASSERT_TRUE(srv.Accept());
    ASSERT_TRUE(WaitFor([&] { return rx->m_bConnected == 1; }));

    ModulePtr lm(new CListenMasterModule(nullptr));
    auto& l = static_cast<CListenMasterModule&>(*lm);
    l.m_nPort = 0;
    l.Start();
    ASSERT_EQ(l.GetState(), kStateListening);
    std::vector<int> fds{srv.client()};
    for (int i = 0; i < 3; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(l.ListenPort()));
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        fds.push_back(fd);
    }
    ASSERT_TRUE(WaitFor([&] { return l.ClientCount() == 3; }));
    auto clients = l.Clients();
    clients[0]->m_bRecording = 1;
    ASSERT_TRUE(clients[0]->StartDump());
    clients[1]->m_bRing = 1;

    std::atomic<bool> stop{false};
    std::thread flooder([&] {
        std::vector<uint8_t> chunk(64 * 1024, 0x5A);
        std::vector<bool> open(fds.size(), true);
        while (!stop.load()) {
            for (size_t i = 0; i < fds.size(); ++i) {
                if (!open[i])
                    continue;
                pollfd p{fds[i], POLLOUT, 0};
                if (::poll(&p, 1, 1) <= 0)
                    continue;
                if (::send(fds[i], chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && errno != EAGAIN)
                    open[i] = false;
            }
        }
    });

    const uint64_t enough = 4u << 20;
    EXPECT_TRUE(WaitFor([&] {
        return pRx->m_nReceived > enough && clients[0]->m_nReceived > enough && clients[1]->m_nReceived > enough;
    }, 20s));
    // Other work still gets its turn during the flood.
    bool ran = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { ran = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(WaitFor([&] { return ran; }));

    rx->Stop();
    EXPECT_EQ(rx->GetState(), kStateConnected);
    clients[2]->Stop();
    EXPECT_EQ(l.ClientCount(), 2u);
    wbtest::Pump(20ms);
    rx->Disconnect();
    l.Disconnect();
    EXPECT_EQ(l.ClientCount(), 0u);
    l.Start();
    wbtest::Pump(20ms);
    rx.reset();
    lm.reset();
    wbtest::Pump(20ms);
    stop = true;
    flooder.join();
    for (size_t i = 1; i < fds.size(); ++i)
        ::close(fds[i]);
}

TEST_F(ReceiveTest, AFloodIsRecordedWholeAndTheRingEndsOnItsLastBytes)
{
    // Peers sending as fast as loopback goes, in pieces of every size, to a
    // TCP receiver (ring) and a listener connection (overwrite, a buffer
    // larger than one read): each dump equals what its peer sent, and the
    // ring holds every one of the last bytes at its stream offset modulo the
    // buffer size.
    wbtest::LoopbackListener srv;
    CReceiveModule rx(nullptr);
    rx.m_strHost = "127.0.0.1";
    rx.m_nPort = srv.port();
    rx.Start();
    ASSERT_TRUE(srv.Accept());
    ASSERT_TRUE(WaitFor([&] { return rx.m_bConnected == 1; }));
    CListenMasterModule l(nullptr);
    l.m_nPort = 0;
    l.Start();
    const int lfd = wbtest::ConnectLoopback(uint16_t(l.ListenPort()));
    ASSERT_GE(lfd, 0);
    ASSERT_TRUE(WaitFor([&] { return l.ClientCount() == 1; }));
    CListenModule& lc = *l.Clients()[0];

    rx.m_bRing = 1;
    lc.m_bRing = 0;
    ASSERT_TRUE(lc.SetBufferSize(100000));
    for (CReceiveBuffer* b : {static_cast<CReceiveBuffer*>(&rx), static_cast<CReceiveBuffer*>(&lc)}) {
        b->m_bRecording = 1;
        ASSERT_TRUE(b->StartDump());
    }
    const std::string rxFile = rx.GetDumpName(), lcFile = lc.GetDumpName();

    const auto data = wbtest::RandomBytes(24u << 20, 7);
    auto flood = [&data](int fd) {
        size_t done = 0, piece = 1;
        while (done < data.size()) {
            const ssize_t n = ::send(fd, data.data() + done, std::min(piece, data.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += size_t(n);
            piece = piece * 7 % 200003 + 1; // 1 byte to about 200 KB
        }
    };
    std::thread a(flood, srv.client()), b(flood, lfd);
    const bool all = WaitFor([&] { return rx.m_nReceived == data.size() && lc.m_nReceived == data.size(); }, 60s);
    a.join();
    b.join();
    ASSERT_TRUE(all) << rx.m_nReceived << " and " << lc.m_nReceived << " of " << data.size();

    const size_t size = rx.m_nBufferSize;
    EXPECT_EQ(rx.m_nWriteIndex, data.size() % size);
    for (size_t j = 0; j < size; ++j) {
        const size_t p = (data.size() - 1) - ((data.size() - 1 - j) % size);
        ASSERT_EQ(rx.m_pBuffer[j], data[p]) << "ring byte " << j;
    }
    EXPECT_EQ(lc.m_nWriteIndex, 0u);
    rx.StopDump();
    lc.StopDump();
    EXPECT_TRUE(wbtest::ReadFile(dir.file(rxFile)) == data) << "the receiver's dump differs from what was sent";
    EXPECT_TRUE(wbtest::ReadFile(dir.file(lcFile)) == data) << "the connection's dump differs from what was sent";
    ::close(lfd);
    l.Stop();
    rx.Disconnect();
}

namespace {
int SocketOption(int fd, int level, int name)
{
    int v = -1;
    socklen_t len = sizeof v;
    return ::getsockopt(fd, level, name, &v, &len) == 0 ? v : -1;
}

// What an unprivileged process may ask for as a receive buffer.
int LargestReceiveBuffer()
{
    FILE* f = std::fopen("/proc/sys/net/core/rmem_max", "r");
    int v = 0;
    if (f) {
        if (std::fscanf(f, "%d", &v) != 1)
            v = 0;
        std::fclose(f);
    }
    return v;
}
} // namespace

TEST_F(ReceiveTest, LinksAreKeptAliveAndDatagramBuffersHoldABurst)
{
    // A peer that vanishes without a reset is noticed by keepalive probes,
    // on the receiver's connection and on a listener's accepted one.
    wbtest::LoopbackListener srv;
    CReceiveModule tcp(nullptr);
    tcp.m_strHost = "127.0.0.1";
    tcp.m_nPort = srv.port();
    tcp.Start();
    ASSERT_TRUE(WaitFor([&] { return tcp.m_bConnected == 1; }));
    EXPECT_EQ(SocketOption(tcp.Handle(), SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(SocketOption(tcp.Handle(), IPPROTO_TCP, TCP_KEEPIDLE), 60);

    CListenMasterModule listener(nullptr);
    listener.m_nPort = 0;
    listener.Start();
    const int peer = wbtest::ConnectLoopback(uint16_t(listener.ListenPort()));
    ASSERT_TRUE(WaitFor([&] { return listener.ClientCount() == 1; }));
    EXPECT_EQ(SocketOption(listener.Clients()[0]->Handle(), SOL_SOCKET, SO_KEEPALIVE), 1);
    ::close(peer);
    listener.Stop();

    // The datagram socket holds the module's buffer several times over, as
    // far as the system allows (it reports twice what it grants).
    CUdpReceiveModule udp(nullptr);
    udp.m_nPort = 0;
    udp.Start();
    ASSERT_EQ(udp.GetState(), kStateSocketCreated) << udp.GetError();
    const int wanted = UdpSocketBufferSize(udp.m_nBufferSize);
    EXPECT_GE(wanted, int(kUdpBufferCopies * udp.m_nBufferSize));
    EXPECT_GE(SocketOption(udp.Handle(), SOL_SOCKET, SO_RCVBUF), std::min(wanted, LargestReceiveBuffer()));
}
