// Every sending kind's form against its real module and a loopback peer: the
// values typed into the form reach the wire after Start, the refresh shows
// the module's state, and Stop stops it.
#include "EventLoop.h"
#include "FormTestSupport.h"
#include "LoopbackPeer.h"
#include "../engine/SendingModuleHelpers.h"
#include "UdpPeer.h"
#include "controls/MaskEdit.h"
#include "engine/Egd.h"
#include "engine/GenericModule.h"

#include <QElapsedTimer>

#include <algorithm>

using namespace wbtest;

namespace {

enum class Link { Tcp, Udp };

struct SendRow {
    const char* name;
    int type;
    Link link;
    std::function<void(CModuleView&)> fill; // what the user types (Static mode is chosen before)
    const char* pattern;                    // bytes the telegram must carry
    bool bTypedAfterStart = false;          // the start presets what the user typed before
};

bool Contains(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& pattern)
{
    return std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end()) != bytes.end();
}

void IntValue(CModuleView& v) { Type(v, IDC_VALUE0 + 5, QStringLiteral("23100")); } // 0x5A3C
void RealValue(CModuleView& v)
{
    Type(v, 1071, QStringLiteral("8"));
    Type(v, IDC_VALUE0 + 5, QStringLiteral("12.5")); // 0x41480000
}
// Field 5 as Int32 0x12345678.
void Int32Field(CModuleView& v)
{
    Choose(v, IDC_TYPE0 + 5, kFieldDWord);
    Type(v, IDC_VALUE0 + 5, QStringLiteral("305419896"));
}

const SendRow kRows[] = {
    {"Technostring", kTypeTechno, Link::Tcp, [](CModuleView& v) { Type(v, 1007, QStringLiteral("hello form")); },
     "68 65 6C 6C 6F 20 66 6F 72 6D 0D"},
    {"VIP TCP integer", kTypeVipInt, Link::Tcp, IntValue, "5A 3C"},
    {"VIP TCP real", kTypeVipReal, Link::Tcp, RealValue, "41 48 00 00"},
    {"ModBus integer", kTypeModBusInt, Link::Tcp, IntValue, "5A 3C"},
    {"ModBus real", kTypeModBusReal, Link::Tcp, RealValue, "41 48 00 00"},
    {"ModBus dig512", kTypeModBusDig512, Link::Tcp,
     [](CModuleView& v) { qobject_cast<CDigEdit*>(v.Item(IDC_VALUE0 + 5))->SetValue(0x5A3C); }, "5A 3C", true},
    {"Korvasel real", kTypeKorvaselReal, Link::Tcp, RealValue, "00 00 48 41"},
    {"Sisteam integer", kTypeSisteamInt, Link::Tcp, IntValue, "3C 5A"},
    {"Sisteam real", kTypeSisteamReal, Link::Tcp, RealValue, "00 00 48 41"},
    {"VIP TCP generic", kTypeVipGeneric, Link::Tcp, Int32Field, "12 34 56 78"},
    {"Modbus generic", kTypeModbusGeneric, Link::Tcp, Int32Field, "12 34 56 78"},
    {"EtherNet/IP", kTypeUdpSend, Link::Udp,
     [](CModuleView& v) {
         Choose(v, IDC_TYPE0 + 5, kFieldWord);
         Type(v, IDC_VALUE0 + 5, QStringLiteral("23100"));
         Type(v, 1017, QStringLiteral("zyx"));
     },
     "3C 5A"},
    {"EGD", kTypeEgd, Link::Udp, [](CModuleView& v) { Int32Field(v); }, "78 56 34 12"},
    {"VIP UDP generic", kTypeVipUdpGeneric, Link::Udp, Int32Field, "12 34 56 78"},
    {"VIP UDP integer", kTypeVipUdpInt, Link::Udp, IntValue, "5A 3C"},
    {"VIP UDP real", kTypeVipUdpReal, Link::Udp, RealValue, "41 48 00 00"},
};

} // namespace

