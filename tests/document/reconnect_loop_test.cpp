// The reconnection loop: a round visits every module once and is spread over
// slices of a bounded size; modules that come and go mid-round; only changes
// are reported; a stopped module connects once its peer listens; and run by
// the document's controller, its timer never makes more than a slice of
// attempts in one turn of the event loop.
#include "DocTestSupport.h"

#include "EventLoop.h"
#include "LoopbackPeer.h"
#include "document/DocumentController.h"
#include "document/ReconnectLoop.h"
#include "engine/Vip.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

using namespace wbdoc;

namespace {

// Modules for the loop alone, with the pointers it is handed.
struct Modules {
    std::vector<std::unique_ptr<FakeModule>> owned;
    std::vector<CModule*> ptrs;

    explicit Modules(int n)
    {
        for (int i = 0; i < n; ++i)
            Add();
    }
    FakeModule* Add()
    {
        owned.push_back(std::make_unique<wbtest::ShutdownFirst<FakeModule>>(nullptr, kTypeVipInt));
        owned.back()->m_nTelegramId = int(owned.size());
        ptrs.push_back(owned.back().get());
        return owned.back().get();
    }
    int Total() const
    {
        int n = 0;
        for (auto& m : owned)
            n += m->m_nConnects;
        return n;
    }
    // How many modules have exactly `connects` attempts.
    int With(int connects) const
    {
        return int(std::count_if(owned.begin(), owned.end(),
                                 [&](auto& m) { return m->m_nConnects == connects; }));
    }
};

} // namespace

TEST(ReconnectLoop, ARoundIsSpreadOverTheSecondInSlicesOfBoundedSizeAndVisitsEveryModuleOnce)
{
    for (int n : {1, 64, 65, 130, 1000, 10000}) {
        SCOPED_TRACE(n);
        Modules mods(n);
        CReconnectLoop loop;
        loop.SetModules(mods.ptrs);
        const int slices = loop.SlicesPerRound();
        EXPECT_LE(slices * loop.SliceMs(), CReconnectLoop::kRoundMs) << "a module waits longer than a second";
        int largest = 0;
        for (int round = 1; round <= 2; ++round) {
            for (int s = 0; s < slices; ++s) {
                const int before = mods.Total();
                loop.RunSlice();
                largest = std::max(largest, mods.Total() - before);
            }
            EXPECT_EQ(mods.With(round), n) << "round " << round;
        }
        EXPECT_LE(largest, CReconnectLoop::kMaxPerSlice);
        if (n <= CReconnectLoop::kMaxPerSlice) {
            EXPECT_EQ(slices, 1) << "a small document keeps one tick a second";
        }
    }
}

TEST(ReconnectLoop, ModulesThatComeAndGoMidRound)
{
    Modules mods(200);
    CReconnectLoop loop;
    loop.SetModules(mods.ptrs);
    ASSERT_GT(loop.SlicesPerRound(), 2);
    loop.RunSlice(); // the first slice: the round's first modules
    ASSERT_EQ(mods.owned[10]->m_nConnects, 1);
    ASSERT_EQ(mods.owned[150]->m_nConnects, 0);

    loop.RemoveModule(mods.ptrs[10]);  // visited already
    loop.RemoveModule(mods.ptrs[150]); // not yet
    FakeModule* added = mods.Add();
    loop.AddModule(added);
    for (int s = 1; s < loop.SlicesPerRound(); ++s)
        loop.RunSlice();

    EXPECT_EQ(mods.owned[150]->m_nConnects, 0) << "a module taken away is never visited again";
    EXPECT_EQ(added->m_nConnects, 1) << "one added mid-round is visited in that round";
    EXPECT_EQ(mods.With(1), 200) << "the others, including those after the removed ones, once each";
    loop.RunRound();
    EXPECT_EQ(mods.With(2), 199) << "every module still in the loop, once more";
    EXPECT_EQ(mods.owned[10]->m_nConnects, 1);
    EXPECT_EQ(mods.owned[150]->m_nConnects, 0);
}

