// The listener's form against real loopback peers: its rows follow the
// connections as they come and go, every connection is listed however many
// there are, and Listen/Stop.
#include "EventLoop.h"
#include "FormTestSupport.h"
#include "LoopbackPeer.h"
#include "controls/grid/GridCtrl.h"
#include "engine/Listen.h"
#include "views/ListenMasterView.h"

#include <QScrollBar>

#include <unistd.h>

using namespace wbtest;

namespace {

struct ListenerForm {
    ModuleAndForm mf{kTypeListenMaster};
    CListenMasterView& view() { return dynamic_cast<CListenMasterView&>(mf.view()); }
    CListenMasterModule& listener() { return static_cast<CListenMasterModule&>(*mf.module); }
    CGridCtrl& grid() { return *view().Grid(); }
    std::vector<int> peers;

    ListenerForm()
    {
        Type(view(), IDC_PORT, QStringLiteral("0"));
        Click(view(), IDC_STARTSTOP);
    }
    ~ListenerForm()
    {
        for (int fd : peers)
            if (fd >= 0)
                ::close(fd);
    }
    // `n` more peers connect; true once all are accepted.
    bool Connect(size_t n)
    {
        const size_t want = listener().ClientCount() + n;
        for (size_t i = 0; i < n; ++i)
            peers.push_back(ConnectLoopback(uint16_t(listener().ListenPort())));
        return WaitFor([&] { return listener().ClientCount() == want; });
    }
    QString cell(int r, int c) { return grid().GetItemText(r, c); }
};

} // namespace

TEST(ListenerForm, RowsFollowTheConnectionsAndTheirByteCounts)
{
    ListenerForm f;
    f.view().UpdateControls();
    EXPECT_EQ(f.view().ItemText(IDC_STARTSTOP), QStringLiteral("Stop"));
    EXPECT_EQ(f.view().ItemText(IDC_STATE), QStringLiteral("Listening"));
    ASSERT_TRUE(f.Connect(2));
    f.view().UpdateControls();
    const std::vector<CListenModule*> clients = f.listener().Clients();
    for (int r = 1; r <= 2; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(f.cell(r, 0), QString::number(r));
        EXPECT_EQ(f.cell(r, 1), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(f.cell(r, 2), QString::number(f.listener().ListenPort()));
        EXPECT_EQ(f.cell(r, 3), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(f.cell(r, 4), QString::number(clients[size_t(r - 1)]->m_nPort));
        EXPECT_EQ(f.cell(r, 5), QStringLiteral("0"));
    }
    EXPECT_EQ(f.cell(3, 3), QString());
    EXPECT_EQ(f.cell(0, 5), QStringLiteral("Bytes received"));

    // Bytes move only the count; the first peer leaves and the second moves up.
    ASSERT_TRUE(SendAll(f.peers[1], std::vector<uint8_t>(77, 1)));
    ASSERT_TRUE(WaitFor([&] { return clients[1]->m_nReceived == 77; }));
    f.view().UpdateControls();
    EXPECT_EQ(f.cell(2, 5), QStringLiteral("77"));
    const uint32_t secondPort = clients[1]->m_nPort;
    ::close(f.peers[0]);
    f.peers[0] = -1;
    ASSERT_TRUE(WaitFor([&] { return f.listener().ClientCount() == 1; }));
    f.view().UpdateControls();
    EXPECT_EQ(f.cell(1, 4), QString::number(secondPort));
    EXPECT_EQ(f.cell(1, 5), QStringLiteral("77"));
    EXPECT_EQ(f.cell(2, 3), QString());
    EXPECT_EQ(f.cell(2, 5), QString());

    // Stop: "Listen", "Disconnected", no rows filled.
    Click(f.view(), IDC_STARTSTOP);
    f.view().UpdateControls();
    EXPECT_EQ(f.view().ItemText(IDC_STARTSTOP), QStringLiteral("Listen"));
    EXPECT_EQ(f.view().ItemText(IDC_STATE), QStringLiteral("Disconnected"));
    EXPECT_EQ(f.cell(1, 3), QString());
}

TEST(ListenerForm, ListsEveryConnectionWhenMoreThanFitAndScrolls)
{
    ListenerForm f;
    f.view().resize(f.view().minimumSize());
    f.view().show();
    ASSERT_TRUE(WaitFor([&] { return f.grid().viewport()->testAttribute(Qt::WA_Resized); }));
    const int fit = f.grid().GetRowCount();
    ASSERT_GT(fit, 2);
    EXPECT_EQ(fit, f.grid().viewport()->height() / f.grid().GetRowHeight(0));

    const size_t n = size_t(fit) + 6;
    ASSERT_TRUE(f.Connect(n));
    f.view().UpdateControls();
    ASSERT_EQ(f.grid().GetRowCount(), int(n) + 1);
    const std::vector<CListenModule*> clients = f.listener().Clients();
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(f.cell(int(i) + 1, 4), QString::number(clients[i]->m_nPort)) << i;
    EXPECT_EQ(f.cell(int(n), 0), QString::number(n));
    // The largest number fits its cell whole (text, margins and grid line),
    // not only its bare text: otherwise the cell shows "..." from 10 on.
    EXPECT_GT(f.grid().GetColumnWidth(0), f.grid().GetCell(int(n), 0)->GetCellExtent(nullptr).width());
    QCoreApplication::processEvents();
    EXPECT_GT(f.grid().verticalScrollBar()->maximum(), 0);

    // Fewer again: the rows that fit stay, the rest are blank.
    for (size_t i = 0; i < n - 1; ++i) {
        ::close(f.peers[i]);
        f.peers[i] = -1;
    }
    ASSERT_TRUE(WaitFor([&] { return f.listener().ClientCount() == 1; }));
    f.view().UpdateControls();
    EXPECT_EQ(f.grid().GetRowCount(), fit);
    EXPECT_EQ(f.cell(1, 4), QString::number(clients[n - 1]->m_nPort));
    EXPECT_EQ(f.cell(2, 4), QString());
}
