// A document may hold any 32-bit port and cycle. Every module kind that needs
// a port refuses one it cannot use (never cut to 16 bits), every kind that
// cycles refuses a cycle its timer cannot hold (never run shorter), each with
// the reason as its last error and without running; a cycle of 0 sends one
// telegram at start and none after.
#include "engine/Egd.h"
#include "engine/Ethernet.h"
#include "engine/GCom.h"
#include "engine/Korvasel.h"
#include "engine/Listen.h"
#include "engine/Modbus.h"
#include "engine/Receive.h"
#include "engine/S21.h"
#include "engine/Sisteam.h"
#include "engine/Techno.h"
#include "engine/UdpSend.h"
#include "engine/Vip.h"
#include "engine/VipUdp.h"
#include "EventLoop.h"
#include "LoopbackPeer.h"
#include "SendingModuleHelpers.h"
#include "UdpPeer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using wbtest::WaitFor;

namespace {

enum class PortUse { Peer, Local, None };

struct Kind {
    const char* name;
    std::function<ModulePtr()> make;
    PortUse port;
    bool cycles; // runs its cycle timer when started
};

template <class M>
std::function<ModulePtr()> Make()
{
    return [] { return ModulePtr(new M(nullptr)); };
}

const std::vector<Kind>& Kinds()
{
    static const std::vector<Kind> kinds = {
        {"Technostring", Make<CTechnoModule>(), PortUse::Peer, true},
        {"VIP integer", Make<CVipIntModule>(), PortUse::Peer, true},
        {"VIP real", Make<CVipRealModule>(), PortUse::Peer, true},
        {"VIP generic", Make<CVipGenericModule>(), PortUse::Peer, true},
        {"Modbus integer", Make<CModBusIntModule>(), PortUse::Peer, true},
        {"Modbus real", Make<CModBusRealModule>(), PortUse::Peer, true},
        {"Modbus dig512", Make<CModBusDig512Module>(), PortUse::Peer, true},
        {"Modbus generic", Make<CModbusGenericModule>(), PortUse::Peer, true},
        {"Korvasel real", Make<CKorvaselRealModule>(), PortUse::Peer, true},
        {"Sisteam integer", Make<CSisteamIntModule>(), PortUse::Peer, true},
        {"Sisteam real", Make<CSisteamRealModule>(), PortUse::Peer, true},
        {"S21 link", Make<CS21MasterModule>(), PortUse::Peer, true},
        {"EtherNet/IP UDP", Make<CUdpSendModule>(), PortUse::Peer, true},
        {"EGD", Make<CEgdModule>(), PortUse::Peer, true},
        {"VIP UDP generic", Make<CVipUDPGenericModule>(), PortUse::Peer, true},
        {"VIP UDP integer", Make<CVipUDPIntegerModule>(), PortUse::Peer, true},
        {"VIP UDP real", Make<CVipUDPRealModule>(), PortUse::Peer, true},
        {"TCP receiver", Make<CReceiveModule>(), PortUse::Peer, false},
        {"UDP receiver", Make<CUdpReceiveModule>(), PortUse::Local, false},
        {"TCP listener", Make<CListenMasterModule>(), PortUse::Local, false},
        {"raw Ethernet", Make<CEthernetModule>(), PortUse::None, true},
        {"GCOM", Make<CGComModule>(), PortUse::None, true},
    };
    return kinds;
}

// Nothing of the module runs: not started, no socket.
::testing::AssertionResult Idle(CModule& m)
{
    if (m.m_bRunning)
        return ::testing::AssertionFailure() << "it runs";
    if (m.m_bSocketCreated || m.IsOpen())
        return ::testing::AssertionFailure() << "it holds a socket";
    if (m.m_bConnected)
        return ::testing::AssertionFailure() << "it counts as connected";
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(StartChecks, EveryKindRefusesAPortItCannotUse)
{
    // A TCP and a UDP peer on one port number p: a port of 65536 + p would
    // reach them if it were cut to 16 bits. The system picks p for TCP; other
    // programs may hold p for UDP, so it may take a few picks.
    std::unique_ptr<wbtest::LoopbackListener> tcpPeer;
    std::unique_ptr<wbtest::UdpPeer> udpPeer;
    for (int pick = 0; pick < 100 && !(udpPeer && udpPeer->ok()); ++pick) {
        udpPeer.reset();
        tcpPeer = std::make_unique<wbtest::LoopbackListener>();
        ASSERT_TRUE(tcpPeer->ok());
        udpPeer = std::make_unique<wbtest::UdpPeer>(tcpPeer->port());
    }
    ASSERT_TRUE(udpPeer->ok()) << "no port number free for both TCP and UDP";
    wbtest::LoopbackListener& tcp = *tcpPeer;
    wbtest::UdpPeer& udp = *udpPeer;
    const uint32_t wrapped = 0x10000u + tcp.port();
    for (const Kind& k : Kinds()) {
        if (k.port == PortUse::None)
            continue;
        std::vector<uint32_t> ports{wrapped, 87286, 0xFFFFFFFFu};
        if (k.port == PortUse::Peer)
            ports.push_back(0);
        for (uint32_t port : ports) {
            SCOPED_TRACE(std::string(k.name) + ", port " + std::to_string(port));
            ModulePtr m = k.make();
            m->m_strHost = "127.0.0.1";
            m->m_nPort = port;
            m->m_nPeriod = 10;
            const std::string text = "Port " + std::to_string(port) + " is outside " +
                                     (k.port == PortUse::Peer ? "1" : "0") + " to 65535";
            m->Start();
            EXPECT_EQ(m->GetError(), text);
            EXPECT_TRUE(Idle(*m));
            EXPECT_EQ(m->GetState(), kStateDisconnected);
            // The reconnection loop does not reach it either.
            m->SetError("");
            m->Connect();
            EXPECT_TRUE(Idle(*m));
            if (m->GetType() != kTypeListenMaster) { // a listener is never connected by the loop
                EXPECT_EQ(m->GetError(), text);
            }
            wbtest::Pump(5ms);
            EXPECT_TRUE(Idle(*m));
        }
    }
    EXPECT_FALSE(tcp.Accept(50ms)) << "a module connected to the port cut to 16 bits";
    EXPECT_FALSE(udp.Receive(50ms)) << "a module sent to the port cut to 16 bits";
}

TEST(StartChecks, EveryCyclingKindRefusesACycleItsTimerCannotHold)
{
    for (const Kind& k : Kinds()) {
        if (!k.cycles)
            continue;
        for (uint32_t period : {0x80000000u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(std::string(k.name) + ", cycle " + std::to_string(period));
            ModulePtr m = k.make();
            m->m_strHost = k.port == PortUse::None ? m->m_strHost : "127.0.0.1";
            m->m_nPort = 1;
            m->m_nPeriod = period;
            m->Start();
            EXPECT_EQ(m->GetError(), "Cycle " + std::to_string(period) +
                                         " ms is longer than the longest cycle, 2147483647 ms");
            EXPECT_TRUE(Idle(*m));
            EXPECT_EQ(m->GetState(), kStateDisconnected);
            if (auto* e = dynamic_cast<CEthernetModule*>(m.get())) {
                EXPECT_FALSE(e->IsAdapterOpen());
            }
        }
    }
}

TEST(StartChecks, KindsWithoutACycleStartWhateverItHolds)
{
    // Listener and receivers never run their timer: a cycle they cannot hold
    // is no reason to refuse them. Port 0 binds one the system picks.
    wbtest::LoopbackListener peer;
    for (const Kind& k : Kinds()) {
        if (k.cycles)
            continue;
        SCOPED_TRACE(k.name);
        ModulePtr m = k.make();
        m->m_strHost = "127.0.0.1";
        m->m_nPort = m->GetType() == kTypeReceive ? peer.port() : 0;
        m->m_nPeriod = 0xFFFFFFFFu;
        m->Start();
        EXPECT_TRUE(WaitFor([&] { return m->m_bConnected == 1; })) << m->GetError();
        EXPECT_EQ(m->GetError(), "");
    }
}

TEST(StartChecks, ACycleOfZeroSendsOneTelegramAtStartAndNoneAfter)
{
    {
        SCOPED_TRACE("TCP");
        wbtest::LoopbackListener peer;
        CVipIntModule m(nullptr);
        ASSERT_TRUE(wbtest::StartAgainst(m, peer, 0));
        EXPECT_EQ(peer.Read(sizeof(_VIPPADUINT)).size(), sizeof(_VIPPADUINT));
        EXPECT_TRUE(peer.Silent(200ms)) << "a second telegram came";
        EXPECT_EQ(m.m_bRunning, 1);
        EXPECT_EQ(m.GetError(), "");
        // A new start sends one again.
        m.Stop();
        m.Start();
        EXPECT_EQ(peer.Read(sizeof(_VIPPADUINT)).size(), sizeof(_VIPPADUINT));
        EXPECT_TRUE(peer.Silent(200ms)) << "a second telegram came";
        m.Shutdown();
    }
    {
        SCOPED_TRACE("UDP");
        wbtest::UdpPeer peer;
        CVipUDPIntegerModule m(nullptr);
        wbtest::Aim(m, peer.port(), 0);
        m.Start();
        EXPECT_TRUE(peer.Receive());
        EXPECT_FALSE(peer.Receive(200ms)) << "a second telegram came";
        EXPECT_EQ(m.m_bRunning, 1);
        EXPECT_EQ(m.GetError(), "");
        m.Shutdown();
    }
}
