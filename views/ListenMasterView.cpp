#include "views/ListenMasterView.h"

#include "controls/Dlu.h"
#include "controls/grid/GridCtrl.h"
#include "engine/Listen.h"
#include "platform/SocketAddress.h"

#include <QEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kColumns = 6;
constexpr int kReceivedColumn = 5;
constexpr const char* kHeaders[] = {"Local IP address", "Local port nr", "Remote IP address", "Remote port nr",
                                    "Bytes received"};
} // namespace

CListenMasterView::CListenMasterView(QWidget* parent)
    : CModuleView(175, Common{.showHost = false, .showPeriod = false, .showNumber = false, .bodyGrows = true}, parent)
{
    m_grid = Register(IDC_CLIENT_GRID, new CGridCtrl(0, 0, 0, 0, this));
    m_grid->setMinimumSize(DluToPx(449, 260, font()));
    m_grid->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_grid->viewport()->installEventFilter(this);
    Body()->addWidget(m_grid, 1);
}

bool CListenMasterView::SetCell(int nRow, int nCol, const QString& text)
{
    // Only changed texts are written: a write marks the cell and costs a
    // repaint. True when the text changed.
    if (m_grid->GetItemText(nRow, nCol) == text)
        return false;
    m_grid->SetItemText(nRow, nCol, text);
    return true;
}

void CListenMasterView::SizeRows(int nClients)
{
    // Before the form is laid out the grid has no real size yet: its
    // designed size stands in until the first resize.
    QWidget* client = m_grid->viewport();
    const int clientHeight = client->testAttribute(Qt::WA_Resized) ? client->height()
                                                                    : DluToPx(449, 260, font()).height();
    const int rowHeight = m_grid->GetRowCount() > 0 ? m_grid->GetRowHeight(0) : 0;
    m_nFitRows = rowHeight > 0 ? std::max(1, clientHeight / rowHeight) : 1;
    const int rows = std::max(m_nFitRows, nClients + 1);
    const int old = m_grid->GetRowCount();
    if (rows == old)
        return;
    m_grid->SetRowCount(rows);
    for (int r = std::max(old, 1); r < rows; ++r)
        m_grid->SetItemText(r, 0, QString::number(r));
    // The number column is 21 pixels, or wide enough for the largest number
    // as its cell draws it (text plus the cell's margins and its grid line).
    CGridCellBase* lastNumber = m_grid->GetCell(rows - 1, 0);
    const int numberWidth = lastNumber ? lastNumber->GetCellExtent(nullptr).width() + 1 : 21;
    if (std::max(21, numberWidth) != m_grid->GetColumnWidth(0)) {
        m_grid->SetColumnWidth(0, std::max(21, numberWidth));
        m_grid->ExpandColumnsToFit(false);
    }
}

void CListenMasterView::LoadForm()
{
    m_grid->SetRowCount(1);
    m_grid->SetColumnCount(kColumns);
    m_grid->SetFixedRowCount(1);
    m_grid->SetFixedColumnCount(1);
    for (int c = 1; c < kColumns; ++c)
        m_grid->SetItemText(0, c, QString::fromLatin1(kHeaders[c - 1]));
    m_grid->SetColumnWidth(0, 21);
    SizeRows(0);
    m_grid->ExpandColumnsToFit(false);
    m_grid->m_bEditable = false;
    m_grid->ResetSelectedRange();
    m_grid->SetSelectionEnabled(true);
    m_grid->ResetSelectedRange();
    m_grid->SetListMode(true);
    m_grid->m_bSingleRowSelection = true;
    m_grid->m_bTrackFocusCell = false;
    m_grid->m_bAllowRowResize = false;
    m_grid->m_bAllowColumnResize = false;
    m_grid->m_bDoubleBuffer = true;
    m_grid->m_bFrameFocus = false;
    // The first refresh fills every row.
    static_cast<CListenMasterModule*>(m_pModule)->m_bClientsChanged = 1;
}

void CListenMasterView::FillRows()
{
    const std::vector<CListenModule*> clients = static_cast<CListenMasterModule*>(m_pModule)->Clients();
    SizeRows(int(clients.size()));
    for (int r = 1; r < m_grid->GetRowCount(); ++r) {
        const CListenModule* c = size_t(r - 1) < clients.size() ? clients[size_t(r - 1)] : nullptr;
        QString cells[kColumns];
        if (c) {
            wb::SocketAddress local{};
            if (c->GetSockName(local)) {
                cells[1] = QString::fromStdString(wb::AddressText(local));
                cells[2] = QString::number(wb::PortOf(local));
            }
            cells[3] = QString::fromStdString(c->m_strHost);
            cells[4] = QString::number(c->m_nPort);
            cells[5] = QString::number(c->m_nReceived);
        }
        for (int col = 1; col < kColumns; ++col)
            SetCell(r, col, cells[col]);
    }
}

void CListenMasterView::RefreshForm()
{
    auto* m = static_cast<CListenMasterModule*>(m_pModule);
    if (m->m_bClientsChanged) {
        FillRows();
        m_grid->Refresh();
        m->m_bClientsChanged = 0;
        return;
    }
    // The column is repainted only when a count moved: idle connections
    // cost no paint at each refresh.
    const std::vector<CListenModule*> clients = m->Clients();
    bool changed = false;
    for (size_t i = 0; i < clients.size(); ++i)
        changed = SetCell(int(i) + 1, kReceivedColumn, QString::number(clients[i]->m_nReceived)) || changed;
    if (changed)
        m_grid->RedrawColumn(kReceivedColumn);
}

QString CListenMasterView::StartStopCaption() const
{
    return m_pModule && m_pModule->m_bRunning ? QStringLiteral("Stop") : QStringLiteral("Listen");
}

bool CListenMasterView::eventFilter(QObject* watched, QEvent* e)
{
    // Laid out or resized: as many rows as now fit, columns across the width.
    if (watched == m_grid->viewport() && e->type() == QEvent::Resize && m_pModule && m_grid->GetColumnCount() == kColumns) {
        SizeRows(int(static_cast<CListenMasterModule*>(m_pModule)->ClientCount()));
        m_grid->ExpandColumnsToFit(false);
    }
    return CModuleView::eventFilter(watched, e);
}
