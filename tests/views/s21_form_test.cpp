// The S21 link form: its four telegram layouts, and the form against a
// loopback acquisition peer that answers the watchdog.
#include "EventLoop.h"
#include "FormTestSupport.h"
#include "LoopbackPeer.h"
#include "controls/messagegrid/MessageGridCtrl.h"
#include "engine/S21.h"
#include "platform/ByteOrder.h"
#include "views/S21MasterView.h"
#include "views/S21Messages.h"

#include <QComboBox>
#include <QFontMetrics>

#include <chrono>
#include <cstring>
#include <set>
#include <string>

using namespace wbtest;
using View = CS21MasterView;

namespace {

struct TableCase {
    const char* name;
    const MessageField* (*table)();
    int rows;
    int bufferSize;
    std::set<int> gaps; // bytes of the buffer in no row
    std::vector<std::pair<int, std::string>> spots; // row index, name
};

} // namespace

TEST(S21Tables, RowsNamesAndOffsetsCoverTheirTelegrams)
{
    const TableCase cases[] = {
        {"watchdog", &S21WatchdogFields, 12, int(sizeof(S21_OvrixWatchdog)), {}, {{3, "Measur.running"}, {11, "Sec           "}}},
        {"data acknowledge", &S21DataAckFields, 70, kS21DataAckSize, {},
         {{5, "GeneralError  "}, {6, "SignalErr.[00]"}, {69, "SignalErr.[63]"}}},
        {"watchdog response", &S21WatchdogResponseFields, 10, kS21StatusSize, {}, {{4, "Year          "}}},
        {"data request", &S21DataRequestFields, 327, kS21ConfigSize, {13},
         {{6, "UpdateTime    "}, {7, "Active    [00]"}, {8, "Datatype  [00]"}, {11, "SymbolID  [00]"},
          {12, "Active    [01]"}, {326, "SymbolID  [63]"}}},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MessageField* t = c.table();
        ASSERT_EQ(t, c.table()) << "one table for the program's life";
        std::vector<int> owner(size_t(c.bufferSize), -1);
        int n = 0;
        for (; t[n].pszName; ++n) {
            const MessageField& f = t[n];
            EXPECT_EQ(std::strlen(f.pszName), 14u) << n;
            ASSERT_NE(f.pszComment, nullptr);
            EXPECT_EQ(std::strlen(f.pszComment), 17u) << n;
            const int size = messagegrid::FieldSize(f.nType);
            ASSERT_GT(size, 0) << n;
            ASSERT_LE(f.nOffset + size, c.bufferSize) << f.pszName;
            for (int b = f.nOffset; b < f.nOffset + size; ++b) {
                EXPECT_EQ(owner[size_t(b)], -1) << f.pszName << " overlaps row " << owner[size_t(b)];
                owner[size_t(b)] = n;
            }
            if (n > 0) {
                EXPECT_GT(f.nOffset, t[n - 1].nOffset) << f.pszName;
            }
        }
        EXPECT_EQ(n, c.rows);
        for (int b = 0; b < c.bufferSize; ++b)
            EXPECT_EQ(owner[size_t(b)] == -1, c.gaps.count(b) == 1) << "byte " << b;
        for (const auto& [row, name] : c.spots)
            if (row < n) {
                EXPECT_EQ(t[row].pszName, name);
            }
    }
    // Binary words in the acknowledge; every byte of the request's signals
    // is one unsigned decimal.
    EXPECT_EQ(S21DataAckFields()[69].nFormat, kFormatBinary);
    EXPECT_EQ(S21DataAckFields()[69].nOffset, 138);
    EXPECT_EQ(S21DataRequestFields()[326].nOffset, 333);
    EXPECT_STREQ(S21DataRequestFields()[9].pszComment, " for arrays..    ");
}