// Modules that come or go mid-round can change how many slices a round has;
// the round still reaches its last module, each visited once, and the next
// round starts again at the first.
TEST(ReconnectLoop, ARoundWhoseSlicingChangesMidRoundStillReachesItsLastModule)
{
    struct Row {
        int before;      // modules when the round starts
        int slicesFirst; // slices run before the change
        int after;       // modules after it (the last ones go, or more come)
    };
    const Row rows[] = {
        {200, 1, 1000},  // more slices
        {200, 3, 260},   // the change comes when the round's last slice is next
        {1000, 12, 100}, // fewer slices than the round has run already
        {1000, 2, 64},   // down to one slice a second
        {64, 0, 6400},   // from one slice to many
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.before) + " -> " + std::to_string(r.after) + " after " +
                     std::to_string(r.slicesFirst) + " slices");
        Modules mods(r.before);
        CReconnectLoop loop;
        loop.SetModules(mods.ptrs);
        const int slicesBefore = loop.SlicesPerRound();
        ASSERT_LT(r.slicesFirst, slicesBefore);
        for (int s = 0; s < r.slicesFirst; ++s)
            loop.RunSlice();
        for (int i = r.before; i < r.after; ++i)
            loop.AddModule(mods.Add());
        for (int i = r.before - 1; i >= r.after; --i)
            loop.RemoveModule(mods.ptrs[size_t(i)]);
        ASSERT_NE(loop.SlicesPerRound(), slicesBefore);
        // The modules still in the loop, each visited `visits` times.
        auto all = [&](int visits) {
            return std::all_of(mods.owned.begin(), mods.owned.begin() + r.after,
                               [visits](auto& m) { return m->m_nConnects == visits; });
        };
        for (int s = 0; s < loop.SlicesPerRound() && !all(1); ++s)
            loop.RunSlice();
        EXPECT_TRUE(all(1)) << "the rest of the round reaches every module once, none twice";
        for (int s = 0; s < 2 * loop.SlicesPerRound() && !all(2); ++s)
            loop.RunSlice();
        EXPECT_TRUE(all(2)) << "the next round visits each once more";
    }
}

TEST(ReconnectLoop, ReportsEachModuleFirstAndThenOnlyWhatChanged)
{
    Modules mods(3);
    CReconnectLoop loop;
    loop.SetModules(mods.ptrs);
    std::vector<std::vector<CReconnectLoop::ModuleState>> reports;
    QObject::connect(&loop, &CReconnectLoop::statesChanged,
                     [&](const std::vector<CReconnectLoop::ModuleState>& changed) { reports.push_back(changed); });

    loop.RunRound();
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_EQ(reports[0].size(), 3u);
    EXPECT_EQ(reports[0][1].pModule, mods.ptrs[1]);
    EXPECT_EQ(reports[0][1].caption, mods.owned[1]->GetName());
    EXPECT_FALSE(reports[0][1].bConnected);

    loop.RunRound();
    EXPECT_EQ(reports.size(), 1u) << "nothing changed, nothing reported";

    mods.owned[0]->m_nTelegramId = 99;
    mods.owned[2]->m_bComesUp = true; // connects on this round's attempt
    loop.RunRound();                   // reads the caption before the attempt
    loop.RunRound();                   // and the connection after it
    ASSERT_EQ(reports.size(), 3u);
    ASSERT_EQ(reports[1].size(), 1u);
    EXPECT_EQ(reports[1][0].pModule, mods.ptrs[0]);
    EXPECT_EQ(reports[1][0].caption, mods.owned[0]->GetName());
    ASSERT_EQ(reports[2].size(), 1u);
    EXPECT_EQ(reports[2][0].pModule, mods.ptrs[2]);
    EXPECT_TRUE(reports[2][0].bConnected);
    EXPECT_EQ(mods.owned[2]->m_nConnects, 3) << "a connected module is not asked to connect";
    loop.RunRound();
    EXPECT_EQ(mods.owned[2]->m_nConnects, 3);
}

