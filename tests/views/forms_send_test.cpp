// Every sending kind's form against its real module and a loopback peer: the
// values typed into the form reach the wire after Start, the refresh shows
// the module's state, and Stop stops it.
#include "EventLoop.h"
#include "FormTestSupport.h"
#include "LoopbackPeer.h"
#include "../engine/SendingModuleHelpers.h"
#include "UdpPeer.h"
#include "controls/MaskEdit.h"
#include "engine/GenericModule.h"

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