namespace {

// The value a grid shows for the field of that name; "<none>" when no row has it.
std::string ValueOf(const CMessageGridCtrl* grid, const char* name)
{
    for (int row = 1; row < grid->GetRowCount(); ++row)
        if (grid->GetItemText(row, CMessageGridCtrl::kColName) == QLatin1String(name))
            return grid->GetItemText(row, CMessageGridCtrl::kColValue).toStdString();
    return "<none>";
}

std::string Text(CModuleView& v, int id) { return v.ItemText(id).toStdString(); }

// A telegram of the acquisition system: length, sequence, message number,
// the rest zero.
std::vector<uint8_t> Telegram(uint16_t length, uint16_t seq, uint16_t message)
{
    std::vector<uint8_t> t(length, 0);
    wb::PutU16LE(&t[0], length);
    wb::PutU16LE(&t[2], seq);
    wb::PutU16LE(&t[4], message);
    return t;
}

struct S21Form : ::testing::Test {
    ModuleAndForm mf{kTypeS21Master};
    CS21MasterModule& link() { return static_cast<CS21MasterModule&>(*mf.module); }
    View& view() { return static_cast<View&>(*mf.form); }
    CMessageGridCtrl* incoming() { return view().IncomingGrid(); }
    CMessageGridCtrl* outgoing() { return view().OutgoingGrid(); }

    // The send counters, which the link's tick writes: read under its lock.
    uint32_t MessSent()
    {
        wb::ScopedLock lock(link().m_mutex);
        return link().m_nMessSent;
    }
    uint16_t SeqCounterSend()
    {
        wb::ScopedLock lock(link().m_mutex);
        return link().m_wSeqCounterSend;
    }

    // Addresses the form to `peer`, types `period` unless it is empty, starts
    // the link from the form and waits until the peer has its connection.
    ::testing::AssertionResult StartAgainst(LoopbackListener& peer, const QString& period = {})
    {
        if (!peer.ok())
            return ::testing::AssertionFailure() << "no loopback peer";
        Type(view(), IDC_HOST, QStringLiteral("127.0.0.1"));
        Type(view(), IDC_PORT, QString::number(peer.port()));
        if (!period.isEmpty())
            Type(view(), IDC_PERIOD, period);
        Click(view(), IDC_STARTSTOP);
        if (!link().m_bRunning)
            return ::testing::AssertionFailure() << "the link did not start";
        if (!WaitFor([&] { return link().m_bConnected == 1; }))
            return ::testing::AssertionFailure() << "the link did not connect";
        if (!peer.Accept())
            return ::testing::AssertionFailure() << "the peer took no connection";
        return ::testing::AssertionSuccess();
    }
};

} // namespace

TEST_F(S21Form, ShowsTheLinkAndStartsOnTheWatchdogTelegrams)
{
    ASSERT_TRUE(mf.form);
    View& v = view();
    EXPECT_EQ(Text(v, View::IDC_DATA_PORT), "6001");
    EXPECT_EQ(Text(v, IDC_PORT), "6000");
    EXPECT_EQ(Text(v, IDC_PERIOD), "2000");
    EXPECT_EQ(Text(v, IDC_STARTSTOP), "Start");
    ASSERT_NE(v.Item(IDC_NUMBER), nullptr); // hidden, still filled and committed
    EXPECT_FALSE(v.Item(IDC_NUMBER)->isVisibleTo(&v));
    EXPECT_EQ(qobject_cast<QComboBox*>(v.Item(View::IDC_INCOMING_LIST))->currentText(),
              QStringLiteral("Watchdog Response Message from Ovrix"));
    EXPECT_EQ(qobject_cast<QComboBox*>(v.Item(View::IDC_OUTGOING_LIST))->itemText(1),
              QStringLiteral("Data Acknowledge Message"));
    EXPECT_EQ(link().m_bNewData, 1);
    EXPECT_EQ(incoming()->GetRowCount(), 11);
    EXPECT_EQ(outgoing()->GetRowCount(), 13);
    // The watchdog as built at construction, before any start.
    EXPECT_EQ(ValueOf(outgoing(), "Length        "), "18");
    EXPECT_EQ(ValueOf(outgoing(), "Message Nr.   "), "1");
    EXPECT_EQ(ValueOf(incoming(), "Measur.running"), "0");
    for (int id : {View::IDC_SEQ_ERRORS, View::IDC_MESS_RECEIVED, View::IDC_MESS_SENT, View::IDC_SEQ_COUNTER_SEND,
                   View::IDC_SEQ_COUNTER_RECV})
        EXPECT_EQ(Text(v, id), "0") << id;
}