TEST(FormsAgainstPeers, WhatTheFormShowsIsSent)
{
    for (const SendRow& row : kRows) {
        SCOPED_TRACE(row.name);
        ModuleAndForm mf(row.type);
        ASSERT_TRUE(mf.form) << "no form for type " << row.type;
        CModuleView& v = mf.view();
        LoopbackListener tcp;
        UdpPeer udp;
        Type(v, IDC_HOST, QStringLiteral("127.0.0.1"));
        Type(v, IDC_PORT, QString::number(row.link == Link::Tcp ? tcp.port() : udp.port()));
        Type(v, IDC_PERIOD, QStringLiteral("20"));
        if (v.Item(IDC_STATIC))
            Click(v, IDC_STATIC);
        if (!row.bTypedAfterStart)
            row.fill(v);
        Click(v, IDC_STARTSTOP);
        EXPECT_EQ(v.ItemText(IDC_STARTSTOP), QStringLiteral("Stop"));
        ASSERT_TRUE(mf.module->m_bRunning);

        std::vector<uint8_t> sent;
        if (row.link == Link::Tcp) {
            ASSERT_TRUE(WaitFor([&] { return mf.module->m_bConnected == 1; }));
            ASSERT_TRUE(tcp.Accept());
        }
        if (row.bTypedAfterStart)
            row.fill(v);
        // Telegrams until one carries the pattern; the tree's refresh runs between them.
        const bool found = WaitFor([&] {
            v.UpdateControls();
            if (row.link == Link::Tcp)
                sent = tcp.Read(size_t(mf.module->GetTelegramLength()));
            else
                sent = udp.Receive().value_or(std::vector<uint8_t>{});
            return Contains(sent, Hex(row.pattern));
        });
        EXPECT_TRUE(found) << ToHex(sent).substr(0, 300);

        // The refresh shows what the module's send tick wrote.
        EXPECT_TRUE(WaitFor([&] {
            v.UpdateControls();
            return v.ItemText(IDC_STATE) == QString::fromLatin1(kStateSendingData);
        })) << v.ItemText(IDC_STATE).toStdString();

        Click(v, IDC_STARTSTOP);
        EXPECT_EQ(v.ItemText(IDC_STARTSTOP), QStringLiteral("Start"));
        EXPECT_FALSE(mf.module->m_bRunning);
    }
}

namespace {

// A running module's telegrams, whole, from its loopback peer.
struct Telegrams {
    explicit Telegrams(Link l) : link(l) {}
    Link link;
    LoopbackListener tcp;
    UdpPeer udp;
    uint16_t port() const { return link == Link::Tcp ? tcp.port() : udp.port(); }
    std::vector<uint8_t> Next(CModule& m)
    {
        if (link == Link::Udp)
            return udp.Receive().value_or(std::vector<uint8_t>{});
        return tcp.Read(size_t(m.GetTelegramLength()));
    }
    // Takes what comes within 100 ms: all a stopped module sent, or the
    // telegrams a running one built before a change.
    void Drain()
    {
        if (link == Link::Tcp) {
            tcp.Read(size_t(1) << 20, std::chrono::milliseconds(100));
            return;
        }
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 100 && udp.Receive(std::chrono::milliseconds(100))) {
        }
    }
};

uint32_t Be16At(const std::vector<uint8_t>& t, size_t at) { return t.size() >= at + 2 ? uint32_t(t[at] << 8 | t[at + 1]) : ~0u; }
uint32_t Le16At(const std::vector<uint8_t>& t, size_t at) { return t.size() >= at + 2 ? uint32_t(t[at] | t[at + 1] << 8) : ~0u; }
uint32_t Le32At(const std::vector<uint8_t>& t, size_t at) { return t.size() >= at + 4 ? Le16At(t, at) | Le16At(t, at + 2) << 16 : ~0u; }

} // namespace

