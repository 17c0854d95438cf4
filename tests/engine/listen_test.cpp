#include "engine/Listen.h"
#include "EventLoop.h"
#include "LoopbackPeer.h"
#include "ShutdownFirst.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/resource.h>

#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;
using wbtest::WaitFor;

namespace {
// Records what the listener reports.
struct FakeReports : IConnectionReports {
    std::vector<CListenModule*> added, removed;
    void ConnectionAccepted(CListenModule* p) override { added.push_back(p); }
    void ConnectionEnded(CListenModule* p) override { removed.push_back(p); }
};

// A blocking TCP client on 127.0.0.1.
struct Peer {
    int fd = -1;
    unsigned localPort = 0;
    explicit Peer(unsigned port)
    {
        fd = wbtest::ConnectLoopback(uint16_t(port));
        if (fd < 0)
            return;
        sockaddr_in a{};
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        localPort = ntohs(a.sin_port);
    }
    ~Peer() { Close(); }
    // Sends everything, letting the event loop run so the listener reads.
    bool Send(const std::vector<uint8_t>& data) { return wbtest::SendAll(fd, data); }
    void Close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

class ListenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CReceiveBuffer::SetDumpDirectory(dir.path());
    }
    void TearDown() override
    {
        wbtest::Pump(20ms); // deferred deletions run
        CReceiveBuffer::SetDumpDirectory("");
    }
    // A listener on a port the system chooses, reporting to `tree`.
    ModulePtr StartListener()
    {
        ModulePtr m(new CListenMasterModule(nullptr));
        static_cast<CListenMasterModule&>(*m).SetConnectionReports(&tree);
        m->m_nPort = 0;
        m->Start();
        return m;
    }
    static CListenMasterModule& L(const ModulePtr& m) { return static_cast<CListenMasterModule&>(*m); }

    wbtest::TempDir dir;
    FakeReports tree;
};
} // namespace

TEST_F(ListenTest, Defaults)
{
    CListenMasterModule m(nullptr);
    EXPECT_EQ(m.m_nPort, 2000u);
    EXPECT_EQ(m.m_dwStoredFlag, 1u);
    EXPECT_EQ(m.GetName(), "Listen port 2000");
    EXPECT_EQ(m.GetViewKind(), 1);
    EXPECT_EQ(m.GetType(), 10);
    m.Stop(); // not running: nothing happens
    EXPECT_EQ(m.GetState(), kStateDisconnected);
    m.Disconnect(); // never listened: nothing happens
    EXPECT_EQ(m.m_bClientsChanged, 0);
}

