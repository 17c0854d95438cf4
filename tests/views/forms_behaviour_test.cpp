// What the forms do with their modules beyond sending: the common controls,
// re-addressing a running module, values that survive showing and refreshes,
// CP1252 texts, the adapter a machine lacks, and the rules of each form.
#include "EventLoop.h"
#include "FormTestSupport.h"
#include "LoopbackPeer.h"
#include "SlowNameServer.h"
#include "UdpPeer.h"
#include "controls/MaskEdit.h"
#include "engine/Egd.h"
#include "engine/GCom.h"
#include "engine/GenericModule.h"
#include "engine/Listen.h"
#include "engine/Techno.h"
#include "platform/Archive.h"
#include "views/AnalogDigitalForm.h"
#include "views/EgdView.h"
#include "views/FormText.h"
#include "views/RealView.h"
#include "views/TechnoView.h"
#include "views/VipRealView.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QSignalSpy>

#include <cstdio>
#include <cstring>

using namespace wbtest;

namespace {

std::vector<uint8_t> Record(CModule& m)
{
    wb::Archive ar;
    m.Serialize(ar);
    return ar.Buffer();
}

uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

QComboBox* List(CModuleView& v, int id) { return qobject_cast<QComboBox*>(v.Item(id)); }

} // namespace

// ---- the common controls --------------------------------------------------------

TEST(ModuleViewBase, StartStopCaptionFollowsTheModule)
{
    ModuleAndForm stopped(kTypeVipInt);
    EXPECT_EQ(stopped.view().ItemText(IDC_STARTSTOP), QStringLiteral("Start"));
    ModuleAndForm running(kTypeVipInt, [](CModule& m) { m.m_bRunning = 1; });
    EXPECT_EQ(running.view().ItemText(IDC_STARTSTOP), QStringLiteral("Stop"));
    running.module->m_bRunning = 0;
}