TEST_F(S21Form, ChoosingATelegramLaysItsGridOut)
{
    View& v = view();
    Choose(v, View::IDC_OUTGOING_LIST, 1);
    EXPECT_EQ(outgoing()->GetRowCount(), 71);
    EXPECT_EQ(ValueOf(outgoing(), "GeneralError  "), "0000 0000 0000 0000 ");
    EXPECT_EQ(ValueOf(outgoing(), "SignalErr.[63]"), "0000 0000 0000 0000 ");
    EXPECT_EQ(ValueOf(outgoing(), "Length        "), "140");
    EXPECT_EQ(ValueOf(outgoing(), "Message Nr.   "), "2");
    EXPECT_EQ(outgoing()->GetItemText(6, CMessageGridCtrl::kColOffset), QStringLiteral("10"));
    // The binary words and the comments are shown whole in the form's font.
    const QFontMetrics metrics(outgoing()->font());
    EXPECT_GT(outgoing()->GetColumnWidth(CMessageGridCtrl::kColValue),
              metrics.horizontalAdvance(QStringLiteral("0000 0000 0000 0000 ")));
    EXPECT_GT(outgoing()->GetColumnWidth(CMessageGridCtrl::kColComment),
              metrics.horizontalAdvance(QStringLiteral("total nr.of mod. ")));
    EXPECT_GE(outgoing()->GetColumnWidth(CMessageGridCtrl::kColOffset), 40);

    Choose(v, View::IDC_INCOMING_LIST, 1);
    EXPECT_EQ(incoming()->GetRowCount(), 328);
    EXPECT_EQ(ValueOf(incoming(), "SymbolID  [63]"), "0");
    EXPECT_EQ(ValueOf(incoming(), "Measur.running"), "<none>");

    Choose(v, View::IDC_INCOMING_LIST, 0);
    EXPECT_EQ(incoming()->GetRowCount(), 11);
    EXPECT_EQ(ValueOf(incoming(), "Measur.running"), "0");
}

TEST_F(S21Form, ARefreshFormatsAGridOnlyWhenItsBytesChanged)
{
    View& v = view();
    const int running = 4; // the row of "Measur.running" in the response
    ASSERT_EQ(incoming()->GetItemText(running, CMessageGridCtrl::kColName), QStringLiteral("Measur.running"));
    incoming()->SetItemText(running, CMessageGridCtrl::kColValue, QStringLiteral("stale"));
    v.UpdateControls();
    EXPECT_EQ(ValueOf(incoming(), "Measur.running"), "stale") << "formatted again without a change";
    link().m_abStatus[13] = 42; // seconds
    v.UpdateControls();
    EXPECT_EQ(ValueOf(incoming(), "Measur.running"), "0");
    EXPECT_EQ(ValueOf(incoming(), "Sec           "), "42");
}