TEST_F(ListenTest, PeersGetConnectionsThatReceiveAndRecord)
{
    ModulePtr m = StartListener();
    CListenMasterModule& l = L(m);
    ASSERT_EQ(l.GetState(), kStateListening) << l.GetError();
    const unsigned port = l.ListenPort();
    ASSERT_NE(port, 0u);

    // Three peers, accepted in the order they connected.
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < 3; ++i) {
        peers.push_back(std::make_unique<Peer>(port));
        ASSERT_GE(peers.back()->fd, 0);
        ASSERT_TRUE(WaitFor([&] { return l.ClientCount() == size_t(i + 1); }));
    }
    const std::vector<CListenModule*> clients = l.Clients();
    EXPECT_EQ(tree.added, clients);
    EXPECT_EQ(l.m_bClientsChanged, 1);
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) {
        CListenModule* c = clients[size_t(i)];
        EXPECT_EQ(c->GetName(), "127.0.0.1:" + std::to_string(peers[size_t(i)]->localPort));
        EXPECT_EQ(c->GetType(), 11);
        EXPECT_EQ(c->GetViewKind(), 2);
        EXPECT_EQ(c->GetState(), kStateConnected);
        c->m_bRing = i != 1; // the middle one overwrites
        c->m_bRecording = 1;
        ASSERT_TRUE(c->StartDump());
        files.push_back(c->GetDumpName());
        EXPECT_EQ(files.back(), std::to_string(port) + "_127001_" + std::to_string(peers[size_t(i)]->localPort) + "_000.hex");
    }

    std::vector<std::vector<uint8_t>> sent;
    for (int i = 0; i < 3; ++i) {
        sent.push_back(wbtest::RandomBytes(200000 + 777 * size_t(i), uint32_t(i + 1)));
        ASSERT_TRUE(peers[size_t(i)]->Send(sent.back()));
    }
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(WaitFor([&] { return clients[size_t(i)]->m_nReceived == sent[size_t(i)].size(); }, 10s)) << i;
    for (int i = 0; i < 3; ++i) {
        CListenModule* c = clients[size_t(i)];
        EXPECT_EQ(c->GetState(), kStateReceivingData);
        const auto& d = sent[size_t(i)];
        if (c->m_bRing) {
            // Each read ends at the end of the ring at the latest, so every byte
            // sits at its stream offset modulo the buffer size.
            EXPECT_EQ(c->m_nWriteIndex, d.size() % 1500);
            for (size_t j = 0; j < 1500; ++j) {
                size_t p = (d.size() - 1) - ((d.size() - 1 - j) % 1500);
                ASSERT_EQ(c->m_pBuffer[j], d[p]) << "client " << i << " byte " << j;
            }
        } else {
            EXPECT_EQ(c->m_nWriteIndex, 0u);
        }
    }

    // The first peer leaves: its connection goes, the tree is told once, the
    // others keep their order, its dump holds exactly what it sent.
    tree.removed.clear();
    l.m_bClientsChanged = 0;
    peers[0]->Close();
    ASSERT_TRUE(WaitFor([&] { return l.ClientCount() == 2; }));
    EXPECT_EQ(tree.removed, std::vector<CListenModule*>{clients[0]});
    EXPECT_EQ(l.Clients(), (std::vector<CListenModule*>{clients[1], clients[2]}));
    EXPECT_EQ(l.m_bClientsChanged, 1);
    EXPECT_EQ(wbtest::ReadFile(dir.file(files[0])), sent[0]);

    // Stop: every connection goes, the tree told in list order.
    tree.removed.clear();
    l.Stop();
    EXPECT_EQ(l.ClientCount(), 0u);
    EXPECT_EQ(tree.removed, (std::vector<CListenModule*>{clients[1], clients[2]}));
    EXPECT_EQ(l.GetState(), kStateDisconnected);
    EXPECT_EQ(l.m_bRunning, 0);
    EXPECT_FALSE(l.IsOpen());
    for (int i = 1; i < 3; ++i)
        EXPECT_EQ(wbtest::ReadFile(dir.file(files[size_t(i)])), sent[size_t(i)]) << i;
    // The peers see their connections closed.
    for (int i = 1; i < 3; ++i) {
        char b;
        EXPECT_TRUE(WaitFor([&] { return ::recv(peers[size_t(i)]->fd, &b, 1, MSG_DONTWAIT) == 0; }));
    }
}

TEST_F(ListenTest, EveryWayOfEndingAConnection)
{
    // The connection's own Stop (the view's "Disconnect"), the base Disconnect
    // of the listener (category, port change) and its destruction.
    ModulePtr m = StartListener();
    CListenMasterModule& l = L(m);
    Peer a(l.ListenPort()), b(l.ListenPort()), c(l.ListenPort());
    ASSERT_TRUE(WaitFor([&] { return l.ClientCount() == 3; }));
    auto clients = l.Clients();

    clients[1]->Stop();
    EXPECT_EQ(l.Clients(), (std::vector<CListenModule*>{clients[0], clients[2]}));
    EXPECT_EQ(tree.removed, std::vector<CListenModule*>{clients[1]});

    tree.removed.clear();
    l.Disconnect();
    EXPECT_EQ(l.ClientCount(), 0u);
    EXPECT_EQ(tree.removed, (std::vector<CListenModule*>{clients[0], clients[2]}));
    EXPECT_EQ(l.GetState(), kStateDisconnected);
    EXPECT_EQ(l.m_bSocketCreated, 0);

    // Started again and deleted with a connection: the tree is not touched.
    l.Start();
    ASSERT_EQ(l.GetState(), kStateListening);
    Peer d(l.ListenPort());
    ASSERT_TRUE(WaitFor([&] { return l.ClientCount() == 1; }));
    tree.removed.clear();
    m.reset();
    EXPECT_TRUE(tree.removed.empty());
}