TEST(ModuleViewBase, StartStopCaptionAndLocksFollowAModuleStartedOrStoppedWithoutTheForm)
{
    struct Case {
        const char* name;
        int type;
        const char* stopped; // what the button offers while the module is stopped
        bool typeLists;      // a Ramp form whose type lists are locked while it runs
    };
    const Case cases[] = {
        {"VIP UDP integer", kTypeVipUdpInt, "Start", false},
        {"EGD", kTypeEgd, "Start", true},
        {"listener", kTypeListenMaster, "Listen", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UdpPeer peer;
        ModuleAndForm mf(c.type, [&](CModule& m) {
            m.m_strHost = "127.0.0.1";
            m.m_nPort = c.type == kTypeListenMaster ? 0 : peer.port();
        });
        CModuleView& v = mf.view();
        CModule& m = *mf.module;
        EXPECT_EQ(v.ItemText(IDC_STARTSTOP), QString::fromLatin1(c.stopped));
        m.Start();
        ASSERT_TRUE(m.m_bRunning);
        v.UpdateControls();
        EXPECT_EQ(v.ItemText(IDC_STARTSTOP), QStringLiteral("Stop"));
        if (c.typeLists) {
            EXPECT_FALSE(Enabled(v, IDC_TYPE0));
        }
        m.Stop();
        v.UpdateControls();
        EXPECT_EQ(v.ItemText(IDC_STARTSTOP), QString::fromLatin1(c.stopped));
        if (c.typeLists) {
            EXPECT_TRUE(Enabled(v, IDC_TYPE0));
        }
        // The button does what it offers.
        Click(v, IDC_STARTSTOP);
        EXPECT_TRUE(m.m_bRunning);
        EXPECT_EQ(v.ItemText(IDC_STARTSTOP), QStringLiteral("Stop"));
        Click(v, IDC_STARTSTOP);
        EXPECT_FALSE(m.m_bRunning);
    }
}

TEST(ModuleViewBase, CommitReadsNumbersAndRenumbers)
{
    ModuleAndForm mf(kTypeVipReal);
    CModuleView& v = mf.view();
    const uint32_t port = mf.module->m_nPort;
    const int number = mf.module->GetTelegramId();
    Type(v, IDC_PORT, QStringLiteral("abc"));
    Type(v, IDC_PERIOD, QStringLiteral(" 250 "));
    Type(v, IDC_NUMBER, QStringLiteral("5"));
    v.UpdateModule();
    EXPECT_EQ(mf.module->m_nPort, port); // no number: refused
    EXPECT_EQ(v.ItemText(IDC_PORT), QString::number(port));
    // A commit that refuses a field writes none: the others wait as typed.
    EXPECT_EQ(mf.module->m_nPeriod, 100u);
    EXPECT_EQ(mf.module->GetTelegramId(), number);
    EXPECT_EQ(v.ItemText(IDC_NUMBER), QStringLiteral("5"));
    v.UpdateModule();
    EXPECT_EQ(mf.module->m_nPeriod, 250u);
    EXPECT_EQ(v.ItemText(IDC_NUMBER), QStringLiteral("105")); // a real module's number is 1xx
    Type(v, IDC_NUMBER, QStringLiteral("250"));
    v.UpdateModule();
    EXPECT_EQ(v.ItemText(IDC_NUMBER), QStringLiteral("250"));

    ModuleAndForm egd(kTypeEgd);
    EXPECT_EQ(egd.view().Item(IDC_NUMBER), nullptr);
    egd.view().UpdateModule();
    EXPECT_EQ(egd.module->GetTelegramId(), 100); // the exchange id, from its own edit
}

// Whether a commit modified the document is decided where the route leads
// (the document's controller); the form sends every commit of its own there.
TEST(ModuleViewBase, StartClearsTheLastErrorAtOnceAndCommitsThroughTheRoute)
{
    LoopbackListener peer;
    ModuleAndForm mf(kTypeVipInt, [](CModule& m) { m.m_strError = "old trouble"; });
    CModuleView& v = mf.view();
    EXPECT_EQ(v.ItemText(IDC_ERROR), QStringLiteral("old trouble"));
    std::vector<CModule*> routed;
    std::vector<uint32_t> portsWritten; // the port each routed write left
    v.SetCommitRoute([&](CModule& m, const std::function<void()>& write) {
        routed.push_back(&m);
        write();
        portsWritten.push_back(m.m_nPort);
    });
    v.Commit();
    EXPECT_EQ(routed, std::vector<CModule*>{mf.module.get()});
    AimAtLoopback(v, peer.port());
    Click(v, IDC_STARTSTOP); // the start commits first
    EXPECT_EQ(v.ItemText(IDC_ERROR), QString());
    EXPECT_EQ(routed.size(), 2u);
    EXPECT_EQ(portsWritten.back(), peer.port()) << "the typed port is written inside the route";
    EXPECT_TRUE(mf.module->m_bRunning);
    Click(v, IDC_STARTSTOP);
    EXPECT_EQ(routed.size(), 2u) << "a stop writes nothing";
}

// The refresh runs ten times a second with the send tick waiting on the
// module's lock; the route compares the module's file record before and
// after. A refresh with nothing new typed must not go there.
TEST(ModuleViewBase, ARefreshWithNothingTypedPutsNothingOnTheRoute)
{
    for (const ModuleKind& kind : BuildableKinds()) {
        for (const uint8_t userValues : {0, 1}) {
            SCOPED_TRACE("type " + std::to_string(kind.nType) + (userValues ? ", Static" : ", Ramp"));
            ModuleAndForm mf(kind.nType, [userValues](CModule& m) { m.m_bUserValues = userValues; });
            ASSERT_TRUE(mf.form);
            int routed = 0;
            mf.view().SetCommitRoute([&](CModule&, const std::function<void()>& write) {
                ++routed;
                write();
            });
            for (int tick = 0; tick < 8; ++tick) // Static mode takes what was typed every fourth tick
                mf.view().UpdateControls();
            EXPECT_EQ(routed, 0);
        }
    }
}

// ---- re-addressing a running module --------------------------------------------

TEST(Readdress, TcpLinkEndsAndTheReconnectionReachesTheNewPeer)
{
    LoopbackListener first, second;
    ModuleAndForm mf(kTypeVipInt);
    CModuleView& v = mf.view();
    CModule& m = *mf.module;
    AimAtLoopback(v, first.port());
    Type(v, IDC_PERIOD, QStringLiteral("20"));
    Click(v, IDC_STARTSTOP);
    ASSERT_TRUE(WaitFor([&] { return m.m_bConnected == 1; }));
    ASSERT_TRUE(first.Accept());

    Type(v, IDC_PERIOD, QStringLiteral("30")); // only the cycle: the link stays
    v.UpdateModule();
    EXPECT_EQ(m.m_bConnected, 1u);

    Type(v, IDC_PORT, QString::number(second.port()));
    v.UpdateModule();
    EXPECT_EQ(m.m_bConnected, 0u);
    EXPECT_EQ(m.GetState(), kStateDisconnected);
    EXPECT_EQ(m.m_addr.sin_family, 0);
    EXPECT_TRUE(m.m_bRunning);
    EXPECT_EQ(v.ItemText(IDC_STARTSTOP), QStringLiteral("Stop"));
    m.Connect(); // what the reconnection loop does
    ASSERT_TRUE(WaitFor([&] { return m.m_bConnected == 1; }));
    ASSERT_TRUE(second.Accept());
    EXPECT_FALSE(second.Read(10).empty()); // and it sends there
    Click(v, IDC_STARTSTOP);
}

TEST(Readdress, AModuleWhoseConnectFailedConnectsToThePortTypedAfterwards)
{
    // The first port is bound but not listening: the connect is refused,
    // with the peer's address already resolved in the module.
    LoopbackListener refusing(0, false), second;
    ModuleAndForm mf(kTypeVipInt);
    CModuleView& v = mf.view();
    CModule& m = *mf.module;
    AimAtLoopback(v, refusing.port());
    Click(v, IDC_STARTSTOP);
    ASSERT_TRUE(WaitFor([&] { return !m.GetError().empty(); }));
    ASSERT_EQ(m.m_bConnected, 0u);

    Type(v, IDC_PORT, QString::number(second.port()));
    v.UpdateModule();
    m.Connect(); // what the reconnection loop does
    EXPECT_TRUE(second.Accept()) << m.GetError();
    EXPECT_TRUE(WaitFor([&] { return m.m_bConnected == 1; }));
    Click(v, IDC_STARTSTOP);
}

// A listening port on 127.0.0.1 whose accept queue one connection fills:
// the system drops the next one's handshake, so that connect stays under way.
class UnansweringPeer {
public:
    UnansweringPeer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        BindLoopback(m_listener, 0, m_port);
        ::listen(m_listener, 0);
        m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(m_port);
        m_ok = ::connect(m_filler, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~UnansweringPeer()
    {
        ::close(m_filler);
        ::close(m_listener);
    }
    bool ok() const { return m_ok; }
    uint16_t port() const { return m_port; }

private:
    int m_listener = -1, m_filler = -1;
    uint16_t m_port = 0;
    bool m_ok = false;
};

// A new address supersedes whatever the module still waits for on the old
// one's behalf: a lookup that never answers, the pause after a failed one, a
// connect the old peer never answers. The next round of the reconnection
// loop reaches the new peer, and the old name's late answer changes nothing.
TEST(Readdress, ANewAddressSupersedesWhatTheOldOneStillWaitsFor)
{
    enum class Old { LookupUnderWay, LookupFailed, ConnectUnderWay };
    struct Family {
        const char* name;
        int type;
        bool udp;
    };
    const Family families[] = {
        {"Korvasel real", kTypeKorvaselReal, false}, {"Sisteam integer", kTypeSisteamInt, false},
        {"S21 link", kTypeS21Master, false},         {"TCP receiver", kTypeReceive, false},
        {"VIP UDP integer", kTypeVipUdpInt, true},   {"EGD", kTypeEgd, true},
    };
    const std::pair<Old, const char*> olds[] = {
        {Old::LookupUnderWay, "lookup under way"},
        {Old::LookupFailed, "lookup failed"},
        {Old::ConnectUnderWay, "connect under way"},
    };
    for (const Family& f : families) {
        for (const auto& [old, oldName] : olds) {
            if (f.udp && old == Old::ConnectUnderWay)
                continue; // a datagram socket's connect never waits
            SCOPED_TRACE(std::string(f.name) + ", " + oldName);
            SlowNameServer dns;
            UnansweringPeer unanswering;
            ASSERT_TRUE(unanswering.ok());
            LoopbackListener tcpPeer;
            UdpPeer udpPeer;
            ModuleAndForm mf(f.type, [&](CModule& m) {
                m.m_strHost = old == Old::LookupUnderWay ? "plc.dead"
                              : old == Old::LookupFailed ? "plc.bad"
                                                         : "127.0.0.1";
                m.m_nPort = unanswering.port();
                m.m_nPeriod = 20;
            });
            CModuleView& v = mf.view();
            CModule& m = *mf.module;
            Click(v, IDC_STARTSTOP);
            switch (old) {
            case Old::LookupUnderWay:
                ASSERT_TRUE(WaitFor([&] { return dns.Busy() == 1; }));
                break;
            case Old::LookupFailed:
                ASSERT_TRUE(WaitFor([&] { return !m.GetError().empty(); }));
                break;
            case Old::ConnectUnderWay:
                Pump(std::chrono::milliseconds(50));
                ASSERT_EQ(m.m_bConnected, 0u) << "the old peer answered";
                break;
            }

            // A name answered at once, or the address itself.
            Type(v, IDC_HOST, old == Old::ConnectUnderWay ? QStringLiteral("127.0.0.1") : QStringLiteral("plc.test"));
            Type(v, IDC_PORT, QString::number(f.udp ? udpPeer.port() : tcpPeer.port()));
            v.UpdateModule();
            QElapsedTimer clock;
            clock.start();
            m.Connect(); // the reconnection loop's next round
            if (f.udp) {
                EXPECT_TRUE(udpPeer.Receive().has_value()) << m.GetError();
            } else {
                EXPECT_TRUE(WaitFor([&] { return m.m_bConnected == 1; })) << m.GetError();
                EXPECT_TRUE(tcpPeer.Accept());
            }
            std::printf("%s, %s: the new peer reached %lld ms after the commit\n", f.name, oldName,
                        static_cast<long long>(clock.elapsed()));

            if (old == Old::LookupUnderWay) {
                // The old name's answer comes late, and is dropped.
                dns.Open();
                ASSERT_TRUE(WaitFor([&] { return dns.Busy() == 0 && wb::LookupsUnderWay() == 0; }));
                Pump(std::chrono::milliseconds(50));
                EXPECT_EQ(m.GetError(), "");
                EXPECT_EQ(m.m_bConnected, 1u);
            }
            if (m.m_bRunning)
                Click(v, IDC_STARTSTOP);
        }
    }
}

TEST(Readdress, UdpSenderReachesTheNewPeer)
{
    UdpPeer first, second;
    ModuleAndForm mf(kTypeVipUdpInt);
    CModuleView& v = mf.view();
    CModule& m = *mf.module;
    AimAtLoopback(v, first.port());
    Type(v, IDC_PERIOD, QStringLiteral("20"));
    Click(v, IDC_STARTSTOP);
    ASSERT_TRUE(first.Receive().has_value());
    Type(v, IDC_PORT, QString::number(second.port()));
    v.UpdateModule();
    EXPECT_TRUE(m.m_bRunning);
    m.Connect();
    EXPECT_TRUE(second.Receive().has_value());
    Click(v, IDC_STARTSTOP);
}

TEST(Readdress, RawFramesKeepRunningAndAListenerStops)
{
    ModuleAndForm mf(kTypeEthernet, [](CModule& m) {
        m.m_bRunning = 1; // as if its adapter were open
        m.m_bConnected = 1;
    });
    CModuleView& v = mf.view();
    Type(v, IDC_HOST, QStringLiteral("0a0b0c0d0e0f"));
    v.UpdateModule();
    EXPECT_TRUE(mf.module->m_bRunning);
    EXPECT_EQ(mf.module->m_strHost, "0a0b0c0d0e0f");
    EXPECT_EQ(v.ItemText(IDC_STARTSTOP), QStringLiteral("Stop"));
    mf.module->m_bRunning = 0;

    CListenMasterModule listener(nullptr);
    listener.m_nPort = 0;
    listener.Start();
    ASSERT_TRUE(listener.m_bRunning);
    listener.Readdress();
    EXPECT_FALSE(listener.m_bRunning);
}

// ---- what a show and refreshes must not change -------------------------------------

TEST(FormValues, RealsSurviveShowingAndRefreshesUnchanged)
{
    struct Case {
        const char* name;
        int type;
        int slot;
        std::function<void(CModule&)> prepare;
    };
    const Case cases[] = {
        {"real view", kTypeModBusReal, 5, {}},
        {"VIP real view", kTypeVipReal, 5, {}},
        {"EGD real field", kTypeEgd, 5, [](CModule& m) { static_cast<CEgdModule&>(m).m_aFieldTypes[5] = kFieldReal; }},
        {"GCOM slot 1", kTypeGCom, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float tiny = 1e-7f, odd = 0.1234567f;
        ModuleAndForm mf(c.type, [&](CModule& m) {
            if (c.prepare)
                c.prepare(m);
            m.m_bUserValues = 1;
            m.SetRealValue(c.slot, tiny);
            m.SetRealValue(c.slot == 1 ? 4 : 6, odd);
        });
        for (int i = 0; i < 3; ++i)
            mf.view().UpdateControls();
        mf.view().UpdateModule();
        EXPECT_EQ(Bits(mf.module->GetRealValue(c.slot)), Bits(tiny));
        EXPECT_EQ(Bits(mf.module->GetRealValue(c.slot == 1 ? 4 : 6)), Bits(odd));
        // A value the user types is taken.
        Type(mf.view(), IDC_VALUE0 + c.slot, QStringLiteral("2.5"));
        mf.view().UpdateControls();
        EXPECT_EQ(mf.module->GetRealValue(c.slot), 2.5f);
    }
}

TEST(FormValues, Cp1252TextsRoundTripThroughFormAndFile)
{
    const std::string host = "M\xFC" "ller-\x80-\x9D";
    const std::string templ = "caf\xE9 %1 \x93x\x94";
    ModuleAndForm techno(kTypeTechno, [&](CModule& m) {
        m.m_strHost = host;
        static_cast<CTechnoModule&>(m).m_strTemplate = templ;
    });
    EXPECT_EQ(techno.view().ItemText(IDC_HOST), QString::fromUtf8("Müller-€-\xC2\x9D"));
    techno.view().UpdateModule();
    EXPECT_EQ(techno.module->m_strHost, host);
    EXPECT_EQ(static_cast<CTechnoModule&>(*techno.module).m_strTemplate, templ);

    // Typed in the form, saved and read back: the CP1252 bytes.
    Type(techno.view(), IDC_HOST, QString::fromUtf8("Zürich"));
    techno.view().UpdateModule();
    wb::Archive out;
    techno.module->Serialize(out);
    CTechnoModule loaded(nullptr);
    const std::vector<uint8_t> bytes = out.Buffer();
    wb::Archive in(bytes.data(), bytes.size());
    loaded.Serialize(in);
    EXPECT_EQ(loaded.m_strHost, "Z\xFCrich");
    EXPECT_EQ(loaded.m_strTemplate, templ);
}

TEST(FormValues, AnAdapterThisMachineLacksIsKeptOnSave)
{
    for (int type : {int(kTypeEthernet), int(kTypeGCom)}) {
        SCOPED_TRACE(type);
        ModuleAndForm mf(type, [](CModule& m) {
            auto& e = static_cast<CEthernetModule&>(m);
            e.m_strAdapterDescription = "\\Device\\NPF_{0000-GONE}";
            e.m_strAdapterDevice = "\\Device\\NPF_{0000-GONE}";
        });
        EXPECT_EQ(List(mf.view(), 1107)->currentIndex(), -1);
        const std::vector<uint8_t> before = Record(*mf.module);
        mf.view().UpdateModule();
        EXPECT_EQ(Record(*mf.module), before);

        // With none stored, the first adapter is offered and taken.
        ModuleAndForm fresh(type);
        EXPECT_EQ(List(fresh.view(), 1107)->count(), int(TestAdapters().size()));
        EXPECT_EQ(List(fresh.view(), 1107)->currentIndex(), 0);
        fresh.view().UpdateModule();
        const auto& taken = static_cast<CEthernetModule&>(*fresh.module);
        EXPECT_EQ(taken.m_strAdapterDescription, TestAdapters()[0].m_strDescription);
        EXPECT_EQ(taken.m_strAdapterDevice, TestAdapters()[0].m_strDevice);

        // A stored choice is found by its description first, else by its
        // device name (a document from a machine where the same interface
        // showed another address).
        for (const auto& [description, device] : {std::pair{TestAdapters()[1].m_strDescription, std::string("x")},
                                                  std::pair{std::string("wbtest1 (other)"), TestAdapters()[1].m_strDevice}}) {
            ModuleAndForm stored(type, [&](CModule& m) {
                auto& e = static_cast<CEthernetModule&>(m);
                e.m_strAdapterDescription = description;
                e.m_strAdapterDevice = device;
            });
            EXPECT_EQ(List(stored.view(), 1107)->currentIndex(), 1) << description;
        }
    }
}

// ---- the value forms ------------------------------------------------------------

TEST(ValueForms, DigitalWordTexts)
{
    struct Case {
        std::array<QString, 8> texts;
        uint32_t word;
    };
    const Case cases[] = {
        {{QStringLiteral("1111")}, 0xF},
        {{QString(), QString(), QStringLiteral("1111")}, 0xF00},
        {{QStringLiteral("101")}, 0x5},
        {{QStringLiteral("1")}, 0x1},
        {{QString()}, 0x0},
        {{QStringLiteral("11111")}, 0x1F},
        {{QStringLiteral("abc1")}, 0x1},
        // A long text in the top group wraps round to bit 0.
        {{QString(), QString(), QString(), QString(), QString(), QString(), QString(), QStringLiteral("10000")}, 0x1},
        {{QString(), QString(), QString(), QString(), QString(), QString(), QString(), QStringLiteral("11000")},
         0x80000001},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DigitalWordFromTexts(c.texts), c.word) << c.texts[0].toStdString() << " " << c.texts[7].toStdString();
    EXPECT_EQ(DigitalGroupText(0x80000005u, 0), QStringLiteral("0101"));
    EXPECT_EQ(DigitalGroupText(0x80000005u, 7), QStringLiteral("1000"));
    for (uint32_t w : {0u, 0xDEADBEEFu, 0x80000001u}) {
        std::array<QString, 8> t;
        for (int k = 0; k < 8; ++k)
            t[size_t(k)] = DigitalGroupText(w, k);
        EXPECT_EQ(DigitalWordFromTexts(t), w);
    }
}

TEST(ValueForms, IntegerKeepsItsLow16BitsAndRampRewritesTheEdits)
{
    ModuleAndForm mf(kTypeModBusInt, [](CModule& m) { m.m_bUserValues = 1; });
    Type(mf.view(), IDC_VALUE0 + 3, QStringLiteral("40000"));
    Type(mf.view(), IDC_DIGITAL0, QStringLiteral("101"));
    mf.view().UpdateControls();
    EXPECT_EQ(mf.module->GetIntValue(3), 0x9C40);
    EXPECT_EQ(mf.module->m_dwWalkingBit, 0x5u);
    ModuleAndForm again(kTypeModBusInt, [&](CModule& m) {
        m.m_bUserValues = 1;
        m.SetIntValue(3, 0x9C40);
    });
    EXPECT_EQ(again.view().ItemText(IDC_VALUE0 + 3), QStringLiteral("-25536"));

    Click(again.view(), IDC_RAMP);
    EXPECT_EQ(again.module->m_bUserValues, 0u);
    EXPECT_FALSE(Enabled(again.view(), IDC_VALUE0 + 3));
    EXPECT_FALSE(Enabled(again.view(), IDC_DIGITAL0));
    again.module->SetIntValue(3, 7);
    again.view().UpdateControls();
    EXPECT_EQ(again.view().ItemText(IDC_VALUE0 + 3), QStringLiteral("7"));
}

TEST(ValueForms, RealCountEnablesEditsAndIsClampedOnCommit)
{
    ModuleAndForm mf(kTypeModBusReal, [](CModule& m) {
        m.m_bUserValues = 1;
        m.m_nValueCount = 16;
    });
    CModuleView& v = mf.view();
    EXPECT_TRUE(Enabled(v, IDC_VALUE0 + 15));
    EXPECT_FALSE(Enabled(v, IDC_VALUE0 + 16));
    EXPECT_EQ(v.ItemText(IDC_MODE_TEXT), QStringLiteral("Real 16"));
    Type(v, IDC_INPUTS, QStringLiteral("20"));
    v.UpdateControls();
    EXPECT_FALSE(Enabled(v, IDC_VALUE0 + 16)); // not before the commit
    v.UpdateModule();
    v.UpdateControls();
    EXPECT_EQ(v.ItemText(IDC_MODE_TEXT), QStringLiteral("Real 20"));
    for (const auto& [typed, count] : {std::pair{"40", 32}, std::pair{"12", 12}, std::pair{"-3", 0}, std::pair{"", 0}}) {
        Type(v, IDC_INPUTS, QString::fromLatin1(typed));
        v.UpdateModule();
        EXPECT_EQ(mf.module->m_nValueCount, count) << typed;
        EXPECT_EQ(v.ItemText(IDC_INPUTS), QString::number(count)) << typed;
    }
    Click(v, IDC_STATIC); // the radio applies the committed count
    EXPECT_FALSE(Enabled(v, IDC_VALUE0));

    ModuleAndForm vip(kTypeVipReal);
    Type(vip.view(), IDC_INPUTS, QStringLiteral("20"));
    vip.view().UpdateModule();
    EXPECT_EQ(vip.module->m_nValueCount, 32);
    EXPECT_EQ(vip.view().ItemText(IDC_INPUTS), QStringLiteral("32"));
}

// The value boxes follow "Number of inputs" as soon as a commit takes it (a
// Start after a Stop, with no other node selected): exactly the boxes the
// module sends take typing; the others are empty, and what is put in them is
// never read, also when it was typed in the commit that lowered the number.
TEST(ValueForms, TheBoxesFollowTheNumberOfInputsAtOnce)
{
    struct Case {
        const char* name;
        int type;
        int lowered, raised;
    };
    const Case cases[] = {
        {"ModBus real", kTypeModBusReal, 8, 12},   {"Sisteam real", kTypeSisteamReal, 8, 12},
        {"Korvasel real", kTypeKorvaselReal, 8, 12}, {"VIP UDP real", kTypeVipUdpReal, 8, 12},
        {"VIP TCP real", kTypeVipReal, 8, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackListener peer;
        ModuleAndForm mf(c.type, [&](CModule& m) {
            m.m_strHost = "127.0.0.1";
            m.m_nPort = peer.port();
            m.m_bUserValues = 1;
            m.m_nValueCount = 32;
            m.SetRealValue(10, 55.0f);
        });
        CModuleView& v = mf.view();
        CModule& m = *mf.module;
        auto enabledBoxes = [&] {
            int n = 0;
            for (int i = 0; i < 32; ++i)
                if (Enabled(v, IDC_VALUE0 + i))
                    n = n == i ? i + 1 : -1; // -1: a gap, or boxes past the count
            return n;
        };
        Click(v, IDC_STARTSTOP);
        Click(v, IDC_STARTSTOP);
        ASSERT_FALSE(m.m_bRunning);

        Type(v, IDC_INPUTS, QString::number(c.lowered));
        Type(v, IDC_VALUE0 + 10, QStringLiteral("77"));
        Click(v, IDC_STARTSTOP);
        EXPECT_EQ(m.m_nValueCount, c.lowered);
        EXPECT_EQ(enabledBoxes(), c.lowered);
        EXPECT_EQ(v.ItemText(IDC_VALUE0 + 10), QString());
        EXPECT_EQ(m.GetRealValue(10), 55.0f);
        Type(v, IDC_VALUE0 + 10, QStringLiteral("78")); // put there all the same
        v.UpdateControls();
        v.UpdateModule();
        EXPECT_EQ(m.GetRealValue(10), 55.0f);
        Click(v, IDC_STARTSTOP);

        Type(v, IDC_INPUTS, QString::number(c.raised));
        Click(v, IDC_STARTSTOP);
        EXPECT_EQ(enabledBoxes(), c.raised);
        EXPECT_EQ(v.ItemText(IDC_VALUE0 + 10), wb::FloatToText(55.0f)) << "a box taken in shows what is sent";
        Type(v, IDC_VALUE0 + 10, QStringLiteral("66"));
        v.UpdateControls();
        EXPECT_EQ(m.GetRealValue(10), 66.0f);
        Click(v, IDC_STARTSTOP);

        // In Ramp mode no box takes typing; those past the number show nothing.
        Click(v, IDC_RAMP);
        Type(v, IDC_INPUTS, QString::number(c.lowered));
        v.UpdateModule();
        v.UpdateControls();
        EXPECT_EQ(enabledBoxes(), 0);
        EXPECT_EQ(v.ItemText(IDC_VALUE0 + 10), QString());
        EXPECT_NE(v.ItemText(IDC_VALUE0 + 1), QString());
    }
}

// Start sets some values itself, in Static mode too, and the form shows them
// at once: value 0 of the integer and real forms and field 0 of the VIP TCP
// generic form take the Module Nr, the ModBus dig512 words their presets.
// The other generic forms keep what was typed.
TEST(ValueForms, StartSetsTheseValuesItselfAndTheFormShowsThem)
{
    struct Case {
        const char* name;
        int type;
        int id;
        std::function<void(CModuleView&)> fill; // what the user types before Start
        const char* shown; // after Start
    };
    auto typeIn = [](int id, const char* text) {
        return [=](CModuleView& v) { Type(v, id, QString::fromLatin1(text)); };
    };
    const Case cases[] = {
        {"VIP TCP integer", kTypeVipInt, IDC_VALUE0, typeIn(IDC_VALUE0, "999"), "5"},
        {"VIP UDP integer", kTypeVipUdpInt, IDC_VALUE0, typeIn(IDC_VALUE0, "999"), "5"},
        {"Sisteam real", kTypeSisteamReal, IDC_VALUE0, typeIn(IDC_VALUE0, "9.5"), "105.000000"},
        {"Korvasel real", kTypeKorvaselReal, IDC_VALUE0, typeIn(IDC_VALUE0, "9.5"), "5.000000"},
        {"ModBus dig512", kTypeModBusDig512, IDC_VALUE0 + 5,
         [](CModuleView& v) { qobject_cast<CDigEdit*>(v.Item(IDC_VALUE0 + 5))->SetValue(0x0F0F); },
         "0000 0000 0010 0000"},
        {"VIP TCP generic", kTypeVipGeneric, IDC_VALUE0, typeIn(IDC_VALUE0, "9.5"), "205.000000"},
        {"Modbus generic", kTypeModbusGeneric, IDC_VALUE0, typeIn(IDC_VALUE0, "9.5"), "9.500000"},
        {"VIP UDP generic", kTypeVipUdpGeneric, IDC_VALUE0, typeIn(IDC_VALUE0, "9.5"), "9.500000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UdpPeer peer;
        ModuleAndForm mf(c.type, [&](CModule& m) {
            m.m_strHost = "127.0.0.1";
            m.m_nPort = peer.port();
            m.m_bUserValues = 1;
            m.SetTelegramId(5);
            if (auto* g = dynamic_cast<CGenericModule*>(&m))
                g->m_aFieldTypes[0] = kFieldReal;
        });
        CModuleView& v = mf.view();
        c.fill(v);
        Click(v, IDC_STARTSTOP);
        ASSERT_TRUE(mf.module->m_bRunning);
        EXPECT_EQ(v.ItemText(c.id), QString::fromLatin1(c.shown));
        v.UpdateControls();
        EXPECT_EQ(v.ItemText(c.id), QString::fromLatin1(c.shown)) << "the refresh took the old text back";
        Click(v, IDC_STARTSTOP);
    }
}

TEST(ValueForms, InputArrowsStep)
{
    struct Case {
        int from;
        bool up;
        int real;
        int vip;
    };
    const Case cases[] = {
        {8, true, 9, 16},   {16, true, 17, 32}, {32, true, 32, 32}, {20, true, 21, 32}, {0, true, 1, 32},
        {8, false, 7, 8},   {16, false, 15, 8}, {32, false, 31, 16}, {20, false, 19, 8}, {0, false, 0, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RealInputsStep(c.from, c.up), c.real) << c.from << c.up;
        EXPECT_EQ(VipRealInputsStep(c.from, c.up), c.vip) << c.from << c.up;
    }
    CInputsSpinBox spin(VipRealInputsStep, nullptr);
    spin.setValue(8);
    spin.stepBy(1);
    spin.stepBy(10); // a page step counts by its direction only
    EXPECT_EQ(spin.value(), 32);
}

TEST(ValueForms, Dig512WordsInDigitEdits)
{
    ModuleAndForm mf(kTypeModBusDig512, [](CModule& m) {
        m.m_bUserValues = 1;
        m.SetIntValue(0, 0x8001);
    });
    CModuleView& v = mf.view();
    EXPECT_EQ(v.ItemText(IDC_VALUE0), QStringLiteral("1000 0000 0000 0001"));
    EXPECT_EQ(v.ItemText(IDC_MODE_TEXT), QStringLiteral("Integer"));
    qobject_cast<CDigEdit*>(v.Item(IDC_VALUE0 + 31))->SetValue(0x00F0); // as if typed
    v.UpdateControls();
    EXPECT_EQ(mf.module->GetIntValue(31), 0x00F0);
    EXPECT_EQ(mf.module->GetIntValue(0), 0x8001);

    Click(v, IDC_RAMP);
    EXPECT_FALSE(Enabled(v, IDC_VALUE0));
    mf.module->SetIntValue(0, 0x0003);
    v.UpdateControls();
    EXPECT_EQ(v.ItemText(IDC_VALUE0), QStringLiteral("0000 0000 0000 0011"));
}

// ---- the typed-field forms ---------------------------------------------------------

TEST(TypedForms, OffsetsFollowTheTypesAtOnce)
{
    ModuleAndForm eth(kTypeEthernet);
    Choose(eth.view(), IDC_TYPE0 + 0, kFieldByte);
    Choose(eth.view(), IDC_TYPE0 + 1, kFieldWord);
    Choose(eth.view(), IDC_TYPE0 + 2, kFieldReal);
    QStringList labels;
    for (int i = 0; i < 4; ++i)
        labels << eth.view().ItemText(IDC_OFFSET0 + i);
    EXPECT_EQ(labels, (QStringList{"16", "17", "19", "23"}));

    ModuleAndForm egd(kTypeEgd);
    Choose(egd.view(), IDC_TYPE0, kFieldDWord);
    EXPECT_EQ(static_cast<CEgdModule&>(*egd.module).m_aFieldTypes[0], uint32_t(kFieldDWord));
    EXPECT_EQ(egd.view().ItemText(IDC_OFFSET0 + 1), QStringLiteral("0x4"));

    // An unknown stored code shows no choice, adds no bytes and stays stored.
    ModuleAndForm odd(kTypeEgd, [](CModule& m) { static_cast<CEgdModule&>(m).m_aFieldTypes[0] = 7; });
    EXPECT_EQ(List(odd.view(), IDC_TYPE0)->currentIndex(), -1);
    EXPECT_EQ(odd.view().ItemText(IDC_OFFSET0 + 1), QStringLiteral("0x0"));
    odd.view().UpdateModule();
    EXPECT_EQ(static_cast<CEgdModule&>(*odd.module).m_aFieldTypes[0], 7u);
}

TEST(TypedForms, ProducerIds)
{
    struct Case {
        const char* text;
        bool ok;
        uint32_t id;
    };
    const Case cases[] = {
        {"192.168.0.10", true, 0x0A00A8C0}, {" 10.0.0.255 ", true, 0xFF00000A}, {"0.0.0.0", true, 0},
        {"1.2.3", false, 0},                {"1.2.3.300", false, 0},              {"1.2.300.4", false, 0},
        {" 1. 2.3.4", false, 0},            {"1.2.3.4x", false, 0},               {"1.2.3.4.", false, 0},
        {"+1.2.3.4", false, 0},             {"1..3.4", false, 0},                 {"a.b.c.d", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        uint32_t id = 0;
        EXPECT_EQ(ParseProducerId(QString::fromLatin1(c.text), &id), c.ok) << c.text;
        EXPECT_EQ(id, c.id) << c.text;
    }
    EXPECT_EQ(ProducerIdText(0x0A00A8C0), QStringLiteral("192.168.0.10"));
}

// The Producer ID box takes a dotted address and nothing else: any other
// text is refused as the forms refuse a field, and the box then shows the id
// the module keeps; the telegram of the next Start carries what the box shows.
TEST(TypedForms, ProducerIdTakesExactlyADottedAddress)
{
    struct Case {
        const char* text;
        const char* shown; // the box after the commit; also what is sent
        bool refused;
    };
    const Case cases[] = {
        {"10.20.30.40", "10.20.30.40", false},
        {"010.1.2.3 ", "10.1.2.3", false},
        {"1.2.3.4xyz", "192.168.0.10", true},
        {"9.8.7.6.5", "192.168.0.10", true},
        {"256.1.1.1", "192.168.0.10", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        UdpPeer peer;
        ModuleAndForm mf(kTypeEgd, [&](CModule& m) {
            m.m_strHost = "127.0.0.1";
            m.m_nPort = peer.port();
            static_cast<CEgdModule&>(m).m_nProducerId = 0x0A00A8C0; // 192.168.0.10
        });
        CModuleView& v = mf.view();
        QSignalSpy warnings(&v, &CModuleView::Warning);
        Type(v, IDC_PRODUCER_ID, QString::fromLatin1(c.text));
        Click(v, IDC_STARTSTOP);
        EXPECT_EQ(v.ItemText(IDC_PRODUCER_ID), QString::fromLatin1(c.shown));
        if (c.refused) {
            ASSERT_EQ(warnings.size(), 1);
            EXPECT_EQ(warnings.front().at(0).toString(),
                      QStringLiteral("Producer ID must be four numbers between 0 and 255, as in 192.168.0.10."));
            EXPECT_FALSE(mf.module->m_bRunning);
            Click(v, IDC_STARTSTOP); // the box as shown now starts
        } else {
            EXPECT_EQ(warnings.size(), 0);
        }
        ASSERT_TRUE(mf.module->m_bRunning);
        const auto datagram = peer.Receive();
        ASSERT_TRUE(datagram.has_value());
        ASSERT_GE(datagram->size(), 8u);
        EXPECT_EQ(QStringLiteral("%1.%2.%3.%4").arg((*datagram)[4]).arg((*datagram)[5]).arg((*datagram)[6]).arg((*datagram)[7]),
                  QString::fromLatin1(c.shown))
            << "the telegram's producer id";
        Click(v, IDC_STARTSTOP);
    }
}

TEST(TypedForms, NewEgdIdentityRestartsTheLink)
{
    UdpPeer peer;
    ModuleAndForm mf(kTypeEgd);
    CModuleView& v = mf.view();
    AimAtLoopback(v, peer.port());
    Click(v, IDC_STARTSTOP);
    ASSERT_TRUE(WaitFor([&] { return mf.module->m_bConnected == 1; }));
    Type(v, IDC_PRODUCER_ID, QStringLiteral("1.2.3")); // does not scan: kept
    v.UpdateModule();
    EXPECT_EQ(mf.module->m_bConnected, 1u);
    Type(v, IDC_EXCHANGE_ID, QStringLiteral("77"));
    v.UpdateModule();
    EXPECT_EQ(mf.module->m_bConnected, 0u);
    EXPECT_EQ(static_cast<CEgdModule&>(*mf.module).m_nExchangeId, 77u);
    mf.module->Connect();
    EXPECT_TRUE(WaitFor([&] { return mf.module->m_bConnected == 1; }));
    Click(v, IDC_STARTSTOP);
}

TEST(TypedForms, GenericAreaIsWhatTheModuleSends)
{
    struct Case {
        int type;
        const char* offset;
        const char* length;
        int wantOffset; // beyond the data area: refused, the module keeps its own
        int wantLength;
    };
    const Case cases[] = {
        {kTypeVipGeneric, "5000", "5000", 0, 4096},   {kTypeVipGeneric, "4095", "4096", 4095, 4096},
        {kTypeModbusGeneric, "244", "245", 0, 244},   {kTypeModbusGeneric, "243", "12", 243, 12},
        {kTypeVipUdpGeneric, "16", "100", 16, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ModuleAndForm mf(c.type);
        Type(mf.view(), 1110, QString::fromLatin1(c.offset));
        Type(mf.view(), 1154, QString::fromLatin1(c.length));
        mf.view().UpdateModule();
        auto* g = dynamic_cast<CGenericModule*>(mf.module.get());
        EXPECT_EQ(g->m_nDataOffset, c.wantOffset);
        EXPECT_EQ(g->m_nDataLength, c.wantLength);
        EXPECT_EQ(mf.view().ItemText(1110), QString::number(c.wantOffset));
        EXPECT_EQ(mf.view().ItemText(1154), QString::number(c.wantLength));
        EXPECT_EQ(mf.view().ItemText(IDC_OFFSET0), QStringLiteral("0x") + QString::number(c.wantOffset, 16).toUpper());
    }
}

TEST(TypedForms, ValuesByType)
{
    ModuleAndForm mf(kTypeVipGeneric, [](CModule& m) {
        auto& g = dynamic_cast<CGenericModule&>(m);
        g.m_aFieldTypes[0] = kFieldByte;
        g.m_aFieldTypes[1] = kFieldWord;
        m.SetSlot(1, 0xFFFF);
    });
    mf.view().UpdateControls(); // Ramp: shown, a word signed in this form
    EXPECT_EQ(mf.view().ItemText(IDC_VALUE0 + 1), QStringLiteral("-1"));
    Click(mf.view(), IDC_STATIC);
    Type(mf.view(), IDC_VALUE0, QStringLiteral("200"));
    Type(mf.view(), IDC_VALUE0 + 1, QStringLiteral("65535"));
    mf.view().UpdateControls();
    EXPECT_EQ(mf.module->GetSlot(0), 200u);
    EXPECT_EQ(mf.module->GetSlot(1), 0xFFFFu);
    // A byte does not take 300: the module keeps 200.
    Type(mf.view(), IDC_VALUE0, QStringLiteral("300"));
    mf.view().UpdateControls();
    EXPECT_EQ(mf.module->GetSlot(0), 200u);
}

TEST(TypedForms, TypeListsAreLockedWhileRunningInRampMode)
{
    UdpPeer peer;
    ModuleAndForm mf(kTypeUdpSend);
    CModuleView& v = mf.view();
    AimAtLoopback(v, peer.port());
    EXPECT_TRUE(Enabled(v, IDC_TYPE0)); // Ramp, stopped
    Click(v, IDC_STARTSTOP);
    EXPECT_FALSE(Enabled(v, IDC_TYPE0)); // Ramp, running
    Click(v, IDC_STATIC);
    EXPECT_TRUE(Enabled(v, IDC_TYPE0)); // Static, running
    Click(v, IDC_RAMP);
    EXPECT_FALSE(Enabled(v, IDC_TYPE0));
    Click(v, IDC_STARTSTOP);
    EXPECT_TRUE(Enabled(v, IDC_TYPE0)); // stopped again
}

// ---- GCOM and Technostring ------------------------------------------------------------

TEST(GcomForm, StationAndValues)
{
    ModuleAndForm mf(kTypeGCom, [](CModule& m) {
        m.SetRealValue(1, 1.5f);
        m.SetSlot(0, uint32_t(-3));
    });
    CModuleView& v = mf.view();
    EXPECT_EQ(v.ItemText(1007), QStringLiteral("11"));
    EXPECT_EQ(v.ItemText(1008), QStringLiteral("11"));
    EXPECT_EQ(v.ItemText(1009), QStringLiteral("12"));
    v.UpdateControls(); // Ramp: shown
    EXPECT_EQ(v.ItemText(IDC_VALUE0 + 1), QStringLiteral("1.500000"));
    EXPECT_EQ(v.ItemText(IDC_VALUE0), QStringLiteral("-3"));
    Type(v, 1009, QStringLiteral("30"));
    v.UpdateModule();
    EXPECT_EQ(static_cast<CGComModule&>(*mf.module).m_nLoggerNodeId, 30);
    Type(v, 1009, QStringLiteral("300")); // no station number: refused
    v.UpdateModule();
    EXPECT_EQ(static_cast<CGComModule&>(*mf.module).m_nLoggerNodeId, 30);
    EXPECT_EQ(v.ItemText(1009), QStringLiteral("30"));
}

TEST(TechnoForm, TemplateCut)
{
    const std::string s5001(5001, 'a');
    EXPECT_EQ(CutTemplate(std::string(4000, 'a')).size(), 4000u);
    EXPECT_EQ(CutTemplate(s5001), s5001);
    std::string long6000(5999, 'a');
    long6000 += 'Z';
    const std::string cut = CutTemplate(long6000);
    EXPECT_EQ(cut.size(), 5000u);
    EXPECT_EQ(cut, std::string(4999, 'a') + "Z");
    EXPECT_EQ(CutTemplate(std::string(5002, 'b')).size(), 5000u);
}

TEST(TechnoForm, SendNowNeedsALinkAndTheShownTextIsNotRewritten)
{
    LoopbackListener peer;
    ModuleAndForm mf(kTypeTechno);
    auto& m = static_cast<CTechnoModule&>(*mf.module);
    CModuleView& v = mf.view();
    Type(v, IDC_TEMPLATE, QStringLiteral("changed"));
    Click(v, IDC_SEND_NOW); // not connected: nothing committed, nothing sent
    EXPECT_EQ(m.m_strTemplate, "%1 test %2");

    AimAtLoopback(v, peer.port());
    Type(v, IDC_PERIOD, QStringLiteral("3600000"));
    Type(v, IDC_TEMPLATE, QStringLiteral("%1 test %2"));
    Click(v, IDC_STARTSTOP);
    ASSERT_TRUE(WaitFor([&] { return m.m_bConnected == 1; }));
    ASSERT_TRUE(peer.Accept());
    v.UpdateControls();
    EXPECT_EQ(v.ItemText(IDC_TEXT_SENT), QStringLiteral("000000 test 000000")); // without the end byte
    auto* shown = qobject_cast<QPlainTextEdit*>(v.Item(IDC_TEXT_SENT));
    QSignalSpy rewritten(shown, &QPlainTextEdit::textChanged);
    v.UpdateControls();
    v.UpdateControls();
    EXPECT_EQ(rewritten.count(), 0);

    // Stopped on a live link, "Send now" builds from the template just typed.
    Click(v, IDC_STARTSTOP);
    Type(v, IDC_TEMPLATE, QStringLiteral("now"));
    Click(v, IDC_SEND_NOW);
    EXPECT_EQ(m.m_strTemplate, "now");
    // Whatever the first tick sent, the last telegram is the one sent now.
    std::string got;
    EXPECT_TRUE(WaitFor([&] {
        const std::vector<uint8_t> more = peer.Read(4096, std::chrono::milliseconds(20));
        got.append(more.begin(), more.end());
        return got.size() >= 4 && got.compare(got.size() - 4, 4, "now\r") == 0;
    })) << got;
}

TEST(ModuleViewBase, TabGoesThroughTheConfigurationRowByRowThenTheData)
{
    ModuleAndForm mf(kTypeEthernet);
    CModuleView& v = mf.view();
    QStringList chain;
    QWidget* w = v.Item(IDC_HOST);
    for (int i = 0; i < 9 && w; ++i, w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus && !w->focusProxy())
            chain << w->objectName();
    // Address, cycle, Start; number, adapter; frame size; floats; state, error; ...
    EXPECT_EQ(chain.mid(0, 8), (QStringList{"id1003", "id1002", "id1004", "id1016", "id1107", "id1109", "id1147", "id1005"}));
    QWidget* afterError = v.Item(IDC_ERROR)->nextInFocusChain();
    while (afterError && !(afterError->focusPolicy() & Qt::TabFocus))
        afterError = afterError->nextInFocusChain();
    EXPECT_EQ(afterError->objectName(), QStringLiteral("id1022"));
}

TEST(FormValues, RawFrameFormsLockTheAdapterWhileRunning)
{
    // A form made for a running module locks the adapter and the float
    // choice; a stop from the form unlocks the adapter only.
    ModuleAndForm mf(kTypeEthernet, [](CModule& m) { m.m_bRunning = 1; });
    CModuleView& v = mf.view();
    EXPECT_FALSE(Enabled(v, 1107));
    EXPECT_FALSE(Enabled(v, 1147));
    Click(v, IDC_STARTSTOP); // running: this stops it
    EXPECT_FALSE(mf.module->m_bRunning);
    EXPECT_EQ(v.ItemText(IDC_STARTSTOP), QStringLiteral("Start"));
    EXPECT_TRUE(Enabled(v, 1107));
    EXPECT_FALSE(Enabled(v, 1147));

    // A start that does not take (no such adapter here, or no raw access)
    // offers Start again and leaves the adapter list usable.
    Type(v, IDC_HOST, QStringLiteral("nothex"));
    Click(v, IDC_STARTSTOP);
    EXPECT_FALSE(mf.module->m_bRunning);
    EXPECT_EQ(v.ItemText(IDC_STARTSTOP), QStringLiteral("Start"));
    EXPECT_TRUE(Enabled(v, 1107));
}