TEST_F(S21Form, AgainstAPeerThatAnswersTheWatchdog)
{
    View& v = view();
    LoopbackListener peer;
    ASSERT_TRUE(StartAgainst(peer, QStringLiteral("50")));
    ASSERT_EQ(peer.Read(18).size(), 18u);

    // The response to the first watchdog: running, 2026-12-12 18:30:05.
    std::vector<uint8_t> response = Telegram(14, 1, 1);
    response[6] = 255;
    wb::PutU16LE(&response[7], 2026);
    const uint8_t date[] = {12, 12, 18, 30, 5};
    std::memcpy(&response[9], date, sizeof date);
    ASSERT_TRUE(peer.Write(response.data(), response.size()));
    ASSERT_TRUE(WaitFor([&] { return link().m_nMessReceived >= 1; }));
    v.UpdateControls();
    EXPECT_EQ(ValueOf(incoming(), "Measur.running"), "255");
    EXPECT_EQ(ValueOf(incoming(), "Year          "), "2026");
    EXPECT_EQ(ValueOf(incoming(), "Min           "), "30");
    EXPECT_EQ(ValueOf(incoming(), "Sec           "), "5");
    EXPECT_EQ(Text(v, View::IDC_MESS_RECEIVED), "1");
    EXPECT_EQ(Text(v, View::IDC_SEQ_ERRORS), "0");
    EXPECT_EQ(Text(v, View::IDC_SEQ_COUNTER_RECV), "1");
    EXPECT_EQ(Text(v, IDC_STATE), kStateReceivingData);
    // The outgoing grid and the send counter come from one look at the module.
    EXPECT_EQ(ValueOf(outgoing(), "Sequence Nr.  "), Text(v, View::IDC_SEQ_COUNTER_SEND));
    EXPECT_EQ(ValueOf(outgoing(), "MaxModules    "), "4");
    EXPECT_EQ(ValueOf(outgoing(), "Min Cycle     "), "100");
    // The watchdogs go on, and the refresh follows them.
    ASSERT_TRUE(WaitFor([&] {
        v.UpdateControls();
        return v.ItemInt(View::IDC_SEQ_COUNTER_SEND) >= 3;
    }));
    EXPECT_EQ(ValueOf(outgoing(), "Sequence Nr.  "), Text(v, View::IDC_SEQ_COUNTER_SEND));

    // The configuration telegram, shown once chosen; it counts twice.
    Choose(v, View::IDC_INCOMING_LIST, 1);
    std::vector<uint8_t> config = Telegram(334, 2, 2);
    config[12] = 100;
    config[14] = 255;
    config[333] = 77;
    ASSERT_TRUE(peer.Write(config.data(), config.size()));
    ASSERT_TRUE(WaitFor([&] { return link().m_nMessReceived >= 3; }));
    v.UpdateControls();
    EXPECT_EQ(incoming()->GetRowCount(), 328);
    EXPECT_EQ(ValueOf(incoming(), "UpdateTime    "), "100");
    EXPECT_EQ(ValueOf(incoming(), "Active    [00]"), "255");
    EXPECT_EQ(ValueOf(incoming(), "SymbolID  [63]"), "77");
    EXPECT_EQ(ValueOf(incoming(), "Length        "), "334");
    EXPECT_EQ(Text(v, View::IDC_MESS_RECEIVED), "3");

    // A new data port is committed without ending the link.
    Type(v, View::IDC_DATA_PORT, QStringLiteral("6123"));
    v.UpdateModule();
    EXPECT_EQ(link().m_nDataPort, 6123u);
    EXPECT_EQ(link().m_bConnected, 1);

    Click(v, IDC_STARTSTOP);
    EXPECT_FALSE(link().m_bRunning);
}

TEST_F(S21Form, AShorterCycleBringsTheEndOfAHoldForward)
{
    // A header whose rest never comes is held for one watchdog cycle (here
    // the longest hold). A shorter cycle committed from the form ends that
    // hold: the header is given up long before the old hold would end.
    View& v = view();
    ASSERT_EQ(Text(v, IDC_PERIOD), std::to_string(kS21LongestHoldMs));
    LoopbackListener peer;
    ASSERT_TRUE(StartAgainst(peer));

    std::vector<uint8_t> stream = Telegram(14, 1, 1);
    const uint8_t header[] = {0xE8, 0x03, 0x77, 0x77, 0x07, 0x00}; // 1000 bytes of message 7
    stream.insert(stream.end(), std::begin(header), std::end(header));
    const auto oldHoldEnds = std::chrono::steady_clock::now() + std::chrono::milliseconds(kS21LongestHoldMs);
    ASSERT_TRUE(peer.Write(stream.data(), stream.size()));
    ASSERT_TRUE(WaitFor([&] { return link().m_nMessReceived == 1; }));
    ASSERT_EQ(link().HeldBytes(), 6u);

    Type(v, IDC_PERIOD, QStringLiteral("100"));
    v.UpdateModule();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(oldHoldEnds - std::chrono::steady_clock::now());
    EXPECT_TRUE(WaitFor([&] { return link().HeldBytes() == 0; }, left - std::chrono::milliseconds(100))) << "held to the old end";
    EXPECT_EQ(link().GetError(), "Incomplete telegram dropped after 100 ms (6 of 1000 bytes)");
    Click(v, IDC_STARTSTOP);
}

