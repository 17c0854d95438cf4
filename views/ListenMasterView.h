#pragma once
// CListenMasterView (view kind 1, form 175): the TCP listener: its port,
// Listen/Stop, state and last error, and a read-only grid with one row per
// accepted connection (local and remote address and port, bytes received).
// The grid lists every connection: it has at least the rows that fit and
// grows, and scrolls, when more peers are connected.
#include "views/ModuleView.h"

class CGridCtrl;

inline constexpr int IDC_CLIENT_GRID = 1108;

class CListenMasterView : public CModuleView {
    Q_OBJECT
public:
    explicit CListenMasterView(QWidget* parent = nullptr);

    CGridCtrl* Grid() const { return m_grid; }

protected:
    void LoadForm() override;
    void RefreshForm() override;
    QString StartStopCaption() const override;
    // Port 0: the system picks one.
    int LowestPort() const override { return 0; }
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // Row count: the rows that fit the grid's window, or the connections
    // and the header row when more; new rows get their numbers.
    void SizeRows(int nClients);
    void FillRows();
    bool SetCell(int nRow, int nCol, const QString& text);

    CGridCtrl* m_grid = nullptr;
    int m_nFitRows = 1;
};
