// The timing behind the tree's two timers, tried without a tree: the form
// refresh cadence and the reconnection loop.
#include "EventLoop.h"
#include "LoopbackPeer.h"
#include "app/TreeScheduler.h"
#include "engine/Vip.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Which of `ticks` 100 ms ticks refresh the form ("x" refreshes, "." not).
std::string Cadence(CTreeScheduler& s, const CModule* shown, int ticks)
{
    std::string out;
    for (int i = 0; i < ticks; ++i)
        out += s.RefreshDue(shown) ? 'x' : '.';
    return out;
}

} // namespace

TEST(TreeScheduler, UserTypedValuesRefreshEveryFourthTickAndTheFirstAtOnce)
{
    CVipIntModule m(nullptr);
    CTreeScheduler s;
    s.SelectionChanged();
    EXPECT_EQ(Cadence(s, nullptr, 5), "xxxxx"); // hint view
    m.m_bUserValues = 0;
    EXPECT_EQ(Cadence(s, &m, 5), "xxxxx");
    m.m_bUserValues = 1;
    s.SelectionChanged();
    EXPECT_EQ(Cadence(s, &m, 10), "x...x...x.");
    s.SelectionChanged(); // a new form refreshes on its first tick
    EXPECT_EQ(Cadence(s, &m, 2), "x.");
}

TEST(TreeScheduler, TheOneSecondTickConnectsAStoppedModuleOnceItsPeerListens)
{
    wbtest::LoopbackListener peer(0, false); // bound, refusing until it listens
    ASSERT_TRUE(peer.ok());
    CVipIntModule m(nullptr);
    m.m_strHost = "127.0.0.1";
    m.m_nPort = peer.port();
    m.SetTelegramId(7);

    CTreeScheduler::NodeState first = CTreeScheduler::ReconnectTick(m);
    EXPECT_FALSE(first.bConnected);
    EXPECT_EQ(first.caption, m.GetName());
    ASSERT_TRUE(wbtest::WaitFor([&] { return !m.GetError().empty(); }, std::chrono::seconds(2)));
    EXPECT_FALSE(m.m_bConnected);

    ASSERT_TRUE(peer.StartListening());
    ASSERT_TRUE(wbtest::WaitFor(
        [&] {
            CTreeScheduler::ReconnectTick(m);
            return m.m_bConnected != 0;
        },
        std::chrono::seconds(3)));
    ASSERT_TRUE(peer.Accept());
    EXPECT_TRUE(CTreeScheduler::ReconnectTick(m).bConnected);
    EXPECT_FALSE(m.m_bRunning);
    EXPECT_TRUE(peer.Read(1, std::chrono::milliseconds(200)).empty()); // not started: nothing sent
    m.Disconnect();
}