// "Mess. send" and "Seq.Counter Send" count the watchdogs built. Between two
// cycles the watchdog of the next one is built already, so both stand one
// ahead of the last watchdog on the wire. A Start begins the sequence at 1
// again and builds a new first watchdog in place of the one the Stop left
// unsent, which Mess. send has counted all the same.
TEST_F(S21Form, TheSendCountersStandOneAheadOfTheWire)
{
    View& v = view();
    LoopbackListener peer;
    auto sequences = [&] {
        std::vector<uint8_t> wire = peer.Read(size_t(1) << 16, std::chrono::milliseconds(200));
        std::vector<int> seq;
        for (size_t at = 0; at + 18 <= wire.size(); at += 18)
            seq.push_back(wb::GetU16LE(&wire[at + 2]));
        EXPECT_EQ(wire.size() % 18, 0u);
        return seq;
    };
    ASSERT_TRUE(StartAgainst(peer, QStringLiteral("20")));
    ASSERT_TRUE(WaitFor([&] { return MessSent() >= 4; }));
    Click(v, IDC_STARTSTOP);
    const std::vector<int> first = sequences();
    ASSERT_GE(first.size(), 3u);
    EXPECT_EQ(first.front(), 1);
    EXPECT_EQ(first.back(), int(first.size()));
    v.UpdateControls();
    EXPECT_EQ(v.ItemInt(View::IDC_SEQ_COUNTER_SEND), first.back() + 1);
    EXPECT_EQ(v.ItemInt(View::IDC_MESS_SENT), int(first.size()) + 1);

    Click(v, IDC_STARTSTOP);
    ASSERT_TRUE(WaitFor([&] { return SeqCounterSend() >= 3; }));
    Click(v, IDC_STARTSTOP);
    const std::vector<int> second = sequences();
    ASSERT_GE(second.size(), 2u);
    EXPECT_EQ(second.front(), 1);
    v.UpdateControls();
    EXPECT_EQ(v.ItemInt(View::IDC_SEQ_COUNTER_SEND), second.back() + 1);
    EXPECT_EQ(v.ItemInt(View::IDC_MESS_SENT), int(first.size() + second.size()) + 2);
}

TEST_F(S21Form, ResetZeroesTheCountsAndLeavesTheSequenceCounters)
{
    View& v = view();
    {
        wb::ScopedLock lock(link().m_mutex);
        link().m_nSeqErrors = 7;
        link().m_nMessReceived = 40;
        link().m_nMessSent = 0x80000000u; // shown as the signed number it is
        link().m_wSeqCounterSend = 0xFFFF;
        link().m_wSeqCounterRecv = 30000;
    }
    v.UpdateControls();
    EXPECT_EQ(Text(v, View::IDC_SEQ_ERRORS), "7");
    EXPECT_EQ(Text(v, View::IDC_MESS_SENT), "-2147483648");
    EXPECT_EQ(Text(v, View::IDC_SEQ_COUNTER_SEND), "-1");
    Click(v, View::IDC_RESET_STAT);
    EXPECT_EQ(link().m_nSeqErrors, 0u);
    EXPECT_EQ(link().m_nMessReceived, 0u);
    EXPECT_EQ(MessSent(), 0u);
    EXPECT_EQ(Text(v, View::IDC_SEQ_ERRORS), "7") << "the zeros show at the next refresh";
    v.UpdateControls();
    for (int id : {View::IDC_SEQ_ERRORS, View::IDC_MESS_RECEIVED, View::IDC_MESS_SENT})
        EXPECT_EQ(Text(v, id), "0") << id;
    EXPECT_EQ(Text(v, View::IDC_SEQ_COUNTER_SEND), "-1");
    EXPECT_EQ(Text(v, View::IDC_SEQ_COUNTER_RECV), "30000");
}
