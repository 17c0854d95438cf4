// The socket semantics the modules are written against, each against real
// loopback peers on 127.0.0.1: connect outcomes, end of stream and reset,
// handlers that delete their object, no spinning without reads, accepting,
// running out of descriptors, listening again, datagrams.
#include "EventLoop.h"
#include "LoopbackPeer.h"
#include "platform/AsyncSocket.h"
#include "platform/SocketErrors.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using wbtest::WaitFor;

namespace {

// Records every notification as a letter and its code, in order.
class Recorder : public wb::AsyncSocket {
public:
    // One notification: its letter and the code the handler received.
    struct Event {
        char kind; // c connect, r receive, x close, a accept
        int code;
    };
    std::vector<Event> events;
    std::string received;
    // Set to 0 so that OnReceive records the event but leaves the data in the socket.
    int readChunk = 4096;          // bytes read per OnReceive; 0: do not read
    bool deleteInReceive = false;
    bool deleteInClose = false;
    // Set by the owner; the destructor writes true through it, so the owner can tell that a
    // handler deleted the object.
    bool* deletedFlag = nullptr;
    std::function<void()> onAccept;

    ~Recorder() override
    {
        if (deletedFlag)
            *deletedFlag = true;
    }
    int Count(char kind) const
    {
        int n = 0;
        for (auto& e : events)
            n += e.kind == kind;
        return n;
    }

protected:
    void OnConnect(int code) override { events.push_back({'c', code}); }
    void OnReceive(int code) override
    {
        events.push_back({'r', code});
        if (readChunk > 0) {
            std::vector<char> buf(static_cast<size_t>(readChunk));
            sockaddr_in from{};
            // A datagram socket is read with ReceiveFrom and a stream with Receive; only a
            // positive count is kept, so 0 at end of stream or an error adds nothing.
            int n = Handle() >= 0 && IsDatagram() ? ReceiveFrom(buf.data(), readChunk, &from)
                                                  : Receive(buf.data(), readChunk);
            if (n > 0)
                received.append(buf.data(), size_t(n));
        }
        // delete this is the last step, and no member is touched after it.
        if (deleteInReceive)
            delete this;
    }
    void OnClose(int code) override
    {
        events.push_back({'x', code});
        if (deleteInClose)
            delete this;
    }
    void OnAccept(int code) override
    {
        events.push_back({'a', code});
        if (onAccept)
            onAccept();
    }

private:
    // Asks the system for the socket type; if getsockopt fails, type stays 0 and the socket is
    // read as a stream.
    bool IsDatagram() const
    {
        int type = 0;
        socklen_t len = sizeof type;
        ::getsockopt(Handle(), SOL_SOCKET, SO_TYPE, &type, &len);
        return type == SOCK_DGRAM;
    }
};

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// Returns the port the socket is bound to, in host byte order.
uint16_t PortOf(const wb::AsyncSocket& s)
{
    sockaddr_in a{};
    s.GetSockName(a);
    return ntohs(a.sin_port);
}

// A plain blocking client of 127.0.0.1:port.
int RawClient(uint16_t port)
{
    // Connects in blocking mode; on failure the descriptor is closed and -1 returned, so callers
    // check for a negative value.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A client connected to a loopback peer, the peer's side accepted.
struct Link {
    wbtest::LoopbackListener peer;
    // The client lives on the heap because a handler may delete it.
    Recorder* client = new Recorder;
    bool deleted = false;

    Link() { client->deletedFlag = &deleted; }
    // Deletes the client unless a handler already did, which the destructor reported through
    // deleted.
    ~Link()
    {
        if (!deleted)
            delete client;
    }
    bool Up()
    {
        EXPECT_TRUE(client->Create());
        client->Connect(Loopback(peer.port()));
        // True only if exactly one connect arrived, with code 0, and the peer then accepted;
        // Accept is not tried when the connect failed.
        return WaitFor([&] { return client->Count('c') == 1; }) && client->events[0].code == 0 && peer.Accept();
    }
};

} // namespace

TEST(AsyncSocket, ConnectOutcomeAlwaysArrivesAsOneOnConnect)
{
    wbtest::LoopbackListener listening;
    int holder = -1;
    const uint16_t refusing = wbtest::RefusingPort(holder);
    sockaddr_in wrongFamily = Loopback(listening.port());
    // With sizeof(sockaddr_in) this family is refused by connect() itself, yet the test expects
    // the error to come through OnConnect like the other outcomes.
    wrongFamily.sin_family = AF_INET6; // refused by connect() itself, before any packet

    struct Case {
        const char* what;
        int type;
        sockaddr_in to;
        int expected;
    } cases[] = {
        {"accepted", SOCK_STREAM, Loopback(listening.port()), 0},
        {"refused", SOCK_STREAM, Loopback(refusing), wb::kWsaECONNREFUSED},
        {"failed at once", SOCK_STREAM, wrongFamily, wb::kWsaEAFNOSUPPORT},
        {"succeeded at once", SOCK_DGRAM, Loopback(listening.port()), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder s;
        ASSERT_TRUE(s.Create(c.type));
        // Every outcome, even a datagram connect or an immediate failure, must come as exactly one
        // OnConnect from the event loop.
        s.Connect(c.to); // its result is not what callers go by
        EXPECT_TRUE(s.events.empty()) << "reported before the event loop ran";
        ASSERT_TRUE(WaitFor([&] { return s.Count('c') == 1; }));
        // The extra pump gives any second notification time to show up.
        wbtest::Pump(50ms);
        ASSERT_EQ(s.events.size(), 1u) << "a refused connect must not also report a close or receive";
        EXPECT_EQ(s.events[0].code, c.expected);
    }
    ::close(holder);
}

TEST(AsyncSocket, ConnectOutcomeSurvivesNotificationsSwitchedOffMeanwhile)
{
    wbtest::LoopbackListener listening;
    Recorder s;
    ASSERT_TRUE(s.Create());
    s.Connect(Loopback(listening.port()));
    // Notifications are switched off before the loop sees the connect finish; switching them back
    // on must still deliver the outcome once.
    ASSERT_TRUE(s.AsyncSelect(0));
    wbtest::Pump(50ms);
    EXPECT_TRUE(s.events.empty());
    ASSERT_TRUE(s.AsyncSelect(wb::AsyncSocket::kAllEvents));
    ASSERT_TRUE(WaitFor([&] { return s.Count('c') == 1; }));
    EXPECT_EQ(s.events[0].code, 0);
}

TEST(AsyncSocket, EndOfStreamComesOnceAfterTheDataBeforeIt)
{
    Link l;
    ASSERT_TRUE(l.Up());
    // With 3-byte reads the 35 bytes sent take many OnReceive calls before the close.
    l.client->readChunk = 3; // several receives before the end
    const std::string sent = "first telegram|second telegram|last";
    ASSERT_TRUE(l.peer.Write(sent.data(), sent.size()));
    l.peer.CloseClient();
    ASSERT_TRUE(WaitFor([&] { return l.client->Count('x') == 1; }));
    wbtest::Pump(100ms);
    EXPECT_EQ(l.client->received, sent);
    EXPECT_EQ(l.client->Count('x'), 1);
    // The close comes last, with code 0, only after every byte sent before it was read.
    EXPECT_EQ(l.client->events.back().kind, 'x');
    EXPECT_EQ(l.client->events.back().code, 0);
}

TEST(AsyncSocket, ResetArrivesAsClose10054)
{
    Link l;
    ASSERT_TRUE(l.Up());
    // Linger on with a zero timeout makes the peer's close send a reset instead of a normal end of
    // stream.
    linger hard{1, 0};
    ::setsockopt(l.peer.client(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    l.peer.CloseClient();
    ASSERT_TRUE(WaitFor([&] { return l.client->Count('x') == 1; }));
    EXPECT_EQ(l.client->events.back().code, wb::kWsaECONNRESET);
}

TEST(AsyncSocket, HandlerMayDeleteItsOwnObject)
{
    for (bool inClose : {false, true}) {
        SCOPED_TRACE(inClose ? "in OnClose" : "in OnReceive");
        Link l;
        ASSERT_TRUE(l.Up());
        l.client->deleteInReceive = !inClose;
        l.client->deleteInClose = inClose;
        ASSERT_TRUE(l.peer.Write("abc", 3));
        if (inClose)
            l.peer.CloseClient();
        // Waits until the handler has deleted the object, in OnReceive or in OnClose depending on
        // the case.
        ASSERT_TRUE(WaitFor([&] { return l.deleted; }));
        // More traffic for the dead object's descriptor must reach nothing.
        l.peer.Write("def", 3);
        l.peer.CloseClient();
        wbtest::Pump(50ms);
    }
}

TEST(AsyncSocket, HandlerThatDoesNotReadDoesNotSpinAndReadingReenables)
{
    Link l;
    ASSERT_TRUE(l.Up());
    // The handler records the receive but leaves the byte unread.
    l.client->readChunk = 0;
    ASSERT_TRUE(l.peer.Write("x", 1));
    ASSERT_TRUE(WaitFor([&] { return l.client->Count('r') == 1; }));
    wbtest::Pump(200ms);
    EXPECT_EQ(l.client->Count('r'), 1) << "unread data must not be reported again and again";

    char buf[8];
    // Reading the byte by hand takes it out of the socket, after which new data is reported again.
    EXPECT_EQ(l.client->Receive(buf, sizeof buf), 1);
    ASSERT_TRUE(l.peer.Write("y", 1));
    ASSERT_TRUE(WaitFor([&] { return l.client->Count('r') == 2; }));
    wbtest::Pump(100ms);
    EXPECT_EQ(l.client->Count('r'), 2);
}

TEST(AsyncSocket, ListenerAcceptsSeveralPeers)
{
    Recorder listener;
    std::vector<std::unique_ptr<Recorder>> accepted;
    // Each accept gets a fresh Recorder; only the ones Accept succeeded on are kept, and the
    // peer's address is checked to be loopback.
    listener.onAccept = [&] {
        auto conn = std::make_unique<Recorder>();
        sockaddr_in from{};
        if (listener.Accept(*conn, &from)) {
            EXPECT_EQ(ntohl(from.sin_addr.s_addr), INADDR_LOOPBACK);
            accepted.push_back(std::move(conn));
        }
    };
    ASSERT_TRUE(listener.Create());
    // Listen without a bound port, so PortOf gives the port the system picked.
    ASSERT_TRUE(listener.Listen());
    std::vector<int> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(RawClient(PortOf(listener)));
        ASSERT_GE(clients.back(), 0);
        const std::string text = "peer " + std::to_string(i);
        ASSERT_EQ(::send(clients.back(), text.data(), text.size(), 0), ssize_t(text.size()));
    }
    ASSERT_TRUE(WaitFor([&] { return accepted.size() == 3; }));
    // Each peer sends 6 bytes, "peer 0" to "peer 2"; the wait ends once every accepted socket
    // holds all 6.
    ASSERT_TRUE(WaitFor([&] {
        for (auto& a : accepted)
            if (a->received.size() != 6)
                return false;
        return true;
    }));
    std::vector<std::string> got;
    for (auto& a : accepted)
        got.push_back(a->received);
    // Accept order is not fixed, so the texts are compared after sorting.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"peer 0", "peer 1", "peer 2"}));
    for (int fd : clients)
        ::close(fd);
    // Closing the raw clients must give each accepted socket exactly one close.
    ASSERT_TRUE(WaitFor([&] {
        for (auto& a : accepted)
            if (a->Count('x') != 1)
                return false;
        return true;
    }));
}

TEST(AsyncSocket, OutOfDescriptorsOnAcceptBacksOff)
{
    Recorder listener;
    int attempts = 0, outOfFiles = 0;
    std::unique_ptr<Recorder> conn;
    listener.onAccept = [&] {
        ++attempts;
        auto c = std::make_unique<Recorder>();
        // A failed Accept with EMFILE is counted; any other failure counts only as an attempt.
        if (listener.Accept(*c))
            conn = std::move(c);
        else if (wb::LastSocketError() == wb::kWsaEMFILE)
            ++outOfFiles;
    };
    ASSERT_TRUE(listener.Create());
    ASSERT_TRUE(listener.Listen());
    const int client = RawClient(PortOf(listener));
    ASSERT_GE(client, 0);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Opening a file reveals the lowest free descriptor number; once closed again, that number is
    // free for the accept.
    const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit tight = saved;
    // For example, with descriptors 0 to 9 in use, lowestFree is 10, and a limit of 10 leaves no
    // number for the accepted socket.
    tight.rlim_cur = rlim_t(lowestFree); // every descriptor below is taken: the next one fails
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    wbtest::Pump(450ms);
    const int attemptsInWindow = attempts;
    // A busy machine may give the loop few turns in the window: wait for the
    // second look rather than expect it by then.
    const bool lookedAgain = WaitFor([&] { return outOfFiles >= 2; });
    ::setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_TRUE(lookedAgain) << "it must look again after a while";
    // At most 10 tries in 450 ms: the listener must wait between looks rather than retry on every
    // turn of the loop.
    EXPECT_LE(attemptsInWindow, 10) << "a pending connection without descriptors must not spin the loop";
    // With the limit restored, a later look takes the pending connection.
    ASSERT_TRUE(WaitFor([&] { return conn != nullptr; })) << "accepted once descriptors are free";
    ::close(client);
}

TEST(AsyncSocket, ListenAgainAtOnceButNotBesideABusyListener)
{
    // The listener binds a port by its number, as a module does: one the
    // system picked a moment ago. Another program may take it meanwhile, so
    // it may take a few picks.
    auto listener = std::make_unique<Recorder>();
    uint16_t port = 0;
    // Up to 100 picks: each probe gets a free port from the system and releases it, and the
    // listener then binds that number if it is still free.
    for (int pick = 0; pick < 100 && port == 0; ++pick) {
        Recorder probe;
        ASSERT_TRUE(probe.Create());
        ASSERT_TRUE(probe.Listen());
        const uint16_t picked = PortOf(probe);
        probe.Close();
        if (listener->Create(SOCK_STREAM, picked))
            port = picked;
    }
    ASSERT_NE(port, 0) << "no port stayed free long enough";
    std::unique_ptr<Recorder> conn;
    listener->onAccept = [&] {
        conn = std::make_unique<Recorder>();
        listener->Accept(*conn);
    };
    ASSERT_TRUE(listener->Listen());
    const int client = RawClient(port);
    ASSERT_TRUE(WaitFor([&] { return conn && conn->IsOpen(); }));
    // Closing our side first leaves the port in TIME_WAIT, which must not stop the next listener
    // on that port.
    conn->Close(); // our side closes first: its port stays in TIME_WAIT
    ::close(client);
    listener->Close();

    Recorder again;
    ASSERT_TRUE(again.Create(SOCK_STREAM, port)) << wb::LastSocketError();
    ASSERT_TRUE(again.Listen());
    Recorder second;
    // A second listener on a port with a live listener must fail, in Create or in Listen, with
    // EADDRINUSE.
    EXPECT_FALSE(second.Create(SOCK_STREAM, port) && second.Listen());
    EXPECT_EQ(wb::LastSocketError(), wb::kWsaEADDRINUSE);
}

TEST(AsyncSocket, DatagramSocketReceives)
{
    Recorder udp;
    // Port 0 lets the system pick; the socket is bound at Create, so PortOf is known at once.
    ASSERT_TRUE(udp.Create(SOCK_DGRAM, 0));
    const uint16_t port = PortOf(udp);
    ASSERT_NE(port, 0) << "a datagram socket is bound even on port 0";
    int raw = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to = Loopback(port);
    for (const char* text : {"one", "two"})
        ASSERT_EQ(::sendto(raw, text, 3, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 3);
    // Each datagram is read in its own OnReceive through ReceiveFrom and appended in arrival
    // order.
    ASSERT_TRUE(WaitFor([&] { return udp.received == "onetwo"; }));
    ::close(raw);
}

TEST(AsyncSocket, APortAbove65535IsRefusedNotCut)
{
    // 65536 + p would bind p if it were cut to 16 bits, and 65536 itself
    // port 0, one the system picks.
    Recorder probe;
    ASSERT_TRUE(probe.Create(SOCK_DGRAM, 0));
    const unsigned free = PortOf(probe);
    probe.Close();
    for (int type : {SOCK_STREAM, SOCK_DGRAM})
        for (unsigned port : {0x10000u, 0x10000u + free, 0xFFFFFFFFu}) {
            Recorder s;
            EXPECT_FALSE(s.Create(type, port)) << type << " " << port;
            EXPECT_EQ(wb::LastSocketError(), wb::kWsaEINVAL);
            EXPECT_FALSE(s.IsOpen());
        }
}

TEST(AsyncSocket, SendOnAnotherThreadNeverReachesAReusedDescriptor)
{
    // A timer thread sends while the GUI thread closes the socket; the system
    // hands the freed number out again at once, here to a local socket pair.
    Recorder s;
    std::atomic<bool> quit{false};
    std::vector<std::thread> senders;
    // Three threads send on the same object without pause while the main thread opens and closes
    // it.
    for (int t = 0; t < 3; ++t)
        senders.emplace_back([&] {
            while (!quit)
                s.Send("X", 1);
        });
    int strays = 0;
    const auto end = std::chrono::steady_clock::now() + 2s;
    // Stops after 50000 rounds, after two seconds, or at the first stray byte, whichever comes
    // first.
    for (int i = 0; i < 50000 && strays == 0 && std::chrono::steady_clock::now() < end; ++i) {
        ASSERT_TRUE(s.Create(SOCK_DGRAM, 0));
        s.Close();
        int pair[2];
        // A socket pair made right after Close may reuse the closed descriptor's number; a byte
        // read from either end means a Send reached it.
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        char b;
        // MSG_DONTWAIT returns at once, with -1 when nothing is waiting, so only a real byte
        // counts as a stray.
        strays += ::recv(pair[0], &b, 1, MSG_DONTWAIT) > 0 || ::recv(pair[1], &b, 1, MSG_DONTWAIT) > 0;
        ::close(pair[0]);
        ::close(pair[1]);
    }
    quit = true;
    for (auto& t : senders)
        t.join();
    EXPECT_EQ(strays, 0) << "a send wrote into a descriptor that belongs to someone else";
}