TEST_F(ListenTest, PortInUseAndRestartOnTheSamePort)
{
    ModulePtr first = StartListener();
    const unsigned port = L(first).ListenPort();

    ModulePtr second(new CListenMasterModule(nullptr));
    second->m_nPort = port;
    second->Start();
    EXPECT_EQ(second->GetError(), "WinSock error 10048: Address already in use");
    EXPECT_EQ(second->GetState(), kStateDisconnected);
    EXPECT_EQ(second->m_bSocketCreated, 0);
    EXPECT_FALSE(second->IsOpen());

    // Connections we closed ourselves leave TIME_WAIT behind; a restart on
    // the same port still works at once.
    first->m_nPort = port;
    Peer p(port);
    ASSERT_TRUE(WaitFor([&] { return L(first).ClientCount() == 1; }));
    first->Stop();
    first->Start();
    EXPECT_EQ(first->GetState(), kStateListening) << first->GetError();
    EXPECT_EQ(L(first).ListenPort(), port);
}

namespace {
// Counts the accept notifications, to see the listener does not spin.
class CountingListenerBase : public CListenMasterModule {
public:
    CountingListenerBase() : CListenMasterModule(nullptr) {}
    int accepts = 0;

protected:
    void OnAccept(int nErrorCode) override
    {
        ++accepts;
        CListenMasterModule::OnAccept(nErrorCode);
    }
};
using CountingListener = wbtest::ShutdownFirst<CountingListenerBase>;

int OpenDescriptors() { return int(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {})); }
} // namespace

TEST_F(ListenTest, OutOfDescriptorsBacksOffAndRecovers)
{
    CountingListener l;
    l.m_nPort = 0;
    l.Start();
    ASSERT_EQ(l.GetState(), kStateListening);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(l.ListenPort()));

    // One connection made and ended first: the sanitizers check a type once
    // and need descriptors of their own for it, which are gone below.
    {
        Peer warm(l.ListenPort());
        ASSERT_TRUE(WaitFor([&] { return l.ClientCount() == 1; }));
        l.Clients()[0]->Stop();
        wbtest::Pump(20ms);
    }

    // The peers' own sockets exist before the limit drops; the listener has
    // room for two connections, the other peers wait in its queue.
    std::vector<int> peers;
    for (int i = 0; i < 5; ++i)
        peers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    rlimit old{};
    ::getrlimit(RLIMIT_NOFILE, &old);
    rlimit low = old;
    low.rlim_cur = rlim_t(OpenDescriptors() + 2);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    for (int fd : peers)
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);

    const bool full = WaitFor([&] { return l.GetError() == "WinSock error 10024: Too many open files"; });
    const size_t accepted = l.ClientCount();
    l.accepts = 0;
    wbtest::Pump(300ms);
    const int idleAccepts = l.accepts;
    ::setrlimit(RLIMIT_NOFILE, &old);

    EXPECT_TRUE(full) << l.GetError();
    EXPECT_LT(accepted, peers.size());
    // Backing off: a few retries, not a busy loop of thousands.
    EXPECT_LT(idleAccepts, 30);
    // With descriptors back, the waiting peers are taken.
    EXPECT_TRUE(WaitFor([&] { return l.ClientCount() == peers.size(); }));
    l.Stop();
    for (int fd : peers)
        ::close(fd);
}

TEST_F(ListenTest, ACrowdOfPeersIsTakenInOneNotification)
{
    // Every connection taken on its own notification would let the window
    // redraw between every two of them: a crowd would come in at the pace of
    // the redraws.
    CountingListener l;
    l.m_nPort = 0;
    l.Start();
    ASSERT_EQ(l.GetState(), kStateListening);
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < 40; ++i) // all queued before the event loop runs again
        peers.push_back(std::make_unique<Peer>(l.ListenPort()));
    ASSERT_TRUE(WaitFor([&] { return l.ClientCount() == peers.size(); }));
    EXPECT_LE(l.accepts, 3);
    EXPECT_EQ(l.GetError(), "") << "an empty queue is no error";
    l.Stop();
}