TEST(ReconnectLoop, AVisitConnectsAStoppedModuleOnceItsPeerListens)
{
    wbtest::LoopbackListener peer(0, false); // bound, refusing until it listens
    ASSERT_TRUE(peer.ok());
    CVipIntModule m(nullptr);
    m.m_strHost = "127.0.0.1";
    m.m_nPort = peer.port();
    m.SetTelegramId(7);

    CReconnectLoop::ModuleState first = CReconnectLoop::Visit(m);
    EXPECT_FALSE(first.bConnected);
    EXPECT_EQ(first.caption, m.GetName());
    ASSERT_TRUE(wbtest::WaitFor([&] { return !m.GetError().empty(); }, std::chrono::seconds(2)));
    EXPECT_FALSE(m.m_bConnected);

    ASSERT_TRUE(peer.StartListening());
    ASSERT_TRUE(wbtest::WaitFor(
        [&] {
            CReconnectLoop::Visit(m);
            return m.m_bConnected != 0;
        },
        std::chrono::seconds(3)));
    ASSERT_TRUE(peer.Accept());
    EXPECT_TRUE(CReconnectLoop::Visit(m).bConnected);
    EXPECT_FALSE(m.m_bRunning);
    EXPECT_TRUE(peer.Read(1, std::chrono::milliseconds(200)).empty()); // not started: nothing sent
    m.Disconnect();
}

namespace {

// Which delivery of an event each connect attempt fell into.
int g_delivery = 0;
std::map<int, int> g_attemptsPerDelivery;

struct DeliveryCounter : QObject {
    bool eventFilter(QObject*, QEvent*) override
    {
        ++g_delivery;
        return false;
    }
};

class CountingModule : public FakeModule {
public:
    using FakeModule::FakeModule;
    void Connect() override
    {
        FakeModule::Connect();
        ++g_attemptsPerDelivery[g_delivery];
    }
};

CModule* CountingFactory(unsigned nType, CInterface* pOwner)
{
    return new wbtest::ShutdownFirst<CountingModule>(pOwner, int(nType));
}

} // namespace

TEST(ReconnectLoop, TheControllersTimerMakesNoMoreThanASliceOfAttemptsInOneTurnAndReachesEveryModule)
{
    constexpr int kModules = 1000;
    ScopedModuleFactory factory(CountingFactory);
    CWirebenchDoc doc;
    doc.OnNewDocument();
    CInterface* vip = doc.GetInterface(1);
    std::vector<FakeModule*> modules;
    for (int i = 0; i < kModules; ++i)
        modules.push_back(static_cast<FakeModule*>(vip->AddModule(kTypeVipInt)));
    CDocumentController controller(&doc, true);
    controller.Reset();
    ASSERT_TRUE(controller.ReconnectLoop().Timer().isActive());
    g_attemptsPerDelivery.clear();
    DeliveryCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    auto reached = [&] {
        return std::all_of(modules.begin(), modules.end(), [](FakeModule* m) { return m->m_nConnects > 0; });
    };
    const bool all = wbtest::WaitFor(reached, std::chrono::seconds(3));
    QCoreApplication::instance()->removeEventFilter(&counter);
    controller.Clear();

    ASSERT_TRUE(all);
    EXPECT_TRUE(std::all_of(modules.begin(), modules.end(), [](FakeModule* m) { return m->m_nConnects == 1; }))
        << "the round reached every module before any a second time";
    int largest = 0;
    for (auto [delivery, attempts] : g_attemptsPerDelivery)
        largest = std::max(largest, attempts);
    EXPECT_LE(largest, CReconnectLoop::kMaxPerSlice) << "attempts in one turn of the event loop";
}