// What stands in a telegram's fixed part is written by Start: a commit while
// the module runs (a node switch, Save) shows at once in the form, the wire
// keeps the old one until Stop and Start.
TEST(FormsAgainstPeers, ARunningModuleSendsTheFixedPartOfItsStart)
{
    struct Row {
        const char* name;
        int type;
        Link link;
        int id;
        const char* typed;
        std::function<uint32_t(const std::vector<uint8_t>&)> field;
        uint32_t before, after;
    };
    const Row rows[] = {
        {"VIP TCP integer, Module Nr in the header", kTypeVipInt, Link::Tcp, IDC_NUMBER, "7",
         [](auto& t) { return Be16At(t, 2); }, 5, 7},
        {"VIP TCP integer, Module Nr as value 0", kTypeVipInt, Link::Tcp, IDC_NUMBER, "7",
         [](auto& t) { return Be16At(t, 6); }, 5, 7},
        {"Korvasel real, Number of inputs", kTypeKorvaselReal, Link::Tcp, 1071, "4",
         [](auto& t) { return Le16At(t, 0); }, 44, 28},
        {"Modbus generic, Message size", kTypeModbusGeneric, Link::Tcp, 1154, "10",
         [](auto& t) { return Be16At(t, 4); }, 251, 17},
        {"EtherNet/IP, Connection ID", kTypeUdpSend, Link::Udp, IDC_NUMBER, "7",
         [](auto& t) { return Le32At(t, 6); }, 5, 7},
        {"EGD, Producer ID", kTypeEgd, Link::Udp, 1151, "5.6.7.8", [](auto& t) { return Le32At(t, 4); }, 0x04030201,
         0x08070605},
        {"EGD, Exchange ID", kTypeEgd, Link::Udp, 1017, "77", [](auto& t) { return Le32At(t, 8); }, 5, 77},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Telegrams peer(row.link);
        ModuleAndForm mf(row.type, [&](CModule& m) {
            m.m_strHost = "127.0.0.1";
            m.m_nPort = peer.port();
            m.m_nPeriod = 20;
            m.m_nValueCount = 8;
            m.SetTelegramId(5);
            if (row.type == kTypeEgd)
                static_cast<CEgdModule&>(m).m_nProducerId = 0x04030201;
        });
        CModuleView& v = mf.view();
        CModule& m = *mf.module;
        Click(v, IDC_STARTSTOP);
        if (row.link == Link::Tcp) {
            ASSERT_TRUE(WaitFor([&] { return m.m_bConnected == 1; }));
            ASSERT_TRUE(peer.tcp.Accept());
        }
        EXPECT_EQ(row.field(peer.Next(m)), row.before);

        Type(v, row.id, QString::fromLatin1(row.typed));
        v.UpdateModule();
        EXPECT_EQ(v.ItemText(row.id), QString::fromLatin1(row.typed));
        m.Connect(); // the reconnection loop, for a new EGD identity
        peer.Drain();
        EXPECT_EQ(row.field(peer.Next(m)), row.before) << "a running module's fixed part changed";

        Click(v, IDC_STARTSTOP);
        peer.Drain();
        Click(v, IDC_STARTSTOP);
        EXPECT_EQ(row.field(peer.Next(m)), row.after);
        Click(v, IDC_STARTSTOP);
    }
}

// A ModBus real request always carries 32 registers; Number of inputs says
// how many of them each build writes, and a running module follows a new
// number from the next telegram on.
TEST(FormsAgainstPeers, ModBusRealTakesANewNumberOfInputsAtOnce)
{
    Telegrams peer(Link::Tcp);
    ModuleAndForm mf(kTypeModBusReal, [&](CModule& m) {
        m.m_strHost = "127.0.0.1";
        m.m_nPort = peer.port();
        m.m_nPeriod = 20;
    });
    CModuleView& v = mf.view();
    CModule& m = *mf.module;
    Click(v, IDC_STARTSTOP);
    ASSERT_TRUE(WaitFor([&] { return m.m_bConnected == 1; }));
    ASSERT_TRUE(peer.tcp.Accept());
    auto register20 = [&](const std::vector<uint8_t>& t) {
        return t.size() == 145 ? std::vector<uint8_t>(t.begin() + 13 + 80, t.begin() + 13 + 84) : std::vector<uint8_t>{};
    };
    const auto a = peer.Next(m), b = peer.Next(m);
    EXPECT_NE(register20(a), register20(b)) << "Ramp mode writes register 20 while the number is 32";

    Type(v, 1071, QStringLiteral("8"));
    v.UpdateModule();
    peer.Drain();
    const auto c = peer.Next(m), d = peer.Next(m);
    ASSERT_EQ(c.size(), 145u);
    EXPECT_EQ(register20(c), register20(d)) << "the running module still writes register 20";
    Click(v, IDC_STARTSTOP);
}
