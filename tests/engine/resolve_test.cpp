// Name lookups of many modules at once: a name that takes long never holds
// up another, one name is looked up once, and lookups nobody waits for any
// more are not made. The lookup is injected (SlowNameServer): names ending in
// ".dead" hang like a dead name server until the test lets them fail.
#include "engine/Vip.h"
#include "EventLoop.h"
#include "LoopbackPeer.h"
#include "SlowNameServer.h"
#include "platform/Resolver.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <cstdio>
#include <memory>
#include <system_error>

using namespace std::chrono_literals;
using wbtest::SlowNameServer;
using wbtest::WaitFor;

namespace {

std::unique_ptr<CVipIntModule> ModuleFor(const std::string& host, unsigned port)
{
    auto m = std::make_unique<CVipIntModule>(nullptr);
    m->m_strHost = host;
    m->m_nPort = port;
    m->m_nPeriod = 1000;
    return m;
}

} // namespace

TEST(Resolve, ASlowNameHoldsUpNoOtherOne)
{
    SlowNameServer dns;
    wbtest::LoopbackListener peer;
    // Forty modules wait on a dead name server: twenty names of their own,
    // twenty that share one name.
    std::vector<std::unique_ptr<CVipIntModule>> waiting;
    for (int i = 0; i < 20; ++i)
        waiting.push_back(ModuleFor("plc-" + std::to_string(i) + ".dead", 1));
    for (int i = 0; i < 20; ++i)
        waiting.push_back(ModuleFor("shared.dead", 1));
    for (auto& m : waiting)
        m->Connect();
    ASSERT_TRUE(WaitFor([&] { return wb::LookupsUnderWay() == 21 && dns.Busy() == 21; }));

    QElapsedTimer clock;
    clock.start();
    auto named = ModuleFor("plc.test", peer.port());
    auto numeric = ModuleFor("127.0.0.1", peer.port());
    named->Start();
    numeric->Start();
    EXPECT_TRUE(WaitFor([&] { return named->m_bConnected == 1 && numeric->m_bConnected == 1; }))
        << "a name that is answered at once waited behind the slow ones";
    std::printf("resolvable module connected after %lld ms beside 40 waiting on a dead name server\n",
                static_cast<long long>(clock.elapsed()));
    EXPECT_EQ(dns.Calls("shared.dead"), 1) << "one name is looked up once";
    EXPECT_EQ(dns.Calls("127.0.0.1"), 0) << "an address is no name";

    // The dead lookups fail for every module that waits on them.
    dns.Open();
    EXPECT_TRUE(WaitFor([&] {
        for (auto& m : waiting)
            if (m->GetError() != "WinSock error 11002: Non-authoritative host not found")
                return false;
        return true;
    })) << waiting.back()->GetError();
    EXPECT_EQ(dns.Calls("shared.dead"), 1);
}

TEST(Resolve, LookupsNobodyWaitsForAreNotMade)
{
    SlowNameServer dns;
    wbtest::LoopbackListener peer;
    std::vector<std::unique_ptr<CVipIntModule>> busy;
    for (size_t i = 0; i < wb::kMaxConcurrentLookups; ++i) {
        busy.push_back(ModuleFor("busy-" + std::to_string(i) + ".dead", 1));
        busy.back()->Connect();
    }
    ASSERT_TRUE(WaitFor([&] {
        return wb::LookupsUnderWay() == wb::kMaxConcurrentLookups && dns.Busy() == int(wb::kMaxConcurrentLookups);
    }));

    // These wait for a free lookup; two are disconnected and two deleted
    // before one is free.
    std::vector<std::unique_ptr<CVipIntModule>> late;
    for (int i = 0; i < 4; ++i) {
        late.push_back(ModuleFor("late-" + std::to_string(i) + ".dead", 1));
        late.back()->Connect();
    }
    auto wanted = ModuleFor("plc.test", peer.port());
    wanted->Start();
    late[0]->Disconnect();
    late[1]->Disconnect();
    late[2].reset();
    late[3].reset();

    dns.Open();
    EXPECT_TRUE(WaitFor([&] { return wanted->m_bConnected == 1; }));
    EXPECT_TRUE(WaitFor([] { return wb::LookupsUnderWay() == 0; }));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(dns.Calls("late-" + std::to_string(i) + ".dead"), 0) << i;
    EXPECT_EQ(dns.Calls("plc.test"), 1);
}

TEST(Resolve, ALookupThreadThatCannotBeMadeFailsItsModulesAndTheyTryAgain)
{
    SlowNameServer dns;
    wbtest::LoopbackListener peer;
    std::atomic<int> refused{0};
    wb::SetLookupThreadStarter([&](std::function<void()>) {
        ++refused;
        throw std::system_error(EAGAIN, std::generic_category(), "no thread");
    });
    // Two modules share a name, a third has its own: each lookup fails to
    // start, at once, so the second module of the name asks anew.
    std::vector<std::unique_ptr<CVipIntModule>> modules;
    for (const char* host : {"plc.test", "plc.test", "other.test"}) {
        modules.push_back(ModuleFor(host, peer.port()));
        modules.back()->Start();
    }
    EXPECT_TRUE(WaitFor([&] {
        for (auto& m : modules)
            if (m->GetError() != "WinSock error 10055: No buffer space available")
                return false;
        return true;
    })) << modules.front()->GetError();
    EXPECT_EQ(refused.load(), 3);
    EXPECT_EQ(wb::LookupsUnderWay(), 0u);
    EXPECT_EQ(dns.Calls("plc.test"), 0);
    for (auto& m : modules)
        EXPECT_EQ(m->m_bConnected, 0u);

    // Threads can be had again: after the delay of a failed lookup each
    // module looks its name up anew and connects.
    wb::SetLookupThreadStarter({});
    for (int attempt = 0; attempt < 60; ++attempt)
        for (auto& m : modules)
            m->Connect();
    wbtest::Pump(20ms);
    EXPECT_EQ(dns.Calls("plc.test") + dns.Calls("other.test"), 0) << "tried again before its delay ran out";
    for (auto& m : modules)
        m->Connect();
    EXPECT_TRUE(WaitFor([&] {
        for (auto& m : modules)
            if (m->m_bConnected != 1)
                return false;
        return true;
    }));
    EXPECT_EQ(dns.Calls("other.test"), 1);
}
